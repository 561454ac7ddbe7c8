// Drawing one element: the frame around its own drawing, and the drawing of
// mirrors, drop-shadow chromes, Borders, Panels and Images.

#include "xaml/render/draw.h"

#include <d2d1_1.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <string_view>

#include "xaml/render/border_geometry.h"
#include "xaml/render/brushes.h"
#include "xaml/render/frame.h"
#include "xaml/render/hooks.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"

namespace render {

namespace detail {

namespace {

// In `Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count)> kind_type_names{
    "VisualMirror", "SystemDropShadowChrome", "TextBoxView", "TickBar", "Border", "Panel", "TextBlock",
    "AccessText",   "Image",                  "Shape",       "Window",  "TextBox", "CheckBox",
};

}  // namespace

bool is(xaml::TypeId type, Kind kind) {
    static const types::TypeKinds table(kind_type_names);
    return types::TypeKinds::has(table.of(type), static_cast<unsigned>(kind));
}

}  // namespace detail

namespace {

using detail::fill_geometry;
using detail::fill_rectangle;
using detail::Kind;
using detail::to_d2d;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Matrix;
using xaml::Rect;

// The brush the value holds, made for `bounds`; none when it holds no brush
// or the brush cannot be made.
tlx::ComPtr<ID2D1Brush> brush_of(ID2D1DeviceContext* context, const xaml::Value& value, const Rect& bounds) {
    const xaml::Brush* brush = value.as_brush();
    return brush ? create_brush(context, *brush, bounds) : nullptr;
}

// Marks a mirror as being drawn while it lives.
class MirrorGuard {
public:
    explicit MirrorGuard(const Element* mirror) { detail::state().mirrors_drawing.push_back(mirror); }
    ~MirrorGuard() { detail::state().mirrors_drawing.pop_back(); }
    MirrorGuard(const MirrorGuard&) = delete;
    MirrorGuard& operator=(const MirrorGuard&) = delete;
};

// The source's picture at the mirror's origin, the linear part of the
// source's own transform kept. A mirror met again while it is being drawn
// (its source contains it, or two mirrors show each other) draws nothing
// the second time.
void draw_mirror(ID2D1DeviceContext* context, const ElementPtr& mirror, const Matrix& m,
                 const DrawOptions& options) {
    const auto link = Element::attachment<MirrorSource>(mirror);
    if (!link) return;
    const ElementPtr source = link->source.get("the mirror's source").lock();
    if (!source) return;
    const auto& drawing = detail::state().mirrors_drawing;
    if (std::find(drawing.begin(), drawing.end(), mirror.get()) != drawing.end()) return;
    const MirrorGuard guard(mirror.get());
    const Matrix local = render_transform(source);
    Matrix parent = m;
    parent.dx = m.dx - (local.dx * m.m11 + local.dy * m.m21);
    parent.dy = m.dy - (local.dx * m.m12 + local.dy * m.m22);
    render_children(context, source, parent, options);
}

// A brush of that kind with opacity 1 and no transform.
xaml::Brush brush_with(xaml::BrushData data) {
    xaml::Brush brush;
    brush.data = std::move(data);
    return brush;
}

// A soft shadow of the element's rectangle moved 5 right and down, in nine
// regions: four radial corners, four linear edges and a solid centre.
void draw_drop_shadow(ID2D1DeviceContext* context, const ElementPtr& element, double w, double h) {
    const auto member = types::find_member(element->type_id(), "Color");
    if (!member || !member->is_property()) return;
    const auto colour = Element::get_value(element, member->property).as_color();
    if (!colour || colour->a == 0 || !(w > 0) || !(h > 0)) return;

    constexpr std::array<std::pair<double, double>, 6> stop_alphas{
        {{0.1, 1}, {0.3, 0.74336}, {0.5, 0.38053}, {0.7, 0.12389}, {0.9, 0.02654}, {1.0, 0}}};
    std::vector<xaml::GradientStop> stops;
    for (const auto& [offset, factor] : stop_alphas) {
        const double a = std::clamp(colour->a * factor, 0.0, 255.0);
        stops.push_back({offset, {static_cast<std::uint8_t>(a), colour->r, colour->g, colour->b}});
    }
    const auto radial = [&](double x, double y) {
        xaml::RadialGradientBrush b;
        b.center = b.gradient_origin = {x, y};
        b.radius_x = b.radius_y = 1;
        b.stops = stops;
        return brush_with(b);
    };
    const auto linear = [&](xaml::Point from, xaml::Point to) {
        xaml::LinearGradientBrush b;
        b.start = from;
        b.end = to;
        b.stops = stops;
        return brush_with(b);
    };
    const double wc = std::max(w - 10, 0.0), hc = std::max(h - 10, 0.0);
    const double right = (5 + w) - 5, bottom = (5 + h) - 5;
    const std::array<std::pair<Rect, xaml::Brush>, 9> regions{{
        {{5, 5, 5, 5}, radial(1, 1)},
        {{right, 5, 5, 5}, radial(0, 1)},
        {{5, bottom, 5, 5}, radial(1, 0)},
        {{right, bottom, 5, 5}, radial(0, 0)},
        {{10, 5, wc, 5}, linear({0, 1}, {0, 0})},
        {{5, 10, 5, hc}, linear({1, 0}, {0, 0})},
        {{right, 10, 5, hc}, linear({0, 0}, {1, 0})},
        {{10, bottom, wc, 5}, linear({0, 0}, {0, 1})},
        {{10, 10, wc, hc}, *xaml::Brush::solid(*colour)},
    }};
    for (const auto& [rect, brush] : regions) {
        if (!(rect.width > 0) || !(rect.height > 0)) continue;
        if (const auto made = create_brush(context, brush, rect)) fill_rectangle(context, rect, made.get());
    }
}

bool rounded(const xaml::CornerRadius& c) {
    return c.top_left != 0 || c.top_right != 0 || c.bottom_right != 0 || c.bottom_left != 0;
}

// The background inside the border, then the border: a ring when a corner
// is rounded, else up to four rectangles (top and bottom the full width).
void draw_border(ID2D1DeviceContext* context, const ElementPtr& element, double w, double h) {
    const auto& ids = xaml::PropertyIds::get();
    const xaml::Thickness t =
        Element::get_value(element, ids.border_border_thickness).as_thickness().value_or(xaml::Thickness{});
    const xaml::CornerRadius radii =
        Element::get_value(element, ids.border_corner_radius).as_corner_radius().value_or(xaml::CornerRadius{});
    const bool round = rounded(radii);
    const Rect bounds{0, 0, w, h};
    const Rect inner{t.left, t.top, std::max(w - t.left - t.right, 0.0), std::max(h - t.top - t.bottom, 0.0)};

    if (const auto background = brush_of(context, Element::get_value(element, ids.border_background), bounds)) {
        if (!round) {
            fill_rectangle(context, inner, background.get());
        } else if (const auto geometry = border_inner_geometry(inner, radii, t)) {
            fill_geometry(context, geometry.get(), background.get());
        }
    }
    if (!(t.left > 0 || t.top > 0 || t.right > 0 || t.bottom > 0)) return;
    const auto brush = brush_of(context, Element::get_value(element, ids.border_border_brush), bounds);
    if (!brush) return;
    if (round) {
        if (const auto ring = border_ring_geometry(bounds, radii, t, inner))
            fill_geometry(context, ring.get(), brush.get());
        return;
    }
    const double m = std::max(h - t.top - t.bottom, 0.0);
    const std::array<Rect, 4> sides{{
        {0, 0, w, t.top},
        {0, h - t.bottom, w, t.bottom},
        {0, t.top, t.left, m},
        {w - t.right, t.top, t.right, m},
    }};
    for (const Rect& side : sides)
        if (side.width > 0 && side.height > 0) fill_rectangle(context, side, brush.get());
}

void draw_panel(ID2D1DeviceContext* context, const ElementPtr& element, double w, double h) {
    const Rect bounds{0, 0, w, h};
    if (const auto brush = brush_of(context, Element::get_value(element, xaml::PropertyIds::get().panel_background), bounds))
        fill_rectangle(context, bounds, brush.get());
}

// The source's bitmap, asked for at the element's size in device pixels,
// stretched over the element's bounds; sampled nearest-neighbour when the
// image's natural size is the element's size.
void draw_image(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m, double w, double h,
                const DrawOptions& options) {
    const xaml::Value value = Element::get_value(element, xaml::PropertyIds::get().image_source);
    const xaml::ImageSource* source = value.as_image_source();
    const auto bitmap_of = hooks().image_bitmap;
    if (!source || !bitmap_of) return;
    const double sx = std::hypot(m.m11, m.m12), sy = std::hypot(m.m21, m.m22);
    const auto bitmap = bitmap_of(*source, context, xaml::Size{sx * w * options.scale, sy * h * options.scale});
    if (!bitmap) return;
    const auto natural = image_dip_size(*source);
    const bool exact = natural && std::abs(natural->width - w) < 0.01 && std::abs(natural->height - h) < 0.01;
    const D2D1_RECT_F destination = to_d2d(Rect{0, 0, w, h});
    context->DrawBitmap(bitmap.get(), &destination, 1.0f,
                        exact ? D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR : D2D1_INTERPOLATION_MODE_LINEAR, nullptr,
                        nullptr);
}

void draw_with(ElementDrawing drawing, ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m,
               double w, double h, const DrawOptions& options) {
    if (drawing) drawing(context, element, m, w, h, options);
}

// What the element's own type draws: the first kind it is decides.
void draw_own(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m, double w, double h,
              const DrawOptions& options) {
    const xaml::TypeId type = element->type_id();
    const Hooks& h_ = hooks();
    if (detail::is(type, Kind::VisualMirror)) draw_mirror(context, element, m, options);
    else if (detail::is(type, Kind::SystemDropShadowChrome)) draw_drop_shadow(context, element, w, h);
    else if (detail::is(type, Kind::TextBoxView)) draw_with(h_.draw_text_box_view, context, element, m, w, h, options);
    else if (detail::is(type, Kind::TickBar)) draw_with(h_.draw_tick_bar, context, element, m, w, h, options);
    else if (detail::is(type, Kind::Border)) draw_border(context, element, w, h);
    else if (detail::is(type, Kind::Panel)) draw_panel(context, element, w, h);
    else if (detail::is(type, Kind::TextBlock) || detail::is(type, Kind::AccessText))
        draw_with(h_.draw_text, context, element, m, w, h, options);
    else if (detail::is(type, Kind::Image)) draw_image(context, element, m, w, h, options);
    else if (detail::is(type, Kind::Shape)) draw_with(h_.draw_shape, context, element, m, w, h, options);
}

// Pushes a clip given in the element's coordinates as what Direct2D makes
// of it under the element's matrix: the bounds of the transformed
// rectangle, here given in the target's coordinates under the identity.
// Wine's Direct2D scales a pushed clip by the target's DPI but adds the
// matrix's offset unscaled, so that with the matrix set every clip lands
// off its place at any scale other than 1.
void push_clip(ID2D1DeviceContext* context, const Rect& clip, const Matrix& m) {
    const xaml::Point corners[] = {m.apply({clip.x, clip.y}), m.apply({clip.x + clip.width, clip.y}),
                                   m.apply({clip.x, clip.y + clip.height}),
                                   m.apply({clip.x + clip.width, clip.y + clip.height})};
    double left = corners[0].x, top = corners[0].y, right = left, bottom = top;
    for (const xaml::Point& p : corners) {
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    context->SetTransform(D2D1::IdentityMatrix());
    context->PushAxisAlignedClip(to_d2d(Rect{left, top, right - left, bottom - top}), D2D1_ANTIALIAS_MODE_ALIASED);
    context->SetTransform(to_d2d(m));
}

}  // namespace

std::optional<xaml::Size> image_dip_size(const xaml::ImageSource& source) {
    const auto size_of = hooks().image_dip_size;
    return size_of ? size_of(source) : std::nullopt;
}

void draw_element(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m, double opacity,
                  const DrawOptions& options) {
    context->SetTransform(to_d2d(m));
    context->SetAntialiasMode(static_cast<D2D1_ANTIALIAS_MODE>(options.antialias));
    const bool layer = opacity < 1.0;
    if (layer)
        detail::push_layer(context, {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX}, static_cast<float>(opacity), nullptr,
                           D2D1_LAYER_OPTIONS1_NONE);

    xaml::Size size;
    std::optional<Rect> clip;
    {
        const auto state = Element::layout(element);
        size = state->render_size;
        clip = state->layout_clip;
    }
    if (Element::get_value(element, xaml::PropertyIds::get().ui_element_clip_to_bounds).is_true())
        clip = Rect{0, 0, size.width, size.height};
    if (clip) push_clip(context, *clip, m);

    draw_own(context, element, m, size.width, size.height, options);
    for (const ElementPtr& child : children_in_render_order(element)) render_children(context, child, m, options);

    if (clip) {
        context->SetTransform(to_d2d(m));
        context->PopAxisAlignedClip();
    }
    if (layer) context->PopLayer();
}

}  // namespace render
