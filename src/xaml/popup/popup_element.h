#pragma once
// Popup elements: a Popup shows its child in a popup window of its own
// while Popup.IsOpen is true. The engine's reaction to a change of IsOpen
// posts the opening or closing (so it runs after the change settled); the
// thread keeps the list of open Popup windows, raises the Popup's "Opened"
// and "Closed", closes a Popup whose window was destroyed from outside
// (setting IsOpen false), and moves the Popups that follow their target when
// the target's window is updated; a Popup that went while open takes its
// window along at the next update of any window. A Popup is always placed against its
// target, never closes by itself on an outside click, and opens without
// animation.

#include <utility>
#include <vector>

#include "xaml/popup/popup_window.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace popup {

// Opens the Popup's window unless it is open already; a Popup without
// content does not open.
void open_popup(const ElementPtr& popup_element);
// Closes the Popup's window when it has one; the content is back as the
// Popup's last child.
void close_popup(const ElementPtr& popup_element);

// The window an open Popup shows its content in; none while it is closed.
// An owner that closes its Popup on outside presses compares the point
// its mouse-hook subscriber sees with this window's rectangle.
host::HostWindowPtr window_of_popup(const ElementPtr& popup_element);

// Every open popup window of the thread as (content, window): the context
// menu and its submenus in opening order, then the tooltip, then the
// Popups in opening order.
std::vector<std::pair<ElementPtr, host::HostWindowPtr>> open_popups();

// Part of the window's update pass: moves the open Popups whose target lies
// in this window and moved, and posts the closing of the windows of Popups
// that went while open (nobody can set their IsOpen any more).
void place_following_popups(const host::HostWindowPtr& window);

}  // namespace popup
