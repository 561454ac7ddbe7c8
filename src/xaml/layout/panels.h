#pragma once
// Panels: the layout rules of StackPanel (and VirtualizingStackPanel, which
// lays out the same way), DockPanel, Canvas, WrapPanel and UniformGrid, and
// of other panels as plain content holders. A Grid uses its own rules once
// they are installed (grid.h, hooks.h); until then it lays out like a Grid
// without definitions. Each rule walks a copy of the children list, so a
// child's layout may change the tree without disturbing the loop. Panels
// keep no state between passes.

#include <optional>

#include "xaml/tree/tree.h"

namespace layout {

// The desired size of the panel's content for the available size that its
// margin and limits leave.
xaml::Size measure_panel(const xaml::ElementPtr& panel, double available_width, double available_height);
// Arranges the panel's children in its content area; returns that size.
xaml::Size arrange_panel(const xaml::ElementPtr& panel, double width, double height);

// Arranges every child of the element in the one rectangle, in child order.
void arrange_children(const xaml::ElementPtr& element, const xaml::Rect& area);

// WrapPanel: without an arrange size, measures the children and returns the
// desired size; with one, arranges them in lines that wrap at its width
// (Horizontal) or height (Vertical) and returns the size of the lines.
xaml::Size wrap_panel_layout(const xaml::ElementPtr& panel, double width, double height,
                             std::optional<xaml::Size> arrange_size);
// UniformGrid: the same two modes for a grid of equal cells.
xaml::Size uniform_grid_layout(const xaml::ElementPtr& panel, double width, double height,
                               std::optional<xaml::Size> arrange_size);

}  // namespace layout
