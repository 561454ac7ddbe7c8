// Menu items: the arrow keys and Enter, checkable items, submenus on hover
// after the menu show delay and from the keyboard, right-to-left menus,
// access keys, clicks on items, and the submenu timer on the dispatcher.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "popup_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using popup::PopupWindowPtr;
using Lines = std::vector<std::string>;

// Tests context-menu behaviour on the MenuScene fixture, which supplies the owner, a menu with
// items one, two and three, the host window, and key, open_menu, highlighted and log helpers. This
// class adds add_more, which puts a "more" item with submenu items x and y after the three, plus
// shorthands for hover moves and for counting open menus through popup::open_context_menus. The
// popup-local positions the tests use match items 20 pixels tall: y 10 hits "one", 30 "two", 50
// "three" and 70 "more". Clicks are deferred to tests::pump_pending. Submenu timers are driven
// through FakeClock, except in the last test, which switches to the dispatcher's real timers.
class Menu : public MenuScene {
protected:
    // Adds "more" with the submenu items x and y below the three items.
    void add_more(bool as_child_value = false) {
        // give_submenu returns the item's Popup part holding x and y; as_child_value passes them
        // as the Popup's Child value instead, which the close-after-delay test checks.
        more = menu_item("more", "_More");
        x = menu_item("x", "_X");
        y = menu_item("y", "_Y");
        part = give_submenu(more, {x, y}, as_child_value);
        // The menu's first child is the items panel, so "more" becomes the fourth item after the
        // three already there.
        Element::add_child(Element::children(menu).front(), more);
    }

    // The coordinates are logical and relative to the given popup's own window.
    static void move_to(const PopupWindowPtr& popup, double px, double py) {
        mouse(popup->host(), WM_MOUSEMOVE, px, py);
    }

    static std::size_t open_menus() { return popup::open_context_menus().size(); }

    // Null until add_more runs; the tests that do not call it never touch them.
    ElementPtr more, x, y, part;
};

TEST_F(Menu, DownDownEnterClicksTheSecondItemAfterTheMenuClosed) {
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    std::vector<std::string> clicks;
    for (const ElementPtr& item : {one, two, three}) {
        Element::add_handler(item, "Click", [&](const ElementPtr&, EventArgs& args) {
            clicks.push_back(*Element::name(args.source) + (open_menus() == 0 ? " after closing" : " while open"));
        });
    }
    key(VK_DOWN);
    EXPECT_TRUE(highlighted(one));
    key(VK_DOWN);
    EXPECT_FALSE(highlighted(one));
    EXPECT_TRUE(highlighted(two));
    // The Enter key is handled and reports 0, but the click itself waits for the next turn.
    EXPECT_EQ(send(window, WM_KEYDOWN, VK_RETURN, 1), 0);
    EXPECT_EQ(open_menus(), 1u) << "invoked on the next turn";
    EXPECT_EQ(clicks, Lines{});
    tests::pump_pending();
    EXPECT_EQ(clicks, (Lines{"two after closing"}));
    // Closing the menu also clears the item's highlight.
    EXPECT_FALSE(highlighted(two));
    EXPECT_FALSE(Element::get_bool(menu, PropertyIds::get().context_menu_is_open));
}

TEST_F(Menu, TheArrowsWrapAroundAndSkipItemsThatAreDisabledCollapsedOrHidden) {
    // Only a and e stay navigable: b is disabled and c and d get Visibility values that keep them
    // out of the collected items.
    const ElementPtr a = menu_item("a"), b = menu_item("b"), c = menu_item("c"), d = menu_item("d"),
                     e = menu_item("e");
    set(b, "UIElement", "IsEnabled", Value::boolean(false));
    set(c, "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
    set(d, "UIElement", "Visibility", enum_value(EnumType::Visibility, 1));
    set(owner, "FrameworkElement", "ContextMenu", Value::from_element(context_menu({a, b, c, d, e})));
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // collect_menu_items lists just the items the arrows may reach, in order.
    EXPECT_EQ(popup::collect_menu_items(popup), (ElementList{a, e}));
    // Up with no highlight takes the last item; from there the arrows wrap at both ends and skip
    // b, c and d.
    key(VK_UP);
    EXPECT_TRUE(highlighted(e)) << "Up with nothing highlighted takes the last";
    key(VK_DOWN);
    EXPECT_TRUE(highlighted(a)) << "Down from the last wraps to the first";
    key(VK_DOWN);
    EXPECT_TRUE(highlighted(e));
    key(VK_UP);
    EXPECT_TRUE(highlighted(a));
    key(VK_UP);
    EXPECT_TRUE(highlighted(e)) << "Up from the first wraps to the last";
    EXPECT_FALSE(highlighted(b) || highlighted(c) || highlighted(d));
}

TEST_F(Menu, ACheckableItemTogglesWithItsEventsAndItsBindingHearsIt) {
    set(two, "MenuItem", "IsCheckable", Value::boolean(true));
    // A two-way binding records in written every value the item pushes back to its source.
    const auto binding = bind(two, PropertyIds::get().menu_item_is_checked, Value::boolean(false));
    binding->two_way = true;
    log.watch(two, {"Checked", "Unchecked", "Click"});
    log.watch(menu, {"Closed"});

    ASSERT_TRUE(open_menu());
    key(VK_DOWN);
    key(VK_DOWN);
    key(VK_RETURN);
    tests::pump_pending();
    // The Checked change happens before the menu closes, and Click comes last on the next turn.
    EXPECT_EQ(log.take(), (Lines{"two:Checked", "menu:Closed", "two:Click"}));
    EXPECT_TRUE(Element::get_bool(two, PropertyIds::get().menu_item_is_checked));
    ASSERT_EQ(binding->written.size(), 1u);
    // Exactly one write-back reached the binding, and it carried true.
    EXPECT_TRUE(binding->written[0].is_true());

    // Staying open on click: clicked with the mouse, toggled back, still open.
    set(two, "MenuItem", "StaysOpenOnClick", Value::boolean(true));
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // (50, 30) in the popup is "two"; with StaysOpenOnClick the click toggles it back without
    // closing the menu.
    mouse(popup->host(), WM_LBUTTONUP, 50, 30);
    tests::pump_pending();
    // No "menu:Closed" appears because the menu stayed open.
    EXPECT_EQ(log.take(), (Lines{"two:Unchecked", "two:Click"}));
    EXPECT_FALSE(Element::get_bool(two, PropertyIds::get().menu_item_is_checked));
    EXPECT_EQ(open_menus(), 1u);
}

TEST_F(Menu, ASubmenuOpensOnHoverAfterTheMenuShowDelayAndClosesWithLeft) {
    add_more();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    log.watch(more, {"SubmenuOpened", "SubmenuClosed", "Click"});
    // (50, 70) is "more"; the hover highlights it at once but only arms the submenu timer.
    move_to(popup, 50, 70);
    EXPECT_TRUE(highlighted(more));
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{menu_show_delay()}));
    EXPECT_EQ(open_menus(), 1u) << "not before the delay";
    // A second move inside the same item leaves the single pending timer alone instead of starting
    // another.
    move_to(popup, 60, 75);
    EXPECT_EQ(FakeClock::pending().size(), 1u) << "moving within the item does not restart the delay";

    ASSERT_TRUE(FakeClock::fire(menu_show_delay()));
    ASSERT_EQ(open_menus(), 2u);
    const PopupWindowPtr sub = popup::open_context_menus()[1];
    EXPECT_EQ(log.take(), (Lines{"more:SubmenuOpened"}));
    EXPECT_TRUE(Element::get_bool(more, PropertyIds::get().menu_item_is_submenu_open));
    EXPECT_EQ(sub->placement_target(), more);
    EXPECT_EQ(sub->anchor(), part);
    EXPECT_EQ(class_of(sub->host()->hwnd()), L"Tallowin_Popup");
    EXPECT_EQ(GetWindow(sub->host()->hwnd(), GW_OWNER), popup->host()->hwnd());
    // To the right of the item.
    const RECT menu_rect = window_rect(popup->host()->hwnd());
    const RECT sub_rect = window_rect(sub->host()->hwnd());
    // The submenu opens at the item's right edge, 100 pixels from the menu's left, and at the
    // item's top, 60 pixels down.
    EXPECT_EQ(sub_rect.left, menu_rect.left + 100);
    EXPECT_EQ(sub_rect.top, menu_rect.top + 60);

    key(VK_LEFT);
    EXPECT_EQ(open_menus(), 1u);
    EXPECT_TRUE(sub->closed());
    EXPECT_EQ(log.take(), (Lines{"more:SubmenuClosed"}));
    EXPECT_FALSE(Element::get_bool(more, PropertyIds::get().menu_item_is_submenu_open));
    // The submenu's items go back under the item's Popup part when it closes.
    EXPECT_EQ(Element::parent(sub->content()), part) << "the submenu's items are back in the item's popup";
    // Closing with Left keeps "more" lit and leaves no timer behind.
    EXPECT_TRUE(highlighted(more));
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{}));
    // Left in the context menu itself does nothing.
    EXPECT_EQ(send(window, WM_KEYDOWN, VK_LEFT, 1), 0);
    EXPECT_EQ(open_menus(), 1u);
}

TEST_F(Menu, TheSubmenusItemKeepsItsHighlightAndAnotherItemClosesItAfterTheDelay) {
    // This run passes the submenu items as the Popup's Child value rather than as its children.
    add_more(true);
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    move_to(popup, 50, 70);
    ASSERT_TRUE(FakeClock::fire(menu_show_delay()));
    ASSERT_EQ(open_menus(), 2u);
    const PopupWindowPtr sub = popup::open_context_menus()[1];
    // The opened submenu window shows exactly the element stored in the part's Child property.
    EXPECT_EQ(sub->content(), Element::get_value(part, PropertyIds::get().popup_child).as_element());

    // Over the submenu: its own item lights up, the parent's stays.
    move_to(sub, 50, 30);
    EXPECT_TRUE(highlighted(y));
    EXPECT_TRUE(highlighted(more));
    // Out of the parent menu (the pointer went to the submenu): still lit.
    send(popup->host(), WM_MOUSELEAVE);
    EXPECT_TRUE(highlighted(more));

    // Onto another item of the parent: the submenu stays until the delay ends.
    move_to(popup, 50, 10);
    EXPECT_TRUE(highlighted(one));
    EXPECT_FALSE(highlighted(more));
    EXPECT_EQ(open_menus(), 2u);
    // fire_newest fires the timer the move to "one" started, which closes the submenu.
    ASSERT_TRUE(FakeClock::fire_newest(menu_show_delay()));
    EXPECT_EQ(open_menus(), 1u);
    EXPECT_TRUE(sub->closed());
    EXPECT_FALSE(highlighted(y)) << "a closed menu's highlight goes";
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{})) << "no timer outlives its menu";
    // Given as the Popup's Child, the content came back as its last child.
    EXPECT_EQ(Element::children(part).back(), sub->content());
}

TEST_F(Menu, TheItemsOfAClosedSubmenuAreNotTheMenusItems) {
    add_more();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // The access key M opens the submenu of "more".
    key('M');
    ASSERT_EQ(open_menus(), 2u);
    // Escape closes just the submenu and leaves the context menu open.
    key(VK_ESCAPE);
    ASSERT_EQ(open_menus(), 1u);
    // The submenu's panel is back inside the item's Popup, a child of it.
    ASSERT_EQ(Element::parent(Element::parent(x)), part);
    // After closing, x and y are no longer among the navigable items; only the four top-level
    // items are.
    EXPECT_EQ(popup::collect_menu_items(popup), (ElementList{one, two, three, more}));
    key(VK_DOWN);
    EXPECT_TRUE(highlighted(one)) << "Down after More wraps to the first item";
    // Two Ups from "one" wrap to "more" and then reach "three", never landing on x or y.
    key(VK_UP);
    key(VK_UP);
    EXPECT_TRUE(highlighted(three));
    EXPECT_FALSE(highlighted(x) || highlighted(y));
}

TEST_F(Menu, ARightToLeftMenuOpensSubmenusWithLeftAndClosesThemWithRight) {
    add_more();
    set(menu, "FrameworkElement", "FlowDirection", enum_value(EnumType::FlowDirection, 1));
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // The placement records the menu's direction so placement can mirror it.
    EXPECT_TRUE(popup->placement()->right_to_left);
    // Up from no highlight lights the last item, "more".
    key(VK_UP);
    ASSERT_TRUE(highlighted(more));
    // In a right-to-left menu Right does not open the submenu, and Left does.
    key(VK_RIGHT);
    EXPECT_EQ(open_menus(), 1u);
    key(VK_LEFT);
    ASSERT_EQ(open_menus(), 2u);
    EXPECT_TRUE(highlighted(x)) << "entering a submenu highlights its first item";
    const PopupWindowPtr sub = popup::open_context_menus()[1];
    // Mirrored: the submenu opens on the item's left, or flips right.
    const RECT menu_rect = window_rect(popup->host()->hwnd());
    const RECT sub_rect = window_rect(sub->host()->hwnd());
    const popup::MonitorRects screen = popup::monitor_at({menu_rect.left, menu_rect.top});
    // The submenu is expected on the item's left when the 100 pixels left of the menu fit on this
    // monitor; otherwise it flips to the menu's right edge.
    if (menu_rect.left - 100 >= screen.monitor.left)
        EXPECT_EQ(sub_rect.right, menu_rect.left);
    else
        EXPECT_EQ(sub_rect.left, menu_rect.right);
    // Right closes the submenu in a mirrored menu.
    key(VK_RIGHT);
    EXPECT_EQ(open_menus(), 1u);
}

TEST_F(Menu, AccessKeysInvokeTheOnlyMatchAndCycleThroughSeveral) {
    const ElementPtr alpha = menu_item("alpha", "_Alpha"), apple = menu_item("apple", "_Apple"),
                     beta = menu_item("beta", "_Beta");
    // coffee is built by hand, so its access key must come from its own AccessText and not from
    // the one inside its submenu.
    const ElementPtr coffee = named("MenuItem", "coffee");
    // An AccessText of the item's submenu (its first child here) is not the item's.
    const ElementPtr hidden = make("AccessText");
    set(hidden, "AccessText", "Text", Value::string("_Dessert"));
    give_submenu(coffee, {with_children("Border", {hidden})});
    set(coffee, "ItemsControl", "HasItems", Value::boolean(false));
    const ElementPtr label = make("AccessText");
    set(label, "AccessText", "Text", Value::string("_Coffee"));
    Element::add_child(coffee, with_children("Border", {label}));
    set(owner, "FrameworkElement", "ContextMenu", Value::from_element(context_menu({alpha, apple, beta, coffee})));
    for (const ElementPtr& e : {alpha, apple, beta, coffee}) log.watch(e, {"Click"});

    ASSERT_TRUE(open_menu());
    // A matches both alpha and apple, so each press only moves the highlight between them.
    key('A');
    EXPECT_TRUE(highlighted(alpha));
    key('A');
    EXPECT_TRUE(highlighted(apple));
    key('A');
    EXPECT_TRUE(highlighted(alpha));
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{}) << "several matches invoke nothing";
    record_window_keys();
    // Z and 5 are consumed by the menu even though no item has them; Space, Tab and Home reach the
    // window.
    for (const WPARAM k : {WPARAM('Z'), WPARAM(VK_SPACE), WPARAM(VK_TAB), WPARAM(VK_HOME), WPARAM('5')}) key(k);
    EXPECT_EQ(window_keys, (std::vector<std::uint32_t>{VK_SPACE, VK_TAB, VK_HOME}))
        << "letters and digits are the menu's, matched or not; other keys go on";
    EXPECT_EQ(popup::access_key_of(coffee), std::optional<char32_t>(U'C'));
    // D is only in the submenu's text, so it matches nothing and clicks nothing.
    key('D');
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{});
    // C is coffee's only match, so it is invoked and the menu closes.
    key('C');
    tests::pump_pending();
    EXPECT_EQ(log.take(), (Lines{"coffee:Click"}));
    EXPECT_EQ(open_menus(), 0u);

    // The only match with a submenu opens it and lights its first item.
    set(owner, "FrameworkElement", "ContextMenu", Value::from_element(menu));
    add_more();
    ASSERT_TRUE(open_menu());
    // M is the only match and has a submenu, so it opens the submenu and highlights x.
    key('M');
    EXPECT_EQ(open_menus(), 2u);
    EXPECT_TRUE(highlighted(x));
}

TEST(MenuAccessKeys, TheKeyIsTheCharacterAfterASingleUnderscore) {
    struct Case {
        const char* text;
        std::optional<char32_t> key;
    };
    // A doubled underscore is a literal one, so "__" and "a__b" have no key while "__x_y" takes y.
    // A trailing underscore gives nothing, and a multi-byte UTF-8 character after the underscore
    // is one code point.
    const std::vector<Case> cases{
        {"_File", U'F'},        {"Save _As", U'A'},     {"__", std::nullopt},   {"a__b", std::nullopt},
        {"__x_y", U'y'},        {"x_", std::nullopt},   {"_", std::nullopt},    {"", std::nullopt},
        {"\xC3\xA9_\xC3\xB1", U'\u00F1'}, {"_\xE2\x82\xAC", U'\u20AC'}, {"no key", std::nullopt},
        {"_\xFF", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(popup::access_key_of_text(c.text), c.key) << c.text;
}

TEST_F(Menu, ClickingAnItemWithASubmenuOpensItAtOnceWithoutClickAndADisabledItemDoesNothing) {
    add_more();
    set(three, "UIElement", "IsEnabled", Value::boolean(false));
    log.watch(more, {"Click", "SubmenuOpened"});
    log.watch(three, {"Click"});
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // Releasing on "more" at (50, 70) opens its submenu immediately, without a timer and without
    // Click.
    mouse(popup->host(), WM_LBUTTONUP, 50, 70);
    tests::pump_pending();
    EXPECT_EQ(log.take(), (Lines{"more:SubmenuOpened"}));
    EXPECT_EQ(open_menus(), 2u);
    // (50, 50) is the disabled "three"; releasing there does nothing and both menus stay open.
    mouse(popup->host(), WM_LBUTTONUP, 50, 50);
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(open_menus(), 2u);
    // A click on a submenu item closes every menu, then clicks; the Click
    // bubbles from it through the item that owned the submenu.
    log.watch(x, {"Click"});
    // (50, 10) in the submenu is x.
    mouse(popup::open_context_menus()[1]->host(), WM_LBUTTONUP, 50, 10);
    tests::pump_pending();
    // Click is raised on x and bubbles to "more", and every menu is closed by then.
    EXPECT_EQ(log.take(), (Lines{"x:Click", "more:Click"}));
    EXPECT_EQ(open_menus(), 0u);
}

TEST_F(Menu, OnTheDispatcherTheSubmenuTimerEndsItselfAndNoneOutlivesItsMenu) {
    // Uses the dispatcher's real timers instead of FakeClock, so timer_count can track their
    // lifetime.
    popup::set_clock(popup::dispatcher_clock());
    add_more();
    // The baseline count of timers from before the menu opened.
    const std::size_t timers_before = dispatcher::timer_count();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    move_to(popup, 50, 70);
    // Hovering "more" adds exactly one dispatcher timer.
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1);
    // Once the submenu opens, its timer has removed itself from the dispatcher and cleared its id.
    ASSERT_TRUE(tests::pump_until([&] { return open_menus() == 2; }));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    EXPECT_FALSE(popup->submenu_timer.borrow()->id().has_value());

    // A pending timer goes with its menu.
    move_to(popup, 50, 10);
    const auto pending = popup->submenu_timer.borrow()->id();
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(dispatcher::has_timer(*pending));
    // Closing all menus must remove the pending timer, leaving the count at the baseline.
    popup::close_context_menus();
    EXPECT_FALSE(dispatcher::has_timer(*pending));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
}

}  // namespace
