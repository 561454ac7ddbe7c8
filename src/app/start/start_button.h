#pragma once
// The start button ("Tallowin.Controls.StartButton", view
// "Controls/StartButton.xaml") at the leading end of every taskbar: a click
// opens the start menu through the bar's `StartMenuMonitor`; the button
// stays pressed while the monitor reports the menu open on its bar (or
// for one second when nothing reports it) and comes up when it closes; a
// click on the pressed button only lets it come up; a drag resting on it
// opens the menu; a right click presses Win+X from Windows 10 on. Themes
// that ask for it get the floating start button (floating_start_button.h).
//
// The control follows the program's control pattern (app/controls): its
// state is the `StartButtonState` attachment of its root element; it is
// connected between Loaded and Unloaded (or its disconnection) and every
// callback holds weak links. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/runtime/dispatcher.h"
#include "xaml/tree/tree.h"

namespace drag_drop {
struct DragHoverState;
}

namespace start_button {

struct FloatingStartButton;

struct StartButtonState {
    // The pending one-second release timer.
    std::optional<dispatcher::TimerId> release_timer;
    // The key of this button's start-menu listener (set while connected).
    std::optional<std::uint64_t> listener;
    std::optional<std::uint64_t> settings_token;
    std::shared_ptr<FloatingStartButton> floating;
    // The layout-updated handler on the bar's root.
    std::optional<std::uint64_t> layout_handler;
    std::shared_ptr<drag_drop::DragHoverState> drag_hover;
    // The Start toggle was up at the last left press.
    bool was_up_at_press = true;
    // The last `is_shown`.
    bool was_shown = false;
};

// Registers the control's factory for its XAML type.
void register_type();

// The code-behind of the view; unknown names do nothing.
void run_handler(const xaml::ElementPtr& button, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);

// Sets the Start toggle, the bar's start-menu flag and its auto-hide, and
// ends a pending release timer.
void set_pressed(const xaml::ElementPtr& button, bool pressed);
// Kills a pending release timer and arms a new one: unless an open menu is
// reported within the second, the button comes up.
void arm_release_timer(const xaml::ElementPtr& button);
// Registers the listener, the settings subscription, the drag hover and
// the floating window; nothing without a bar or while connected.
void on_loaded(const xaml::ElementPtr& button);
// Releases what `on_loaded` registered; the floating window is hidden.
void on_unloaded(const xaml::ElementPtr& button);

// The "Start" toggle of the button's view; null when absent.
xaml::ElementPtr start_toggle(const xaml::ElementPtr& button);

}  // namespace start_button
