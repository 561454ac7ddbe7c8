#pragma once
// Colour comparisons of the themes' tests, which read drawn pictures pixel
// by pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "xaml/types/primitives.h"

namespace theme_checks {

// Each channel (alpha included) within `tolerance`.
inline testing::AssertionResult close_to(xaml::Color got, xaml::Color want, int tolerance) {
    const int d = std::max({std::abs(got.a - want.a), std::abs(got.r - want.r), std::abs(got.g - want.g),
                            std::abs(got.b - want.b)});
    if (d <= tolerance) return testing::AssertionSuccess();
    char text[96];
    std::snprintf(text, sizeof text, "#%02X%02X%02X%02X, not #%02X%02X%02X%02X", got.a, got.r, got.g, got.b, want.a,
                  want.r, want.g, want.b);
    return testing::AssertionFailure() << text;
}

}  // namespace theme_checks
