#pragma once
// The arithmetic of task button sizing: how wide the buttons of a task list
// are, how many fit on a row, how many the list holds before grouping
// starts, and whether it scrolls. `TaskList::update_layout` reads the sizes
// of the last layout pass and the theme's button sizes, calls these and
// writes the results into the list's properties. Pure functions.
//
// Names: R rows, M the button margins (left + right), u = button width + M
// (a full button), v = minimum width + M (the smallest text button), D the
// width of an icon-only button, G entries, H icon-only entries, W the width
// of the items control.

#include <cstdint>

#include "app/tasks/task_items.h"
#include "xaml/types/value.h"

namespace task_sizing {

// A floating result as a count: truncated toward zero; negative values and
// NaN give 0, values beyond the unsigned 64-bit range the largest value.
std::uint64_t to_count(double value);

// The taskbar's "Rows" value as a row count: a number raised to at least 1
// and truncated (NaN counts as 1); anything else gives 1.
std::uint64_t row_count(const xaml::Value& rows);

// D = M + the largest of ceil(c) (the measured width of a button showing only
// its icon, 0 until known), the whole number nearest to the list's height
// over the rows (halves away from zero) and 16.
double icon_button_width(double margins, double icon_content, double list_height, std::uint64_t rows);

// The room of a horizontal list A wide with R rows: icon-only buttons of D,
// text buttons of at least v; with every button icon-only (`icons_only`),
// D for all of them.
ButtonRoom horizontal_room(double list_width, std::uint64_t rows, double icon_button, double min_button,
                           bool icons_only);
// The room of a vertical list: as many buttons of the first laid-out
// button's height as fit in the scroll viewer's height, at least 1.
ButtonRoom vertical_room(double viewer_height, double button_height);

struct ButtonWidths {
    double button_width = 0;
    std::int32_t buttons_per_row = 1;
    std::int32_t extra_width = 0;  // spare pixels spread over a row
    bool scrollable = false;
};

// The widths on a horizontal bar for G entries of which H are icon-only.
ButtonWidths horizontal_widths(double list_width, std::uint64_t entries, std::uint64_t icon_only, std::uint64_t rows,
                               double icon_button, double full_button, double min_button, bool icons_only);

}  // namespace task_sizing
