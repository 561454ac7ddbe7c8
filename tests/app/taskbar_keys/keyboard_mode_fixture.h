#pragma once
// A real bar for the keyboard mode's tests: the notification area's bar
// fixture (the program's view, the tray service, an icon owner in another
// process), opened through a window manager that the thread's run record
// names, with a tasks service that lists windows of a helper program.

#include <windows.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/clock/calendar.h"
#include "app/core/app.h"
#include "app/core/hotkeys.h"
#include "app/core/window_manager.h"
#include "app/taskbar_keys/taskbar_keys.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_items.h"
#include "shell/runtime/dispatcher.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/screen_input.h"
#include "xaml/popup/context_menu.h"
#include "xaml/styling/apply.h"
#include "xaml/tree/attachments.h"
#include "xaml/window/focus.h"

#include "../tasks/task_controls_support.h"
#include "../tasks/task_test_support.h"
#include "../tray/tray_bar_fixture.h"
#include "../tray/tray_messages.h"

namespace keyboard_mode_tests {

// A small topmost window of this thread that a click never activates, for
// a mouse button that is to end a keyboard mode by itself: whatever the
// pointer was left on gets no click (a task button's middle click starts
// another copy of its program or closes its window, and the foreground
// moves when the system gets round to it), and the release is over once
// this window has read it.
class ClickCatcher {
public:
    ClickCatcher() {
        static const ATOM atom = [] {
            WNDCLASSW window_class{};
            window_class.lpfnWndProc = &ClickCatcher::procedure;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"TallowixTestClickCatcher";
            return RegisterClassW(&window_class);
        }();
        centre_ = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 3};
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, MAKEINTATOM(atom), L"",
                                  WS_POPUP, centre_.x - 20, centre_.y - 20, 40, 40, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        if (window_) ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    ~ClickCatcher() {
        if (window_) DestroyWindow(window_);
    }
    ClickCatcher(const ClickCatcher&) = delete;
    ClickCatcher& operator=(const ClickCatcher&) = delete;

    // The pointer brought to the window, which is the one at the point.
    testing::AssertionResult point_at() const {
        if (!window_) return testing::AssertionFailure() << "no window to click: " << GetLastError();
        tests::send_mouse(centre_.x, centre_.y, 0);
        if (tests::pump_until([&] { return WindowFromPoint(centre_) == window_; }, 60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the point is covered by "
                                           << tests::describe_window(WindowFromPoint(centre_));
    }
    void press_middle() const { tests::send_mouse(centre_.x, centre_.y, MOUSEEVENTF_MIDDLEDOWN); }
    // The middle button released: once the window has read the release and
    // the system has the button up, nothing of the click is still to come.
    testing::AssertionResult release_middle() const {
        const std::size_t before = middle_releases_;
        tests::send_mouse(centre_.x, centre_.y, MOUSEEVENTF_MIDDLEUP);
        if (tests::pump_until([&] {
                return middle_releases_ > before && (GetAsyncKeyState(VK_MBUTTON) & 0x8000) == 0;
            }, 60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the middle button's release never arrived (read "
                                           << middle_releases_ - before << " times, the button "
                                           << ((GetAsyncKeyState(VK_MBUTTON) & 0x8000) ? "down" : "up") << ")";
    }

    // The middle button released while this thread dispatches nothing: the
    // system has it up, and the window reads the release later.
    testing::AssertionResult release_middle_unread() const {
        tests::send_mouse(centre_.x, centre_.y, MOUSEEVENTF_MIDDLEUP);
        if (tests::wait_until([] { return (GetAsyncKeyState(VK_MBUTTON) & 0x8000) == 0; }, 60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the middle button still reads down";
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
        if (message == WM_MBUTTONUP) ++middle_releases_;
        return DefWindowProcW(window, message, w, l);
    }
    static inline std::size_t middle_releases_ = 0;
    HWND window_ = nullptr;
    POINT centre_{};
};

class KeyboardMode : public tray_bar_tests::TrayOnTheBar {
protected:
    void SetUp() override {
        TrayOnTheBar::SetUp();
        if (HasFatalFailure()) return;
        task_controls::register_types();
        taskbar_keys::exit_keyboard_mode();
        program = tests::start_program({}, 4);
        ASSERT_EQ(program.windows.size(), 4u);
        for (HWND w : program.windows) ASSERT_TRUE(w);
    }

    void TearDown() override {
        taskbar_keys::exit_keyboard_mode();
        popup::close_context_menus();
        if (calendar::is_open()) calendar::close(false);
        if (manager) manager->close_taskbars();
        app::set_thread_window_manager({});
        // What applying the bar's views reported stays with this test.
        apply::take_diagnostics();
        manager.reset();
        program = {};
        TrayOnTheBar::TearDown();
    }

    // The first `count` windows of the helper program.
    std::vector<HWND> windows(std::size_t count) const {
        return {program.windows.begin(), program.windows.begin() + static_cast<std::ptrdiff_t>(count)};
    }
    HWND window(int n) const { return program.windows.at(static_cast<std::size_t>(n - 1)); }

    // The primary screen's bar as the run opens it, its task list listing
    // these windows, laid out until it shows a button for each.
    std::shared_ptr<taskbar::Taskbar> open_managed(const std::vector<HWND>& listed) {
        services->tasks = tests::service_listing(listed);
        WindowManager::Environment environment;
        environment.all_screens = [] { return std::vector<screens::Screen>{screens::primary_screen()}; };
        environment.primary_screen = [] { return screens::primary_screen(); };
        manager = WindowManager::create(services, environment);
        manager->open_taskbars();
        app::set_thread_window_manager(manager);
        auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->primary_taskbar());
        if (!bar) return nullptr;
        bars.push_back(bar);
        if (!settle_until([&] { return buttons(bar).size() == listed.size(); })) {
            ADD_FAILURE() << "the bar shows " << buttons(bar).size() << " task buttons, not " << listed.size();
            return nullptr;
        }
        return bar;
    }

    bool settle_until(const std::function<bool()>& done) {
        return tests::pump_until([&] {
            settle();
            return done();
        }, 30000);
    }

    static std::vector<xaml::ElementPtr> buttons(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return taskbar_keys::collect_items(bar->root(), taskbar_keys::KeyboardModeTarget::Tasks);
    }

    ApplicationWindowPtr record(HWND window) const { return services->tasks->find_window(window); }

    // The window the tasks service takes for the active one.
    void make_active(HWND window) {
        for (const ApplicationWindowPtr& other : services->tasks->windows())
            if (other->state() == ApplicationWindowState::Active) other->set_state(ApplicationWindowState::Inactive);
        record(window)->set_state(ApplicationWindowState::Active);
    }

    bool bring_to_front(HWND window) {
        return tests::pump_until([&] {
            if (GetForegroundWindow() == window) return true;
            SetForegroundWindow(window);
            return false;
        }, 30000);
    }

    // The window leaves the tasks service; the bar shows `left` buttons.
    bool remove_window(const std::shared_ptr<taskbar::Taskbar>& bar, HWND window, std::size_t left) {
        services->tasks->remove_window(window);
        return settle_until([&] { return buttons(bar).size() == left; });
    }

    static void edit(const std::function<void(zq_settings::SettingsEdit&)>& change) {
        zq_settings::SettingsEdit e;
        change(e);
        zq_settings::update(std::move(e));
    }

    static bool cues_shown(const std::shared_ptr<taskbar::Taskbar>& bar) {
        const auto state = xaml::Element::attachment<xaml::FocusState>(bar->root());
        return state && state->show_focus_cues;
    }

    tests::Program program;
    std::shared_ptr<WindowManager> manager;
};

}  // namespace keyboard_mode_tests
