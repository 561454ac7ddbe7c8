// The cost of drawing a frame of the taskbar-sized tree (taskbar_tree.h,
// its 60 buttons with rounded gradient borders) offscreen at 1920 x 40, and
// in the same run the floor that raw Direct2D sets on the same target: a
// clear and as many rectangle fills as the tree's frame makes, over the
// buttons' rectangles (one solid fill for each background and each border,
// where the tree fills gradients and rounded figures). It prints
// both, the tree's ratio to the floor, and the first frame (device
// creation included) apart.
// Each frame ends with EndDraw; the read-back variants also copy the pixels
// to memory, which waits for the drawing to be done.
#include <d2d1_1.h>

#include <cstdio>
#include <vector>

#include "bench.h"
#include "taskbar_tree.h"
#include "xaml/layout/layout.h"
#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/render/frame.h"
#include "xaml/render/offscreen.h"
#include "xaml/tree/attachments.h"

namespace {

constexpr std::uint32_t width = 1920, height = 40;

void print_counts(const render::Counters& c) {
    std::printf("%-48s %llu fills, %llu brushes, %llu layers, %llu command lists\n", "one frame of the tree",
                static_cast<unsigned long long>(c.fills), static_cast<unsigned long long>(c.brushes),
                static_cast<unsigned long long>(c.layers), static_cast<unsigned long long>(c.command_lists));
}

}  // namespace

int main() {
    const render::ThreadGraphics graphics;
    const bench::Taskbar bar = bench::taskbar(true);
    xaml::Element::attachment_or_default<xaml::RootHostInfo>(bar.root)->scale = 1;
    layout::update_layout(bar.root, width, height);
    std::printf("taskbar-like tree of %d elements drawn at %u x %u\n", bar.elements, width, height);

    // The first frame makes the device, the target and the frame.
    const double start = bench::now_seconds();
    const auto renderer = render::Renderer::current();
    ID2D1DeviceContext* context = renderer->context.get();
    const auto target = render::create_target_bitmap(width, height, 1, false);
    context->SetTarget(target.get());
    context->SetDpi(96, 96);
    render::counters() = {};
    render::render_root(context, bar.root);
    const render::Counters per_frame = render::counters();
    render::read_pixels(context, target.get());
    std::printf("%-48s %12.1f ms\n", "first frame (device creation included)", (bench::now_seconds() - start) * 1e3);
    print_counts(per_frame);

    tlx::ComPtr<ID2D1SolidColorBrush> brush;
    context->CreateSolidColorBrush(D2D1::ColorF(0.3f, 0.4f, 0.6f, 1), brush.put());
    std::vector<D2D1_RECT_F> rects;
    xaml::Element::visit_subtree(bar.root, [&](const xaml::ElementPtr& e) {
        if (!xaml::Element::get_value(e, bench::prop("Border", "Background")).as_brush()) return;
        const xaml::Size size = xaml::Element::layout(e)->render_size;
        const xaml::Point at = xaml::Element::transform_to_root(e).apply({0, 0});
        const D2D1_RECT_F r{static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.x + size.width),
                            static_cast<float>(at.y + size.height)};
        rects.insert(rects.end(), {r, r});
    });
    std::printf("%-48s %zu fills\n", "one frame of the floor", rects.size());
    const auto floor_frame = [&] {
        context->BeginDraw();
        context->Clear(D2D1::ColorF(0, 0, 0, 0));
        for (const D2D1_RECT_F& r : rects) context->FillRectangle(r, brush.get());
        context->EndDraw();
    };

    bench::compare("frame of the tree", [&] { render::render_root(context, bar.root); },
                   "floor: clear and the same number of fills", floor_frame);
    bench::compare(
        "frame of the tree, read back",
        [&] {
            render::render_root(context, bar.root);
            render::read_pixels(context, target.get());
        },
        "floor, read back",
        [&] {
            floor_frame();
            render::read_pixels(context, target.get());
        });
    context->SetTarget(nullptr);
    return 0;
}
