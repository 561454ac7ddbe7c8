#pragma once
// The Explorer-restart monitor: a hidden top-level window that receives the
// "TaskbarCreated" broadcast Explorer sends when it starts. The reaction: as
// the shell, notice whether a shell exists now and then hide Explorer's new
// taskbar; re-open every taskbar; restart the tasks service.
//
// Being a top-level window it also hears the end of the session
// (WM_ENDSESSION), after which the system may end the process at any
// moment: it then gives back at once what would outlive the process and
// ends the run. Any program can send or post WM_ENDSESSION, so it counts
// only when the system confirms that the session is ending; where the
// system cannot say (Wine), only when it was sent, as the system sends it,
// and not posted.
//
// Any program may broadcast "TaskbarCreated", and a burst of them costs one
// reaction: the first broadcast arms a short timer, those that arrive before
// it runs add nothing. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "shell/runtime/dispatcher.h"

typedef struct HWND__* HWND;

class WindowManager;
struct AppServices;

namespace explorer_monitor {

// Creates the thread's monitor window of class "Tallowin_ExplorerMonitor"
// unless the thread has one; without a window there is no monitor.
void create(const std::shared_ptr<WindowManager>& window_manager, const std::shared_ptr<AppServices>& services);
// Destroys the thread's monitor window and forgets its links; the class
// stays registered.
void destroy();

// The thread's monitor window, or none.
HWND window();
// How long after the first broadcast of a burst the reaction runs.
inline constexpr std::uint32_t coalescing_ms = 500;

// The timer of the reaction that waits, if any.
std::optional<dispatcher::TimerId> pending_reaction();

// The reaction; nothing when either record is gone.
void on_taskbar_created(const std::weak_ptr<WindowManager>& window_manager, const std::weak_ptr<AppServices>& services);

// What the system says of the session's end when WM_ENDSESSION arrives:
// `unconfirmable` where it has no way to say (Wine never reports
// SM_SHUTTINGDOWN, not even while it ends the session).
enum class SessionEnd : std::uint8_t { confirmed, denied, unconfirmable };
// GetSystemMetrics(SM_SHUTTINGDOWN); unconfirmable under Wine when it is 0.
SessionEnd system_session_end();
// The calling thread's source of that answer; none puts the system's back.
void set_session_end_check_for_thread(std::function<SessionEnd()> check);

// The end of the session: the windows hidden by virtual desktops shown,
// Explorer's taskbar given back, as the shell the work areas put back,
// then WM_QUIT posted; the first three only while the services live.
void on_session_end(const std::weak_ptr<AppServices>& services);

}  // namespace explorer_monitor
