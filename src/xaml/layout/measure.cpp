// Measure: the element's own parts, the content rules by type, and the
// rounding and stretch rules that measure and arrange share.

#include "xaml/layout/measure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "xaml/layout/hooks.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/panels.h"
#include "xaml/render/render.h"
#include "xaml/types/property_ids.h"

namespace layout {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Size;
using xaml::Thickness;

namespace {

using detail::infinity;

// TabPanel: the children side by side at their desired size less their own
// margin; collapsed children take no room.
Size measure_tab_panel(const ElementPtr& panel, double height) {
    const xaml::PropertyId margin = xaml::PropertyIds::get().framework_element_margin;
    Size total;
    for (const ElementPtr& child : Element::children(panel)) {
        // Each child is measured at unbounded width and the panel's height, a collapsed one too,
        // so its layout state is updated before it is skipped. Example: desired widths 50 and 30
        // with horizontal margins 5 + 5 and 0 add 40 + 30 = 70; a margin wider than the desired
        // size adds 0.
        const Size desired = measure(child, infinity, height);
        if (detail::collapsed(child)) continue;
        const Thickness m = detail::thickness(child, margin);
        total.width += detail::at_least_zero(desired.width - (m.left + m.right));
        total.height = detail::max_skipping_nan(total.height, detail::at_least_zero(desired.height - (m.top + m.bottom)));
    }
    return total;
}

// Border: the children inside the border and the padding.
Size measure_border(const ElementPtr& border, double width, double height, bool rounding, double scale) {
    const auto& ids = xaml::PropertyIds::get();
    Thickness b = detail::thickness(border, ids.border_border_thickness);
    Thickness p = detail::thickness(border, ids.border_padding);
    // Both thicknesses are rounded before they are summed, so the inner box starts and ends on
    // whole device pixels.
    if (rounding) {
        b = round_thickness(b, scale);
        p = round_thickness(p, scale);
    }
    const double hw = b.left + b.right + p.left + p.right;
    const double hh = b.top + b.bottom + p.top + p.bottom;
    // Example: border 1 and padding 4 on each side give hw = 10; an available width of 100
    // measures the children in 90, and children wanting 50 make the border desire 60. An infinite
    // width stays infinite; one below hw gives 0.
    const Size inner = measure_children(border, std::max(width - hw, 0.0), std::max(height - hh, 0.0));
    return {inner.width + hw, inner.height + hh};
}

// Image: its source's natural size stretched into the available size.
Size measure_image(const ElementPtr& image, double width, double height) {
    // Without the hook the natural size is 0 x 0, so both factors are 0 and the image desires
    // nothing.
    const Size natural = hooks().image_natural_size ? hooks().image_natural_size(image) : Size{};
    const auto stretch = static_cast<Stretch>(detail::enum_member(
        image, xaml::PropertyIds::get().image_stretch, xaml::EnumType::Stretch, static_cast<std::uint8_t>(Stretch::Uniform)));
    // Example: natural 200 x 100 in 100 x 100 with Uniform gives factors 0.5 and 1; the smaller
    // wins and the image desires 100 x 50.
    const StretchFactors f = stretch_factors(width, height, natural.width, natural.height, stretch);
    return {natural.width * f.x, natural.height * f.y};
}

// The desired size of the element's content: the first rule of its kinds
// that is there.
Size content_size(const ElementPtr& element, std::uint32_t kinds, double width, double height, bool rounding,
                  double scale) {
    using detail::has;
    const Hooks& h = hooks();
    // Order matters: an element with several of these kinds takes the earliest rule listed, and a
    // kind whose hook is not set falls through to the later rules, down to the largest child's
    // size.
    if (has(kinds, Kind::Track) && h.measure_track) return h.measure_track(element, width, height);
    if (has(kinds, Kind::TabPanel)) return measure_tab_panel(element, height);
    if (has(kinds, Kind::GridViewRowPresenter) && h.measure_grid_view_row)
        return h.measure_grid_view_row(element, width, height);
    if (has(kinds, Kind::GridViewHeaderRowPresenter) && h.measure_grid_view_header)
        return h.measure_grid_view_header(element, width, height);
    // TickBar and Popup desire nothing for their content here.
    if (has(kinds, Kind::TickBar)) return {};
    if (has(kinds, Kind::Border)) return measure_border(element, width, height, rounding, scale);
    if ((has(kinds, Kind::TextBlock) || has(kinds, Kind::AccessText)) && h.text_desired_size)
        return h.text_desired_size(element, width, height);
    if (has(kinds, Kind::Image)) return measure_image(element, width, height);
    if (has(kinds, Kind::Shape) && h.measure_shape) return h.measure_shape(element, width, height);
    if (has(kinds, Kind::Popup)) return {};
    if (has(kinds, Kind::ScrollContentPresenter) && h.measure_scroll_content)
        return h.measure_scroll_content(element, width, height);
    if (has(kinds, Kind::Viewbox) && h.measure_viewbox) return h.measure_viewbox(element, width, height);
    if (has(kinds, Kind::Panel)) return measure_panel(element, width, height);
    if (has(kinds, Kind::ScrollViewer) && h.measure_scroll_viewer)
        return h.measure_scroll_viewer(element, width, height);
    return measure_children(element, width, height);
}

// The desired size of an element that takes part in layout.
Size measure_element(const ElementPtr& element, std::uint32_t kinds, double aw, double ah,
                     detail::ThreadLayout& thread) {
    // Settings are read before the frame opens, so the element's own lookup can still use its
    // parent's frame; the new frame then lets every child measured below reuse them.
    const detail::Settings settings = detail::settings_of(element, thread);
    const double scale = settings.scale;
    const bool rounding = settings.rounding;
    const detail::FrameScope frame(thread, element, settings);
    Thickness margin = detail::thickness(element, xaml::PropertyIds::get().framework_element_margin);
    if (rounding) margin = round_thickness(margin, scale);
    const double mw = margin.left + margin.right;
    const double mh = margin.top + margin.bottom;
    const SizeLimits limits = size_limits(element);

    // Limits apply maximum first, then minimum, so a minimum above the maximum wins. Example:
    // available 100, margin 10 on each side and Width 50 give cw = 80, then 50.
    double cw = std::max(aw - mw, 0.0);
    if (!std::isnan(limits.max_width)) cw = std::min(cw, limits.max_width);
    if (!std::isnan(limits.min_width)) cw = std::max(cw, limits.min_width);
    double ch = std::max(ah - mh, 0.0);
    if (!std::isnan(limits.max_height)) ch = std::min(ch, limits.max_height);
    if (!std::isnan(limits.min_height)) ch = std::max(ch, limits.min_height);
    const auto transform = render::layout_transform(element);
    if (transform) {
        // The transform's factors divide the room given to the content here and multiply the
        // clipped size back below, so the content is measured in its own untransformed units.
        cw /= transform->first;
        ch /= transform->second;
    }

    Size content = content_size(element, kinds, cw, ch, rounding, scale);
    if (rounding) {
        // A text is laid out again at the width it is given, and a width
        // rounded down would no longer hold it: its size is rounded up.
        const bool text = detail::has(kinds, Kind::TextBlock) || detail::has(kinds, Kind::AccessText);
        const auto round = text ? &round_layout_up : &round_layout;
        content.width = round(content.width, scale);
        content.height = round(content.height, scale);
    }
    // Bounding after rounding keeps overflowing or NaN content sizes within 0 .. max_extent.
    content = detail::bounded(content);
    const Size unclipped = detail::bounded(
        Size{std::fmax(content.width, limits.min_width), std::fmax(content.height, limits.min_height)});
    // The size before the maximum clips it is stored on the element; it is at least the minimum,
    // so with Width 50 and content 30 it is 50.
    Element::attachment_or_default<UnclippedDesiredSize>(element)->size = unclipped;

    // Continuing the example: kw = 50 and tw = 70, so the result is min(100, 70) = 70. The desired
    // size never exceeds the available size; a NaN available size gives tw instead.
    double kw = std::isnan(limits.max_width) ? unclipped.width : std::min(unclipped.width, limits.max_width);
    double kh = std::isnan(limits.max_height) ? unclipped.height : std::min(unclipped.height, limits.max_height);
    if (transform) {
        kw *= transform->first;
        kh *= transform->second;
    }
    const double tw = kw + mw;
    const double th = kh + mh;
    return {detail::at_least_zero(aw < tw ? aw : tw), detail::at_least_zero(ah < th ? ah : th)};
}

}  // namespace

Size measure(const ElementPtr& element, double aw, double ah) {
    {
        // The cached size is returned only after a valid measure at exactly the same available
        // size, and such skips are not counted. This read ends with its block, before the measure
        // runs and `layout_mut` takes the state.
        const auto state = Element::layout(element);
        if (state->measure_valid && state->last_available && state->last_available->width == aw &&
            state->last_available->height == ah)
            return state->desired_size;
    }
    detail::ThreadLayout& thread = detail::thread_layout();
    ++thread.counters.measures;
    const std::uint32_t kinds = detail::kinds_of(element->type_id());
    // An element that is not a UIElement, or is collapsed, desires 0 x 0, yet its state is still
    // stored as measured.
    const bool takes_part = detail::has(kinds, Kind::UIElement) && !detail::collapsed(element);
    Size desired;
    // An element too deep for the remaining stack desires 0 x 0 and is counted, and perhaps
    // logged, instead of measured.
    if (takes_part && detail::too_deep(thread)) detail::report_left_out(element, thread);
    else if (takes_part) desired = detail::bounded(measure_element(element, kinds, aw, ah, thread));
    auto state = Element::layout_mut(element);
    state->desired_size = desired;
    state->last_available = Size{aw, ah};
    state->measure_valid = true;
    // Every computed measure marks the arrange invalid, so the next arrange cannot reuse a result
    // from before it.
    state->arrange_valid = false;
    return desired;
}

Size measure_children(const ElementPtr& element, double aw, double ah) {
    // With no children the result is 0 x 0; a NaN desired size from a child leaves the running
    // maximum as it is.
    Size largest;
    for (const ElementPtr& child : Element::children(element)) {
        const Size desired = measure(child, aw, ah);
        largest.width = detail::max_skipping_nan(largest.width, desired.width);
        largest.height = detail::max_skipping_nan(largest.height, desired.height);
    }
    return largest;
}

SizeLimits size_limits(const ElementPtr& element) {
    const auto& ids = xaml::PropertyIds::get();
    // A size or minimum that is no finite number counts as not set; a
    // maximum may be infinite (no limit).
    const auto axis = [&](xaml::PropertyId size, xaml::PropertyId min_id, xaml::PropertyId max_id) {
        // Example: Width unset, MinWidth 20 and MaxWidth 100 give 20 and 100; Width 50 alone gives
        // 50 and 50; MaxWidth 10 with MinWidth 20 gives 20 and 20, the minimum winning. Neither
        // result is ever NaN.
        double max = Element::get_f64(element, max_id);
        if (std::isnan(max)) max = infinity;
        double min = Element::get_f64(element, min_id);
        if (!std::isfinite(min)) min = 0;
        const double explicit_size = detail::finite_or_nan(Element::get_f64(element, size));
        const bool set = !std::isnan(explicit_size);
        const double maximum = std::max(std::min(set ? explicit_size : infinity, max), min);
        const double minimum = std::max(std::min(maximum, set ? explicit_size : 0.0), min);
        return std::make_pair(minimum, maximum);
    };
    const auto [min_w, max_w] =
        axis(ids.framework_element_width, ids.framework_element_min_width, ids.framework_element_max_width);
    const auto [min_h, max_h] =
        axis(ids.framework_element_height, ids.framework_element_min_height, ids.framework_element_max_height);
    return {min_w, max_w, min_h, max_h};
}

double round_layout(double v, double scale) {
    if (!std::isfinite(v)) return v;
    // At scale 1 (within one epsilon) the value goes straight to an integer; std::rint follows the
    // current rounding mode, nearest with ties to even by default.
    if (std::abs(scale - 1) < 2.220446049250313e-16) return std::rint(v);
    // Example: 10.3 at scale 1.25 is 12.875 pixels, rounded to 13, giving 10.4. A result that
    // overflows to infinity or to the largest double keeps v.
    const double r = std::rint(v * scale) / scale;
    if (!std::isfinite(r) || r == std::numeric_limits<double>::max()) return v;
    return r;
}

double round_layout_up(double v, double scale) {
    if (!std::isfinite(v)) return v;
    if (std::abs(scale - 1) < 2.220446049250313e-16) return std::ceil(v);
    const double pixels = std::ceil(v * scale);
    double r = pixels / scale;
    // Dividing the whole pixel count back can land just under v; one more pixel then keeps the
    // result at least v. Example: 10.3 at 1.25 gives ceil(12.875) = 13 and 10.4.
    if (r < v) r = (pixels + 1) / scale;
    if (!std::isfinite(r) || r == std::numeric_limits<double>::max()) return v;
    return r;
}

Thickness finite_sides(Thickness t) {
    for (double* side : {&t.left, &t.top, &t.right, &t.bottom})
        if (!std::isfinite(*side)) *side = 0;
    return t;
}

Thickness round_thickness(const Thickness& t, double scale) {
    return {round_layout(t.left, scale), round_layout(t.top, scale), round_layout(t.right, scale),
            round_layout(t.bottom, scale)};
}

StretchFactors stretch_factors(double aw, double ah, double cw, double ch, Stretch stretch) {
    const bool w_infinite = std::isinf(aw);
    const bool h_infinite = std::isinf(ah);
    // With no stretch, or with both axes unbounded, the content keeps its natural size.
    if (stretch == Stretch::None || (w_infinite && h_infinite)) return {1, 1};
    // A content size of 0 gives factor 0 on that axis; an unbounded axis copies the other axis's
    // factor, so every mode then scales both axes alike.
    double fx = cw == 0 ? 0 : aw / cw;
    double fy = ch == 0 ? 0 : ah / ch;
    if (w_infinite) fx = fy;
    if (h_infinite) fy = fx;
    // Fill scales each axis on its own; UniformToFill takes the larger factor and covers the area;
    // every other mode, Uniform included, takes the smaller and fits inside. fmax and fmin skip a
    // NaN factor.
    switch (stretch) {
    case Stretch::Fill: return {fx, fy};
    case Stretch::UniformToFill: {
        const double f = std::fmax(fx, fy);
        return {f, f};
    }
    default: {
        const double f = std::fmin(fx, fy);
        return {f, f};
    }
    }
}

}  // namespace layout
