// Text's part of the engine's hooks.

#include "xaml/text/install.h"

#include <algorithm>

#include "xaml/layout/hooks.h"
#include "xaml/render/hooks.h"
#include "xaml/text/draw.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/measure.h"

namespace text {

void install() {
    // Each hook set is copied, changed and written back whole, so hooks that other areas installed
    // stay in place.
    layout::Hooks sizes = layout::hooks();
    sizes.text_desired_size = &desired_size;
    layout::set_hooks(sizes);

    render::Hooks drawing = render::hooks();
    drawing.draw_text = &draw_text;
    drawing.draw_text_box_view = &draw_text_box_view;
    drawing.draw_tick_bar = &draw_tick_bar;
    drawing.text_extent = &text_extent;
    auto& listeners = drawing.shutdown_listeners;
    // The listener is added only when it is not already present, so a second call does not
    // register the release twice.
    if (std::find(listeners.begin(), listeners.end(), &release_thread_objects) == listeners.end())
        listeners.push_back(&release_thread_objects);
    render::set_hooks(drawing);
}

}  // namespace text
