#pragma once
// The floating start button of themes whose "UseFloatingStartButton" is
// true: a second, topmost, click-through window ("Tallowin_FloatingStartButton",
// type "Tallowin.Controls.FloatingStartButton", view
// "Controls/FloatingStartButton.xaml") that stands over its start button
// as far as the screen reaches, mirrors the button's picture where and as
// large as the bar draws it (at `TaskbarScale`) and is clipped to the part
// that lies outside its taskbar, so that an orb taller than the bar shows
// above the windows beside it. The bar's own window draws the part inside.
//
// Each start button owns at most one (in its `StartButtonState`); it is
// made at the first show, hidden while the button is hidden or unloaded,
// and destroyed only when the theme no longer asks for it. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/pixel_rect.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace taskbar {
class Taskbar;
}

namespace start_button {

struct FloatingStartButton {
    host::HostWindowPtr host;
    xaml::ElementPtr root;
    std::weak_ptr<taskbar::Taskbar> taskbar;
    // The bar's sliding element and the subscription through which the
    // mirror follows its translation.
    xaml::ElementWeak slide;
    std::uint64_t slide_token = 0;
    // The mirror of the toggle and what it adds to the slide: the scale the
    // bar draws the toggle at (`TaskbarScale`), and the shift that keeps the
    // picture in place where the window stops at the screen's edge
    // (logical units of the window).
    xaml::ElementWeak mirror;
    double scale_x = 1, scale_y = 1;
    double shift_x = 0, shift_y = 0;
};

// Whether the theme's "UseFloatingStartButton" is the Boolean true.
bool theme_wants_floating();

void show_floating(const xaml::ElementPtr& button);
void hide_floating(const xaml::ElementPtr& button);
void update_floating_position(const xaml::ElementPtr& button);
// The bar gives way to a full-screen program (false) or returns on top (true).
void set_floating_z_order(const xaml::ElementPtr& button, bool topmost);
// The bar's auto-hide: the in-bar button is see-through while the bar is
// hidden and a floating window stands for it.
void set_autohide_opacity(const xaml::ElementPtr& button, bool shown);
// False when the button or an ancestor is Hidden or Collapsed.
bool is_shown(const xaml::ElementPtr& button);
// The toggle's screen rectangle where it stands when the bar is fully shown.
std::optional<tlx::PixelRect> floating_rect(const xaml::ElementPtr& button);
// The floating window's rectangle: the toggle's rectangle within its bar's
// screen (none when nothing of it is on the screen). The window shows the
// toggle at the scale the bar draws it, in place, however much of it lies
// off the screen.
std::optional<tlx::PixelRect> floating_window_rect(const xaml::ElementPtr& button);
void place_floating_window(const host::HostWindowPtr& window, const std::weak_ptr<taskbar::Taskbar>& bar,
                           const tlx::PixelRect& rect);
void on_layout_updated(const xaml::ElementPtr& button);
// The theme changed: the window comes (after the new theme is in place)
// or goes with the theme's wish.
void on_theme_changed(const xaml::ElementPtr& button);
// Destroys the button's window and its tree (the theme no longer wants
// one, or the button is torn down).
void destroy_floating(const xaml::ElementPtr& button);

// The button's floating window, or none.
std::shared_ptr<FloatingStartButton> floating_of(const xaml::ElementPtr& button);

}  // namespace start_button
