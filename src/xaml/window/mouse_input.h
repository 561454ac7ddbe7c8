#pragma once
// Mouse input of a host window turned into element state and events: the
// hover chain (IsMouseOver, MouseEnter, MouseLeave), the captured and the
// pressed element (IsPressed), the tunnelling and bubbling button events
// with the built-in reactions of the controls to the left button, the click
// decision, focus on click, double-clicks, context menus, hyperlinks, moves
// and the wheel.
//
// Positions are logical window units: client pixels divided by the
// window's scale. Element state written here lives at the current layer
// (7); ending a state clears that layer.

#include <cstdint>
#include <string>
#include <vector>

#include "xaml/tree/event_args.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace host {

// A button message: 0 left, 1 middle, 2 right; a click count of 2 for the
// second press of a double-click.
void handle_mouse_button(const HostWindowPtr& window, std::uint8_t button, bool down, double x, double y,
                         std::uint32_t click_count);

// The pointer moved in the client area: pressed state, hover, tooltips, a
// drag of the captured element, then "PreviewMouseMove" and "MouseMove".
void handle_mouse_move(const HostWindowPtr& window, double x, double y);

// The wheel turned over (x, y): "PreviewMouseWheel" and "MouseWheel", and
// ScrollViewers scroll by 48 units a notch when no handler took the event.
void handle_mouse_wheel(const HostWindowPtr& window, double x, double y, std::int32_t delta);

// The window lost the mouse (WM_CANCELMODE, or the capture went to another
// window): the pressed state and any drag end without a click.
void cancel_mouse_state(const HostWindowPtr& window);

// The control's click, which the controls install; nothing without it.
void click(const xaml::ElementPtr& control);

// Makes the hover chain that of the element (none empties it).
void update_hover(const HostWindowPtr& window, const xaml::ElementPtr& element);

// Whether `b` is `a` or lies inside it (parent, else logical parent).
bool is_within(const xaml::ElementPtr& a, const xaml::ElementPtr& b);

// A piece of the text a TextBlock or AccessText shows that a Hyperlink
// holds: where it lies in that text (UTF-16 positions, as the element's
// text layout counts them), the text itself and the innermost Hyperlink
// around it. Neighbouring pieces of one link make one range.
struct HyperlinkRange {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::string text;
    xaml::ElementPtr link;
};
// The Hyperlink pieces of a TextBlock's or AccessText's inlines in text
// order; none for other elements.
std::vector<HyperlinkRange> hyperlink_ranges(const xaml::ElementPtr& text);

// The Hyperlink whose text lies under the window point in a TextBlock or
// AccessText; none elsewhere.
xaml::ElementPtr hyperlink_at(const xaml::ElementPtr& text, double x, double y);

// Whether the element has a context menu: a ContextMenu value other than
// unset and null, or one kept as markup.
bool has_context_menu(const xaml::ElementPtr& element);
// The first of the element and its ancestors that has a context menu.
xaml::ElementPtr context_menu_owner(const xaml::ElementPtr& element);
// Opens the element's context menu from the keyboard; true when one opened.
bool open_context_menu_for(const xaml::ElementPtr& element);

}  // namespace host
