/*
 * Saturating conversion of floating-point pixel values, and text forms of rectangles with and
 * without a value.
 */
#include "base/pixel_rect.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace tlx {

// Limits are checked before the cast, which is undefined out of range: 3e9 gives INT32_MAX and
// -2.7 gives -2.
std::int32_t truncate_to_pixel(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string to_string(const PixelRect& r) {
    return fmt::format("PixelRect {{ left: {}, top: {}, right: {}, bottom: {} }}", r.left, r.top,
                       r.right, r.bottom);
}

std::string to_string(const std::optional<PixelRect>& r) {
    return r ? "Some(" + to_string(*r) + ")" : std::string("None");
}

}  // namespace tlx
