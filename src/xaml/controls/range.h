#pragma once
// The value rules of range controls (Slider, ScrollBar, ProgressBar):
// limiting a value to the range, snapping a slider's value to its ticks,
// moving the value by a step and setting it with its routed
// "ValueChanged". The command buttons of slider templates, the keys of a
// focused slider and the thumb drag of a Track move values through these.
//
// Numbers are read as Doubles (an Int32 converted, anything else NaN); the
// minimum and maximum of two numbers ignore a NaN operand. A difference
// below 1e-12 counts as no movement. Whatever the values (a theme or a
// binding may give NaN), the value stays within the bounds below, and a
// step or tick frequency that is no number moves nothing.

#include "xaml/tree/tree.h"

namespace controls {

// The payload of "ValueChanged".
struct ValueChangedValues {
    double old_value = 0;
    double new_value = 0;
};

struct RangeBase {
    struct Bounds {
        double minimum, maximum;
    };
    // Minimum .. the larger of Maximum and Minimum, where a Minimum that is
    // no number counts as 0 and such a Maximum as 1.
    static Bounds bounds(const xaml::ElementPtr& range);
    // x limited to the bounds; a NaN x becomes the minimum.
    static double clamp(const xaml::ElementPtr& range, double x);
    // Writes Value as a user change would (a two-way binding carries it to
    // its source), bubbles "ValueChanged" with the old and new value, and
    // re-arranges the template's "PART_Track". It does not compare: setting
    // the value the control has still raises the event.
    static void set_value(const xaml::ElementPtr& range, double value);
};

struct Slider {
    // With IsSnapToTickEnabled, x moved to the nearer of the two ticks
    // around it (Minimum + k * TickFrequency, Maximum acting as the last
    // tick; with a TickFrequency of 0 or below the ends of the range; one
    // that is no number snaps nothing); from 1e-9 below the midpoint on it
    // goes up. Otherwise x. The result may lie outside the range.
    static double snap_to_tick(const xaml::ElementPtr& range, double x);
};

// Moves the value by a signed step: limited, snapped, and when snapping
// took it back to where it was, a whole tick further; then limited again.
// Sets the value only when it moved (a value that is no number steps from
// the minimum and always moves); a NaN step does nothing.
void step_range(const xaml::ElementPtr& range, double step);

// The reaction to a change of Value, Minimum, Maximum or ViewportSize of a
// range control: a ScrollBar is disabled (at the current-value layer)
// while its Maximum is not above its Minimum; "PART_Track" is re-arranged.
void range_property_changed(const xaml::ElementPtr& range, xaml::PropertyId property);

}  // namespace controls
