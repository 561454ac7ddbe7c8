// What the task buttons do to other programs' windows. Nothing here waits
// long for a hung window: system commands give up waiting for an answer
// after 200 ms (at once for a hung window) and then wait in the window's
// queue, and windows of other threads are shown asynchronously.

#include "shell/tasks/tasks.h"

#include <windows.h>

#include <fmt/format.h>

#include "shell/runtime/dispatcher.h"
#include "base/logging.h"
#include "shell/tasks/tasks_internal.h"

namespace {

constexpr UINT close_follow_up_ms = 3000;

// ShowWindow's answer (whether the window was visible before) without
// waiting for the window's thread: ShowWindow itself waits for another
// thread's window to handle the change, and a hung program would hold the
// user-interface thread there.
bool show_window(HWND window, int command) {
    const bool was_visible = IsWindowVisible(window) != FALSE;
    ShowWindowAsync(window, command);
    return was_visible;
}

void bring_last_popup_forward(HWND window) {
    SetForegroundWindow(GetLastActivePopup(window));
}

}  // namespace

namespace tasks {

tlx::TimeLimit window_answer_limit{200};

bool send_system_command(HWND window, unsigned command) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_SYSCOMMAND, command, 0, SMTO_ABORTIFHUNG, window_answer_limit.milliseconds(),
                            &answer) != 0)
        return true;
    PostMessageW(window, WM_SYSCOMMAND, command, 0);
    return false;
}

unsigned window_show_command(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return 0;
    return placement.showCmd;
}

void remove_if_closed(const std::weak_ptr<TasksService>& service, HWND handle) {
    const std::shared_ptr<TasksService> alive = service.lock();
    if (!alive || IsWindow(handle)) return;
    logging::log(logging::debug, fmt::format("TasksService: Removing window {:#x}: it was closed without notice",
                                             detail::handle_value(handle)));
    alive->remove_window(handle);
}

}  // namespace tasks

void ApplicationWindow::activate() {
    if (IsIconic(handle_)) {
        tasks::send_system_command(handle_, SC_RESTORE);
        bring_last_popup_forward(handle_);
        return;
    }
    if (tasks::window_show_command(handle_) != SW_SHOWMAXIMIZED || !show_window(handle_, SW_MAXIMIZE))
        show_window(handle_, SW_SHOW);
    bring_last_popup_forward(handle_);
    if (state_ == ApplicationWindowState::Flashing) {
        state_ = ApplicationWindowState::Active;
        raise_property_changed(window_property::state);
    }
}

void ApplicationWindow::start_move() {
    activate();
    tasks::send_system_command(handle_, SC_MOVE);
}

void ApplicationWindow::maximize() {
    if (!show_window(handle_, SW_MAXIMIZE)) tasks::send_system_command(handle_, SC_RESTORE);
    bring_last_popup_forward(handle_);
}

bool ApplicationWindow::can_minimize() const {
    return (GetWindowLongW(handle_, GWL_STYLE) & WS_MINIMIZEBOX) != 0 && IsWindowEnabled(handle_);
}

void ApplicationWindow::minimize() {
    if (!can_minimize()) return;
    AllowSetForegroundWindow(process_id());
    PostMessageW(handle_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

std::optional<dispatcher::TimerId> ApplicationWindow::close() {
    bring_last_popup_forward(handle_);
    if (tasks::send_system_command(handle_, SC_CLOSE)) return std::nullopt;
    // Not answered in time: the follow-up looks again.
    return dispatcher::set_timer(close_follow_up_ms, false,
                                 [service = service_, handle = handle_] { tasks::remove_if_closed(service, handle); });
}
