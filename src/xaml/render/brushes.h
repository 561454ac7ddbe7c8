#pragma once
// Brush values as Direct2D brushes, made for one fill and released after
// it: nothing is cached, so a brush always shows the value and the device
// of the moment. Solid colours and gradients are made here; image and
// drawing brushes by the images area (render::Hooks::create_tile_brush).

#include "base/com_ptr.h"
#include "xaml/types/graphics.h"

struct ID2D1Brush;
struct ID2D1DeviceContext;

namespace render {

// The brush for painting `bounds`, the rectangle (in the context's current
// coordinates) that relative brush coordinates refer to; none when it
// cannot be made (the caller then fills nothing).
tlx::ComPtr<ID2D1Brush> create_brush(ID2D1DeviceContext* context, const xaml::Brush& brush, const xaml::Rect& bounds);

// Whether a fill with the brush leaves every pixel as it was: its opacity
// is 0, or it is a solid colour of alpha 0 (the Transparent that makes an
// area hit-testable). Such fills are left out rather than drawn.
bool paints_nothing(const xaml::Brush& brush);

}  // namespace render
