#pragma once
// One frame of a tree drawn into a Direct2D target bitmap, and the walk
// every element goes through on its way to its own drawing (draw.h):
// visibility, opacity, its matrix and OpacityMask; then EdgeMode,
// ClearTypeHint and Effect; then its opacity layer and clip, its own drawing
// and its children, which take the same steps. The walk keeps a stack of its
// own rather than one call per level, so a tree of any depth is drawn.
//
// What cannot show is not drawn: an element whose own drawing lies wholly
// outside the target (or outside the clips around it) draws nothing of its
// own, though its children are still visited (they may lie anywhere), and
// an element whose clip lies wholly outside draws nothing at all. Inside an
// element with an Effect nothing is left out (an effect may move what it
// shows).
//
// All drawing goes through the thread's one device context. The caller sets
// the target and its DPI (96 x scale both ways), so a frame is drawn in the
// root's logical units.

#include <cstdint>
#include <optional>
#include <span>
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
//
// Given areas (root coordinates), only they are drawn, each clipped to
// itself, and the rest of the target keeps what it held: the subtrees whose
// paint boxes (damage.h) lie outside an area are not visited for it. The
// boxes must be up to date (`take_damage` or `note_whole_frame` since the
// tree last changed). No areas draw the whole target.
bool render_root(ID2D1DeviceContext* context, const xaml::ElementPtr& root, std::span<const xaml::Rect> areas = {});

// The box (root coordinates) the keyboard-focus rectangle covers; none when
// none is drawn.
std::optional<xaml::Rect> focus_rectangle_box(const xaml::ElementPtr& root);

// Draws the element with its subtree as a child of a parent whose matrix is
// given (the root's parent matrix is the identity), leaving nothing out for
// lying outside the target. An element with an Effect is recorded into a
// command list and shown through the effect; where the effect, the list or
// its recording fails it is drawn plainly instead.
void render_children(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix& parent,
                     const DrawOptions& options);

// The number of the frame this thread is drawing (each frame takes the
// next, from 1); 0 between frames. What is kept for one frame is kept under
// it, and the frame-end listeners of `render::Hooks` run when it ends.
std::uint64_t drawing_frame();

// The end of this thread's next frame reports `hr` instead of Direct2D's
// result (tests of device loss and failed frames).
void inject_end_draw_result(Hresult hr);

}  // namespace render
