#pragma once
// What the rendering tests share: a fixture that owns the thread's graphics
// and starts from no installed drawing parts and zeroed counters, element
// builders for small scenes on a Canvas, pixel reads of offscreen frames,
// PNG decoding, and run-time probes of what the Direct2D at hand can draw
// (Wine 8 ignores layers and cannot close command lists).

#include <windows.h>
#include <d2d1_1.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "../layout/layout_support.h"
#include "base/com_ptr.h"
#include "base/text.h"
#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/render/frame.h"
#include "xaml/render/hooks.h"
#include "xaml/render/offscreen.h"
#include "xaml/types/graphics.h"

namespace xaml::test {

// One pixel as read back: premultiplied unless said otherwise.
struct Bgra {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
    bool operator==(const Bgra&) const = default;
};

inline void PrintTo(const Bgra& p, std::ostream* os) {
    *os << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ", a " << int(p.a) << ")";
}

inline constexpr Bgra transparent{0, 0, 0, 0};
inline constexpr Bgra red{0, 0, 255, 255};
inline constexpr Bgra green{0, 255, 0, 255};
inline constexpr Bgra blue{255, 0, 0, 255};

inline Bgra pixel(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t y) {
    EXPECT_TRUE(x < p.width && y < p.height) << x << ", " << y << " outside " << p.width << " x " << p.height;
    if (x >= p.width || y >= p.height) return {};
    const std::size_t i = (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {p.bytes[i], p.bytes[i + 1], p.bytes[i + 2], p.bytes[i + 3]};
}

// Within `tolerance` on every channel.
inline bool close_to(const Bgra& a, const Bgra& b, int tolerance = 2) {
    const auto close = [&](std::uint8_t x, std::uint8_t y) { return std::abs(int(x) - int(y)) <= tolerance; };
    return close(a.b, b.b) && close(a.g, b.g) && close(a.r, b.r) && close(a.a, b.a);
}

inline Value solid(Color c) { return Value::brush(Brush::solid(c)); }
inline const Color red_colour{255, 255, 0, 0}, green_colour{255, 0, 255, 0}, blue_colour{255, 0, 0, 255};

inline Value brush_value(BrushData data, double opacity = 1, std::shared_ptr<const Transform> transform = nullptr) {
    auto b = std::make_shared<Brush>();
    b->data = std::move(data);
    b->opacity = opacity;
    b->transform = std::move(transform);
    return Value::brush(std::move(b));
}

inline std::shared_ptr<const Transform> transform_of(TransformData data) {
    return std::make_shared<const Transform>(Transform{std::move(data)});
}

// An element of the type on the canvas at (x, y) with that size.
inline ElementPtr put(const ElementPtr& canvas, std::string_view type, double x, double y, double w, double h) {
    const ElementPtr e = make(type);
    set_size(e, w, h);
    set(e, "Canvas", "Left", Value::number(x));
    set(e, "Canvas", "Top", Value::number(y));
    Element::add_child(canvas, e);
    return e;
}

// A Border with that background on the canvas.
inline ElementPtr swatch(const ElementPtr& canvas, double x, double y, double w, double h, Color colour) {
    const ElementPtr e = put(canvas, "Border", x, y, w, h);
    set(e, "Border", "Background", solid(colour));
    return e;
}

// Runs the work on a thread of its own (so that per-thread device state,
// such as the switch to software rendering, starts afresh) and waits.
inline void on_new_thread(const std::function<void()>& work) { std::thread(work).join(); }

// Owns the thread's graphics for a whole suite (making a device takes a
// while under Wine); each test starts with no drawing parts installed and
// zeroed counters.
class RenderTest : public LayoutTest {
protected:
    static void SetUpTestSuite() { graphics_.emplace(); }
    static void TearDownTestSuite() { graphics_.reset(); }

    void SetUp() override {
        LayoutTest::SetUp();
        saved_render_ = render::hooks();
        render::set_hooks({});
        render::counters() = {};
    }
    void TearDown() override {
        render::set_hooks(saved_render_);
        LayoutTest::TearDown();
    }

    // The root drawn at that size and scale; an empty picture on failure.
    static render::RenderedPixels draw(const ElementPtr& root, double w, double h, double scale = 1) {
        auto pixels = render::render_to_pixels(root, w, h, scale);
        EXPECT_TRUE(pixels.has_value());
        return pixels.value_or(render::RenderedPixels{});
    }

    static ElementPtr canvas() { return make("Canvas"); }

    // The root drawn as it stands, without a layout pass (the test placed
    // every element), into a w x h target at scale 1; an empty picture on
    // failure.
    static render::RenderedPixels draw_placed(const ElementPtr& root, std::uint32_t w, std::uint32_t h) {
        const auto renderer = render::Renderer::current();
        ID2D1DeviceContext* context = renderer->context.get();
        const auto target = render::create_target_bitmap(w, h, 1, false);
        if (!target) return {};
        context->SetTarget(target.get());
        context->SetDpi(96, 96);
        const bool drawn = render::render_root(context, root);
        context->SetTarget(nullptr);
        EXPECT_TRUE(drawn);
        return render::read_pixels(context, target.get()).value_or(render::RenderedPixels{});
    }

private:
    render::Hooks saved_render_;
    static inline std::optional<render::ThreadGraphics> graphics_;
};

// A w x h picture drawn by Direct2D calls of the caller's own, given the
// context and an opaque red brush: probes of what the Direct2D at hand can
// do, made without the renderer's drawing code. Needs the thread's graphics.
inline render::RenderedPixels raw_pixels(std::uint32_t w, std::uint32_t h,
                                         const std::function<void(ID2D1DeviceContext*, ID2D1Brush*)>& paint) {
    const auto renderer = render::Renderer::current();
    ID2D1DeviceContext* context = renderer->context.get();
    const auto target = render::create_target_bitmap(w, h, 1, false);
    tlx::ComPtr<ID2D1SolidColorBrush> brush;
    if (!target || FAILED(context->CreateSolidColorBrush(D2D1::ColorF(1, 0, 0, 1), brush.put()))) return {};
    context->SetTarget(target.get());
    context->SetDpi(96, 96);
    context->BeginDraw();
    context->SetTransform(D2D1::IdentityMatrix());
    context->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    context->Clear(D2D1::ColorF(0, 0, 0, 0));
    paint(context, brush.get());
    context->EndDraw();
    context->SetTarget(nullptr);
    return render::read_pixels(context, target.get()).value_or(render::RenderedPixels{});
}

// Whether a layer's opacity reaches the pixels (Wine 8 draws layers at full
// opacity).
inline bool layers_work() {
    const auto p = raw_pixels(2, 2, [](ID2D1DeviceContext* context, ID2D1Brush* brush) {
        const D2D1_LAYER_PARAMETERS1 half{D2D1::InfiniteRect(), nullptr, D2D1_ANTIALIAS_MODE_PER_PRIMITIVE,
                                          D2D1::IdentityMatrix(), 0.5f, nullptr, D2D1_LAYER_OPTIONS1_NONE};
        context->PushLayer(&half, nullptr);
        context->FillRectangle(D2D1::RectF(0, 0, 2, 2), brush);
        context->PopLayer();
    });
    return p.width == 2 && pixel(p, 0, 0).a > 0 && pixel(p, 0, 0).a < 200;
}

// Whether a rectangle's edge between pixels is antialiased (Wine 8 fills
// rectangles aliased whatever the mode).
inline bool antialiasing_works() {
    const auto p = raw_pixels(4, 4, [](ID2D1DeviceContext* context, ID2D1Brush* brush) {
        context->FillRectangle(D2D1::RectF(0.5f, 0.5f, 3.5f, 3.5f), brush);
    });
    return p.width == 4 && pixel(p, 0, 2).a > 0 && pixel(p, 0, 2).a < 255;
}

// Whether gradients repeat beyond their ends when asked to (Wine 8 always
// clamps).
inline bool gradient_extend_modes_work() {
    const auto p = raw_pixels(4, 1, [](ID2D1DeviceContext* context, ID2D1Brush*) {
        const D2D1_GRADIENT_STOP stops[2] = {{0, D2D1::ColorF(1, 0, 0, 1)}, {1, D2D1::ColorF(0, 0, 1, 1)}};
        tlx::ComPtr<ID2D1GradientStopCollection> collection;
        ID2D1RenderTarget* target = context;
        tlx::ComPtr<ID2D1LinearGradientBrush> gradient;
        if (FAILED(target->CreateGradientStopCollection(stops, 2, D2D1_GAMMA_2_2, D2D1_EXTEND_MODE_WRAP,
                                                        collection.put())) ||
            FAILED(context->CreateLinearGradientBrush({{0, 0}, {2, 0}}, collection.get(), gradient.put())))
            return;
        context->FillRectangle(D2D1::RectF(0, 0, 4, 1), gradient.get());
    });
    return p.width == 4 && pixel(p, 2, 0).r > pixel(p, 2, 0).b;
}

// Whether a command list can be recorded and closed (Wine 8 fails Close).
inline bool command_lists_work() {
    bool closed = false;
    raw_pixels(1, 1, [&](ID2D1DeviceContext* context, ID2D1Brush*) {
        tlx::ComPtr<ID2D1CommandList> list;
        tlx::ComPtr<ID2D1Image> target;
        context->GetTarget(target.put());
        if (FAILED(context->CreateCommandList(list.put()))) return;
        context->SetTarget(list.get());
        context->Clear(D2D1::ColorF(0, 0, 0, 0));
        context->SetTarget(target.get());
        closed = SUCCEEDED(list->Close());
    });
    return closed;
}

// A PNG file's pixels as straight-alpha BGRA; none when it cannot be read.
inline std::optional<render::RenderedPixels> decode_png_in_apartment(const std::string& path) {
    tlx::ComPtr<IWICImagingFactory> wic;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                wic.put_void())))
        return std::nullopt;
    tlx::ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(wic->CreateDecoderFromFilename(tlx::to_wide(path).c_str(), nullptr, GENERIC_READ,
                                              WICDecodeMetadataCacheOnDemand, decoder.put())))
        return std::nullopt;
    tlx::ComPtr<IWICBitmapFrameDecode> frame;
    tlx::ComPtr<IWICFormatConverter> converter;
    if (FAILED(decoder->GetFrame(0, frame.put())) || FAILED(wic->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return std::nullopt;
    render::RenderedPixels pixels;
    if (FAILED(converter->GetSize(&pixels.width, &pixels.height))) return std::nullopt;
    pixels.bytes.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    if (FAILED(converter->CopyPixels(nullptr, pixels.width * 4, static_cast<UINT>(pixels.bytes.size()),
                                     pixels.bytes.data())))
        return std::nullopt;
    return pixels;
}

inline std::optional<render::RenderedPixels> decode_png(const std::string& path) {
    const bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    auto pixels = decode_png_in_apartment(path);
    if (entered) CoUninitialize();
    return pixels;
}

}  // namespace xaml::test
