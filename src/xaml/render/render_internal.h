#pragma once
// What the renderer's sources share: the calling thread's graphics state
// and small conversions to Direct2D's types.

#include <d2d1_1.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "xaml/render/device.h"
#include "xaml/render/draw.h"
#include "xaml/tree/tree.h"
#include "xaml/types/matrix.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/primitives.h"

namespace render::detail {

// The path geometries of rounded and many-rectangle figures made before,
// by the bit patterns of their rectangles, radii and fill rule, with the
// factory they were made by: an unchanged element is drawn with the same
// geometry frame after frame instead of a new one each time.
struct FigureCache {
    struct BitsHash {
        std::size_t operator()(const std::vector<std::uint64_t>& bits) const {
            std::uint64_t h = 1469598103934665603ull;
            for (const std::uint64_t b : bits) h = (h ^ b) * 1099511628211ull;
            return static_cast<std::size_t>(h);
        }
    };
    struct Entry {
        tlx::ComPtr<ID2D1Geometry> geometry;
        std::uint64_t used = 0;
    };
    const void* factory = nullptr;
    std::uint64_t uses = 0;
    std::unordered_map<std::vector<std::uint64_t>, Entry, BitsHash> entries;
};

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
    FigureCache figures;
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
    UIElement,
    Popup,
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

// The opacity to draw with: a Double, or an Int32 converted; 1 for any other
// kind of value.
inline double opacity_of(const xaml::ElementPtr& element) {
    return xaml::Element::get_value(element, xaml::PropertyIds::get().ui_element_opacity).as_number().value_or(1.0);
}

inline bool hidden_or_collapsed(const xaml::ElementPtr& element) {
    const auto member = xaml::Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility)
                            .enum_member(xaml::EnumType::Visibility);
    return member && *member != 0;
}

// A part of the target, in its logical units (the root's coordinates);
// everywhere by default.
struct Area {
    double left = -std::numeric_limits<double>::infinity();
    double top = -std::numeric_limits<double>::infinity();
    double right = std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();

    bool empty() const { return !(left < right) || !(top < bottom); }
};

// The box around the rectangle's corners under the matrix; everywhere when
// a corner is not a number (nothing can then be told of where it lies).
inline Area mapped_box(const xaml::Matrix& m, const xaml::Rect& r) {
    Area box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const xaml::Point corner : {xaml::Point{r.x, r.y}, xaml::Point{r.x + r.width, r.y},
                                     xaml::Point{r.x, r.y + r.height}, xaml::Point{r.x + r.width, r.y + r.height}}) {
        const xaml::Point p = m.apply(corner);
        if (std::isnan(p.x) || std::isnan(p.y)) return Area{};
        box.left = std::min(box.left, p.x), box.right = std::max(box.right, p.x);
        box.top = std::min(box.top, p.y), box.bottom = std::max(box.bottom, p.y);
    }
    return box;
}

// Whether two areas share some of their inside (touching edges do not).
inline bool overlap(const Area& a, const Area& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

inline Area common(const Area& a, const Area& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

inline Area area_of(const xaml::PaintBox& box) {
    if (box.empty()) return Area{0, 0, 0, 0};
    return {box.left, box.top, box.right, box.bottom};
}

// The area as a paint box, its edges rounded outwards to single precision;
// an empty area gives an empty box, a NaN edge an unbounded one.
inline xaml::PaintBox box_of(const Area& area) {
    if (std::isnan(area.left) || std::isnan(area.top) || std::isnan(area.right) || std::isnan(area.bottom))
        return {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    if (area.empty()) return {};
    const auto down = [](double v) {
        float f = static_cast<float>(v);
        if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
        return f;
    };
    const auto up = [](double v) {
        float f = static_cast<float>(v);
        if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
        return f;
    };
    return {down(area.left), down(area.top), up(area.right), up(area.bottom)};
}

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
