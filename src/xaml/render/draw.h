#pragma once
// What one element of a tree draws of its own, after the frame walk (frame.h)
// decided it is visible, worked out its matrix, opacity and options and set
// the device context up for it (transform, antialiasing, an opacity layer, a
// clip). The element's own drawing, by the first of these types it is:
// VisualMirror (its source, which the frame walk draws), SystemDropShadowChrome,
// TextBoxView, TickBar, Border, Panel, TextBlock or AccessText, Image, Shape;
// any other element draws only its children (a Control's Background comes
// from its template).
//
// Coordinates are logical units (DIPs) of the element's own space; the
// target has 96 x scale DPI.

#include <cstdint>
#include <optional>
#include <span>

#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/types/graphics.h"
#include "xaml/types/matrix.h"

struct ID2D1Brush;
struct ID2D1DeviceContext;

namespace render {

// What the frame walk passes down the tree.
struct DrawOptions {
    // Device pixels per logical unit of the tree.
    double scale = 1;
    // D2D1_ANTIALIAS_MODE: 0 per primitive, 1 aliased (RenderOptions.EdgeMode).
    std::uint8_t antialias = 0;
    // Inside an element whose ClearTypeHint is Enabled (an opaque layer was
    // pushed, so ClearType text may be drawn).
    bool cleartype = false;
};

// Draws what the element's own type draws (nothing for a VisualMirror); the
// context's transform is already `matrix`, and (w, h) is the render size.
void draw_own(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& matrix, double w,
              double h, const DrawOptions& options);

// Fills the rectangles with one brush in one fill (a figure each in one
// geometry; a single rectangle plainly): some Direct2D implementations spend
// far more on a drawing call than on the area it covers. Where rectangles
// overlap the brush paints once; empty ones are left out. The context's
// transform applies.
void fill_rectangles(ID2D1DeviceContext* context, std::span<const xaml::Rect> rects, ID2D1Brush* brush);

// Where the element's own drawing may put paint, in its own coordinates:
// nothing (an empty rectangle) for the types that draw nothing of their own;
// its box for Borders, Panels, Images, Rectangles and Ellipses (their strokes
// lie inside the box); the box moved 5 units right and down for a drop-shadow
// chrome, so with its shadow; for text what the text's hook tells (its
// layout with the ink that overhangs it), else, as for text boxes, the box
// widened by its height on every side (glyphs and carets reach a little
// beyond their lines); the box widened by one unit for tick bars. None when
// it cannot be told (a VisualMirror, other shapes): such an element is
// always drawn.
std::optional<xaml::Rect> own_extent(const xaml::ElementPtr& element, double w, double h);

// Whether the element is an Image of pixels in memory whose Effect is the
// colour inversion "Invert": such an image draws its pixels inverted itself
// (each colour byte becomes alpha minus it, the picture the colour-matrix
// effect gives), so the frame walk records nothing for the effect. This
// needs no command list nor effect, which some Direct2D implementations
// cannot give.
bool draws_inverted(const xaml::ElementPtr& element, const xaml::Effect& effect);

// The natural size of an image source in logical units; none when the
// images area does not know it.
std::optional<xaml::Size> image_dip_size(const xaml::ImageSource& source);

// What a VisualMirror shows: a weak link to its source (attachment of the
// mirror, made by `set_mirror_source`).
struct MirrorSource {
    xaml::BorrowCell<xaml::ElementWeak> source;
};

// How much drawing the calling thread did; tests and benchmarks read and
// reset them.
struct Counters {
    std::uint64_t fills = 0;          // rectangles and geometries filled
    std::uint64_t layers = 0;         // layers pushed
    std::uint64_t command_lists = 0;  // command lists made for effects
    std::uint64_t brushes = 0;        // brushes made
    std::uint64_t figures_made = 0;   // path geometries made for Borders' figures
    // Elements whose own drawing was left out because it lay wholly
    // outside the target or their clip, and subtrees left out because
    // their paint box lay wholly outside the areas drawn.
    std::uint64_t culled = 0;
    // Elements whose own drawing ran.
    std::uint64_t drawn = 0;
};
Counters& counters();

}  // namespace render
