// The list of time zones and the time of a zone.

#include "app/presentation/time_zones.h"

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/presentation/datetime_format.h"
#include "format_records.h"

namespace {

using datetime::DateTime;
using datetime::TimeZoneEntry;
using datetime::TimeZoneRecord;

bool in_list_order(const TimeZoneEntry& a, const TimeZoneEntry& b) {
    if (a.bias != b.bias) return a.bias > b.bias;
    return std::lexicographical_compare(a.display_name.begin(), a.display_name.end(), b.display_name.begin(),
                                        b.display_name.end(), [](char x, char y) {
                                            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                        });
}

TEST(TimeZoneList, RecordsBecomeEntriesInListOrder) {
    const std::vector<TimeZoneRecord> records = {
        {"Tokyo Standard Time", "Tokyo Standard Time", -540},
        {"", "Nameless Standard Time", 0},  // left out
        {"W. Europe Standard Time", "W. Europe Standard Time", -60},
        {"Romance Standard Time", "Romance Standard Time", -60},
        {"Hawaiian Standard Time", "Hawaiian Standard Time", 600},
        {"No Display Time", "No Display Standard Time", -60},
        {"UTC", "Coordinated Universal Time", 0},
    };
    int reads = 0;
    const auto zones = datetime::collect_time_zones(
        [&](std::uint32_t index) -> std::optional<TimeZoneRecord> {
            ++reads;
            if (index >= records.size()) return std::nullopt;
            return records[index];
        },
        [](const std::string& key) -> std::string {
            if (key == "No Display Time") return "";
            if (key == "W. Europe Standard Time") return "(UTC+01:00) Amsterdam, Berlin";
            if (key == "Romance Standard Time") return "(UTC+01:00) Brussels, Copenhagen";
            return "(" + key + ")";
        });
    EXPECT_EQ(reads, 8);  // up to the first index without a record
    const std::vector<TimeZoneEntry> expected = {
        {"Hawaiian Standard Time", "(Hawaiian Standard Time)", 600},
        {"UTC", "(UTC)", 0},
        {"W. Europe Standard Time", "(UTC+01:00) Amsterdam, Berlin", -60},
        {"Romance Standard Time", "(UTC+01:00) Brussels, Copenhagen", -60},
        {"No Display Time", "No Display Standard Time", -60},  // its standard name
        {"Tokyo Standard Time", "(Tokyo Standard Time)", -540},
    };
    EXPECT_EQ(zones, expected);
}

TEST(TimeZoneList, AtMostAThousandRecordsAreRead) {
    int reads = 0;
    const auto zones = datetime::collect_time_zones(
        [&](std::uint32_t index) -> std::optional<TimeZoneRecord> {
            ++reads;
            return TimeZoneRecord{"Zone " + std::to_string(index), "", static_cast<std::int32_t>(index % 7)};
        },
        [](const std::string& key) { return key; });
    EXPECT_EQ(reads, 1000);
    ASSERT_EQ(zones.size(), 1000u);
    std::set<std::string> keys;
    for (const auto& zone : zones) keys.insert(zone.key_name);
    EXPECT_EQ(keys.count("Zone 999"), 1u);
    EXPECT_EQ(keys.count("Zone 1000"), 0u);
}

TEST(TimeZoneList, SortByBiasThenDisplayBytesKeepingEqualEntries) {
    std::vector<TimeZoneEntry> zones = {
        {"a", "(UTC+01:00) b", -60},
        {"b", "(UTC+01:00) B", -60},   // upper case sorts before lower case
        {"c", "(UTC+01:00) \xC3\x84", -60},  // bytes above 0x7F after ASCII
        {"d", "(UTC+01:00) Z", -60},
        {"e", "(UTC+01:00) B, C", -60},  // a prefix first
        {"f", "(UTC-05:00) x", 300},
        {"g", "(UTC+01:00) b", -60},   // equal to "a": stays after it
        {"h", "(UTC+14:00) y", -840},
    };
    datetime::sort_time_zones(zones);
    std::string order;
    for (const auto& zone : zones) order += zone.key_name;
    EXPECT_EQ(order, "fbedagch");

    // Many equal entries, as a system with zones of one name and bias lists
    // them, keep the order they were listed in.
    std::vector<TimeZoneEntry> many;
    for (int i = 0; i < 300; ++i)
        many.push_back({std::to_string(i), i % 3 == 0 ? "(UTC) A" : "(UTC) B", i % 2 == 0 ? 0 : -60});
    datetime::sort_time_zones(many);
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end(), in_list_order));
    const auto reordered = std::adjacent_find(many.begin(), many.end(), [](const auto& a, const auto& b) {
        return a.bias == b.bias && a.display_name == b.display_name && std::stoi(a.key_name) > std::stoi(b.key_name);
    });
    EXPECT_TRUE(reordered == many.end()) << "listed order lost at " << reordered - many.begin();
}

TEST(TimeZoneOffset, FromTheSameMomentInUtcAndInTheZone) {
    struct Case {
        DateTime utc;
        DateTime zone;
        std::int32_t offset;
    };
    const Case cases[] = {
        {{2024, 3, 5, 13, 7}, {2024, 3, 5, 14, 7}, 60},
        {{2024, 3, 5, 20, 0}, {2024, 3, 6, 10, 0}, 840},             // the next day
        {{2024, 3, 5, 5, 0}, {2024, 3, 4, 19, 0}, -600},             // the day before
        {{2024, 12, 31, 23, 30}, {2025, 1, 1, 5, 0}, 330},           // the next year
        {{2024, 3, 1, 2, 0}, {2024, 2, 29, 14, 0}, -720},            // the month before
        {{2024, 3, 5, 12, 0}, {2024, 3, 5, 12, 45}, 45},
        {{2024, 3, 5, 12, 0}, {2024, 3, 5, 2, 30}, -570},
    };
    for (const auto& c : cases) EXPECT_EQ(datetime::zone_offset_minutes(c.utc, c.zone), c.offset) << c.offset;
}

// The zones of the system. The zone data asserted here is Wine's, which
// matches Windows' for these zones.
TEST(SystemTimeZones, ListedSortedAndNamed) {
    const auto zones = datetime::time_zones();
    ASSERT_FALSE(zones.empty());
    EXPECT_LE(zones.size(), datetime::max_time_zone_records);
    for (const auto& zone : zones) {
        EXPECT_FALSE(zone.key_name.empty());
        EXPECT_FALSE(zone.display_name.empty()) << zone.key_name;
    }
    EXPECT_TRUE(std::is_sorted(zones.begin(), zones.end(), in_list_order));

    const auto europe = std::find_if(zones.begin(), zones.end(),
                                     [](const TimeZoneEntry& z) { return z.key_name == "W. Europe Standard Time"; });
    ASSERT_NE(europe, zones.end());
    EXPECT_EQ(europe->bias, -60);
    EXPECT_EQ(europe->display_name.rfind("(UTC+01:00) ", 0), 0u) << europe->display_name;
    EXPECT_EQ(europe->display_name, datetime::time_zone_display_name("W. Europe Standard Time"));
    EXPECT_EQ(datetime::time_zone_display_name("No Such Zone"), "");
    EXPECT_EQ(datetime::time_zone_display_name(""), "");
}

// A moment of a year whose daylight rule differs from the zone's rule of
// today takes the rule of its own year: in 2005 the United States began
// daylight time on 3 April, and since 2007 on the second Sunday of March (13
// March in 2005).
//
// Whether the system keeps that rule of 2005 (daylight time from April) is
// asked of it directly, apart from the program.
bool system_keeps_pacific_rule_of_2005() {
    using ForYear = BOOL(WINAPI*)(USHORT, PDYNAMIC_TIME_ZONE_INFORMATION, LPTIME_ZONE_INFORMATION);
    const auto for_year = reinterpret_cast<ForYear>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTimeZoneInformationForYear")));
    if (!for_year) return false;
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    const std::wstring key = L"Pacific Standard Time";
    std::copy(key.begin(), key.end(), zone.TimeZoneKeyName);
    TIME_ZONE_INFORMATION rule{};
    return for_year(2005, &zone, &rule) && rule.DaylightDate.wMonth == 4;
}

TEST(SystemTimeZones, AMomentTakesTheDaylightRuleOfItsYear) {
    using datetime::ZoneConversion;
    const DateTime moment{2005, 3, 20, 20, 0, 0, 0, 0, 0};
    const auto today = datetime::time_in_zone("Pacific Standard Time", moment, ZoneConversion::current_rule);
    ASSERT_TRUE(today.has_value());
    EXPECT_EQ(today->utc_offset_minutes, -420) << "by today's rule the day is in daylight time";
    if (!system_keeps_pacific_rule_of_2005()) GTEST_SKIP() << "the system has no earlier rule for Pacific time";
    for (const ZoneConversion conversion : {ZoneConversion::best, ZoneConversion::rule_of_the_year}) {
        const auto zone = datetime::time_in_zone("Pacific Standard Time", moment, conversion);
        ASSERT_TRUE(zone.has_value());
        EXPECT_EQ(zone->utc_offset_minutes, -480) << static_cast<int>(conversion);
        EXPECT_EQ(zone->hour, 12) << static_cast<int>(conversion);
    }
}

// Before Windows 8 the list comes from the registry; it must name the same
// zones as the dynamic enumeration.
TEST(SystemTimeZones, TheRegistryListMatchesTheDynamicOne) {
    const auto from_registry = datetime::time_zones_from_registry();
    ASSERT_FALSE(from_registry.empty());
    EXPECT_TRUE(std::is_sorted(from_registry.begin(), from_registry.end(), in_list_order));
    if (!datetime::has_dynamic_time_zones()) GTEST_SKIP() << "EnumDynamicTimeZoneInformation is missing";
    EXPECT_EQ(from_registry, datetime::time_zones());
}

TEST(SystemTimeZones, AZonesTimeFollowsItsDaylightRule) {
    struct Case {
        const char* key;
        DateTime utc;
        int hour;
        int offset;
    };
    const DateTime january{2024, 1, 15, 12, 0, 0, 0, 1, 0};
    const DateTime july{2024, 7, 15, 12, 0, 0, 0, 1, 0};
    const Case cases[] = {
        {"W. Europe Standard Time", january, 13, 60},
        {"W. Europe Standard Time", july, 14, 120},
        {"Eastern Standard Time", january, 7, -300},
        {"Eastern Standard Time", july, 8, -240},
        {"AUS Eastern Standard Time", january, 23, 660},  // southern summer
        {"AUS Eastern Standard Time", july, 22, 600},
        {"Tokyo Standard Time", january, 21, 540},        // no daylight time
        {"Tokyo Standard Time", july, 21, 540},
    };
    for (const auto& c : cases) {
        const auto zone = datetime::time_in_zone(c.key, c.utc);
        ASSERT_TRUE(zone.has_value()) << c.key;
        EXPECT_EQ(zone->hour, c.hour) << c.key << " " << c.utc.month;
        EXPECT_EQ(zone->utc_offset_minutes, c.offset) << c.key << " " << c.utc.month;
        EXPECT_EQ(zone->day, 15) << c.key;
    }

    // Past midnight in the zone: the date and the day of the week move on.
    const auto tokyo = datetime::time_in_zone("Tokyo Standard Time", {2024, 3, 5, 20, 30, 15, 0, 2, 0});
    ASSERT_TRUE(tokyo.has_value());
    EXPECT_EQ((std::array{tokyo->year, tokyo->month, tokyo->day, tokyo->hour, tokyo->minute, tokyo->second}),
              (std::array{2024, 3, 6, 5, 30, 15}));
    EXPECT_EQ(tokyo->day_of_week, 3);
    EXPECT_EQ(tokyo->utc_offset_minutes, 540);
    EXPECT_EQ(datetime::format(*tokyo, "ddd HH:mm zzz", tests::en_us_record()), "Wed 05:30 +09:00");

    EXPECT_EQ(datetime::time_in_zone("No Such Zone", july), std::nullopt);
    EXPECT_EQ(datetime::time_in_zone("No Such Zone", july, datetime::ZoneConversion::rule_of_the_year), std::nullopt);
    EXPECT_EQ(datetime::time_in_zone("", july), std::nullopt);
    EXPECT_EQ(datetime::time_in_zone("Tokyo Standard Time", {-1, 1, 1}), std::nullopt);
}

}  // namespace
