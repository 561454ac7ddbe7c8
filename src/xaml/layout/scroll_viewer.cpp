// Scroll viewers: the visibility of their scroll bars, the presenter's
// measure and arrange, and what the arrange publishes.

#include "xaml/layout/scroll_viewer.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "xaml/layout/arrange.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/measure.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace layout {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;
using xaml::Rect;
using xaml::Size;

namespace {

using detail::infinity;

// Visibility members as stored.

// Measures in which the Auto bars may be switched, after the first.
constexpr int max_bar_passes = 4;
// From this switch on at one extent, a bar that is not needed stays shown.
constexpr std::uint32_t toggles_before_giving_up = 9;

// A read-only ScrollViewer property that only layout writes.
PropertyId scroll_viewer_property(std::string_view name) {
    // Callers keep the result in function statics, so each name is looked up once.
    return types::find_member(types::required_type("ScrollViewer"), name)->property;
}

// Writes a number at the local layer unless the property holds it already.
void publish(const ElementPtr& element, PropertyId property, double value) {
    const auto now = Element::get_value(element, property).as_number();
    // Exact comparison: an arrange that repeats the same numbers writes nothing.
    if (now && *now == value) return;
    Element::set_value(element, property, xaml::layer::local, xaml::Value::number(value));
}

// One scroll bar of a ScrollViewer whose visibility is Auto.
struct AutoBar {
    // Whether this bar's declared visibility is Auto; only such bars are switched by the passes.
    bool is_auto;
    // The property holding the bar's computed visibility, which the passes read and write.
    PropertyId computed;

    bool shown(const ElementPtr& sv) const {
        // Visible is the fallback, so a computed value that is unset or no member counts as shown.
        return detail::enum_member(sv, computed, xaml::EnumType::Visibility, detail::visible_member) == detail::visible_member;
    }
};

void set_computed(const ElementPtr& sv, PropertyId computed, std::uint8_t member) {
    const auto now = Element::get_value(sv, computed).enum_member(xaml::EnumType::Visibility);
    if (now && *now == member) return;
    Element::set_value(sv, computed, xaml::layer::local, xaml::Value::enumeration(xaml::EnumType::Visibility, member));
}

// Invalidating first is needed because measure returns the stored result for an unchanged
// available size; without it the new bar visibility would never reach the content.
void measure_again(const ElementPtr& content, double aw, double ah) {
    Element::invalidate_measure(content);
    measure(content, aw, ah);
}

// Shows the Auto bars the content needs and hides the others, measuring
// the template again after each change.
void decide_auto_bars(const ElementPtr& sv, const ElementPtr& content, const AutoBar (&bars)[2], double aw,
                      double ah) {
    // The presenter holds the scroll state; without one there is no extent to decide from, and the
    // bars stay as they are.
    const ElementPtr presenter =
        Element::find_descendant(sv, [&](const ElementPtr& e) { return is_own_scroll_content(sv, e); });
    if (!presenter) return;
    // One device pixel in layout units; a scale below 1 counts as 1, and a scale of 2 gives 0.5.
    const double pixel = 1 / std::fmax(dpi_scale(sv), 1.0);
    // The presenter's measure fills extent and viewport in this state, so each measure_again
    // updates what the passes read.
    const auto state = Element::attachment_or_default<ScrollState>(presenter);

    bool shown = false;
    for (const AutoBar& bar : bars) shown = shown || (bar.is_auto && bar.shown(sv));
    const Size extent = state->extent;
    const auto fits = [](double e, double a) { return e <= a || detail::close(e, a); };
    // The content fits the whole available size while an Auto bar shows: all Auto bars are taken
    // away and the content measured again, so the passes below start from no bars and bring back
    // only those still needed.
    if (std::isfinite(aw) && std::isfinite(ah) && fits(extent.width, aw) && fits(extent.height, ah) && shown) {
        const ScrollState::AutoReset now{aw, ah, extent.width, extent.height};
        // Remembering the sizes and extent makes this happen once for that situation, not on every
        // measure.
        if (state->auto_reset != now) {
            state->auto_reset = now;
            for (const AutoBar& bar : bars)
                if (bar.is_auto) set_computed(sv, bar.computed, detail::collapsed_member);
            measure_again(content, aw, ah);
        }
    }

    for (int pass = 0; pass < max_bar_passes; ++pass) {
        const Size e = state->extent, v = state->viewport;
        const auto needs = [&](double extent_side, double viewport_side) {
            // A bar is needed only when the extent exceeds the viewport by more than one pixel and
            // is not within close() of that bound.
            return extent_side > viewport_side + pixel && !detail::close(extent_side, viewport_side + pixel);
        };
        // Index 0 is horizontal and index 1 vertical, in the order the bars array is built.
        const bool need[2] = {needs(e.width, v.width), needs(e.height, v.height)};
        bool changed = false;
        for (int i = 0; i < 2; ++i) {
            const AutoBar& bar = bars[i];
            if (!bar.is_auto || bar.shown(sv) == need[i]) continue;
            std::uint8_t target = need[i] ? detail::visible_member : detail::collapsed_member;
            // A changed extent starts a new count; at the same extent each switch adds one.
            if (state->toggle_extent != e) {
                state->toggle_extent = e;
                state->toggle_count = 1;
            } else {
                ++state->toggle_count;
                // Once the count reaches the limit a hide is skipped, so a bar that keeps flipping
                // stays shown; showing it is still allowed.
                if (!need[i] && state->toggle_count >= toggles_before_giving_up) continue;
            }
            set_computed(sv, bar.computed, target);
            changed = true;
        }
        // No bar changed, so the last measure already matches the bars and further passes are not
        // needed.
        if (!changed) break;
        measure_again(content, aw, ah);
    }
}

}  // namespace

std::uint8_t scroll_bar_visibility(const ElementPtr& sv, PropertyId property) {
    ElementPtr source = sv;
    // The ScrollViewer's own value wins; only when it has none is the templated parent's own value
    // used.
    if (!Element::has_own_value(sv, property)) {
        const ElementPtr owner = Element::templated_parent(sv);
        if (owner && Element::has_own_value(owner, property)) source = owner;
    }
    // With neither having its own value, the ScrollViewer's effective value is read;
    // not_a_scroll_bar_visibility marks a value that is no member.
    return detail::enum_member(source, property, xaml::EnumType::ScrollBarVisibility, not_a_scroll_bar_visibility);
}

ElementPtr scroll_viewer_of(const ElementPtr& element) {
    // Only the direct templated parent is checked.
    ElementPtr owner = Element::templated_parent(element);
    return owner && detail::is_a(owner, Kind::ScrollViewer) ? owner : nullptr;
}

bool is_own_scroll_content(const ElementPtr& sv, const ElementPtr& element) {
    return detail::is_a(element, Kind::ScrollContentPresenter) && scroll_viewer_of(element) == sv;
}

Size measure_scroll_viewer(const ElementPtr& sv, double aw, double ah) {
    const xaml::ElementList children = Element::children(sv);
    // Without a template child there is nothing to measure, and the ScrollViewer asks for 0 x 0.
    if (children.empty()) return {};
    const ElementPtr& content = children.front();
    const auto& ids = xaml::PropertyIds::get();
    const auto member = [&](PropertyId property, ScrollBarVisibility fallback) {
        const std::uint8_t m = scroll_bar_visibility(sv, property);
        return m == not_a_scroll_bar_visibility ? fallback : static_cast<ScrollBarVisibility>(m);
    };
    // A value that is no member falls back to Visible for the vertical bar and Disabled for the
    // horizontal one.
    const ScrollBarVisibility vertical = member(ids.scroll_viewer_vertical_scroll_bar_visibility, ScrollBarVisibility::Visible);
    const ScrollBarVisibility horizontal =
        member(ids.scroll_viewer_horizontal_scroll_bar_visibility, ScrollBarVisibility::Disabled);
    // Disabled and Hidden both take the bar away.
    if (vertical != ScrollBarVisibility::Auto)
        set_computed(sv, ids.scroll_viewer_computed_vertical_scroll_bar_visibility,
                     vertical == ScrollBarVisibility::Visible ? detail::visible_member : detail::collapsed_member);
    // Bars that are not Auto get their computed visibility before the content is measured, so that
    // measure already sees them.
    if (horizontal != ScrollBarVisibility::Auto)
        set_computed(sv, ids.scroll_viewer_computed_horizontal_scroll_bar_visibility,
                     horizontal == ScrollBarVisibility::Visible ? detail::visible_member : detail::collapsed_member);

    // Auto bars keep the computed visibility of the previous layout for this first measure.
    measure(content, aw, ah);
    if (vertical == ScrollBarVisibility::Auto || horizontal == ScrollBarVisibility::Auto) {
        // Horizontal first, vertical second, matching the need indexes in decide_auto_bars.
        const AutoBar bars[2] = {
            {horizontal == ScrollBarVisibility::Auto, ids.scroll_viewer_computed_horizontal_scroll_bar_visibility},
            {vertical == ScrollBarVisibility::Auto, ids.scroll_viewer_computed_vertical_scroll_bar_visibility}};
        decide_auto_bars(sv, content, bars, aw, ah);
    }
    // The template's desired size after the last pass, whatever the bars came to.
    return Element::layout(content)->desired_size;
}

Size measure_scroll_content(const ElementPtr& presenter, double aw, double ah) {
    double offered_width = aw, offered_height = ah;
    if (const ElementPtr sv = scroll_viewer_of(presenter)) {
        const auto& ids = xaml::PropertyIds::get();
        const std::uint8_t h = scroll_bar_visibility(sv, ids.scroll_viewer_horizontal_scroll_bar_visibility);
        const std::uint8_t v = scroll_bar_visibility(sv, ids.scroll_viewer_vertical_scroll_bar_visibility);
        // The width is unlimited for Auto, Hidden or Visible, and the height for any value other
        // than Disabled; a Disabled axis keeps the available size, so the content wraps or clips
        // instead of scrolling.
        if (h == static_cast<std::uint8_t>(ScrollBarVisibility::Auto) ||
            h == static_cast<std::uint8_t>(ScrollBarVisibility::Hidden) ||
            h == static_cast<std::uint8_t>(ScrollBarVisibility::Visible))
            offered_width = infinity;
        if (v != static_cast<std::uint8_t>(ScrollBarVisibility::Disabled)) offered_height = infinity;
    }
    // The extent is the largest desired size among the children, measured with these offers.
    const Size extent = measure_children(presenter, offered_width, offered_height);
    const auto state = Element::attachment_or_default<ScrollState>(presenter);
    state->extent = extent;
    // An infinite available side records the extent as the viewport, so nothing scrolls on that
    // axis.
    state->viewport = {std::isfinite(aw) ? aw : extent.width, std::isfinite(ah) ? ah : extent.height};
    // Never more than the available size: an extent of 500 x 2000 with 300 x 400 available asks
    // for 300 x 400.
    return {std::fmin(extent.width, aw), std::fmin(extent.height, ah)};
}

Size arrange_scroll_content(const ElementPtr& presenter, double w, double h) {
    const auto state = Element::attachment_or_default<ScrollState>(presenter);
    state->viewport = {w, h};
    const Size extent = state->extent;
    // How far the content can scroll, not negative: an extent height of 2000 in a viewport of 400
    // gives 1600.
    const Size scrollable{std::fmax(extent.width - w, 0.0), std::fmax(extent.height - h, 0.0)};
    // Offsets are clamped into 0 to the scrollable size, so with the numbers above an offset of
    // 1800 becomes 1600.
    state->offset = {std::fmax(std::fmin(state->offset.x, scrollable.width), 0.0),
                     std::fmax(std::fmin(state->offset.y, scrollable.height), 0.0)};
    state->arranged_offset = state->offset;
    const xaml::Point offset = state->offset;
    // Children are placed at minus the offsets and are at least as large as the presenter, so
    // content smaller than the viewport still fills it.
    const Rect area{-offset.x, -offset.y, std::fmax(w, extent.width), std::fmax(h, extent.height)};
    for (const ElementPtr& child : Element::children(presenter)) arrange(child, area);

    // Publishing happens only when the presenter belongs to a ScrollViewer's template; a presenter
    // without one only keeps its state.
    if (const ElementPtr sv = scroll_viewer_of(presenter)) {
        static const PropertyId viewport_width = scroll_viewer_property("ViewportWidth");
        static const PropertyId viewport_height = scroll_viewer_property("ViewportHeight");
        static const PropertyId extent_width = scroll_viewer_property("ExtentWidth");
        static const PropertyId extent_height = scroll_viewer_property("ExtentHeight");
        static const PropertyId scrollable_width = scroll_viewer_property("ScrollableWidth");
        static const PropertyId scrollable_height = scroll_viewer_property("ScrollableHeight");
        const auto& ids = xaml::PropertyIds::get();
        publish(sv, viewport_width, w);
        publish(sv, viewport_height, h);
        publish(sv, extent_width, extent.width);
        publish(sv, extent_height, extent.height);
        publish(sv, scrollable_width, scrollable.width);
        publish(sv, scrollable_height, scrollable.height);
        publish(sv, ids.scroll_viewer_vertical_offset, offset.y);
        publish(sv, ids.scroll_viewer_horizontal_offset, offset.x);
    }
    return {w, h};
}

void install_scroll_rules(Hooks& hooks) {
    // The layout engine reaches these rules only through the hooks once this has run.
    hooks.measure_scroll_viewer = &measure_scroll_viewer;
    hooks.measure_scroll_content = &measure_scroll_content;
    hooks.arrange_scroll_content = &arrange_scroll_content;
}

}  // namespace layout
