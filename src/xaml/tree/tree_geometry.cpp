// Element geometry and state: hit testing, the transform to the root,
// offsets in ancestors, and whether an element is drawn, enabled and
// visible, or shows focus cues.

#include <vector>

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
    // The elements on the way down, each with its children still to try
    // (the one drawn last first): a list rather than a call per level, so
    // a tree of any depth is searched.
    struct Level {
        ElementPtr element;
        Matrix m;  // from the element's coordinates to those of (x, y)
        Point local;
        Size size;
        bool right_to_left;
        ElementList order;  // the children in render order
        std::size_t untried = 0;
    };
    std::vector<Level> path;
    // Steps into the element when (x, y) can lie on it or its children.
    const auto enter = [&](const ElementPtr& e, const Matrix& outer, bool right_to_left, bool parent_right_to_left) {
        const auto& k = known();
        if (hidden(e)) return;
        if (!get_bool(e, k.is_hit_test_visible)) return;
        const Matrix m = render::render_transform(e, right_to_left, parent_right_to_left) * outer;
        const auto inverse = m.inverse();
        if (!inverse) return;
        const Point local = inverse->apply({x, y});
        Size size;
        std::optional<Rect> clip;
        {
            const auto state = layout(e);
            size = state->render_size;
            clip = state->layout_clip;
        }
        if (get_bool(e, k.clip_to_bounds)) {
            if (!inside(local.x, local.y, 0, 0, size.width, size.height)) return;
        } else if (clip && !inside(local.x, local.y, clip->x, clip->y, clip->width, clip->height)) {
            return;
        }
        ElementList order = render::children_in_render_order(e);
        const std::size_t count = order.size();
        path.push_back({e, m, local, size, right_to_left, std::move(order), count});
    };
    {
        const ElementPtr parent = Element::parent(element);
        enter(element, transform, render::right_to_left(element), parent && render::right_to_left(parent));
    }
    while (!path.empty()) {
        Level& level = path.back();
        if (level.untried > 0) {
            const ElementPtr child = level.order[--level.untried];
            const Matrix m = level.m;
            const bool right_to_left = level.right_to_left;
            enter(child, m, render::right_to_left(child, right_to_left), right_to_left);
            continue;
        }
        const Level done = std::move(path.back());
        path.pop_back();
        if (inside(done.local.x, done.local.y, 0, 0, done.size.width, done.size.height) &&
            hits_itself(done.element, done.local.x, done.local.y, done.size))
            return done.element;
    }
    return nullptr;
}

Matrix Element::transform_to_root(const ElementPtr& element) {
    // The flow directions are worked out from the root down, each from the
    // one above, so that no level looks up all its ancestors.
    ElementList chain;  // the element first, the root last
    for (ElementPtr e = element; e; e = parent(e)) chain.push_back(e);
    std::vector<bool> right_to_left(chain.size());
    for (std::size_t i = chain.size(); i-- > 0;)
        right_to_left[i] = i + 1 == chain.size() ? render::right_to_left(chain[i])
                                                 : render::right_to_left(chain[i], right_to_left[i + 1]);
    Matrix m;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const bool parent_right_to_left = i + 1 < chain.size() && right_to_left[i + 1];
        m = m * render::render_transform(chain[i], right_to_left[i], parent_right_to_left);
    }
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
