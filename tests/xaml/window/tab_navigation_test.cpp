// Tab navigation: the tab stops of a tree, Tab and Shift+Tab with
// wrap-around, stops inside stops, groups that give one stop, navigation
// modes, and the Tab key reaching a window.

#include "xaml/window/tab_navigation.h"

#include <gtest/gtest.h>

#include "window_support.h"
#include "xaml/window/focus.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Names = std::vector<std::string>;


// The element of that name in the tree.
ElementPtr find(const ElementPtr& root, std::string_view name) {
    // Unnamed elements give an empty SharedText, which the null check rejects before comparing. A
    // tree with no match yields whatever find_descendant returns for none, so SetUp asserts on the
    // result before using it.
    return Element::find_descendant(root, [&](const ElementPtr& e) {
        const SharedText n = Element::name(e);
        return n && *n == name;
    });
}

// A null element prints as "none", the spelling the key cases use for nothing focused. Any
// non-null element must carry a name, because its name is dereferenced unchecked.
std::string name_of(const ElementPtr& e) { return e ? *Element::name(e) : "none"; }

Names names(const ElementList& list) {
    Names out;
    for (const ElementPtr& e : list) out.push_back(name_of(e));
    return out;
}

// Passes the tree's current focus to collect_tab_stops because a group's one stop depends on it.
// The tests expect the focused member, else the selected one, else the first, so the result can
// change after every set_focus.
Names stops_of(const ElementPtr& root) {
    ElementList stops;
    focus::collect_tab_stops(root, stops, focus::focused_element(root));
    return names(stops);
}

// The focused element's name after each of `count` presses.
Names presses(const ElementPtr& root, bool forward, int count) {
    // move_focus's result is ignored, so a press that finds nothing still records whatever holds
    // the focus afterwards. Each press starts from the focus the previous one left.
    Names seen;
    for (int i = 0; i < count; ++i) {
        focus::move_focus(root, forward);
        seen.push_back(name_of(focus::focused_element(root)));
    }
    return seen;
}

Value mode(std::uint8_t member) { return Value::enumeration(EnumType::KeyboardNavigationMode, member); }
// Members of KeyboardNavigationMode handed to mode(); continue_mode is spelled so because continue
// is a keyword.
constexpr std::uint8_t continue_mode = 0, once = 1, cycle = 2, none = 3, contained = 4, local = 5;

// Sets Visibility on UIElement to enumeration member 2. The tests expect an element set this way
// to leave the stops together with everything inside it.
void collapse(const ElementPtr& e) { set(e, "UIElement", "Visibility", Value::enumeration(EnumType::Visibility, 2)); }

// A ListBox whose items panel (no template) holds the items.
ElementPtr list_box(const ElementPtr& parent, std::string_view name, std::initializer_list<std::string_view> items) {
    // The panel is a direct child named "<name>-panel" with IsItemsHost set and no templated
    // parent, which makes its ListBoxItems one group. The menu case in
    // AGroupGivesItsFocusedElseSelectedElseFirstStop shows that a templated parent undoes this.
    const ElementPtr list = child(parent, "ListBox", name);
    const ElementPtr panel = child(list, "StackPanel", std::string(name) + "-panel");
    set(panel, "Panel", "IsItemsHost", Value::boolean(true));
    for (std::string_view item : items) child(panel, "ListBoxItem", item);
    return list;
}

class TabNavigation : public WindowTest {
protected:
    // root: a, list (ListBox: one, two, three; two selected), b.
    void SetUp() override {
        WindowTest::SetUp();
        root = named("StackPanel", "root");
        a = child(root, "Button", "a");
        list = list_box(root, "list", {"one", "two", "three"});
        two = find(root, "two");
        ASSERT_TRUE(two);
        // Selecting two at the local layer makes it the list group's stop while no item has the
        // focus. AGroupGivesItsFocusedElseSelectedElseFirstStop clears it again to reach the
        // first-item case.
        Element::set_value(two, ids().list_box_item_is_selected, layer::local, Value::boolean(true));
        b = child(root, "Button", "b");
    }

    ElementPtr root, a, list, two, b;
};

TEST_F(TabNavigation, TabAndShiftTabWalkTheStopsAndWrapAround) {
    // The ListBox counts as a stop of its own, and its items group adds just the selected two, so
    // one and three never appear.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b"}));
    // Nothing is focused yet, so the first Tab lands on a; the fifth press wraps from b back to a.
    EXPECT_EQ(presses(root, true, 5), (Names{"a", "list", "two", "b", "a"}));
    // Starts from a, where the previous line left the focus: Shift+Tab wraps to b first, and the
    // fifth press returns to b.
    EXPECT_EQ(presses(root, false, 5), (Names{"b", "two", "list", "a", "b"}));
}

TEST_F(TabNavigation, WithNothingFocusedTabTakesTheFirstStopAndShiftTabTheLast) {
    // With no focus, Shift+Tab picks the last stop. A fresh tree is built for the Tab half because
    // root now holds a focus.
    EXPECT_EQ(presses(root, false, 1), (Names{"b"}));
    const ElementPtr other = named("StackPanel", "other");
    child(other, "Button", "first");
    child(other, "Button", "last");
    EXPECT_EQ(presses(other, true, 1), (Names{"first"}));
}

// A ListBox is a stop and so is its chosen item: Tab from the item goes on
// to the stop after it, Shift+Tab from the item back to the list, and no
// press leaves the focus where it was.
TEST_F(TabNavigation, StopsInsideStopsNeverHoldTheFocus) {
    ASSERT_TRUE(focus::set_focus(two));
    // From the group's stop two, Tab passes the rest of the group and goes on to b.
    EXPECT_EQ(presses(root, true, 1), (Names{"b"}));
    ASSERT_TRUE(focus::set_focus(two));
    // Shift+Tab from two lands on the ListBox that contains it, then on a; neither press stays on
    // two.
    EXPECT_EQ(presses(root, false, 2), (Names{"list", "a"}));

    // A control inside the chosen item: the group gives the focused stop.
    const ElementPtr check = child(two, "CheckBox", "check");
    ASSERT_TRUE(focus::set_focus(check));
    // The focused CheckBox inside two now takes the group's single place, so two itself drops out.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "check", "b"}));
    EXPECT_EQ(presses(root, true, 1), (Names{"b"}));
    ASSERT_TRUE(focus::set_focus(check));
    // Shift+Tab from check leaves the group for the ListBox, as it did from two.
    EXPECT_EQ(presses(root, false, 1), (Names{"list"}));

    // Stops inside a focusable control, three deep, outside any group.
    const ElementPtr outer = child(root, "UserControl", "outer");
    set(outer, "UIElement", "Focusable", Value::boolean(true));
    const ElementPtr middle = child(outer, "UserControl", "middle");
    set(middle, "UIElement", "Focusable", Value::boolean(true));
    child(middle, "Button", "inner");
    ASSERT_TRUE(focus::set_focus(a));
    // Focusable containers come before their contents in a depth-first walk: outer, middle and
    // inner are each a stop. The seventh press wraps to a.
    EXPECT_EQ(presses(root, true, 7), (Names{"list", "two", "b", "outer", "middle", "inner", "a"}));
    // The forward walk left the focus on a, so the first Shift+Tab wraps to inner, the last stop,
    // and then walks the same order backwards.
    EXPECT_EQ(presses(root, false, 7), (Names{"inner", "middle", "outer", "b", "two", "list", "a"}));
}

TEST_F(TabNavigation, AFocusedElementThatIsNoStopMovesOnFromTheStopAroundIt) {
    const ElementPtr holder = child(root, "UserControl", "holder");
    set(holder, "UIElement", "Focusable", Value::boolean(true));
    const ElementPtr inner = child(holder, "Button", "inner");
    set(inner, "Control", "IsTabStop", Value::boolean(false));
    const ElementPtr last = child(root, "Button", "last");
    // holder is a stop because it is Focusable. inner is not a stop because IsTabStop is false,
    // although it sits inside a stop.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b", "holder", "last"}));
    ASSERT_TRUE(focus::set_focus(inner)) << "not a stop, but focusable";
    // The walk treats focus on inner as if holder were focused: Tab goes to the stop after holder,
    // not to holder.
    EXPECT_EQ(presses(root, true, 1), (Names{"last"}));
    ASSERT_TRUE(focus::set_focus(inner));
    // Shift+Tab likewise goes to the stop before holder, which is b, rather than to holder itself.
    EXPECT_EQ(presses(root, false, 1), (Names{"b"}));
    // Focus outside every stop starts over.
    const ElementPtr loose = child(root, "StackPanel", "loose");
    const ElementPtr outside = child(loose, "Button", "outside");
    set(outside, "Control", "IsTabStop", Value::boolean(false));
    ASSERT_TRUE(focus::set_focus(outside));
    // outside has no enclosing stop, since loose is a plain StackPanel. Tab therefore behaves as
    // with nothing focused and picks the first stop.
    EXPECT_EQ(presses(root, true, 1), (Names{"a"}));
    ASSERT_TRUE(focus::set_focus(outside));
    EXPECT_EQ(presses(root, false, 1), (Names{"last"}));
}

TEST_F(TabNavigation, AGroupGivesItsFocusedElseSelectedElseFirstStop) {
    const ElementPtr one = find(root, "one");
    const ElementPtr three = find(root, "three");
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b"})) << "the selected item";
    ASSERT_TRUE(focus::set_focus(three));
    // Focus outranks the selection: with three focused, three replaces two.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "three", "b"})) << "the focused item";
    // The focus is moved out of the group first. Otherwise three, still focused, would stay the
    // group's stop after the selection is cleared.
    ASSERT_TRUE(focus::set_focus(b));
    Element::clear_value(two, ids().list_box_item_is_selected, layer::local);
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "one", "b"})) << "the first item";
    collapse(one);
    // A collapsed first item is no stop, so the first item that is a stop, two, takes the group's
    // place even though it is no longer selected.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b"})) << "the first item that is a stop";

    // A tab strip is one stop: its selected TabItem.
    const ElementPtr strip = child(root, "TabPanel", "strip");
    child(strip, "TabItem", "tab1");
    const ElementPtr tab2 = child(strip, "TabItem", "tab2");
    Element::set_value(tab2, ids().tab_item_is_selected, layer::local, Value::boolean(true));
    // tab1 is unselected and gives nothing; only the selected tab2 stands for the strip.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b", "tab2"}));

    // An items panel that another control's template made is no group.
    const ElementPtr menu = child(root, "ItemsControl", "menu");
    const ElementPtr panel = child(menu, "StackPanel", "menu-panel");
    set(panel, "Panel", "IsItemsHost", Value::boolean(true));
    Element::set_templated_parent(panel, menu);
    child(panel, "Button", "m1");
    child(panel, "Button", "m2");
    // Because the panel's templated parent is menu, m1 and m2 are each an ordinary stop, and menu
    // itself is a stop before them.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b", "tab2", "menu", "m1", "m2"}));
}

TEST_F(TabNavigation, NavigationModesNoneAndOnceChangeTheWalkAndTheOthersDoNot) {
    // group is a plain StackPanel, so only its buttons can be stops. holder is a ListBox and
    // counts as a stop itself in every mode, even None.
    const ElementPtr group = named("StackPanel", "group");
    child(group, "Button", "g1");
    child(group, "Button", "g2");
    const ElementPtr holder = named("ListBox", "holder");
    child(holder, "Button", "h1");
    struct Case {
        std::uint8_t mode;
        Names group_stops;
        Names holder_stops;
    } cases[] = {
        {continue_mode, {"g1", "g2"}, {"holder", "h1"}},
        {cycle, {"g1", "g2"}, {"holder", "h1"}},
        {contained, {"g1", "g2"}, {"holder", "h1"}},
        {local, {"g1", "g2"}, {"holder", "h1"}},
        {once, {"g1"}, {"holder", "h1"}},
        {none, {}, {"holder"}},  // a stop itself, nothing inside
    };
    // Both trees get the same mode in each round, and each round overwrites the previous value, so
    // no round depends on the one before.
    for (const Case& c : cases) {
        set(group, "KeyboardNavigation", "TabNavigation", mode(c.mode));
        set(holder, "KeyboardNavigation", "TabNavigation", mode(c.mode));
        EXPECT_EQ(stops_of(group), c.group_stops) << int(c.mode);
        EXPECT_EQ(stops_of(holder), c.holder_stops) << int(c.mode);
    }
    // A stored value that is no mode counts as Continue, even on a group.
    const ElementPtr strip = named("TabPanel", "strip");
    child(strip, "TabItem", "t1");
    child(strip, "TabItem", "t2");
    // A TabPanel with nothing selected gives its first item.
    EXPECT_EQ(stops_of(strip), (Names{"t1"}));
    set(strip, "KeyboardNavigation", "TabNavigation", Value::string("Sideways"));
    // A string is not a KeyboardNavigationMode, so the strip walks as Continue and both tabs
    // become stops, which undoes the group rule.
    EXPECT_EQ(stops_of(strip), (Names{"t1", "t2"}));
}

TEST_F(TabNavigation, HiddenDisabledAndNonStopElementsAreSkipped) {
    const ElementPtr off = child(root, "Button", "off");
    set(off, "UIElement", "IsEnabled", Value::boolean(false));
    const ElementPtr panel = child(root, "StackPanel", "panel");
    child(panel, "Button", "inside");
    const ElementPtr skipped = child(root, "Button", "skipped");
    Element::set_value(skipped, prop("Control", "IsTabStop"), layer::style, Value::boolean(false));
    const ElementPtr shown = child(root, "Button", "shown");
    // off (disabled) and skipped (IsTabStop false at the style layer, not only local) are left
    // out. The plain panel is no stop, but the button inside it is.
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b", "inside", "shown"}));
    collapse(panel);
    EXPECT_EQ(stops_of(root), (Names{"a", "list", "two", "b", "shown"}));
    set(list, "UIElement", "Visibility", Value::enumeration(EnumType::Visibility, 1));  // Hidden
    // The trailing comment marks the list as Hidden: the ListBox and its selected item both drop
    // out.
    EXPECT_EQ(stops_of(root), (Names{"a", "b", "shown"}));
    EXPECT_TRUE(focus::set_focus(skipped)) << "a click or an access key may still focus it";
    // skipped holds the focus but lies in no stop, so Tab starts over at a.
    EXPECT_EQ(presses(root, true, 1), (Names{"a"})) << "it lies in no stop: Tab starts over";

    const ElementPtr empty = named("StackPanel", "empty");
    child(empty, "Border", "border");
    EXPECT_FALSE(focus::move_focus(empty, true));
    // A tree whose only element is a Border has no stop, and move_focus reports failure in both
    // directions.
    EXPECT_FALSE(focus::move_focus(empty, false));
}

TEST_F(TabNavigation, TheTabKeyShowsTheCuesAndMovesTheFocus) {
    struct Case {
        bool alt, shift, ctrl;
        bool handled;
        const char* focused;
    } cases[] = {
        {false, false, false, true, "a"},
        {false, true, false, true, "b"},
        {true, false, false, false, "none"},
        {false, false, true, false, "none"},
    };
    // Each case builds a fresh tree, so focus and cues from one case cannot carry into the next.
    for (const Case& c : cases) {
        const ElementPtr tree = named("StackPanel", "tree");
        child(tree, "Button", "a");
        child(tree, "Button", "b");
        // Only plain Tab and Shift+Tab are handled. With Alt or Ctrl held the key is declined and
        // nothing gets the focus, and the handled flag also predicts whether the focus cues show.
        EXPECT_EQ(focus::handle_navigation_key(tree, VK_TAB, true, c.alt, c.shift, c.ctrl), c.handled) << c.focused;
        EXPECT_EQ(name_of(focus::focused_element(tree)), c.focused);
        EXPECT_EQ(Element::shows_focus_cues(tree), c.handled) << c.focused;
        // Releasing Tab is never handled, whatever the modifiers.
        EXPECT_FALSE(focus::handle_navigation_key(tree, VK_TAB, false, c.alt, c.shift, c.ctrl)) << "key up";
    }
    const ElementPtr tree = named("StackPanel", "tree");
    EXPECT_FALSE(focus::handle_navigation_key(tree, VK_MENU, true, true, false, false));
    // Alt down is not handled as navigation, yet it still turns the cues on.
    EXPECT_TRUE(Element::shows_focus_cues(tree)) << "the Alt key shows the cues";
}

TEST_F(TabNavigation, TabPressedInAWindowMovesTheFocusThere) {
    change_hooks([](host::Hooks& h) {
        // The hook has no Shift or Ctrl to pass on; the walk below only needs plain Tab.
        h.handle_key_input = [](const ElementPtr& root, std::uint32_t key, bool down, bool alt) {
            return focus::handle_navigation_key(root, key, down, alt);
        };
    });
    const HostWindowPtr window = open(root, framed_params(), false);
    for (const char* expected : {"a", "list", "two", "b", "a"}) {
        // A handled key-down returns 0. The stops match the first test, wrapping on the fifth
        // press.
        EXPECT_EQ(send(window, WM_KEYDOWN, VK_TAB, 1), 0);
        // lParam 0xC0000001 is a release with repeat count 1 and the previous-state and transition
        // bits set, as Windows sends for a key up.
        send(window, WM_KEYUP, VK_TAB, 0xC0000001);
        EXPECT_EQ(name_of(focus::focused_element(root)), expected);
    }
    EXPECT_TRUE(Element::shows_focus_cues(root));
}

}  // namespace
