/*
 * Works out one month of the calendar pop-up without calling Windows. Month steps use floor
 * division, so negative offsets cross year boundaries correctly. The weekday comes from a
 * Gregorian formula, and it fixes how many of the previous month's days start the 42-cell grid.
 * The weekday headers, colour texts and placement word are also chosen here. page_markup collects
 * all of this from a Page into one Popup markup string. Each locale text is escaped and prefixed
 * with "{}", so it is read literally. No state is kept; every function depends only on its
 * arguments.
 */
#include "app/clock/calendar_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace calendar {

namespace {

// Floor division and its non-negative remainder.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// C++ division truncates toward zero. floor_div subtracts one when there is a remainder and the
// signs differ, so floor_mod(-1, 12) is -1 - (-1)*12 = 11 rather than the -1 that % gives. For a
// positive divisor the result is never negative.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// A locale text in an attribute: "{}" first, so that no text is read as a
// markup extension, whatever it begins with.
std::string attribute_text(std::string_view text) { return "{}" + xml_escape(text); }

}  // namespace

// Counts months from year zero, with January of year y at 12y. From March 2024 with offset -3: n =
// -3 + 3 + 24288 - 1 = 24287, which gives year 2023 and remainder 11, i.e. month 12, December
// 2023. The 64-bit sum keeps extreme offsets from overflowing.
Month month_at_offset(Month from, std::int32_t offset) {
    const std::int64_t n = std::int64_t{offset} + from.month + std::int64_t{12} * from.year - 1;
    return {static_cast<std::int32_t>(floor_div(n, 12)), static_cast<std::int32_t>(floor_mod(n, 12) + 1)};
}

bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t days_in_month(Month month) {
    static constexpr std::int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The clamp keeps a bad month from reading outside the table: 0 reads as January and 13 as
    // December.
    const std::int32_t index = std::clamp(month.month, 1, 12) - 1;
    return index == 1 && is_leap_year(month.year) ? 29 : lengths[index];
}

// January and February count as months of the previous year, so the leap day falls at the end of
// the counted year. For 1 January 2024: y = 2023, sum = 2023 + 505 - 20 + 5 + 0 + 1 = 2514, and
// 2514 mod 7 is 1, Monday.
std::int32_t day_of_week(std::int32_t year, std::int32_t month, std::int32_t day) {
    static constexpr std::int32_t t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const std::int64_t y = std::int64_t{year} - (month < 3 ? 1 : 0);
    const std::int64_t sum = y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400) +
                             t[std::clamp(month, 1, 12) - 1] + day;
    return static_cast<std::int32_t>(floor_mod(sum, 7));
}

std::int32_t first_day_of_week(std::optional<std::string_view> locale_text) {
    constexpr std::int32_t monday = 1;
    // Only the first character is read; anything outside "0" to "6" also falls back to Monday.
    if (!locale_text || locale_text->empty()) return monday;
    const std::int32_t v = (*locale_text)[0] - '0';
    if (v >= 0 && v <= 5) return v + 1;
    if (v == 6) return 0;
    return monday;
}

std::array<DayCell, 42> month_cells(Month shown, std::int32_t first_day, std::int32_t today_year,
                                    std::int32_t today_month, std::int32_t today_day) {
    // The number of previous-month days before the 1st. January 2024 starts on a Monday, so with
    // Monday first this is 0; with Sunday first (0) it is 1, and cell 0 shows 31 December.
    const std::int32_t leading = floor_mod(day_of_week(shown.year, shown.month, 1) - first_day + 7, 7);
    const std::int32_t previous_length = days_in_month(month_at_offset(shown, -1));
    const std::int32_t length = days_in_month(shown);
    const bool this_month = shown.year == today_year && shown.month == today_month;
    std::array<DayCell, 42> cells;
    for (std::int32_t j = 0; j < 42; ++j) {
        DayCell& cell = cells[static_cast<std::size_t>(j)];
        if (j < leading) {
            // Fills with the previous month's last days in ascending order: with 3 leading cells
            // and a 31-day month before, cells 0 to 2 are 29, 30 and 31.
            cell = {previous_length - leading + j + 1, CellKind::other_month};
        } else if (j - leading < length) {
            const std::int32_t day = j - leading + 1;
            // Today is marked only when the shown month is today's year and month.
            cell = {day, this_month && day == today_day ? CellKind::today : CellKind::day};
        } else {
            // Trailing days restart at 1. At most 6 leading plus 31 days is 37, so 42 cells always
            // hold the whole month.
            cell = {j - leading - length + 1, CellKind::other_month};
        }
    }
    return cells;
}

std::array<std::string, 7> weekday_headers(const std::array<std::string, 7>& shortest,
                                           const std::array<std::string, 7>& abbreviated) {
    const std::set<std::string> distinct(shortest.begin(), shortest.end());
    // The set shrinks below seven when two names are equal, and an empty name is checked
    // separately. The abbreviated names are returned without any such check.
    const bool usable = distinct.size() == shortest.size() && !distinct.contains(std::string());
    return usable ? shortest : abbreviated;
}

std::string_view placement_word(zq_settings::AppBarEdge edge) {
    switch (edge) {
    case zq_settings::AppBarEdge::Left: return "Right";
    case zq_settings::AppBarEdge::Top: return "Bottom";
    case zq_settings::AppBarEdge::Right: return "Left";
    // Covers Bottom and any other edge value.
    default: return "Top";
    }
}

std::string colour_text(std::uint32_t colorref) {
    // COLORREF keeps red in the low byte. 0x00FF8000 gives red 00, green 80 and blue FF, written
    // as "#FF0080FF" with opaque alpha.
    return fmt::format("#FF{:02X}{:02X}{:02X}", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The UniformGrid gets the 7 headers and then the 42 cells, so its 49 children fill seven rows
// with the headers on top. The previous and next arrows are docked before the title, so the title,
// as the DockPanel's last child, fills the middle. The arrow template is formatted at run time
// through fmt::runtime, and its glyphs are character references inserted as markup, not as text.
std::string page_markup(const Page& page) {
    const Colours& c = page.colours;
    std::string cells;
    for (const std::string& header : page.headers)
        cells += fmt::format(R"(<TextBlock Text="{}" Foreground="{}" HorizontalAlignment="Center" Margin="0,0,0,3"/>)",
                             attribute_text(header), c.grey_text);
    for (const DayCell& cell : page.cells) {
        const bool today = cell.kind == CellKind::today;
        const std::string& foreground =
            today ? c.highlight_text : (cell.kind == CellKind::day ? c.window_text : c.grey_text);
        cells += fmt::format(
            R"(<Border Background="{}" Width="26" Height="20"><TextBlock Text="{}" Foreground="{}" )"
            R"(HorizontalAlignment="Center" VerticalAlignment="Center"/></Border>)",
            today ? c.highlight : std::string("Transparent"), cell.day, foreground);
    }
    const std::string arrow = R"(<Border DockPanel.Dock="{}" Background="{}" Width="24" Height="20" )"
                              R"(MouseLeftButtonDown="{}"><TextBlock Text="{}" Foreground="{}" )"
                              R"(HorizontalAlignment="Center" VerticalAlignment="Center" FontSize="9"/></Border>)";
    return fmt::format(
        R"(<Popup xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" )"
        R"(xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" Placement="{placement}">)"
        R"(<Border Background="{window}" BorderBrush="{frame}" BorderThickness="1" Padding="8,6,8,8">)"
        R"(<Border.Resources><Style TargetType="TextBlock"><Setter Property="FontFamily" Value="Segoe UI"/>)"
        R"(<Setter Property="FontSize" Value="12"/></Style></Border.Resources>)"
        R"(<StackPanel Orientation="Vertical"><DockPanel Margin="0,0,0,6">{previous}{next})"
        R"(<TextBlock Text="{title}" Foreground="{text}" FontWeight="Bold" HorizontalAlignment="Center" )"
        R"(VerticalAlignment="Center"/></DockPanel>)"
        R"(<UniformGrid Columns="7">{cells}</UniformGrid>)"
        R"(<Border Background="Transparent" Margin="0,6,0,0" MouseLeftButtonDown="Today">)"
        R"(<TextBlock Text="{today}" Foreground="{text}" HorizontalAlignment="Center"/></Border>)"
        R"(</StackPanel></Border></Popup>)",
        fmt::arg("placement", page.placement), fmt::arg("window", c.window), fmt::arg("frame", c.window_frame),
        fmt::arg("previous", fmt::format(fmt::runtime(arrow), "Left", c.button_face, "Previous", "&#x25C0;", c.window_text)),
        fmt::arg("next", fmt::format(fmt::runtime(arrow), "Right", c.button_face, "Next", "&#x25B6;", c.window_text)),
        fmt::arg("title", attribute_text(page.title)), fmt::arg("text", c.window_text), fmt::arg("cells", cells),
        fmt::arg("today", attribute_text(page.today_text)));
}

}  // namespace calendar
