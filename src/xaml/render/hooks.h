#pragma once
// The drawing of element kinds whose own areas bring them (text, text boxes,
// tick bars, shapes, images, image and drawing brushes), and the window and
// cache services the renderer calls on. Each area installs its part once at
// start-up, before anything is drawn. While a part is missing the renderer
// draws nothing for it: an element without its drawing shows only its
// children, a brush that cannot be made fills nothing, and an image has no
// natural size.

#include <optional>
#include <vector>

#include "base/com_ptr.h"
#include "xaml/render/draw.h"
#include "xaml/types/graphics.h"

struct ID2D1Bitmap;
struct ID2D1Brush;

namespace render {

// Draws an element's own content; the context's transform is already the
// element's matrix, which is passed too, as are its render size (w, h) and
// the options of the frame walk.
using ElementDrawing = void (*)(ID2D1DeviceContext* context, const xaml::ElementPtr& element,
                                const xaml::Matrix& matrix, double w, double h, const DrawOptions& options);

struct Hooks {
    // TextBlock and AccessText.
    ElementDrawing draw_text = nullptr;
    // The selection and caret of a TextBox, drawn by its TextBoxView.
    ElementDrawing draw_text_box_view = nullptr;
    ElementDrawing draw_tick_bar = nullptr;
    // Where a TextBlock's or AccessText's drawing may put paint, in its own
    // coordinates, for its render size (w, h); none when it cannot be told.
    std::optional<xaml::Rect> (*text_extent)(const xaml::ElementPtr& element, double w, double h) = nullptr;
    // Rectangle, Ellipse and Path.
    ElementDrawing draw_shape = nullptr;
    // The bitmap of an image source for the device context, made for the
    // wanted size in device pixels when one is given; none when it cannot be
    // had.
    tlx::ComPtr<ID2D1Bitmap> (*image_bitmap)(const xaml::ImageSource& source, ID2D1DeviceContext* context,
                                             std::optional<xaml::Size> wanted) = nullptr;
    // The natural size of an image source in logical units.
    std::optional<xaml::Size> (*image_dip_size)(const xaml::ImageSource& source) = nullptr;
    // ImageBrush and DrawingBrush values for one fill of `bounds`.
    tlx::ComPtr<ID2D1Brush> (*create_tile_brush)(ID2D1DeviceContext* context, const xaml::Brush& brush,
                                                 const xaml::Rect& bounds) = nullptr;
    // Marks every window of the thread for a new target and a redraw.
    void (*schedule_render_all)() = nullptr;
    // Drops what a destroyed window may have left in the image caches.
    void (*purge_window_caches)() = nullptr;
    // Called, in order, by every device reset, before the renderer goes:
    // caches of objects made on the device empty themselves.
    std::vector<void (*)()> device_reset_listeners;
    // Called, in order, at the end of every frame: what was kept for the
    // length of one frame goes.
    std::vector<void (*)()> frame_end_listeners;
    // Called, in order, when the thread's graphics owner shuts down, before
    // the renderer goes: the areas release the COM objects they keep for the
    // thread (the DirectWrite factory, caches).
    std::vector<void (*)()> shutdown_listeners;
};

void set_hooks(const Hooks& hooks);
const Hooks& hooks();

}  // namespace render
