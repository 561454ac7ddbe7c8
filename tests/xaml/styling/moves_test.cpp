// Moving built subtrees: a move refreshes what the subtree sees of its new
// place (inherited values, resources, sources found by walking up) down to
// the elements that see it, and nothing more, so that markup nested deep,
// where each level is built first and moved into its control's template
// afterwards, costs the same work per level however deep it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "styling_support.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/builtin_styles.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

class Moves : public StylingTest {
protected:
    void SetUp() override {
        StylingTest::SetUp();
        binding::install_hooks();
    }
    // The menus' popups post their changes: they run here, not in a later test.
    void TearDown() override {
        run_dispatcher();
        StylingTest::TearDown();
    }
};

// Two places to move a subtree between, and the subtree: a chain of
// borders whose deepest text block reads its nearest Grid's Tag, an
// inherited font size and a resource.
constexpr std::string_view two_places = R"(
<StackPanel %ns%>
  <Grid x:Name="First" Tag="first" TextElement.FontSize="10">
    <Border x:Name="Moved"><Border><Border>
      <TextBlock x:Name="Deep" Text="{Binding Tag, RelativeSource={RelativeSource AncestorType=Grid}}"
                 Background="{DynamicResource Paint}"/>
    </Border></Border></Border>
  </Grid>
  <Grid x:Name="Second" Tag="second" TextElement.FontSize="20">
    <Grid.Resources><SolidColorBrush x:Key="Paint" Color="Red"/></Grid.Resources>
  </Grid>
</StackPanel>)";

TEST_F(Moves, WhatAMoveChangesReachesTheDeepestElements) {
    const ElementPtr root = view(two_places);
    const ElementPtr moved = by_name(root, "Moved");
    const ElementPtr deep = by_name(root, "Deep");
    ASSERT_TRUE(moved && deep);
    EXPECT_EQ(text_of(deep, ids().text_block_text), "first");
    EXPECT_EQ(Element::get_f64(deep, ids().text_element_font_size), 10.0);
    EXPECT_FALSE(Element::get_value(deep, ids().text_block_background).as_brush());
    ChangeLog log;
    log.watch(deep, ids().text_element_font_size, "FontSize");
    log.watch(deep, ids().text_block_text, "Text");

    // Out of the first grid into the second: a move up to the top and down.
    Element::remove_child(by_name(root, "First"), moved);
    Element::add_child(by_name(root, "Second"), moved);
    EXPECT_EQ(text_of(deep, ids().text_block_text), "second");
    EXPECT_EQ(Element::get_f64(deep, ids().text_element_font_size), 20.0);
    const Brush* paint = Element::get_value(deep, ids().text_block_background).as_brush();
    ASSERT_TRUE(paint);
    EXPECT_EQ(std::get<SolidBrush>(paint->data).color, (Color{255, 255, 0, 0}));
    // Out of the tree the defaults, then the second grid's values, each
    // heard once.
    std::sort(log.entries.begin(), log.entries.end());
    EXPECT_EQ(log.entries, (Texts{"FontSize=12", "FontSize=20", "Text=Null", "Text=second"}));
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// A move that changes nothing the subtree sees (into a panel of its former
// parent) visits no element below the moved one but those whose sources
// are found by walking up.
TEST_F(Moves, AMoveThatChangesNothingBelowVisitsNothingBelow) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <Border x:Name="Moved"><Border><Border><Border><Border><TextBlock Text="plain"/></Border></Border></Border></Border></Border>
  <StackPanel x:Name="Target"/>
</StackPanel>)");
    const ElementPtr moved = by_name(root, "Moved");
    tree::refresh_visits() = 0;
    tree::change_notifications() = 0;
    Element::add_child(by_name(root, "Target"), moved);
    // The removal and the insertion refresh the moved element alone.
    EXPECT_EQ(tree::refresh_visits(), 2u);
    EXPECT_EQ(tree::change_notifications(), 0u);
}

struct Work {
    std::uint64_t visits = 0, writes = 0, notifications = 0;
};

// The work of applying markup nested `levels` deep.
Work nesting_work(const char* open, const char* close, int levels) {
    std::string text = "<StackPanel %ns%>";
    for (int i = 0; i < levels; ++i) text += open;
    for (int i = 0; i < levels; ++i) text += close;
    text += "</StackPanel>";
    const NodePtr node = parse_view(text);
    tree::refresh_visits() = 0;
    tree::value_writes() = 0;
    tree::change_notifications() = 0;
    const ElementPtr root = Element::create(node->type);
    Element::apply_markup(root, node, nullptr);
    return {tree::refresh_visits(), tree::value_writes(), tree::change_notifications()};
}

// Each level of these controls is built as content or an item of the level
// above before that level's template takes it in: the work per level must
// not grow with the depth. Counts refreshed elements, stored values and
// announced changes.
TEST_F(Moves, NestedControlsCostTheSameWorkPerLevelAtAnyDepth) {
    builtin_styles::install();
    struct Case {
        const char* open;
        const char* close;
    };
    const Case cases[] = {
        {"<Button>", "</Button>"},
        {"<ContentControl>", "</ContentControl>"},
        {"<Border>", "</Border>"},
        {"<ListBox><ListBoxItem>", "</ListBoxItem></ListBox>"},
        {"<Menu><MenuItem Header='m'>", "</MenuItem></Menu>"},
        {"<GroupBox><GroupBox.Header>", "</GroupBox.Header></GroupBox>"},
    };
    constexpr int shallow = 24, deep = 96;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        const Work a = nesting_work(c.open, c.close, shallow);
        const Work b = nesting_work(c.open, c.close, deep);
        EXPECT_EQ(taken_diagnostics(), Texts{});
        const auto per_level_grows = [](std::uint64_t few, std::uint64_t many) {
            return static_cast<double>(many) / deep > 1.25 * static_cast<double>(few) / shallow + 1;
        };
        EXPECT_FALSE(per_level_grows(a.visits, b.visits)) << a.visits << " then " << b.visits;
        EXPECT_FALSE(per_level_grows(a.writes, b.writes)) << a.writes << " then " << b.writes;
        EXPECT_FALSE(per_level_grows(a.notifications, b.notifications)) << a.notifications << " then " << b.notifications;
    }
}

}  // namespace
