// Menus, tooltips and Popups written as markup, with the engine put
// together as the application's start-up does it: the built-in look's
// templates give the menu items their faces and their submenus, the ToolTip
// its border, and the engine's own hooks open and close everything.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "popup_support.h"
#include "support/desktop_lock.h"
#include "xaml/engine.h"
#include "xaml/styling/resources.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using popup::PopupWindowPtr;
using Lines = std::vector<std::string>;

// Checks markup-written popups end to end with the engine installed and the built-in look applied.
// SetUp parses this view, builds its element tree, keeps every named element and hosts the root in
// a 300 x 200 window. Each test then drives that window with synthetic mouse and key messages. It
// finds menus through popup::open_context_menus, the tooltip through tooltip::open_tooltip and
// plain Popups through popup::open_popups. Deferred work runs through tests::pump_pending and
// timers fire through FakeClock. The Button at (10, 10)-(90, 34) owns both the ToolTip text and a
// four-item ContextMenu whose last item has a two-item submenu, and the Popup is placed against
// it.
const char* const menu_view = R"(<Canvas %ns%>
  <Button x:Name="owner" Canvas.Left="10" Canvas.Top="10" Width="80" Height="24" Content="Owner"
          ToolTip="Hello">
    <Button.ContextMenu>
      <ContextMenu x:Name="menu">
        <MenuItem x:Name="one" Header="_One"/>
        <MenuItem x:Name="two" Header="_Two"/>
        <MenuItem x:Name="lock" Header="_Lock" IsCheckable="True"/>
        <MenuItem x:Name="more" Header="_More">
          <MenuItem x:Name="x" Header="_X"/>
          <MenuItem x:Name="y" Header="_Y"/>
        </MenuItem>
      </ContextMenu>
    </Button.ContextMenu>
  </Button>
  <Popup x:Name="popup" PlacementTarget="{Binding ElementName=owner}">
    <Border x:Name="face" Width="30" Height="20" Background="Red"/>
  </Popup>
</Canvas>)";

// Fixture whose SetUp order matters: the desktop lock is taken first and released last, so the
// whole test, hooks included, runs while it is held.
class MarkupPopups : public PopupTest {
protected:
    // engine::install runs before the markup is parsed and applied, so the built-in look's
    // templates are in place when the elements are built.
    void SetUp() override {
        // Open menus put a low-level mouse hook in.
        input_lock_.emplace(tests::DesktopLock::foreground_and_input);
        rest_cursor_clear_of_the_windows();
        PopupTest::SetUp();
        engine::install();
        const NodePtr node = parse_view(menu_view);
        ASSERT_TRUE(node);
        root = Element::create(node->type);
        Element::apply_markup(root, node, nullptr);
        // The view must apply without a single diagnostic; anything reported fails the test before
        // any popup is opened.
        EXPECT_EQ(taken_diagnostics(), Lines{});
        // Looking up each name both checks that the markup produced it and keeps a strong
        // reference in elements, which the ownership test must clear before the items can expire.
        for (const char* name : {"owner", "menu", "one", "two", "lock", "more", "x", "y", "popup"}) {
            elements.push_back(Element::lookup_name(root, name));
            ASSERT_TRUE(elements.back()) << name;
        }
        // The host window sits at the screen origin, so element positions in the view are also
        // screen positions, as the Popup test's expected (10, 34) relies on.
        window = window_over(root, 0, 0, 300, 200);
    }
    // The base TearDown closes things first; the theme resources are then reset so the next test
    // starts without the built-in look, and leftover diagnostics are drained so they cannot leak
    // into it.
    void TearDown() override {
        PopupTest::TearDown();
        resources::set_theme_resources(nullptr);
        apply::take_diagnostics();
        input_lock_.reset();
    }

    ElementPtr get(std::string_view name) const { return Element::lookup_name(root, name); }

    // Keys go to the owner's window, not to a popup: the open menu handles them from there. The
    // lParam of 1 is a repeat count of one.
    void key(WPARAM virtual_key) { send(window, WM_KEYDOWN, virtual_key, 1); }

    // A mouse message at the middle of an element shown in a popup window.
    static void mouse_on(const PopupWindowPtr& popup, UINT message, const ElementPtr& element) {
        // Converts the element's screen centre into the popup's logical client coordinates. For a
        // centre at x 130, a window left of 100 and a scale of 1.5, the message goes to x 20.
        const auto at = host::element_screen_rect(element);
        ASSERT_TRUE(at);
        const RECT r = window_rect(popup->host()->hwnd());
        const double scale = popup->host()->state()->scale;
        mouse(popup->host(), message, ((at->left + at->right) / 2 - r.left) / scale,
              ((at->top + at->bottom) / 2 - r.top) / scale);
    }

    // Counts the open menu windows, the context menu plus each open submenu.
    static std::size_t open_menus() { return popup::open_context_menus().size(); }

    ElementPtr root;
    ElementList elements;
    HostWindowPtr window;

private:
    std::optional<tests::DesktopLock> input_lock_;
};

// The right button is released at (40, 20), inside the owner's (10, 10)-(90, 34), which opens its
// ContextMenu.
TEST_F(MarkupPopups, ARightClickOpensTheThemedMenuAndDownDownEnterClicksTheSecondItem) {
    const ElementPtr menu = get("menu");
    Lines clicks;
    Element::add_handler(menu, "Click", [&](const ElementPtr&, EventArgs& args) {
        clicks.push_back(*Element::name(args.source) + (open_menus() == 0 ? " after closing" : " while open"));
    });
    // Recorded so the test can check that showing the menu does not take activation from the
    // current window.
    const HWND active = GetActiveWindow();

    mouse(window, WM_RBUTTONUP, 40, 20);
    ASSERT_EQ(open_menus(), 1u);
    const PopupWindowPtr popup = popup::open_context_menus().front();
    const HWND hwnd = popup->host()->hwnd();
    EXPECT_EQ(class_of(hwnd), L"Tallowin_Popup");
    // The popup window's extended style must equal this exact set of bits plus layered.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), 0x08000088u | WS_EX_LAYERED);
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), window->hwnd());
    EXPECT_EQ(GetActiveWindow(), active);
    EXPECT_EQ(popup->host()->root(), menu);
    // The theme's template sized the menu: four items one above the other.
    const RECT r = window_rect(hwnd);
    // More than 16 pixels per item for four items shows the template's item faces gave the window
    // its height.
    EXPECT_GT(r.bottom - r.top, 4 * 16);
    for (const char* name : {"one", "two", "lock", "more"})
        EXPECT_EQ(Element::visual_root(get(name)), menu) << name << " is shown in the menu's window";

    // From no highlight, the first Down lights "one" and the second lights "two".
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_TRUE(highlighted(get("two")));
    // Enter closes the menu at once but delivers Click only on the next turn, so the handler sees
    // no open menus and records "after closing".
    key(VK_RETURN);
    EXPECT_EQ(clicks, Lines{}) << "invoked on the next turn";
    tests::pump_pending();
    EXPECT_EQ(clicks, (Lines{"two after closing"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(Element::get_bool(menu, PropertyIds::get().context_menu_is_open));
}

// The items of a menu that was never opened, and theirs, go with the
// element that owns the menu.
TEST_F(MarkupPopups, ItemsOfAMenuNeverOpenedGoWithItsOwner) {
    // Weak references, so the check itself keeps nothing alive; x and y live only under the
    // never-opened submenu.
    std::vector<std::pair<std::string, ElementWeak>> items;
    for (const char* name : {"one", "more", "x", "y"}) items.emplace_back(name, ElementWeak(get(name)));
    // elements holds strong references to every named element and would otherwise keep the items
    // alive.
    elements.clear();
    // Disconnecting the tree and dropping root and window releases the fixture's last strong
    // references to the owner and its menu.
    Element::disconnect_subtree(root);
    root = nullptr;
    window = nullptr;
    for (const auto& [name, item] : items) EXPECT_TRUE(item.expired()) << name;
}

TEST_F(MarkupPopups, AMouseClickOnAnItemClicksItOnceAfterTheMenuClosed) {
    const ElementPtr menu = get("menu");
    Lines clicks;
    Element::add_handler(menu, "Click", [&](const ElementPtr&, EventArgs& args) {
        clicks.push_back(*Element::name(args.source) + (open_menus() == 0 ? " after closing" : " while open"));
    });
    mouse(window, WM_RBUTTONUP, 40, 20);
    ASSERT_EQ(open_menus(), 1u);
    const PopupWindowPtr popup = popup::open_context_menus().front();
    // The move highlights "one", then the press and release on it click it.
    mouse_on(popup, WM_MOUSEMOVE, get("one"));
    mouse_on(popup, WM_LBUTTONDOWN, get("one"));
    mouse_on(popup, WM_LBUTTONUP, get("one"));
    // The click is deferred like a keyboard one, so it lands once and only after the menu has
    // closed.
    tests::pump_pending();
    EXPECT_EQ(clicks, (Lines{"one after closing"}));
    EXPECT_EQ(open_menus(), 0u);
}

// "L" is the access key taken from the "_Lock" header.
TEST_F(MarkupPopups, TheCheckableItemTogglesFromItsAccessKey) {
    const ElementPtr lock = get("lock");
    EventLog log;
    log.watch(lock, {"Checked", "Unchecked", "Click"});
    // The same open-and-press round runs twice: the first checks the item, the second unchecks it,
    // and each closes the menu.
    for (const bool expected : {true, false}) {
        mouse(window, WM_RBUTTONUP, 40, 20);
        ASSERT_EQ(open_menus(), 1u);
        key('L');
        tests::pump_pending();
        EXPECT_EQ(open_menus(), 0u);
        EXPECT_EQ(Element::get_bool(lock, PropertyIds::get().menu_item_is_checked), expected);
    }
    // Per round, Checked or Unchecked is raised before Click.
    EXPECT_EQ(log.take(), (Lines{"lock:Checked", "lock:Click", "lock:Unchecked", "lock:Click"}));
}

TEST_F(MarkupPopups, TheTemplatesSubmenuOpensOnHoverAfterTheDelayAndClosesWithLeft) {
    const ElementPtr more = get("more");
    // PART_Popup exists only because the theme's template gives an item that has items its submenu
    // Popup.
    const ElementPtr part = Element::lookup_name(more, "PART_Popup");
    ASSERT_TRUE(part) << "the theme gives an item with items its submenu template";
    EventLog log;
    log.watch(more, {"SubmenuOpened", "SubmenuClosed"});
    mouse(window, WM_RBUTTONUP, 40, 20);
    ASSERT_EQ(open_menus(), 1u);
    const PopupWindowPtr menu = popup::open_context_menus().front();

    mouse_on(menu, WM_MOUSEMOVE, more);
    EXPECT_TRUE(highlighted(more));
    // Hovering starts exactly one timer, for the menu show delay, and the submenu waits for it.
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{menu_show_delay()}));
    EXPECT_EQ(open_menus(), 1u);
    ASSERT_TRUE(FakeClock::fire(menu_show_delay()));
    ASSERT_EQ(open_menus(), 2u);
    // Index 1 is the submenu; the open list keeps the context menu first.
    const PopupWindowPtr sub = popup::open_context_menus()[1];
    EXPECT_EQ(sub->placement_target(), more);
    EXPECT_EQ(sub->anchor(), part);
    EXPECT_EQ(Element::visual_root(get("x")), sub->content()) << "the submenu's items are in its window";
    EXPECT_EQ(GetWindow(sub->host()->hwnd(), GW_OWNER), menu->host()->hwnd());
    // Right of the item, less the template's offset of -2.
    const RECT item_window = window_rect(menu->host()->hwnd());
    const auto item = host::element_screen_rect(more);
    ASSERT_TRUE(item);
    // The submenu's left edge is the item's right edge pulled back by the template's two pixels.
    EXPECT_EQ(window_rect(sub->host()->hwnd()).left, item->right - 2);
    // The item ends inside its menu's window, so the submenu overlaps the parent menu by those two
    // pixels.
    EXPECT_LT(item->right, item_window.right + 1);
    EXPECT_TRUE(Element::get_bool(more, PropertyIds::get().menu_item_is_submenu_open));

    // Left closes only the submenu; the context menu stays open.
    key(VK_LEFT);
    EXPECT_EQ(open_menus(), 1u);
    EXPECT_TRUE(sub->closed());
    EXPECT_FALSE(Element::get_bool(more, PropertyIds::get().menu_item_is_submenu_open));
    // Closing moves the submenu's content back under the template's Popup that lent it.
    EXPECT_EQ(Element::parent(sub->content()), part) << "the submenu's content is back in the template's Popup";
    EXPECT_EQ(log.take(), (Lines{"more:SubmenuOpened", "more:SubmenuClosed"}));
}

TEST_F(MarkupPopups, TheTextToolTipShowsInTheThemesToolTipAfterItsDelayAndGoesAfterItsTime) {
    // A move onto the owner at (40, 20) starts the tooltip's opening timer.
    mouse(window, WM_MOUSEMOVE, 40, 20);
    // The opening delay is the only pending timer, set to 400.
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{400}));
    ASSERT_TRUE(FakeClock::fire(400));
    // open_tooltip returns the ToolTip element built for the text "Hello".
    const ElementPtr tip = tooltip::open_tooltip();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(Element::attachment<TemplateState>(tip)) << "the theme's template applies";
    const auto windows = popup::open_popups();
    ASSERT_EQ(windows.size(), 1u);
    const HWND hwnd = windows.front().second->hwnd();
    // The tooltip window must carry this exact extended style set plus layered, which differs from
    // the menu's set.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), 0x080000A8u | WS_EX_LAYERED);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(Element::get_bool(tip, PropertyIds::get().tool_tip_is_open));

    // Once shown, the only pending timer is the 5000 one that hides the tooltip.
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{5000}));
    ASSERT_TRUE(FakeClock::fire(5000));
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(Element::get_bool(tip, PropertyIds::get().tool_tip_is_open));
    // A one-pixel move inside the same owner arms no new timer, so a timed-out tooltip stays
    // hidden.
    mouse(window, WM_MOUSEMOVE, 41, 20);
    EXPECT_EQ(FakeClock::pending(), (std::vector<std::uint32_t>{})) << "not again while the pointer stays";
}

TEST_F(MarkupPopups, IsOpenTrueThenFalseInOneTurnOpensNothingAndTrueOpensAtTheTarget) {
    const ElementPtr popup_element = get("popup");
    const PropertyId is_open = PropertyIds::get().popup_is_open;
    // True then false before the next turn cancel out: opening is deferred, so nothing is ever
    // shown.
    Element::set_value(popup_element, is_open, layer::local, Value::boolean(true));
    Element::set_value(popup_element, is_open, layer::local, Value::boolean(false));
    tests::pump_pending();
    EXPECT_EQ(popup::open_popups().size(), 0u);

    Element::set_value(popup_element, is_open, layer::local, Value::boolean(true));
    // Setting IsOpen only schedules the opening; the window appears when pending work runs.
    EXPECT_EQ(popup::open_popups().size(), 0u) << "opened on the next turn";
    tests::pump_pending();
    const auto windows = popup::open_popups();
    ASSERT_EQ(windows.size(), 1u);
    // Each open popup is paired with its content; here that is the Popup's Border.
    EXPECT_EQ(windows.front().first, get("face"));
    // Bottom of the owner, (10, 10)-(90, 34).
    const RECT r = window_rect(windows.front().second->hwnd());
    // The window's left equals the owner's left and its top equals the owner's bottom.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 34);
    Element::set_value(popup_element, is_open, layer::local, Value::boolean(false));
    tests::pump_pending();
    EXPECT_EQ(popup::open_popups().size(), 0u);
    // Closing returns the Border to the Popup element as its parent.
    EXPECT_EQ(Element::parent(get("face")), popup_element);
}

}  // namespace
