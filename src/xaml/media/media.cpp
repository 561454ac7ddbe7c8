// Installing the images area into layout and drawing.

#include "xaml/media/media.h"

#include <algorithm>

#include "xaml/layout/hooks.h"
#include "xaml/media/geometry.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/measures.h"
#include "xaml/media/shapes.h"
#include "xaml/media/tile_brushes.h"
#include "xaml/render/hooks.h"

namespace media {

namespace {

void add_once(std::vector<void (*)()>& listeners, void (*listener)()) {
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) listeners.push_back(listener);
}

}  // namespace

void install() {
    layout::Hooks sizes = layout::hooks();
    sizes.image_natural_size = &image_natural_size;
    sizes.measure_shape = &measure_shape;
    sizes.measure_viewbox = &measure_viewbox;
    layout::set_hooks(sizes);

    render::Hooks drawing = render::hooks();
    drawing.draw_shape = &draw_shape;
    drawing.image_bitmap = &image_bitmap;
    drawing.image_dip_size = &image_dip_size;
    drawing.create_tile_brush = &create_content_brush;
    drawing.purge_window_caches = &purge_window_caches;
    // Bitmaps belong to the device: a reset or the end of the thread's
    // graphics releases them (decoded pixels stay).
    add_once(drawing.device_reset_listeners, &clear_bitmap_cache);
    add_once(drawing.shutdown_listeners, &clear_bitmap_cache);
    add_once(drawing.device_reset_listeners, &clear_geometry_cache);
    add_once(drawing.shutdown_listeners, &clear_geometry_cache);
    // Pictures of drawings last one frame.
    add_once(drawing.frame_end_listeners, &clear_frame_rasters);
    add_once(drawing.device_reset_listeners, &clear_frame_rasters);
    add_once(drawing.shutdown_listeners, &clear_frame_rasters);
    render::set_hooks(drawing);
}

}  // namespace media
