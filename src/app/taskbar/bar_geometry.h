#pragma once
// The arithmetic of the taskbar: its thickness from the theme and the
// settings, the edge a dragged bar goes to, the size step a dragged grip
// band asks for, the grip band itself and the auto-hide slide. Pure
// functions of their arguments.

#include <cstdint>
#include <optional>

#include "base/pixel_rect.h"
#include "settings/record.h"

namespace taskbar {

using Edge = zq_settings::AppBarEdge;

// The theme's sizes, in device-independent units (a missing one is 0).
struct ThemeSizes {
    double unlocked_size = 0;  // "TaskbarUnlockedSize": room for the grip
    double row_height = 0;     // "TaskbarRowHeight"
    double width = 0;          // "TaskbarWidth": a one-column left or right bar
    double height = 0;         // "TaskbarHeight": a one-row top or bottom bar
};

// What the settings add to them.
struct SizeSettings {
    double scale = 1;              // TaskbarScale
    std::int32_t row_count = 1;    // RowCount
    std::int32_t width_steps = 1;  // TaskbarWidth
    // An unlocked or auto-hide bar keeps room for its grip.
    bool with_grip = false;
};

struct BarSizes {
    double unlocked_size = 0;
    double row_height = 0;
    double width = 0;   // thickness of a left or right bar
    double height = 0;  // thickness of a top or bottom bar
};

BarSizes bar_sizes(const ThemeSizes& theme, const SizeSettings& settings);

bool is_horizontal(Edge edge);

// The thickness that counts for the edge.
double thickness(const BarSizes& sizes, Edge edge);

// The screen edge nearest to a point (screen pixels) of the screen's bounds;
// a point outside them gives its nearest edge too.
Edge target_edge(const tlx::PixelRect& bounds, std::int32_t x, std::int32_t y);

// A pointer move farther than this many pixels from the press (on either
// axis) starts moving the bar.
inline constexpr std::int32_t move_threshold = 4;
bool beyond_move_threshold(std::int32_t start_x, std::int32_t start_y, std::int32_t x, std::int32_t y);

// What a resize drag at a point asks for.
struct ResizeState {
    Edge edge = Edge::Bottom;
    tlx::PixelRect screen;           // the screen's bounds
    double thickness_px = 0;         // the bar's thickness in pixels
    double row_px = 0;               // one row (or width step) in pixels
    std::int32_t row_count = 1;      // RowCount
    std::int32_t row_limit = 1;      // RowLimit
    std::int32_t width_steps = 1;    // TaskbarWidth
    std::int32_t width_limit = 1;    // TaskbarWidthLimit
};
struct ResizeChange {
    zq_settings::SettingId setting;  // RowCount or TaskbarWidth
    std::int32_t value;
};
// At most one step; none when the point asks for nothing or the new value
// would leave 1 to 20.
std::optional<ResizeChange> resize_step(const ResizeState& state, std::int32_t x, std::int32_t y);

// The grip band's depth in pixels: the unlocked size (when above 0, else 4 x
// the bar's scale) times the DPI scale, truncated; NaN gives 0 and values
// beyond 32 bits are clamped.
std::int32_t grip_band(double unlocked_size, double taskbar_scale, double dpi_scale);
// Whether a point lies in the band along the bar's inner side.
bool in_grip_band(Edge edge, const tlx::PixelRect& bar, std::int32_t band, std::int32_t x, std::int32_t y);

// The auto-hide slide. The content of a hidden bar lies this far off its
// place (device-independent units, along the thickness), 2 units of it
// still on screen at the screen's edge. `mirrored_x`: the translation is
// applied in coordinates whose x runs from right to left (those of a
// right-to-left parent), so a move towards the left edge is a positive one.
double hidden_offset(Edge edge, double thickness, bool mirrored_x);
inline constexpr double hide_delay_ms = 400;
inline constexpr double hide_duration_ms = 300;
inline constexpr double show_duration_ms = 150;
// The share of the slide done after `elapsed_ms` of its movement, 0 to 1.
double slide_progress(double elapsed_ms, double duration_ms);
// The offset at a share of the slide: quick at first, slowing to the end.
double slide_offset(double from, double to, double progress);

}  // namespace taskbar
