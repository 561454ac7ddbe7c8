// What changes dirtied in a window, and the paint boxes of elements.

#include "xaml/render/damage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>
#include <variant>

#include "xaml/render/draw.h"
#include "xaml/render/frame.h"
#include "xaml/render/render.h"
#include "xaml/render/render_internal.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"

namespace render {

namespace {

using detail::Area;
using detail::area_of;
using detail::box_of;
using detail::common;
using detail::Kind;
using detail::mapped_box;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Matrix;
using xaml::Rect;

// The focus rectangle's box when the window's last frame was drawn
// (attachment of the root).
struct FocusPaint {
    std::optional<Rect> box;
};

// What an element's ancestors do to what it paints.
struct Reach {
    Matrix world;   // its parent's matrix to the root
    Area clip;      // the clips around it (outside the outermost effect)
    double widen = 0;  // how far the effects over it spread paint
    bool in_effect = false;
};

Area hull(const Area& a, const Area& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

Area widened(const Area& a, double by) { return {a.left - by, a.top - by, a.right + by, a.bottom + by}; }

// How far from what it is given an effect may paint, in the target's units
// (a shadow moved by its depth in any direction and blurred by its radius;
// a blur spreads by its radius), with a unit to spare for the sampling.
double spread_of(const xaml::Effect& effect) {
    if (const auto* shadow = std::get_if<xaml::DropShadowEffect>(&effect.data))
        return std::abs(shadow->shadow_depth) + std::abs(shadow->blur_radius) + 1;
    if (const auto* blur = std::get_if<xaml::BlurEffect>(&effect.data)) return std::abs(blur->radius) + 1;
    return 0;
}

// The element's own step of the frame walk, for boxes: false when it shows
// nothing; otherwise `r` becomes what holds for its own drawing and its
// children (its matrix, its effect, then its clip).
bool enter(const ElementPtr& element, Reach& r) {
    if (detail::hidden_or_collapsed(element) || !(detail::opacity_of(element) > 0)) return false;
    r.world = render_transform(element) * r.world;
    if (const auto effect = Element::get_value(element, xaml::PropertyIds::get().ui_element_effect).shared_effect();
        effect && !draws_inverted(element, *effect)) {
        r.in_effect = true;
        r.widen += spread_of(*effect);
        if (!std::isfinite(r.widen)) r.widen = std::numeric_limits<double>::infinity();
    }
    if (r.in_effect) return true;
    std::optional<Rect> clip;
    xaml::Size size;
    {
        const auto state = Element::layout(element);
        clip = state->layout_clip;
        size = state->render_size;
    }
    if (Element::get_value(element, xaml::PropertyIds::get().ui_element_clip_to_bounds).is_true())
        clip = Rect{0, 0, size.width, size.height};
    if (clip) r.clip = common(r.clip, mapped_box(r.world, *clip));
    return true;
}

// What the ancestors of an element do to its paint; none when they show
// nothing of it.
std::optional<Reach> reach_above(const ElementPtr& element) {
    xaml::ElementList chain;
    for (ElementPtr up = Element::parent(element); up; up = Element::parent(up)) chain.push_back(up);
    Reach r;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        // A Popup's children are drawn in its own window.
        if (detail::is((*it)->type_id(), Kind::Popup)) return std::nullopt;
        if (!enter(*it, r)) return std::nullopt;
    }
    return r;
}

void set_painted(const ElementPtr& element, const xaml::PaintBox& box) { Element::layout_mut(element)->painted = box; }

// Works out and keeps the paint boxes of the element and its subtree,
// given what is above it, with a stack of its own (any depth); gives the
// element's box.
xaml::PaintBox paint_subtree(const ElementPtr& top, const Reach& above) {
    struct Enter {
        ElementPtr element;
        Reach reach;
    };
    struct Leave {
        ElementPtr element;
        Area own;
        xaml::ElementList children;
    };
    std::vector<std::variant<Enter, Leave>> tasks;
    tasks.emplace_back(Enter{top, above});
    while (!tasks.empty()) {
        auto task = std::move(tasks.back());
        tasks.pop_back();
        if (auto* leave = std::get_if<Leave>(&task)) {
            Area box = leave->own;
            for (const ElementPtr& child : leave->children) box = hull(box, area_of(Element::layout(child)->painted));
            set_painted(leave->element, box_of(box));
            continue;
        }
        auto& enter_task = std::get<Enter>(task);
        const ElementPtr& element = enter_task.element;
        Reach r = enter_task.reach;
        if (!enter(element, r)) {
            set_painted(element, {});
            continue;
        }
        const xaml::Size size = Element::layout(element)->render_size;
        const auto extent = own_extent(element, size.width, size.height);
        Area own = Area{0, 0, 0, 0};
        if (!extent) own = Area{};  // cannot be told: anywhere
        else if (extent->width > 0 && extent->height > 0) own = mapped_box(r.world, *extent);
        if (!own.empty()) own = common(widened(own, r.widen), r.clip);
        const xaml::ElementList children = children_in_render_order(element);
        // Below its children's visits on the stack: left after all of them.
        tasks.emplace_back(Leave{element, own, children});
        for (auto it = children.rbegin(); it != children.rend(); ++it) tasks.emplace_back(Enter{*it, r});
    }
    return Element::layout(top)->painted;
}

Rect rect_of(const xaml::PaintBox& box) {
    return {box.left, box.top, static_cast<double>(box.right) - box.left, static_cast<double>(box.bottom) - box.top};
}

// Where the focus rectangle goes now, dirtying where it was and where it is
// when they differ.
void follow_focus_rectangle(const ElementPtr& root, std::vector<Rect>* areas) {
    const auto memory = Element::attachment_or_default<FocusPaint>(root);
    const std::optional<Rect> now = focus_rectangle_box(root);
    if (now == memory->box) return;
    if (areas) {
        if (memory->box) areas->push_back(*memory->box);
        if (now) areas->push_back(*now);
    }
    memory->box = now;
}

}  // namespace

Damage take_damage(const ElementPtr& root) {
    Damage result;
    const auto info = Element::attachment<xaml::RootHostInfo>(root);
    if (!info) {
        result.everything = true;
        return result;
    }
    xaml::PaintDamage recorded = info->damage.take("a tree's paint damage");
    if (recorded.everything) {
        result.everything = true;
        return result;
    }
    // Each changed box of this tree once.
    xaml::ElementList changed;
    std::unordered_set<const xaml::Element*> named;
    for (const xaml::ElementWeak& weak : recorded.elements) {
        ElementPtr element = weak.lock();
        while (element && !detail::is(element->type_id(), Kind::UIElement)) element = Element::parent(element);
        if (!element || named.contains(element.get()) || Element::visual_root(element) != root) continue;
        named.insert(element.get());
        changed.push_back(std::move(element));
    }
    result.areas = std::move(recorded.areas);
    for (const ElementPtr& element : changed) {
        if (element == root) {
            result.everything = true;
            result.areas.clear();
            return result;
        }
        bool covered = false;
        for (ElementPtr up = Element::parent(element); up && !covered; up = Element::parent(up))
            covered = named.contains(up.get());
        if (covered) continue;  // drawn again with the changed element above it
        const xaml::PaintBox before = Element::layout(element)->painted;
        const std::optional<Reach> above = reach_above(element);
        xaml::PaintBox after;
        if (above) after = paint_subtree(element, *above);
        else set_painted(element, after);
        if (!after.empty())
            for (ElementPtr up = Element::parent(element); up; up = Element::parent(up)) {
                auto state = Element::layout_mut(up);
                state->painted = box_of(hull(area_of(state->painted), area_of(after)));
            }
        if (!before.empty()) result.areas.push_back(rect_of(before));
        if (!after.empty()) result.areas.push_back(rect_of(after));
    }
    follow_focus_rectangle(root, &result.areas);
    return result;
}

void note_whole_frame(const ElementPtr& root) {
    if (const auto info = Element::attachment<xaml::RootHostInfo>(root)) info->damage.take("a tree's paint damage");
    paint_subtree(root, Reach{});
    follow_focus_rectangle(root, nullptr);
}

std::vector<tlx::PixelRect> pixel_areas(std::span<const Rect> areas, double scale, std::uint32_t width,
                                        std::uint32_t height, std::size_t most) {
    const double w = width, h = height;
    std::vector<tlx::PixelRect> rects;
    for (const Rect& a : areas) {
        double left = std::floor(a.x * scale), top = std::floor(a.y * scale);
        double right = std::ceil((a.x + a.width) * scale), bottom = std::ceil((a.y + a.height) * scale);
        if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom))
            left = top = 0, right = w, bottom = h;
        left = std::clamp(left, 0.0, w), right = std::clamp(right, 0.0, w);
        top = std::clamp(top, 0.0, h), bottom = std::clamp(bottom, 0.0, h);
        if (!(left < right) || !(top < bottom)) continue;
        rects.push_back({static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                         static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)});
    }
    const auto joined = [](const tlx::PixelRect& a, const tlx::PixelRect& b) {
        return tlx::PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                              std::max(a.bottom, b.bottom)};
    };
    const auto area = [](const tlx::PixelRect& r) {
        return static_cast<std::int64_t>(r.width()) * static_cast<std::int64_t>(r.height());
    };
    // Past a few dozen, one rectangle around them all (the merges below
    // take a time that grows with the cube of the count).
    if (rects.size() > 48) {
        tlx::PixelRect all = rects.front();
        for (const tlx::PixelRect& r : rects) all = joined(all, r);
        rects.assign(1, all);
    }
    // Rectangles that overlap or touch become one, until none do.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < rects.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
                const tlx::PixelRect& a = rects[i];
                const tlx::PixelRect& b = rects[j];
                if (a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom) {
                    rects[i] = joined(a, b);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
            }
    }
    while (rects.size() > std::max<std::size_t>(most, 1)) {
        std::size_t best_i = 0, best_j = 1;
        std::int64_t best = std::numeric_limits<std::int64_t>::max();
        for (std::size_t i = 0; i < rects.size(); ++i)
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const std::int64_t added = area(joined(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                if (added < best) best = added, best_i = i, best_j = j;
            }
        rects[best_i] = joined(rects[best_i], rects[best_j]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(best_j));
    }
    return rects;
}

}  // namespace render
