#pragma once
// A rectangle in physical pixels, as a Win32 RECT holds it.

#include <cstdint>
#include <optional>
#include <string>

namespace tlx {

struct PixelRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// A length or position in pixels as a 32-bit integer: the fraction dropped
// toward zero, saturated at the type's ends, NaN as 0.
std::int32_t truncate_to_pixel(double value);

// "PixelRect { left: L, top: T, right: R, bottom: B }"
std::string to_string(const PixelRect& rect);
// "Some(PixelRect { ... })" or "None"
std::string to_string(const std::optional<PixelRect>& rect);

}  // namespace tlx
