/*
 * Exercises bindings end to end through the BindingTest fixture. Markup is parsed and applied with
 * view, a PropertyBag or ScriptedSource is set as DataContext, and bound properties are read back
 * as text. The tests cover data contexts and source announcements, ElementName, RelativeSource and
 * static sources, string formats, converters and fallbacks, two-way write-back, detaching, and the
 * Binding descriptions built from markup nodes and shared between applied views. ChangeCounter
 * shows how often a target property actually changed, while the fixture's counting converters show
 * how often a binding was evaluated.
 */
#include "xaml/styling/binding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binding_support.h"
#include "xaml/layout/layout.h"

namespace {

using namespace xaml;
using xaml::test::bag_of;
using xaml::test::BindingTest;
using xaml::test::find;
using xaml::test::ids;
using xaml::test::parse_view;
using xaml::test::prop;
using xaml::test::ScriptedSource;
using xaml::test::set_data_context;
using xaml::test::tag;
using xaml::test::taken_diagnostics;
using xaml::test::text;
using xaml::test::effective_text;
using Texts = std::vector<std::string>;

// Counts the changes of one property of an element.
struct ChangeCounter {
    // The callback captures this, so count is only updated on the object that subscribed; tests
    // keep the counter as a local and never copy it.
    ChangeCounter(const ElementPtr& e, PropertyId property) {
        Element::subscribe(e, SubscriptionFilter::one(property), [this](const ElementPtr&, PropertyId) { ++count; });
    }
    int count = 0;
};

// ---- data context and binding sources ----

TEST_F(BindingTest, ABagAsDataContextShowsItsValueAndFollowsSet) {
    const ElementPtr root = view(R"(<StackPanel %ns%><TextBlock x:Name="Label" Text="{Binding Title}"/></StackPanel>)");
    const ElementPtr label = find(root, "Label");
    // No DataContext is set yet, so the binding finds no source and Text stays empty.
    EXPECT_EQ(text(label), "");
    const auto bag = bag_of({{"Title", Value::string("Mail")}});
    // Set on the root, the DataContext reaches the label through inheritance. A later set of Title
    // recomputes the label once, which ChangeCounter confirms with a count of 1.
    set_data_context(root, bag);
    EXPECT_EQ(text(label), "Mail");
    ChangeCounter changes(label, ids().text_block_text);
    bag->set("Title", Value::string("Mail (2)"));
    EXPECT_EQ(text(label), "Mail (2)");
    EXPECT_EQ(changes.count, 1);
    // A new data context is followed too; the old bag is let go.
    const auto other = bag_of({{"Title", Value::string("Other")}});
    set_data_context(root, other);
    EXPECT_EQ(text(label), "Other");
    // The old bag's subscriber count falls to zero, so its later change to "stale" leaves the
    // label showing "Other".
    EXPECT_EQ(bag->subscriber_count(), 0u);
    bag->set("Title", Value::string("stale"));
    EXPECT_EQ(text(label), "Other");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(BindingTest, AnEqualValueInTheBagDoesNotRecomputeTheBinding) {
    add_counting_converters();
    const ElementPtr e = view(R"(<Border %ns% Tag="{Binding Count, Converter={StaticResource count}}"/>)");
    const auto bag = bag_of({{"Count", Value::number(3.0)}});
    set_data_context(e, bag);
    EXPECT_EQ(tag(e), "3");
    const int before = calls;
    ChangeCounter changes(e, ids().framework_element_tag);
    // The number 3.0 and int32 3 compare equal, so setting 3 calls no converter and changes no
    // Tag. Setting 4 differs and gives exactly one call and one change.
    bag->set("Count", Value::int32(3));
    EXPECT_EQ(calls, before);
    EXPECT_EQ(changes.count, 0);
    bag->set("Count", Value::int32(4));
    EXPECT_EQ(calls, before + 1);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(tag(e), "4");
}

TEST_F(BindingTest, APropertySetLaterIsShownWhenItIsFirstSet) {
    // Later is missing from the bag, so the fallback "none" shows. The binding still watches that
    // name, and the first set of Later replaces the fallback.
    const ElementPtr e = view(R"(<TextBlock %ns% Text="{Binding Later, FallbackValue=none}"/>)");
    const auto bag = bag_of({{"Title", Value::string("t")}});
    set_data_context(e, bag);
    EXPECT_EQ(text(e), "none");
    bag->set("Later", Value::string("here"));
    EXPECT_EQ(text(e), "here");
}

TEST_F(BindingTest, AnEmptyAnnouncementRecomputesEveryBindingOfTheSource) {
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBlock x:Name="A" Text="{Binding Title}"/>
  <TextBlock x:Name="B" Text="{Binding Count}"/>
</StackPanel>)");
    // ScriptedSource values are replaced without notice; bindings only re-read after announce.
    const auto source = std::make_shared<ScriptedSource>();
    source->values = {{"Title", Value::string("a")}, {"Count", Value::int32(1)}};
    set_data_context(root, source);
    EXPECT_EQ(text(find(root, "A")) + text(find(root, "B")), "a1");
    source->values = {{"Title", Value::string("b")}, {"Count", Value::int32(2)}};
    // "Other" matches neither binding, so both keep "a1". "Count" refreshes only B, giving "a2"
    // while A keeps its old "a". The empty name refreshes every binding on the source, giving
    // "b2".
    source->announce("Other");
    EXPECT_EQ(text(find(root, "A")) + text(find(root, "B")), "a1");
    source->announce("Count");
    EXPECT_EQ(text(find(root, "A")) + text(find(root, "B")), "a2");
    source->announce("");
    EXPECT_EQ(text(find(root, "A")) + text(find(root, "B")), "b2");
}

TEST_F(BindingTest, PathsWalkThroughSourcesElementsAndArrays) {
    // The p prefix is declared on the root so (p:Grid.Row) resolves to Cell's row 3. The q prefix
    // is declared nowhere, so that path finds nothing and FallbackValue shows.
    const ElementPtr root = view(R"(<StackPanel %ns% xmlns:p="http://schemas.microsoft.com/winfx/2006/xaml/presentation">
  <Border x:Name="Cell" Grid.Row="3" Tag="abcd"/>
  <TextBlock x:Name="Inner" Text="{Binding Child.Name}"/>
  <TextBlock x:Name="Row" Text="{Binding (p:Grid.Row), ElementName=Cell}"/>
  <TextBlock x:Name="Undeclared" Text="{Binding (q:Grid.Row), ElementName=Cell, FallbackValue=none}"/>
  <TextBlock x:Name="Length" Text="{Binding Tag.Length, ElementName=Cell}"/>
  <TextBlock x:Name="Item" Text="{Binding Items[1]}"/>
  <TextBlock x:Name="Count" Text="{Binding Items.Count}"/>
</StackPanel>)");
    const auto child = bag_of({{"Name", Value::string("inner")}});
    // Child holds a second binding source, so Child.Name walks two sources. Items is an array,
    // read both by index and by Count.
    const auto bag = bag_of({{"Child", Value::from_binding_source(child)},
                             {"Items", Value::array(ValueList{Value::string("x"), Value::string("y")})}});
    set_data_context(root, bag);
    EXPECT_EQ(text(find(root, "Inner")), "inner");
    EXPECT_EQ(text(find(root, "Row")), "3");
    EXPECT_EQ(text(find(root, "Undeclared")), "none");
    EXPECT_EQ(text(find(root, "Length")), "4");
    EXPECT_EQ(text(find(root, "Item")), "y");
    EXPECT_EQ(text(find(root, "Count")), "2");
    // Every step is watched: the inner source, the element property.
    child->set("Name", Value::string("renamed"));
    EXPECT_EQ(text(find(root, "Inner")), "renamed");
    // Replacing Child moves the binding's watch to the new bag, and the old child's subscriber
    // count drops to zero.
    bag->set("Child", Value::from_binding_source(bag_of({{"Name", Value::string("new child")}})));
    EXPECT_EQ(text(find(root, "Inner")), "new child");
    EXPECT_EQ(child->subscriber_count(), 0u);
    // Cell's Tag is watched as an element property: going from "abcd" to "ab" changes Length from
    // 4 to 2.
    Element::set_value(find(root, "Cell"), ids().framework_element_tag, layer::local, Value::string("ab"));
    EXPECT_EQ(text(find(root, "Length")), "2");
}

TEST_F(BindingTest, WithoutAPathTheSourceItselfAndFallbacksWhenThereIsNone) {
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <Border x:Name="Plain" Tag="{Binding}"/>
  <Border x:Name="Fallback" Tag="{Binding FallbackValue=nothing}"/>
</StackPanel>)");
    // With no path the binding yields the DataContext itself. Nothing has set one yet, so Plain
    // holds Tag's default null and Fallback shows its FallbackValue.
    EXPECT_TRUE(Element::get_value(find(root, "Plain"), ids().framework_element_tag).is_null());  // the default
    EXPECT_EQ(tag(find(root, "Fallback")), "nothing");
    // An explicit null DataContext also counts as no source, so the fallback stays.
    Element::set_value(root, ids().framework_element_data_context, layer::local, Value::null());
    EXPECT_EQ(tag(find(root, "Fallback")), "nothing");
    // A string DataContext is a source, so both bindings now show it, and the fallback no longer
    // applies.
    Element::set_value(root, ids().framework_element_data_context, layer::local, Value::string("context"));
    EXPECT_EQ(tag(find(root, "Plain")), "context");
    EXPECT_EQ(tag(find(root, "Fallback")), "context");
}

TEST_F(BindingTest, ABindingOfTheDataContextReadsTheOneAbove) {
    // A binding on DataContext itself reads the parent's data context, not its own. So the
    // Border's DataContext becomes outer's Inner, and the label inherits it.
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <Border x:Name="Row" DataContext="{Binding Inner}"><TextBlock x:Name="Label" Text="{Binding Title}"/></Border>
</StackPanel>)");
    const auto inner = bag_of({{"Title", Value::string("inner title")}});
    const auto outer = bag_of({{"Title", Value::string("outer title")}, {"Inner", Value::from_binding_source(inner)}});
    set_data_context(root, outer);
    EXPECT_EQ(text(find(root, "Label")), "inner title");
    // Replacing Inner on the outer bag re-evaluates the Border's binding, and the label follows
    // its new inherited context.
    outer->set("Inner", Value::from_binding_source(bag_of({{"Title", Value::string("replaced")}})));
    EXPECT_EQ(text(find(root, "Label")), "replaced");
}

TEST_F(BindingTest, DataContextReachesAToolTipsContentThroughItsOwner) {
    const ElementPtr root = view(R"(<Border %ns% x:Name="Owner">
  <Border.ToolTip><ToolTip><TextBlock x:Name="Tip" Text="{Binding Title}"/></ToolTip></Border.ToolTip>
</Border>)");
    const ElementPtr tip = find(root, "Tip");
    // The ToolTip content has no tree parent, yet it still gets the DataContext through the Border
    // that owns the ToolTip. Bag changes and a whole new DataContext both arrive.
    ASSERT_FALSE(Element::parent(tip));
    const auto bag = bag_of({{"Title", Value::string("Volume 40%")}});
    set_data_context(root, bag);
    EXPECT_EQ(text(tip), "Volume 40%");
    bag->set("Title", Value::string("Volume 50%"));
    EXPECT_EQ(text(tip), "Volume 50%");
    set_data_context(root, bag_of({{"Title", Value::string("Muted")}}));
    EXPECT_EQ(text(tip), "Muted");
}

TEST_F(BindingTest, ARecomputationFollowsReparentingEvenWithTheSameDataContext) {
    add_counting_converters();
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <StackPanel x:Name="First"><TextBlock x:Name="Label" Text="{Binding Title, Converter={StaticResource count}}"/></StackPanel>
  <StackPanel x:Name="Second"/>
</StackPanel>)");
    set_data_context(root, bag_of({{"Title", Value::string("t")}}));
    const ElementPtr label = find(root, "Label");
    EXPECT_EQ(text(label), "t");
    const int before = calls;
    // Both panels inherit the same bag, yet the move still re-evaluates the binding, which the
    // counting converter's extra call shows.
    Element::remove_child(find(root, "First"), label);
    Element::add_child(find(root, "Second"), label);
    EXPECT_GT(calls, before);
    EXPECT_EQ(text(label), "t");
}

// ---- other sources ----

TEST_F(BindingTest, FindAncestorCountsMatchingAncestorsUpToTheLevel) {
    // AncestorLevel counts only ancestors of AncestorType, nearest first. Level 1 is the inner
    // Grid, level 2 the outer one, level 3 does not exist, and level 0 finds nothing.
    // AncestorType=Panel matches the StackPanel through its base type.
    const ElementPtr root = view(R"(<Grid %ns% Tag="outer">
  <Grid Tag="inner"><StackPanel x:Name="Panel" Tag="panel">
    <TextBlock x:Name="One" Text="{Binding Tag, RelativeSource={RelativeSource AncestorType=Grid}}"/>
    <TextBlock x:Name="Two" Text="{Binding Tag, RelativeSource={RelativeSource AncestorType=Grid, AncestorLevel=2}}"/>
    <TextBlock x:Name="Three" Text="{Binding Tag, RelativeSource={RelativeSource AncestorType=Grid, AncestorLevel=3}, FallbackValue=none}"/>
    <TextBlock x:Name="Zero" Text="{Binding Tag, RelativeSource={RelativeSource AncestorType=Grid, AncestorLevel=0}, FallbackValue=none}"/>
    <TextBlock x:Name="Base" Text="{Binding Tag, RelativeSource={RelativeSource AncestorType=Panel}}"/>
  </StackPanel></Grid>
</Grid>)");
    EXPECT_EQ(text(find(root, "One")), "inner");
    EXPECT_EQ(text(find(root, "Two")), "outer");
    EXPECT_EQ(text(find(root, "Three")), "none");
    EXPECT_EQ(text(find(root, "Zero")), "none");
    EXPECT_EQ(text(find(root, "Base")), "panel");  // a StackPanel is a Panel
    // Moved elsewhere, the binding finds its new ancestors.
    const ElementPtr one = find(root, "One");
    // Once under the root directly, One's nearest Grid is the outer one, so level 1 now reads
    // "outer".
    Element::remove_child(find(root, "Panel"), one);
    Element::add_child(root, one);
    EXPECT_EQ(text(one), "outer");
    // Without an ancestor type there is no source.
    auto b = std::make_shared<Binding>();
    b->path = make_text("Tag");
    b->source.kind = BindingSourceChoice::Kind::FindAncestor;
    b->fallback_value = Value::string("no type");
    Element::set_value(one, ids().text_block_text, layer::local,
                       StoredValue::binding(Binding::instantiate(b, one, BindingNotify::to_property(ids().text_block_text))));
    EXPECT_EQ(text(one), "no type");
}

TEST_F(BindingTest, SelfTemplatedParentSourceAndStaticSources) {
    add_resource("Greeting", Value::string("hello"));
    const ElementPtr root = view(R"(<StackPanel %ns% Tag="root">
  <TextBlock x:Name="Self" Tag="me" Text="{Binding Tag, RelativeSource={RelativeSource Self}}"/>
  <TextBlock x:Name="Resource" Text="{Binding Length, Source={StaticResource Greeting}}"/>
  <TextBlock x:Name="Literal" Text="{Binding Source=literal}"/>
  <TextBlock x:Name="Templated" Text="{Binding Tag, RelativeSource={RelativeSource TemplatedParent}, FallbackValue=none}"/>
</StackPanel>)");
    // Self reads the TextBlock's own Tag. Greeting is the string "hello", so Length is 5. A
    // literal Source with no path yields the text itself.
    EXPECT_EQ(text(find(root, "Self")), "me");
    EXPECT_EQ(text(find(root, "Resource")), "5");
    EXPECT_EQ(text(find(root, "Literal")), "literal");
    const ElementPtr templated = find(root, "Templated");
    EXPECT_EQ(text(templated), "none");
    // A templated parent is read when the binding is evaluated again.
    Element::set_templated_parent(templated, root);
    Element::refresh_bindings(templated);
    EXPECT_EQ(text(templated), "root");
}

TEST_F(BindingTest, ElementNameBindingToActualWidthFollowsArrangeChanges) {
    add_counting_converters();
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <Border x:Name="Box" Width="40" Height="10" HorizontalAlignment="Left"/>
  <Border x:Name="Follower" Tag="{Binding ActualWidth, ElementName=Box, Converter={StaticResource count}}"/>
</StackPanel>)");
    const ElementPtr follower = find(root, "Follower");
    // Before any layout pass, the render size is zero.
    EXPECT_EQ(tag(follower), "0");
    layout::update_layout(root, 200, 100);
    EXPECT_EQ(tag(follower), "40");
    Element::set_value(find(root, "Box"), prop("FrameworkElement", "Width"), layer::local, Value::number(60));
    layout::update_layout(root, 200, 100);
    EXPECT_EQ(tag(follower), "60");
    // A pass that leaves the size as it was does not recompute the binding.
    const int before = calls;
    const std::uint64_t arranges = layout::counters().arranges;
    // A uniform margin of 1 leaves Width 60 and Height 10, so layout arranges again but the render
    // size is unchanged.
    Element::set_value(find(root, "Box"), prop("FrameworkElement", "Margin"), layer::local,
                       Value::thickness(Thickness{1, 1, 1, 1}));
    layout::update_layout(root, 200, 100);
    EXPECT_GT(layout::counters().arranges, arranges);
    EXPECT_EQ(calls, before);
    EXPECT_EQ(tag(follower), "60");
    // A new height is a new render size.
    Element::set_value(find(root, "Box"), prop("FrameworkElement", "Height"), layer::local, Value::number(20));
    layout::update_layout(root, 200, 100);
    // Width stays 60, yet the converter runs once more: the binding watches the whole render size,
    // not only ActualWidth.
    EXPECT_EQ(calls, before + 1);
}

// Items that are their own containers go with the control that holds them,
// at any depth, with their bindings to a source that outlives them, whether
// or not their containers were ever made (a context menu that was never
// opened made none), written in place or taken from an unshared resource.
TEST_F(BindingTest, ItemsOfAMenuNeverOpenedGoWithTheirOwnerAndStopWatching) {
    // settings sits in the application resources, so it outlives every view; its subscriber count
    // shows how many MenuItem bindings still watch it.
    const auto settings = bag_of({{"Name", Value::string("n")}});
    add_resource("settings", Value::from_binding_source(settings));
    // Both views nest three MenuItems, written in place in the first and taken from an
    // x:Shared="False" resource in the second; the menus are never opened.
    const char* const views[] = {
        R"(<Border %ns%><Border.ContextMenu><ContextMenu>
  <MenuItem Header="{Binding Name, Source={StaticResource settings}}">
    <MenuItem Header="{Binding Name, Source={StaticResource settings}}">
      <MenuItem Header="{Binding Name, Source={StaticResource settings}}"/>
    </MenuItem>
  </MenuItem>
</ContextMenu></Border.ContextMenu></Border>)",
        R"(<Border %ns%>
  <Border.Resources>
    <MenuItem x:Key="Shared" x:Shared="False" Header="{Binding Name, Source={StaticResource settings}}">
      <MenuItem Header="{Binding Name, Source={StaticResource settings}}">
        <MenuItem Header="{Binding Name, Source={StaticResource settings}}"/>
      </MenuItem>
    </MenuItem>
  </Border.Resources>
  <Border.ContextMenu><ContextMenu><StaticResource ResourceKey="Shared"/></ContextMenu></Border.ContextMenu>
</Border>)",
    };
    for (const char* text : views) {
        SCOPED_TRACE(text);
        const std::size_t before = Element::live_count();
        ElementPtr root = view(text);
        // The items of each level, found through the items of the one above.
        std::vector<ElementWeak> levels;
        {
            // Each level goes one step down through the first item of Element::items. Only weak
            // references are kept, so the walk itself keeps no level alive.
            ElementPtr level = Element::get_value(root, ids().framework_element_context_menu).as_element();
            for (int i = 0; i < 3 && level; ++i) {
                const ValueList items = Element::items(level);
                level = items.empty() ? nullptr : items.front().as_element();
                if (level) levels.emplace_back(level);
            }
            ASSERT_EQ(levels.size(), 3u);
            EXPECT_EQ(effective_text(level, ids().headered_items_control_header), "n");
        }
        // One subscription per level: each of the three headers watches settings.
        EXPECT_EQ(settings->subscriber_count(), 3u);
        // After disconnect_subtree and dropping root, every level must expire, and all three
        // subscriptions must end, even though no containers were ever made.
        Element::disconnect_subtree(root);
        root = nullptr;
        for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_TRUE(levels[i].expired()) << "level " << i + 1;
        EXPECT_EQ(Element::live_count(), before);
        EXPECT_EQ(settings->subscriber_count(), 0u);
    }
}

// ---- formats, null values, converters and fallbacks ----

TEST_F(BindingTest, StringFormatsInExtensionsAndElements) {
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBlock x:Name="Percent" Text="{Binding Volume, StringFormat={}{0}%}"/>
  <TextBlock x:Name="Element"><TextBlock.Text><Binding Path="Volume" StringFormat="{}{0:N2} dB"/></TextBlock.Text></TextBlock>
  <TextBlock x:Name="Of"><TextBlock.Text>
    <MultiBinding StringFormat="{}{1} of {0}"><Binding Path="Total"/><Binding Path="Index"/></MultiBinding>
  </TextBlock.Text></TextBlock>
  <TextBlock x:Name="Braces" Text="{Binding Volume, StringFormat='{{{0}}}'}"/>
  <TextBlock x:Name="QuotedEscape" Text="{Binding Volume, StringFormat='{}{0} dB'}"/>
  <TextBlock x:Name="Quoted" Text="{Binding Volume, StringFormat='{0} dB'}"/>
</StackPanel>)");
    const auto bag = bag_of({{"Volume", Value::int32(125)}, {"Total", Value::int32(3)}, {"Index", Value::int32(1)}});
    Texts specifiers;
    // The hook records each format specifier and declines with nullopt, so the built-in formatting
    // is used instead.
    binding::set_formatter_hook(std::make_shared<const std::function<std::optional<std::string>(const Value&, std::string_view)>>(
        [&](const Value&, std::string_view specifier) -> std::optional<std::string> {
            specifiers.emplace_back(specifier);
            return std::nullopt;
        }));
    set_data_context(root, bag);
    EXPECT_EQ(text(find(root, "Percent")), "125%");
    EXPECT_EQ(text(find(root, "Element")), "125 dB");  // the specifier N2 goes to the hook, which declines
    // The MultiBinding format picks its children by index, so {1} is Index (1) and {0} is Total
    // (3).
    EXPECT_EQ(text(find(root, "Of")), "1 of 3");
    EXPECT_EQ(text(find(root, "Braces")), "{125}");
    EXPECT_EQ(text(find(root, "QuotedEscape")), "125 dB");
    EXPECT_EQ(text(find(root, "Quoted")), "125 dB");
    EXPECT_NE(std::find(specifiers.begin(), specifiers.end(), "N2"), specifiers.end());
    bag->set("Index", Value::int32(2));
    EXPECT_EQ(text(find(root, "Of")), "2 of 3");
}

TEST_F(BindingTest, TargetNullValueConvertersAndFallbacksInTheirOrder) {
    // The converter shows both the value and the ConverterParameter, so "t" with "p" becomes
    // "<t|p>", and StringFormat then wraps it as "(<t|p>)".
    add_resource("brackets", binding::make_converter([](const Value& v, const Value& p) {
                     return Value::string("<" + v.to_text() + "|" + p.to_text() + ">");
                 }));
    // Returns an unset Value, which the binding treats as no result, so FallbackValue shows.
    add_resource("nothing", binding::make_converter([](const Value&, const Value&) { return Value(); }));
    // A multi converter used on a single Binding still runs, receiving a one-element list.
    add_resource("count", binding::make_multi_converter([](const ValueList& values, const Value&) {
                     return Value::string(std::to_string(values.size()) + " values");
                 }));
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBlock x:Name="NullValue" Text="{Binding Missing, TargetNullValue=empty, StringFormat='[{0}]'}"/>
  <TextBlock x:Name="NullPlain" Text="{Binding Missing, StringFormat='[{0}]'}"/>
  <TextBlock x:Name="Converted" Text="{Binding Title, Converter={StaticResource brackets}, ConverterParameter=p, StringFormat='({0})'}"/>
  <TextBlock x:Name="Unset" Text="{Binding Title, Converter={StaticResource nothing}, FallbackValue=fallback}"/>
  <TextBlock x:Name="Multi" Text="{Binding Title, Converter={StaticResource count}}"/>
  <TextBlock x:Name="NotConverter" Text="{Binding Title, Converter={StaticResource NoConverter}}"/>
</StackPanel>)");
    // This resource is added only after the view is applied. It holds a string, not a converter,
    // and the value passes through unconverted.
    add_resource("NoConverter", Value::string("not a converter"));
    set_data_context(root, bag_of({{"Missing", Value::null()}, {"Title", Value::string("t")}}));
    // TargetNullValue replaces the null before StringFormat applies; without it, null formats as
    // empty text, giving "[]".
    EXPECT_EQ(text(find(root, "NullValue")), "[empty]");
    EXPECT_EQ(text(find(root, "NullPlain")), "[]");
    EXPECT_EQ(text(find(root, "Converted")), "(<t|p>)");
    EXPECT_EQ(text(find(root, "Unset")), "fallback");
    EXPECT_EQ(text(find(root, "Multi")), "1 values");
    EXPECT_EQ(text(find(root, "NotConverter")), "t");
}

TEST_F(BindingTest, MultiBindingsJoinTheirChildrenAndFollowEachOne) {
    // When a MultiBinding has a multi converter, its StringFormat goes unused, as "ignored" never
    // appears. The children's values arrive in markup order after the parameter, giving "P:a,o,".
    add_resource("join", binding::make_multi_converter([](const ValueList& values, const Value& p) {
                     std::string out = p.to_text() + ":";
                     for (const Value& v : values) out += v.to_text() + ",";
                     return Value::string(out);
                 }));
    // A single-value converter on a MultiBinding gets the first child's value, "a", and B is not
    // used.
    add_resource("first", binding::make_converter([](const Value& v, const Value&) {
                     return Value::string("first " + v.to_text());
                 }));
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <Border x:Name="Other" Tag="o"/>
  <TextBlock x:Name="Joined"><TextBlock.Text>
    <MultiBinding Converter="{StaticResource join}" ConverterParameter="P" StringFormat="ignored {0}">
      <Binding Path="A"/><Binding Path="Tag" ElementName="Other"/>
    </MultiBinding></TextBlock.Text></TextBlock>
  <TextBlock x:Name="First"><TextBlock.Text>
    <MultiBinding Converter="{StaticResource first}"><Binding Path="A"/><Binding Path="B"/></MultiBinding>
  </TextBlock.Text></TextBlock>
  <TextBlock x:Name="Plain"><TextBlock.Text>
    <MultiBinding FallbackValue="no format"><Binding Path="A"/></MultiBinding>
  </TextBlock.Text></TextBlock>
</StackPanel>)");
    const auto bag = bag_of({{"A", Value::string("a")}, {"B", Value::string("b")}});
    set_data_context(root, bag);
    EXPECT_EQ(text(find(root, "Joined")), "P:a,o,");
    EXPECT_EQ(text(find(root, "First")), "first a");
    // With no converter and no StringFormat, a MultiBinding shows its FallbackValue.
    EXPECT_EQ(text(find(root, "Plain")), "no format");
    bag->set("A", Value::string("a2"));
    EXPECT_EQ(text(find(root, "Joined")), "P:a2,o,");
    // Each child is watched separately: a bag change and a change to the other element's Tag both
    // recompute the joined text.
    Element::set_value(find(root, "Other"), ids().framework_element_tag, layer::local, Value::string("o2"));
    EXPECT_EQ(text(find(root, "Joined")), "P:a2,o2,");
}

TEST_F(BindingTest, AStaticResourceConverterIsBuiltOnceAnInlineOneAtEachEvaluation) {
    static int built = 0;
    built = 0;
    // The factory counts every converter it builds, which shows when each converter is made.
    types::register_type({"Tests.BuiltConverter", "Object", std::nullopt, TypeKind::Custom, std::nullopt});
    convert::register_object_factory("Tests.BuiltConverter", [](const NodePtr&) {
        ++built;
        return binding::make_converter([](const Value& v, const Value&) { return Value::string("c " + v.to_text()); });
    });
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <StackPanel.Resources><t:BuiltConverter x:Key="shared" x:Shared="false"/></StackPanel.Resources>
  <TextBlock x:Name="Keyed" Text="{Binding Title, Converter={StaticResource shared}}"/>
  <TextBlock x:Name="Inline"><TextBlock.Text><Binding Path="Title"><Binding.Converter><t:BuiltConverter/></Binding.Converter></Binding></TextBlock.Text></TextBlock>
</StackPanel>)");
    const auto bag = bag_of({{"Title", Value::string("1")}});
    set_data_context(root, bag);
    EXPECT_EQ(text(find(root, "Keyed")), "c 1");
    EXPECT_EQ(text(find(root, "Inline")), "c 1");
    const int after_first = built;
    // One build for the x:Shared="false" resource when its StaticResource resolves, and one for
    // the inline converter's first evaluation.
    EXPECT_EQ(after_first, 2);
    for (int i = 2; i <= 4; ++i) bag->set("Title", Value::string(std::to_string(i)));
    EXPECT_EQ(text(find(root, "Keyed")), "c 4");
    EXPECT_EQ(text(find(root, "Inline")), "c 4");
    // Three sets mean three evaluations, and only the inline converter is built again each time.
    EXPECT_EQ(built - after_first, 3);  // the inline one, once per evaluation
}

TEST_F(BindingTest, AConverterFoundLaterIsUsedOnceTheTargetJoinsItsResources) {
    // No resource named upper exists when this is applied, so the value first passes through
    // unconverted.
    const ElementPtr e = view(R"(<TextBlock %ns% Text="{Binding Title, Converter={StaticResource upper}}"/>)");
    set_data_context(e, bag_of({{"Title", Value::string("t")}}));
    EXPECT_EQ(text(e), "t");
    const ElementPtr holder = Element::create(xaml::test::type("StackPanel"));
    const DictionaryPtr dictionary = ResourceDictionary::create();
    ResourceDictionary::insert(dictionary, ResourceKey::from_name("upper"),
                               binding::make_converter([](const Value&, const Value&) { return Value::string("T"); }));
    Element::set_resources(holder, dictionary);
    // Adding e under a holder whose dictionary has upper makes the binding re-evaluate, find the
    // converter and show "T".
    Element::add_child(holder, e);
    EXPECT_EQ(text(e), "T");
}

TEST_F(BindingTest, AConverterReadingTheBoundPropertyGetsThePreviousValueInsteadOfRecursing) {
    const ElementPtr target = Element::create(xaml::test::type("Border"));
    set_data_context(target, bag_of({{"Title", Value::string("t")}}));
    Texts seen;
    auto b = std::make_shared<Binding>();
    b->path = make_text("Title");
    b->converter = binding::make_converter([&](const Value& v, const Value&) {
        // The converter reads the very property its binding is computing, which would recurse if
        // get_value re-entered the binding.
        seen.push_back(Element::get_value(target, ids().framework_element_tag).display());
        return Value::string("read " + v.to_text());
    });
    Element::set_value(target, ids().framework_element_tag, layer::local,
                       StoredValue::binding(Binding::instantiate(b, target, BindingNotify::to_property(ids().framework_element_tag))));
    // The first evaluation found the property being computed: its default.
    EXPECT_EQ(seen, Texts{"Null"});
    EXPECT_EQ(tag(target), "read t");
}

// ---- writing back ----

TEST_F(BindingTest, TwoWayBindingsWriteBackIntoABag) {
    // Convert wraps the value in single quotes. ConvertBack strips the first and last characters,
    // or returns unset below two characters: "'q'" writes "q", while "x" writes nothing.
    add_resource("quoted", binding::make_converter(
                               [](const Value& v, const Value&) { return Value::string("'" + v.to_text() + "'"); },
                               [](const Value& v, const Value&) {
                                   const std::string t = v.to_text();
                                   if (t.size() < 2) return Value();  // nothing to write back
                                   return Value::string(t.substr(1, t.size() - 2));
                               }));
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBox x:Name="Explicit" Text="{Binding Name, Mode=TwoWay}"/>
  <TextBox x:Name="Default" Text="{Binding Name}"/>
  <Border x:Name="NotTwoWay" Tag="{Binding Name}"/>
  <TextBox x:Name="Quoted" Text="{Binding Name, Converter={StaticResource quoted}}"/>
</StackPanel>)");
    const auto bag = bag_of({{"Name", Value::string("a")}});
    set_data_context(root, bag);
    const PropertyId text_box_text = prop("TextBox", "Text");
    // The two-way write reaches the bag. The current layer then holds nothing, so the effective
    // value comes back through the binding.
    Element::set_current_value(find(root, "Explicit"), text_box_text, Value::string("typed"));
    EXPECT_EQ(bag->get("Name")->to_text(), "typed");
    EXPECT_EQ(effective_text(find(root, "Explicit"), text_box_text), "typed");
    EXPECT_FALSE(Element::layer_value(find(root, "Explicit"), text_box_text, layer::current));
    // TextBox.Text binds two-way by default; Tag does not.
    Element::set_current_value(find(root, "Default"), text_box_text, Value::string("by default"));
    EXPECT_EQ(bag->get("Name")->to_text(), "by default");
    // Tag's binding is not two-way, so the typed value stays on the element and the bag keeps "by
    // default".
    Element::set_current_value(find(root, "NotTwoWay"), ids().framework_element_tag, Value::string("kept here"));
    EXPECT_EQ(bag->get("Name")->to_text(), "by default");
    EXPECT_EQ(tag(find(root, "NotTwoWay")), "kept here");
    // ConvertBack before writing; an Unset result writes nothing.
    Element::set_current_value(find(root, "Quoted"), text_box_text, Value::string("'q'"));
    EXPECT_EQ(bag->get("Name")->to_text(), "q");
    EXPECT_EQ(effective_text(find(root, "Quoted"), text_box_text), "'q'");
    // "x" converts back to unset, so nothing is written, and the Quoted box shows the source's
    // "'q'" again.
    Element::set_current_value(find(root, "Quoted"), text_box_text, Value::string("x"));
    EXPECT_EQ(bag->get("Name")->to_text(), "q");
    EXPECT_EQ(effective_text(find(root, "Quoted"), text_box_text), "'q'");
}

TEST_F(BindingTest, OneWayValuesSetByInputGoOnTheNextSourceChange) {
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBox x:Name="OneWay" Text="{Binding Name, Mode=OneWay}"/>
  <TextBox x:Name="Coded"/>
</StackPanel>)");
    const auto bag = bag_of({{"Name", Value::string("a")}});
    set_data_context(root, bag);
    const PropertyId text_box_text = prop("TextBox", "Text");
    // from_path makes a binding that only reads from its source, so this box behaves like the
    // OneWay one.
    const ElementPtr coded = find(root, "Coded");
    Element::set_value(coded, text_box_text, layer::local,
                       StoredValue::binding(Binding::instantiate(Binding::from_path("Name"), coded,
                                                                 BindingNotify::to_property(text_box_text))));
    for (const char* name : {"OneWay", "Coded"}) {
        const ElementPtr box = find(root, name);
        EXPECT_EQ(effective_text(box, text_box_text), "a") << name;
        Element::set_current_value(box, text_box_text, Value::string("typed"));
        EXPECT_EQ(effective_text(box, text_box_text), "typed") << name;
    }
    EXPECT_EQ(bag->get("Name")->to_text(), "a");
    // A change of the source clears each box's current-layer value, and the binding's "b" shows
    // again.
    bag->set("Name", Value::string("b"));
    for (const char* name : {"OneWay", "Coded"}) {
        EXPECT_EQ(effective_text(find(root, name), text_box_text), "b") << name;
        EXPECT_FALSE(Element::layer_value(find(root, name), text_box_text, layer::current)) << name;
    }
}

TEST_F(BindingTest, WriteBackReachesTheLastStepOfThePath) {
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBox x:Name="Source" Text="start"/>
  <TextBox x:Name="ToElement" Text="{Binding Text, ElementName=Source, Mode=TwoWay}"/>
  <TextBox x:Name="Nested" Text="{Binding Child.Name, Mode=TwoWay}"/>
  <TextBox x:Name="Indexed" Text="{Binding [3], Mode=TwoWay}"/>
  <TextBox x:Name="Attached" Tag="{Binding (Grid.Row), ElementName=Source, Mode=TwoWay}"/>
  <TextBox x:Name="NoPath" Text="{Binding Source=bound, Mode=TwoWay}"/>
  <TextBox x:Name="Broken" Text="{Binding Missing.Name, Mode=TwoWay}"/>
</StackPanel>)");
    const auto child = bag_of({{"Name", Value::string("c")}});
    const auto bag = bag_of({{"Child", Value::from_binding_source(child)}, {"[3]", Value::string("three")}});
    set_data_context(root, bag);
    const PropertyId text_box_text = prop("TextBox", "Text");
    // ToElement writes into the element property it reads, so Source shows the typed text.
    Element::set_current_value(find(root, "ToElement"), text_box_text, Value::string("via element"));
    EXPECT_EQ(effective_text(find(root, "Source"), text_box_text), "via element");
    EXPECT_EQ(effective_text(find(root, "ToElement"), text_box_text), "via element");
    // The write goes to the last step: Name on the child bag reached through Child, not the outer
    // bag.
    Element::set_current_value(find(root, "Nested"), text_box_text, Value::string("nested"));
    EXPECT_EQ(child->get("Name")->to_text(), "nested");
    // The index path writes the bag's literal "[3]" key.
    Element::set_current_value(find(root, "Indexed"), text_box_text, Value::string("3!"));
    EXPECT_EQ(bag->get("[3]")->to_text(), "3!");
    // The attached path writes Source's Grid.Row, here 4.
    Element::set_current_value(find(root, "Attached"), ids().framework_element_tag, Value::int32(4));
    EXPECT_EQ(effective_text(find(root, "Source"), prop("Grid", "Row")), "4");
    // Nothing to write to: the bound value stays.
    Element::set_current_value(find(root, "NoPath"), text_box_text, Value::string("lost"));
    EXPECT_EQ(effective_text(find(root, "NoPath"), text_box_text), "bound");
    // Missing is not in the bag, so the path breaks before its last step, and no Missing entry is
    // created.
    Element::set_current_value(find(root, "Broken"), text_box_text, Value::string("lost"));
    EXPECT_FALSE(bag->get("Missing"));
}

TEST_F(BindingTest, ADetachedBindingNoLongerFollowsItsSource) {
    const ElementPtr e = view(R"(<TextBlock %ns% Text="{Binding Title}"/>)");
    const auto bag = bag_of({{"Title", Value::string("a")}});
    set_data_context(e, bag);
    // The local layer holds the binding's expression, which is cast back to LiveBinding to inspect
    // its subscriptions.
    const auto stored = Element::layer_value(e, ids().text_block_text, layer::local);
    ASSERT_TRUE(stored && stored->is_binding());
    const auto live = std::dynamic_pointer_cast<LiveBinding>(*stored->expression());
    ASSERT_TRUE(live);
    EXPECT_GT(live->subscription_count(), 0u);
    // Replacing the binding with a plain local value detaches it: its subscriptions go, and the
    // bag loses its subscriber.
    Element::set_value(e, ids().text_block_text, layer::local, Value::string("plain"));
    EXPECT_FALSE(live->is_attached());
    EXPECT_EQ(live->subscription_count(), 0u);
    EXPECT_EQ(bag->subscriber_count(), 0u);
    bag->set("Title", Value::string("b"));
    EXPECT_EQ(text(e), "plain");
    // Still answers from its cache.
    EXPECT_EQ(live->evaluate().to_text(), "a");
}

// ---- descriptions from object elements ----

TEST_F(BindingTest, DescriptionsFromBindingElements) {
    struct Case {
        const char* markup;
        const char* expected;
    };
    // When both Source and RelativeSource are given, the attribute written later wins.
    // PreviousData leaves ElementName in place, XPath is left out, and mode and trigger print as
    // stored numbers. Children from MultiBinding.Bindings and from direct content are joined in
    // markup order.
    const Case cases[] = {
        {R"(<Binding %ns% Path="A.B" Mode="TwoWay" UpdateSourceTrigger="PropertyChanged" ElementName="Box" StringFormat="{}{0:N2}" FallbackValue="f" TargetNullValue="n" ConverterParameter="p" XPath="ignored"/>)",
         "Binding path='A.B' source=ElementName(Box) mode=1 trigger=1 parameter=\"p\" format='{0:N2}' fallback=\"f\" null=\"n\""},
        {R"(<Binding %ns%>Title.Length</Binding>)", "Binding path='Title.Length'"},
        {R"(<Binding %ns% RelativeSource="{RelativeSource Self}" Source="s"/>)", "Binding path=none source=\"s\""},
        {R"(<Binding %ns% Source="s" RelativeSource="{RelativeSource Self}"/>)", "Binding path=none source=Self"},
        {R"(<Binding %ns%><Binding.RelativeSource><RelativeSource AncestorType="Grid" AncestorLevel="2"/></Binding.RelativeSource></Binding>)",
         "Binding path=none source=FindAncestor(2, Grid)"},
        {R"(<Binding %ns%><Binding.RelativeSource><RelativeSource Mode="TemplatedParent"/></Binding.RelativeSource></Binding>)",
         "Binding path=none source=TemplatedParent"},
        {R"(<Binding %ns% ElementName="Kept"><Binding.RelativeSource><RelativeSource Mode="PreviousData"/></Binding.RelativeSource></Binding>)",
         "Binding path=none source=ElementName(Kept)"},
        {R"(<MultiBinding %ns% StringFormat="{}{0}-{1}"><Binding Path="A"/><MultiBinding><Binding Path="C"/></MultiBinding></MultiBinding>)",
         "MultiBinding path=none format='{0}-{1}' [Binding path='A', MultiBinding path=none [Binding path='C']]"},
        {R"(<MultiBinding %ns%><MultiBinding.Bindings><Binding Path="A"/></MultiBinding.Bindings><Binding Path="B"/></MultiBinding>)",
         "MultiBinding path=none [Binding path='A', Binding path='B']"},
    };
    // Appends each child's description in brackets, recursing so nested MultiBindings show their
    // own children.
    std::function<std::string(const Binding&)> describe = [&](const Binding& b) {
        std::string out = test::describe_binding(b);
        if (!b.children.empty()) {
            out += " [";
            for (std::size_t i = 0; i < b.children.size(); ++i) out += (i ? ", " : "") + describe(*b.children[i]);
            out += "]";
        }
        return out;
    };
    for (const Case& c : cases) {
        const NodePtr node = parse_view(c.markup);
        ASSERT_TRUE(node) << c.markup;
        const auto built = binding::binding_from_node(node);
        ASSERT_TRUE(built) << c.markup;
        EXPECT_EQ(describe(*built), c.expected) << c.markup;
        // The description shares the node's namespace scope, so prefixes in its path resolve as
        // they would in the markup.
        EXPECT_TRUE(built->namespaces.shares_scope_with(node->scope));
    }
}

// The description a binding's live expression follows.
std::shared_ptr<const Binding> description_of(const ElementPtr& e, PropertyId property) {
    // Any missing step (no local value, no expression, not a LiveBinding) yields null.
    const auto stored = Element::layer_value(e, property, layer::local);
    const auto* expression = stored ? stored->expression() : nullptr;
    const auto live = expression ? std::dynamic_pointer_cast<LiveBinding>(*expression) : nullptr;
    return live ? live->binding() : nullptr;
}

// One view applied to many elements (each task button of a list applies
// its view) makes one description per Binding element of its markup,
// shared by all, nested ones included; each element still follows its own
// data context.
TEST_F(BindingTest, ElementsOfOneViewShareTheDescriptionsOfItsBindingElements) {
    // One parsed node is applied three times, and each result gets its own bag, whose A differs by
    // index.
    const NodePtr node = parse_view(R"(<TextBlock %ns%><TextBlock.Text>
    <MultiBinding StringFormat="{}{0}-{1}"><Binding Path="A"/><Binding Path="B"/></MultiBinding>
  </TextBlock.Text></TextBlock>)");
    ASSERT_TRUE(node);
    std::vector<ElementPtr> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(apply_view(node));
        set_data_context(views.back(), bag_of({{"A", Value::string("a" + std::to_string(i))}, {"B", Value::string("b")}}));
    }
    const auto first = description_of(views[0], ids().text_block_text);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->children.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        // Identical pointers show that all three views share one description, while the texts show
        // that each reads its own bag.
        EXPECT_EQ(description_of(views[i], ids().text_block_text).get(), first.get()) << i;
        EXPECT_EQ(text(views[i]), "a" + std::to_string(i) + "-b");
    }
    // Built again from its markup node: the same description.
    const Value* markup = node->last_value(ids().text_block_text);
    ASSERT_TRUE(markup && markup->shared_object_element());
    EXPECT_EQ(binding::binding_from_node(markup->shared_object_element()).get(), first.get());
}

// A description is not kept for a node that is gone: views parsed, applied
// and dropped one after another leave their descriptions behind only for a
// while, however many there are.
TEST_F(BindingTest, DescriptionsOfGoneMarkupAreLetGo) {
    std::weak_ptr<const Binding> first;
    // Each iteration parses, applies and drops a view. After 300 of them, the first description
    // must have expired, so descriptions of gone nodes are not cached for good.
    for (int i = 0; i < 300; ++i) {
        const ElementPtr e = view(R"(<TextBlock %ns%><TextBlock.Text><Binding Path="A"/></TextBlock.Text></TextBlock>)");
        const auto description = description_of(e, ids().text_block_text);
        ASSERT_TRUE(description);
        if (i == 0) first = description;
    }
    EXPECT_TRUE(first.expired()) << "the first view's description is still kept";
}

TEST_F(BindingTest, CodeMadeBindingsReadTheDataContextOneWay) {
    const auto b = Binding::from_path("SmallIcon");
    EXPECT_EQ(*b->path, "SmallIcon");
    // Mode 2 is what from_path stores; with it, writes_back(true) stays false.
    EXPECT_EQ(b->mode, 2);
    EXPECT_EQ(b->source.kind, BindingSourceChoice::Kind::DataContext);
    const ElementPtr e = Element::create(xaml::test::type("TextBox"));
    const auto live = LiveBinding::create(b, e, BindingNotify::to_property(prop("TextBox", "Text")));
    EXPECT_FALSE(live->writes_back(true));
    // A MultiBinding never writes back, whatever its mode.
    auto multi = std::make_shared<Binding>();
    multi->is_multi = true;
    multi->mode = 1;
    EXPECT_FALSE(LiveBinding::create(multi, e, BindingNotify::to_property(prop("TextBox", "Text")))->writes_back(true));
    auto two_way = std::make_shared<Binding>(*b);
    // A copy set to mode 0 writes back only when writes_back is passed true.
    two_way->mode = 0;
    EXPECT_TRUE(LiveBinding::create(two_way, e, BindingNotify::to_property(prop("TextBox", "Text")))->writes_back(true));
    EXPECT_FALSE(LiveBinding::create(two_way, e, BindingNotify::to_property(prop("TextBox", "Text")))->writes_back(false));
}

}  // namespace
