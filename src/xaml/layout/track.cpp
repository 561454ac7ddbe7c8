// Tracks: their parts, the range they show, and where the thumb and the two
// repeat buttons go.

#include "xaml/layout/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "xaml/layout/arrange.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/measure.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/statics.h"

namespace layout {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Rect;
using xaml::Size;

namespace {

// Stands for the viewport of a Track whose owner is not a ScrollBar, and for a density that has no
// finite value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Visibility and Orientation members as stored.
constexpr std::uint8_t vertical_member = 1;

// The thumb never gets shorter than this on a ScrollBar whose system
// metric is unknown.
constexpr double fallback_min_thumb = 8;

// x within 0..limit; NaN gives the limit.
double clamp_to(double x, double limit) {
    // NaN fails both comparisons and so gives the limit: clamp_to(-3, 10) is 0, clamp_to(NaN, 10)
    // is 10 and clamp_to(12, 10) is 10.
    if (x < 0) return 0;
    if (x > limit || std::isnan(x)) return limit;
    return x;
}

// The shortest thumb of a ScrollBar: half the system's arrow-button length.
double min_thumb_length(bool vertical) {
    const auto metric =
        statics::scroll_bar_metric(vertical ? "VerticalScrollBarButtonHeight" : "HorizontalScrollBarButtonWidth");
    const auto length = metric ? metric->as_number() : std::nullopt;
    // An arrow button 17 long gives floor(8.5) = 8; a missing metric, or one that is not a number,
    // gives the fallback.
    return length ? std::floor(*length * 0.5) : fallback_min_thumb;
}

// Shows the Track again when it hid itself, or hides it.
void show_track(const ElementPtr& track, bool show) {
    const xaml::PropertyId visibility = xaml::PropertyIds::get().ui_element_visibility;
    // Reads the present Visibility, which is Visible when unset, so that each write below happens
    // only when the state must change.
    const std::uint8_t now = detail::enum_member(track, visibility, xaml::EnumType::Visibility, detail::visible_member);
    // Showing clears the current-value layer instead of setting Visible, so that a lower-layer
    // value from markup or a style takes effect again.
    if (show && now != detail::visible_member) Element::clear_value(track, visibility, xaml::layer::current);
    if (!show && now != detail::hidden_member)
        Element::set_value(track, visibility, xaml::layer::current, xaml::Value::enumeration(xaml::EnumType::Visibility, detail::hidden_member));
}

}  // namespace

TrackParts track_parts(const ElementPtr& track) {
    const auto& ids = xaml::PropertyIds::get();
    const TrackParts parts{Element::get_value(track, ids.track_decrease_repeat_button).as_element(),
                           Element::get_value(track, ids.track_increase_repeat_button).as_element(),
                           Element::get_value(track, ids.track_thumb).as_element()};
    xaml::ElementList wanted;
    for (const ElementPtr& part : {parts.decrease, parts.increase, parts.thumb})
        if (part) wanted.push_back(part);
    const xaml::ElementList children = Element::children(track);
    // When the children already match, nothing is changed. Otherwise, children that are not parts
    // are removed first, and then each part is put at its index.
    if (children == wanted) return parts;
    for (const ElementPtr& child : children)
        if (std::find(wanted.begin(), wanted.end(), child) == wanted.end()) Element::remove_child(track, child);
    for (std::size_t j = 0; j < wanted.size(); ++j) {
        const ElementPtr& part = wanted[j];
        // The part's position is checked against the live children after every earlier insertion,
        // because an insertion shifts the children after it.
        const bool in_place = Element::parent(part) == track && [&] {
            const auto now = Element::borrow_children(track);
            return j < now->size() && (*now)[j] == part;
        }();
        if (!in_place) Element::insert_child(track, j, part);
    }
    return parts;
}

TrackRange track_thumb_layout(const ElementPtr& track) {
    const auto& ids = xaml::PropertyIds::get();
    TrackRange range;
    const ElementPtr owner = templated_range_base(track);
    // Without a range-control owner the range keeps its defaults (0 to 1, value 0), and
    // IsDirectionReversed is read from the Track itself.
    if (!owner) {
        range.viewport = nan;
        range.reversed = Element::get_bool(track, ids.track_is_direction_reversed);
        return range;
    }
    const bool scroll_bar = detail::is_a(owner, Kind::ScrollBar);
    range.minimum = Element::get_f64(owner, ids.range_base_minimum);
    range.maximum = Element::get_f64(owner, ids.range_base_maximum);
    range.value = Element::get_f64(owner, ids.range_base_value);
    range.viewport = scroll_bar ? Element::get_f64(owner, ids.scroll_bar_viewport_size) : nan;
    // A ScrollBar's Orientation decides. Any other owner is read through the Slider Orientation
    // property, and unset means horizontal.
    range.vertical = detail::enum_member(owner, scroll_bar ? ids.scroll_bar_orientation : ids.slider_orientation,
                                         xaml::EnumType::Orientation, 0) == vertical_member;
    // A Slider's own IsDirectionReversed replaces the Track's. Other owners use the Track's.
    range.reversed = detail::is_a(owner, Kind::Slider) ? Element::get_bool(owner, ids.slider_is_direction_reversed)
                                             : Element::get_bool(track, ids.track_is_direction_reversed);
    return range;
}

ElementPtr templated_range_base(const ElementPtr& element) {
    ElementPtr owner = Element::templated_parent(element);
    return owner && detail::is_a(owner, Kind::RangeBase) ? owner : nullptr;
}

ElementPtr find_list_view(const ElementPtr& element) {
    // Each step goes to the visual parent, or to the logical parent when there is none. The walk
    // ends at the first element that has neither.
    const auto up = [](const ElementPtr& e) {
        ElementPtr next = Element::parent(e);
        return next ? next : Element::logical_parent(e);
    };
    for (ElementPtr e = up(element); e; e = up(e))
        if (detail::is_a(e, Kind::ListView)) return e;
    return nullptr;
}

Size measure_track(const ElementPtr& track, double cw, double ch) {
    const TrackParts parts = track_parts(track);
    // The thumb is measured against the whole available size. The buttons are measured against 0
    // by 0, because arrange sizes them.
    const Size thumb = parts.thumb ? measure(parts.thumb, cw, ch) : Size{};
    // The buttons get their size from the thumb's place.
    if (parts.decrease) measure(parts.decrease, 0, 0);
    if (parts.increase) measure(parts.increase, 0, 0);
    const TrackRange range = track_thumb_layout(track);
    if (std::isnan(range.viewport)) return thumb;
    // A ScrollBar's Track asks for no length along its orientation, so it takes whatever length
    // arrange gives it.
    return range.vertical ? Size{thumb.width, 0} : Size{0, thumb.height};
}

void arrange_track(const ElementPtr& track, double w, double h) {
    const TrackParts parts = track_parts(track);
    const TrackRange range = track_thumb_layout(track);
    const double length = range.vertical ? h : w;
    double thumb_wants = 0;
    if (parts.thumb) {
        // Uses the thumb's desired size from the last measure, so measure_track must run before
        // arrange_track.
        const Size desired = Element::layout(parts.thumb)->desired_size;
        thumb_wants = range.vertical ? desired.height : desired.width;
    }
    const auto state = Element::attachment_or_default<TrackState>(track);
    const double extent = std::fmax(range.maximum - range.minimum, 0.0);
    // An inverted range counts as empty. The offset is capped at the range's end but not at its
    // start; a negative offset is clamped to 0 further down. Example: range 0 to 100 with value
    // 150 gives offset 100.
    const double offset = std::fmin(range.value - range.minimum, extent);

    // The thumb's length, the room left for travel, and the lengths of the
    // decrease and increase buttons.
    double thumb = 0, travel = 0, decrease = 0, increase = 0;
    if (std::isnan(range.viewport)) {
        // Example: length 200, a thumb wanting 20, range 0 to 100, value 25. Travel is 180,
        // decrease is 25 * 180 / 100 = 45, increase is 135 and density is 100 / 180. An empty
        // range puts the whole travel on the increase side.
        thumb = clamp_to(thumb_wants, length);
        travel = length - thumb;
        decrease = extent > 0 ? clamp_to(offset * travel / extent, travel) : 0;
        increase = clamp_to(travel - decrease, travel);
        state->density = travel > 0 ? extent / travel : nan;
    } else {
        // A ScrollBar's thumb shows the visible share of the content.
        const double shortest = min_thumb_length(range.vertical);
        const double viewport = std::fmax(range.viewport, 0.0);
        // The thumb's share of the length equals the viewport's share of extent plus viewport.
        // Length 200, range 0 to 300 and viewport 100 give 200 * 100 / 400 = 50. When both are 0,
        // the thumb fills the length.
        thumb = extent + viewport > 0 ? viewport * length / (extent + viewport) : length;
        thumb = clamp_to(thumb, length);
        // Written as a negation so that NaN lengths also hide the Track. Example: length 10 with a
        // shortest thumb of 8 still fits, even when the computed thumb is 5.
        if (!(extent > 0 && std::fmax(thumb, shortest) <= length)) {
            // Nothing to scroll, or no room for the thumb: the parts keep
            // their places under the hidden Track.
            show_track(track, false);
            state->density = nan;
            return;
        }
        // The thumb is lengthened only after the check above, so the lengthened thumb always fits.
        thumb = std::fmax(thumb, shortest);
        show_track(track, true);
        travel = length - thumb;
        decrease = clamp_to(offset * travel / extent, travel);
        increase = clamp_to(travel - decrease, travel);
        // The example above with value 150 gives travel 150, decrease 150 * 150 / 300 = 75 and
        // increase 75. A thumb as long as the Track gives travel 0 and density +infinity.
        state->density = extent / travel;
    }

    const auto place = [](const ElementPtr& part, const Rect& slot) {
        if (part) arrange(part, slot);
    };
    if (!range.vertical) {
        // Horizontal and not reversed: decrease from 0, then thumb, then increase. Reversed
        // mirrors this, with increase starting at 0. Every part spans the full height.
        const double decrease_x = range.reversed ? thumb + increase : 0;
        const double thumb_x = range.reversed ? increase : decrease;
        const double increase_x = range.reversed ? 0 : decrease + thumb;
        place(parts.decrease, Rect{decrease_x, 0, decrease, h});
        place(parts.increase, Rect{increase_x, 0, increase, h});
        place(parts.thumb, Rect{thumb_x, 0, thumb, h});
    } else {
        // Not reversed, the value grows upwards: the decrease button is at
        // the bottom.
        const double decrease_y = range.reversed ? 0 : thumb + increase;
        const double thumb_y = range.reversed ? decrease : increase;
        const double increase_y = range.reversed ? decrease + thumb : 0;
        // With thumb 50, decrease 75 and increase 75 in length 200, not reversed, increase covers
        // 0 to 75, the thumb 75 to 125 and decrease 125 to 200.
        place(parts.increase, Rect{0, increase_y, w, increase});
        place(parts.decrease, Rect{0, decrease_y, w, decrease});
        place(parts.thumb, Rect{0, thumb_y, w, thumb});
    }
}

void install_track_rules(Hooks& hooks) {
    hooks.measure_track = &measure_track;
    hooks.arrange_track = &arrange_track;
}

}  // namespace layout
