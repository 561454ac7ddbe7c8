/*
 * Writes snapshot files of taskbars and windows. run_snapshot walks the window manager's bars and
 * renders each one offscreen at its window's size divided by the window's scale. save_capture then
 * writes the PNG when there are pixels, and the tree dump in every case. save_window_snapshot does
 * the same for one root after a layout pass.
 */
#include "app/taskbar/snapshot.h"

#include <windows.h>

#include <fmt/format.h>

#include "app/core/window_manager.h"
#include "app/taskbar/taskbar.h"
#include "base/files.h"
#include "xaml/layout/dump.h"
#include "xaml/render/offscreen.h"

namespace ui_test {

namespace {

// "<prefix>.png" of the pixels, when the root rendered, and "<prefix>.txt".
void save_capture(const xaml::ElementPtr& root, const std::optional<render::RenderedPixels>& pixels,
                  const std::string& prefix) {
    // Failures of both writes are ignored.
    if (pixels) (void)render::save_png(*pixels, prefix + ".png");
    std::string dump;
    layout::dump_tree(root, 0, dump);
    (void)files::write_all_flushed(prefix + ".txt", dump);
}

}  // namespace

void run_snapshot(const WindowManager& window_manager, const std::string& name) {
    std::size_t index = 0;
    for (const std::shared_ptr<::Taskbar>& entry : window_manager.taskbars()) {
        // An entry that is skipped still uses up its number: with the middle one of three skipped,
        // the files are "name-0" and "name-2".
        const std::string prefix = fmt::format("{}-{}", name, index++);
        const auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(entry);
        if (!bar) continue;
        const auto window = bar->host_if_any();
        RECT rect{};
        std::optional<render::RenderedPixels> pixels;
        if (window && GetWindowRect((*window)->hwnd(), &rect)) {
            // Device pixels divided by the scale give layout units, so 1920x40 at a scale of 1.5
            // renders at 1280x26.67.
            const double scale = (*window)->state()->scale;
            pixels = render::render_to_pixels(bar->root(), (rect.right - rect.left) / scale,
                                              (rect.bottom - rect.top) / scale, scale);
        }
        save_capture(bar->root(), pixels, prefix);
    }
}

void save_window_snapshot(const xaml::ElementPtr& root, const host::HostWindowPtr& window, const std::string& name) {
    if (!root || !window) return;
    // The window is updated first so that render_size reflects the current layout.
    host::HostWindow::update(window);
    const xaml::Size size = xaml::Element::layout(root)->render_size;
    save_capture(root, render::render_to_pixels(root, size.width, size.height, window->state()->scale), name);
}

}  // namespace ui_test
