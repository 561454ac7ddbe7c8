/*
 * Computes the rectangles of appbars from a screen's bounds, an edge, a size and a scale.
 * desired_rect asks bar_thickness for the depth, and bar_thickness rounds with round_half_even and
 * caps the result at half the screen's span. inset, explains_inset, with_outer_side_of and
 * with_thickness_of compare a desired rectangle with the one the shell offered and rebuild it side
 * by side. The two work_area functions derive the area the bars leave. No state is shared between
 * calls.
 */
#include "shell/appbars/appbar_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "shell/runtime/screens.h"

namespace appbar {

std::string_view edge_name(AppBarEdge edge) {
    switch (edge) {
        case AppBarEdge::Left: return "Left";
        case AppBarEdge::Top: return "Top";
        case AppBarEdge::Right: return "Right";
        case AppBarEdge::Bottom: return "Bottom";
    }
    // Reached only by a value outside the four enumerators, which gets an empty name.
    return "";
}

bool is_horizontal(AppBarEdge edge) {
    return edge == AppBarEdge::Top || edge == AppBarEdge::Bottom;
}

double round_half_even(double value) {
    const double lower = std::floor(value);
    const double fraction = value - lower;
    if (fraction > 0.5) return lower + 1.0;
    if (fraction < 0.5) return lower;
    // On an exact half the even neighbour wins: 2.5 has floor 2 and fmod(2,2) is 0, so the result
    // is 2. For -2.5 the floor is -3, fmod(-3,2) is -1, so the result is -2.
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

std::int32_t bar_thickness(double size, double scale, std::int64_t span) {
    const double product = size * scale;
    // An infinite or NaN size or scale gives the smallest thickness instead of reaching the
    // rounding and clamping below.
    if (!std::isfinite(product)) return 1;
    const std::int32_t thickness = screens::clamp_to_pixel(round_half_even(product));
    // A span of 1080 allows up to 540 pixels. A span of 1 (or 0) halves to 0 and is raised to 1,
    // so the clamp below always has a lower bound no greater than its upper one.
    const std::int64_t limit = std::max<std::int64_t>(span / 2, 1);
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(thickness, 1, std::min<std::int64_t>(limit, max)));
}

tlx::PixelRect desired_rect(const tlx::PixelRect& b, AppBarEdge edge, double size, double scale) {
    // In 64 bits: bounds of opposite signs may span more than 32 bits hold.
    const std::int64_t span = is_horizontal(edge) ? std::int64_t{b.bottom} - b.top : std::int64_t{b.right} - b.left;
    // Example: bounds {0,0,1920,1080}, Bottom, size 48, scale 1.25 give 60, so the result is
    // {0,1020,1920,1080}.
    const std::int32_t t = bar_thickness(size, scale, span);
    switch (edge) {
        case AppBarEdge::Top: return {b.left, b.top, b.right, b.top + t};
        case AppBarEdge::Bottom: return {b.left, b.bottom - t, b.right, b.bottom};
        case AppBarEdge::Left: return {b.left, b.top, b.left + t, b.bottom};
        case AppBarEdge::Right: return {b.right - t, b.top, b.right, b.bottom};
    }
    // Only reached by an edge outside the enum, which gets the whole screen.
    return b;
}

// Positive means the outer side moved toward the screen's centre: desired bottom 1080, offered
// bottom 1040 on a Bottom bar gives 40.
std::int32_t inset(AppBarEdge edge, const tlx::PixelRect& d, const tlx::PixelRect& q) {
    switch (edge) {
        case AppBarEdge::Left: return q.left - d.left;
        case AppBarEdge::Top: return q.top - d.top;
        case AppBarEdge::Right: return d.right - q.right;
        case AppBarEdge::Bottom: return d.bottom - q.bottom;
    }
    return 0;
}

// across_rows and across_columns test that the rectangle overlaps the screen on the axis along the
// edge. For Left with screen left 0 and rect {0,0,40,1080}, an inset of 42 passes (40+2) and 43
// fails.
bool explains_inset(AppBarEdge edge, const tlx::PixelRect& s, const tlx::PixelRect& r, std::int32_t inset) {
    const bool across_rows = r.top < s.bottom && r.bottom > s.top;
    const bool across_columns = r.left < s.right && r.right > s.left;
    switch (edge) {
        case AppBarEdge::Left: return r.left <= s.left + 2 && across_rows && r.width() + 2 >= inset;
        case AppBarEdge::Right: return r.right >= s.right - 2 && across_rows && r.width() + 2 >= inset;
        case AppBarEdge::Top: return r.top <= s.top + 2 && across_columns && r.height() + 2 >= inset;
        case AppBarEdge::Bottom: return r.bottom >= s.bottom - 2 && across_columns && r.height() + 2 >= inset;
    }
    return false;
}

tlx::PixelRect with_outer_side_of(AppBarEdge edge, tlx::PixelRect p, const tlx::PixelRect& d) {
    switch (edge) {
        case AppBarEdge::Left: p.left = d.left; break;
        case AppBarEdge::Top: p.top = d.top; break;
        case AppBarEdge::Right: p.right = d.right; break;
        case AppBarEdge::Bottom: p.bottom = d.bottom; break;
    }
    return p;
}

tlx::PixelRect with_thickness_of(AppBarEdge edge, tlx::PixelRect p, const tlx::PixelRect& d) {
    switch (edge) {
        // The thickness is measured from p's own outer side, so p keeps that side and its opposite
        // side moves.
        case AppBarEdge::Left: p.right = p.left + d.width(); break;
        case AppBarEdge::Top: p.bottom = p.top + d.height(); break;
        case AppBarEdge::Right: p.left = p.right - d.width(); break;
        case AppBarEdge::Bottom: p.top = p.bottom - d.height(); break;
    }
    return p;
}

tlx::PixelRect work_area_beside(const tlx::PixelRect& bounds,
                                const std::vector<std::pair<AppBarEdge, tlx::PixelRect>>& bars) {
    tlx::PixelRect work = bounds;
    // Bars on the same edge add up. Two 40-pixel Top bars move work.top down by 80.
    for (const auto& [edge, position] : bars) {
        switch (edge) {
            case AppBarEdge::Left: work.left += position.width(); break;
            case AppBarEdge::Top: work.top += position.height(); break;
            case AppBarEdge::Right: work.right -= position.width(); break;
            case AppBarEdge::Bottom: work.bottom -= position.height(); break;
        }
    }
    return work;
}

std::optional<tlx::PixelRect> work_area_ending_at_bar(AppBarEdge edge, const tlx::PixelRect& w,
                                                      const tlx::PixelRect& p) {
    tlx::PixelRect fixed = w;
    switch (edge) {
        case AppBarEdge::Left:
            // Example for Left: work.left 100 and bar right 60 leave a gap, so the work area's
            // left becomes 60. A work.left of 60 or less gives none.
            if (w.left <= p.right) return std::nullopt;
            fixed.left = p.right;
            break;
        case AppBarEdge::Top:
            if (w.top <= p.bottom) return std::nullopt;
            fixed.top = p.bottom;
            break;
        case AppBarEdge::Right:
            if (w.right >= p.left) return std::nullopt;
            fixed.right = p.left;
            break;
        case AppBarEdge::Bottom:
            if (w.bottom >= p.top) return std::nullopt;
            fixed.bottom = p.top;
            break;
    }
    return fixed;
}

}  // namespace appbar
