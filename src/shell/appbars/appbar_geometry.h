#pragma once
// The rectangle arithmetic of appbars: the rectangle a bar wants on its
// screen, how far the shell moved it in, and the work area its bars leave.
// Pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/record.h"
#include "base/pixel_rect.h"

// The screen edge a bar lies on (the same values as the Edge setting).
using AppBarEdge = zq_settings::AppBarEdge;

namespace appbar {

// "Left", "Top", "Right", "Bottom".
std::string_view edge_name(AppBarEdge edge);
// Top and Bottom.
bool is_horizontal(AppBarEdge edge);

// The nearest integer, halves going to the even neighbour (2.5 -> 2,
// 3.5 -> 4).
double round_half_even(double value);

// A bar's thickness in pixels: size x scale rounded half to even, at least 1
// and at most half the screen's span across the edge (`span`: the screen's
// height for a Top or Bottom bar, its width otherwise), the half being at
// least 1 too. A product that is not a finite number gives 1.
std::int32_t bar_thickness(double size, double scale, std::int64_t span);

// The rectangle a bar of that size (device-independent units) and scale
// wants: the whole length of the edge, `bar_thickness` deep.
tlx::PixelRect desired_rect(const tlx::PixelRect& bounds, AppBarEdge edge, double size, double scale);

// How far the shell's offer moved the bar's outer side in from the desired
// rectangle's (negative when it moved it out).
std::int32_t inset(AppBarEdge edge, const tlx::PixelRect& desired, const tlx::PixelRect& offered);

// Whether a taskbar rectangle lies along the same edge of the screen and is
// thick enough (2 pixels of slack) to explain the inset.
bool explains_inset(AppBarEdge edge, const tlx::PixelRect& screen, const tlx::PixelRect& rect, std::int32_t inset);

// `rect` with its outer side put back on `desired`'s.
tlx::PixelRect with_outer_side_of(AppBarEdge edge, tlx::PixelRect rect, const tlx::PixelRect& desired);
// `rect` given `desired`'s thickness, measured from its outer side.
tlx::PixelRect with_thickness_of(AppBarEdge edge, tlx::PixelRect rect, const tlx::PixelRect& desired);

// The screen's bounds minus the thickness of each bar (edge, position)
// on its edge: Left and Right bars take their width, Top and Bottom bars
// their height.
tlx::PixelRect work_area_beside(const tlx::PixelRect& bounds,
                                const std::vector<std::pair<AppBarEdge, tlx::PixelRect>>& bars);

// A work area `work` that still leaves a gap between the bar at `position`
// and the rest of the screen, with that side moved onto the bar; none when
// it already ends at the bar or overlaps it.
std::optional<tlx::PixelRect> work_area_ending_at_bar(AppBarEdge edge, const tlx::PixelRect& work,
                                                      const tlx::PixelRect& position);

}  // namespace appbar
