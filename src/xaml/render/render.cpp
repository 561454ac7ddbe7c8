// Transform values as matrices, an element's local matrix and the drawing
// order of its children.

#include "xaml/render/render.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <variant>
#include <vector>

#include "xaml/tree/attachments.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/types.h"

namespace render {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Matrix;

namespace {

// Snaps a sine or cosine to its nearest integer when it is within 1e-12 of it.
double snap(double v) {
    // For example, cos(90°) computes to about 6e-17 and is snapped to 0, so a quarter turn gives
    // an exact matrix.
    const double nearest = std::round(v);
    return std::abs(v - nearest) <= 1e-12 ? nearest : v;
}

// A Double or an Int32 ZIndex; anything else (and NaN) counts as 0.
double z_index(const ElementPtr& element) {
    const double z = Element::get_value(element, xaml::detail::known().z_index).as_number().value_or(0);
    // NaN is mapped to 0 because it would break the strict ordering the child sort relies on.
    return std::isnan(z) ? 0 : z;
}

// The matrix of any kind but a group.
Matrix single_matrix(const xaml::Transform& transform) {
    return std::visit(
        [](const auto& t) -> Matrix {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, xaml::TranslateTransform>) {
                return Matrix::translation(t.x, t.y);
            } else if constexpr (std::is_same_v<T, xaml::ScaleTransform>) {
                // The offsets keep the centre fixed: scaling by 2 about centre x 10 maps 10 to 2 x
                // 10 + (10 - 20) = 10.
                return {t.scale_x, 0, 0, t.scale_y, t.center_x - t.scale_x * t.center_x,
                        t.center_y - t.scale_y * t.center_y};
            } else if constexpr (std::is_same_v<T, xaml::RotateTransform>) {
                const double a = t.angle * radians_per_degree;
                const double c = snap(std::cos(a)), s = snap(std::sin(a));
                // The fields are (m11, m12, m21, m22, dx, dy), and the offsets keep the centre in
                // place: x' = c·cx − s·cy + (1 − c)·cx + s·cy = cx.
                return {c, s, -s, c, (1 - c) * t.center_x + s * t.center_y, (1 - c) * t.center_y - s * t.center_x};
            } else if constexpr (std::is_same_v<T, xaml::SkewTransform>) {
                const double tx = std::tan(t.angle_x * radians_per_degree);
                const double ty = std::tan(t.angle_y * radians_per_degree);
                // With m21 = tan(angle_x) and dx = −centre_y · tan(angle_x), x' = x + tan(angle_x)
                // · (y − centre_y), so points on the centre's row do not shift horizontally; y
                // works likewise.
                return {1, ty, tx, 1, -t.center_y * tx, -t.center_x * ty};
            } else if constexpr (std::is_same_v<T, xaml::MatrixTransform>) {
                return {t.m11, t.m12, t.m21, t.m22, t.offset_x, t.offset_y};
            } else {
                // Here a group yields the identity.
                return {};  // groups are multiplied out by the caller
            }
        },
        transform.data);
}

const xaml::TransformGroup* group_of(const xaml::Transform& transform) {
    return std::get_if<xaml::TransformGroup>(&transform.data);
}

}  // namespace

Matrix transform_matrix(const xaml::Transform& transform) {
    if (!group_of(transform)) return single_matrix(transform);
    // Groups are multiplied out with a stack of our own rather than one call
    // per level, so any depth fits; a group that several lists share (the
    // same record) is multiplied out once.
    struct Open {
        const xaml::Transform* group;
        std::size_t next = 0;
        Matrix product;
    };
    std::unordered_map<const xaml::Transform*, Matrix> done;
    // The walk starts at the outer group with an identity product; each entry's `next` marks the
    // child to resume from.
    std::vector<Open> open{{&transform, 0, Matrix{}}};
    for (;;) {
        Open& top = open.back();
        const auto& children = group_of(*top.group)->children;
        // When a group's children run out, its product is memoised, popped, and multiplied into
        // the parent's running product at the position the group held in the parent's list.
        if (top.next == children.size()) {
            const Matrix product = top.product;
            done.emplace(top.group, product);
            open.pop_back();
            if (open.empty()) return product;
            open.back().product = open.back().product * product;
            continue;
        }
        const xaml::Transform* child = children[top.next++].get();
        // A null child adds nothing, as if it were the identity.
        if (!child) continue;
        if (!group_of(*child)) {
            top.product = top.product * single_matrix(*child);
        } else if (const auto found = done.find(child); found != done.end()) {
            top.product = top.product * found->second;
        } else {
            // Since `next` was already advanced, the parent resumes after this child once the
            // child's group is finished.
            open.push_back({child, 0, Matrix{}});
        }
    }
}

std::optional<std::pair<double, double>> layout_transform(const ElementPtr& element) {
    const xaml::Value value = Element::get_value(element, xaml::detail::known().layout_transform);
    const xaml::Transform* transform = value.as_transform();
    if (!transform) return std::nullopt;
    const Matrix m = transform_matrix(*transform);
    // Only a pure, positive, non-identity scale counts. ScaleTransform 2, 2 gives (2, 2); a
    // rotation, a flip or a plain 1, 1 gives none, and any offset is ignored.
    if (m.m12 != 0 || m.m21 != 0 || !(m.m11 > 0) || !(m.m22 > 0) || (m.m11 == 1 && m.m22 == 1))
        return std::nullopt;
    return std::make_pair(m.m11, m.m22);
}

bool right_to_left(const ElementPtr& element, std::optional<bool> parent_right_to_left) {
    const xaml::PropertyId flow_direction = xaml::detail::known().flow_direction;
    // Without a value of its own, a child flows as its parent does.
    if (parent_right_to_left && !Element::has_own_value(element, flow_direction)) return *parent_right_to_left;
    const auto member = Element::get_value(element, flow_direction).enum_member(xaml::EnumType::FlowDirection);
    // FlowDirection member 1 counts as right to left.
    return member && *member == 1;
}

Matrix render_transform(const ElementPtr& element) {
    const ElementPtr parent = Element::parent(element);
    // This overload finds both directions itself; the parent's direction is computed on its own,
    // without its own parent's value.
    const bool mirrored = right_to_left(element);
    return render_transform(element, mirrored, parent ? right_to_left(parent) : false);
}

Matrix render_transform(const ElementPtr& element, bool right_to_left, bool parent_right_to_left) {
    const auto& k = xaml::detail::known();
    xaml::Size size;
    xaml::Point offset;
    {
        const auto state = Element::layout(element);
        size = state->render_size;
        offset = state->visual_offset();
    }
    Matrix r;
    const xaml::Value transform = Element::get_value(element, k.render_transform);
    if (const xaml::Transform* t = transform.as_transform()) {
        const Matrix m = transform_matrix(*t);
        const auto origin_value = Element::get_value(element, k.render_transform_origin).as_point();
        // The origin is relative to the render size: (0.5, 0.5) on a 100 x 40 element gives (50,
        // 20).
        const xaml::Point origin = origin_value ? xaml::Point{origin_value->x * size.width, origin_value->y * size.height}
                                                : xaml::Point{};
        r = Matrix::translation(-origin.x, -origin.y) * m * Matrix::translation(origin.x, origin.y);
    }
    const ElementPtr parent = Element::parent(element);
    // When the direction differs from the parent's, a mirror within the element's own width is put
    // in front: x becomes width − x, so 10 maps to 90 on a 100-wide element.
    if (right_to_left != parent_right_to_left) r = Matrix{-1, 0, 0, 1, size.width, 0} * r;
    // The layout's visual offset places the element within its parent.
    r = r * Matrix::translation(offset.x, offset.y);
    // A Viewbox parent's stored scale, or else the parent's pure-scale LayoutTransform, is
    // appended last; a Viewbox without its state adds nothing.
    if (parent) {
        if (types::is_subtype(parent->type_id(), k.viewbox)) {
            if (const auto box = Element::attachment<xaml::ViewboxState>(parent))
                r = r * Matrix::scaling(box->scale_x, box->scale_y);
        } else if (const auto scale = layout_transform(parent)) {
            r = r * Matrix::scaling(scale->first, scale->second);
        }
    }
    return r;
}

xaml::ElementList children_in_render_order(const ElementPtr& element) {
    // A Popup's children are not drawn in the parent's walk, so the list is empty.
    if (types::is_subtype(element->type_id(), xaml::detail::known().popup)) return {};
    xaml::ElementList children = Element::children(element);
    std::vector<std::pair<double, ElementPtr>> keyed;
    keyed.reserve(children.size());
    bool any = false;
    for (ElementPtr& child : children) {
        const double z = z_index(child);
        any = any || z != 0;
        keyed.emplace_back(z, std::move(child));
    }
    // The sort runs only when some ZIndex is non-zero. Being stable, it keeps tree order among
    // equal keys: ZIndex values (0, −1, 0) draw the second child first, then the first and the
    // third.
    if (any)
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The moved-from `children` list is reused to hold the sorted elements.
    for (std::size_t i = 0; i < keyed.size(); ++i) children[i] = std::move(keyed[i].second);
    return children;
}

}  // namespace render
