#pragma once
// The rendering services that element geometry and hit testing rely on:
// transform values as matrices, an element's local matrix and the drawing
// order of its children.

#include <optional>

#include "xaml/types/graphics.h"
#include "xaml/types/matrix.h"
#include "xaml/tree/tree.h"

namespace render {

// Radians in one degree, as transforms and effects turn angles.
inline constexpr double radians_per_degree = 0.017453292519943295;

// The matrix of a Transform value (a group multiplies its children in order).
xaml::Matrix transform_matrix(const xaml::Transform& transform);

// From the element's own coordinates to its parent's: mirroring where the
// flow direction changes, RenderTransform about RenderTransformOrigin, the
// layout offset, then a parent Viewbox's scale or a parent's layout scale.
xaml::Matrix render_transform(const xaml::ElementPtr& element);
// Whether the element flows right to left. A walk down the tree passes
// whether the parent does: an element that takes it from its parent then
// needs no look up its ancestors.
bool right_to_left(const xaml::ElementPtr& element, std::optional<bool> parent_right_to_left = std::nullopt);
// The same as the one above, for a walk down the tree that knows whether
// the element and its parent flow right to left.
xaml::Matrix render_transform(const xaml::ElementPtr& element, bool right_to_left, bool parent_right_to_left);

// The (x, y) scale of the element's LayoutTransform when it is a positive
// axis-aligned scaling other than (1, 1); none otherwise.
std::optional<std::pair<double, double>> layout_transform(const xaml::ElementPtr& element);

// The children in drawing order: none for a Popup (its child is drawn in the
// popup's window); otherwise in list order, sorted stably by Panel.ZIndex
// when any child has one other than 0.
xaml::ElementList children_in_render_order(const xaml::ElementPtr& element);

}  // namespace render
