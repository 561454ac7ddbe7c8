// Trees nested more deeply than the thread's stack can lay out: the measure
// and arrange that would leave too little stack leave their element out,
// the pass ends and says so once, and a tree that fits is laid out whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../styling/apply_support.h"
#include "layout_support.h"
#include "support/log_capture.h"
#include "xaml/layout/arrange.h"
#include "xaml/layout/grid.h"
#include "xaml/layout/measure.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class LayoutDepth : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        use_rules({&layout::install_grid_rules});
        use_fake_text({30, 12});
    }
};

using Maker = std::function<ElementPtr()>;

// The element kinds whose layout takes the most stack for each level.
struct Kind {
    const char* name;
    Maker make_level;
};

std::vector<Kind> heavy_kinds() {
    const auto plain = [](std::string_view type, std::function<void(const ElementPtr&)> edit = {}) {
        return [type = std::string(type), edit] {
            const ElementPtr e = make(type);
            if (edit) edit(e);
            return e;
        };
    };
    return {
        {"Border with padding", plain("Border", [](const ElementPtr& e) {
             set(e, "Border", "Padding", Value::thickness({1, 1, 1, 1}));
         })},
        {"horizontal StackPanel", plain("StackPanel", [](const ElementPtr& e) {
             set(e, "StackPanel", "Orientation", enum_value(EnumType::Orientation, 0));
         })},
        {"WrapPanel", plain("WrapPanel")},
        {"UniformGrid", plain("UniformGrid")},
        {"Grid with Auto and star tracks", [] {
             const ElementPtr grid = make("Grid");
             Element::apply_markup(grid, parse_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Grid.RowDefinitions><RowDefinition Height="Auto"/><RowDefinition/></Grid.RowDefinitions>
</Grid>)"),
                                   nullptr);
             return grid;
         }},
    };
}

TEST_F(LayoutDepth, ATreeDeeperThanTheStackAllowsIsLaidOutAsFarAsItGoesAndLogsOnce) {
    for (const Kind& kind : heavy_kinds()) {
        SCOPED_TRACE(kind.name);
        const Chain chain(5000, kind.make_level);
        set(chain.top(), "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
        set_scale(chain.top(), 1.25);
        layout::counters() = {};
        const tests::LogCapture log;

        layout::update_layout(chain.top(), 400, 300);
        const std::uint64_t left_out = layout::counters().left_out;
        EXPECT_GE(left_out, 1u);
        EXPECT_EQ(bounds(chain.top()), (Rect{0, 0, 400, 300}));

        // Levels down to the cut are laid out; the first one left out is
        // empty and clipped away, and what lies below it is not shown.
        const auto left_out_here = [&](std::size_t i) {
            return clip(chain.levels[i]) == Rect{} && Element::layout(chain.levels[i])->render_size == Size{};
        };
        std::size_t cut = 0;
        while (cut < chain.levels.size() && !left_out_here(cut)) ++cut;
        ASSERT_LT(cut, chain.levels.size() - 1);
        EXPECT_GT(cut, 200u) << "a few hundred levels fit whatever the kind";
        EXPECT_TRUE(Element::layout(chain.levels[cut])->arrange_valid);
        EXPECT_TRUE(Element::layout(chain.levels[cut - 1])->arrange_valid);
        EXPECT_FALSE(Element::layout(chain.leaf())->measure_valid);

        // Another pass leaves the same part out, quietly. (Measure goes a
        // little deeper than arrange, which takes more stack a level: the
        // element it left out is the last one measured.)
        std::size_t measured = cut;
        while (Element::layout(chain.levels[measured + 1])->measure_valid) ++measured;
        Element::invalidate_measure(chain.levels[measured]);
        layout::update_layout(chain.top(), 400, 300);
        EXPECT_GT(layout::counters().left_out, left_out);
        const std::vector<std::string> lines = log.texts();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Layout: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("left out"), std::string::npos) << lines[0];
    }
}

TEST_F(LayoutDepth, AMeasureAloneOfADeepTreeEndsToo) {
    const Chain chain(5000);
    const Size wanted = layout::measure(chain.top(), layout::max_extent, 300);
    EXPECT_EQ(wanted, (Size{0, 0})) << "the part that fits holds nothing but the left-out rest";
    EXPECT_GE(layout::counters().left_out, 1u);
}

TEST_F(LayoutDepth, ATreeThatFitsIsLaidOutWhole) {
    const Chain chain(300, [] {
        const ElementPtr e = make("Border");
        set(e, "FrameworkElement", "Margin", Value::thickness({1, 0, 0, 0}));
        return e;
    });
    layout::update_layout(chain.top(), 400, 300);
    EXPECT_EQ(layout::counters().left_out, 0u);
    EXPECT_EQ(bounds(chain.leaf()), (Rect{0, 0, 100, 300}));
    EXPECT_EQ(Element::layout(chain.leaf())->render_size, (Size{100, 300}));
    EXPECT_EQ(desired(chain.top()), (Size{330, 12}));
}

}  // namespace
