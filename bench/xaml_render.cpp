// The cost of drawing a frame of the taskbar-sized tree (taskbar_tree.h,
// its 60 buttons with rounded gradient borders and their titles) offscreen
// at 1920 x 40, where 38 of the buttons lie below the target and show
// nothing. Beside it, in the same run, the floor: the same visible picture
// drawn with raw Direct2D, the visible buttons' background and border
// figures, their brushes and their titles' text layouts made once
// beforehand, each drawn with one call; how many pixels of the two pictures
// differ is printed too. Then the tree walk's own cost: the tree drawn into
// a 1 x 1 target (only the first button's corner lands there, two fills:
// the rest is walked and left out) beside an empty frame of that target. The first frame (device creation included)
// is timed apart. Each frame ends with EndDraw; the read-back variants also
// copy the pixels to memory, which waits for the drawing to be done. The
// goal: a frame of the tree, read back, within 1.5 times the raw Direct2D
// picture read back (medians).
#include <windows.h>
#include <d2d1_1.h>
#include <dwrite.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench.h"
#include "taskbar_tree.h"
#include "xaml/layout/layout.h"
#include "xaml/render/border_geometry.h"
#include "xaml/render/brushes.h"
#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/render/frame.h"
#include "xaml/render/offscreen.h"
#include "xaml/text/draw.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/install.h"
#include "xaml/text/params.h"
#include "xaml/text/rendering.h"
#include "xaml/tree/attachments.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;

constexpr std::uint32_t width = 1920, height = 40;

void print_counts(const char* what, const render::Counters& c) {
    std::printf("%-48s %llu fills, %llu left out, %llu brushes, %llu layers\n", what,
                static_cast<unsigned long long>(c.fills), static_cast<unsigned long long>(c.culled),
                static_cast<unsigned long long>(c.brushes), static_cast<unsigned long long>(c.layers));
    std::fflush(stdout);
}

D2D1_MATRIX_3X2_F translation(xaml::Point at) {
    return D2D1::Matrix3x2F::Translation(static_cast<float>(at.x), static_cast<float>(at.y));
}

// What the floor draws: the visible part of the tree's picture, every
// object made once.
struct Floor {
    struct Figure {
        tlx::ComPtr<ID2D1Geometry> geometry;
        tlx::ComPtr<ID2D1Brush> brush;
    };
    struct Text {
        tlx::ComPtr<IDWriteTextLayout> layout;
        tlx::ComPtr<ID2D1Brush> brush;
        D2D1_MATRIX_3X2_F place;  // the title's own origin
    };
    std::vector<Figure> figures;
    std::vector<Text> texts;
    // How the tree rasterises its titles.
    D2D1_TEXT_ANTIALIAS_MODE text_antialias = D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE;
    tlx::ComPtr<IDWriteRenderingParams> text_params;

    void draw(ID2D1DeviceContext* context) const {
        context->BeginDraw();
        context->SetTransform(D2D1::IdentityMatrix());
        context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        context->SetTextAntialiasMode(text_antialias);
        if (text_params) context->SetTextRenderingParams(text_params.get());
        context->Clear(D2D1::ColorF(0, 0, 0, 0));
        for (const Figure& f : figures) context->FillGeometry(f.geometry.get(), f.brush.get(), nullptr);
        for (const Text& t : texts) {
            context->SetTransform(t.place);
            context->DrawTextLayout({0, 0}, t.layout.get(), t.brush.get(), D2D1_DRAW_TEXT_OPTIONS_NONE);
        }
        context->EndDraw();
    }
};

// The figures and texts of the tree's buttons and titles that land in the
// target, in the order the tree draws them.
Floor floor_of(ID2D1DeviceContext* context, const ElementPtr& root) {
    Floor floor;
    ID2D1Factory1* factory = render::Renderer::current()->factory.get();
    const auto transformed = [&](const tlx::ComPtr<ID2D1Geometry>& g, xaml::Point at) {
        tlx::ComPtr<ID2D1TransformedGeometry> moved;
        factory->CreateTransformedGeometry(g.get(), translation(at), moved.put());
        return tlx::ComPtr<ID2D1Geometry>::share(moved.get());
    };
    Element::visit_subtree(root, [&](const ElementPtr& e) {
        const xaml::Size size = Element::layout(e)->render_size;
        const xaml::Point at = Element::transform_to_root(e).apply({0, 0});
        if (at.x >= width || at.y >= height || at.x + size.width <= 0 || at.y + size.height <= 0) return;
        const xaml::Rect box{at.x, at.y, size.width, size.height};
        if (const xaml::Brush* background = Element::get_value(e, bench::prop("Border", "Background")).as_brush()) {
            const auto t = Element::get_value(e, bench::prop("Border", "BorderThickness")).as_thickness().value_or(xaml::Thickness{});
            const auto radii =
                Element::get_value(e, bench::prop("Border", "CornerRadius")).as_corner_radius().value_or(xaml::CornerRadius{});
            const xaml::Rect inner{t.left, t.top, size.width - t.left - t.right, size.height - t.top - t.bottom};
            floor.figures.push_back(
                {transformed(render::border_inner_geometry(inner, radii, t), at), render::create_brush(context, *background, box)});
            if (const xaml::Brush* border = Element::get_value(e, bench::prop("Border", "BorderBrush")).as_brush())
                floor.figures.push_back({transformed(render::border_ring_geometry({0, 0, size.width, size.height}, radii, t, inner), at),
                                         render::create_brush(context, *border, box)});
        }
        if (e->type_id() == bench::type("TextBlock")) {
            const xaml::Brush* foreground = Element::get_value(e, bench::prop("TextElement", "Foreground")).as_brush();
            auto layout = text::build_text_layout(text::text_params(e, size.width));
            const text::Raster raster = text::choose_raster(static_cast<std::uint8_t>(text::text_rendering_mode(e)), false,
                                                            text::font_smoothing_allowed(e), false,
                                                            &text::system_cleartype_enabled);
            floor.text_antialias = static_cast<D2D1_TEXT_ANTIALIAS_MODE>(raster.antialias);
            floor.text_params = text::rendering_params(raster.params);
            if (foreground && layout)
                floor.texts.push_back({std::move(layout), render::create_brush(context, *foreground, {0, 0, size.width, size.height}),
                                       translation(at)});
        }
    });
    return floor;
}

// Pixels whose channels differ by more than 8 somewhere.
std::size_t differing(const render::RenderedPixels& a, const render::RenderedPixels& b) {
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < std::min(a.bytes.size(), b.bytes.size()); i += 4) {
        bool differs = false;
        for (std::size_t c = i; c < i + 4; ++c) differs = differs || std::abs(int(a.bytes[c]) - int(b.bytes[c])) > 8;
        count += differs;
    }
    return count;
}

}  // namespace

int main() {
    const render::ThreadGraphics graphics;
    text::install();
    const bench::Taskbar bar = bench::taskbar(true);
    Element::attachment_or_default<xaml::RootHostInfo>(bar.root)->scale = 1;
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
    const auto tree_pixels = render::read_pixels(context, target.get());
    std::printf("%-48s %12.1f ms\n", "first frame (device creation included)", (bench::now_seconds() - start) * 1e3);
    print_counts("one frame of the tree", per_frame);

    const Floor floor = floor_of(context, bar.root);
    floor.draw(context);
    const auto floor_pixels = render::read_pixels(context, target.get());
    std::printf("%-48s %zu figures, %zu texts; %zu of %u pixels differ from the tree's\n", "one frame of the floor",
                floor.figures.size(), floor.texts.size(),
                tree_pixels && floor_pixels ? differing(*tree_pixels, *floor_pixels) : std::size_t{0}, width * height);

    bench::compare("frame of the tree", [&] { render::render_root(context, bar.root); },
                   "floor: the same picture in raw Direct2D", [&] { floor.draw(context); });
    const bench::Compared read_back = bench::compare(
        "frame of the tree, read back",
        [&] {
            render::render_root(context, bar.root);
            bench::keep(render::read_pixels(context, target.get()));
        },
        "floor, read back",
        [&] {
            floor.draw(context);
            bench::keep(render::read_pixels(context, target.get()));
        });

    // The walk alone: next to nothing of the tree lands in a 1 x 1 target.
    const auto dot = render::create_target_bitmap(1, 1, 1, false);
    context->SetTarget(dot.get());
    render::counters() = {};
    render::render_root(context, bar.root);
    print_counts("one frame of the tree into 1 x 1", render::counters());
    bench::compare("the tree into 1 x 1: its walk", [&] { render::render_root(context, bar.root); },
                   "an empty frame of 1 x 1", [&] {
                       context->BeginDraw();
                       context->Clear(D2D1::ColorF(0, 0, 0, 0));
                       context->EndDraw();
                   });
    context->SetTarget(nullptr);
    bench::Goals goals("xaml_render");
    goals.ratio_at_most("a frame of the tree drawn and read back, to the same picture in raw Direct2D",
                        read_back.figure, read_back.floor, 1.5);
    return goals.exit_code();
}
