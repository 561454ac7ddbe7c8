#include "app/core/taskbar_seam.h"

std::shared_ptr<Taskbar> open_taskbar(const std::shared_ptr<AppServices>&, const std::shared_ptr<WindowManager>&,
                                      const screens::Screen&, zq_settings::AppBarEdge, bool) {
    return nullptr;
}
