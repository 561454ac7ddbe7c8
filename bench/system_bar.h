#pragma once
// The bar made as the program makes it: its services, the "Taskbar.xaml"
// view in the settings' look on the primary screen, its first frame drawn.
// For the benchmarks that measure the bar, and for those that first pay what
// the program has paid before anything else can open. The work area the bar
// asks for is kept here instead of being set on the screen.

#include <memory>
#include <optional>

#include "app/core/app_records.h"
#include "app/presentation/dictionary.h"
#include "app/start/start_menu_monitor.h"
#include "app/taskbar/taskbar.h"
#include "base/pixel_rect.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/screens.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "xaml/window/host_window.h"

namespace system_bar {

inline std::optional<tlx::PixelRect>& kept_work_area() {
    static std::optional<tlx::PixelRect> area;
    return area;
}
inline std::optional<tlx::PixelRect> read_work_area(HMONITOR) { return kept_work_area(); }
inline tlx::Result<void> write_work_area(const tlx::PixelRect& rect) {
    kept_work_area() = rect;
    return {};
}

// The bar with its services; `close` tears both down.
struct Bar {
    std::shared_ptr<AppServices> services;
    std::shared_ptr<taskbar::Taskbar> bar;

    void close() {
        if (bar) bar->close();
        if (services && services->full_screen) services->full_screen->stop();
        appbar::set_work_area_functions_for_thread(nullptr, nullptr);
    }
};

// Makes the bar on the thread with the dictionaries (language and look
// loaded) and lays it out and draws it; no bar when its window cannot be
// made. The types are registered already (`app::register_control_types`).
inline Bar make(std::shared_ptr<dictionary::Dictionary> dictionaries) {
    appbar::set_work_area_functions_for_thread(&read_work_area, &write_work_area);
    Bar made;
    made.services = std::make_shared<AppServices>();
    made.services->appbars = AppBarManager::create(nullptr);
    made.services->tasks = TasksService::create();
    made.services->full_screen = FullScreenHelper::create(made.services->tasks);
    made.services->tray = NotificationArea::create({});
    made.services->start_menu = std::make_shared<StartMenuMonitor>();
    made.services->dictionaries = std::move(dictionaries);
    made.bar = taskbar::Taskbar::create(made.services, {}, screens::primary_screen(), taskbar::Edge::Bottom, false);
    if (made.bar) host::HostWindow::update(made.bar->host());
    return made;
}

}  // namespace system_bar
