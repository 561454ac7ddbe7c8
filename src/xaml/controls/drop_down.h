#pragma once
// Combo box drop-downs. ComboBox.IsDropDownOpen is the one switch: whoever
// opens or closes a drop-down writes it, and the reaction to its change
// does the rest. At most one drop-down per UI thread is open: opening one
// closes the other first. While one is open the thread follows it
// (`DropDownTracking`): a low-level mouse hook closes it on a button press
// outside the combo box and its drop-down content, anywhere on the screen;
// a message hook on its window closes it when the window is deactivated,
// minimised, starts to move or size, or is cancelled, and at once when the
// window is destroyed. The host window's update pass closes it when the
// combo box became disabled or hidden. Closing by itself always goes
// through writing IsDropDownOpen false (posted, but for a destroyed
// window), so "DropDownClosed" follows.
//
// The drop-down's Popup ("PART_Popup" of the template) follows
// IsDropDownOpen through its template binding; once the drop-down opened,
// the selected item takes the keyboard focus and is scrolled into view.
// When the drop-down closes with the focus on one of its items, the box
// takes the focus back.

#include <cstdint>
#include <optional>

#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace controls {

// What the thread follows while a drop-down is open.
struct DropDownTracking {
    std::optional<std::uint64_t> mouse_subscription;  // the mouse hook's token, when it could be installed
    xaml::ElementWeak combo_box;
    std::uint64_t window_hook = 0;  // the message hook's id on the window; 0: none
    xaml::WeakRc<host::HostWindow> window;
};

// The followed ComboBox, when the thread follows one (the link may have
// died); the live one, else none.
std::optional<xaml::ElementWeak> tracked_drop_down();
xaml::ElementPtr tracked_combo_box();
// Stops following: the mouse subscription and the message hook go.
void end_drop_down_tracking();

// The reaction to a change of the ComboBox's IsDropDownOpen: opening (the
// Boolean true) or closing (anything else).
void drop_down_open_changed(const xaml::ElementPtr& combo_box);

// The mouse hook's subscriber: a left, right or middle press (or a left
// press on a frame) outside the combo box and outside its drop-down
// content closes the drop-down (posted). Never swallows the event.
void combo_drop_down_mouse_hook(const xaml::ElementWeak& combo_box, std::uint32_t message, std::int32_t x,
                                std::int32_t y);
// The message hook on the combo box's window; never consumes a message.
std::optional<std::intptr_t> combo_drop_down_window_hook(const xaml::ElementWeak& combo_box, unsigned message,
                                                         std::uintptr_t wparam);
// Posted tasks: close the drop-down (when the combo box lives); once
// opened, open its Popup and focus the selected item; focus an item the
// mouse moved onto while its drop-down is open.
void combo_close_drop_down(const xaml::ElementWeak& combo_box);
void combo_open_drop_down(const xaml::ElementWeak& combo_box);
void combo_focus_hovered_item(const xaml::ElementWeak& item);

// Whether the screen point (pixels) lies in the element's rectangle as its
// window shows it, left and top edges inside, right and bottom outside;
// false for an element in no window.
bool element_contains_screen_point(std::int32_t x, std::int32_t y, const xaml::ElementPtr& element);

}  // namespace controls
