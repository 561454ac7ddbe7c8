#pragma once
// The one pass that brings a host window up to date (`HostWindow::update`,
// defined here): size to content when asked, lay the tree out, let
// accessibility clients and following popups catch up, close a drop-down
// whose box went away, draw into the window's cached target bitmap and
// present the pixels (UpdateLayeredWindow, or BitBlt for a framed window).
// A window that is not visible is laid out but neither drawn nor presented;
// it is drawn when it is shown. Also the redraw of every window and the
// coordinate helpers that map element coordinates to the screen.

#include <optional>

#include "base/pixel_rect.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace host {

// Every live window of the thread gets a new target and a deferred pass.
void schedule_render_all();

// The element's rectangle (0, 0, render width, render height) in screen
// pixels, each side rounded half away from zero; none when no window shows
// the element.
std::optional<tlx::PixelRect> element_screen_rect(const xaml::ElementPtr& element);

}  // namespace host
