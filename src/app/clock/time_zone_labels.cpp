/*
 * Picks the tooltip's further zones from the system's list by exact key name and writes each
 * zone's line. A zone's label is its display name with the leading UTC offset cut off. Its line
 * adds the abbreviated day name when the zone's calendar date differs from the local one.
 */
#include "app/clock/time_zone_labels.h"

#include <tuple>

#include "app/presentation/datetime_format.h"

namespace tray_clock {

std::string zone_label(std::string_view display_name) {
    constexpr std::string_view prefix = "(UTC";
    // Example: "(UTC) Coordinated Universal Time" finds ") " at 4 and gives "Coordinated Universal
    // Time". "(UTC+09:00)Tokyo" holds no ") ", so it stays whole.
    if (display_name.size() <= 3 || !display_name.starts_with(prefix)) return std::string(display_name);
    const std::size_t close = display_name.find(") ", prefix.size());
    if (close == std::string_view::npos) return std::string(display_name);
    return std::string(display_name.substr(close + 2));
}

std::vector<SelectedTimeZone> selected_time_zones(std::string_view first, std::string_view second,
                                                  const ZoneListReader& read_zones) {
    std::vector<SelectedTimeZone> selected;
    std::optional<std::vector<datetime::TimeZoneEntry>> zones;
    for (const std::string_view value : {first, second}) {
        if (value.empty()) continue;
        // The list is read on the first non-empty value and kept for the second, so two empty
        // settings read nothing.
        if (!zones) zones = read_zones();
        for (const datetime::TimeZoneEntry& zone : *zones) {
            if (zone.key_name != value) continue;
            selected.push_back({zone.key_name, zone_label(zone.display_name)});
            // Only the first zone with the key is taken for each value.
            break;
        }
    }
    return selected;
}

std::optional<std::string> zone_time_line(const SelectedTimeZone& zone, const datetime::DateTime& local_date,
                                          const datetime::DateTimeFormat& format, const ZoneTimeReader& zone_time) {
    const std::optional<datetime::DateTime> time = zone_time(zone.key);
    if (!time) return std::nullopt;
    std::string line = zone.label + ": " + datetime::format(*time, "t", format);
    // Only year, month and day are compared. A zone at 01:00 on the next day gets its day name;
    // one on the same date at another hour does not.
    if (std::tie(time->year, time->month, time->day) != std::tie(local_date.year, local_date.month, local_date.day))
        line += " (" + datetime::format(*time, "ddd", format) + ")";
    return line;
}

}  // namespace tray_clock
