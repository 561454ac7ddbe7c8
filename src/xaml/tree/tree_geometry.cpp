// Element geometry and state: hit testing, the transform to the root,
// offsets in ancestors, and whether an element is drawn, enabled and
// visible, or shows focus cues.

#include "xaml/tree/attachments.h"
#include "xaml/render/render.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

using detail::known;

// Hidden and Collapsed hide; any other value shows.
bool hidden(const ElementPtr& element) {
    const auto member = Element::get_value(element, known().visibility).enum_member(EnumType::Visibility);
    return member && *member != detail::visible;
}

bool inside(double lx, double ly, double x, double y, double width, double height) {
    return lx >= x && lx < x + width && ly >= y && ly < y + height;
}

bool is_a(TypeId type, TypeId base) { return types::is_subtype(type, base); }

bool not_null(const ElementPtr& element, PropertyId property) {
    const Value value = Element::get_value(element, property);
    return !value.is_null() && !value.is_unset();
}

// Whether the element itself draws something at (lx, ly) of its w x h area.
bool hits_itself(const ElementPtr& element, double lx, double ly, Size size) {
    const TypeId type = element->type_id();
    const auto& k = known();
    if (is_a(type, k.border)) {
        if (not_null(element, k.border_background)) return true;
        if (!not_null(element, k.border_brush)) return false;
        const Thickness t = Element::get_value(element, k.border_thickness).as_thickness().value_or(Thickness{});
        return lx < t.left || ly < t.top || lx >= size.width - t.right || ly >= size.height - t.bottom;
    }
    if (is_a(type, k.panel)) return not_null(element, k.panel_background);
    if (is_a(type, k.text_block) || is_a(type, k.access_text) || is_a(type, k.image)) return true;
    if (is_a(type, k.shape)) return not_null(element, k.shape_fill) || not_null(element, k.shape_stroke);
    return false;
}

}  // namespace

ElementPtr Element::hit_test(const ElementPtr& element, double x, double y, const Matrix& transform) {
    const auto& k = known();
    if (hidden(element)) return nullptr;
    if (!get_bool(element, k.is_hit_test_visible)) return nullptr;
    const Matrix m = render::render_transform(element) * transform;
    const auto inverse = m.inverse();
    if (!inverse) return nullptr;
    const Point local = inverse->apply({x, y});
    Size size;
    std::optional<Rect> clip;
    {
        const auto state = layout(element);
        size = state->render_size;
        clip = state->layout_clip;
    }
    if (get_bool(element, k.clip_to_bounds)) {
        if (!inside(local.x, local.y, 0, 0, size.width, size.height)) return nullptr;
    } else if (clip && !inside(local.x, local.y, clip->x, clip->y, clip->width, clip->height)) {
        return nullptr;
    }
    const ElementList order = render::children_in_render_order(element);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (ElementPtr hit = hit_test(*it, x, y, m)) return hit;
    if (!inside(local.x, local.y, 0, 0, size.width, size.height)) return nullptr;
    return hits_itself(element, local.x, local.y, size) ? element : nullptr;
}

Matrix Element::transform_to_root(const ElementPtr& element) {
    Matrix m = render::render_transform(element);
    for (ElementPtr up = parent(element); up; up = parent(up)) m = m * render::render_transform(up);
    return m;
}

std::optional<Point> Element::offset_in_ancestor(const ElementPtr& element, const ElementPtr& ancestor) {
    Point sum;
    for (ElementPtr e = element; e; e = parent(e)) {
        if (e == ancestor) return sum;
        const Point offset = layout(e)->visual_offset();
        sum.x += offset.x;
        sum.y += offset.y;
    }
    return std::nullopt;
}

bool Element::is_rendered(const ElementPtr& element) {
    if (hidden(element)) return false;
    const Size size = layout(element)->render_size;
    return size.width > 0 && size.height > 0;
}

bool Element::is_enabled_and_visible(const ElementPtr& element) {
    if (!get_bool(element, known().is_enabled)) return false;
    Ancestors chain(element);
    while (const ElementPtr e = chain.next())
        if (hidden(e)) return false;
    return true;
}

bool Element::shows_focus_cues(const ElementPtr& element) {
    const auto focus = attachment<FocusState>(root(element));
    return focus && focus->show_focus_cues;
}

}  // namespace xaml
