#pragma once
// One frame of a tree drawn into a Direct2D target bitmap, and the walk
// every element goes through on its way to its own drawing (draw.h):
// visibility, opacity, its matrix and OpacityMask (`render_children`), then
// EdgeMode, ClearTypeHint and Effect (`render_child`), then
// `draw_element`, whose children take the same steps.
//
// All drawing goes through the thread's one device context. The caller sets
// the target and its DPI (96 x scale both ways), so a frame is drawn in the
// root's logical units.

#include <cstdint>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/types/graphics.h"
#include "xaml/types/matrix.h"

struct ID2D1Bitmap1;
struct ID2D1DeviceContext;

namespace render {

// Where a drop would land, drawn over the frame as grey lines with an arrow
// head at each end (attachment of the root, set by drag and drop).
struct DropIndicators {
    struct Segment {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // root coordinates
    };
    xaml::BorrowCell<std::vector<Segment>> segments;
};

// A premultiplied BGRA target bitmap of (width, height) device pixels (a
// side of 0 becomes 1) with 96 x scale DPI; GDI-compatible for windows
// presented through a device context. None after a failure; a device loss
// among the causes goes to the device-lost handler.
tlx::ComPtr<ID2D1Bitmap1> create_target_bitmap(std::uint32_t width, std::uint32_t height, double scale,
                                               bool gdi_compatible);

// Draws the root's frame into the context's current target: transparent
// clear, a Window root's Background, the tree, the keyboard-focus rectangle
// and the drop indicators. False when the frame must not be presented: the
// device was lost (the device-lost handler ran) or the end of drawing failed
// otherwise (logged once per kind of failure on the thread).
bool render_root(ID2D1DeviceContext* context, const xaml::ElementPtr& root);

// Draws the element with its subtree as a child of a parent whose matrix is
// given (the root's parent matrix is the identity).
void render_children(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& parent,
                     const DrawOptions& options);
// The second step, with the element's world matrix and opacity.
void render_child(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& world,
                  double opacity, const DrawOptions& parent_options);
// Draws the element through its effect; false when the caller must draw it
// plainly (the effect, the command list or its recording failed and nothing
// was drawn).
bool render_with_effect(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& world,
                        double opacity, const DrawOptions& options, const xaml::Effect& effect);

// The end of this thread's next frame reports `hr` instead of Direct2D's
// result (tests of device loss and failed frames).
void inject_end_draw_result(Hresult hr);

}  // namespace render
