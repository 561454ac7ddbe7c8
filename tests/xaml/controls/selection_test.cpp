// Selection in items controls shown in real windows: SelectedIndex,
// SelectedItem and SelectedValue kept in step with the items, the
// containers and the presented content; pending indexes; selections that
// follow their items; "SelectionChanged" with its removed and added items.

#include "xaml/controls/selection.h"

#include <gtest/gtest.h>

#include "controls_support.h"

namespace {

using namespace controls_test;
using Lines = std::vector<std::string>;

using Selection = ControlsTest;

std::string texts(const ValueList& values) {
    std::string out;
    // Joins the texts with commas and no leading separator, e.g. a and b give "a,b"; an empty list
    // gives "", so an event that only removes reads "+[]".
    for (const Value& v : values) out += (out.empty() ? "" : ",") + v.to_text();
    return out;
}

// "-[removed] +[added]" for each SelectionChanged that reached the element.
struct SelectionChanges {
    // Filled in the order the events arrive; take() empties it, so each check sees only the
    // changes since the previous one.
    Lines seen;
    void watch(const ElementPtr& element) {
        Element::add_handler(element, "SelectionChanged", [this](const ElementPtr&, EventArgs& args) {
            // An event without SelectionChangedItems is recorded as "no payload", so a missing
            // payload fails the comparison instead of being dereferenced.
            const auto items = args.payload.downcast_object<controls::SelectionChangedItems>();
            seen.push_back(items ? "-[" + texts(items->removed) + "] +[" + texts(items->added) + "]" : "no payload");
        });
    }
    Lines take() { return std::exchange(seen, {}); }
};

// Index, item and value as texts.
std::string selection_of(const ElementPtr& selector) {
    // An unset item or value displays as "Null" and no selection as index -1, e.g. "-1 Null z".
    return fmt::format("{} {} {}", get(selector, "SelectedIndex").display(), get(selector, "SelectedItem").display(),
                       get(selector, "SelectedValue").display());
}

// Which containers are selected, as 0 and 1.
std::string selected_containers(const ElementPtr& selector) {
    std::string out;
    // One character per container in item order, so "0010" means the third of four is selected; a
    // selector with no containers gives "".
    for (const ElementPtr& c : controls::ItemsControl::item_containers(selector))
        out += get(c, "IsSelected").is_true() ? "1" : "0";
    return out;
}

TEST_F(Selection, AnIndexBoundBeforeTheItemsWaitsAndThenSelectsWithOneEvent) {
    const ElementPtr root = view(R"(
<Canvas %ns%>
  <ComboBox x:Name="Combo" Width="100" Height="20"
            SelectedIndex="{Binding Index, Mode=TwoWay}" ItemsSource="{Binding Names}"/>
</Canvas>)");
    // Index 2 arrives before Names has any items, so the index is kept pending: it reads 2 while
    // SelectedItem stays unset and no event is raised.
    const auto bag = bag_of({{"Index", Value::int32(2)}});
    set_data_context(root, bag);
    const HostWindowPtr window = show(root);
    const ElementPtr combo = find(root, "Combo");
    SelectionChanges changes;
    changes.watch(root);
    EXPECT_EQ(selection_of(combo), "2 Null Null");
    // The item has no value of its own yet: the pending index did not write Null into it.
    EXPECT_FALSE(Element::has_own_value(combo, property_of(combo, "SelectedItem")));
    EXPECT_EQ(changes.take(), Lines{});

    // When the items come, the pending index resolves to "c" with a single event that removes
    // nothing, and the container, the selection box and the source all agree.
    bag->set("Names", strings({"a", "b", "c", "d"}));
    EXPECT_EQ(selection_of(combo), "2 c c");
    EXPECT_EQ(changes.take(), (Lines{"-[] +[c]"}));
    EXPECT_EQ(selected_containers(combo), "0010");
    EXPECT_EQ(shown(combo, "SelectionBoxItem"), "c");
    // The source still reads 2, so resolving the pending index did not write a different index
    // back through the two-way binding.
    EXPECT_EQ(bag->get("Index")->display(), "2");

    // A user's choice goes back to the source.
    controls::Selector::select_index(combo, 0);
    EXPECT_EQ(selection_of(combo), "0 a a");
    EXPECT_EQ(bag->get("Index")->display(), "0");
    EXPECT_EQ(changes.take(), (Lines{"-[c] +[a]"}));
    EXPECT_EQ(selected_containers(combo), "1000");
}

TEST_F(Selection, AValueBoundBeforeTheItemsSelectsTheMatchingItemWhenTheyCome) {
    const ElementPtr root = view(R"(
<Canvas %ns%><ComboBox x:Name="Combo" SelectedValue="{Binding Theme}" ItemsSource="{Binding Themes}"/></Canvas>)");
    // Theme is bound one way before any items exist; the value "Watercolor" is kept with index -1
    // until Themes arrives, and then the equal item, at index 1, is selected.
    const auto bag = bag_of({{"Theme", Value::string("Watercolor")}});
    set_data_context(root, bag);
    const HostWindowPtr window = show(root);
    const ElementPtr combo = find(root, "Combo");
    EXPECT_EQ(selection_of(combo), "-1 Null Watercolor");
    bag->set("Themes", strings({"Windows XP", "Watercolor", "System"}));
    EXPECT_EQ(selection_of(combo), "1 Watercolor Watercolor");
    EXPECT_EQ(selected_containers(combo), "010");
}

// Fixture for tests that start from a shown list box with a selection already made.
class SelectedList : public ControlsTest {
protected:
    // Shows a list box of four text items, item 1 selected, whose
    // selection changes from then on go to `changes`.
    void SetUp() override {
        ControlsTest::SetUp();
        root = view(R"(<Canvas %ns%><ListBox x:Name="List"/></Canvas>)");
        window = show(root);
        list = find(root, "List");
        set_local(list, "ItemsSource", strings({"a", "b", "c", "d"}));
        // The selection of "b" is made before watch(), so `changes` starts empty and records only
        // what each test does afterwards.
        controls::Selector::select_index(list, 1);
        changes.watch(list);
    }

    ElementPtr root, list;
    HostWindowPtr window;
    SelectionChanges changes;
};

TEST_F(SelectedList, AValueNoItemHasClearsTheSelectionAndStays) {
    // No item equals "z": the index drops to -1 and the item to Null, but SelectedValue keeps "z",
    // and one event removes "b". Setting the item "d" afterwards selects index 3, and with no
    // SelectedValuePath the value is the item itself.
    set_local(list, "SelectedValue", Value::string("z"));
    EXPECT_EQ(selection_of(list), "-1 Null z");
    EXPECT_EQ(changes.take(), (Lines{"-[b] +[]"}));
    EXPECT_EQ(selected_containers(list), "0000");
    set_local(list, "SelectedItem", Value::string("d"));
    EXPECT_EQ(selection_of(list), "3 d d");
    EXPECT_EQ(changes.take(), (Lines{"-[] +[d]"}));
}

TEST_F(SelectedList, TheSelectionFollowsItsItemWhenTheItemsChange) {

    // "b" is still present, now at index 3, so the selection follows it from 1 to 3; the selected
    // item did not change, so no event is raised.
    set_local(list, "ItemsSource", strings({"x", "y", "a", "b"}));
    EXPECT_EQ(selection_of(list), "3 b b");
    EXPECT_EQ(selected_containers(list), "0001");
    EXPECT_EQ(changes.take(), Lines{});

    // Gone: the index, still in range, selects what is there now.
    set_local(list, "ItemsSource", strings({"p", "q", "r", "s", "t"}));
    // "b" is gone; the old index 3 is within the five new items, so "s" is selected, with one
    // event replacing "b" by "s".
    EXPECT_EQ(selection_of(list), "3 s s");
    EXPECT_EQ(changes.take(), (Lines{"-[b] +[s]"}));

    // Gone and out of range: nothing is selected.
    set_local(list, "ItemsSource", strings({"u"}));
    // The old index 3 is beyond the single new item, so the selection is cleared.
    EXPECT_EQ(selection_of(list), "-1 Null Null");
    EXPECT_EQ(changes.take(), (Lines{"-[s] +[]"}));
}

// The items are ListBoxItem elements and serve as their own containers, so SelectedItem is the
// element C itself.
TEST_F(Selection, ContainersSelectAndDeselectThroughTheirOwner) {
    const ElementPtr root = view(R"(
<Canvas %ns%>
  <ListBox x:Name="List"><ListBoxItem x:Name="A"/><ListBoxItem x:Name="B"/><ListBoxItem x:Name="C"/></ListBox>
</Canvas>)");
    const HostWindowPtr window = show(root);
    const ElementPtr list = find(root, "List");
    SelectionChanges changes;
    changes.watch(list);
    // Selecting a container goes through its list: the index becomes 2 and exactly one event is
    // raised.
    set_local(find(root, "C"), "IsSelected", Value::boolean(true));
    EXPECT_EQ(get(list, "SelectedIndex").display(), "2");
    EXPECT_EQ(get(list, "SelectedItem").as_element(), find(root, "C"));
    EXPECT_EQ(changes.take().size(), 1u);
    // Deselecting another item changes nothing; the selected one clears.
    set_local(find(root, "A"), "IsSelected", Value::boolean(false));
    // A was not selected, so its false is ignored and the index stays 2.
    EXPECT_EQ(get(list, "SelectedIndex").display(), "2");
    set_local(find(root, "C"), "IsSelected", Value::boolean(false));
    EXPECT_EQ(get(list, "SelectedIndex").display(), "-1");
    EXPECT_EQ(selected_containers(list), "000");
    EXPECT_EQ(changes.take().size(), 1u);
    // Selecting through the index marks the container.
    set_local(list, "SelectedIndex", Value::int32(1));
    EXPECT_EQ(selected_containers(list), "010");
    // An element item is found by the element, however it is held.
    set_local(list, "SelectedItem", Value::from_element(find(root, "A")));
    // The element value given as SelectedItem matches A by identity, so index 0 is selected and
    // the containers follow.
    EXPECT_EQ(get(list, "SelectedIndex").display(), "0");
    EXPECT_EQ(selected_containers(list), "100");
}

// An element of another tree selected from the application's collection:
// the selection holds it weakly, so it goes with its tree once the
// collection let it go. (A list that is not shown makes no containers and
// never runs the selection again by itself.)
TEST_F(Selection, ASelectedElementOfAnotherTreeIsHeldOnlyWeakly) {
    // The list is never shown, so no containers exist; only the selection and the collection could
    // keep the Button alive.
    const ElementPtr list = make("ListBox");
    const ElementPtr panel = make("StackPanel");
    ElementPtr item = make("Button");
    Element::add_child(panel, item);
    // The weak reference lets the end of the test see whether anything still holds the Button.
    const ElementWeak weak(item);
    const auto collection = std::make_shared<Collection>();
    collection->list = {Value::from_element(item), Value::string("b")};
    set_local(list, "ItemsSource", Value::from_object(collection));
    controls::Selector::select_index(list, 0);
    EXPECT_EQ(get(list, "SelectedItem").as_element(), item);
    // Removing the Button from the collection and announcing the change drops the collection's
    // reference.
    collection->list.erase(collection->list.begin());
    collection->changed();
    // Together with the reset below, this drops the panel's and the test's references, the last
    // strong ones outside the selection.
    Element::remove_child(panel, item);
    item.reset();
    EXPECT_EQ(weak.lock(), nullptr);
}

// The list is shown, so the element item is selected through its own IsSelected; after the test
// drops its reference, replacing the items must let it go.
TEST_F(Selection, ASelectedElementThatLeavesTheItemsIsNotKeptAlive) {
    const ElementPtr root = view(R"(<Canvas %ns%><ListBox x:Name="List"/></Canvas>)");
    const HostWindowPtr window = show(root);
    const ElementPtr list = find(root, "List");
    ElementPtr item = make("ListBoxItem");
    const ElementWeak weak(item);
    set_local(list, "ItemsSource", Value::array(ValueList{Value::from_element(item), Value::string("b")}));
    controls::Selector::select_index(list, 0);
    EXPECT_TRUE(get(item, "IsSelected").is_true());
    item.reset();
    // Index 0 is still in range of the new items, so "b" becomes selected after the element is
    // released.
    set_local(list, "ItemsSource", strings({"b"}));
    EXPECT_EQ(weak.lock(), nullptr);
    EXPECT_EQ(selection_of(list), "0 b b");
}

TEST_F(Selection, AClickOnAListItemSelectsIt) {
    const ElementPtr root = view(std::string(list_item_canvas) + R"(
  <ListBox x:Name="List" Canvas.Left="10" Canvas.Top="10" Width="100">
    <s:String>a</s:String><s:String>b</s:String><s:String>c</s:String>
  </ListBox>
</Canvas>)");
    const HostWindowPtr window = show(root);
    const ElementPtr list = find(root, "List");
    SelectionChanges changes;
    changes.watch(root);
    // With items from (10, 10), y 55 lands on the third item "c" and y 15 on the first, each click
    // raising one event in order.
    click_at(window, 50, 55);
    EXPECT_EQ(selection_of(list), "2 c c") << dump(root);
    click_at(window, 50, 15);
    EXPECT_EQ(selection_of(list), "0 a a");
    EXPECT_EQ(changes.take(), (Lines{"-[] +[c]", "-[c] +[a]"}));
}

TEST_F(Selection, ATabControlAlwaysSelectsAnItemAndShowsItsContent) {
    const ElementPtr root = view(R"(
<Canvas %ns%>
  <TabControl x:Name="Tabs">
    <TabItem x:Name="One" Header="One" Content="first"/>
    <TabItem x:Name="Two" Header="Two" Content="second"/>
  </TabControl>
</Canvas>)");
    const HostWindowPtr window = show(root);
    const ElementPtr tabs = find(root, "Tabs");
    // With nothing set, the TabControl selects index 0 on showing and presents that TabItem's
    // Content as SelectedContent.
    EXPECT_EQ(get(tabs, "SelectedIndex").display(), "0");
    EXPECT_EQ(shown(tabs, "SelectedContent"), "first");
    EXPECT_TRUE(get(find(root, "One"), "IsSelected").is_true());
    set_local(tabs, "SelectedIndex", Value::int32(1));
    EXPECT_EQ(shown(tabs, "SelectedContent"), "second");
    EXPECT_EQ(selected_containers(tabs), "01");
    // Asking for -1 is put back to 0, so a TabControl with items keeps one selected.
    set_local(tabs, "SelectedIndex", Value::int32(-1));
    EXPECT_EQ(get(tabs, "SelectedIndex").display(), "0");
    EXPECT_EQ(shown(tabs, "SelectedContent"), "first");
}

TEST_F(SelectedList, AHandlerThatSelectsAgainStartsAFreshSynchronisation) {
    // This handler is added after the fixture's, so the fixture records the change to 2 first;
    // setting 3 then starts its own pass with its own event, "-[c] +[d]", instead of merging into
    // one change from b to d.
    Element::add_handler(list, "SelectionChanged", [&](const ElementPtr& e, EventArgs&) {
        if (get(e, "SelectedIndex").display() == "2") set_local(e, "SelectedIndex", Value::int32(3));
    });
    set_local(list, "SelectedIndex", Value::int32(2));
    EXPECT_EQ(changes.take(), (Lines{"-[b] +[c]", "-[c] +[d]"}));
    EXPECT_EQ(selection_of(list), "3 d d");
    EXPECT_EQ(selected_containers(list), "0001");
}

// A handler that removes the selected item sets off another change of the
// selection each time: each is raised after the handler returned, never
// inside it, so a thousand items cost no deeper stack than one.
TEST_F(Selection, RemovingTheSelectedItemInsideSelectionChangedNeverNestsTheHandlers) {
    const ElementPtr root = view(R"(<Canvas %ns%><ListBox x:Name="List" Width="100" Height="100"/></Canvas>)");
    const HostWindowPtr window = show(root);
    const ElementPtr list = find(root, "List");
    ValueList items;
    // Items "0" to "999", one value per index.
    for (int i = 0; i < 1000; ++i) items.push_back(Value::string(std::to_string(i)));
    set_local(list, "ItemsSource", Value::array(items));
    // depth counts handler calls running at once, deepest its maximum, raised every call.
    int depth = 0, deepest = 0, raised = 0;
    std::string last;
    Element::add_handler(list, "SelectionChanged", [&](const ElementPtr& e, EventArgs& args) {
        ++raised;
        deepest = std::max(deepest, ++depth);
        const auto change = args.payload.downcast_object<controls::SelectionChangedItems>();
        // Each event that added an item removes that item from `items` and replaces ItemsSource;
        // index 0 stays in range, so the next item becomes selected and another event follows.
        if (change && !change->added.empty()) {
            last = change->added.front().to_text();
            std::erase_if(items, [&](const Value& v) { return v.to_text() == last; });
            set_local(e, "ItemsSource", Value::array(items));
        }
        --depth;
    });
    // Selecting 0 starts the chain: each of the 1000 items is selected once, then removing "999"
    // leaves no items and one last event only removes it, making 1001.
    controls::Selector::select_index(list, 0);
    // A depth of 1 means each event ran only after the previous handler had returned.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(raised, 1001) << "one for each item selected, and the last going";
    EXPECT_EQ(last, "999");
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(selection_of(list), "-1 Null Null");
}

TEST_F(Selection, SelectedValuePathNamesAPropertyOfElementItems) {
    const ElementPtr root = view(R"(
<Canvas %ns%>
  <ComboBox x:Name="Tagged" SelectedValuePath="Tag">
    <ComboBoxItem Tag="first" Content="One"/><ComboBoxItem Tag="second" Content="Two"/>
  </ComboBox>
  <ComboBox x:Name="Texts" SelectedValuePath="Tag"><s:String>a</s:String></ComboBox>
</Canvas>)");
    const HostWindowPtr window = show(root);
    const ElementPtr tagged = find(root, "Tagged");
    // SelectedValuePath "Tag" makes each ComboBoxItem's Tag its value, so "second" selects index 1
    // and the selection box shows that item's Content, "Two".
    set_local(tagged, "SelectedValue", Value::string("second"));
    EXPECT_EQ(get(tagged, "SelectedIndex").display(), "1");
    EXPECT_EQ(shown(tagged, "SelectionBoxItem"), "Two");
    const ElementPtr texts_box = find(root, "Texts");
    // A string item has no Tag, so its value under the path is Null, and selecting it gives item
    // "a" with value Null.
    EXPECT_EQ(controls::Selector::item_value(texts_box, Value::string("a")).display(), "Null");
    controls::Selector::select_index(texts_box, 0);
    EXPECT_EQ(selection_of(texts_box), "0 a Null");
}

TEST_F(Selection, IndexesReadAsSelectedIndexGivesThem) {
    // Integers are taken as they are; numbers are cut toward zero (2.9 gives 2, -2.9 gives -2),
    // NaN gives 0, and numbers beyond the 64-bit range give its limits. A string, even "3", and an
    // empty value give -1.
    const struct Case {
        Value value;
        std::int64_t index;
    } cases[] = {
        {Value::int32(7), 7},           {Value::number(2.9), 2},
        {Value::number(-2.9), -2},      {Value::number(std::nan("")), 0},
        {Value::number(1e300), INT64_MAX}, {Value::number(-1e300), INT64_MIN},
        {Value::string("3"), -1},       {Value(), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(controls::Selector::index_of(c.value), c.index) << c.value.display();
}

}  // namespace
