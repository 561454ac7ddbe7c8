// What the clock shows, without Windows: its format from the settings, the
// tick's interval, the stamps that keep ticks from setting what did not
// change, and the tooltip.

#include "app/clock/clock_text.h"

#include <gtest/gtest.h>

#include "app/presentation/datetime_format.h"
#include "../presentation/format_records.h"

namespace {

using datetime::DateTime;
using datetime::DateTimeFormat;

// Gives the en-US format record that every case here starts from; its long time pattern is
// "h:mm:ss tt", which the settings test expects to survive every settings combination.
DateTimeFormat en_us() { return tests::en_us_record(); }

// Builds a moment on Tuesday, 5 March 2024 (day_of_week 2) at the given time; the fields it leaves
// out, such as the fraction, keep DateTime's defaults, which the TimeStamp test relies on.
DateTime time_of_day(int hour, int minute, int second) {
    DateTime d;
    d.year = 2024, d.month = 3, d.day = 5, d.hour = hour, d.minute = minute, d.second = second, d.day_of_week = 2;
    return d;
}

// One row per settings combination; the first six value fields are copied into the Settings fields
// of the same meaning in the loop below.
struct SettingsCase {
    const char* name;
    bool seconds, override_format;
    std::string format;
    bool override_designators;
    std::string am, pm;
    std::string morning, evening;  // "t" at 9:05:07 and at 21:05:07
};

TEST(ClockFormatFromSettings, SecondsOwnFormatAndDesignators) {
    const SettingsCase cases[] = {
        {"locale", false, false, "", false, "", "", "9:05 AM", "9:05 PM"},
        {"seconds", true, false, "", false, "", "", "9:05:07 AM", "9:05:07 PM"},
        {"own format off", false, false, "HH:mm", false, "", "", "9:05 AM", "9:05 PM"},
        {"own format", false, true, "HH:mm", false, "", "", "09:05", "21:05"},
        {"own format wins over seconds", true, true, "ddd h:mm tt", false, "", "", "Tue 9:05 AM", "Tue 9:05 PM"},
        {"empty own format keeps seconds", true, true, "", false, "", "", "9:05:07 AM", "9:05:07 PM"},
        {"two lines", false, true, "HH:mm\\nddd", false, "", "", "09:05\nTue", "21:05\nTue"},
        {"morning designator only", false, false, "", true, "a.m.", "", "9:05 a.m.", "9:05 PM"},
        {"both designators", false, false, "", true, "vorm.", "nachm.", "9:05 vorm.", "9:05 nachm."},
        {"designators off", false, false, "", false, "a.m.", "p.m.", "9:05 AM", "9:05 PM"},
    };
    // Each case reads the format through the "t" specifier, so what is checked is the short time
    // pattern that clock_format_from derives. For example, "own format off" shows that
    // clock_format alone changes nothing until override_clock_format is set. "morning designator
    // only" shows that an empty PM designator falls back to the locale's "PM".
    for (const SettingsCase& c : cases) {
        zq_settings::Settings s;
        s.show_clock_seconds = c.seconds;
        s.override_clock_format = c.override_format;
        s.clock_format = c.format;
        s.override_ampm_designators = c.override_designators;
        s.am_designator = c.am;
        s.pm_designator = c.pm;
        const DateTimeFormat f = tray_clock::clock_format_from(en_us(), s);
        EXPECT_EQ(datetime::format(time_of_day(9, 5, 7), "t", f), c.morning) << c.name;
        EXPECT_EQ(datetime::format(time_of_day(21, 5, 7), "t", f), c.evening) << c.name;
        // The long time pattern stays the locale's.
        EXPECT_EQ(f.long_time_pattern, "h:mm:ss tt") << c.name;
    }
}

// Only a backslash followed by a lowercase n becomes a line feed. A backslash cannot escape
// another backslash, so in "\\\\n" the first one stays and the second one joins the n. A lone
// trailing backslash, "\\t" and "\\N" are all kept as they are.
TEST(UnescapeNewlines, BackslashNBecomesALineFeed) {
    EXPECT_EQ(tray_clock::unescape_newlines("a\\nb\\n"), "a\nb\n");
    EXPECT_EQ(tray_clock::unescape_newlines("\\\\n"), "\\\n");
    EXPECT_EQ(tray_clock::unescape_newlines("\\t\\"), "\\t\\");
    EXPECT_EQ(tray_clock::unescape_newlines("n\\N"), "n\\N");
}

// From the table, the interval is 1015 minus the milliseconds already past in the second. For
// example, 500 gives 515 and 984 gives 31. Values of 999 and above, up to 0xFFFFFFFF, all give 16,
// so the subtraction never wraps.
TEST(TickInterval, FifteenMillisecondsAfterTheNextSecond) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 1015}, {1, 1014}, {500, 515}, {984, 31}, {999, 16}, {1000, 16}, {1500, 16}, {0xFFFFFFFF, 16}};
    for (const auto& [milliseconds, interval] : cases)
        EXPECT_EQ(tray_clock::tick_interval_ms(milliseconds), interval) << milliseconds;
}

// take returns true when the compared fields differ from the previous take and records the new
// value. With 5, a change of minute or of day counts. With 6, a change of second counts but the
// fraction does not. The first take, and any take after valid is cleared, always returns true.
TEST(TimeStamp, ChangesOnlyWhenTheTakenFieldsChange) {
    tray_clock::TimeStamp minute;
    EXPECT_TRUE(minute.take(time_of_day(9, 5, 7), 5));
    EXPECT_FALSE(minute.take(time_of_day(9, 5, 59), 5));  // same minute
    EXPECT_TRUE(minute.take(time_of_day(9, 6, 0), 5));
    DateTime next_day = time_of_day(9, 6, 0);
    next_day.day = 6;
    EXPECT_TRUE(minute.take(next_day, 5));
    minute.valid = false;
    EXPECT_TRUE(minute.take(next_day, 5));

    tray_clock::TimeStamp second;
    EXPECT_TRUE(second.take(time_of_day(9, 5, 7), 6));
    DateTime later = time_of_day(9, 5, 7);
    later.fraction = 9'990'000;
    EXPECT_FALSE(second.take(later, 6));  // the fraction does not count
    EXPECT_TRUE(second.take(time_of_day(9, 5, 8), 6));
}

// The tip is the long date followed by one line per zone that has a time. "Gone" gets no time and
// is left out. Tokyo's date differs, so it gets "(Wed)". The zone times use the locale's "h:mm
// tt", not the clock's "HH:mm". With no zones, only the date remains.
TEST(TipText, LongDateThenOneLinePerZone) {
    DateTimeFormat clock = tray_clock::clock_format_from(en_us(), [] {
        zq_settings::Settings s;
        s.override_clock_format = true;
        s.clock_format = "HH:mm";
        return s;
    }());
    const std::vector<tray_clock::SelectedTimeZone> zones = {
        {"Tokyo Standard Time", "Osaka, Sapporo, Tokyo"}, {"Gone Time", "Gone"}, {"UTC", "Coordinated Universal Time"}};
    const auto zone_time = [](std::string_view key) -> std::optional<DateTime> {
        if (key == "Tokyo Standard Time") {
            DateTime t = time_of_day(7, 5, 0);
            t.day = 6, t.day_of_week = 3;
            return t;
        }
        if (key == "UTC") return time_of_day(22, 5, 0);
        return std::nullopt;
    };
    EXPECT_EQ(tray_clock::tip_text(time_of_day(22, 5, 0), clock, zones, en_us(), zone_time),
              "Tuesday, March 5, 2024\nOsaka, Sapporo, Tokyo: 7:05 AM (Wed)\nCoordinated Universal Time: 10:05 PM");
    EXPECT_EQ(tray_clock::tip_text(time_of_day(22, 5, 0), clock, {}, en_us(), zone_time), "Tuesday, March 5, 2024");
}

}  // namespace
