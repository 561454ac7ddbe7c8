#pragma once
// The plain payloads of typed values: colours, points, sizes, rectangles,
// thicknesses, corner radii and grid lengths. Lengths are device-independent
// pixels. Comparison is plain double comparison (a NaN part is unequal).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace xaml {

// Not premultiplied.
struct Color {
    std::uint8_t a = 0, r = 0, g = 0, b = 0;

    bool operator==(const Color&) const = default;
};

struct Point {
    double x = 0, y = 0;

    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;

    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    bool operator==(const Rect&) const = default;
};

struct Thickness {
    double left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const Thickness&) const = default;
};

struct CornerRadius {
    double top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;

    bool operator==(const CornerRadius&) const = default;
};

enum class GridUnit : std::uint8_t { Auto = 0, Pixel = 1, Star = 2 };

// The number is the pixel length or the star weight; it means nothing for
// Auto, so two Auto lengths are always equal.
struct GridLength {
    GridUnit unit = GridUnit::Auto;
    double value = 0;

    bool operator==(const GridLength& o) const {
        return unit == o.unit && (unit == GridUnit::Auto || value == o.value);
    }
};

// Immutable shared text.
using SharedText = std::shared_ptr<const std::string>;

inline SharedText make_text(std::string_view text) { return std::make_shared<const std::string>(text); }

// Hashes texts, so that a map keyed by std::string can be searched with a
// string_view without making a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

}  // namespace xaml
