#include "app/core/explorer_monitor.h"

#include <windows.h>

#include "app/core/app_records.h"
#include "app/core/window_manager.h"
#include "app/desktops/virtual_desktops.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/appbars/appbar.h"
#include "shell/immersive/immersive.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/shell_mode.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/explorer.h"

namespace explorer_monitor {

namespace {

struct State {
    std::weak_ptr<WindowManager> window_manager;
    std::weak_ptr<AppServices> services;
    HWND window = nullptr;
    UINT taskbar_created = 0;
    // The reaction's timer, armed by the first broadcast of a burst.
    std::optional<dispatcher::TimerId> reaction_timer;
};

tlx::PerThread<State> states;
tlx::PerThread<std::function<SessionEnd()>> session_end_checks;

bool under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// Whether a WM_ENDSESSION that says the session ends is the system's.
bool session_end_confirmed() {
    const std::function<SessionEnd()>* check = session_end_checks.get();
    const SessionEnd said = check && *check ? (*check)() : system_session_end();
    if (said == SessionEnd::confirmed) return true;
    if (said == SessionEnd::denied) return false;
    // The system sends it from another thread; a post is another program's.
    return InSendMessageEx(nullptr) != ISMEX_NOSEND;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Any program can ask the window to close; only its own thread ends it.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    State* state = states.get();
    if (message == WM_ENDSESSION && wparam && state && state->window == window) {
        if (session_end_confirmed()) {
            on_session_end(state->services);
        } else {
            logging::log(logging::debug, "ExplorerMonitor: Ignored an end of the session the system does not confirm");
        }
        return 0;
    }
    if (state && state->window == window && state->taskbar_created != 0 && message == state->taskbar_created &&
        !state->reaction_timer) {
        auto react = [window_manager = state->window_manager, services = state->services] {
            if (State* live = states.get()) live->reaction_timer.reset();
            on_taskbar_created(window_manager, services);
        };
        state->reaction_timer = dispatcher::set_timer(coalescing_ms, false, std::move(react));
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void create(const std::shared_ptr<WindowManager>& window_manager, const std::shared_ptr<AppServices>& services) {
    State* state = states.get();
    if (!state || state->window) return;
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    HWND window = winhelpers::create_hidden_window(L"Tallowin_ExplorerMonitor", &window_proc, 0, nullptr);
    if (!window) return;
    *state = State{window_manager, services, window, taskbar_created, std::nullopt};
}

void destroy() {
    State* state = states.get();
    if (!state) return;
    State taken = std::move(*state);
    *state = State{};
    if (taken.reaction_timer) dispatcher::kill_timer(*taken.reaction_timer);
    if (taken.window) DestroyWindow(taken.window);
}

HWND window() {
    const State* state = states.get();
    return state ? state->window : nullptr;
}

std::optional<dispatcher::TimerId> pending_reaction() {
    const State* state = states.get();
    return state ? state->reaction_timer : std::nullopt;
}

void on_taskbar_created(const std::weak_ptr<WindowManager>& window_manager, const std::weak_ptr<AppServices>& services) {
    // A new shell: the clock's click asks for the shell's classes again.
    immersive::on_shell_restarted();
    const auto manager = window_manager.lock();
    const auto live = services.lock();
    if (!manager || !live) return;
    if (app::running_as_shell()) {
        app::set_running_as_shell(app::no_shell_window());
        if (const auto explorer = live->explorer()) explorer->set_explorer_taskbar_hidden(true);
    }
    manager->reopen_taskbars();
    if (live->tasks) {
        live->tasks->stop();
        live->tasks->start();
    }
    logging::log(logging::debug, "ExplorerMonitor: Handled TaskbarCreated");
}

SessionEnd system_session_end() {
    if (GetSystemMetrics(SM_SHUTTINGDOWN) != 0) return SessionEnd::confirmed;
    return under_wine() ? SessionEnd::unconfirmable : SessionEnd::denied;
}

void set_session_end_check_for_thread(std::function<SessionEnd()> check) {
    if (auto* slot = session_end_checks.get()) *slot = std::move(check);
}

void on_session_end(const std::weak_ptr<AppServices>& services) {
    // Once this returns the system may end the process at any moment, so
    // what would outlive it is given back here, before the usual exit: the
    // windows held hidden on other desktops, Explorer's taskbar with its
    // own state, and, as the shell, the work areas. The run then ends as
    // it always does, should the process be given the time.
    logging::log(logging::info, "ExplorerMonitor: The session is ending; giving the desktop back");
    if (const auto live = services.lock()) {
        if (live->virtual_desktops) live->virtual_desktops->shutdown();
        if (const auto explorer = live->explorer()) explorer->set_explorer_taskbar_hidden(false);
        if (app::running_as_shell() && live->appbars) live->appbars->restore_work_areas();
    }
    PostQuitMessage(0);
}

}  // namespace explorer_monitor
