#pragma once
// ImageBrush and DrawingBrush: their content (an image, or a Drawing drawn
// into a bitmap) placed by Viewbox, Viewport and Stretch inside the painted
// area, and repeated, mirrored or shown once by TileMode. The scaled
// Viewbox is always centred in the Viewport (AlignmentX and AlignmentY are
// not applied), and every flip mode mirrors on both axes.
//
// Also here: drawing Drawing values into a render target and the bounds of
// their content.

#include <optional>
#include <utility>

#include "base/com_ptr.h"
#include "xaml/types/graphics.h"
#include "xaml/types/matrix.h"

struct ID2D1Bitmap;
struct ID2D1Brush;
struct ID2D1DeviceContext;
struct ID2D1RenderTarget;

namespace media {

// Where one tile lies: the matrix from content coordinates to the brush's
// user space, and the viewport in user space.
struct TilePlacement {
    xaml::Matrix matrix;
    xaml::Rect viewport;
};

// The placement of content of cw x ch logical units painting `bounds`;
// none when the Viewport or the Viewbox has no area.
std::optional<TilePlacement> tile_transform(double cw, double ch, const xaml::TileSettings& tile,
                                            const xaml::Rect& bounds);

// The bitmap as a brush placed by the tile settings. With TileMode None,
// nothing shows outside the viewport or beyond the content's edge.
// `linear` chooses linear sampling (images), else nearest neighbour.
tlx::ComPtr<ID2D1Brush> create_tile_brush(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, double cw, double ch,
                                          const xaml::TileSettings& tile, const xaml::Rect& bounds, double opacity,
                                          bool linear);

// The render hook for ImageBrush and DrawingBrush values: the brush for one
// fill of `bounds`. An image is asked for at the size it is shown at; a
// drawing is drawn at the resolution it is shown at, into a bitmap no
// larger than the fill covers in device pixels (and 4096 a side).
tlx::ComPtr<ID2D1Brush> create_content_brush(ID2D1DeviceContext* context, const xaml::Brush& brush,
                                             const xaml::Rect& bounds);

// Draws the Drawing into the target (inside its BeginDraw) under the
// matrix; brushes and bitmaps are made on the context. A Pen's caps, join,
// miter limit and dashes, and a group's Opacity and ClipGeometry, are not
// applied.
void draw_drawing(ID2D1DeviceContext* context, ID2D1RenderTarget* target, const xaml::Drawing& drawing,
                  const xaml::Matrix& matrix);

// The bounds of the Drawing's content in its own coordinates (transforms
// inside it are not applied; a Pen widens a geometry by half its thickness).
xaml::Rect drawing_content_bounds(const xaml::Drawing& drawing);

// The scale factors of a Transform's matrix: the lengths of its rows.
std::pair<double, double> transform_scale(const xaml::Transform& transform);

}  // namespace media
