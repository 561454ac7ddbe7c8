#pragma once
// Shared pieces of the appbar tests: a shell that answers appbar messages as
// the test says and notes them, bar windows of the test's thread whose
// procedure runs the bar's message hook, and a taskbar that notes what the
// bar asks of it.

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../settings_scope.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tray/explorer.h"
#include "base/logging.h"

namespace appbar_tests {

// ---- The shell ----

struct ShellCall {
    std::uint32_t message = 0;
    appbar::AppBarData data;
};

// Answers ABM_QUERYPOS with the asked rectangle moved in by `query_inset`
// from its edge, and ABM_SETPOS with `set_inset` likewise.
struct FakeShell {
    std::vector<ShellCall> calls;
    std::int32_t query_inset = 0;
    std::int32_t set_inset = 0;

    std::vector<std::uint32_t> messages() const {
        std::vector<std::uint32_t> out;
        for (const auto& call : calls) out.push_back(call.message);
        return out;
    }
    std::size_t count(std::uint32_t message) const {
        std::size_t n = 0;
        for (const auto& call : calls) n += call.message == message;
        return n;
    }
};

inline FakeShell* fake_shell = nullptr;

inline tlx::PixelRect moved_in(tlx::PixelRect r, std::uint32_t edge, std::int32_t by) {
    switch (static_cast<AppBarEdge>(edge)) {
        case AppBarEdge::Left: r.left += by; r.right += by; break;
        case AppBarEdge::Top: r.top += by; r.bottom += by; break;
        case AppBarEdge::Right: r.left -= by; r.right -= by; break;
        case AppBarEdge::Bottom: r.top -= by; r.bottom -= by; break;
    }
    return r;
}

inline std::uintptr_t fake_message(std::uint32_t message, appbar::AppBarData& data) {
    if (!fake_shell) return 0;
    fake_shell->calls.push_back({message, data});
    if (message == ABM_QUERYPOS) data.rect = moved_in(data.rect, data.edge, fake_shell->query_inset);
    if (message == ABM_SETPOS) data.rect = moved_in(data.rect, data.edge, fake_shell->set_inset);
    return 1;
}

// An appbar sender for ExplorerHelper that sends nothing and answers 0
// (explorer::set_appbar_sender_for_thread(&quiet_explorer_sender)).
inline std::uintptr_t quiet_explorer_sender(std::uint32_t, HWND, std::intptr_t) {
    return 0;
}

// The fake shell answers the calling thread's appbar messages while this lives.
class ShellScope {
public:
    ShellScope() {
        fake_shell = &shell;
        appbar::set_message_function_for_thread(&fake_message);
    }
    ~ShellScope() {
        appbar::set_message_function_for_thread(nullptr);
        fake_shell = nullptr;
    }
    ShellScope(const ShellScope&) = delete;
    ShellScope& operator=(const ShellScope&) = delete;
    FakeShell shell;
};

// ---- The taskbar ----

struct FakeDictionary : appbar::Dictionary {
    int applied = 0;
    void apply_theme() override { ++applied; }
};

struct FakeWindowManager : appbar::WindowManager {
    int checks = 0;
    void schedule_screen_check() override { ++checks; }
};

// Notes what the bar asks of its owner, and gives the hook its bar,
// dictionary and window manager.
struct FakeTaskbar : appbar::Taskbar, AppBarOwner {
    std::shared_ptr<AppBarWindow> bar;
    std::shared_ptr<FakeDictionary> dictionary_ = std::make_shared<FakeDictionary>();
    std::shared_ptr<FakeWindowManager> window_manager_ = std::make_shared<FakeWindowManager>();
    std::vector<std::string> calls;

    std::shared_ptr<AppBarWindow> appbar_window() const override { return bar; }
    std::shared_ptr<appbar::Dictionary> dictionary() const override { return dictionary_; }
    std::shared_ptr<appbar::WindowManager> window_manager() const override { return window_manager_; }

    void screen_changed(const std::shared_ptr<AppBarWindow>& changed, ScreenChange kind) override {
        calls.push_back("screen_changed " + std::to_string(static_cast<int>(kind)) +
                        (changed == bar ? "" : " (other bar)"));
    }
    void set_hidden_for_arrange(bool hidden) override {
        calls.push_back(std::string("set_hidden_for_arrange ") + (hidden ? "true" : "false"));
    }
    void request_layout() override { calls.push_back("request_layout"); }
    void update_appbar_properties(const std::shared_ptr<AppBarWindow>& changed) override {
        calls.push_back("update_appbar_properties" + std::string(changed == bar ? "" : " (other bar)"));
    }
};

// ---- Bar windows ----

// A hidden top-level window of the calling thread whose procedure runs the
// hook it is given, as a taskbar's host window does.
class BarWindow {
public:
    BarWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &BarWindow::proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixAppBarTestWindow";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~BarWindow() {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    BarWindow(const BarWindow&) = delete;
    BarWindow& operator=(const BarWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    void set_hook(appbar::MessageHook hook) { hook_ = std::move(hook); }
    // The answers the hook gave, per message.
    std::vector<std::pair<unsigned, std::optional<std::intptr_t>>> answers;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<BarWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && self->hook_) {
            const auto hook = self->hook_;  // the hook may replace itself
            const auto answer = hook(hwnd, message, wparam, lparam);
            if (message >= WM_USER || message == WM_WINDOWPOSCHANGED || message == WM_DISPLAYCHANGE ||
                message == WM_SETTINGCHANGE || message == WM_SYSCOLORCHANGE || message == WM_DEVICECHANGE ||
                message == WM_DPICHANGED)
                self->answers.emplace_back(message, answer);
            if (answer) return *answer;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    HWND hwnd_ = nullptr;
    appbar::MessageHook hook_;
};

// A screen of the size given, on the real primary monitor.
inline screens::Screen test_screen(const tlx::PixelRect& bounds, bool primary = true,
                                   std::string name = "\\\\.\\DISPLAY1") {
    screens::Screen screen;
    screen.device_name = std::move(name);
    screen.bounds = bounds;
    screen.work_area = bounds;
    screen.monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    screen.is_primary = primary;
    return screen;
}

// A bar with its window, owner and hook, as a taskbar sets it up (sizes
// given, scale 1, placed once at its desired rectangle, then by mode).
struct TestBar {
    TestBar(const std::shared_ptr<AppBarManager>& manager, const screens::Screen& screen, AppBarEdge edge,
            AppBarMode mode, double thickness, bool finish_set_up = true) {
        bar = AppBarWindow::create(manager, screen, edge, mode);
        bar->set_window(window.hwnd());
        bar->set_width(thickness);
        bar->set_height(thickness);
        taskbar->bar = bar;
        bar->set_owner(taskbar);
        window.set_hook(appbar::message_hook(taskbar));
        if (!finish_set_up) return;
        bar->set_position(bar->desired_rect());
        switch (mode) {
            case AppBarMode::None: manager->add_unreserved_bar(bar); break;
            case AppBarMode::AutoHide: manager->add_auto_hide_bar(bar); break;
            case AppBarMode::Normal: bar->register_bar(); break;
        }
        bar->set_setting_up(false);
        taskbar->calls.clear();
    }
    BarWindow window;
    std::shared_ptr<FakeTaskbar> taskbar = std::make_shared<FakeTaskbar>();
    std::shared_ptr<AppBarWindow> bar;
};

inline tlx::PixelRect window_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace appbar_tests
