#pragma once
// What the renderer's sources share: the calling thread's graphics state
// and small conversions to Direct2D's types.

#include <d2d1_1.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/types/matrix.h"
#include "xaml/types/primitives.h"

namespace render::detail {

struct GraphicsState {
    std::shared_ptr<Renderer> renderer;
    std::uint64_t generation = 1;
    bool software = false;
    bool software_forced = false;
    bool owned = false;
    // Tick values of recent losses, oldest first.
    std::vector<std::uint32_t> loss_times;
    std::uint32_t (*ticks)() = nullptr;
    // Failures of a frame's end already logged, one entry per HRESULT.
    std::vector<Hresult> logged_frame_failures;
    // What the next frame's end reports instead of Direct2D's result.
    std::optional<Hresult> injected_end_draw;
    // The frame being drawn (0 between frames) and the last one's number.
    std::uint64_t frame = 0;
    std::uint64_t frames = 0;
    // The VisualMirrors being drawn, innermost last.
    std::vector<const xaml::Element*> mirrors_drawing;
    Counters counters;
};

// The calling thread's state.
GraphicsState& state();

// The element types the renderer's rules test, in the order of the type
// table in draw.cpp.
enum class Kind : unsigned {
    VisualMirror,
    SystemDropShadowChrome,
    TextBoxView,
    TickBar,
    Border,
    Panel,
    TextBlock,
    AccessText,
    Image,
    Shape,
    Window,
    TextBox,
    CheckBox,
    Rectangle,
    Ellipse,
    Count,
};

// Whether an element of the type is the kind or derives from it.
bool is(xaml::TypeId type, Kind kind);

inline D2D1_MATRIX_3X2_F to_d2d(const xaml::Matrix& m) {
    return {static_cast<float>(m.m11), static_cast<float>(m.m12), static_cast<float>(m.m21),
            static_cast<float>(m.m22), static_cast<float>(m.dx),  static_cast<float>(m.dy)};
}

inline D2D1_RECT_F to_d2d(const xaml::Rect& r) {
    return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
            static_cast<float>(r.y + r.height)};
}

inline D2D1_COLOR_F to_d2d(const xaml::Color& c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

inline D2D1_POINT_2F to_d2d(const xaml::Point& p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

// Fills with the counter kept.
inline void fill_rectangle(ID2D1DeviceContext* context, const xaml::Rect& r, ID2D1Brush* brush) {
    ++state().counters.fills;
    context->FillRectangle(to_d2d(r), brush);
}

inline void fill_geometry(ID2D1DeviceContext* context, ID2D1Geometry* geometry, ID2D1Brush* brush) {
    ++state().counters.fills;
    context->FillGeometry(geometry, brush, nullptr);
}

// Pushes a layer with the counter kept.
void push_layer(ID2D1DeviceContext* context, const D2D1_RECT_F& bounds, float opacity, ID2D1Brush* mask,
                D2D1_LAYER_OPTIONS1 options);

}  // namespace render::detail
