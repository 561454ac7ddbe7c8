#include "app/presentation/time_zones.h"

#include <algorithm>
#include <tuple>

namespace datetime {

std::vector<TimeZoneEntry> collect_time_zones(const TimeZoneRecordReader& read_record,
                                              const DisplayNameReader& read_display_name) {
    std::vector<TimeZoneEntry> zones;
    for (std::uint32_t index = 0; index < max_time_zone_records; ++index) {
        std::optional<TimeZoneRecord> record = read_record(index);
        if (!record) break;
        if (record->key_name.empty()) continue;
        std::string display_name = read_display_name(record->key_name);
        if (display_name.empty()) display_name = std::move(record->standard_name);
        zones.push_back({std::move(record->key_name), std::move(display_name), record->bias});
    }
    sort_time_zones(zones);
    return zones;
}

void sort_time_zones(std::vector<TimeZoneEntry>& zones) {
    std::stable_sort(zones.begin(), zones.end(), [](const TimeZoneEntry& a, const TimeZoneEntry& b) {
        if (a.bias != b.bias) return a.bias > b.bias;
        // std::string compares its bytes as unsigned characters.
        return a.display_name < b.display_name;
    });
}

std::int32_t zone_offset_minutes(const DateTime& utc, const DateTime& zone) {
    std::int64_t offset = (std::int64_t{zone.hour} - utc.hour) * 60 + (std::int64_t{zone.minute} - utc.minute);
    const auto zone_date = std::tie(zone.year, zone.month, zone.day);
    const auto utc_date = std::tie(utc.year, utc.month, utc.day);
    if (zone_date != utc_date) offset += zone_date > utc_date ? 1440 : -1440;
    return static_cast<std::int32_t>(offset);
}

}  // namespace datetime
