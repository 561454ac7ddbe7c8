#pragma once
// The tooltip service: the FrameworkElement.ToolTip of the element under
// the mouse pointer shows in a popup window of its own after a delay and
// hides again after its duration or when the pointer moves on. There is at
// most one tooltip per thread. The window procedure calls `on_mouse_move` on
// every move (with none when the pointer leaves the window); a button press
// and the opening of a context menu cancel it. No tooltip opens while a
// context menu is open.
//
// A ToolTip value that is not a ToolTip element (text, an image, another
// element) is shown inside a ToolTip element built once per owner and
// value, so that the theme's ToolTip style and template apply to every
// tooltip.

#include <optional>

#include "xaml/popup/placement.h"
#include "xaml/popup/timer.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/types/value.h"

namespace tooltip {

using xaml::ElementPtr;

// Attachment of an owner: the ToolTip element built for its ToolTip value
// (a wrapper around a text or other content, or the ToolTip built from
// markup the value kept unbuilt).
struct ToolTipWrapper {
    xaml::BorrowCell<std::optional<xaml::Value>> value;
    xaml::BorrowCell<ElementPtr> tooltip;
};

// The pending timers, taken out of the service: dropping them kills them.
struct Timers {
    popup::Timer open;
    popup::Timer close;
};

// The element under the pointer, or none.
void on_mouse_move(const ElementPtr& element);
// Shows the owner's tooltip now; an open tooltip closes first.
void open(const ElementPtr& owner);
// Hides the open tooltip, when there is one.
void close();
// Takes the pending timers and forgets the hovered owner.
Timers take_timers();
// A press or a menu: the pending timers are killed, the owner forgotten and
// an open tooltip closes.
void cancel();

// The band kept by the element or the nearest element above it that keeps
// one, as it stands now; none when none does.
std::optional<popup::ScreenBand> band_of(const ElementPtr& element);

// The open tooltip's ToolTip element; none when no tooltip is shown.
ElementPtr open_tooltip();

}  // namespace tooltip
