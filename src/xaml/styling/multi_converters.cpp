/*
 * Implements the engine's two multi-value converters and registers them for markup. Both read
 * their numeric inputs through `finite`, so a missing, non-numeric or non-finite input gives the
 * fallback result (Collapsed or Unset) rather than a computed one. Both read the parameter through
 * `parameter_number`. `register_engine_converters` adds a type definition and an object factory
 * for each.
 */
#include "xaml/styling/multi_converters.h"

#include <algorithm>
#include <cmath>

#include "xaml/markup/node.h"
#include "xaml/types/convert.h"
#include "xaml/types/graphics.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

// Visibility members as `enum_member` reports them; these are the only two the menu converter
// compares against or produces.
constexpr std::uint8_t visible = 0;
constexpr std::uint8_t collapsed = 2;

// A Double, or an Int32 as a double; none for anything else.
std::optional<double> number(const Value& value) { return value.as_number(); }

// The parameter as a number: a number, a String read as a decimal number;
// 0 for a text that does not read and for anything else.
double parameter_number(const Value& parameter) {
    // A numeric parameter is taken as is. A text such as " 100 " is trimmed and parsed, and one
    // that fails to parse counts as 0, so a bad parameter acts as the top edge for the menu
    // converter and as gap offset 0 for the border.
    if (const auto n = parameter.as_number()) return *n;
    if (const std::string* text = parameter.as_string())
        return convert::parse_double(lex::trim(*text)).value_or(0.0);
    return 0.0;
}

// Rejects NaN and infinities as well as non-numbers, so the converters' arithmetic only ever sees
// finite inputs.
std::optional<double> finite(const Value& value) {
    const auto n = number(value);
    return n && std::isfinite(*n) ? n : std::nullopt;
}

std::shared_ptr<const Geometry> rectangle(double x, double y, double width, double height) {
    RectangleGeometry r;
    r.rect = Rect{x, y, width, height};
    return std::make_shared<const Geometry>(Geometry{r, nullptr});
}

std::shared_ptr<const Drawing> black_fill(std::shared_ptr<const Geometry> geometry) {
    GeometryDrawing d;
    d.brush = Brush::solid(Color{255, 0, 0, 0});
    d.geometry = std::move(geometry);
    return std::make_shared<const Drawing>(Drawing{d});
}

}  // namespace

Value MenuScrollingVisibilityConverter::convert(const ValueList& values, const Value& parameter) {
    const Value collapsed_value = Value::enumeration(EnumType::Visibility, collapsed);
    // Fewer than four values, or any of the last three missing or non-finite, hides the arrow.
    if (values.size() < 4) return collapsed_value;
    const bool bar_shown = values[0].enum_member(EnumType::Visibility) == visible;
    const auto offset = finite(values[1]);
    const auto extent = finite(values[2]);
    const auto viewport = finite(values[3]);
    if (!offset || !extent || !viewport) return collapsed_value;
    if (!bar_shown || *viewport >= *extent) return collapsed_value;
    // The viewport check above keeps the divisor positive. Example: offset 50, extent 300,
    // viewport 200 gives 50 * 100 / 100 = 50, so neither the "0" nor the "100" arrow is hidden;
    // offset 100 gives 100 and hides the "100" arrow.
    const double position = std::clamp(*offset * 100.0 / (*extent - *viewport), 0.0, 100.0);
    // A position within 0.01 percent of the parameter counts as being at that edge.
    if (std::fabs(position - parameter_number(parameter)) < 0.01) return collapsed_value;
    return Value::enumeration(EnumType::Visibility, visible);
}

Value BorderGapMaskConverter::convert(const ValueList& values, const Value& parameter) {
    if (values.size() < 3) return Value();
    const auto header = finite(values[0]);
    const auto width = finite(values[1]);
    const auto height = finite(values[2]);
    // A negative header width is not rejected here; it is clamped to 0 below.
    if (!header || !width || !height || *width <= 0 || *height <= 0) return Value();
    const double gap = parameter_number(parameter);
    const double w = *width, h = *height, hw = *header;
    DrawingGroup group;
    // Left strip, lower half under the header, right strip; the upper half from gap to gap +
    // header stays empty. Example: width 200, height 100, gap 10, header 50 gives (0,0,10,100),
    // (10,50,50,50) and (60,0,140,100).
    group.children = {black_fill(rectangle(0, 0, std::min(gap, w), h)),
                      black_fill(rectangle(gap, h / 2, std::max(hw, 0.0), h / 2)),
                      black_fill(rectangle(gap + hw, 0, std::max(w - gap - hw, 0.0), h))};
    DrawingBrush brush;
    brush.drawing = std::make_shared<const Drawing>(Drawing{std::move(group)});
    // The area (0, 0) to (W, H) of the drawing fills the border one to one.
    brush.tile.viewbox = Rect{0, 0, w, h};
    brush.tile.viewbox_units = 1;  // Absolute
    auto mask = std::make_shared<Brush>();
    mask->data = std::move(brush);
    return Value::brush(std::move(mask));
}

}  // namespace xaml

namespace binding {

namespace {

// The factory ignores the markup node and makes a fresh converter on every call.
template <class Converter>
void register_converter(const char* name) {
    xaml::TypeDef def;
    def.full_name = name;
    def.base = "Object";
    def.kind = xaml::TypeKind::Custom;
    types::register_type(def);
    convert::register_object_factory(name, [](const xaml::NodePtr&) {
        return xaml::Value::from_object(std::make_shared<Converter>());
    });
}

}  // namespace

void register_engine_converters() {
    register_converter<xaml::BorderGapMaskConverter>("BorderGapMaskConverter");
    register_converter<xaml::MenuScrollingVisibilityConverter>("MenuScrollingVisibilityConverter");
}

}  // namespace binding
