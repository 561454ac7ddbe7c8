// Leaf and content measures: Image, Shape, Viewbox.

#include "xaml/media/measures.h"

#include <algorithm>
#include <limits>

#include "xaml/layout/measure.h"
#include "xaml/media/geometry.h"
#include "xaml/media/image_bitmaps.h"
#include "xaml/media/media_internal.h"
#include "xaml/types/property_ids.h"

namespace media {

using xaml::Element;
using xaml::Size;

namespace {

// The stroke thickness layout reserves: none while Stroke is Null, else
// StrokeThickness (NaN or below 0 gives 0).
double reserved_stroke(const xaml::ElementPtr& shape) {
    // A Null Stroke reserves nothing, whatever StrokeThickness holds.
    const auto& ids = xaml::PropertyIds::get();
    if (Element::get_value(shape, ids.shape_stroke).is_null()) return 0;
    // A thickness that is not a number becomes NaN, and NaN fails `t > 0` as a negative value
    // does. So -3 and NaN both reserve 0.
    const double t = Element::get_value(shape, ids.shape_stroke_thickness)
                         .as_number()
                         .value_or(std::numeric_limits<double>::quiet_NaN());
    return t > 0 ? t : 0;
}

}  // namespace

Size image_natural_size(const xaml::ElementPtr& image) {
    const xaml::Value value = Element::get_value(image, xaml::PropertyIds::get().image_source);
    const xaml::ImageSource* source = value.as_image_source();
    // A value that is not an image source, or a named image whose size is unknown, gives 0 x 0.
    if (!source) return {};
    return image_dip_size(*source).value_or(Size{});
}

Size measure_shape(const xaml::ElementPtr& shape, double aw, double ah) {
    const auto& ids = xaml::PropertyIds::get();
    const auto stretch = static_cast<layout::Stretch>(
        detail::stretch_of(shape, ids.shape_stretch, static_cast<std::uint8_t>(layout::Stretch::None)));
    const double t = reserved_stroke(shape);
    // Rectangles and Ellipses ignore Stretch and the available size here. A thickness of 4 asks
    // for 4 x 4.
    if (detail::shape_kind(shape->type_id()) != detail::ShapeKind::Other) return {t, t};

    Bounds bounds;
    const xaml::Value data = Element::get_value(shape, ids.path_data);
    if (const xaml::Geometry* geometry = data.as_geometry()) drawing_bounds(*geometry, bounds, xaml::Matrix{});
    double right = 0, bottom = 0, gw = 0, gh = 0;
    // Data that is not a geometry, or has no points, leaves the bounds at 0, so the Path wants
    // only its stroke.
    if (bounds.has_points) {
        right = bounds.max_x;
        bottom = bounds.max_y;
        gw = std::max(bounds.width(), 0.0);
        gh = std::max(bounds.height(), 0.0);
    }
    // Without Stretch the size reaches from the origin to the geometry's far edges plus half the
    // stroke. Bounds ending at (100, 50) with a thickness of 4 want 102 x 52. Geometry lying
    // wholly at negative coordinates clamps to 0.
    if (stretch == layout::Stretch::None) return {std::max(t / 2 + right, 0.0), std::max(t / 2 + bottom, 0.0)};
    // The stroke lies inside the box, so the geometry stretches into what
    // it leaves, as drawing does; the desired size is then never larger
    // than the space (infinite sides stay infinite).
    const layout::StretchFactors f = layout::stretch_factors(std::max(aw - t, 0.0), std::max(ah - t, 0.0), gw, gh, stretch);
    // With an available width of 104, a thickness of 4 and a geometry 50 wide, factors that scale
    // 50 into the remaining 100 give 4 + 100 = 104.
    return {t + gw * f.x, t + gh * f.y};
}

Size measure_viewbox(const xaml::ElementPtr& viewbox, double aw, double ah) {
    const xaml::ElementList children = Element::children(viewbox);
    if (children.empty()) return {};
    const double inf = std::numeric_limits<double>::infinity();
    // Only the first child is measured. An infinite space gives its unconstrained size, and the
    // Viewbox's own space acts only through the stretch factors.
    layout::measure(children.front(), inf, inf);
    const Size desired = Element::layout(children.front())->desired_size;
    const auto stretch = static_cast<layout::Stretch>(detail::stretch_of(
        viewbox, xaml::PropertyIds::get().viewbox_stretch, static_cast<std::uint8_t>(layout::Stretch::Uniform)));
    const layout::StretchFactors f = layout::stretch_factors(aw, ah, desired.width, desired.height, stretch);
    return {desired.width * f.x, desired.height * f.y};
}

}  // namespace media
