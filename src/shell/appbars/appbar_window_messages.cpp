// A bar window's messages: the shell's appbar notifications, moves,
// activation, display, device, DPI and setting changes.

#include <windows.h>
#include <dbt.h>
#include <shellapi.h>

#include <cwchar>

#include <fmt/format.h>

#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/environment.h"
#include "shell/runtime/screens.h"
#include "shell/tray/explorer.h"
#include "base/logging.h"
#include "shell/runtime/shell_mode.h"

namespace appbar {

// Holds the taskbar weakly, so the hook does nothing once the taskbar is gone. A handled message
// is answered with 0, and anything else gives nullopt.
MessageHook message_hook(std::weak_ptr<Taskbar> taskbar) {
    return [taskbar = std::move(taskbar)](HWND, unsigned message, std::uintptr_t wparam,
                                          std::intptr_t lparam) -> std::optional<std::intptr_t> {
        if (AppBarWindow::handle_message(taskbar, message, wparam, lparam)) return 0;
        return std::nullopt;
    };
}

}  // namespace appbar

namespace {

// The values of ABN_POSCHANGED and ABN_WINDOWARRANGE, which the shell passes in wparam of the
// bar's callback message.
constexpr UINT abn_poschanged = 1;
constexpr UINT abn_windowarrange = 3;

void notify_shell(std::uint32_t message, AppBarManager& manager, const AppBarWindow& bar, std::intptr_t lparam) {
    // An unregistered bar sends nothing to the shell and leaves Explorer's taskbars alone.
    if (!manager.is_registered(bar)) return;
    appbar::AppBarData data;
    data.window = bar.window();
    data.lparam = lparam;
    appbar::send_message(message, data);
    // Activating an appbar can make Explorer show its secondary taskbars.
    if (const auto explorer = manager.explorer_helper(); explorer && explorer->hiding())
        explorer::set_explorer_taskbars_visible(false);
}

}  // namespace

void AppBarWindow::notify_activate(AppBarManager& manager, const AppBarWindow& bar) {
    // lparam 1 tells the shell the bar became active.
    notify_shell(ABM_ACTIVATE, manager, bar, 1);
}

void AppBarWindow::notify_pos_changed(AppBarManager& manager, const AppBarWindow& bar) {
    notify_shell(ABM_WINDOWPOSCHANGED, manager, bar, 0);
}

bool AppBarWindow::handle_message(const std::weak_ptr<appbar::Taskbar>& weak_taskbar, unsigned message,
                                  std::uintptr_t wparam, std::intptr_t lparam) {
    const auto taskbar = weak_taskbar.lock();
    if (!taskbar) return false;
    const auto bar = taskbar->appbar_window();
    if (!bar) return false;

    // A callback message of 0 means none was set, so message 0 is never taken for a notification.
    if (bar->callback_message_ != 0 && message == bar->callback_message_) {
        if (wparam == abn_poschanged) {
            if (const auto manager = bar->manager()) manager->place_bar(bar);
        } else if (wparam == abn_windowarrange) {
            // A nonzero lparam marks the start of an arrange, and zero marks its end.
            if (const auto owner = bar->owner()) owner->set_hidden_for_arrange(lparam != 0);
        }
        return true;
    }
    switch (message) {
        case WM_ACTIVATE:
            // Only a Normal bar that is not closing reports activation, and only when this program
            // is not the shell.
            if (bar->mode_ == AppBarMode::Normal && !app::running_as_shell() && !bar->closing_) {
                if (const auto manager = bar->manager()) notify_activate(*manager, *bar);
            }
            return false;
        case WM_WINDOWPOSCHANGING: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lparam);
            // While raising_, any z-order change is redirected to the topmost band. Moves that
            // keep the z-order are untouched.
            if (pos && bar->raising_ && !(pos->flags & SWP_NOZORDER)) pos->hwndInsertAfter = HWND_TOPMOST;
            return false;
        }
        case WM_WINDOWPOSCHANGED: return bar->on_window_pos_changed(lparam);
        // Returns true, so the message is answered with 0 by the hook.
        case WM_DISPLAYCHANGE: bar->on_display_change(ScreenChange::Display); return true;
        case WM_DEVICECHANGE:
            // Only a change in the set of device nodes is treated as a possible screen change.
            if (wparam != DBT_DEVNODES_CHANGED) return false;
            bar->on_display_change(ScreenChange::Device);
            return true;
        case WM_DPICHANGED:
            // Any program can send this with any DPI.
            bar->scale_ = screens::scale_for_dpi(static_cast<std::uint32_t>(wparam & 0xFFFF));
            // The owner refreshes the bar's properties with the new scale before any re-placement.
            if (const auto owner = bar->owner()) owner->update_appbar_properties(bar);
            // A Normal bar being set up is placed by its owner at the end of the set-up.
            if (!(bar->setting_up_ && bar->mode_ == AppBarMode::Normal && !app::running_as_shell()))
                bar->on_display_change(ScreenChange::Dpi);
            return false;
        case WM_SETTINGCHANGE: return bar->on_settings_change(*taskbar, wparam, lparam);
        case WM_SYSCOLORCHANGE:
            if (!zq_settings::theme_is_system()) return false;
            if (const auto dictionary = taskbar->dictionary()) dictionary->apply_theme();
            return true;
        default: return false;
    }
}

bool AppBarWindow::on_window_pos_changed(std::intptr_t lparam) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
    if (!pos) return false;
    tlx::PixelRect rect = position_;
    bool moved = false;
    if (!(pos->flags & SWP_NOMOVE) && (pos->x != rect.left || pos->y != rect.top)) {
        rect = {pos->x, pos->y, pos->x + rect.width(), pos->y + rect.height()};
        moved = true;
    }
    // Trace: position_ {0,1020,1920,1080} and a move to y 1000 with the same 1920x60 size give
    // {0,1000,1920,1060}. A size-only change keeps the origin and takes cx and cy. When neither
    // the origin nor the size changed, the method returns early.
    if ((pos->flags & SWP_NOSIZE) || (rect.width() == pos->cx && rect.height() == pos->cy)) {
        position_ = rect;
        if (!moved) return false;
    } else {
        position_ = {rect.left, rect.top, rect.left + pos->cx, rect.top + pos->cy};
    }
    // The shell hears of every real move or resize of a Normal bar, including the ones this code
    // made itself.
    if (mode_ == AppBarMode::Normal && !app::running_as_shell() && !closing_) {
        if (const auto manager = manager_.lock()) notify_pos_changed(*manager, *this);
    }
    // A move made while moving_ is set, or a resize without a move, is accepted as it is. Any
    // other move is undone by placing the bar again.
    if (moving_ || (pos->flags & SWP_NOMOVE)) return false;
    logging::log(logging::debug,
                 fmt::format("AppBarWindow: Repositioning due to unexpected move to {},{}", pos->x, pos->y));
    return update_position();
}

bool AppBarWindow::on_settings_change(appbar::Taskbar& taskbar, std::uintptr_t wparam, std::intptr_t lparam) {
    const auto* text = reinterpret_cast<const wchar_t*>(lparam);
    // The environment refresh happens before the theme check, so it runs even when that check
    // returns early.
    if (text && std::wcscmp(text, L"Environment") == 0) environment::refresh_from_user();
    if (zq_settings::theme_is_system()) {
        if (const auto dictionary = taskbar.dictionary()) dictionary->apply_theme();
        return true;
    }
    // A work-area change schedules a screen check only with show_multi_mon on, and never when the
    // theme is the system one, because that path returned above.
    if (wparam == SPI_SETWORKAREA &&
        zq_settings::with([](const zq_settings::Settings& s) { return s.show_multi_mon; })) {
        if (const auto manager = taskbar.window_manager()) manager->schedule_screen_check();
    }
    return false;
}

void AppBarWindow::on_display_change(ScreenChange kind) {
    // A closing bar ignores screen changes.
    if (closing_) return;
    // Display and device changes are handled only by the bar on the primary screen, while DPI
    // changes reach any bar. A bar that doesn't handle screen changes ignores all of them.
    if ((kind != ScreenChange::Dpi && !screen_.is_primary) || !handles_screen_changes_) return;
    if (const auto owner = owner_.lock()) {
        // With a live owner the owner decides. Without one, the bar updates its own screen.
        owner->screen_changed(shared_from_this(), kind);
    } else {
        update_screen(kind);
    }
}
