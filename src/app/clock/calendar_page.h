#pragma once
// One month of the calendar pop-up, worked out without Windows: which month
// a step count from today shows, the 42 day cells of its six weeks with the
// neighbouring months' days around it, the weekday headers, the first day
// of the week from the locale's text, and the markup of the whole pop-up
// with its texts escaped. The pop-up itself is calendar.h.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/record.h"

namespace calendar {

struct Month {
    std::int32_t year = 1;
    std::int32_t month = 1;  // 1 to 12

    bool operator==(const Month&) const = default;
};

// The month `offset` months after (or, negative, before) the given one;
// any offset works across years.
Month month_at_offset(Month from, std::int32_t offset);

// Gregorian: divisible by 4 and not by 100, or by 400.
bool is_leap_year(std::int32_t year);
std::int32_t days_in_month(Month month);
// 0 Sunday to 6 Saturday, by the Gregorian rule.
std::int32_t day_of_week(std::int32_t year, std::int32_t month, std::int32_t day);

// The first day of the week (0 Sunday to 6 Saturday) from the text of
// LOCALE_IFIRSTDAYOFWEEK ("0" Monday ... "5" Saturday, "6" Sunday); Monday
// for no text and for anything else.
std::int32_t first_day_of_week(std::optional<std::string_view> locale_text);

enum class CellKind : std::uint8_t {
    other_month,  // a day of the month before or after, greyed
    day,          // a day of the month shown
    today,        // today, highlighted
};

struct DayCell {
    std::int32_t day = 0;
    CellKind kind = CellKind::day;

    bool operator==(const DayCell&) const = default;
};

// The six weeks shown for the month: the last days of the month before
// so that the 1st falls under its weekday (none when the month begins on
// the first day of the week), the month, then the next month's first days.
// `today` is highlighted when it lies in the month shown.
std::array<DayCell, 42> month_cells(Month shown, std::int32_t first_day, std::int32_t today_year,
                                    std::int32_t today_month, std::int32_t today_day);

// The seven weekday headers, Sunday first: the shortest names, unless one of
// them is empty or two are equal; then the abbreviated names.
std::array<std::string, 7> weekday_headers(const std::array<std::string, 7>& shortest,
                                           const std::array<std::string, 7>& abbreviated);

// Where the pop-up opens beside the clock, away from the bar's edge:
// "Right" of a left bar, "Bottom" of a top bar, "Left" of a right bar,
// "Top" of a bottom bar.
std::string_view placement_word(zq_settings::AppBarEdge edge);

// A GetSysColor value (red in the low byte) as "#FFRRGGBB".
std::string colour_text(std::uint32_t colorref);

// "&" "<" ">" and the double quote as the XML entities.
std::string xml_escape(std::string_view text);

// The system colours of the pop-up, as colour texts.
struct Colours {
    std::string window;          // COLOR_WINDOW
    std::string window_text;     // COLOR_WINDOWTEXT
    std::string grey_text;       // COLOR_GRAYTEXT
    std::string highlight;       // COLOR_HIGHLIGHT
    std::string highlight_text;  // COLOR_HIGHLIGHTTEXT
    std::string window_frame;    // COLOR_WINDOWFRAME
    std::string button_face;     // COLOR_BTNFACE
};

// Everything one month's pop-up shows.
struct Page {
    std::string placement;  // placement_word
    std::string title;      // month and year
    std::string today_text;  // today's long date
    std::array<std::string, 7> headers;  // in column order (first day first)
    std::array<DayCell, 42> cells;
    Colours colours;
};

// The pop-up's markup: a Popup holding a bordered panel with the title
// between the "Previous" and "Next" buttons, a seven-column grid of the
// headers and the day cells, and the "Today" line. Every text is escaped
// and written as element content, where neither markup nor a markup
// extension ("{...}") is read from it.
std::string page_markup(const Page& page);

}  // namespace calendar
