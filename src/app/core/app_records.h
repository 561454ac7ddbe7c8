#pragma once
// The records start-up makes and hands on: `AppServices`, the one shared
// record through which the window manager, every taskbar and every control
// reach the services of the run, and the start-up state of the records that
// start-up builds itself. Their behaviour belongs to the services named with
// each; all of them live on the UI thread. A weak link held by a listener or
// a timer does nothing once its record is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "shell/runtime/dispatcher.h"

class AppBarManager;
class ExplorerHelper;
class FullScreenHelper;
class NotificationArea;
class TasksService;
class WindowManager;
struct StartMenuMonitor;

namespace dictionary {
class Dictionary;
}
namespace virtual_desktops {
class VirtualDesktops;
}
// The program's own virtual desktops (app/desktops).
using VirtualDesktops = virtual_desktops::VirtualDesktops;

// The Win+number subscribers and the hotkey thread (its hook and the key
// handling: core/hotkeys).
struct HotkeyManager {
    using Callback = std::function<void(std::uint32_t task_index, bool shift)>;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> subscribers;
    std::optional<std::uint64_t> settings_token;
    std::uint64_t next_subscription_id = 1;
    // The hotkey thread, 0 when it did not start or did not report.
    std::uint32_t hook_thread_id = 0;

    // Clears the hook's switches, its mask and the thread's callbacks, posts
    // WM_QUIT to the hotkey thread when one runs (and forgets it) and ends
    // the settings subscription. The thread is not waited for.
    void stop();
};

// The services of the run. Made once at the end of start-up and never
// changed after; its records change inside.
struct AppServices {
    // Holds the `ExplorerHelper` that hides Explorer's taskbars.
    std::shared_ptr<AppBarManager> appbars;
    std::shared_ptr<dictionary::Dictionary> dictionaries;
    std::shared_ptr<TasksService> tasks;
    std::shared_ptr<FullScreenHelper> full_screen;
    std::shared_ptr<StartMenuMonitor> start_menu;
    std::shared_ptr<NotificationArea> tray;
    std::shared_ptr<HotkeyManager> hotkeys;
    std::shared_ptr<VirtualDesktops> virtual_desktops;

    // The appbar manager's Explorer helper (none without a manager).
    std::shared_ptr<ExplorerHelper> explorer() const;
};
