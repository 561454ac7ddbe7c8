// Popup windows: the window a context menu opens in, size limits by kind,
// placement at opening and after the content changed size, closing with the
// content given back, and windows that cannot be made.

#include <gtest/gtest.h>

#include <cmath>

#include "popup_support.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using popup::PopupWindow;
using popup::PopupWindowPtr;

class PopupWindowTest : public MenuScene {};

TEST_F(PopupWindowTest, ARightClickOpensTheMenuInAnOwnedTopmostWindowThatNeverActivates) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    rest_cursor_clear_of_the_windows();
    show_scene();
    log.watch(menu, {"Opened", "Loaded"});
    const HWND foreground = GetForegroundWindow();
    const HWND active = GetActiveWindow();

    right_click_owner();
    const PopupWindowPtr popup = the_menu();
    ASSERT_TRUE(popup);
    const HWND hwnd = popup->host()->hwnd();
    EXPECT_EQ(class_of(hwnd), L"Tallowin_Popup");
    // (Windows adds WS_CLIPSIBLINGS to every popup window.)
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & ~(WS_VISIBLE | WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), 0x08000088u | WS_EX_LAYERED);
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), window->hwnd());
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(popup->host()->root(), menu);
    EXPECT_EQ(popup->kind(), popup::PopupKind::Menu);
    EXPECT_EQ(popup->placement_target(), owner);

    // Nothing took the activation or the foreground, and a click into the
    // menu would not either.
    EXPECT_EQ(GetForegroundWindow(), foreground);
    EXPECT_EQ(GetActiveWindow(), active);
    EXPECT_NE(GetActiveWindow(), hwnd);
    EXPECT_EQ(send(popup->host(), WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(window->hwnd()),
                   MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              MA_NOACTIVATE);

    // The menu's state, and its place: the default MousePoint at the cursor
    // where it opened, on the monitor.
    EXPECT_TRUE(Element::get_bool(menu, PropertyIds::get().context_menu_is_open));
    EXPECT_EQ(Element::get_value(menu, PropertyIds::get().context_menu_placement_target).as_element(), owner);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"menu:Loaded", "menu:Opened"}));
    const RECT r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 60);
    const popup::ScreenPoint at = popup::place_popup(*popup->placement(), 100, 60);
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
    EXPECT_EQ(popup->placement()->mode, popup::mode::mouse_point);
    EXPECT_FALSE(popup->follows_target());
}

TEST_F(PopupWindowTest, ContentIsMeasuredWithinTheLimitsOfItsKind) {
    use_fake_text({1000, 1000});
    show_scene();
    const popup::MonitorRects screen = popup::monitor_at({0, 0});
    const ElementPtr text = make("TextBlock");
    auto opened = PopupWindow::open(request(text, owner, popup::PopupKind::ToolTip, popup::mode::bottom));
    ASSERT_TRUE(opened);
    // The first measure is the one that sizes the window.
    ASSERT_FALSE(FakeText::offered.empty());
    EXPECT_EQ(FakeText::offered.front().width, screen.monitor.width() * 0.75);
    EXPECT_EQ(FakeText::offered.front().height, screen.monitor.height() * 0.75);
    PopupWindow::close(*opened);

    // A menu is limited only to the height of the work area; the caller's
    // limits hold where they are smaller.
    FakeText::offered.clear();
    popup::OpenRequest menu_request = request(text, owner, popup::PopupKind::Menu, popup::mode::bottom);
    opened = PopupWindow::open(menu_request);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(std::isinf(FakeText::offered.front().width));
    EXPECT_EQ(FakeText::offered.front().height, screen.work.height());
    PopupWindow::close(*opened);
    FakeText::offered.clear();
    menu_request.kind = popup::PopupKind::Popup;
    menu_request.max_width = 120;
    menu_request.max_height = 1e9;
    opened = PopupWindow::open(menu_request);
    ASSERT_TRUE(opened);
    EXPECT_EQ(FakeText::offered.front().width, 120);
    EXPECT_EQ(FakeText::offered.front().height, screen.monitor.height() * 0.75);
    PopupWindow::close(*opened);
}

// A DPI change rescales a popup whose content is larger than its limits:
// the limits follow the scale, so the window stays within three quarters
// of the monitor, whatever DPI the message claims.
TEST_F(PopupWindowTest, ADpiChangeRecomputesTheLimitsOfTheContent) {
    show_scene();
    const popup::MonitorRects screen = popup::monitor_at({0, 0});
    const ElementPtr content = sized(4000, 4000);
    auto opened = PopupWindow::open(request(content, owner, popup::PopupKind::Popup, popup::mode::bottom));
    ASSERT_TRUE(opened);
    const PopupWindowPtr p = *opened;
    const HWND hwnd = p->host()->hwnd();
    const LONG widest = static_cast<LONG>(std::ceil(screen.monitor.width() * 0.75));
    const LONG tallest = static_cast<LONG>(std::ceil(screen.monitor.height() * 0.75));
    for (const WORD dpi : {192, 65535, 96}) {
        send(p->host(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), 0);
        settle(p->host());
        tests::pump_pending();
        const RECT r = window_rect(hwnd);
        EXPECT_LE(r.right - r.left, widest) << dpi;
        EXPECT_LE(r.bottom - r.top, tallest) << dpi;
        EXPECT_GE(r.right - r.left, widest - 5) << dpi << ": the content still fills the limits";
        EXPECT_EQ(p->host()->state()->max_content_width, screen.monitor.width() * 0.75 / p->host()->state()->scale)
            << dpi;
    }
    PopupWindow::close(p);
}

TEST_F(PopupWindowTest, ClosingGivesTheContentBackToItsAnchorOnce) {
    show_scene();
    const ElementPtr anchor = named("Border", "anchor");
    Element::add_child(anchor, sized(1, 1));
    Element::add_child(root, anchor);
    const ElementPtr content = named("Border", "content");
    set_size(content, 40, 30);
    log.watch(content, {"Loaded", "Unloaded"});

    auto opened = PopupWindow::open(request(content, owner, popup::PopupKind::Popup, popup::mode::bottom, anchor));
    ASSERT_TRUE(opened);
    const PopupWindowPtr p = *opened;
    EXPECT_EQ(Element::logical_parent(content), anchor);
    EXPECT_EQ(Element::parent(content), nullptr);
    EXPECT_TRUE(p->follows_target());
    EXPECT_EQ(log.take(), (std::vector<std::string>{"content:Loaded"}));
    // Bottom of the owner: its screen rectangle is (10, 10)-(70, 30).
    const RECT r = window_rect(p->host()->hwnd());
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(r.bottom - r.top, 30);

    const HWND hwnd = p->host()->hwnd();
    PopupWindow::close(p);
    EXPECT_TRUE(p->closed());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"content:Unloaded"}));
    EXPECT_EQ(Element::logical_parent(content), nullptr);
    EXPECT_EQ(Element::children(anchor).back(), content);
    EXPECT_EQ(Element::child_count(anchor), 2u);
    PopupWindow::close(p);
    EXPECT_EQ(Element::child_count(anchor), 2u) << "a second close does nothing";
    EXPECT_EQ(log.take(), (std::vector<std::string>{}));
}

TEST_F(PopupWindowTest, AContentThatChangesSizeKeepsItsPlacementRules) {
    show_scene();
    const ElementPtr content = sized(40, 30);
    // Right of the owner: its left edge follows the owner's right edge at 70.
    auto opened = PopupWindow::open(request(content, owner, popup::PopupKind::Popup, popup::mode::top));
    ASSERT_TRUE(opened);
    const PopupWindowPtr p = *opened;
    const HWND hwnd = p->host()->hwnd();
    RECT r = window_rect(hwnd);
    // Top near the screen's top edge flips below the owner.
    EXPECT_EQ(r.top, 30);
    set_size(content, 80, 5);
    settle(p->host());
    ASSERT_TRUE(tests::pump_until([&] { return window_rect(hwnd).right - window_rect(hwnd).left == 80; }));
    r = window_rect(hwnd);
    EXPECT_EQ(r.bottom - r.top, 5);
    const popup::ScreenPoint at = popup::place_popup(*p->placement(), 80, 5);
    EXPECT_EQ(r.left, at.x);
    EXPECT_EQ(r.top, at.y);
    EXPECT_EQ(at.y, 5) << "a short popup fits above the owner";
    PopupWindow::close(p);
}

TEST_F(PopupWindowTest, APopupWindowThatCannotBeMadeLeavesEverythingClosedAndTheThreadGoesOn) {
    show_scene();
    tests::LogCapture captured;
    log.watch(menu, {"Opened", "Loaded"});
    const ElementPtr anchor = make("Border");
    const ElementPtr content = sized(10, 10);
    {
        RefusePopupWindows refuse;
        auto opened = PopupWindow::open(request(content, owner, popup::PopupKind::Popup, popup::mode::bottom, anchor));
        ASSERT_FALSE(opened);
        EXPECT_EQ(Element::children(anchor), (ElementList{content})) << "the content is back with its anchor";

        // A context menu: nothing opens and nothing is left half open.
        right_click_owner();
        EXPECT_EQ(popup::open_context_menus().size(), 0u);
        EXPECT_FALSE(Element::get_bool(menu, PropertyIds::get().context_menu_is_open));
        EXPECT_EQ(Element::get_value(menu, PropertyIds::get().context_menu_placement_target).as_element(), nullptr);
        EXPECT_FALSE(popup::is_open_context_menu(menu));
        EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
        EXPECT_EQ(log.take(), (std::vector<std::string>{}));
        EXPECT_GE(RefusePopupWindows::refused, 2);
    }
    bool created = false, shown = false;
    for (const std::string& text : captured.texts()) {
        created = created || text.rfind("Unable to create a Tallowin_Popup window: HRESULT(0x", 0) == 0;
        shown = shown || text.rfind("Popup: ContextMenu#menu was not shown: CreateWindowExW", 0) == 0;
    }
    EXPECT_TRUE(created);
    EXPECT_TRUE(shown);

    // Once windows can be made again, the same menu opens.
    ASSERT_TRUE(open_menu());
    EXPECT_TRUE(Element::get_bool(menu, PropertyIds::get().context_menu_is_open));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"menu:Loaded", "menu:Opened"}));
}

}  // namespace
