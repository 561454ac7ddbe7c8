#pragma once
// The further time zones of the clock's tooltip: the zones the settings
// ClockTimeZone1 and ClockTimeZone2 name (Windows key names such as "Tokyo
// Standard Time"), each with its label, and the tooltip line of one zone.
// The list of the system's zones and the conversion into a zone's time are
// the presentation's (`datetime::time_zones`, `datetime::time_in_zone`);
// this file only picks from them and writes the line. A value that names
// no zone, and a zone whose time cannot be worked out, give no line and no
// error.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/presentation/datetime_info.h"
#include "app/presentation/time_zones.h"

namespace tray_clock {

// One zone the clock shows in its tooltip.
struct SelectedTimeZone {
    std::string key;    // the zone's key name, as the setting holds it
    std::string label;  // its display name without the leading "(UTC...) "

    bool operator==(const SelectedTimeZone&) const = default;
};

// The label of a display name: the text after the first ") " when the name
// is longer than three bytes, begins with "(UTC" and holds ") " after those
// four bytes; else the whole name. ("(UTC+09:00) Osaka, Sapporo, Tokyo"
// gives "Osaka, Sapporo, Tokyo".)
std::string zone_label(std::string_view display_name);

// The system's zones (`datetime::time_zones`).
using ZoneListReader = std::function<std::vector<datetime::TimeZoneEntry>()>;

// The zones of the two setting values in their order: an empty value, and
// one that is no zone's key (byte for byte), is left out; two values naming
// the same zone give two equal entries. The list is read once, and only
// when a value is not empty.
std::vector<SelectedTimeZone> selected_time_zones(std::string_view first, std::string_view second,
                                                  const ZoneListReader& read_zones);

// The current time of the zone with that key (its offset included); none
// when there is no such zone or Windows cannot convert.
using ZoneTimeReader = std::function<std::optional<datetime::DateTime>(std::string_view key)>;

// The tooltip line of a zone: its label, ": " and its time in the format's
// short time pattern ("t"), followed by " (" its abbreviated day name ")"
// when its date is not the local date given; none when the zone's time
// cannot be had.
std::optional<std::string> zone_time_line(const SelectedTimeZone& zone, const datetime::DateTime& local_date,
                                          const datetime::DateTimeFormat& format, const ZoneTimeReader& zone_time);

// The readers of the system: the presentation's zone list, and the zone's
// time of the current UTC moment (GetSystemTime).
ZoneListReader system_zone_list();
ZoneTimeReader system_zone_time();

}  // namespace tray_clock
