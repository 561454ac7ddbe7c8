#pragma once
// Measure: an element's desired size for an available size, margin
// included and never larger than the available size. The element's own
// parts (visibility, Margin, the Width/Height/Min/Max limits, its
// LayoutTransform, layout rounding) are handled here; its content is sized
// by a rule chosen by its type. Sizes and limits that are no finite number
// count as not set (a maximum may be infinite), and what measure stores is
// finite whatever it was given. The result is kept in the element's
// `LayoutState`, so measuring again with exactly the same available size
// costs nothing until the element's layout is invalidated.

#include <cstdint>

#include "xaml/tree/tree.h"

namespace layout {

// Attachment: the content's desired size after the minimum limits and
// before the maximum limits, the layout transform and the margin; written
// by every computed measure, read by arrange.
struct UnclippedDesiredSize {
    xaml::Size size;
};

struct SizeLimits {
    double min_width = 0;
    double max_width = 0;
    double min_height = 0;
    double max_height = 0;
};

// Stretch members in the order the engine stores them.
enum class Stretch : std::uint8_t { Fill = 0, None = 1, Uniform = 2, UniformToFill = 3 };

struct StretchFactors {
    double x = 1;
    double y = 1;
};

// Measures the element, or returns the stored result when its measure is
// valid for exactly this available size.
xaml::Size measure(const xaml::ElementPtr& element, double available_width, double available_height);

// Every child measured with the available size, in child order; the
// largest desired width and height among them (NaN ignored), 0 x 0 without
// children.
xaml::Size measure_children(const xaml::ElementPtr& element, double available_width, double available_height);

// The limits Width, MinWidth and MaxWidth (and the same for the height)
// set: an explicit size pins both limits unless the limits overrule it, and
// the minimum wins over the maximum.
SizeLimits size_limits(const xaml::ElementPtr& element);

// Layout rounding: v snapped to the device-pixel grid of the scale, halves
// to even; values that are not finite stay as they are.
double round_layout(double v, double scale);
// The same snapped up: the least grid value not below v. Text sizes are
// rounded this way, so that a text is never given less than it measured.
double round_layout_up(double v, double scale);
xaml::Thickness round_thickness(const xaml::Thickness& thickness, double scale);
// The thickness with every side that is no finite number made 0, as layout
// reads margins, paddings and border thicknesses.
xaml::Thickness finite_sides(xaml::Thickness thickness);

// How a content of width x height is scaled to fill an available size by
// the stretch mode; an infinite available side takes the other side's
// factor, and both infinite (or None) give 1 x 1.
StretchFactors stretch_factors(double available_width, double available_height, double content_width,
                               double content_height, Stretch stretch);

}  // namespace layout
