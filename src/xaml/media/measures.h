#pragma once
// The sizes of leaf content that layout asks this area for: an Image's
// natural size, a Shape's desired size and a Viewbox's. Sizes are in
// logical units.

#include "xaml/tree/tree.h"
#include "xaml/types/primitives.h"

namespace media {

// The natural size of the Image's source: pixels x 96 / DPI; 0 x 0 without
// a source or when the named image cannot be read.
xaml::Size image_natural_size(const xaml::ElementPtr& image);

// A Rectangle or Ellipse wants only its stroke (its Width and Height come
// from layout); a Path the bounds of its Data plus its stroke, the bounds
// stretched by Shape.Stretch into the available size less the stroke.
xaml::Size measure_shape(const xaml::ElementPtr& shape, double available_width, double available_height);

// The first child's size for an infinite space, stretched into the
// available size by Viewbox.Stretch.
xaml::Size measure_viewbox(const xaml::ElementPtr& viewbox, double available_width, double available_height);

}  // namespace media
