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

// A pixel coordinate from a double: toward zero, saturated to 32 bits, NaN
// giving 0.
std::int32_t truncated_pixel(double value);

// "PixelRect { left: L, top: T, right: R, bottom: B }"
std::string to_string(const PixelRect& rect);
// "Some(PixelRect { ... })" or "None"
std::string to_string(const std::optional<PixelRect>& rect);

}  // namespace tlx
