/*
 * Chooses a link colour that reads on a face colour, by the WCAG contrast ratio of sRGB relative
 * luminances. The ratio runs from 1, for equal colours, to 21, for black on white.
 */
#include "app/presentation/link_colour.h"

#include <algorithm>
#include <cmath>

namespace link_colour {

namespace {

double channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(xaml::Color c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }

}  // namespace

double contrast_ratio(xaml::Color a, xaml::Color b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

xaml::Color pick(xaml::Color hot_track, xaml::Color highlight, xaml::Color text, xaml::Color face) {
    for (const xaml::Color candidate : {hot_track, highlight})
        if (contrast_ratio(candidate, face) >= readable_contrast) return candidate;
    return text;
}

}  // namespace link_colour
