/*
 * Implements the start button control. `run_handler` routes the view's events. The left press
 * records whether the toggle was up, and the following click either opens the menu or only lets
 * the toggle up; a right click sends Win+X. `on_loaded` connects the button to its bar's
 * StartMenuMonitor, whose events drive `set_pressed`, registers theme, drag-hover and layout
 * handlers, and shows the floating window; `on_unloaded` releases them. `set_pressed` keeps the
 * toggle, the bar's `start_menu_open` flag and auto-hide in step. `arm_release_timer` lets the
 * button up after one second unless a reported open cancels it first.
 */
#include "app/start/start_button.h"

#include <windows.h>

#include <utility>

#include "app/controls/control.h"
#include "app/core/app_records.h"
#include "app/drag/drag_hover.h"
#include "app/start/floating_start_button.h"
#include "app/start/start_menu_monitor.h"
#include "app/taskbar/taskbar.h"
#include "settings/store.h"
#include "xaml/layout/layout.h"
#include "xaml/types/property_ids.h"

namespace start_button {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

std::shared_ptr<StartButtonState> state_of(const ElementPtr& button) {
    return controls::state_of<StartButtonState>(button);
}

// Null when there is no bar or the bar has no services.
std::shared_ptr<StartMenuMonitor> monitor_of(const std::shared_ptr<taskbar::Taskbar>& bar) {
    return bar && bar->services() ? bar->services()->start_menu : nullptr;
}

bool toggle_checked(const ElementPtr& button) {
    const ElementPtr toggle = start_toggle(button);
    return toggle && Element::get_bool(toggle, xaml::PropertyIds::get().toggle_button_is_checked);
}

// Opens the start menu for the button: through its bar's monitor, else the
// Windows key.
void open_menu(const ElementPtr& button) {
    if (const auto monitor = monitor_of(taskbar::taskbar_host(button)))
        monitor->show_start_menu(button);
    else
        start_menu::press_windows_key();
}

// The button's start-menu listener.
void on_start_menu(const ElementPtr& button, const std::weak_ptr<taskbar::Taskbar>& weak_bar,
                   const StartMenuEvent& event) {
    // A close lets the button up whichever bar it names. An open presses only a button whose bar
    // matches the event's window and monitor; a null field in the event matches any bar. A gone or
    // closed bar skips the checks and is pressed.
    if (!event.open) return set_pressed(button, false);
    if (const auto bar = weak_bar.lock(); bar && !bar->closed()) {
        if (event.requesting_window && event.requesting_window != bar->window()) return;
        if (event.monitor && event.monitor != bar->screen().monitor) return;
    }
    set_pressed(button, true);
}

// On disconnection the floating window is destroyed, whereas Unloaded only hides it.
void construct(const ElementPtr& button) {
    controls::load_view_onto(button, "Controls/StartButton.xaml", &run_handler);
    controls::on_disconnect(button, [](const ElementPtr& live) {
        on_unloaded(live);
        destroy_floating(live);
    });
}

}  // namespace

void register_type() {
    controls::register_factory("Tallowin.Controls.StartButton", &construct);
}

ElementPtr start_toggle(const ElementPtr& button) {
    return controls::part(button, "Start");
}

// The press runs before the click, so `was_up_at_press` holds the toggle's state before the click
// changes it. A click on a button that was already down only sets it up.
void run_handler(const ElementPtr& button, std::string_view handler, const ElementPtr&, xaml::EventArgs& args) {
    if (handler == "UserControl_Loaded") return on_loaded(button);
    if (handler == "UserControl_Unloaded") return on_unloaded(button);
    if (handler == "Start_OnPreviewMouseLeftButtonDown") {
        state_of(button)->was_up_at_press = !toggle_checked(button);
    } else if (handler == "Start_OnClick") {
        if (state_of(button)->was_up_at_press)
            open_menu(button);
        else
            set_pressed(button, false);
    } else if (handler == "Start_DragEnter") {
        drag_drop::arm_hover_timer(state_of(button)->drag_hover, args.payload);
    } else if (handler == "Start_DragLeave") {
        drag_drop::cancel_hover(state_of(button)->drag_hover);
    } else if (handler == "Start_OnMouseRightButtonUp") {
        // Before major version 10 the right click is left unhandled.
        if (start_menu::system().version().major < 10) return;
        start_menu::system().send_key_chord({VK_LWIN, 'X'});
        args.handled = true;
    }
}

// The listener key doubles as the connected flag. Without a monitor nothing is registered, and a
// later Loaded tries again.
void on_loaded(const ElementPtr& button) {
    const auto state = state_of(button);
    if (state->listener) return;
    const auto bar = taskbar::taskbar_host(button);
    const auto monitor = monitor_of(bar);
    if (!monitor) return;
    const std::weak_ptr<taskbar::Taskbar> weak_bar = bar;
    state->listener = monitor->add_listener(controls::weakly(
        button, [weak_bar](const ElementPtr& live, const StartMenuEvent& event) { on_start_menu(live, weak_bar, event); }));
    // A theme change lets the floating window come or go.
    state->settings_token = zq_settings::subscribe(controls::weakly(button, [](const ElementPtr& live, zq_settings::SettingId code) {
        if (code == zq_settings::SettingId::Theme) on_theme_changed(live);
    }));
    auto hover = std::make_shared<drag_drop::DragHoverState>();
    // A resting drag opens the menu only while the toggle is up.
    hover->callback = std::make_shared<const std::function<void()>>(controls::weakly(button, [](const ElementPtr& live) {
        if (!toggle_checked(live)) open_menu(live);
    }));
    state->drag_hover = std::move(hover);
    show_floating(button);
    // Seeds `was_shown` with the visibility right after the floating window is first shown.
    state->was_shown = is_shown(button);
    // The handler sits on the root of the element tree, so layout passes anywhere in the tree
    // reach `on_layout_updated`.
    state->layout_handler = layout::add_layout_updated_handler(
        Element::root(button), controls::weakly(button, [](const ElementPtr& live) { on_layout_updated(live); }));
}

// Each registration is taken out by exchange, so a repeated call only hides the floating window
// again.
void on_unloaded(const ElementPtr& button) {
    const auto state = Element::attachment<StartButtonState>(button);
    if (!state) return;
    if (const auto key = std::exchange(state->listener, std::nullopt))
        if (const auto monitor = monitor_of(taskbar::taskbar_host(button))) monitor->remove_listeners(*key);
    if (const auto token = std::exchange(state->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    if (const auto id = std::exchange(state->layout_handler, std::nullopt))
        layout::remove_layout_updated_handler(Element::root(button), *id);
    drag_drop::drop_hover(std::exchange(state->drag_hover, nullptr));
    hide_floating(button);
}

void set_pressed(const ElementPtr& button, bool pressed) {
    if (const ElementPtr toggle = start_toggle(button))
        Element::set_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked, xaml::layer::local,
                           Value::boolean(pressed));
    // The bar's flag and auto-hide are touched only while the bar is live.
    if (const auto bar = taskbar::taskbar_host(button); bar && !bar->closed()) {
        bar->start_menu_open = pressed;
        bar->update_allow_auto_hide();
    }
    // Killing the timer here means a reported open cancels the one-second release.
    if (const auto timer = std::exchange(state_of(button)->release_timer, std::nullopt)) dispatcher::kill_timer(*timer);
}

void arm_release_timer(const ElementPtr& button) {
    const auto state = state_of(button);
    if (const auto timer = std::exchange(state->release_timer, std::nullopt)) dispatcher::kill_timer(*timer);
    // One-shot timer of 1000 ms. It clears its own id before calling `set_pressed`, so
    // `set_pressed` does not try to kill a timer that has already fired.
    state->release_timer = dispatcher::set_timer(1000, false, controls::weakly(button, [](const ElementPtr& live) {
        state_of(live)->release_timer.reset();
        set_pressed(live, false);
    }));
}

}  // namespace start_button
