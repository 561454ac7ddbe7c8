#pragma once
// The time zones Windows knows, for the clock's further zones and the
// properties window's lists: each with its key name (the value the settings
// store), its display name and its bias, sorted from the westernmost offset
// eastwards.
//
// The system readers are in time_zones_system.cpp. Windows 8 and later list
// the zones with EnumDynamicTimeZoneInformation, looked up at run time;
// before that, the same zones are read from the registry key
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion\Time Zones".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/presentation/datetime_info.h"

namespace datetime {

struct TimeZoneEntry {
    std::string key_name;      // "W. Europe Standard Time"; never empty
    std::string display_name;  // the zone's "Display" text, else its standard name
    std::int32_t bias = 0;     // minutes, UTC = local time + bias (UTC+01:00 is -60)

    bool operator==(const TimeZoneEntry&) const = default;
};

// One zone record as the system lists it.
struct TimeZoneRecord {
    std::string key_name;  // empty for a record that is to be left out
    std::string standard_name;
    std::int32_t bias = 0;
};

// At most this many records are read, before sorting.
inline constexpr std::uint32_t max_time_zone_records = 1000;

// The record at an index; none at the end of the list (or on any error).
using TimeZoneRecordReader = std::function<std::optional<TimeZoneRecord>(std::uint32_t index)>;
// The display text of a zone by its key name; empty when there is none.
using DisplayNameReader = std::function<std::string(const std::string& key_name)>;

// Reads records from index 0 until the reader ends or max_time_zone_records
// were read; leaves out records without a key name; takes the display name,
// else the standard name; sorts (sort_time_zones).
std::vector<TimeZoneEntry> collect_time_zones(const TimeZoneRecordReader& read_record,
                                              const DisplayNameReader& read_display_name);

// Stable: by bias from the largest to the smallest, equal biases by display
// name in ascending byte order (a prefix first).
void sort_time_zones(std::vector<TimeZoneEntry>& zones);

// The offset of a zone's local time from UTC in minutes, from the same moment
// as UTC and as zone time (year, month, day, hour and minute are read).
std::int32_t zone_offset_minutes(const DateTime& utc, const DateTime& zone);

// The system's zones: through EnumDynamicTimeZoneInformation when Windows has
// it, else from the registry. Possibly empty. Each call reads them anew
// (tens of milliseconds: a registry key per zone).
std::vector<TimeZoneEntry> time_zones();
// A list of zones read once, on a thread of its own, so that the thread
// that wants it (the UI thread) never waits for the registry: `start` begins
// the read (once; later calls do nothing), `ready` gives the list once it
// is read, `when_read` runs a callback after the read (on the reading
// thread) or at once when it is over, and `wait` starts the read if need be
// and waits for it. The destructor waits for a read under way.
class ZoneListOnce {
public:
    explicit ZoneListOnce(std::function<std::vector<TimeZoneEntry>()> read);
    ~ZoneListOnce();
    ZoneListOnce(const ZoneListOnce&) = delete;
    ZoneListOnce& operator=(const ZoneListOnce&) = delete;

    void start();
    // The list once read; null before (also while the read is under way).
    const std::vector<TimeZoneEntry>* ready() const;
    // `callback` must carry only data that may move between threads.
    void when_read(std::function<void()> callback);
    const std::vector<TimeZoneEntry>& wait();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The system's zones as `time_zones` gives them, read once per process and
// kept: they change only when Windows is updated, which a new start of the
// program picks up. The program starts the read at start-up.
ZoneListOnce& system_zone_list();
// `system_zone_list().wait()`.
const std::vector<TimeZoneEntry>& system_time_zones();
// How many times this process has read the system's list (`time_zones`,
// `time_zones_from_registry` and the read of `system_zone_list`), and how
// many of those reads ran on the calling thread.
std::uint64_t time_zone_list_reads();
std::uint64_t time_zone_list_reads_on_this_thread();
// The zones as read from the registry (what time_zones gives before
// Windows 8).
std::vector<TimeZoneEntry> time_zones_from_registry();
// Whether EnumDynamicTimeZoneInformation exists on this system.
bool has_dynamic_time_zones();

// The "Display" text of a zone's registry key (at most 255 characters);
// empty when it cannot be read.
std::string time_zone_display_name(std::string_view key_name);

// A UTC moment (year to second and fraction are read) as the local time of
// the zone with that key name, with its day of the week and its offset at
// that moment (daylight time included). None when no zone has that key or
// Windows cannot convert the time.
std::optional<DateTime> time_in_zone(std::string_view key_name, const DateTime& utc);

// How a UTC moment becomes a zone's time. `best` takes the first that this
// Windows has: the system's own conversion with the zone's rule of that year
// (Windows 7 and later), the rule of that year asked for and applied (Vista
// SP1), the zone's current rule (before).
enum class ZoneConversion { best, rule_of_the_year, current_rule };
std::optional<DateTime> time_in_zone(std::string_view key_name, const DateTime& utc, ZoneConversion conversion);

}  // namespace datetime
