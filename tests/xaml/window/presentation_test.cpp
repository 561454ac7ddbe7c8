// The update pass: presenting a taskbar window, sizing to content, hidden
// windows, render targets kept and remade, the redraw of every window, the
// drop-down check, and screen coordinates.

#include <gtest/gtest.h>

#include "support/desktop_lock.h"
#include "window_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class HostPresentation : public WindowTest {};

std::wstring class_of(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

ElementPtr red_root() {
    const ElementPtr root = make("Border");
    set(root, "Border", "Background", solid(red_colour));
    return root;
}

TEST_F(HostPresentation, TaskbarWindowIsShownWithoutActivationAndPresentedAtItsClientSize) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr root = red_root();
    int loaded = 0;
    Element::add_handler(root, "Loaded", [&](const ElementPtr&, EventArgs&) { ++loaded; });
    const HostWindowPtr window = open(root);
    const HWND hwnd = window->hwnd();
    std::vector<UINT> activations;
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t, std::intptr_t)
                                             -> std::optional<std::intptr_t> {
        if (message == WM_ACTIVATE || message == WM_NCACTIVATE || message == WM_MOUSEACTIVATE)
            activations.push_back(message);
        return std::nullopt;
    });

    EXPECT_EQ(class_of(hwnd), L"Tallowin_Taskbar");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & (WS_POPUP | WS_CHILD | WS_CAPTION), WS_POPUP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)),
              static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED));
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 1);
    EXPECT_EQ(r.bottom - r.top, 1);
    EXPECT_FALSE(IsWindowVisible(hwnd));

    place_window(window, 300, 320, 200, 30);
    settle(window);
    const HWND foreground = GetForegroundWindow();
    host::counters() = {};
    HostWindow::show_no_activate(window);
    HostWindow::show_no_activate(window);
    tests::pump_pending();

    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(activations.empty());
    EXPECT_NE(GetForegroundWindow(), hwnd);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    EXPECT_GE(host::counters().presents, 1u);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 30);
    EXPECT_EQ(window->state()->client_width, 200u);
    EXPECT_EQ(window->state()->client_height, 30u);
    EXPECT_EQ(screen_pixel(301, 321), red);
    EXPECT_EQ(screen_pixel(499, 349), red);
    EXPECT_NE(screen_pixel(500, 350), red);
}

}  // namespace
