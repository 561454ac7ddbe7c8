// Range controls: limits, snapping, steps and setting the value.

#include "xaml/controls/range.h"

#include <cmath>
#include <memory>

#include "xaml/controls/controls_internal.h"
#include "xaml/window/routed_events.h"

namespace controls {

using detail::ids;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

// Differences smaller than this count as no movement.
constexpr double no_movement = 1e-12;
// A value this close below the midpoint between two ticks snaps to the upper tick.
constexpr double midpoint_tolerance = 1e-9;

double number(const ElementPtr& e, xaml::PropertyId property) { return Element::get_f64(e, property); }

bool snapping(const ElementPtr& range) {
    return Element::get_value(range, ids().slider_is_snap_to_tick_enabled).is_true();
}

// The track is arranged again so that the thumb follows the new value. A template without
// "PART_Track" is skipped.
void invalidate_track(const ElementPtr& range) {
    if (const ElementPtr track = Element::lookup_name(range, "PART_Track")) Element::invalidate_arrange(track);
}

}  // namespace

RangeBase::Bounds RangeBase::bounds(const ElementPtr& range) {
    double lo = number(range, ids().range_base_minimum);
    double hi = number(range, ids().range_base_maximum);
    if (std::isnan(lo)) lo = 0;
    if (std::isnan(hi)) hi = 1;
    // A Maximum below the Minimum collapses the range. For example, Minimum 10 and Maximum 5 give
    // 10..10.
    return {lo, std::fmax(hi, lo)};
}

double RangeBase::clamp(const ElementPtr& range, double x) {
    const Bounds b = bounds(range);
    if (std::isnan(x)) return b.minimum;
    return std::fmin(std::fmax(x, b.minimum), b.maximum);
}

void RangeBase::set_value(const ElementPtr& range, double value) {
    // The old value is read before the write so that "ValueChanged" can carry both.
    const double old = number(range, ids().range_base_value);
    Element::set_current_value(range, ids().range_base_value, Value::number(value));
    xaml::EventArgs args;
    args.name = xaml::make_text("ValueChanged");
    args.source = range;
    args.payload = Value::from_object(std::make_shared<ValueChangedValues>(ValueChangedValues{old, value}));
    host::bubble(args);
    invalidate_track(range);
}

double Slider::snap_to_tick(const ElementPtr& range, double x) {
    const double f = number(range, ids().slider_tick_frequency);
    if (!snapping(range) || std::isnan(f)) return x;
    const auto [lo, hi] = RangeBase::bounds(range);
    double lower = lo, upper = hi;
    if (f > 0) {
        // Rounding rather than flooring puts lower at the nearest tick. For example, with Minimum
        // 0, TickFrequency 10 and x 7, lower is 10 and upper is 20. Since x is below 15, the
        // result is 10. Near the top, upper is held at Maximum: with Maximum 25, x 24 gives ticks
        // 20 and 25, and the result is 25.
        lower = lo + std::round((x - lo) / f) * f;
        upper = std::fmin(hi, lower + f);
    }
    return x >= (lower + upper) * 0.5 - midpoint_tolerance ? upper : lower;
}

void step_range(const ElementPtr& range, double step) {
    if (step == 0 || std::isnan(step)) return;
    const double value = number(range, ids().range_base_value);
    const auto [lo, hi] = RangeBase::bounds(range);
    // A value that is no number steps from the minimum.
    const double v = std::isnan(value) ? lo : value;
    const double t = std::fmax(std::fmin(v + step, hi), lo);
    double s = Slider::snap_to_tick(range, t);
    // When snapping cancels the step, the value is forced one whole tick on. For example, with
    // Minimum 0, TickFrequency 10, value 20 and step 3, t is 23, which snaps back to 20, so s
    // becomes 30. This does not happen at the range's end or without snapping.
    if (std::fabs(s - v) < no_movement) {
        const bool up = step > 0;
        const double f = number(range, ids().slider_tick_frequency);
        if ((up ? v != hi : v != lo) && f > 0 && snapping(range))
            s = (std::round((v - lo) / f) + (up ? 1 : -1)) * f + lo;
    }
    const double r = RangeBase::clamp(range, s);
    // The comparison uses the stored value, not v. A NaN value makes the difference NaN and the
    // test false, so the value is always set.
    if (!(std::fabs(r - value) <= no_movement)) RangeBase::set_value(range, r);
}

void range_property_changed(const ElementPtr& range, xaml::PropertyId property) {
    if ((property == ids().range_base_maximum || property == ids().range_base_minimum) &&
        detail::is(range, detail::Kind::ScrollBar)) {
        const double maximum = number(range, ids().range_base_maximum);
        const double minimum = number(range, ids().range_base_minimum);
        // A NaN Minimum or Maximum also fails the test and disables the scroll bar. Enabling
        // clears the current-value layer, so lower layers decide IsEnabled again.
        if (maximum > minimum)
            Element::clear_value(range, ids().ui_element_is_enabled, xaml::layer::current);
        else
            Element::set_value(range, ids().ui_element_is_enabled, xaml::layer::current, Value::boolean(false));
    }
    invalidate_track(range);
}

}  // namespace controls
