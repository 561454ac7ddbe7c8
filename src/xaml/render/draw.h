#pragma once
// Drawing one element of a tree after the frame walk decided it is visible
// and worked out its matrix, opacity and options: the device context is set
// up for it (transform, antialiasing, an opacity layer, a clip), the
// element's own type draws, its children follow through the frame walk, and
// the set-up is undone. The element's own drawing, by the first of these
// types it is: VisualMirror, SystemDropShadowChrome, TextBoxView, TickBar,
// Border, Panel, TextBlock or AccessText, Image, Shape; any other element
// draws only its children (a Control's Background comes from its template).
//
// Coordinates are logical units (DIPs) of the element's own space; the
// target has 96 x scale DPI.

#include <cstdint>
#include <optional>

#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/types/graphics.h"
#include "xaml/types/matrix.h"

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

void draw_element(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& matrix,
                  double opacity, const DrawOptions& options);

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
};
Counters& counters();

}  // namespace render
