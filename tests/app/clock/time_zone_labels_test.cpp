// The further time zones of the clock's tooltip: labels, the zones the two
// settings name, and the line of one zone.

#include "app/clock/time_zone_labels.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app/presentation/system_time.h"
#include "../presentation/format_records.h"

namespace {

using datetime::DateTime;
using datetime::TimeZoneEntry;
using tray_clock::SelectedTimeZone;

// The label drops a leading offset part only when the display starts with "(UTC", in that letter
// case, and contains ") ". Everything up to the first ") " is removed, so "(UTC) " leaves an empty
// label.
TEST(ZoneLabel, LeadingOffsetIsDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"(UTC+09:00) Osaka, Sapporo, Tokyo", "Osaka, Sapporo, Tokyo"},
        {"(UTC) Coordinated Universal Time", "Coordinated Universal Time"},
        {"(UTC-10:00) Hawaii", "Hawaii"},
        {"(UTC+01:00) Brussels) Paris", "Brussels) Paris"},  // the first ") " only
        {"Tokyo Standard Time", "Tokyo Standard Time"},     // no offset part
        {"(UTC+01:00)Berlin", "(UTC+01:00)Berlin"},          // no ") "
        {"(utc+01:00) Berlin", "(utc+01:00) Berlin"},        // letter case counts
        {"(UTC", "(UTC"},
        {"(UT", "(UT"},
        {"", ""},
        {"(UTC) ", ""},
    };
    for (const auto& [display, label] : cases) EXPECT_EQ(tray_clock::zone_label(display), label) << display;
}

// Stands in for the system's zone list as key and display name. "No Offset Time" has a display
// without the "(UTC" prefix, so its label is the whole display name.
const std::vector<TimeZoneEntry> zone_list = {
    {"Hawaiian Standard Time", "(UTC-10:00) Hawaii", 600},
    {"UTC", "(UTC) Coordinated Universal Time", 0},
    {"Tokyo Standard Time", "(UTC+09:00) Osaka, Sapporo, Tokyo", -540},
    {"No Offset Time", "Somewhere Standard Time", -60},
};

// Zones come back in setting order, first then second, and a key named twice appears twice. Keys
// must match exactly: letter case or a trailing space makes a key match nothing, and so do
// path-like keys. When both settings are empty, the list is never read. Otherwise it is read once,
// even for two keys.
TEST(SelectedTimeZones, SettingsNameZonesByTheirKeys) {
    struct Case {
        std::string first, second;
        std::vector<SelectedTimeZone> expected;
        int reads;
    };
    const SelectedTimeZone tokyo{"Tokyo Standard Time", "Osaka, Sapporo, Tokyo"};
    const SelectedTimeZone hawaii{"Hawaiian Standard Time", "Hawaii"};
    const Case cases[] = {
        {"", "", {}, 0},
        {"", "Tokyo Standard Time", {tokyo}, 1},
        {"Hawaiian Standard Time", "Tokyo Standard Time", {hawaii, tokyo}, 1},
        {"Tokyo Standard Time", "Hawaiian Standard Time", {tokyo, hawaii}, 1},
        {"Tokyo Standard Time", "Tokyo Standard Time", {tokyo, tokyo}, 1},
        {"tokyo standard time", "Nowhere Standard Time", {}, 1},
        {"Tokyo Standard Time ", "No Offset Time", {{"No Offset Time", "Somewhere Standard Time"}}, 1},
        {"..\\..\\System\\CurrentControlSet", "Tokyo Standard Time\\..\\UTC", {}, 1},
    };
    for (const Case& c : cases) {
        // Counts how often selected_time_zones calls the list reader, to show that it calls it
        // once at most.
        int reads = 0;
        const auto zones = tray_clock::selected_time_zones(c.first, c.second, [&] {
            ++reads;
            return zone_list;
        });
        EXPECT_EQ(zones, c.expected) << c.first << " / " << c.second;
        EXPECT_EQ(reads, c.reads) << c.first << " / " << c.second;
    }
}

// Like time_of_day but with any date; the second is left at its default, so only hour and minute
// reach the line.
DateTime local_moment(int year, int month, int day, int hour, int minute, int day_of_week) {
    DateTime d;
    d.year = year, d.month = month, d.day = day, d.hour = hour, d.minute = minute, d.day_of_week = day_of_week;
    return d;
}

// Copies the en-US record and replaces only its short time pattern, which is the pattern
// zone_time_line formats the zone's time with.
datetime::DateTimeFormat format_of(std::string short_time) {
    datetime::DateTimeFormat f = tests::en_us_record();
    f.short_time_pattern = std::move(short_time);
    return f;
}

// The day in parentheses is appended when the zone's date differs from the local one in any of
// year, month or day, whether it is earlier or later. The time itself is the zone's hour and
// minute, formatted in the format passed in.
TEST(ZoneTimeLine, LabelTimeAndTheDayWhenTheDateDiffers) {
    const SelectedTimeZone tokyo{"Tokyo Standard Time", "Osaka, Sapporo, Tokyo"};
    const DateTime local = local_moment(2024, 3, 4, 23, 30, 1);  // Monday, shortly before midnight
    struct Case {
        DateTime zone;
        std::string expected;
    };
    const Case cases[] = {
        {local_moment(2024, 3, 5, 8, 30, 2), "Osaka, Sapporo, Tokyo: 8:30 AM (Tue)"},
        {local_moment(2024, 3, 4, 23, 45, 1), "Osaka, Sapporo, Tokyo: 11:45 PM"},
        {local_moment(2024, 3, 3, 13, 30, 0), "Osaka, Sapporo, Tokyo: 1:30 PM (Sun)"},
        {local_moment(2023, 3, 4, 23, 30, 6), "Osaka, Sapporo, Tokyo: 11:30 PM (Sat)"},  // another year only
    };
    for (const Case& c : cases) {
        std::string asked;
        const auto line = tray_clock::zone_time_line(tokyo, local, format_of("h:mm tt"), [&](std::string_view key) {
            asked = key;
            return std::optional<DateTime>(c.zone);
        });
        // The reader is asked with the zone's key, not with its label.
        EXPECT_EQ(asked, "Tokyo Standard Time");
        EXPECT_EQ(line, c.expected);
    }
    // The format given is used, not the clock's.
    EXPECT_EQ(tray_clock::zone_time_line(tokyo, local, format_of("HH:mm"),
                                         [](std::string_view) { return std::optional<DateTime>(local_moment(2024, 3, 4, 21, 5, 1)); }),
              "Osaka, Sapporo, Tokyo: 21:05");
    // A reader with no time for the zone gives no line at all, which is how tip_text comes to skip
    // such a zone.
    EXPECT_EQ(tray_clock::zone_time_line(tokyo, local, format_of("h:mm tt"),
                                         [](std::string_view) { return std::optional<DateTime>(); }),
              std::nullopt);
}

// The system's readers under the prefix: Tokyo keeps no daylight time, so
// its time is UTC + 9 h; an unknown or hostile key has no time.
TEST(ZoneTimeLine, SystemReadersFindTokyo) {
    // The second key walks out of the zone list by path and matches nothing, so only Tokyo is
    // selected.
    const auto zones = tray_clock::selected_time_zones("Tokyo Standard Time", "No Such Zone\\..\\UTC",
                                                       tray_clock::system_zone_list());
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].key, "Tokyo Standard Time");
    EXPECT_FALSE(zones[0].label.empty());
    // The label comes from the system's display name with its offset part already removed.
    EXPECT_FALSE(zones[0].label.starts_with("(UTC"));

    const tray_clock::ZoneTimeReader read = tray_clock::system_zone_time();
    SYSTEMTIME utc_now{};
    GetSystemTime(&utc_now);
    const std::optional<DateTime> tokyo = read("Tokyo Standard Time");
    ASSERT_TRUE(tokyo);
    EXPECT_EQ(tokyo->utc_offset_minutes, 540);
    const DateTime utc = datetime::from_system_time(utc_now);
    // Adding 2 * 1440 before taking % 1440 keeps the difference non-negative across midnight. For
    // example, Tokyo 08:00 and UTC 23:00 give (-900 + 2880) % 1440 = 540. The check allows one
    // minute because the minute can turn between the two reads.
    const int minutes_apart = ((tokyo->hour - utc.hour) * 60 + tokyo->minute - utc.minute + 2 * 1440) % 1440;
    EXPECT_LE(std::abs(minutes_apart - 540), 1);
    // An unknown key or an empty key yields no time rather than a default.
    EXPECT_FALSE(read("No Such Zone"));
    EXPECT_FALSE(read(""));
}

}  // namespace
