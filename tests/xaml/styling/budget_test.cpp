// Hostile themes: markup that nests without end through the resources it
// refers to, and markup that makes one lookup build without end. The
// process must survive, build at most the budget and say so.
#include "xaml/styling/budget.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_support.h"
#include "styling_support.h"
#include "support/temp_dir.h"
#include "xaml/styling/binding.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"

namespace {

using namespace xaml;
using xaml::test::ApplyTest;
using xaml::test::StylingTest;
using xaml::test::parse_view;
using xaml::test::taken_diagnostics;
using Texts = std::vector<std::string>;

// The thread's stack is 2 MB; the levels of markup may use well under half
// of it, leaving the rest to the work of the innermost level (reading a
// nested dictionary file, converting a value) and to whatever called the
// engine. (Each level costs a few hundred bytes up to a kilobyte.)
constexpr std::size_t stack_allowance = 768 * 1024;

ResourceKey resource_key(std::string_view name) { return ResourceKey::from_name(name); }

DictionaryPtr dictionary_of(std::string_view text) {
    const NodePtr node = parse_view(text);
    std::vector<Diagnostic> diagnostics;
    return node ? resources::dictionary_from_node(node, diagnostics) : ResourceDictionary::create();
}

// How many transforms are nested one inside another in the value.
std::size_t transform_depth(const Transform* t) {
    std::size_t depth = 0;
    while (t) {
        ++depth;
        const auto* group = std::get_if<TransformGroup>(&t->data);
        t = group && !group->children.empty() ? group->children.front().get() : nullptr;
    }
    return depth;
}

// How many Borders hold one another, as visual children or as the value
// of their Child property.
std::size_t border_depth(const ElementPtr& root) {
    std::size_t depth = 0;
    for (ElementPtr e = root; e; ++depth) {
        const ElementList children = Element::children(e);
        if (!children.empty()) {
            e = children.front();
            continue;
        }
        const auto child = Element::get_value(e, PropertyIds::get().decorator_child);
        e = child.as_element();
    }
    return depth;
}

bool mentions(const Texts& texts, std::string_view part) {
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos) return true;
    return false;
}

// `count` resources, each `nesting` TransformGroups deep, the innermost
// holding a StaticResource element that names the next resource.
std::string transform_chain(int count, int nesting) {
    std::string text = "<ResourceDictionary %ns%>\n";
    for (int k = 0; k < count; ++k) {
        text += fmt::format("<TransformGroup x:Key=\"k{}\">", k);
        for (int i = 1; i < nesting; ++i) text += "<TransformGroup>";
        text += k + 1 < count ? fmt::format("<StaticResource ResourceKey=\"k{}\"/>", k + 1) : "<ScaleTransform/>";
        for (int i = 0; i < nesting; ++i) text += "</TransformGroup>";
        text += "\n";
    }
    return text + "</ResourceDictionary>";
}

constexpr std::string_view too_deep = "left out: markup nested more than 512 levels deep";

TEST_F(ApplyTest, ObjectElementsNestedThroughResourcesStopAtTheDepthBudget) {
    for (const auto& [count, nesting] : {std::pair{70, 20}, std::pair{10, 240}}) {
        SCOPED_TRACE(fmt::format("{} x {}", count, nesting));
        tree::set_application_resources(dictionary_of(transform_chain(count, nesting)));
        budget::reset_most_stack();
        const auto found = resources::find_resource("k0");
        ASSERT_TRUE(found);
        ASSERT_TRUE(found->as_transform());
        // Cut where the budget ran out: as deep as the budget, no deeper.
        const std::size_t depth = transform_depth(found->as_transform());
        EXPECT_GT(depth, budget::max_depth - 30);
        EXPECT_LE(depth, budget::max_depth);
        EXPECT_LT(budget::most_stack(), stack_allowance);
        EXPECT_EQ(budget::depth(), 0u);
        // Once, at the node where the budget ran out.
        const Texts diagnostics = taken_diagnostics();
        ASSERT_EQ(diagnostics.size(), 1u);
        EXPECT_NE(diagnostics[0].find(too_deep), std::string::npos) << diagnostics[0];
    }
}

TEST_F(ApplyTest, ElementsAppliedThroughResourcesStopAtTheDepthBudget) {
    // An element resource that holds itself, and a chain of element
    // resources each 20 elements deep, applied where a view uses them.
    for (const std::string& resources : {
             std::string("<Border x:Key=\"e0\" Child=\"{StaticResource e0}\"/>"),
             [] {
                 std::string text;
                 for (int k = 0; k < 70; ++k) {
                     text += fmt::format("<Border x:Key=\"e{}\">", k);
                     for (int i = 1; i < 20; ++i) text += "<Border>";
                     text += fmt::format("<Border Child=\"{{StaticResource e{}}}\"/>", k + 1);
                     for (int i = 0; i < 20; ++i) text += "</Border>";
                 }
                 return text;
             }(),
         }) {
        budget::reset_most_stack();
        const ElementPtr view = apply_view(parse_view("<Border %ns%><Border.Resources>" + resources +
                                                      "</Border.Resources><Border Child=\"{StaticResource e0}\"/></Border>"));
        const std::size_t depth = border_depth(view);
        EXPECT_GT(depth, budget::max_depth / 2);
        EXPECT_LE(depth, budget::max_depth + 2);
        EXPECT_LT(budget::most_stack(), stack_allowance);
        const Texts diagnostics = taken_diagnostics();
        EXPECT_TRUE(mentions(diagnostics, too_deep)) << diagnostics.size();
        EXPECT_LE(diagnostics.size(), 2u);
    }
}

TEST_F(ApplyTest, DictionariesNestedInFilesStopAtTheDepthBudget) {
    // Sixteen files, one merged by the other, each nesting dictionaries as
    // deep as a document can.
    tests::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 16; ++i) paths.push_back(dir.file(fmt::format("deep{}.xaml", i)));
    for (int i = 0; i < 16; ++i) {
        std::string open, close;
        for (int level = 0; level < 120; ++level) {
            open += "<ResourceDictionary.MergedDictionaries><ResourceDictionary>";
            close = "</ResourceDictionary></ResourceDictionary.MergedDictionaries>" + close;
        }
        const std::string inner = i + 1 < 16 ? fmt::format("<ResourceDictionary Source=\"{}\"/>", paths[i + 1])
                                             : std::string("<s:String x:Key=\"bottom\">b</s:String>");
        const std::string text = xaml::test::with_namespaces(
            "<ResourceDictionary %ns%>" + open +
            "<ResourceDictionary.MergedDictionaries>" + inner + "</ResourceDictionary.MergedDictionaries>" + close +
            "</ResourceDictionary>");
        ASSERT_TRUE(tests::write_file(paths[i], text));
    }
    budget::reset_most_stack();
    auto loaded = resources::load_dictionary(paths[0]);
    ASSERT_TRUE(static_cast<bool>(loaded)) << loaded.error().message;
    EXPECT_LT(budget::most_stack(), stack_allowance);
    EXPECT_TRUE(mentions(taken_diagnostics(), too_deep));
    EXPECT_FALSE(ResourceDictionary::find(*loaded, resource_key("bottom"), ApplicationResolver()));
}

// A resource built deep and cached, then used inside another, and that one
// inside a third...: each lookup on its own stays within the budget, but
// the values would nest ever deeper. A cached value keeps its depth.
TEST_F(ApplyTest, CachedValuesDoNotNestDeeperThanTheBudget) {
    std::string text = "<ResourceDictionary %ns%>\n";
    for (int k = 0; k < 20; ++k) {
        text += fmt::format("<TransformGroup x:Key=\"c{}\">", k);
        for (int i = 1; i < 100; ++i) text += "<TransformGroup>";
        text += k == 0 ? "<ScaleTransform/>" : fmt::format("<StaticResource ResourceKey=\"c{}\"/>", k - 1);
        for (int i = 0; i < 100; ++i) text += "</TransformGroup>";
        text += "\n";
    }
    tree::set_application_resources(dictionary_of(text + "</ResourceDictionary>"));
    std::size_t deepest = 0;
    for (int k = 0; k < 20; ++k) {
        const auto found = resources::find_resource(fmt::format("c{}", k));
        ASSERT_TRUE(found);
        if (const Transform* t = found->as_transform()) deepest = std::max(deepest, transform_depth(t));
    }
    EXPECT_GT(deepest, budget::max_depth - 110);
    EXPECT_LE(deepest, budget::max_depth);
    EXPECT_TRUE(mentions(taken_diagnostics(), too_deep));
}

// How many MultiBindings hold one another in the description.
std::size_t multi_depth(const Binding* b) {
    std::size_t depth = 0;
    for (; b && b->is_multi; b = b->children.empty() ? nullptr : b->children.front().get()) ++depth;
    return depth;
}

// A binding's description is kept for its markup node and shared by later
// uses, but only within the budget: one cut short by the depth limit is
// built again in full where there is room, and a full one is refused where
// it would nest deeper than the limit.
TEST_F(ApplyTest, KeptBindingDescriptionsStayWithinTheDepthBudget) {
    constexpr int nested = 150;
    std::string text;
    for (int i = 0; i < nested; ++i) text += i == 0 ? "<MultiBinding %ns%>" : "<MultiBinding>";
    text += "<Binding Path=\"A\"/>";
    for (int i = 0; i < nested; ++i) text += "</MultiBinding>";
    const NodePtr node = parse_view(text);
    ASSERT_TRUE(node);
    const auto build_deep = [&] {
        const budget::Level deep("the test's levels", budget::max_depth - 100);
        EXPECT_TRUE(deep);
        return binding::binding_from_node(node);
    };
    const auto cut = build_deep();
    EXPECT_LT(multi_depth(cut.get()), static_cast<std::size_t>(nested));
    const auto full = binding::binding_from_node(node);
    EXPECT_EQ(multi_depth(full.get()), static_cast<std::size_t>(nested));
    EXPECT_EQ(binding::binding_from_node(node).get(), full.get()) << "the full description is not shared";
    EXPECT_LT(multi_depth(build_deep().get()), static_cast<std::size_t>(nested));
    EXPECT_TRUE(mentions(taken_diagnostics(), too_deep));
}

// Forty unshared arrays, each holding the next one twice: 2^40 builds.
TEST_F(ApplyTest, OneLookupBuildsAtMostTheWorkBudget) {
    std::string text = "<ResourceDictionary %ns%>\n";
    for (int k = 0; k < 40; ++k)
        text += fmt::format("<x:Array x:Key=\"a{0}\" x:Shared=\"False\"><StaticResource ResourceKey=\"a{1}\"/>"
                            "<StaticResource ResourceKey=\"a{1}\"/></x:Array>\n",
                            k, k + 1);
    text += "<s:String x:Key=\"a40\">end</s:String></ResourceDictionary>";
    tree::set_application_resources(dictionary_of(text));
    const auto found = resources::find_resource("a0");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->as_array());
    // The work counted, not the time taken: the budget and the few levels
    // that were open when it ran out.
    EXPECT_GT(budget::work(), budget::max_work);
    EXPECT_LT(budget::work(), budget::max_work + 100);
    const Texts diagnostics = taken_diagnostics();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("left out: one lookup or view took more than 750000 steps of building"),
              std::string::npos)
        << diagnostics[0];

    // The next lookup has a budget of its own; an ordinary one stays far below it.
    const auto small = resources::find_resource("a38");
    ASSERT_TRUE(small);
    EXPECT_LT(budget::work(), 100u);
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

std::size_t count_of(const ElementPtr& root, std::string_view type_name) {
    std::size_t count = 0;
    const TypeId wanted = xaml::test::type(type_name);
    Element::visit_subtree(root, [&](const ElementPtr& e) { count += e->type_id() == wanted; });
    return count;
}

// A keyless Button style whose control template holds a Button: every
// Button of the template gets the style again, and its template again.
TEST_F(StylingTest, AStyleWhoseTemplateHoldsItsOwnTypeStopsAtTheDepthBudget) {
    const std::size_t alive = Element::live_count();
    {
        budget::reset_most_stack();
        const ElementPtr root = apply_view(parse_view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <Style TargetType="Button">
      <Setter Property="Template">
        <Setter.Value><ControlTemplate TargetType="Button"><Border><Button/></Border></ControlTemplate></Setter.Value>
      </Setter>
    </Style>
  </StackPanel.Resources>
  <Button/>
</StackPanel>)"));
        const std::size_t buttons = count_of(root, "Button");
        EXPECT_GT(buttons, budget::max_depth / 6);
        EXPECT_LE(buttons, budget::max_depth);
        EXPECT_LT(budget::most_stack(), stack_allowance);
        EXPECT_EQ(budget::depth(), 0u);
        const Texts diagnostics = taken_diagnostics();
        EXPECT_TRUE(mentions(diagnostics, too_deep)) << diagnostics.size();
        EXPECT_LE(diagnostics.size(), 2u);

        // A Button made in code under the style takes the same road.
        budget::reset_most_stack();
        const ElementPtr made = tree::create_element(xaml::test::type("Button"), root);
        EXPECT_GT(count_of(made, "Button"), budget::max_depth / 6);
        EXPECT_LE(count_of(made, "Button"), budget::max_depth);
        EXPECT_LT(budget::most_stack(), stack_allowance);
        EXPECT_TRUE(mentions(taken_diagnostics(), too_deep));
    }
    EXPECT_EQ(Element::live_count(), alive);
}

// Styles whose setters give the element the other style, again and again:
// the circle stops at the element, long before the depth budget.
TEST_F(StylingTest, StylesThatKeepReplacingEachOtherStopAtTheirElement) {
    budget::reset_most_stack();
    const ElementPtr root = apply_view(parse_view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <Style TargetType="Border"><Setter Property="Style" Value="{DynamicResource B}"/></Style>
    <Style x:Key="B"><Setter Property="Tag" Value="b"/><Setter Property="Style" Value="{DynamicResource C}"/></Style>
    <Style x:Key="C"><Setter Property="Tag" Value="c"/><Setter Property="Style" Value="{DynamicResource B}"/></Style>
    <Style TargetType="Button"><Setter Property="Tag" Value="fine"/></Style>
  </StackPanel.Resources>
  <Border/>
  <Button/>
</StackPanel>)"));
    EXPECT_LT(budget::most_stack(), stack_allowance);
    EXPECT_EQ(budget::depth(), 0u);
    const Texts diagnostics = taken_diagnostics();
    EXPECT_TRUE(mentions(diagnostics, "line 9: the style of Border keeps replacing itself")) << diagnostics.size();
    EXPECT_LE(diagnostics.size(), 2u);
    // What follows the cycle is styled as usual.
    EXPECT_EQ(Element::get_value(Element::children(root).at(1), PropertyIds::get().framework_element_tag).display(),
              "fine");
}

// A data template holding an items control of that template with two items
// doubles at every level, and each level is little markup but much building
// (hosts, containers, presenters, their values): the budget stops it by the
// work the element tree counts too, long before the depth limit.
TEST_F(StylingTest, ATemplateRecursionWithTwoItemsStopsAtTheWorkBudget) {
    const std::size_t alive = Element::live_count();
    {
        const NodePtr view = parse_view(R"(<StackPanel %ns%>
  <StackPanel.Resources>
    <DataTemplate x:Key="T">
      <ItemsControl ItemTemplate="{DynamicResource T}"><s:String>a</s:String><s:String>b</s:String></ItemsControl>
    </DataTemplate>
  </StackPanel.Resources>
  <ItemsControl ItemTemplate="{StaticResource T}"><s:String>a</s:String><s:String>b</s:String></ItemsControl>
</StackPanel>)");
        const auto tree_steps = [] {
            return tree::value_writes() + tree::refresh_visits() + tree::change_notifications();
        };
        const std::uint64_t before = tree_steps();
        const ElementPtr root = apply_view(view);
        EXPECT_GT(budget::work(), budget::max_work);
        // The level open when the budget ran out did some more.
        EXPECT_LT(budget::work(), budget::max_work + 10000);
        EXPECT_LT(tree_steps() - before, budget::max_work + 10000);
        EXPECT_LT(Element::live_count() - alive, budget::max_work / 8);
        EXPECT_EQ(budget::depth(), 0u);
        const Texts diagnostics = taken_diagnostics();
        EXPECT_TRUE(mentions(diagnostics, "left out: one lookup or view took more than 750000 steps of building"));
        EXPECT_LE(diagnostics.size(), 2u);
    }
    EXPECT_EQ(Element::live_count(), alive);
}

// A chain of sixteen files, each merging the next one three times.
TEST_F(ApplyTest, AFileMergedAgainAndAgainIsReadOnce) {
    tests::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 16; ++i) paths.push_back(dir.file(fmt::format("chain{}.xaml", i)));
    for (int i = 0; i < 16; ++i) {
        std::string merged;
        if (i + 1 < 16)
            for (int copy = 0; copy < 3; ++copy) merged += fmt::format("<ResourceDictionary Source=\"{}\"/>", paths[i + 1]);
        const std::string text = xaml::test::with_namespaces(fmt::format(
            "<ResourceDictionary %ns%><ResourceDictionary.MergedDictionaries>{}"
            "</ResourceDictionary.MergedDictionaries><s:String x:Key=\"level{}\">{}</s:String></ResourceDictionary>",
            merged, i, i));
        ASSERT_TRUE(tests::write_file(paths[i], text));
    }
    const std::uint64_t read_before = resources::files_read();
    auto loaded = resources::load_dictionary(paths[0]);
    ASSERT_TRUE(static_cast<bool>(loaded)) << loaded.error().message;
    EXPECT_EQ(resources::files_read() - read_before, 16u);
    EXPECT_EQ(ResourceDictionary::collect_diagnostics(*loaded), std::vector<Diagnostic>{});

    // Lookups ask each dictionary once: the sixteen files and the three
    // dictionaries in each file that merge the next.
    const std::uint64_t asked_before = resources::merged_dictionaries_asked();
    EXPECT_EQ(ResourceDictionary::find(*loaded, resource_key("level15"), ApplicationResolver())->display(), "15");
    EXPECT_FALSE(ResourceDictionary::find(*loaded, resource_key("missing"), ApplicationResolver()));
    EXPECT_FALSE(ResourceDictionary::contains(*loaded, resource_key("missing")));
    EXPECT_LE(resources::merged_dictionaries_asked() - asked_before, 2u * 15 * 4);
    ResourceDictionary::clear_cache(*loaded);

    // The next outermost load reads the files again.
    auto again = resources::load_dictionary(paths[0]);
    ASSERT_TRUE(static_cast<bool>(again));
    EXPECT_EQ(resources::files_read() - read_before, 32u);
    EXPECT_EQ(resources::loading_depth(), 0u);
}

}  // namespace
