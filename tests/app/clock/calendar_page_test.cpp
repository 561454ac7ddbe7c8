// One month of the calendar: the month a step count shows, the six weeks of
// day cells, the headers, the first day of the week, and the texts of the
// markup.

#include "app/clock/calendar_page.h"

#include <gtest/gtest.h>

namespace {

using calendar::CellKind;
using calendar::DayCell;
using calendar::Month;

// Each case steps `from` by `offset` months with the year carrying. For example, January 2024 back
// 13 gives December 2022: month index 2024·12 + 0 − 13 = 24275, which is year 2022, index 11. The
// int32 extremes check that the sum doesn't wrap. 2147483647 = 12·178956970 + 7 moves March to
// October. The minimum is −12·178956971 + 4, which floors down a year and lands on July. Year 0 is
// reachable.
TEST(CalendarMonth, StepsAcrossYears) {
    struct Case {
        Month from;
        std::int32_t offset;
        Month expected;
    };
    const Case cases[] = {
        {{2024, 1}, -13, {2022, 12}}, {{2024, 1}, -1, {2023, 12}},  {{2024, 12}, 1, {2025, 1}},
        {{2024, 3}, 0, {2024, 3}},    {{2024, 3}, -26, {2022, 1}},  {{2024, 3}, 1200, {2124, 3}},
        {{2024, 3}, -12 * 2024, {0, 3}}, {{2024, 3}, 2147483647, {2024 + 178956970, 10}},
        {{2024, 3}, -2147483647 - 1, {2024 - 178956971, 7}},
    };
    for (const Case& c : cases) {
        const Month got = calendar::month_at_offset(c.from, c.offset);
        EXPECT_EQ(got, c.expected) << c.from.year << "-" << c.from.month << " " << c.offset << " gives " << got.year
                                   << "-" << got.month;
    }
}

// Leap years follow the Gregorian century rule: 1900 is common, 2000 is leap. Day-of-week checks
// cover dates on both sides of a leap day and across centuries.
TEST(CalendarMonth, LeapYearsLengthsAndWeekdays) {
    EXPECT_TRUE(calendar::is_leap_year(2024));
    EXPECT_TRUE(calendar::is_leap_year(2000));
    EXPECT_FALSE(calendar::is_leap_year(1900));
    EXPECT_FALSE(calendar::is_leap_year(2023));
    EXPECT_EQ(calendar::days_in_month({2024, 2}), 29);
    EXPECT_EQ(calendar::days_in_month({2100, 2}), 28);
    EXPECT_EQ(calendar::days_in_month({2000, 2}), 29);
    EXPECT_EQ(calendar::days_in_month({2023, 4}), 30);
    EXPECT_EQ(calendar::days_in_month({2023, 12}), 31);
    // 0 Sunday ... 6 Saturday.
    EXPECT_EQ(calendar::day_of_week(2024, 1, 1), 1);
    EXPECT_EQ(calendar::day_of_week(2000, 2, 29), 2);
    EXPECT_EQ(calendar::day_of_week(1970, 1, 1), 4);
    EXPECT_EQ(calendar::day_of_week(2023, 10, 1), 0);
    EXPECT_EQ(calendar::day_of_week(2024, 3, 1), 5);
    EXPECT_EQ(calendar::day_of_week(1900, 3, 1), 4);
}

TEST(CalendarMonth, FirstDayOfWeekFromTheLocale) {
    // The locale text counts 0 for Monday through 6 for Sunday, and the result counts 0 for
    // Sunday, so a digit d gives (d + 1) mod 7. A missing value, or anything that is not a single
    // digit 0 to 6, gives Monday (1).
    const std::pair<std::optional<std::string_view>, std::int32_t> cases[] = {
        {std::nullopt, 1}, {"", 1}, {"0", 1}, {"1", 2}, {"5", 6}, {"6", 0}, {"7", 1}, {"x", 1}, {"-1", 1}};
    for (const auto& [text, day] : cases) EXPECT_EQ(calendar::first_day_of_week(text), day) << text.value_or("none");
}

// Collects the day numbers of `count` cells starting at `from`, so that a run of the 42-cell grid
// can be compared in one check.
std::vector<std::int32_t> days(const std::array<DayCell, 42>& cells, std::size_t from, std::size_t count) {
    std::vector<std::int32_t> out;
    for (std::size_t i = from; i < from + count; ++i) out.push_back(cells[i].day);
    return out;
}

// March 2024 begins on a Friday after a leap February.
TEST(CalendarCells, LeadingDaysOfALeapFebruary) {
    // The arguments after the first day of the week are today's year, month and day, here 5 March
    // 2024. 1 March is a Friday (5), so Monday first leaves 4 leading cells and Sunday first
    // leaves 5. With 4 leading cells, the 5th sits at cell 8 and the 31st at cell 34, and April
    // fills the rest.
    const auto monday_first = calendar::month_cells({2024, 3}, 1, 2024, 3, 5);
    EXPECT_EQ(days(monday_first, 0, 5), (std::vector<std::int32_t>{26, 27, 28, 29, 1}));
    EXPECT_EQ(monday_first[3], (DayCell{29, CellKind::other_month}));
    EXPECT_EQ(monday_first[4], (DayCell{1, CellKind::day}));
    EXPECT_EQ(monday_first[8], (DayCell{5, CellKind::today}));
    EXPECT_EQ(monday_first[34], (DayCell{31, CellKind::day}));
    EXPECT_EQ(days(monday_first, 35, 7), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
    for (std::size_t i = 35; i < 42; ++i) EXPECT_EQ(monday_first[i].kind, CellKind::other_month);

    const auto sunday_first = calendar::month_cells({2024, 3}, 0, 2024, 3, 5);
    EXPECT_EQ(days(sunday_first, 0, 6), (std::vector<std::int32_t>{25, 26, 27, 28, 29, 1}));
    // Today is marked only in its own month and year: March 2023 shows a 5th but no today cell.
    const auto common_year = calendar::month_cells({2023, 3}, 1, 2024, 3, 5);  // 1 March 2023: Wednesday
    EXPECT_EQ(days(common_year, 0, 3), (std::vector<std::int32_t>{27, 28, 1}));
    for (const DayCell& cell : common_year) EXPECT_NE(cell.kind, CellKind::today);
}

// September 2024 begins on a Sunday: no leading days with Sunday first,
// six with Monday first.
TEST(CalendarCells, MonthBeginningOnTheFirstDayOfTheWeek) {
    // With no leading days, September's 30 days fill cells 0 to 29. The remaining 12 of the 42
    // cells are October's 1 to 12.
    const auto sunday_first = calendar::month_cells({2024, 9}, 0, 2024, 3, 5);
    for (std::int32_t d = 1; d <= 30; ++d)
        EXPECT_EQ(sunday_first[static_cast<std::size_t>(d - 1)], (DayCell{d, CellKind::day}));
    EXPECT_EQ(days(sunday_first, 30, 12), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const auto monday_first = calendar::month_cells({2024, 9}, 1, 2024, 9, 30);
    EXPECT_EQ(days(monday_first, 0, 7), (std::vector<std::int32_t>{26, 27, 28, 29, 30, 31, 1}));
    EXPECT_EQ(monday_first[35], (DayCell{30, CellKind::today}));
    EXPECT_EQ(monday_first[36], (DayCell{1, CellKind::other_month}));
    // January's leading days are December's.
    const auto january = calendar::month_cells({2023, 1}, 1, 2024, 3, 5);  // 1 January 2023: Sunday
    EXPECT_EQ(days(january, 0, 7), (std::vector<std::int32_t>{26, 27, 28, 29, 30, 31, 1}));
}

// Headers use the shortest names unless any of them is empty or two are equal. In either case all
// seven switch to the abbreviated names together.
TEST(CalendarHeaders, ShortestNamesUnlessEmptyOrRepeated) {
    const std::array<std::string, 7> shortest = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    const std::array<std::string, 7> abbreviated = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    EXPECT_EQ(calendar::weekday_headers(shortest, abbreviated), shortest);
    auto repeated = shortest;
    repeated[4] = "Tu";
    EXPECT_EQ(calendar::weekday_headers(repeated, abbreviated), abbreviated);
    auto missing = shortest;
    missing[0].clear();
    EXPECT_EQ(calendar::weekday_headers(missing, abbreviated), abbreviated);
}

TEST(CalendarTexts, PlacementColoursAndEscapes) {
    using zq_settings::AppBarEdge;
    // The word names the side opposite the bar's edge.
    EXPECT_EQ(calendar::placement_word(AppBarEdge::Left), "Right");
    EXPECT_EQ(calendar::placement_word(AppBarEdge::Top), "Bottom");
    EXPECT_EQ(calendar::placement_word(AppBarEdge::Right), "Left");
    EXPECT_EQ(calendar::placement_word(AppBarEdge::Bottom), "Top");
    // Input is read as 0x00BBGGRR and written as #AARRGGBB with alpha forced to FF. So 0x00332211
    // gives red 11, green 22, blue 33, and the top byte is ignored.
    EXPECT_EQ(calendar::colour_text(0x00332211), "#FF112233");
    EXPECT_EQ(calendar::colour_text(0xFFFFFFFF), "#FFFFFFFF");
    // Ampersand, angle brackets and double quotes are escaped; the apostrophe is kept as it is.
    EXPECT_EQ(calendar::xml_escape(R"(a&b<c>"d"'e)"), "a&amp;b&lt;c&gt;&quot;d&quot;'e");
}

}  // namespace
