#pragma once
// ImageBrush and DrawingBrush: their content (an image, or a Drawing drawn
// into a bitmap) placed by Viewbox, Viewport and Stretch inside the painted
// area, and repeated, mirrored or shown once by TileMode. The scaled
// Viewbox is always centred in the Viewport (AlignmentX and AlignmentY are
// not applied), and every flip mode mirrors on both axes.
//
// Also here: drawing Drawing values into a render target and the bounds of
// their content.

#include <cstddef>
#include <cstdint>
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

// The work one DrawingBrush may do, its nested brushes included: brushes
// nested 8 deep, groups nested 32 deep, 4096 steps (each drawing drawn,
// and each walked for the content's bounds, a shared one each time), 64
// pictures of drawings and 32 Mi pixels in them. What would pass a limit
// is left out, and the warning "DrawingBrush: a drawing needs more work
// than one brush may do (...); the rest is left out" is logged once per
// drawing.
inline constexpr int max_drawing_brush_nesting = 8;
inline constexpr int max_drawing_depth = 32;
inline constexpr std::uint64_t max_drawing_steps = 4096;
inline constexpr std::uint64_t max_drawing_rasters = 64;
inline constexpr std::uint64_t max_drawing_raster_pixels = 2 * 4096 * 4096;
// Pictures kept for one frame, at most.
inline constexpr std::size_t max_frame_rasters = 256;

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
// nothing shows outside the viewport or beyond the content's edge; repeated,
// the tiles show what the Viewbox selects.
// `linear` chooses linear sampling (images), else nearest neighbour.
tlx::ComPtr<ID2D1Brush> create_tile_brush(ID2D1DeviceContext* context, ID2D1Bitmap* bitmap, double cw, double ch,
                                          const xaml::TileSettings& tile, const xaml::Rect& bounds, double opacity,
                                          bool linear);

// The render hook for ImageBrush and DrawingBrush values: the brush for one
// fill of `bounds`. An image is asked for at the size it is shown at; a
// drawing is drawn at the resolution it is shown at, into a bitmap no
// larger than the fill covers in device pixels (and 4096 a side). The
// resolution comes from the device context's transform and DPI; a brush
// inside a drawing takes it from the picture it is drawn into. Within a
// frame, a drawing's picture for one resolution and part is made once and
// kept until the frame ends.
tlx::ComPtr<ID2D1Brush> create_content_brush(ID2D1DeviceContext* context, const xaml::Brush& brush,
                                             const xaml::Rect& bounds);

// Drops the pictures kept for the frame (its end, a device reset, the end
// of the thread's graphics).
void clear_frame_rasters();

// Draws the Drawing into the target (inside its BeginDraw) under the
// matrix; brushes and bitmaps are made on the context. A Pen's caps, join,
// miter limit and dashes, and a group's Opacity and ClipGeometry, are not
// applied. Bounded like a brush's work.
void draw_drawing(ID2D1DeviceContext* context, ID2D1RenderTarget* target, const xaml::Drawing& drawing,
                  const xaml::Matrix& matrix);

// The bounds of the Drawing's content in its own coordinates (transforms
// inside it are not applied; a Pen widens a geometry by half its
// thickness); 0, 0, 0, 0 for a drawing nested or shared past the limits.
xaml::Rect drawing_content_bounds(const xaml::Drawing& drawing);

// The scale factors of a Transform's matrix: the lengths of its rows.
std::pair<double, double> transform_scale(const xaml::Transform& transform);

}  // namespace media
