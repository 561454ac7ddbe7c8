// What one element draws of its own: drop-shadow chromes, Borders, Panels
// and Images here, the other kinds through the hooks.

#include "xaml/render/draw.h"

#include <d2d1_1.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "xaml/render/border_geometry.h"
#include "xaml/render/brushes.h"
#include "xaml/render/hooks.h"
#include "xaml/render/render_internal.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"

namespace render {

namespace detail {

namespace {

// In `Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count)> kind_type_names{
    "VisualMirror", "SystemDropShadowChrome", "TextBoxView", "TickBar", "Border",  "Panel",    "TextBlock",
    "AccessText",   "Image",                  "Shape",       "Window",  "TextBox", "CheckBox", "Rectangle",
    "Ellipse",      "UIElement",              "Popup",
};

}  // namespace

// The table is built once from the names above and maps a type to its kinds; the kind's position
// in `Kind` selects what is tested, so the names must stay in `Kind` order.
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

// The brush the value holds, made for `bounds`; none when it holds no brush,
// one that paints nothing, or the brush cannot be made.
tlx::ComPtr<ID2D1Brush> brush_of(ID2D1DeviceContext* context, const xaml::Value& value, const Rect& bounds) {
    // Brushes that paint nothing are rejected before any Direct2D object is made, so the caller
    // skips the fill entirely.
    const xaml::Brush* brush = value.as_brush();
    return brush && !paints_nothing(*brush) ? create_brush(context, *brush, bounds) : nullptr;
}

// A brush of that kind with opacity 1 and no transform.
xaml::Brush brush_with(xaml::BrushData data) {
    // Every other field keeps its default, which is what gives opacity 1 and no transform.
    xaml::Brush brush;
    brush.data = std::move(data);
    return brush;
}

// A soft shadow of the element's rectangle moved 5 right and down, in nine
// regions: four radial corners, four linear edges and a solid centre.
void draw_drop_shadow(ID2D1DeviceContext* context, const ElementPtr& element, double w, double h) {
    // The colour is found through the member named "Color" on the element's type. Nothing is drawn
    // when that member is missing or not a property, the value is not a colour, its alpha is 0, or
    // either size is not positive (the negated comparisons also reject NaN).
    const auto member = types::find_member(element->type_id(), "Color");
    if (!member || !member->is_property()) return;
    const auto colour = Element::get_value(element, member->property).as_color();
    if (!colour || colour->a == 0 || !(w > 0) || !(h > 0)) return;

    // Each pair is an offset and a factor applied to the colour's alpha. With alpha 200 the stops
    // get 200, 148, 76, 24, 5 and 0, because the cast truncates.
    constexpr std::array<std::pair<double, double>, 6> stop_alphas{
        {{0.1, 1}, {0.3, 0.74336}, {0.5, 0.38053}, {0.7, 0.12389}, {0.9, 0.02654}, {1.0, 0}}};
    std::vector<xaml::GradientStop> stops;
    for (const auto& [offset, factor] : stop_alphas) {
        const double a = std::clamp(colour->a * factor, 0.0, 255.0);
        stops.push_back({offset, {static_cast<std::uint8_t>(a), colour->r, colour->g, colour->b}});
    }
    // Brush coordinates are relative to the region the brush is made for. Centre and origin sit on
    // one corner of the unit square with radius 1, so the colour is strongest at the corner
    // touching the solid centre and fades outward.
    const auto radial = [&](double x, double y) {
        xaml::RadialGradientBrush b;
        b.center = b.gradient_origin = {x, y};
        b.radius_x = b.radius_y = 1;
        b.stops = stops;
        return brush_with(b);
    };
    // Runs in relative coordinates from full colour to transparent. The top edge, for example,
    // goes from (0,1) to (0,0) and fades upward, away from the centre.
    const auto linear = [&](xaml::Point from, xaml::Point to) {
        xaml::LinearGradientBrush b;
        b.start = from;
        b.end = to;
        b.stops = stops;
        return brush_with(b);
    };
    // These are the widths of the strips between the 5-unit corners. They are clamped at 0, and
    // the loop below skips empty regions, so small elements draw only corners. Example: w = 30, h
    // = 20 give wc = 20, hc = 10, and the shadow spans 5..35 by 5..25.
    const double wc = std::max(w - 10, 0.0), hc = std::max(h - 10, 0.0);
    // Both reduce to w and h: the right and bottom corners start where the element ends, which
    // matches the w + 5 by h + 5 extent in own_extent.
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
    // Each region gets its own brush made for its own rectangle, so the relative gradient
    // coordinates map onto that region alone.
    for (const auto& [rect, brush] : regions) {
        if (!(rect.width > 0) || !(rect.height > 0)) continue;
        if (const auto made = create_brush(context, brush, rect)) fill_rectangle(context, rect, made.get());
    }
}

bool rounded(const xaml::CornerRadius& c) {
    return c.top_left != 0 || c.top_right != 0 || c.bottom_right != 0 || c.bottom_left != 0;
}

// The background inside the border, then the border: a ring when a corner
// is rounded, else up to four rectangles (top and bottom the full width)
// filled together.
void draw_border(ID2D1DeviceContext* context, const ElementPtr& element, double w, double h) {
    // A missing or mistyped thickness or corner radius counts as zero.
    const auto& ids = xaml::PropertyIds::get();
    const xaml::Thickness t =
        Element::get_value(element, ids.border_border_thickness).as_thickness().value_or(xaml::Thickness{});
    const xaml::CornerRadius radii =
        Element::get_value(element, ids.border_corner_radius).as_corner_radius().value_or(xaml::CornerRadius{});
    const bool round = rounded(radii);
    const Rect bounds{0, 0, w, h};
    // Widths are clamped at 0. Example: w = 10 with left and right thickness 6 gives an inner
    // width of 0, not -2.
    const Rect inner{t.left, t.top, std::max(w - t.left - t.right, 0.0), std::max(h - t.top - t.bottom, 0.0)};

    // The background brush is made for the whole bounds rather than the inner rectangle, so a
    // gradient spans the full element even though only the inside is filled.
    if (const auto background = brush_of(context, Element::get_value(element, ids.border_background), bounds)) {
        if (!round) {
            fill_rectangle(context, inner, background.get());
        } else if (const auto geometry = border_inner_geometry(inner, radii, t)) {
            fill_geometry(context, geometry.get(), background.get());
        }
    }
    // Without any thickness no border brush is made at all.
    if (!(t.left > 0 || t.top > 0 || t.right > 0 || t.bottom > 0)) return;
    const auto brush = brush_of(context, Element::get_value(element, ids.border_border_brush), bounds);
    if (!brush) return;
    if (round) {
        if (const auto ring = border_ring_geometry(bounds, radii, t, inner))
            fill_geometry(context, ring.get(), brush.get());
        return;
    }
    // The left and right sides cover only the height between the top and bottom strips, so no
    // corner is covered twice. Example: w = 100, h = 40, all thicknesses 2 give (0,0,100,2),
    // (0,38,100,2), (0,2,2,36) and (98,2,2,36).
    const double m = std::max(h - t.top - t.bottom, 0.0);
    const std::array<Rect, 4> sides{{
        {0, 0, w, t.top},
        {0, h - t.bottom, w, t.bottom},
        {0, t.top, t.left, m},
        {w - t.right, t.top, t.right, m},
    }};
    fill_rectangles(context, sides, brush.get());
}

// The background fills the full layout rectangle.
void draw_panel(ID2D1DeviceContext* context, const ElementPtr& element, double w, double h) {
    const Rect bounds{0, 0, w, h};
    if (const auto brush = brush_of(context, Element::get_value(element, xaml::PropertyIds::get().panel_background), bounds))
        fill_rectangle(context, bounds, brush.get());
}

bool is_invert(const xaml::Effect* effect) {
    const auto* named = effect ? std::get_if<xaml::NamedEffect>(&effect->data) : nullptr;
    return named && named->name == "Invert";
}

// The inverted copy of an image's pixels, kept with the element while its
// source holds the same pixels, so that each frame draws the same bitmap.
struct InvertedPixels {
    std::weak_ptr<const std::vector<std::uint8_t>> of;
    std::shared_ptr<const xaml::ImageSource> inverted;
};

// The kept copy is reused only while it was made from the very buffer the image holds now. A new
// buffer, even with equal bytes, or an expired one, causes a rebuild.
std::shared_ptr<const xaml::ImageSource> inverted_source(const ElementPtr& element, const xaml::PixelImage& image) {
    const auto kept = Element::attachment_or_default<InvertedPixels>(element);
    if (kept->inverted && kept->of.lock() == image.bgra) return kept->inverted;
    // Premultiplied: the straight colour c / a becomes 1 - c / a, that is
    // a - c premultiplied; alpha stays.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(*image.bgra);
    // Premultiplied values above alpha are clamped first. Example: B 40, G 100, R 250, A 200
    // become B 160, G 100, R 0. A trailing partial pixel is left as it is.
    for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) {
        const std::uint8_t a = (*bytes)[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            (*bytes)[i + c] = static_cast<std::uint8_t>(a - std::min((*bytes)[i + c], a));
    }
    // The copy keeps every field of the image except the pixel buffer.
    xaml::PixelImage copy = image;
    copy.bgra = std::move(bytes);
    kept->of = image.bgra;
    kept->inverted = xaml::ImageSource::from_pixels(std::move(copy));
    return kept->inverted;
}

// The source's bitmap, asked for at the element's size in device pixels,
// stretched over the element's bounds; sampled nearest-neighbour when the
// image's natural size is the element's size. Inverted pixels when the
// image draws its inversion itself.
void draw_image(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m, double w, double h,
                const DrawOptions& options) {
    const xaml::Value value = Element::get_value(element, xaml::PropertyIds::get().image_source);
    const xaml::ImageSource* source = value.as_image_source();
    const auto bitmap_of = hooks().image_bitmap;
    if (!source || !bitmap_of) return;
    std::shared_ptr<const xaml::ImageSource> inverted;
    if (const auto effect = Element::get_value(element, xaml::PropertyIds::get().ui_element_effect).shared_effect();
        effect && draws_inverted(element, *effect)) {
        // draws_inverted has already checked that the source holds a PixelImage with a buffer, so
        // std::get cannot throw here.
        inverted = inverted_source(element, std::get<xaml::PixelImage>(source->data));
        source = inverted.get();
    }
    // The lengths of the matrix's axis vectors give its scale along each axis, rotation included.
    // Example: a scale of 2, w = 50 and options.scale 1.5 request a bitmap 150 pixels wide.
    const double sx = std::hypot(m.m11, m.m12), sy = std::hypot(m.m21, m.m22);
    const auto bitmap = bitmap_of(*source, context, xaml::Size{sx * w * options.scale, sy * h * options.scale});
    if (!bitmap) return;
    const auto natural = image_dip_size(*source);
    // The natural size must match within 0.01 units on both axes. Nearest-neighbour sampling then
    // keeps pixels sharp at 1:1; without a known natural size, linear sampling is always used.
    const bool exact = natural && std::abs(natural->width - w) < 0.01 && std::abs(natural->height - h) < 0.01;
    const D2D1_RECT_F destination = to_d2d(Rect{0, 0, w, h});
    context->DrawBitmap(bitmap.get(), &destination, 1.0f,
                        exact ? D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR : D2D1_INTERPOLATION_MODE_LINEAR, nullptr,
                        nullptr);
}

// A hook that is not installed draws nothing.
void draw_with(ElementDrawing drawing, ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m,
               double w, double h, const DrawOptions& options) {
    if (drawing) drawing(context, element, m, w, h, options);
}

}  // namespace

// Empty and NaN-sized rectangles are dropped. A single rectangle is filled directly; several are
// filled as one geometry in a single pass, and if that geometry cannot be made each is filled on
// its own.
void fill_rectangles(ID2D1DeviceContext* context, std::span<const Rect> rects, ID2D1Brush* brush) {
    std::vector<Rect> shown;
    for (const Rect& r : rects)
        if (r.width > 0 && r.height > 0) shown.push_back(r);
    if (shown.size() == 1) fill_rectangle(context, shown.front(), brush);
    if (shown.size() <= 1) return;
    if (const auto geometry = rectangles_geometry(shown)) {
        fill_geometry(context, geometry.get(), brush);
        return;
    }
    for (const Rect& r : shown) fill_rectangle(context, r, brush);
}

// True only for an Image with an "Invert" effect whose source is an in-memory pixel image with a
// buffer. draw_image then inverts the pixels itself, and damage.cpp does not widen paint for such
// an effect.
bool draws_inverted(const ElementPtr& element, const xaml::Effect& effect) {
    if (!is_invert(&effect) || !detail::is(element->type_id(), Kind::Image)) return false;
    const xaml::Value value = Element::get_value(element, xaml::PropertyIds::get().image_source);
    const xaml::ImageSource* source = value.as_image_source();
    const auto* memory = source ? std::get_if<xaml::PixelImage>(&source->data) : nullptr;
    return memory && memory->bgra;
}

// Without the hook the size is unknown.
std::optional<xaml::Size> image_dip_size(const xaml::ImageSource& source) {
    const auto size_of = hooks().image_dip_size;
    return size_of ? size_of(source) : std::nullopt;
}

// Kinds are tried in order and the first match decides the drawing, so an element of several kinds
// draws as the earliest one. A VisualMirror draws nothing of its own.
void draw_own(ID2D1DeviceContext* context, const ElementPtr& element, const Matrix& m, double w, double h,
              const DrawOptions& options) {
    const xaml::TypeId type = element->type_id();
    const Hooks& h_ = hooks();
    if (detail::is(type, Kind::VisualMirror)) return;
    if (detail::is(type, Kind::SystemDropShadowChrome)) draw_drop_shadow(context, element, w, h);
    else if (detail::is(type, Kind::TextBoxView)) draw_with(h_.draw_text_box_view, context, element, m, w, h, options);
    else if (detail::is(type, Kind::TickBar)) draw_with(h_.draw_tick_bar, context, element, m, w, h, options);
    else if (detail::is(type, Kind::Border)) draw_border(context, element, w, h);
    else if (detail::is(type, Kind::Panel)) draw_panel(context, element, w, h);
    else if (detail::is(type, Kind::TextBlock) || detail::is(type, Kind::AccessText))
        draw_with(h_.draw_text, context, element, m, w, h, options);
    else if (detail::is(type, Kind::Image)) draw_image(context, element, m, w, h, options);
    else if (detail::is(type, Kind::Shape)) draw_with(h_.draw_shape, context, element, m, w, h, options);
}

// Gives the element's own drawing extent in its local coordinates. An empty option means the
// extent cannot be told, which damage.cpp treats as unbounded; an empty Rect means nothing is
// drawn.
std::optional<Rect> own_extent(const ElementPtr& element, double w, double h) {
    const xaml::TypeId type = element->type_id();
    const Rect box{0, 0, w, h};
    const auto widened = [&](double by) { return Rect{-by, -by, w + 2 * by, h + 2 * by}; };
    if (detail::is(type, Kind::VisualMirror)) return std::nullopt;
    if (detail::is(type, Kind::SystemDropShadowChrome)) return Rect{0, 0, w + 5, h + 5};
    // Widened by the height on every side. Example: w = 100, h = 20 give (-20, -20, 140, 60).
    if (detail::is(type, Kind::TextBoxView)) return widened(h);
    if (detail::is(type, Kind::TickBar)) return widened(1);
    if (detail::is(type, Kind::Border) || detail::is(type, Kind::Panel)) return box;
    if (detail::is(type, Kind::TextBlock) || detail::is(type, Kind::AccessText)) {
        // The text hook's extent is preferred; without the hook or an extent from it, the same
        // widening by height as for a text box view is used.
        if (const auto text = hooks().text_extent)
            if (const auto extent = text(element, w, h)) return extent;
        return widened(h);
    }
    if (detail::is(type, Kind::Image)) return box;
    // Rectangles and Ellipses are tested before Shape, so they stay bounded by their box while any
    // other Shape is unbounded.
    if (detail::is(type, Kind::Rectangle) || detail::is(type, Kind::Ellipse)) return box;
    if (detail::is(type, Kind::Shape)) return std::nullopt;
    // Every other kind draws nothing of its own, so its paint box comes only from its children.
    return Rect{};
}

}  // namespace render
