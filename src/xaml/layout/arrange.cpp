// Arrange: slot, alignment, limits, rounding, clip and SizeChanged, and the
// content rules by type.

#include "xaml/layout/arrange.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "xaml/layout/hooks.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/measure.h"
#include "xaml/layout/panels.h"
#include "xaml/render/render.h"
#include "xaml/tree/attachments.h"
#include "xaml/tree/tree_internal.h"
#include "xaml/types/property_ids.h"

namespace layout {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Rect;
using xaml::Size;
using xaml::Thickness;

namespace {

// Alignment members as stored (the vertical ones line up: Top, Center, Bottom).
enum Alignment : std::uint8_t { stretch = 0, start = 1, center = 2, end = 3 };

// TabPanel: the children side by side at their desired size less their own
// margin, all as high as the tallest.
void arrange_tab_panel(const ElementPtr& panel) {
    // A desired size includes the child's margin, so the margin is taken off. For example,
    // children desired 50 and 70 wide with margins 2 + 2 get widths 46 and 66 and are placed at x
    // 0 and 46. The row height is the tallest inner height, and NaN heights are skipped.
    const xaml::PropertyId margin = xaml::PropertyIds::get().framework_element_margin;
    const xaml::ElementList children = Element::children(panel);
    const auto inner = [&](const ElementPtr& child) {
        const Size desired = Element::layout(child)->desired_size;
        const Thickness m = detail::thickness(child, margin);
        return Size{detail::at_least_zero(desired.width - (m.left + m.right)),
                    detail::at_least_zero(desired.height - (m.top + m.bottom))};
    };
    double row_height = 0;
    for (const ElementPtr& child : children) row_height = detail::max_skipping_nan(row_height, inner(child).height);
    double x = 0;
    for (const ElementPtr& child : children) {
        const double width = inner(child).width;
        arrange(child, Rect{x, 0, width, row_height});
        x += width;
    }
}

// Border: the children inside the border and the padding.
void arrange_border(const ElementPtr& border, double width, double height) {
    const auto& ids = xaml::PropertyIds::get();
    Thickness b = detail::thickness(border, ids.border_border_thickness);
    Thickness p = detail::thickness(border, ids.border_padding);
    // With layout rounding on, border and padding are rounded with the element's scale, so the
    // content area starts on a device pixel.
    if (const detail::Settings s = detail::settings_of(border, detail::thread_layout()); s.rounding) {
        b = round_thickness(b, s.scale);
        p = round_thickness(p, s.scale);
    }
    // The content area never goes negative. For example, width 10 with borders 2 + 2 and padding 4
    // + 4 leaves a width of 0.
    arrange_children(border, Rect{b.left + p.left, b.top + p.top,
                                  std::max(width - b.left - b.right - p.left - p.right, 0.0),
                                  std::max(height - b.top - b.bottom - p.top - p.bottom, 0.0)});
}

Stretch stretch_of(const ElementPtr& element, xaml::PropertyId property) {
    // Uniform is the stretch used when the property gives no member.
    return static_cast<Stretch>(detail::enum_member(element, property, xaml::EnumType::Stretch,
                                                    static_cast<std::uint8_t>(Stretch::Uniform)));
}

// Image: the natural size of its source stretched into the area.
Size arrange_image(const ElementPtr& image, double width, double height) {
    // Without an image hook, the natural size is zero, and so is the render size.
    const Size natural = hooks().image_natural_size ? hooks().image_natural_size(image) : Size{};
    const StretchFactors f = stretch_factors(width, height, natural.width, natural.height,
                                             stretch_of(image, xaml::PropertyIds::get().image_stretch));
    return {natural.width * f.x, natural.height * f.y};
}

// Viewbox: its first child at its desired size, drawn scaled to the area.
Size arrange_viewbox(const ElementPtr& viewbox, double width, double height) {
    const xaml::ElementList children = Element::children(viewbox);
    // An empty Viewbox uses the whole area as its render size.
    if (children.empty()) return {width, height};
    const ElementPtr& child = children.front();
    const Size desired = Element::layout(child)->desired_size;
    const StretchFactors f = stretch_factors(width, height, desired.width, desired.height,
                                             stretch_of(viewbox, xaml::PropertyIds::get().viewbox_stretch));
    const auto state = Element::attachment_or_default<xaml::ViewboxState>(viewbox);
    // The repaint is requested only when a scale factor actually changed.
    const bool rescaled = state->scale_x != f.x || state->scale_y != f.y;
    state->scale_x = f.x;
    state->scale_y = f.y;
    // Its content is drawn at the new scale without being arranged anew.
    if (rescaled) request_repaint(viewbox);
    // The child is arranged in its own unscaled coordinates at its desired size. The scale is
    // applied only when it is drawn.
    arrange(child, Rect{0, 0, desired.width, desired.height});
    return {desired.width * f.x, desired.height * f.y};
}

// Calls the size-changed listeners, then raises SizeChanged, when the
// render size is not the old one (a NaN differs from everything).
void tell_size_changed(const ElementPtr& element, Size old) {
    const Size now = Element::layout(element)->render_size;
    if (now.width == old.width && now.height == old.height) return;
    if (const auto listeners = Element::attachment<xaml::SizeChangedListeners>(element)) {
        // Listeners run from a copy of the list, so one that adds or removes listeners does not
        // disturb this loop.
        const xaml::CallbackList copy = listeners->listeners.get("the size-changed listeners");
        for (const auto& [token, callback] : copy) (*callback)();
    }
    Element::raise_event(element, "SizeChanged");
}

// Arranges an element that takes part in layout.
void arrange_element(const ElementPtr& element, const Rect& slot, detail::ThreadLayout& thread) {
    const auto& ids = xaml::PropertyIds::get();
    // Valid from here on: an invalidation while the content is arranged
    // (a size-changed listener changing an element arranged before) clears
    // the flag again and walks on to the root, so the pass goes round once
    // more instead of losing it.
    Element::layout_mut(element)->arrange_valid = true;

    const detail::Settings settings = detail::settings_of(element, thread);
    const double scale = settings.scale;
    const bool rounding = settings.rounding;
    // The frame scope lives until the function returns, so it covers the arrange of the whole
    // content below.
    const detail::FrameScope frame(thread, element, settings);
    Thickness margin = detail::thickness(element, ids.framework_element_margin);
    if (rounding) margin = round_thickness(margin, scale);
    const double mw = margin.left + margin.right;
    const double mh = margin.top + margin.bottom;

    // The unclipped desired size comes from the measure's attachment and is zero when there is
    // none.
    const auto unclipped_record = Element::attachment<UnclippedDesiredSize>(element);
    Size unclipped = unclipped_record ? unclipped_record->size : Size{};
    SizeLimits limits = size_limits(element);
    const auto transform = render::layout_transform(element);
    // A layout transform scales the unclipped size and the max limits into the slot's coordinates.
    // The content is then arranged at the untransformed size and scaled back afterwards.
    if (transform) {
        unclipped.width *= transform->first;
        unclipped.height *= transform->second;
        limits.max_width *= transform->first;
        limits.max_height *= transform->second;
    }
    const double uw = unclipped.width, uh = unclipped.height;
    const double max_w = limits.max_width, max_h = limits.max_height;

    const double cw = std::max(slot.width - mw, 0.0);
    const double ch = std::max(slot.height - mh, 0.0);
    const std::uint8_t h_align =
        detail::enum_member(element, ids.framework_element_horizontal_alignment, xaml::EnumType::HorizontalAlignment, stretch);
    const std::uint8_t v_align =
        detail::enum_member(element, ids.framework_element_vertical_alignment, xaml::EnumType::VerticalAlignment, stretch);
    // Stretch takes the whole client size only when that is not smaller than the unclipped size.
    // Every other alignment takes the unclipped size. For example, client 100 and unclipped 60
    // give 100 stretched and 60 left-aligned, while client 40 gives 60 either way.
    const double aw = h_align == stretch && !(cw < uw) ? cw : uw;
    const double ah = v_align == stretch && !(ch < uh) ? ch : uh;
    // A max limit never cuts below the unclipped size, and NaN means no limit. For example,
    // unclipped 60, max 80 and stretch to 100 give ew 80 and fw 80.
    const double ew = std::isnan(max_w) ? uw : std::max(uw, max_w);
    const double eh = std::isnan(max_h) ? uh : std::max(uh, max_h);
    const double fw = std::min(ew, aw);
    const double fh = std::min(eh, ah);

    Size inner;
    if (transform) {
        inner = arrange_override(element, fw / transform->first, fh / transform->second);
        inner.width *= transform->first;
        inner.height *= transform->second;
    } else {
        inner = arrange_override(element, fw, fh);
    }
    const double iw = inner.width, ih = inner.height;
    // For placement, the render size counts only up to the max limit.
    const double qw = std::isnan(max_w) ? iw : std::min(iw, max_w);
    const double qh = std::isnan(max_h) ? ih : std::min(ih, max_h);

    // A stretched element larger than its client area sits at the start. Otherwise start gives 0,
    // end gives the gap, and centre gives half of it. For example, client 100 and used 60 give 40
    // for end and 20 for centre. End and centre go negative when used exceeds client.
    const auto offset = [](std::uint8_t align, double client, double used) {
        if (align == stretch && used > client) align = start;
        switch (align) {
        case start: return 0.0;
        case end: return client - used;
        default: return (client - used) * 0.5;
        }
    };
    const double off_x = offset(h_align, cw, qw);
    const double off_y = offset(v_align, ch, qh);
    double ox = slot.x + margin.left + off_x;
    double oy = slot.y + margin.top + off_y;
    // Only the position is rounded here. The sizes were already made from rounded margins and
    // content.
    if (rounding) {
        ox = round_layout(ox, scale);
        oy = round_layout(oy, scale);
    }

    // Sizes that differ only by the rounding of the sums that made them (a
    // slot made of a desired size and a margin, less the margin) are equal
    // here: such an element fits and gets no clip.
    using detail::clearly_less;
    std::optional<Rect> clip;
    // A ScrollContentPresenter is always clipped to its own render size, whether or not it fits.
    if (detail::has(detail::kinds_of(element->type_id()), Kind::ScrollContentPresenter)) {
        clip = Rect{0, 0, iw, ih};
    } else if (clearly_less(ew, aw) || clearly_less(eh, ah) || clearly_less(cw, uw) || clearly_less(ch, uh) ||
               clearly_less(qw, iw) || clearly_less(qh, ih) || clearly_less(slot.width, mw) ||
               clearly_less(slot.height, mh)) {
        // The clip is the client area, limited by the max limit. Its origin moves by a negative
        // offset, so the part sticking out left or up is cut. For example, an off_x of -20 gives a
        // clip x of 20.
        const double clip_w = std::isnan(max_w) ? cw : std::min(cw, max_w);
        const double clip_h = std::isnan(max_h) ? ch : std::min(ch, max_h);
        clip = Rect{std::max(-off_x, 0.0), std::max(-off_y, 0.0), std::max(clip_w, 0.0), std::max(clip_h, 0.0)};
    }

    auto state = Element::layout_mut(element);
    state->final_rect = slot;
    state->layout_bounds = detail::bounded(Rect{ox, oy, iw, ih});
    state->render_size = detail::bounded(inner);
    if (clip) clip = detail::bounded(*clip);
    state->layout_clip = clip;
}

}  // namespace

void arrange(const ElementPtr& element, const Rect& given) {
    // The slot is bounded first, so the comparison with the stored final_rect uses the same finite
    // form that arrange stores.
    const Rect slot = detail::bounded(given);
    std::optional<Size> measure_first;
    {
        const auto state = Element::layout(element);
        // Skipping needs a valid measure as well. An invalid measure is redone first, with the
        // last available size or else the slot's size.
        if (state->arrange_valid && state->measure_valid && state->final_rect == slot) return;
        if (!state->measure_valid) measure_first = state->last_available.value_or(Size{slot.width, slot.height});
    }
    if (measure_first) measure(element, measure_first->width, measure_first->height);
    detail::ThreadLayout& thread = detail::thread_layout();
    ++thread.counters.arranges;
    Size old;
    Rect old_bounds;
    std::optional<Rect> old_clip;
    {
        const auto state = Element::layout(element);
        old = state->render_size;
        old_bounds = state->layout_bounds;
        old_clip = state->layout_clip;
    }
    const std::uint32_t kinds = detail::kinds_of(element->type_id());
    const bool takes_part = detail::has(kinds, Kind::UIElement) && !detail::collapsed(element);
    // An element past the depth limit gets zero bounds and an empty clip at its slot, so nothing
    // of it is drawn or hit.
    if (takes_part && detail::too_deep(thread)) {
        // Left out: nothing of it or below it is shown or hit.
        auto state = Element::layout_mut(element);
        state->final_rect = slot;
        state->layout_bounds = Rect{slot.x, slot.y, 0, 0};
        state->render_size = Size{};
        state->layout_clip = Rect{};
        state->arrange_valid = true;
    } else if (takes_part) {
        arrange_element(element, slot, thread);
    } else {
        // An element that takes no part (not a UIElement, or collapsed) gets a zero size at its
        // slot's origin. Its clip is not touched here.
        auto state = Element::layout_mut(element);
        state->final_rect = slot;
        state->layout_bounds = Rect{slot.x, slot.y, 0, 0};
        state->render_size = Size{};
        state->arrange_valid = true;
    }
    bool moved = false;
    {
        const auto state = Element::layout(element);
        // A change of bounds or clip repaints. tell_size_changed compares only the render size,
        // and it runs for every arrange that did not return early.
        moved = !(state->layout_bounds == old_bounds) || state->layout_clip != old_clip;
    }
    // Drawn again where it was and where it is now.
    if (moved) request_repaint(element);
    tell_size_changed(element, old);
}

Size arrange_override(const ElementPtr& element, double width, double height) {
    using detail::has;
    const std::uint32_t kinds = detail::kinds_of(element->type_id());
    const Hooks& h = hooks();
    // The first matching kind wins, in this order. A type whose hook is not installed falls
    // through to the later checks. Image, Popup, ScrollContentPresenter, Viewbox and Panel return
    // their own size, and every other branch returns the area's size.
    if (has(kinds, Kind::Track) && h.arrange_track) {
        h.arrange_track(element, width, height);
    } else if (has(kinds, Kind::TabPanel)) {
        arrange_tab_panel(element);
    } else if (has(kinds, Kind::GridViewRowPresenter) && h.arrange_grid_view_row) {
        h.arrange_grid_view_row(element, width, height);
    } else if (has(kinds, Kind::GridViewHeaderRowPresenter) && h.arrange_grid_view_header) {
        h.arrange_grid_view_header(element, width, height);
    } else if (has(kinds, Kind::Border)) {
        arrange_border(element, width, height);
    } else if (has(kinds, Kind::TextBlock) || has(kinds, Kind::AccessText) || has(kinds, Kind::Shape)) {
        // Nothing inside to place.
    } else if (has(kinds, Kind::Image)) {
        return arrange_image(element, width, height);
    } else if (has(kinds, Kind::Popup)) {
        return {};  // its child is shown in a window of its own
    } else if (has(kinds, Kind::ScrollContentPresenter) && h.arrange_scroll_content) {
        return h.arrange_scroll_content(element, width, height);
    } else if (has(kinds, Kind::Viewbox)) {
        return arrange_viewbox(element, width, height);
    } else if (has(kinds, Kind::Panel)) {
        return arrange_panel(element, width, height);
    } else {
        arrange_children(element, Rect{0, 0, width, height});
    }
    return {width, height};
}

xaml::Action add_size_changed_listener(const ElementPtr& element, xaml::Action callback) {
    // The callback is stored as a shared pointer under a fresh token. The token is what the
    // returned remover looks for.
    const std::uint64_t token = xaml::detail::next_token();
    Element::attachment_or_default<xaml::SizeChangedListeners>(element)
        ->listeners.borrow_mut("the size-changed listeners")
        ->emplace_back(token, std::make_shared<const xaml::Action>(std::move(callback)));
    return remove_size_changed_listener(element, token);
}

xaml::Action remove_size_changed_listener(const ElementPtr& element, std::uint64_t token) {
    // The remover holds the element only weakly, so it does not keep the element alive. When the
    // element is gone, it does nothing.
    return [weak = xaml::ElementWeak(element), token] {
        const ElementPtr target = weak.lock();
        if (!target) return;
        if (const auto listeners = Element::attachment<xaml::SizeChangedListeners>(target))
            detail::remove_callbacks(listeners->listeners, token, "the size-changed listeners");
    };
}

}  // namespace layout
