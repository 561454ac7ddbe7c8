// Solid and gradient brushes; tile brushes through the images area.

#include "xaml/render/brushes.h"

#include <d2d1_1.h>

#include <variant>
#include <vector>

#include "xaml/render/hooks.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"

namespace render {

namespace {

using detail::to_d2d;

// Any value other than 1 or 2, not only 0, falls back to clamping.
D2D1_EXTEND_MODE extend_mode(std::uint8_t spread_method) {
    switch (spread_method) {
        case 1: return D2D1_EXTEND_MODE_MIRROR;  // Reflect
        case 2: return D2D1_EXTEND_MODE_WRAP;    // Repeat
        default: return D2D1_EXTEND_MODE_CLAMP;  // Pad
    }
}

// The gradient's stops in list order. The Direct2D 1.1 form interpolates
// straight colours in sRGB; where it fails (Wine does not implement it) the
// older form of the render target is used: sRGB too, but premultiplied, so
// only stops of different alpha blend a little differently.
tlx::ComPtr<ID2D1GradientStopCollection> stop_collection(ID2D1DeviceContext* context,
                                                          const std::vector<xaml::GradientStop>& stops,
                                                          std::uint8_t spread_method) {
    std::vector<D2D1_GRADIENT_STOP> converted;
    converted.reserve(stops.size());
    // The stops are converted in list order without sorting, and their offsets are narrowed to
    // float.
    for (const xaml::GradientStop& stop : stops)
        converted.push_back({static_cast<float>(stop.offset), to_d2d(stop.color)});
    const auto count = static_cast<UINT32>(converted.size());
    const D2D1_EXTEND_MODE extend = extend_mode(spread_method);
    tlx::ComPtr<ID2D1GradientStopCollection1> newer;
    // A success code alone is not trusted: the collection pointer must also be set before the
    // newer form is used.
    if (SUCCEEDED(context->CreateGradientStopCollection(converted.data(), count, D2D1_COLOR_SPACE_SRGB,
                                                        D2D1_COLOR_SPACE_SRGB, D2D1_BUFFER_PRECISION_8BPC_UNORM,
                                                        extend, D2D1_COLOR_INTERPOLATION_MODE_STRAIGHT, newer.put())) &&
        newer)
        return tlx::ComPtr<ID2D1GradientStopCollection>::share(newer.get());
    tlx::ComPtr<ID2D1GradientStopCollection> older;
    // ID2D1DeviceContext derives from ID2D1RenderTarget, so the same context also gives the older
    // CreateGradientStopCollection overload. Gamma 2.2 is its sRGB interpolation.
    ID2D1RenderTarget* target = context;
    // When both forms fail, the result is null and create_brush makes no gradient brush.
    if (FAILED(target->CreateGradientStopCollection(converted.data(), count, D2D1_GAMMA_2_2, extend, older.put())))
        return nullptr;
    return older;
}

// A point of the brush in the bounds' coordinates.
D2D1_POINT_2F mapped(xaml::Point p, std::uint8_t mapping_mode, const xaml::Rect& b) {
    // Any mapping mode other than 1 is treated as relative to the bounds.
    constexpr std::uint8_t absolute = 1;
    if (mapping_mode == absolute) return to_d2d(p);
    // For example, bounds x 10 and width 200 map a relative x of 0.5 to 110.
    return to_d2d(xaml::Point{b.x + p.x * b.width, b.y + p.y * b.height});
}

}  // namespace

tlx::ComPtr<ID2D1Brush> create_brush(ID2D1DeviceContext* context, const xaml::Brush& brush, const xaml::Rect& b) {
    // Every kind of brush shares these properties: its opacity, and its transform or the identity
    // when it has none.
    const D2D1_BRUSH_PROPERTIES properties{
        static_cast<float>(brush.opacity),
        brush.transform ? to_d2d(transform_matrix(*brush.transform)) : D2D1::IdentityMatrix()};
    tlx::ComPtr<ID2D1Brush> made;
    if (const auto* solid = std::get_if<xaml::SolidBrush>(&brush.data)) {
        tlx::ComPtr<ID2D1SolidColorBrush> s;
        if (SUCCEEDED(context->CreateSolidColorBrush(to_d2d(solid->color), properties, s.put())))
            made = tlx::ComPtr<ID2D1Brush>::share(s.get());
    } else if (const auto* linear = std::get_if<xaml::LinearGradientBrush>(&brush.data)) {
        const auto stops = stop_collection(context, linear->stops, linear->spread_method);
        tlx::ComPtr<ID2D1LinearGradientBrush> l;
        // Without a stop collection, no linear brush is made and `made` stays null.
        if (stops && SUCCEEDED(context->CreateLinearGradientBrush(
                         {mapped(linear->start, linear->mapping_mode, b), mapped(linear->end, linear->mapping_mode, b)},
                         properties, stops.get(), l.put())))
            made = tlx::ComPtr<ID2D1Brush>::share(l.get());
    } else if (const auto* radial = std::get_if<xaml::RadialGradientBrush>(&brush.data)) {
        const auto stops = stop_collection(context, radial->stops, radial->spread_method);
        const bool absolute = radial->mapping_mode == 1;
        const D2D1_POINT_2F centre = mapped(radial->center, radial->mapping_mode, b);
        const D2D1_POINT_2F origin = mapped(radial->gradient_origin, radial->mapping_mode, b);
        // In relative mode the radii scale with the bounds. For example, radius_x 0.5 with width
        // 200 gives 100.
        const float rx = static_cast<float>(absolute ? radial->radius_x : radial->radius_x * b.width);
        const float ry = static_cast<float>(absolute ? radial->radius_y : radial->radius_y * b.height);
        tlx::ComPtr<ID2D1RadialGradientBrush> r;
        // Direct2D takes the gradient origin as an offset from the centre, hence the subtraction.
        if (stops && SUCCEEDED(context->CreateRadialGradientBrush(
                         {centre, {origin.x - centre.x, origin.y - centre.y}, rx, ry}, properties, stops.get(),
                         r.put())))
            made = tlx::ComPtr<ID2D1Brush>::share(r.get());
    } else if (const auto tile = hooks().create_tile_brush) {
        made = tile(context, brush, b);
    }
    // The counter counts only brushes that were actually made.
    if (made) ++detail::state().counters.brushes;
    return made;
}

bool paints_nothing(const xaml::Brush& brush) {
    // A NaN opacity fails `<= 0`, so it does not count as painting nothing.
    if (brush.opacity <= 0) return true;
    const auto* solid = std::get_if<xaml::SolidBrush>(&brush.data);
    // Gradient and tile brushes with a positive opacity always count as painting something,
    // whatever their stops hold.
    return solid && solid->color.a == 0;
}

}  // namespace render
