// The arithmetic of task button sizing.

#include "app/tasks/task_sizing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace task_sizing {

namespace {

constexpr double u64_limit = 18446744073709551616.0;  // 2^64

// Clamps a count to the int32 maximum so that it cannot wrap in the `ButtonWidths` fields.
std::int32_t to_int32(std::uint64_t count) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

// Rounds the quotient up, so 7 and 3 give 3; a divisor of 0 gives 0 instead of dividing by zero.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return b == 0 ? 0 : a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

// NaN needs its own test because comparisons with it are false. 2^64 is exact as a double, so any
// value below it converts to an in-range count.
std::uint64_t to_count(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= u64_limit) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::uint64_t row_count(const xaml::Value& rows) {
    const std::optional<double> number = rows.as_number();
    if (!number || std::isnan(*number)) return 1;
    return std::max<std::uint64_t>(1, to_count(*number));
}

// Zero rows counts as one. With a list 40 high, 2 rows and content 17.2 wide, the candidates are
// 18, 20 and 16, giving margins + 20.
double icon_button_width(double margins, double icon_content, double list_height, std::uint64_t rows) {
    const double per_row = std::round(list_height / static_cast<double>(std::max<std::uint64_t>(rows, 1)));
    double widest = 16;
    if (std::isfinite(icon_content)) widest = std::max(widest, std::ceil(icon_content));
    if (std::isfinite(per_row)) widest = std::max(widest, per_row);
    return margins + widest;
}

ButtonRoom horizontal_room(double list_width, std::uint64_t rows, double icon_button, double min_button,
                           bool icons_only) {
    const double per_button = icons_only ? icon_button : min_button;
    // `!(x > 0)` also rejects NaN, so an unmeasured list or button size gives unlimited room.
    if (!(list_width > 0) || !(per_button > 0)) return ButtonRoom::unlimited();
    return ButtonRoom{list_width * static_cast<double>(rows), icon_button, per_button, icons_only};
}

ButtonRoom vertical_room(double viewer_height, double button_height) {
    if (!(viewer_height > 0) || !(button_height > 0)) return ButtonRoom::unlimited();
    return ButtonRoom{viewer_height, 0, button_height, true};
}

ButtonWidths horizontal_widths(double list_width, std::uint64_t entries, std::uint64_t icon_only, std::uint64_t rows,
                               double icon_button, double full_button, double min_button, bool icons_only) {
    ButtonWidths widths;
    rows = std::max<std::uint64_t>(rows, 1);
    icon_only = std::min(icon_only, entries);
    // Text buttons are used unless every button is icon-only: when some entries show text, or when
    // there are no icon-only entries at all, the empty list included.
    const bool text_buttons = !icons_only && (entries != icon_only || icon_only == 0);
    if (text_buttons) {
        // Text buttons share the width left after the icon-only buttons of one row: W 500, G 5, H
        // 1, R 1, D 40 gives 4 per row, 460 left, 115 each.
        const std::uint64_t per_row = std::max<std::uint64_t>(1, ceil_div(entries - icon_only, rows));
        widths.buttons_per_row = to_int32(per_row);
        const double left = list_width - icon_button * static_cast<double>(ceil_div(icon_only, rows));
        const double each = left / static_cast<double>(per_row);
        if (each > full_button) {
            widths.button_width = full_button;
        } else if (each < min_button) {
            widths.button_width = std::ceil(full_button / 2);
            widths.scrollable = true;
        } else {
            widths.button_width = std::floor(each);
            // Spare pixels are spread only when no icon-only buttons share the row: floor(W) minus
            // floor(each) times the buttons per row.
            if (icon_only == 0) {
                const double spare = std::floor(list_width) - std::floor(each) * static_cast<double>(per_row);
                widths.extra_width = to_int32(to_count(spare));
            }
        }
        return widths;
    }
    // Icon-only rows hold floor(W / D) buttons, at least 1. W 200 and D 48 give 4, so 9 entries
    // need 3 rows and scroll when R is 2.
    const std::uint64_t per_row = icon_button > 0 ? std::max<std::uint64_t>(1, to_count(list_width / icon_button)) : 1;
    widths.buttons_per_row = to_int32(per_row);
    widths.button_width = icon_button;
    widths.scrollable = list_width > 0 && ceil_div(entries, per_row) > rows;
    return widths;
}

}  // namespace task_sizing
