#pragma once
// The layout pass's services that the element tree relies on.

#include "xaml/tree/tree.h"

namespace layout {

// Asks the window that shows the element's tree for a layout pass: sets the
// layout-requested flag of the visual root's `RootHostInfo` and, when it was
// clear, calls the root's layout-request callback once. A tree whose root
// has no `RootHostInfo` (not shown in a window) is left alone.
void request_layout(const xaml::ElementPtr& element);

}  // namespace layout
