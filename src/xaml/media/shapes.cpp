// Drawing shapes.

#include "xaml/media/shapes.h"

#include <d2d1_1.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "xaml/layout/measure.h"
#include "xaml/media/geometry.h"
#include "xaml/media/media_internal.h"
#include "xaml/render/brushes.h"
#include "xaml/render/device.h"
#include "xaml/render/render_internal.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"

namespace media {

using render::detail::to_d2d;
using xaml::Element;

namespace detail {

ShapeKind shape_kind(xaml::TypeId type) {
    static constexpr std::string_view names[] = {"Rectangle", "Ellipse"};
    // The table is built once per process from the two names. Bit 0 is Rectangle and bit 1 is
    // Ellipse, and Rectangle is checked first.
    static const types::TypeKinds table(names);
    const std::uint32_t kinds = table.of(type);
    if (types::TypeKinds::has(kinds, 0)) return ShapeKind::Rectangle;
    if (types::TypeKinds::has(kinds, 1)) return ShapeKind::Ellipse;
    // Any other type is drawn and measured from Path.Data.
    return ShapeKind::Other;
}

std::uint8_t stretch_of(const xaml::ElementPtr& element, xaml::PropertyId property, std::uint8_t fallback) {
    const auto member = Element::get_value(element, property).enum_member(xaml::EnumType::Stretch);
    // A member that is absent, or numbered at or past the enum's member count, gives the fallback.
    // Shapes pass None and Viewbox passes Uniform.
    return member && *member < xaml::enum_member_count(xaml::EnumType::Stretch) ? *member : fallback;
}

}  // namespace detail

namespace {

double non_negative(double v) { return v > 0 ? v : 0; }  // NaN gives 0

double number_or(const xaml::ElementPtr& element, xaml::PropertyId property, double fallback) {
    return Element::get_value(element, property).as_number().value_or(fallback);
}

D2D1_CAP_STYLE cap_of(const xaml::ElementPtr& element, xaml::PropertyId property) {
    const auto member = Element::get_value(element, property).enum_member(xaml::EnumType::PenLineCap);
    // Members 1 to 3 map to square, round and triangle caps. An absent or unknown member gives a
    // flat cap.
    switch (member.value_or(0)) {
        case 1: return D2D1_CAP_STYLE_SQUARE;
        case 2: return D2D1_CAP_STYLE_ROUND;
        case 3: return D2D1_CAP_STYLE_TRIANGLE;
        default: return D2D1_CAP_STYLE_FLAT;
    }
}

// Path.Data scaled by Stretch so that its bounds fill the box less the
// stroke, their top-left corner at (half, half).
tlx::ComPtr<ID2D1Geometry> fitted_path(ID2D1Factory1* factory, const xaml::ElementPtr& element, double w, double h,
                                       double t) {
    const auto& ids = xaml::PropertyIds::get();
    const xaml::Value data = Element::get_value(element, ids.path_data);
    const std::shared_ptr<const xaml::Geometry> geometry = data.shared_geometry();
    // Data that does not hold a geometry draws nothing.
    if (!geometry) return nullptr;
    auto made = device_geometry(geometry);
    const auto stretch = static_cast<layout::Stretch>(
        detail::stretch_of(element, ids.shape_stretch, static_cast<std::uint8_t>(layout::Stretch::None)));
    // Without Stretch the geometry stays at its own coordinates, which is what measure_shape's `t
    // / 2 + right` reserves.
    if (!made || stretch == layout::Stretch::None) return made;

    Bounds bounds;
    drawing_bounds(*geometry, bounds, xaml::Matrix{});
    const double half = t / 2;
    const double bw = bounds.has_points ? bounds.width() : 0, bh = bounds.has_points ? bounds.height() : 0;
    double sx = bw > 0 ? std::max(w - t, 0.0) / bw : 1;
    double sy = bh > 0 ? std::max(h - t, 0.0) / bh : 1;
    if (stretch == layout::Stretch::Uniform || stretch == layout::Stretch::UniformToFill) {
        // sy is NaN when h is NaN, since std::max keeps a NaN first argument. Then sx scales both
        // axes. Otherwise, with sx = 2 and sy = 3, Uniform takes 2 and UniformToFill takes 3.
        const double both = std::isnan(sy) ? sx : stretch == layout::Stretch::Uniform ? std::min(sx, sy) : std::max(sx, sy);
        sx = sy = both;
    }
    // The offset puts the bounds' minimum corner at (half, half). With min_x = 10, sx = 2 and a
    // thickness of 4, x = 10 maps to 20 + (2 - 20) = 2.
    const xaml::Matrix fit{sx, 0, 0, sy, half - bounds.min_x * sx, half - bounds.min_y * sy};
    tlx::ComPtr<ID2D1TransformedGeometry> transformed;
    // If the transformed geometry cannot be made, the shape is not drawn.
    if (FAILED(factory->CreateTransformedGeometry(made.get(), to_d2d(fit), transformed.put()))) return nullptr;
    return tlx::ComPtr<ID2D1Geometry>::share(transformed.get());
}

// Dashes and caps as Direct2D draws them; none when it cannot be made.
tlx::ComPtr<ID2D1StrokeStyle> stroke_style(ID2D1Factory1* factory, const xaml::ElementPtr& element) {
    const auto& ids = xaml::PropertyIds::get();
    std::vector<float> dashes;
    // Dash lengths go to Direct2D as floats, and Direct2D counts custom dash lengths in stroke
    // widths.
    const xaml::Value dash_array = Element::get_value(element, ids.shape_stroke_dash_array);
    if (const xaml::DoubleCollection* list = dash_array.as_double_collection())
        for (const double d : list->values) dashes.push_back(static_cast<float>(d));
    // The dash cap is flat and joins are mitred with a limit of 10. A negative or NaN dash offset
    // becomes 0.
    const D2D1_STROKE_STYLE_PROPERTIES1 properties{
        cap_of(element, ids.shape_stroke_start_line_cap),
        cap_of(element, ids.shape_stroke_end_line_cap),
        D2D1_CAP_STYLE_FLAT,
        D2D1_LINE_JOIN_MITER,
        10.0f,
        dashes.empty() ? D2D1_DASH_STYLE_SOLID : D2D1_DASH_STYLE_CUSTOM,
        static_cast<float>(non_negative(number_or(element, ids.shape_stroke_dash_offset, 0))),
        D2D1_STROKE_TRANSFORM_TYPE_NORMAL};
    tlx::ComPtr<ID2D1StrokeStyle1> style;
    // Without dashes the style is solid, with a null array and a count of 0.
    if (FAILED(factory->CreateStrokeStyle(properties, dashes.empty() ? nullptr : dashes.data(),
                                          static_cast<UINT32>(dashes.size()), style.put())))
        return nullptr;
    return tlx::ComPtr<ID2D1StrokeStyle>::share(style.get());
}

}  // namespace

void draw_shape(ID2D1DeviceContext* context, const xaml::ElementPtr& element, const xaml::Matrix&, double w, double h,
                const render::DrawOptions&) {
    const auto& ids = xaml::PropertyIds::get();
    const xaml::Value fill_value = Element::get_value(element, ids.shape_fill);
    const xaml::Value stroke_value = Element::get_value(element, ids.shape_stroke);
    const xaml::Brush* fill = fill_value.as_brush();
    const xaml::Brush* stroke = stroke_value.as_brush();
    // Brushes that paint nothing count as absent. Such a stroke then has a thickness of 0 here,
    // even though measure_shape still reserves its thickness.
    if (fill && render::paints_nothing(*fill)) fill = nullptr;
    if (stroke && render::paints_nothing(*stroke)) stroke = nullptr;
    // A stroke with no numeric thickness uses 1. A negative or NaN thickness gives 0, so nothing
    // is stroked.
    const double t = stroke ? non_negative(number_or(element, ids.shape_stroke_thickness, 1)) : 0;
    const double half = t / 2;

    const std::shared_ptr<render::Renderer> renderer = render::Renderer::current();
    tlx::ComPtr<ID2D1Geometry> geometry;
    switch (detail::shape_kind(element->type_id())) {
        case detail::ShapeKind::Rectangle:
            // The rectangle is inset by half the stroke, so the stroke's outer edge lies on the
            // box. With w = 100 and t = 4 it spans 2 to 98. Negative or NaN radii become 0.
            geometry = create_geometry(xaml::Geometry{
                xaml::RectangleGeometry{non_negative(number_or(element, ids.rectangle_radius_x, 0)),
                                        non_negative(number_or(element, ids.rectangle_radius_y, 0)),
                                        {half, half, std::max(w - t, 0.0), std::max(h - t, 0.0)}},
                nullptr});
            break;
        case detail::ShapeKind::Ellipse:
            // The ellipse is centred in the box, and its radii leave half the stroke outside. With
            // w = 100 and t = 4 the radius is 48, so the stroke's outer edge reaches 0 and 100.
            geometry = create_geometry(xaml::Geometry{
                xaml::EllipseGeometry{std::max((w - t) / 2, 0.0), std::max((h - t) / 2, 0.0), {w / 2, h / 2}}, nullptr});
            break;
        case detail::ShapeKind::Other: geometry = fitted_path(renderer->factory.get(), element, w, h, t); break;
    }
    if (!geometry) return;

    const xaml::Rect box{0, 0, w, h};
    // A rectangle or ellipse with no area inside its stroke has nothing to
    // fill.
    const bool flat = detail::shape_kind(element->type_id()) != detail::ShapeKind::Other && !(w - t > 0 && h - t > 0);
    if (fill && !flat) {
        // The brush is laid out over the whole box, not the geometry's bounds. A brush that cannot
        // be made skips the fill.
        if (const auto brush = render::create_brush(context, *fill, box))
            render::detail::fill_geometry(context, geometry.get(), brush.get());
    }
    if (stroke && t > 0) {
        if (const auto brush = render::create_brush(context, *stroke, box)) {
            // If the stroke style cannot be made it is null, and Direct2D then draws a plain solid
            // stroke.
            const auto style = stroke_style(renderer->factory.get(), element);
            context->DrawGeometry(geometry.get(), brush.get(), static_cast<float>(t), style.get());
        }
    }
}

}  // namespace media
