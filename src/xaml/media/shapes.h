#pragma once
// Drawing Rectangle, Ellipse and Path elements: the geometry inside the
// element's box (a Rectangle's and an Ellipse's stroke lies inside it; a
// Path's Data is fitted to the box by Stretch, its stroke inside too), then
// the fill and the stroke with its dashes and caps.

#include "xaml/render/draw.h"

namespace media {

// The render hook for shapes: draws the element's shape in its own
// coordinates (the context's transform is already the element's matrix);
// a brush or geometry that cannot be made leaves out only its own part.
void draw_shape(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& matrix, double w,
                double h, const render::DrawOptions& options);

}  // namespace media
