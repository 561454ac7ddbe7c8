#pragma once
// What the host-window tests share: a fixture that owns the thread's
// graphics, starts every test with no window parts installed and zeroed
// counters and destroys the test's windows at its end; the taskbar's
// window parameters; small scenes with buttons on a canvas; messages sent
// or posted to a window at logical points; an event log that handlers
// write; and pixels read from the screen.

#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "../render/render_support.h"
#include "support/message_loop.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/hooks.h"
#include "xaml/window/host_window.h"
#include "xaml/window/mouse_input.h"
#include "xaml/window/presentation.h"
#include "xaml/window/routed_events.h"
#include "xaml/window/window_proc.h"

namespace xaml::test {

using host::HostWindow;
using host::HostWindowPtr;

inline host::WindowParams taskbar_params() {
    return {nullptr, "Tallowix", "Tallowin_Taskbar", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST};
}

inline host::WindowParams framed_params() {
    return {nullptr, "Framed", "TallowixTest_Framed", WS_OVERLAPPEDWINDOW, 0};
}

class WindowTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        saved_hooks_ = host::hooks();
        host::set_hooks({});
        tests::pump_pending();
        host::counters() = {};
    }
    void TearDown() override {
        for (const HostWindowPtr& window : windows_) HostWindow::destroy(window);
        windows_.clear();
        tests::pump_pending();
        host::set_hooks(saved_hooks_);
        RenderTest::TearDown();
    }

    // A new window over the root, kept until the test ends.
    HostWindowPtr open(const ElementPtr& root, const host::WindowParams& params = taskbar_params(),
                       bool layered = true) {
        auto made = HostWindow::create(root, params, layered);
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
        if (!made.ok()) return nullptr;
        windows_.push_back(*made);
        return *made;
    }

    // Moves and sizes the window (device pixels) without activating it.
    static void place_window(const HostWindowPtr& window, int x, int y, int w, int h) {
        SetWindowPos(window->hwnd(), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // Runs the window's messages until no deferred pass is pending.
    static void settle(const HostWindowPtr& window) {
        ASSERT_TRUE(tests::pump_until([&] { return !window->state()->layout_pending; }));
    }

    static void change_hooks(void (*edit)(host::Hooks&)) {
        host::Hooks h = host::hooks();
        edit(h);
        host::set_hooks(h);
    }

private:
    host::Hooks saved_hooks_;
    std::vector<HostWindowPtr> windows_;
};

// A Button on the canvas whose face is a Border with that background (so
// that it is hit), at (x, y) with that size.
inline ElementPtr button_on(const ElementPtr& canvas, double x, double y, double w, double h,
                            std::string_view type = "Button") {
    const ElementPtr button = put(canvas, type, x, y, w, h);
    const ElementPtr face = make("Border");
    set(face, "Border", "Background", solid(green_colour));
    Element::add_child(button, face);
    return button;
}

// A named element of the type, added to the parent.
inline ElementPtr child(const ElementPtr& parent, std::string_view type, std::string_view name) {
    const ElementPtr e = named(type, name);
    Element::add_child(parent, e);
    return e;
}

inline LPARAM client_point(const HostWindowPtr& window, double x, double y) {
    const double scale = window->state()->scale;
    return MAKELPARAM(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

inline LRESULT send(const HostWindowPtr& window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendMessageW(window->hwnd(), message, wparam, lparam);
}

// A mouse message at a point in logical units.
inline void mouse(const HostWindowPtr& window, UINT message, double x, double y) {
    send(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0, client_point(window, x, y));
}

// Handlers that write "<element name>:<event>" lines.
struct EventLog {
    std::vector<std::string> lines;

    void watch(const ElementPtr& element, const std::vector<std::string_view>& events) {
        for (std::string_view event : events) {
            Element::add_handler(element, event, [this](const ElementPtr& e, EventArgs& args) {
                const SharedText name = Element::name(e);
                lines.push_back((name ? *name : Element::fmt_display(e)) + ":" + *args.name);
            });
        }
    }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// Every mouse event name a handler may see.
inline const std::vector<std::string_view> mouse_events{
    "PreviewMouseDown",   "PreviewMouseLeftButtonDown", "PreviewMouseRightButtonDown", "PreviewMouseUp",
    "PreviewMouseLeftButtonUp", "PreviewMouseRightButtonUp", "MouseDown", "MouseLeftButtonDown",
    "MouseRightButtonDown", "MouseUp", "MouseLeftButtonUp", "MouseRightButtonUp", "Click", "MouseDoubleClick",
    "ContextMenuOpening"};

inline bool is_mouse_over(const ElementPtr& e) {
    return Element::get_bool(e, PropertyIds::get().ui_element_is_mouse_over);
}
inline bool is_pressed(const ElementPtr& e) { return Element::get_bool(e, PropertyIds::get().button_base_is_pressed); }

// A pixel of the screen.
inline Bgra screen_pixel(int x, int y) {
    const HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return {GetBValue(c), GetGValue(c), GetRValue(c), 255};
}

// The screen pixel once it shows `expected`, else the last one read after a
// generous wait: the display shows a presented frame a moment later, and
// later still on a busy machine.
inline Bgra screen_pixel_when(int x, int y, Bgra expected) {
    Bgra seen = screen_pixel(x, y);
    tests::pump_until(
        [&] {
            seen = screen_pixel(x, y);
            return seen == expected;
        },
        10000);
    return seen;
}

}  // namespace xaml::test
