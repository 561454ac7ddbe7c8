#pragma once
// The Explorer-restart monitor: a hidden top-level window that receives the
// "TaskbarCreated" broadcast Explorer sends when it starts. The reaction
// (queued, and only one at a time however many broadcasts arrive): as the
// shell, notice whether a shell exists now and then hide Explorer's new
// taskbar; re-open every taskbar; restart the tasks service.
//
// Any program may broadcast "TaskbarCreated" (that is how Explorer's peers
// announce themselves too), so a burst of them costs one reaction. UI thread
// only.

#include <memory>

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
// Whether a reaction is queued and has not run yet.
bool reaction_pending();

// The reaction; nothing when either record is gone.
void on_taskbar_created(const std::weak_ptr<WindowManager>& window_manager, const std::weak_ptr<AppServices>& services);

}  // namespace explorer_monitor
