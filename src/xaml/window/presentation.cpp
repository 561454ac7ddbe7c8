// The update pass of a host window, presenting its frame, the redraw of
// every window and the screen coordinates of elements.

#include "xaml/window/presentation.h"

#include <windows.h>
#include <d2d1_1.h>
#include <dxgi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "shell/runtime/dispatcher.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/measure.h"
#include "xaml/render/damage.h"
#include "xaml/render/device.h"
#include "xaml/render/frame.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/hooks.h"
#include "xaml/window/window_internal.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;

namespace {

// A wanted side in device pixels: ceil(length x scale), at least 1, within
// the 32-bit signed range.
std::uint32_t wanted_pixels(double length, double scale) {
    const double pixels = std::ceil(length * scale);
    // The negated test also sends NaN, zero and negative products to 1; for example 100.2 at scale
    // 1.5 gives ceil(150.3) = 151.
    if (!(pixels > 1)) return 1;
    // Anything from 2147483647 up is held at that value, so a huge desired size cannot overflow
    // the cast.
    if (pixels >= 2147483647.0) return 2147483647u;
    return static_cast<std::uint32_t>(pixels);
}

// Closes the drop-down of the followed ComboBox when its box went away:
// hidden, disabled, or no longer in a live window. The change is queued, so
// that it happens after the pass.
void check_drop_down() {
    // Both the hook and the followed box are optional, and with neither there is nothing to check.
    const auto tracked = hooks().tracked_drop_down;
    if (!tracked) return;
    const auto followed = tracked();
    if (!followed) return;
    const ElementPtr box = followed->lock();
    // The box was freed, so the tracking ends without closing anything.
    if (!box) {
        if (const auto end = hooks().end_drop_down_tracking) end();
        return;
    }
    const xaml::PropertyId open = xaml::PropertyIds::get().combo_box_is_drop_down_open;
    // Only an open drop-down needs closing.
    if (!Element::get_value(box, open).is_true()) return;
    bool shown = false;
    // The box counts as shown only when it is enabled and visible and lies in a window that is not
    // destroyed.
    if (Element::is_enabled_and_visible(box))
        if (const auto window = host_window_of(box)) shown = !(*window)->state()->destroyed;
    if (shown) return;
    // The box is held weakly, so one freed before the posted call runs is skipped.
    dispatcher::post([weak = xaml::ElementWeak(box), open] {
        if (const ElementPtr live = weak.lock()) Element::set_current_value(live, open, xaml::Value::boolean(false));
    });
}

// Hands the target's pixels to the window, all of them or those of the
// rectangles (client device pixels); false when nothing was presented. A
// layered window is given the rectangle around them as the part of it that
// changed.
bool present(const HostWindowPtr& window, ID2D1Bitmap1* target, std::uint32_t width, std::uint32_t height,
             bool layered, std::span<const tlx::PixelRect> rects) {
    tlx::ComPtr<IDXGISurface> surface;
    // A surface that cannot be had may mean a lost device, so the device is checked before giving
    // up.
    if (FAILED(target->GetSurface(surface.put())) || !surface) {
        render::check_device();
        return false;
    }
    tlx::ComPtr<IDXGISurface1> surface1;
    if (FAILED(surface->QueryInterface(__uuidof(IDXGISurface1), surface1.put_void())) || !surface1) return false;
    HDC source = nullptr;
    if (FAILED(surface1->GetDC(FALSE, &source))) {
        // When check_device reports false, the cached target is dropped so the next draw makes a
        // new one.
        if (!render::check_device()) window->state_mut()->target = nullptr;
        return false;
    }
    // Starts as the whole target; with rectangles it becomes their bounding box, e.g.
    // (10,10,20,20) and (50,5,60,15) give (10,5,60,20).
    tlx::PixelRect around{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    if (!rects.empty()) {
        around = rects.front();
        for (const tlx::PixelRect& r : rects)
            around = {std::min(around.left, r.left), std::min(around.top, r.top), std::max(around.right, r.right),
                      std::max(around.bottom, r.bottom)};
    }
    std::uint64_t pixels = 0;
    const HWND hwnd = window->hwnd();
    // A layered window takes the whole surface with per-pixel alpha; the dirty rectangle is passed
    // only when rectangles were given, and the counted pixels are those of the bounding box.
    if (layered) {
        SIZE size{static_cast<LONG>(width), static_cast<LONG>(height)};
        POINT origin{0, 0};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        const RECT dirty{around.left, around.top, around.right, around.bottom};
        UPDATELAYEREDWINDOWINFO info{sizeof info, nullptr, nullptr, &size,     source,
                                     &origin,     0,       &blend,  ULW_ALPHA, rects.empty() ? nullptr : &dirty};
        UpdateLayeredWindowIndirect(hwnd, &info);
        pixels = static_cast<std::uint64_t>(around.width()) * static_cast<std::uint64_t>(around.height());
    } else if (HDC dc = GetDC(hwnd)) {
        // A framed window gets one full copy without rectangles, else each rectangle copied to the
        // same spot, with their areas summed.
        if (rects.empty()) {
            BitBlt(dc, 0, 0, static_cast<int>(width), static_cast<int>(height), source, 0, 0, SRCCOPY);
            pixels = static_cast<std::uint64_t>(width) * height;
        }
        for (const tlx::PixelRect& r : rects) {
            BitBlt(dc, r.left, r.top, r.width(), r.height(), source, r.left, r.top, SRCCOPY);
            pixels += static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height());
        }
        ReleaseDC(hwnd, dc);
    }
    // The DC from IDXGISurface1::GetDC must be released before the surface is drawn into again.
    surface1->ReleaseDC(nullptr);
    Counters& c = counters();
    ++c.presents;
    c.presented_pixels += pixels;
    // With no rectangles this is the whole target.
    c.last_presented = around;
    return true;
}

}  // namespace

namespace detail {

std::int32_t round_pixels(double v) {
    // NaN maps to 0, and out-of-range values are clamped to the int32 limits; std::round takes
    // halves away from zero, so -2.5 gives -3.
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

void run_pass(const HostWindowPtr& window, bool draw_hidden) {
    double scale = 1, max_width = 0, max_height = 0;
    {
        // layout_pending is cleared before the destroyed check, so a destroyed window never keeps
        // a pass pending.
        auto s = window->state_mut();
        s->layout_pending = false;
        if (s->destroyed) return;
        scale = s->scale;
        max_width = s->max_content_width;
        max_height = s->max_content_height;
    }
    ++counters().passes;
    const HWND hwnd = window->hwnd();
    const ElementPtr& root = window->root();
    RECT client{};
    GetClientRect(hwnd, &client);
    // Each side is at least 1, even for an empty or minimized client area.
    std::uint32_t width = static_cast<std::uint32_t>(std::max<LONG>(client.right - client.left, 1));
    std::uint32_t height = static_cast<std::uint32_t>(std::max<LONG>(client.bottom - client.top, 1));

    // The scale is stored on the root every pass, so code reading RootHostInfo sees the current
    // scale.
    Element::attachment_or_default<xaml::RootHostInfo>(root)->scale = scale;
    // With a size-changed callback the root is measured against the content limits, e.g. 300.4 x
    // 200 at scale 1.25 asks for 376 x 250 pixels.
    if (const auto size_changed = window->size_changed()) {
        const xaml::Size desired = layout::measure(root, max_width, max_height);
        const std::uint32_t wanted_width = wanted_pixels(desired.width, scale);
        const std::uint32_t wanted_height = wanted_pixels(desired.height, scale);
        if (wanted_width != width || wanted_height != height) {
            {
                // The size this pass lays out: the window's report of it
                // (WM_SIZE) asks for no other pass.
                auto s = window->state_mut();
                s->client_width = wanted_width;
                s->client_height = wanted_height;
            }
            (*size_changed)(wanted_width, wanted_height);
            // The pass lays out at the asked size at once, not waiting for the window to report
            // it.
            width = wanted_width;
            height = wanted_height;
        }
    }
    // Layout works in logical units: 376 pixels at scale 1.25 give 300.8.
    layout::update_layout(root, width / scale, height / scale);

    // These hooks run after layout, so they see the final arrangement.
    if (const auto laid_out = hooks().children_laid_out) laid_out(hwnd, root);
    if (const auto place = hooks().place_following_popups) place(window);
    check_drop_down();

    {
        auto s = window->state_mut();
        // The size is stored again and destroyed rechecked because the callback and hooks ran in
        // between.
        s->client_width = width;
        s->client_height = height;
        if (s->destroyed) return;
        // draw_hidden forces a draw even when the window is not visible.
        if (!draw_hidden && !IsWindowVisible(hwnd)) {
            // Drawn when it is shown.
            s->stale = true;
            return;
        }
    }
    draw_and_present(window);
}

bool draw_and_present(const HostWindowPtr& window) {
    std::uint32_t width = 0, height = 0;
    double scale = 1;
    bool layered = false;
    bool whole = false;
    tlx::ComPtr<ID2D1Bitmap1> target;
    // The generation is read first so a target made on an older device is not reused.
    const std::uint64_t generation = render::device_generation();
    {
        auto s = window->state_mut();
        if (s->destroyed) return false;
        width = std::max(s->client_width, 1u);
        height = std::max(s->client_height, 1u);
        scale = s->scale;
        layered = s->layered;
        // The whole frame is drawn when asked for, when stale, or when the last draw presented
        // nothing; the request flag is cleared here.
        whole = std::exchange(s->redraw_whole, false) || s->stale || !s->framed;
        // The cached target is reused only if size, scale and device generation all match;
        // otherwise it is dropped.
        if (s->target && s->target_width == width && s->target_height == height && s->target_scale == scale &&
            s->target_generation == generation)
            target = s->target;
        else
            s->target = nullptr;
    }
    if (!target) {
        // A failure was checked for device loss there.
        target = render::create_target_bitmap(width, height, scale, true);
        if (!target) return false;
        auto s = window->state_mut();
        s->target = target;
        s->target_width = width;
        s->target_height = height;
        s->target_scale = scale;
        // Read again, since creating the bitmap can have replaced the device.
        s->target_generation = render::device_generation();
        // A new bitmap holds no earlier frame, so all of it is drawn.
        whole = true;
    }

    // What changed since the last frame, unless it is all drawn anew.
    const ElementPtr& root = window->root();
    std::vector<tlx::PixelRect> rects;
    if (!whole) {
        const render::Damage damage = render::take_damage(root);
        whole = damage.everything;
        if (!whole) {
            rects = render::pixel_areas(damage.areas, scale, width, height);
            // Damage lay only outside the visible pixels, so the frame already shown stands and
            // nothing is drawn.
            if (rects.empty()) return true;  // nothing that shows changed
        }
    }
    if (whole) render::note_whole_frame(root);
    std::vector<xaml::Rect> areas;
    // Pixel rectangles go back to logical units: (15,30,45,60) at scale 1.5 gives x 10, y 20,
    // width 20, height 20.
    for (const tlx::PixelRect& r : rects)
        areas.push_back({r.left / scale, r.top / scale, r.width() / scale, r.height() / scale});

    // Cleared before drawing, so any failure below makes the next draw a whole one.
    window->state_mut()->framed = false;
    const auto renderer = render::Renderer::current();
    ID2D1DeviceContext* context = renderer->context.get();
    // A DPI of 96 x scale lets Direct2D take logical units; scale 1.5 gives 144.
    const float dpi = static_cast<float>(96 * scale);
    context->SetTarget(target.get());
    context->SetDpi(dpi, dpi);
    const bool drawn = render::render_root(context, root, areas);
    context->SetTarget(nullptr);
    Counters& c = counters();
    ++c.frames;
    if (whole) ++c.whole_frames;
    c.last_drawn = whole ? std::vector<tlx::PixelRect>{{0, 0, static_cast<std::int32_t>(width),
                                                         static_cast<std::int32_t>(height)}}
                         : rects;
    // A failed draw drops the target so the next draw starts on a new bitmap.
    if (!drawn) {
        window->state_mut()->target = nullptr;
        return false;
    }
    // rects is empty whenever the whole frame was drawn, so the whole target is presented.
    if (!present(window, target.get(), width, height, layered, rects)) return false;
    auto s = window->state_mut();
    s->stale = false;
    s->framed = true;
    return true;
}

// Shows the cached pixels again without drawing, and only when they still match the window.
bool present_last_frame(const HostWindowPtr& window) {
    RECT client{};
    GetClientRect(window->hwnd(), &client);
    const std::uint32_t width = static_cast<std::uint32_t>(std::max<LONG>(client.right - client.left, 1));
    const std::uint32_t height = static_cast<std::uint32_t>(std::max<LONG>(client.bottom - client.top, 1));
    tlx::ComPtr<ID2D1Bitmap1> target;
    bool layered = false;
    {
        auto s = window->state();
        // No pass may be pending, nothing stale, and a frame must have been presented.
        if (s->destroyed || s->layout_pending || s->stale || !s->target || !s->framed) return false;
        // The client size must equal both the last pass's size and the target's, and the scale and
        // device must be unchanged.
        if (s->client_width != width || s->client_height != height || s->target_width != width ||
            s->target_height != height || s->target_scale != s->scale ||
            s->target_generation != render::device_generation())
            return false;
        target = s->target;
        layered = s->layered;
    }
    return present(window, target.get(), width, height, layered, {});
}

}  // namespace detail

void HostWindow::update(const HostWindowPtr& window) { detail::run_pass(window, false); }

void HostWindow::update_if_needed(const HostWindowPtr& window) {
    {
        // A client size other than the last pass's asked for a pass as the
        // window reported it (WM_SIZE), so a pending pass covers it.
        const auto s = window->state();
        if (s->destroyed) return;
        const auto layout = Element::layout(window->root());
        // A client width of 0 means no pass has run yet; otherwise the pass is skipped when none
        // is pending and the root's measure and arrange are both valid.
        if (s->client_width != 0 && !s->layout_pending && layout->measure_valid && layout->arrange_valid) return;
    }
    detail::run_pass(window, false);
}

xaml::Point HostWindow::to_screen(const HostWindowPtr& window, const ElementPtr& element, xaml::Point point) {
    const xaml::Point in_root = Element::transform_to_root(element).apply(point);
    double scale = 1;
    bool layered = false;
    {
        const auto s = window->state();
        scale = s->scale;
        layered = s->layered;
    }
    POINT origin{0, 0};
    // A layered window's pixels start at its window rectangle, a framed one's at its client
    // origin; a failed lookup leaves (0, 0).
    if (layered) {
        RECT rect{};
        if (GetWindowRect(window->hwnd(), &rect)) origin = {rect.left, rect.top};
    } else if (!ClientToScreen(window->hwnd(), &origin)) {
        origin = {0, 0};
    }
    // Root units are scaled to pixels and offset, e.g. (10, 20) at scale 1.5 with origin (100,
    // 200) gives (115, 230).
    return {in_root.x * scale + origin.x, in_root.y * scale + origin.y};
}

void schedule_render_all() {
    for (const HostWindowPtr& window : all_windows()) {
        // Dropping the target makes the next draw create a bitmap and redraw the whole frame.
        window->state_mut()->target = nullptr;
        HostWindow::request_pass(window);
    }
}

std::optional<tlx::PixelRect> element_screen_rect(const ElementPtr& element) {
    const auto window = host_window_of(element);
    if (!window) return std::nullopt;
    const xaml::Size size = Element::layout(element)->render_size;
    // Two opposite corners are mapped, and min and max order them, so a transform that flips the
    // element still gives left below right.
    const xaml::Point a = HostWindow::to_screen(*window, element, {0, 0});
    const xaml::Point b = HostWindow::to_screen(*window, element, {size.width, size.height});
    return tlx::PixelRect{detail::round_pixels(std::min(a.x, b.x)), detail::round_pixels(std::min(a.y, b.y)),
                          detail::round_pixels(std::max(a.x, b.x)), detail::round_pixels(std::max(a.y, b.y))};
}

}  // namespace host
