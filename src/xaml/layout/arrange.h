#pragma once
// Arrange: places an element in the slot its parent gives it. The margin
// comes off, the alignment decides how much of the slot the element uses
// and where it sits, the size limits and the layout transform apply, the
// element's type arranges its content and gives the render size, the
// position is rounded to device pixels when layout rounding is on, a clip
// is set when the element does not fit its slot (by more than the rounding
// of the sums that made the slot), and SizeChanged is raised when the
// render size changed. What arrange stores is finite: a slot, a bound or a
// clip beyond +-`max_extent` (layout.h) is cut there, a NaN becomes 0.

#include <cstdint>

#include "xaml/tree/tree.h"

namespace layout {

// Arranges the element in the rectangle (the parent's coordinates), or does
// nothing when its arrange is valid for exactly that rectangle.
void arrange(const xaml::ElementPtr& element, const xaml::Rect& slot);

// Arranges the element's content in a content area of that size (origin
// (0, 0) in the element's coordinates); the element's render size.
xaml::Size arrange_override(const xaml::ElementPtr& element, double width, double height);

// Adds a callback run whenever an arrange changed the element's render
// size, before its SizeChanged event. The result removes it again (once;
// nothing when the element is gone).
xaml::Action add_size_changed_listener(const xaml::ElementPtr& element, xaml::Action callback);
// The remover of the listener with that token.
xaml::Action remove_size_changed_listener(const xaml::ElementPtr& element, std::uint64_t token);

}  // namespace layout
