#pragma once
// What the window manager needs of a taskbar window. The taskbar itself
// comes with the taskbar module, which replaces `open_taskbar`; until then
// the window manager opens none.

#include <functional>
#include <memory>

#include "settings/record.h"
#include "shell/runtime/screens.h"

class WindowManager;
struct AppServices;

class Taskbar {
public:
    virtual ~Taskbar() = default;
    // The screen the bar was opened for (its own copy).
    virtual const screens::Screen& screen() const = 0;
    // Tears the bar down: its listeners, subscriptions and timers, its
    // appbar and its window.
    virtual void close() = 0;
    // The display changed but the screens are as they were: the bar places
    // itself again and, as the shell, reserves its edge again.
    virtual void place_again() = 0;
};

// Opens one taskbar window on the screen; the taskbar keeps a weak link to
// the window manager. None when no bar could be opened.
using TaskbarOpener = std::function<std::shared_ptr<Taskbar>(
    const std::shared_ptr<AppServices>& services, const std::shared_ptr<WindowManager>& window_manager,
    const screens::Screen& screen, zq_settings::AppBarEdge edge, bool auto_hide)>;

std::shared_ptr<Taskbar> open_taskbar(const std::shared_ptr<AppServices>& services,
                                      const std::shared_ptr<WindowManager>& window_manager,
                                      const screens::Screen& screen, zq_settings::AppBarEdge edge, bool auto_hide);
