// A taskbar's size and look from the settings and the theme: the root's
// properties, the thickness, the start button, the tray windows, blur
// behind and the maximized-window look.

#include <windows.h>

#include "app/core/app_records.h"
#include "app/core/window_manager.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/taskbar.h"
#include "base/version.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "xaml/styling/resources.h"

namespace taskbar {

namespace {

using xaml::Value;

// Period, in milliseconds, of the timer that checks for maximized windows while the alternate
// maximized look is on.
constexpr std::uint32_t maximized_poll_ms = 100;

// A missing resource and a resource that is not a number both read as 0, so a theme without one of
// the size keys gives a zero size rather than an error.
double resource_number(std::string_view key) {
    const auto value = resources::find_application_resource(xaml::ResourceKey::from_name(key));
    return value ? value->as_number().value_or(0) : 0;
}

// A missing resource reads as false, as does any value that is not true.
bool resource_true(std::string_view key) {
    const auto value = resources::find_application_resource(xaml::ResourceKey::from_name(key));
    return value && value->is_true();
}

}  // namespace

// The four size resources are read fresh on each call; update_row_height passes them to bar_sizes
// together with the size settings.
ThemeSizes theme_sizes() {
    ThemeSizes sizes;
    sizes.unlocked_size = resource_number("TaskbarUnlockedSize");
    sizes.row_height = resource_number("TaskbarRowHeight");
    sizes.width = resource_number("TaskbarWidth");
    sizes.height = resource_number("TaskbarHeight");
    return sizes;
}

bool theme_allows_transparency() {
    return resource_true("AllowsTransparency");
}

// Blur is wanted only when the user setting allows it and the theme allows transparency; either
// one being off gives false.
bool blur_behind_wanted() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.allow_blur_behind; }) &&
           theme_allows_transparency();
}

// The root's properties feed the view's bindings. Orientation is 0 for a horizontal edge and 1 for
// a vertical one. IsScaled is true when either scale exceeds 1: a DPI scale of 1.0 with a user
// scale of 1.25 gives true. DesiredRowHeight takes the row_height_ from the last
// update_row_height, so the call in build before the sizes are known carries a stale value, and
// the later call replaces it.
void Taskbar::update_appbar_properties() {
    const auto [lock, rows, scale] = zq_settings::with([](const zq_settings::Settings& s) {
        return std::tuple(s.lock_taskbar, s.row_count, s.taskbar_scale);
    });
    const Edge edge = appbar_->edge();
    const double dpi_scale = appbar_->scale();
    set_root_property("AppBarEdge", Value::enumeration(xaml::EnumType::AppBarEdge, static_cast<std::uint8_t>(edge)));
    set_root_property("Orientation", Value::enumeration(xaml::EnumType::Orientation, is_horizontal(edge) ? 0 : 1));
    set_root_property("AppBarMode",
                      Value::enumeration(xaml::EnumType::AppBarMode, static_cast<std::uint8_t>(appbar_->mode())));
    set_root_property("IsLocked", Value::boolean(lock));
    set_root_property("Rows", Value::int32(rows));
    set_root_property("IsScaled", Value::boolean(dpi_scale > 1 || scale > 1));
    set_root_property("DpiScale", Value::number(dpi_scale));
    set_root_property("DesiredRowHeight", Value::number(row_height_));
    set_root_property("AllowAutoHide", Value::boolean(allow_auto_hide_));
}

void Taskbar::update_row_height(bool reposition) {
    const auto settings = zq_settings::with([](const zq_settings::Settings& s) {
        SizeSettings out;
        out.scale = s.taskbar_scale;
        out.row_count = s.row_count;
        out.width_steps = s.taskbar_width;
        out.with_grip = !s.lock_taskbar;
        return out;
    });
    // In auto-hide mode the bar is sized as if it had a grip even when it is locked.
    SizeSettings with_mode = settings;
    with_mode.with_grip = settings.with_grip || appbar_->mode() == AppBarMode::AutoHide;
    const BarSizes sizes = bar_sizes(theme_sizes(), with_mode);
    unlocked_size_ = sizes.unlocked_size;
    row_height_ = sizes.row_height;
    // The old size is kept so that, after the new one is set, the code can tell whether the bar's
    // thickness changed.
    const double old_width = appbar_->width();
    const double old_height = appbar_->height();
    appbar_->set_height(sizes.height);
    appbar_->set_width(sizes.width);
    set_root_property("DesiredRowHeight", Value::number(row_height_));
    // Without reposition (as in build, before the window exists) only the stored sizes and the
    // root property change.
    if (!reposition) return;
    // Only the thickness counts. A bottom bar whose height goes from 40 to 48 is placed again. A
    // change along the bar's length is not.
    const bool changed = is_horizontal(appbar_->edge()) ? sizes.height != old_height : sizes.width != old_width;
    if (changed) appbar_->update_position();
}

// The start button shows on the primary screen in every case, and on other screens only when the
// multi-monitor setting is on.
void Taskbar::update_start_button_visibility() {
    const bool multi_mon = zq_settings::with([](const zq_settings::Settings& s) { return s.show_start_button_multi_mon; });
    set_element_visible(root_, "StartButton", appbar_->screen().is_primary || multi_mon);
}

// The notification area is given the bar's screen rectangle and edge, then its tray and notify
// windows are stretched to the bar's size. The method stops early when there is no window, the
// rectangle cannot be read or there is no tray service.
void Taskbar::sync_tray_window_rect() {
    const HWND bar = window();
    if (!bar) return;
    RECT rect{};
    if (!GetWindowRect(bar, &rect)) return;
    const std::shared_ptr<NotificationArea>& area = services_->tray;
    if (!area) return;
    area->set_taskbar_rect(screens::from_rect(rect), static_cast<std::uint32_t>(appbar_->edge()));
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    for (const HWND tray : {area->tray_window(), area->notify_window()}) {
        if (!tray) continue;
        // A child window is placed in its parent's client area: the notify
        // window covers its tray window, which covers the bar.
        const bool child = (GetWindowLongPtrW(tray, GWL_STYLE) & WS_CHILD) != 0;
        // For a bar at (0,1040)-(1920,1080), a top-level tray window goes to 0,1040 and a child
        // one to 0,0, both at 1920x40.
        SetWindowPos(tray, nullptr, child ? 0 : rect.left, child ? 0 : rect.top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// blur_applied_ holds the last state asked for. Nothing happens when that state is unchanged or
// when this bar does not allow transparency, and in that second case blur_applied_ is left as it
// was.
void Taskbar::update_blur_behind() {
    const bool wanted = blur_behind_wanted();
    if (wanted == blur_applied_ || !transparency_allowed_) return;
    blur_applied_ = wanted;
    // A hidden (or hiding) auto-hide bar gets its blur at the end of the next show slide.
    if (wanted && appbar_->mode() == AppBarMode::AutoHide && allow_auto_hide_) return;
    winhelpers::set_blur_behind(appbar_->window(), wanted);
}

// Polling runs only while both the setting and the theme's AlternatesAppearanceWhenMaximized are
// on. Otherwise any running timer is killed and HasMaximizedWindow is cleared.
void Taskbar::update_maximized_appearance() {
    const bool setting =
        zq_settings::with([](const zq_settings::Settings& s) { return s.allow_alternate_maximized_appearance; });
    if (setting && resource_true("AlternatesAppearanceWhenMaximized")) {
        // When a timer is already running, a second one is never started.
        if (maximized_poll_) return;
        // The timer holds only a weak pointer, so it does not keep the bar alive, and it skips a
        // bar that is closed; close also kills the timer.
        const std::weak_ptr<Taskbar> weak = weak_from_this();
        maximized_poll_ = dispatcher::set_timer(maximized_poll_ms, true, [weak] {
            if (const auto live = weak.lock(); live && !live->closed()) live->poll_maximized_windows();
        });
        return;
    }
    if (const auto poll = std::exchange(maximized_poll_, std::nullopt)) dispatcher::kill_timer(*poll);
    set_root_property("HasMaximizedWindow", Value::boolean(false));
}

// HasMaximizedWindow becomes true when at least one window that is shown in the taskbar, maximized
// and on the current virtual desktop lies on this bar's monitor.
void Taskbar::poll_maximized_windows() {
    if (!services_->tasks) return;
    const std::vector<ApplicationWindowPtr> windows = services_->tasks->windows();
    const screens::Screen& screen = appbar_->screen();
    const auto manager = window_manager_.lock();
    // On Windows version 6.2 or later each window's monitor is refreshed on every poll. On 6.1 or
    // earlier it is looked up only when the window has none yet: a version of 6.1 gives false, and
    // 6.2 gives true.
    const bool refresh_monitor = winhelpers::windows_version().major > 6 ||
                                 (winhelpers::windows_version().major == 6 && winhelpers::windows_version().minor > 1);
    bool found = false;
    for (const ApplicationWindowPtr& window : windows) {
        // A window not yet marked for the taskbar is checked again first. Only a value equal to
        // true lets it through.
        if (!window->show_in_taskbar()) window->update_show_in_taskbar();
        if (window->show_in_taskbar() != true) continue;
        if (tasks::window_show_command(window->handle()) != SW_SHOWMAXIMIZED) continue;
        if (!later::on_current_desktop(window->handle())) continue;
        if (refresh_monitor || !window->monitor()) window->update_monitor();
        bool counts = window->monitor() == screen.monitor;
        // The primary bar also counts windows on monitors the window manager has no screen for,
        // and all windows when the manager is gone.
        if (!counts && screen.is_primary) counts = !manager || !manager->has_screen(window->monitor());
        if (counts) {
            found = true;
            // The first match settles the result, so the loop stops there.
            break;
        }
    }
    set_root_property("HasMaximizedWindow", Value::boolean(found));
}

}  // namespace taskbar
