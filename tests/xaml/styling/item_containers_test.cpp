// Item containers: the items host, containers generated or taken from the
// items, reuse across refreshes, alternation, watched collections and the
// presenters that take the items.
#include "xaml/styling/item_containers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "styling_support.h"
#include "xaml/markup/binding.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/templates.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

using ItemContainers = StylingTest;

// Returns the host panel recorded in the control's GeneratedItems attachment, or null when the
// control has no such attachment, as for a template with neither an ItemsPresenter nor an
// items-host panel.
ElementPtr host_of(const ElementPtr& control) {
    const auto generated = Element::attachment<GeneratedItems>(control);
    return generated ? generated->host.get() : nullptr;
}

// The text each container shows through its ContentPresenter (its own or
// its template's).
Texts shown_texts(const ElementPtr& control) {
    Texts out;
    // One entry per container, in container order. A container without a TextBlock gives "-"
    // instead of being skipped, so a container that shows nothing still changes the list's length
    // and order.
    for (const ElementPtr& container : containers_of(control)) {
        const ElementPtr text = first_of(container, "TextBlock");
        out.push_back(text ? text_of(text, ids().text_block_text) : "-");
    }
    return out;
}

// Without a template or ItemsPanel, the control gets a single StackPanel child as host, with one
// ContentPresenter per string item, and the host is marked IsItemsHost.
TEST_F(ItemContainers, ThreeTextsWithoutTemplateGetOnePanelOfThreePresenters) {
    const ElementPtr control = view(R"(
<ItemsControl %ns%><s:String>one</s:String><s:String>two</s:String><s:String>three</s:String></ItemsControl>)");
    ASSERT_EQ(type_names(Element::children(control)), "StackPanel");
    const ElementPtr host = Element::children(control)[0];
    EXPECT_EQ(host_of(control), host);
    EXPECT_EQ(type_names(Element::children(host)), "ContentPresenter,ContentPresenter,ContentPresenter");
    // The host's children are exactly the containers in item order, so nothing else is placed in
    // the host.
    EXPECT_EQ(Element::children(host), containers_of(control));
    EXPECT_EQ(shown_texts(control), (Texts{"one", "two", "three"}));
    EXPECT_TRUE(Element::get_bool(control, ids().items_control_has_items));
    EXPECT_TRUE(Element::get_bool(host, ids().panel_is_items_host));
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Items already of the container type (ListBoxItem in a ListBox, Separator in a Menu) are used as
// their own containers and placed under the host. Other items get generated containers whose
// DataContext and Content are the item and whose logical parent is the control.
TEST_F(ItemContainers, ElementsOfTheContainerTypeAreTheirOwnContainers) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <ListBox x:Name="Elements"><ListBoxItem x:Name="First"/><ListBoxItem/></ListBox>
  <ListBox x:Name="Texts"><s:String>a</s:String><s:String>b</s:String></ListBox>
  <Menu x:Name="Menu"><s:String>Open</s:String><Separator x:Name="Line"/></Menu>
</StackPanel>)");
    const ElementPtr elements = by_name(root, "Elements");
    const ElementList own = containers_of(elements);
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0], by_name(root, "First"));
    // The element used as its own container reports hosted() and sits directly under the host
    // panel.
    EXPECT_TRUE(own[0]->hosted());
    EXPECT_EQ(Element::parent(own[0]), host_of(elements));

    const ElementList generated = containers_of(by_name(root, "Texts"));
    EXPECT_EQ(type_names(generated), "ListBoxItem,ListBoxItem");
    EXPECT_EQ(text_of(generated[1], ids().framework_element_data_context), "b");
    EXPECT_EQ(text_of(generated[1], ids().content_control_content), "b");
    EXPECT_EQ(Element::logical_parent(generated[1]), by_name(root, "Texts"));

    // A Menu mixes both kinds in item order: the string becomes a MenuItem with the text as
    // Header, and the Separator is kept as it is.
    const ElementList menu = containers_of(by_name(root, "Menu"));
    EXPECT_EQ(type_names(menu), "MenuItem,Separator");
    EXPECT_EQ(text_of(menu[0], ids().headered_items_control_header), "Open");
    EXPECT_EQ(menu[1], by_name(root, "Line"));
}

// Containers are matched to items across refreshes. Going from {a,b,c} to {c,a,b} only moves
// containers, and going to {c,b} drops and tears down the container of "a".
TEST_F(ItemContainers, ReorderedItemsKeepTheirContainersAndRemovedOnesGo) {
    const ElementPtr control = view(R"(<ItemsControl %ns%/>)");
    Element::set_value(control, ids().items_control_items_source, layer::local, strings({"a", "b", "c"}));
    const ElementList before = containers_of(control);
    ASSERT_EQ(before.size(), 3u);
    // A local Tag on the container of "b" tells later whether that same container, and not a
    // rebuilt one, is still in use.
    Element::set_value(before[1], ids().framework_element_tag, layer::local, Value::string("mine"));
    // Taken after every container exists, so an equal count after the reorder means the refresh
    // created no element.
    const std::size_t alive = Element::live_count();
    Element::set_value(control, ids().items_control_items_source, layer::local, strings({"c", "a", "b"}));
    EXPECT_EQ(containers_of(control), (ElementList{before[2], before[0], before[1]}));
    EXPECT_EQ(Element::children(host_of(control)), containers_of(control));
    EXPECT_EQ(text_of(before[1], ids().framework_element_tag), "mine");
    EXPECT_EQ(Element::live_count(), alive);  // nothing built
    Element::set_value(control, ids().items_control_items_source, layer::local, strings({"c", "b"}));
    EXPECT_EQ(containers_of(control), (ElementList{before[2], before[1]}));
    // The dropped container of "a" is detached from the host and emptied of its children.
    EXPECT_FALSE(Element::parent(before[0]));
    EXPECT_EQ(Element::child_count(before[0]), 0u);  // torn down
    EXPECT_EQ(shown_texts(control), (Texts{"c", "b"}));
}

// With AlternationCount 2, the five containers get index i mod 2: 0,1,0,1,0.
TEST_F(ItemContainers, AlternationCountNumbersTheContainers) {
    const ElementPtr control = view(R"(<ItemsControl %ns% AlternationCount="2"/>)");
    Element::set_value(control, ids().items_control_items_source, layer::local, strings({"a", "b", "c", "d", "e"}));
    Texts indexes;
    for (const ElementPtr& c : containers_of(control))
        indexes.push_back(text_of(c, ids().items_control_alternation_index));
    EXPECT_EQ(indexes, (Texts{"0", "1", "0", "1", "0"}));
    const ElementPtr none = view(R"(<ItemsControl %ns% AlternationCount="0"><s:String>a</s:String></ItemsControl>)");
    // With AlternationCount 0, no alternation index is written at the local layer.
    EXPECT_EQ(at_layer(containers_of(none).at(0), ids().items_control_alternation_index, layer::local), "none");
}

// Bindings made in code for DisplayMemberPath, with a stand-in for the
// bindings code that records what it was asked.
struct MadeBindings {
    // Every binding passed to the hook, in call order, kept so the tests can check its path,
    // source and mode.
    static inline std::vector<std::shared_ptr<const Binding>> made;
    // Records the binding and returns a FakeBinding whose value is "member", so a bound
    // container's effective Content reads "member".
    static std::shared_ptr<BindingExpression> instantiate(const std::shared_ptr<const Binding>& binding,
                                                          const ElementPtr& target, PropertyId property) {
        made.push_back(binding);
        return std::make_shared<test::FakeBinding>(target, property, Value::string("member"));
    }
    // Installs the stand-in, with nothing recorded yet.
    static void install() {
        // Cleared first so counts start at zero in each test. The current hooks are then copied
        // and only instantiate_binding is replaced, so the other installed hooks stay as they
        // were.
        made.clear();
        StylingHooks hooks = apply::styling();
        hooks.instantiate_binding = &instantiate;
        apply::set_styling(hooks);
    }
};

// A list box showing a text and an object item.
ElementPtr list_box_of_text_and_object(std::string_view text, const Value& object) {
    // Built from the parsed node with no parent. ItemsSource is set locally after the markup is
    // applied, so the two containers come from the source and not from markup children.
    const NodePtr node = parse_view(text);
    const ElementPtr control = Element::create(node->type);
    Element::apply_markup(control, node, nullptr);
    Element::set_value(control, ids().items_control_items_source, layer::local,
                       Value::array({Value::string("text"), object}));
    return control;
}

// DisplayMemberPath binds only the object item. The text item keeps its string as local Content,
// and the object item's local Content is replaced by what the hook returned.
TEST_F(ItemContainers, DisplayMemberPathBindsObjectItemsAndLeavesTextsAlone) {
    MadeBindings::install();
    const Value object = Value::from_object(std::make_shared<int>(7));
    const ElementPtr control = list_box_of_text_and_object(R"(<ListBox %ns% DisplayMemberPath="Name"/>)", object);
    const ElementList containers = containers_of(control);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(at_layer(containers[0], ids().content_control_content, layer::local), "text");
    EXPECT_EQ(at_layer(containers[1], ids().content_control_content, layer::local), "kind 29");
    EXPECT_EQ(text_of(containers[1], ids().content_control_content), "member");
    // One binding for two items shows that the text item was given none.
    ASSERT_EQ(MadeBindings::made.size(), 1u);
    const Binding& b = *MadeBindings::made[0];
    EXPECT_EQ(*b.path, "Name");
    EXPECT_EQ(b.source.kind, BindingSourceChoice::Kind::Source);
    // The binding's explicit source is the object item itself, with the path taken from
    // DisplayMemberPath.
    EXPECT_TRUE(Value::equals(b.source.source, object));
    EXPECT_EQ(b.mode, 2);
}

// The DisplayMemberPath set or changed after the containers were made
// reaches them; a text item stays its own content.
TEST_F(ItemContainers, ADisplayMemberPathSetLaterReachesTheContainers) {
    // Without a path, the object item is its own content. Setting, changing and clearing the path
    // later all act on the existing containers, and only the object item is bound each time.
    MadeBindings::install();
    const Value object = Value::from_object(std::make_shared<int>(7));
    const ElementPtr control = list_box_of_text_and_object(R"(<ListBox %ns%/>)", object);
    const ElementList containers = containers_of(control);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(at_layer(containers[1], ids().content_control_content, layer::local), "<Object>");
    // The path arrives after generation, yet the containers stay the same elements and only the
    // object item's content changes.
    Element::set_value(control, ids().items_control_display_member_path, layer::local, Value::string("Name"));
    EXPECT_EQ(containers_of(control), containers);
    EXPECT_EQ(at_layer(containers[0], ids().content_control_content, layer::local), "text");
    EXPECT_EQ(at_layer(containers[1], ids().content_control_content, layer::local), "kind 29");
    ASSERT_EQ(MadeBindings::made.size(), 1u);
    Element::set_value(control, ids().items_control_display_member_path, layer::local, Value::string("Title"));
    // Changing the path from Name to Title runs the hook again for the one object item, so the
    // count goes from 1 to 2.
    ASSERT_EQ(MadeBindings::made.size(), 2u);
    EXPECT_EQ(*MadeBindings::made[1]->path, "Title");
    Element::clear_value(control, ids().items_control_display_member_path, layer::local);
    // Clearing the path puts the object back as its own content.
    EXPECT_EQ(at_layer(containers[1], ids().content_control_content, layer::local), "<Object>");
    // Regenerating with nothing changed writes nothing.
    const std::uint64_t writes = tree::value_writes();
    // Called directly with source, path and templates unchanged; zero new writes shows that
    // matched containers are left untouched.
    apply::generate_items(control);
    EXPECT_EQ(tree::value_writes(), writes);
    EXPECT_EQ(containers_of(control), containers);
}

// An implicit style gives the control its item template and container
// style after its theme style's template made the host and the containers
// (an equal item keeps its container): both reach the containers made
// before, and so do later changes, on the same containers.
TEST_F(ItemContainers, TemplateAndContainerStyleReachContainersMadeBefore) {
    // The theme's templates create the ListBox host through its ItemsPresenter and give each
    // ListBoxItem a ContentPresenter. The view's implicit ListBox style then supplies the item
    // template and container style afterwards.
    set_theme(R"(<ResourceDictionary %ns%>
  <Style TargetType="ListBox"><Setter Property="Template"><Setter.Value>
    <ControlTemplate TargetType="ListBox"><Border><ItemsPresenter/></Border></ControlTemplate>
  </Setter.Value></Setter></Style>
  <Style TargetType="ListBoxItem"><Setter Property="Template"><Setter.Value>
    <ControlTemplate TargetType="ListBoxItem"><ContentPresenter/></ControlTemplate>
  </Setter.Value></Setter></Style>
</ResourceDictionary>)");
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <DataTemplate x:Key="First"><TextBlock Text="first"/></DataTemplate>
    <DataTemplate x:Key="Second"><TextBlock Text="second"/></DataTemplate>
    <Style x:Key="Tagged" TargetType="ListBoxItem"><Setter Property="Tag" Value="styled"/></Style>
    <Style TargetType="ListBox">
      <Setter Property="ItemTemplate" Value="{StaticResource First}"/>
      <Setter Property="ItemContainerStyle" Value="{StaticResource Tagged}"/>
    </Style>
  </StackPanel.Resources>
  <ListBox><s:String>a</s:String><s:String>b</s:String></ListBox>
</StackPanel>)");
    const ElementPtr control = first_of(root, "ListBox");
    const ElementList containers = containers_of(control);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(shown_texts(control), (Texts{"first", "first"}));
    // Each container gets Tag "styled" from the Tagged style, which reached containers made before
    // the style was applied.
    for (const ElementPtr& c : containers) EXPECT_EQ(text_of(c, ids().framework_element_tag), "styled");
    // Later changes, on the same containers.
    Element::set_value(control, ids().items_control_item_template, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("Second")));
    EXPECT_EQ(shown_texts(control), (Texts{"second", "second"}));
    // A null container style removes the style at the template_value layer of every container, and
    // their Tag falls back to what text_of reads as "Null".
    Element::set_value(control, ids().items_control_item_container_style, layer::local, Value::null());
    for (const ElementPtr& c : containers) {
        EXPECT_EQ(at_layer(c, ids().framework_element_style, layer::template_value), "none");
        EXPECT_EQ(text_of(c, ids().framework_element_tag), "Null");
    }
    // With no item template, the presenters show the raw strings, still on the same container
    // elements.
    Element::set_value(control, ids().items_control_item_template, layer::local, Value::null());
    EXPECT_EQ(shown_texts(control), (Texts{"a", "b"}));
    EXPECT_EQ(containers_of(control), containers);
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// The host is created inside an ItemsPresenter when the template has one. A panel with IsItemsHost
// is itself the host. With neither, there is no host.
TEST_F(ItemContainers, PresentersOfTheTemplateTakeTheItems) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <ItemsControl x:Name="Presenter">
    <ItemsControl.Template><ControlTemplate><Border><ItemsPresenter x:Name="P"/></Border></ControlTemplate></ItemsControl.Template>
    <s:String>a</s:String>
  </ItemsControl>
  <ItemsControl x:Name="Panel">
    <ItemsControl.Template><ControlTemplate><Border><WrapPanel x:Name="W" IsItemsHost="True"/></Border></ControlTemplate></ItemsControl.Template>
    <s:String>b</s:String>
  </ItemsControl>
  <ItemsControl x:Name="Nowhere">
    <ItemsControl.Template><ControlTemplate><Border/></ControlTemplate></ItemsControl.Template>
    <s:String>c</s:String>
  </ItemsControl>
</StackPanel>)");
    const ElementPtr with_presenter = by_name(root, "Presenter");
    const ElementPtr presenter = Element::lookup_name(with_presenter, "P");
    EXPECT_EQ(Element::parent(host_of(with_presenter)), presenter);
    EXPECT_EQ(shown_texts(with_presenter), Texts{"a"});
    const ElementPtr with_panel = by_name(root, "Panel");
    EXPECT_EQ(host_of(with_panel), Element::lookup_name(with_panel, "W"));
    EXPECT_EQ(shown_texts(with_panel), Texts{"b"});
    // No presenter and no items-host panel: no host, no containers.
    const ElementPtr nowhere = by_name(root, "Nowhere");
    EXPECT_FALSE(host_of(nowhere));
    // HasItems follows the items and not the host, so it stays true when the template has nowhere
    // to put the containers.
    EXPECT_TRUE(Element::get_bool(nowhere, ids().items_control_has_items));
}

// The container style reaches the generated container of "a" but not the own ContentPresenter that
// carries a Style. Replacing ItemsPanel then moves the same containers, in order, into a new host.
TEST_F(ItemContainers, AnotherItemsPanelTakesTheContainersOver) {
    const ElementPtr control = view(R"(
<ItemsControl %ns%>
  <ItemsControl.ItemContainerStyle><Style><Setter Property="Tag" Value="styled"/></Style></ItemsControl.ItemContainerStyle>
  <s:String>a</s:String>
  <ContentPresenter x:Name="Own" Content="own"><ContentPresenter.Style><Style/></ContentPresenter.Style></ContentPresenter>
</ItemsControl>)");
    const ElementPtr first_host = host_of(control);
    const ElementList containers = containers_of(control);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(at_layer(containers[0], ids().framework_element_style, layer::template_value), "<Style>");
    EXPECT_EQ(text_of(containers[0], ids().framework_element_tag), "styled");
    // An item with a Style of its own keeps it.
    EXPECT_EQ(at_layer(containers[1], ids().framework_element_style, layer::template_value), "none");
    const NodePtr panel = xaml::test::parse_view(
        R"(<ItemsPanelTemplate %ns%><WrapPanel/></ItemsPanelTemplate>)");
    std::vector<Diagnostic> diagnostics;
    // The ItemsPanelTemplate is built as a dictionary would build it. The diagnostics it collects
    // are not checked here.
    Element::set_value(control, ids().items_control_items_panel, layer::local,
                       Value::framework_template(style::template_from_node(panel, ApplicationResolver(), diagnostics)));
    const ElementPtr host = host_of(control);
    EXPECT_EQ(type_names({host}), "WrapPanel");
    EXPECT_EQ(Element::children(control), (ElementList{host}));
    // The new WrapPanel is the control's only child, and the first host is detached from the
    // control.
    EXPECT_FALSE(Element::parent(first_host));
    EXPECT_EQ(Element::children(host), containers_of(control));
    EXPECT_EQ(shown_texts(control), (Texts{"a", "own"}));
}

// A collection keeps one subscriber per watching control. changed() regenerates the containers. A
// new source, or tearing the control down, unsubscribes it, and a torn-down control does not
// subscribe again.
TEST_F(ItemContainers, AWatchedCollectionRegeneratesAndIsLetGoWithTheControl) {
    const auto collection = std::make_shared<Collection>();
    collection->list = {Value::string("a")};
    ElementPtr control = view(R"(<ItemsControl %ns%/>)");
    Element::set_value(control, ids().items_control_items_source, layer::local, Value::from_object(collection));
    EXPECT_EQ(collection->subscribers.size(), 1u);
    EXPECT_EQ(shown_texts(control), Texts{"a"});
    collection->list.push_back(Value::string("b"));
    collection->changed();
    EXPECT_EQ(shown_texts(control), (Texts{"a", "b"}));
    // Another source: the first is let go.
    const auto other = std::make_shared<Collection>();
    Element::set_value(control, ids().items_control_items_source, layer::local, Value::from_object(other));
    EXPECT_EQ(collection->subscribers.size(), 0u);
    EXPECT_EQ(other->subscribers.size(), 1u);
    // The replacement collection is empty, so HasItems turns false as soon as it is set.
    EXPECT_FALSE(Element::get_bool(control, ids().items_control_has_items));
    // Torn down, the control lets go of its collection.
    Element::disconnect_subtree(control);
    EXPECT_EQ(other->subscribers.size(), 0u);
    // A late notification of a callback taken before finds nothing to do.
    Element::set_value(control, ids().items_control_items_source, layer::local, Value::from_object(collection));
    EXPECT_EQ(collection->subscribers.size(), 0u);
}

// The callback is copied while the control lives. When the scope ends, the control goes and its
// subscription with it, and calling the copy afterwards must do nothing.
TEST_F(ItemContainers, ANotificationAfterTheControlWentDoesNothing) {
    const auto collection = std::make_shared<Collection>();
    collection->list = {Value::string("a")};
    std::function<void()> late;
    {
        const ElementPtr control = view(R"(<ItemsControl %ns%/>)");
        Element::set_value(control, ids().items_control_items_source, layer::local, Value::from_object(collection));
        // Copies the stored callback itself, so it outlives the subscription entry.
        late = collection->subscribers.begin()->second;
    }
    EXPECT_TRUE(collection->subscribers.empty());
    late();
}

TEST_F(ItemContainers, ASelectorIsToldToResynchroniseAfterRegenerating) {
    // Static so the captureless hook lambda can reach it, and cleared because a static outlives
    // each test.
    static std::vector<std::string> calls;
    calls.clear();
    reactions::Hooks hooks = reactions::hooks();
    // Records the selector's type, the changed flag and how many containers exist at call time,
    // which shows the containers were generated before the call.
    hooks.update_selection = [](const ElementPtr& selector, bool changed, PropertyId) {
        calls.push_back(fmt::format("{} {} containers={}", types::type_name(selector->type_id()), changed,
                                    containers_of(selector).size()));
    };
    reactions::set_hooks(hooks);
    const ElementPtr root = view(R"(
<StackPanel %ns%><ListBox><s:String>a</s:String></ListBox><ItemsControl><s:String>b</s:String></ItemsControl></StackPanel>)");
    // Only the ListBox is told, once, with changed false and its single container in place. The
    // plain ItemsControl is not told.
    EXPECT_EQ(calls, Texts{"ListBox false containers=1"});
}

}  // namespace
