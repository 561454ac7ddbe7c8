// Context menus: the closing sequence on Escape and on outside clicks,
// which clicks count, deactivation and destruction of the owner's window,
// one menu at a time, menus built from markup, the placement target, the
// keyboard opening and where routed events end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "popup_support.h"
#include "support/foreign_messages.h"
#include "xaml/render/draw.h"
#include "xaml/window/routed_events.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using popup::PopupWindowPtr;
using Lines = std::vector<std::string>;

class ContextMenu : public MenuScene {
protected:
    // Writes "<name>:IsOpen=<value>" when the menu's IsOpen changes.
    void watch_is_open(EventLog& log, const ElementPtr& element, PropertyId property, std::string_view label) {
        // The label is copied into an owned string because the view passed in need not outlive the
        // subscription, while the log is captured by reference and so must outlive it.
        Element::subscribe(element, SubscriptionFilter::one(property),
                           [&log, label = std::string(label), property](const ElementPtr& e, PropertyId) {
                               // The name is read when the change fires, not when the watch is
                               // set, so a name given afterwards is the one that appears in the
                               // log.
                               const SharedText name = Element::name(e);
                               // The property is read after the change, so a closing logs a line
                               // such as "menu:IsOpen=False".
                               log.lines.push_back(*name + ":" + label + "=" +
                                                   (Element::get_bool(e, property) ? "True" : "False"));
                           });
    }

    // Submenu popups are counted among the open context menus, so this stays true while any one of
    // them is still open.
    bool menu_open() const { return !popup::open_context_menus().empty(); }
};

TEST_F(ContextMenu, EscapeClosesTheMenuWithUnloadedIsOpenClosedAndThenContextMenuClosing) {
    show_scene();
    // The owner's hook count is taken before opening, so that both the single added key hook and
    // its later removal can be checked.
    const std::size_t owner_hooks = window->state()->hooks.size();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    EXPECT_EQ(window->state()->hooks.size(), owner_hooks + 1) << "the key hook";
    EXPECT_NE(mouse_hook::installed_hook(), nullptr);
    // The watches are set only after the opening, so the log holds just the closing sequence.
    log.watch(menu, {"Unloaded", "Closed"});
    log.watch(owner, {"ContextMenuClosing"});
    log.watch(root, {"ContextMenuClosing"});
    watch_is_open(log, menu, PropertyIds::get().context_menu_is_open, "IsOpen");

    // Capturing starts here, so an empty list after Escape shows that the key never reached the
    // owner's window.
    record_window_keys();
    key(VK_ESCAPE);
    EXPECT_EQ(window_keys, (std::vector<std::uint32_t>{})) << "the menu took the key";
    EXPECT_FALSE(menu_open());
    // The menu unloads first, IsOpen falls and Closed is raised; ContextMenuClosing then reaches
    // the owner and bubbles on to root.
    EXPECT_EQ(log.take(), (Lines{"menu:Unloaded", "menu:IsOpen=False", "menu:Closed", "owner:ContextMenuClosing",
                                 "root:ContextMenuClosing"}));
    EXPECT_TRUE(popup->closed());
    EXPECT_FALSE(IsWindow(popup->host()->hwnd()));
    // The placement target was unset before the opening, so it reads as null again once the menu
    // is closed.
    EXPECT_EQ(Element::get_value(menu, PropertyIds::get().context_menu_placement_target).as_element(), nullptr);
    EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
    EXPECT_EQ(window->state()->hooks.size(), owner_hooks);
    EXPECT_EQ(Element::handlers_for(menu, "MouseMove").size(), 0u) << "the menu's handlers are gone";
    // The owner's window has its keys back.
    record_window_keys();
    // The same key now reaches the window, because the key hook counted at the previous check was
    // removed.
    key(VK_ESCAPE);
    EXPECT_EQ(window_keys, (std::vector<std::uint32_t>{VK_ESCAPE}));
}

TEST_F(ContextMenu, AnOutsideClickClosesEverySubmenuDeepestFirstOnTheNextTurn) {
    show_scene();
    const ElementPtr sub = menu_item("sub", "_Sub");
    const ElementPtr deeper = menu_item("deeper");
    give_submenu(sub, {deeper});
    const ElementPtr last = menu_item("last");
    give_submenu(deeper, {last});
    // The menu's first child is taken as its items panel, and Sub is appended after the items
    // already in it.
    const ElementPtr panel = Element::children(menu).front();
    Element::add_child(panel, sub);
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // Into the submenus from the keyboard: S opens Sub and highlights its
    // first item, Right opens the next one.
    key('S');
    key(VK_RIGHT);
    // Three entries: the context menu and the two submenu popups.
    ASSERT_EQ(popup::open_context_menus().size(), 3u);
    log.watch(menu, {"Closed"});
    log.watch(owner, {"ContextMenuClosing"});
    log.watch(sub, {"SubmenuClosed"});
    // The parent of deeper is the panel inside Sub's submenu, and the parent of last is the panel
    // inside deeper's submenu; their Unloaded lines read under the names given next.
    for (const ElementPtr& e : {menu, Element::parent(deeper), Element::parent(last)}) log.watch(e, {"Unloaded"});
    Element::set_name(Element::parent(deeper), make_text("subpanel"));
    Element::set_name(Element::parent(last), make_text("deeperpanel"));
    watch_is_open(log, sub, PropertyIds::get().menu_item_is_submenu_open, "IsSubmenuOpen");
    watch_is_open(log, deeper, PropertyIds::get().menu_item_is_submenu_open, "IsSubmenuOpen");
    watch_is_open(log, menu, PropertyIds::get().context_menu_is_open, "IsOpen");

    // A press inside a menu window keeps the menus; one outside closes them
    // after the hook returned.
    const RECT inside = window_rect(popup::open_context_menus()[1]->host()->hwnd());
    hook_sees(WM_RBUTTONDOWN, {inside.left + 1, inside.top + 1});
    tests::pump_pending();
    EXPECT_TRUE(menu_open());
    // This point, 300 pixels past that window's bottom-right corner, is outside every menu window.
    hook_sees(WM_LBUTTONDOWN, {inside.right + 300, inside.bottom + 300});
    EXPECT_TRUE(menu_open()) << "not from inside the hook";
    tests::pump_pending();
    EXPECT_FALSE(menu_open());
    // The chain closes from the innermost open submenu outwards: deeper, then its panel, then Sub
    // and its panel, and the context menu last.
    EXPECT_EQ(log.take(),
              (Lines{"deeper:IsSubmenuOpen=False", "deeperpanel:Unloaded", "sub:IsSubmenuOpen=False", "subpanel:Unloaded",
                     "menu:Unloaded", "menu:IsOpen=False", "menu:Closed", "owner:ContextMenuClosing"}))
        << "no SubmenuClosed on this path";
    // The submenus' content is back in their items' popups.
    EXPECT_EQ(Element::parent(Element::parent(last)), Element::lookup_name(deeper, "PART_Popup"));
    EXPECT_EQ(Element::parent(Element::parent(deeper)), Element::lookup_name(sub, "PART_Popup"));
}

TEST_F(ContextMenu, TheMouseHookOnlyPostsTheClosingAndDrawsNothingItself) {
    show_scene();
    // What the closing sets off: here the application redraws the owner's
    // window as the menu closes.
    Element::add_handler(menu, "Closed", [this](const ElementPtr&, EventArgs&) {
        HostWindow::request_pass(window);
        HostWindow::update(window);
    });
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // Pumping first lets the opening's own layout and drawing finish before the counters are
    // zeroed.
    tests::pump_pending();
    // Zeroing the counters here means that only work set off by the hook's message is counted.
    host::counters() = {};
    render::counters() = {};
    const RECT r = window_rect(popup->host()->hwnd());
    hook_sees(WM_LBUTTONDOWN, {r.right + 200, r.bottom + 200});
    EXPECT_TRUE(menu_open());
    EXPECT_EQ(host::counters().passes, 0u) << "laid out inside the hook";
    EXPECT_EQ(host::counters().frames, 0u) << "drawn inside the hook";
    EXPECT_EQ(render::counters().brushes, 0u) << "device objects made inside the hook";
    tests::pump_pending();
    EXPECT_FALSE(menu_open());
    // The frames come from the Closed handler's update, which ran only once the pending work was
    // pumped.
    EXPECT_GT(host::counters().frames, 0u) << "the closing ran on the next turn";
}

TEST_F(ContextMenu, OnlyButtonPressesOutsideTheMenusClose) {
    show_scene();
    struct Click {
        UINT message;
        bool closes;
    };
    // Each row pairs a message with whether it should close the menu: button presses in the client
    // and non-client areas close it, except non-client middle and X buttons. Moves, releases and
    // the wheel never close it.
    const std::vector<Click> clicks{
        {WM_LBUTTONDOWN, true},  {WM_RBUTTONDOWN, true}, {WM_MBUTTONDOWN, true}, {WM_NCLBUTTONDOWN, true},
        {WM_NCRBUTTONDOWN, true}, {WM_NCMBUTTONDOWN, false}, {WM_MOUSEMOVE, false}, {WM_LBUTTONUP, false},
        {WM_RBUTTONUP, false},   {WM_MOUSEWHEEL, false},  {WM_XBUTTONDOWN, false},
    };
    for (const Click& c : clicks) {
        const PopupWindowPtr popup = open_menu();
        ASSERT_TRUE(popup);
        const RECT r = window_rect(popup->host()->hwnd());
        // Five pixels above and to the left of the menu window's top-left corner is just outside
        // it.
        hook_sees(c.message, {r.left - 5, r.top - 5});
        tests::pump_pending();
        EXPECT_EQ(!menu_open(), c.closes) << std::hex << c.message;
        // Whatever is still open is closed, so each row starts from a freshly opened menu.
        popup::close_context_menus();
    }
}

TEST_F(ContextMenu, DeactivatingTheOwnersWindowClosesTheMenuUnlessAMenuWindowIsActivated) {
    show_scene();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // With WA_INACTIVE, the lParam names the window being activated; here that is the menu's own
    // window, so the menu stays open.
    send(window, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(popup->host()->hwnd()));
    tests::pump_pending();
    EXPECT_TRUE(menu_open());
    // A null lParam means no menu window is taking the activation, so a closing is posted.
    send(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(menu_open()) << "not from inside the hook";
    tests::pump_pending();
    EXPECT_FALSE(menu_open());
}

TEST_F(ContextMenu, DestroyingTheOwnersWindowClosesTheMenu) {
    show_scene();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    log.watch(menu, {"Closed"});
    HostWindow::destroy(window);
    // Windows destroys the owned menu window along with its owner, before any pumping.
    EXPECT_FALSE(IsWindow(popup->host()->hwnd())) << "Windows destroys the owned menu window";
    tests::pump_pending();
    EXPECT_FALSE(menu_open());
    // Exactly one Closed is raised even though both windows were destroyed.
    EXPECT_EQ(log.take(), (Lines{"menu:Closed"}));
    EXPECT_FALSE(Element::get_bool(menu, PropertyIds::get().context_menu_is_open));
}

// Another program can send or post WM_DESTROY and WM_NCDESTROY to the
// owner's window or to the menu's: neither is destroyed, so the menu stays
// open and still closes on Escape.
TEST_F(ContextMenu, DestroyMessagesFromAnotherProgramLeaveTheMenuOpen) {
    show_scene();
    const PopupWindowPtr popup = open_menu();
    ASSERT_TRUE(popup);
    // Each target is checked in turn: the owner's window, then the menu's window.
    for (const HWND target : {window->hwnd(), popup->host()->hwnd()}) {
        EXPECT_EQ(tests::deliver_from_another_process(tests::sent_and_posted(target, {WM_DESTROY, WM_NCDESTROY})),
                  "");
        tests::pump_pending();
        EXPECT_TRUE(menu_open());
        EXPECT_FALSE(popup->closed());
        // The host's destroyed flag stays false, so the host was not torn down.
        EXPECT_FALSE(popup->host()->state()->destroyed);
        // The handle still maps to the same HostWindow, so the registry entry survived.
        EXPECT_EQ(host::host_window_by_hwnd(target).value_or(nullptr).get(),
                  target == window->hwnd() ? window.get() : popup->host().get());
    }
    log.watch(menu, {"Closed"});
    // Escape still closes the menu, which shows that the key hook survived those messages.
    key(VK_ESCAPE);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(log.take(), (Lines{"menu:Closed"}));
    EXPECT_FALSE(IsWindow(popup->host()->hwnd()));
}

TEST_F(ContextMenu, OpeningASecondMenuClosesTheFirstCompletelyFirst) {
    show_scene();
    const ElementPtr other = button_on(root, 100, 10, 60, 20);
    Element::set_name(other, make_text("other"));
    const ElementPtr second = context_menu({menu_item("x")}, "second");
    set(other, "FrameworkElement", "ContextMenu", Value::from_element(second));
    // Settling lays out the new button, so that the click below can hit-test it.
    settle(window);
    ASSERT_TRUE(open_menu());
    log.watch(menu, {"Closed"});
    log.watch(owner, {"ContextMenuClosing"});
    log.watch(second, {"Opened"});
    // The right-button release at (120, 20) lands on other, as the second:Opened line shows.
    mouse(window, WM_RBUTTONUP, 120, 20);
    // The first menu finishes closing, including the owner's ContextMenuClosing, before the second
    // one opens.
    EXPECT_EQ(log.take(), (Lines{"menu:Closed", "owner:ContextMenuClosing", "second:Opened"}));
    const auto menus = popup::open_context_menus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0]->content(), second);
}

TEST_F(ContextMenu, AMenuKeptAsMarkupIsBuiltOnFirstUseAndBuiltAfreshAfterItClosed) {
    show_scene();
    // The name LazyOwner marks which element keeps its ContextMenu as markup instead of building
    // it.
    apply::keep_context_menu_markup("LazyOwner");
    const NodePtr node = parse_view(R"(<Border %ns% x:Name="LazyOwner">
        <Border.ContextMenu><ContextMenu x:Name="Lazy"><MenuItem Header="_A"/></ContextMenu></Border.ContextMenu>
      </Border>)");
    ASSERT_TRUE(node);
    const ElementPtr view = Element::create(node->type);
    // The markup is stored as a ContextMenuMarkup attachment, and the ContextMenu property is left
    // unset.
    Element::apply_markup(view, node, nullptr);
    ASSERT_TRUE(Element::attachment<ContextMenuMarkup>(view));
    EXPECT_EQ(Element::get_value(view, PropertyIds::get().framework_element_context_menu).as_element(), nullptr);
    // The element still counts as a context menu owner, although its property is empty.
    EXPECT_EQ(popup::context_menu_owner(view), view);
    Element::add_child(root, view);

    // The menu is built from the kept markup on demand, with the view as its logical parent and no
    // visual parent.
    const ElementPtr first = popup::context_menu_of(view);
    ASSERT_TRUE(first);
    EXPECT_EQ(Element::logical_parent(first), view);
    EXPECT_EQ(Element::parent(first), nullptr);
    popup::open_context_menu(view, first);
    EXPECT_EQ(popup::context_menu_of(view), first) << "reused while open";
    popup::close_context_menus();
    // Closing only posts the teardown, so the same instance is returned until the next pump.
    EXPECT_EQ(popup::context_menu_of(view), first) << "discarded only after the window closed";
    tests::pump_pending();
    // After the pump the property is empty again, so the next lookup builds a new instance.
    EXPECT_EQ(Element::get_value(view, PropertyIds::get().framework_element_context_menu).as_element(), nullptr);
    const ElementPtr rebuilt = popup::context_menu_of(view);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, first);

    // A menu given directly stays for the next opening.
    popup::open_context_menu(owner, menu);
    popup::close_context_menus();
    tests::pump_pending();
    EXPECT_EQ(popup::context_menu_of(owner), menu);
}

TEST_F(ContextMenu, AnUnsetPlacementTargetIsTheOwnerWhileOpenAndASetOneIsKept) {
    show_scene();
    const PropertyId target = PropertyIds::get().context_menu_placement_target;
    ASSERT_TRUE(open_menu());
    // While the menu is open, an unset placement target reads as the owner.
    EXPECT_EQ(Element::get_value(menu, target).as_element(), owner);
    popup::close_context_menus();
    EXPECT_EQ(Element::get_value(menu, target).as_element(), nullptr);

    const ElementPtr elsewhere = named("Border", "elsewhere");
    Element::add_child(root, elsewhere);
    // The binding is held in a local, so it stays in place for the rest of the test.
    const auto binding = bind(menu, target, Value::from_element(elsewhere));
    ASSERT_TRUE(open_menu());
    EXPECT_EQ(Element::get_value(menu, target).as_element(), elsewhere);
    // The bound target only changes what the property reads; the popup itself is still placed at
    // the owner.
    EXPECT_EQ(popup::open_context_menus()[0]->placement_target(), owner) << "the popup is placed at its owner";
    popup::close_context_menus();
    // A target that was set is kept after closing, unlike the owner filled in while the menu was
    // open.
    EXPECT_EQ(Element::get_value(menu, target).as_element(), elsewhere);
}

TEST_F(ContextMenu, AMenuOpenedFromTheKeyboardOpensBelowItsOwnerNotAtTheCursor) {
    show_scene();
    // This is the keyboard path, which raises a keyboard-opening flag for the duration of the
    // opening.
    ASSERT_TRUE(host::open_context_menu_for(owner));
    EXPECT_FALSE(popup::keyboard_opening()) << "cleared after the opening";
    const auto menus = popup::open_context_menus();
    ASSERT_EQ(menus.size(), 1u);
    // The placement ignores the cursor, so the pointer position has no effect on the menu.
    EXPECT_TRUE(menus[0]->placement()->ignore_cursor);
    const RECT r = window_rect(menus[0]->host()->hwnd());
    // (10, 30) is the same corner that the Bottom placement gives in the next test, just below the
    // owner.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 30);
}

// Opened for its owner rather than at the pointer, a menu placed by the
// mouse starts from the owner's centre (40, 20), the cursor resting at
// (400, 300); other placements and later openings are as before.
TEST_F(ContextMenu, AMenuOpenedAtItsTargetStartsFromTheTargetsCentre) {
    show_scene();
    const PropertyId placement = PropertyIds::get().context_menu_placement;
    // Each call sets or clears the placement, opens the menu (inside a MenusAtTarget scope when
    // asked), then closes it and returns the window's top-left corner.
    const auto corner = [&](std::optional<std::uint8_t> mode, bool at_target) {
        if (mode)
            Element::set_value(menu, placement, layer::local, Value::enumeration(EnumType::PlacementMode, *mode));
        else
            Element::clear_value(menu, placement, layer::local);
        {
            // The inner braces end the scope right after the opening, so the flag is already
            // lowered when it is checked below.
            std::optional<popup::MenusAtTarget> scope;
            if (at_target) scope.emplace();
            popup::open_context_menu(owner, menu);
        }
        EXPECT_FALSE(popup::menus_at_target()) << "lowered after the opening";
        const PopupWindowPtr popup = the_menu();
        // Without a menu, RECT{} gives (0, 0), so the comparison fails instead of the test
        // dereferencing a null popup.
        const RECT r = popup ? window_rect(popup->host()->hwnd()) : RECT{};
        popup::close_context_menus();
        return std::pair<LONG, LONG>{r.left, r.top};
    };
    using Corner = std::pair<LONG, LONG>;
    EXPECT_EQ(corner(std::nullopt, true), Corner(40, 20)) << "unset: MousePoint";
    // At the target, Mouse placement starts at the owner's centre without the cursor-height drop
    // it would otherwise add.
    EXPECT_EQ(corner(popup::mode::mouse, true), Corner(40, 20)) << "Mouse: no cursor height below the centre";
    EXPECT_EQ(corner(popup::mode::mouse_point, false), Corner(400, 300)) << "else at the cursor";
    // Bottom is not a mouse placement, so it lands at (10, 30) with or without the target scope.
    EXPECT_EQ(corner(popup::mode::bottom, true), Corner(10, 30)) << "not a mouse placement: unchanged";
    EXPECT_EQ(corner(std::nullopt, false), Corner(400, 300));
}

TEST_F(ContextMenu, RoutedEventsInsideAnOpenMenuEndAtIt) {
    show_scene();
    ASSERT_TRUE(open_menu());
    // The route from the item upwards stops at the menu and does not go on to the owner or root.
    const ElementList route = host::route_of(one);
    ASSERT_FALSE(route.empty());
    EXPECT_EQ(route.back(), menu);
    // A move in the menu does not reach its owner.
    log.watch(owner, {"MouseMove"});
    log.watch(menu, {"MouseMove"});
    // The point (10, 30) is in the menu window's own coordinates, so the move is raised inside the
    // menu.
    mouse(popup::open_context_menus()[0]->host(), WM_MOUSEMOVE, 10, 30);
    EXPECT_EQ(log.take(), (Lines{"menu:MouseMove"}));
}

}  // namespace
