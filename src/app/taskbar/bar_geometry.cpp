/*
 * Turns theme sizes and settings into bar thicknesses, maps pointer positions to a screen edge, a
 * grip-band hit or a row or width step, and computes the auto-hide slide. Each function reads only
 * its arguments and the header's constants. The drag code feeds them pixel rectangles and settings
 * values and acts on the edge, step or offset they return. Sizes come out in theme units times the
 * bar scale, while edge and grip tests work in screen pixels.
 */
#include "app/taskbar/bar_geometry.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace taskbar {

BarSizes bar_sizes(const ThemeSizes& theme, const SizeSettings& settings) {
    BarSizes sizes;
    sizes.unlocked_size = theme.unlocked_size * settings.scale;
    sizes.row_height = theme.row_height * settings.scale;
    // The first column uses the theme width and each extra step adds one scaled row height; theme
    // width 60, row height 40, scale 1.5 and 3 steps give 90 + 2 × 60 = 210.
    sizes.width = theme.width * settings.scale + (settings.width_steps - 1) * sizes.row_height;
    // One row adds nothing beyond the scaled theme height; each further row adds one scaled row
    // height.
    sizes.height = (settings.row_count - 1) * sizes.row_height + theme.height * settings.scale;
    // The grip room goes onto both thicknesses, because only the one picked by thickness() for the
    // current edge is used.
    if (settings.with_grip) {
        sizes.width += sizes.unlocked_size;
        sizes.height += sizes.unlocked_size;
    }
    return sizes;
}

bool is_horizontal(Edge edge) {
    return edge == Edge::Top || edge == Edge::Bottom;
}

double thickness(const BarSizes& sizes, Edge edge) {
    return is_horizontal(edge) ? sizes.height : sizes.width;
}

Edge target_edge(const tlx::PixelRect& bounds, std::int32_t x, std::int32_t y) {
    const double width = static_cast<double>(bounds.right) - bounds.left;
    const double height = static_cast<double>(bounds.bottom) - bounds.top;
    // Normalises the point to 0..1 across the bounds, so points outside fall below 0 or above 1;
    // an empty axis counts as its centre.
    const double px = width != 0 ? (x - static_cast<double>(bounds.left)) / width : 0.5;
    const double py = height != 0 ? (y - static_cast<double>(bounds.top)) / height : 0.5;
    // The quadrant is split along its diagonal; px 0.3, py 0.1 lies nearer the top than the left,
    // so it gives Top.
    if (px < 0.5 && py < 0.5) return px >= py ? Edge::Top : Edge::Left;
    // Top-right quadrant, split on the anti-diagonal px + py = 1; px 0.9, py 0.3 gives 0.7, so
    // Right.
    if (px >= 0.5 && py < 0.5) return px + py - 0.5 < 0.5 ? Edge::Top : Edge::Right;
    // Bottom-left quadrant, anti-diagonal again; px 0.2, py 0.9 gives 0.6, so Bottom.
    if (px < 0.5) return px + py - 0.5 < 0.5 ? Edge::Left : Edge::Bottom;
    return px >= py ? Edge::Right : Edge::Bottom;
}

bool beyond_move_threshold(std::int32_t start_x, std::int32_t start_y, std::int32_t x, std::int32_t y) {
    // The differences are taken in 64 bits so that coordinates near the int32 limits cannot
    // overflow; a move of exactly the threshold still counts as a press.
    return std::llabs(static_cast<long long>(x) - start_x) > move_threshold ||
           std::llabs(static_cast<long long>(y) - start_y) > move_threshold;
}

std::optional<ResizeChange> resize_step(const ResizeState& s, std::int32_t x, std::int32_t y) {
    using zq_settings::SettingId;
    const tlx::PixelRect& b = s.screen;
    std::optional<ResizeChange> change;
    switch (s.edge) {
        case Edge::Top: {
            // The bar's inner edge sits one thickness in from the screen top. Shrinking needs the
            // pointer more than 4 px back inside, and growing needs a whole row beyond the edge,
            // so the gap between them stops the step flipping back once the edge moves. With top
            // 0, thickness 48 and row 40, y < 44 shrinks and y ≥ 88 grows.
            const double e = b.top + s.thickness_px;
            if (s.row_count >= 2 && y < e - 4) change = ResizeChange{SettingId::RowCount, s.row_count - 1};
            else if (s.row_count < s.row_limit && y >= e + s.row_px)
                change = ResizeChange{SettingId::RowCount, s.row_count + 1};
            break;
        }
        case Edge::Bottom: {
            // Mirror of Top: the inner edge is one thickness up from the screen bottom, so
            // shrinking means moving down and growing means moving up.
            const double e = b.bottom - s.thickness_px;
            if (s.row_count >= 2 && y > e + 4) change = ResizeChange{SettingId::RowCount, s.row_count - 1};
            else if (s.row_count < s.row_limit && y <= e - s.row_px)
                change = ResizeChange{SettingId::RowCount, s.row_count + 1};
            break;
        }
        case Edge::Left: {
            const double e = b.left + s.thickness_px;
            // Left and right bars test growing before shrinking; width steps use the same
            // row-sized and 4 px margins.
            if (s.width_steps < s.width_limit && x > e + s.row_px)
                change = ResizeChange{SettingId::TaskbarWidth, s.width_steps + 1};
            else if (s.width_steps >= 2 && x < e - 4) change = ResizeChange{SettingId::TaskbarWidth, s.width_steps - 1};
            break;
        }
        case Edge::Right: {
            const double e = b.right - s.thickness_px;
            if (s.width_steps < s.width_limit && x < e - s.row_px)
                change = ResizeChange{SettingId::TaskbarWidth, s.width_steps + 1};
            else if (s.width_steps >= 2 && x > e + 4) change = ResizeChange{SettingId::TaskbarWidth, s.width_steps - 1};
            break;
        }
    }
    // A result outside 1..20 gives no step even when row_limit or width_limit would allow it.
    if (change && (change->value < 1 || change->value > 20)) return std::nullopt;
    return change;
}

std::int32_t grip_band(double unlocked_size, double taskbar_scale, double dpi_scale) {
    // Without a theme unlocked size the band falls back to 4 units; for example, bar scale 1.25
    // and DPI scale 1.5 give 7.5, which truncates to 7.
    const double band = (unlocked_size > 0 ? unlocked_size : 4 * taskbar_scale) * dpi_scale;
    if (std::isnan(band)) return 0;
    // The value is clamped before the cast, since converting a double outside the int32 range is
    // undefined behaviour.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    if (band <= lowest) return std::numeric_limits<std::int32_t>::min();
    if (band >= highest) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(band);
}

bool in_grip_band(Edge edge, const tlx::PixelRect& bar, std::int32_t band, std::int32_t x, std::int32_t y) {
    // The comparisons run in 64 bits, so an edge plus or minus a large band cannot overflow.
    const auto at_least = [](std::int64_t value, std::int64_t limit) { return value >= limit; };
    switch (edge) {
        // For a top bar the band runs along its bottom side. Only the lower limit is tested, so
        // any point at or below bottom − band counts.
        case Edge::Top: return at_least(y, static_cast<std::int64_t>(bar.bottom) - band);
        case Edge::Bottom: return at_least(static_cast<std::int64_t>(bar.top) + band, y);
        case Edge::Left: return at_least(x, static_cast<std::int64_t>(bar.right) - band);
        case Edge::Right: return at_least(static_cast<std::int64_t>(bar.left) + band, x);
    }
    return false;
}

double hidden_offset(Edge edge, double thickness, bool mirrored_x) {
    // Two units are held back so that a hidden bar leaves a strip at the screen edge.
    const double t = thickness - 2;
    // Bars at the top, and on the left side in unmirrored coordinates, slide towards negative
    // values. Mirroring reverses the sign for the left and right sides.
    const bool towards_origin =
        edge == Edge::Top || (edge == Edge::Left && !mirrored_x) || (edge == Edge::Right && mirrored_x);
    return towards_origin ? -t : t;
}

double slide_progress(double elapsed_ms, double duration_ms) {
    // The negated test also catches a NaN duration; a zero, negative or NaN duration ends the
    // slide at once.
    if (!(duration_ms > 0)) return 1;
    const double p = elapsed_ms / duration_ms;
    // Negative or NaN elapsed time gives 0, and anything past the duration gives 1.
    if (!(p > 0)) return 0;
    return p < 1 ? p : 1;
}

double slide_offset(double from, double to, double progress) {
    // Sine easing: at progress 0.5 the offset has covered sin(π/4), about 71 % of the distance.
    return from + (to - from) * std::sin(std::numbers::pi / 2 * progress);
}

}  // namespace taskbar
