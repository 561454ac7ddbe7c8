#include "app/core/taskbar_seam.h"

#include "app/taskbar/taskbar.h"

// Default opener; it passes its arguments to taskbar::open unchanged.
std::shared_ptr<Taskbar> open_taskbar(const std::shared_ptr<AppServices>& services,
                                      const std::shared_ptr<WindowManager>& window_manager,
                                      const screens::Screen& screen, zq_settings::AppBarEdge edge, bool auto_hide) {
    return taskbar::open(services, window_manager, screen, edge, auto_hide);
}
