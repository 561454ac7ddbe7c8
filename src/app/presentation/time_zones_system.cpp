// The system's time zones: EnumDynamicTimeZoneInformation (Windows 8 and
// later, looked up at run time), else the registry's "Time Zones" key, which
// every version has; and the conversion of a UTC moment into a zone's time.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <functional>
#include <iterator>
#include <memory>

#include "app/presentation/system_time.h"
#include "app/presentation/time_zones.h"
#include "base/system_module.h"
#include "base/text.h"

namespace datetime {

namespace {

// The key under HKEY_LOCAL_MACHINE with one subkey per zone; the registry enumeration and the
// display-name lookup both build their paths from it.
constexpr wchar_t zones_key[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

using EnumDynamicFn = DWORD(WINAPI*)(DWORD, PDYNAMIC_TIME_ZONE_INFORMATION);
using ForYearFn = BOOL(WINAPI*)(USHORT, PDYNAMIC_TIME_ZONE_INFORMATION, LPTIME_ZONE_INFORMATION);
using ToZoneTimeExFn = BOOL(WINAPI*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*, LPSYSTEMTIME);

// The function-local static resolves the export once per process. It is null when advapi32 lacks
// it, and both has_dynamic_time_zones and system_source test for that.
EnumDynamicFn enum_dynamic() {
    static const auto fn = winhelpers::system_function<EnumDynamicFn>("advapi32.dll", "EnumDynamicTimeZoneInformation");
    return fn;
}

// The "TZI" value of a zone's registry key.
struct RegistryRule {
    LONG Bias;
    LONG StandardBias;
    LONG DaylightBias;
    SYSTEMTIME StandardDate;
    SYSTEMTIME DaylightDate;
};
// Three LONGs (12 bytes) and two SYSTEMTIMEs (16 bytes each) make 44. That is the exact size the
// "TZI" value must have for read to accept it.
static_assert(sizeof(RegistryRule) == 44);

template <std::size_t N>
void copy_units(WCHAR (&target)[N], const wchar_t* source, std::size_t length) {
    // Copies at most N units and adds no terminator. The caller's record is zeroed beforehand, and
    // the readers of these fields stop at the first NUL or at the array's end.
    const std::size_t count = length < N ? length : N;
    std::copy(source, source + count, target);
}

// One REG_SZ value of a zone's key into a record field (truncated to it).
template <std::size_t N>
void read_name(HKEY zones, const wchar_t* zone, const wchar_t* value, WCHAR (&target)[N]) {
    // A value longer than 256 units makes RegGetValueW fail, and the field keeps the empty text
    // the record was zeroed with.
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(zones, zone, value, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return;
    copy_units(target, buffer, std::wcslen(buffer));
}

// The zones under the registry key, by index, as dynamic records.
class RegistryZones {
public:
    RegistryZones() {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, zones_key, 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryZones() {
        if (key_) RegCloseKey(key_);
    }
    RegistryZones(const RegistryZones&) = delete;
    RegistryZones& operator=(const RegistryZones&) = delete;

    // False at the end. A zone without a readable rule gives a record
    // without key name, which the callers leave out.
    bool read(DWORD index, DYNAMIC_TIME_ZONE_INFORMATION& record) const {
        // Zeroing first matters. A zone whose TZI is bad must come back with an empty key, so that
        // collect_time_zones drops it instead of ending the list.
        record = {};
        if (!key_) return false;
        wchar_t name[256] = {};
        DWORD length = 256;
        if (RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        RegistryRule rule{};
        DWORD size = sizeof rule;
        // Returning true here, not false, skips only this zone; the enumeration goes on with the
        // next index.
        if (RegGetValueW(key_, name, L"TZI", RRF_RT_REG_BINARY, nullptr, &rule, &size) != ERROR_SUCCESS ||
            size != sizeof rule)
            return true;
        copy_units(record.TimeZoneKeyName, name, length);
        read_name(key_, name, L"Std", record.StandardName);
        read_name(key_, name, L"Dlt", record.DaylightName);
        record.Bias = rule.Bias;
        record.StandardBias = rule.StandardBias;
        record.DaylightBias = rule.DaylightBias;
        record.StandardDate = rule.StandardDate;
        record.DaylightDate = rule.DaylightDate;
        return true;
    }

private:
    HKEY key_ = nullptr;
};

// Fills the record of an index; false at the end of the list.
using RecordSource = std::function<bool(DWORD index, DYNAMIC_TIME_ZONE_INFORMATION& record)>;

// RegistryZones cannot be copied, but std::function needs a copyable callable, so the lambda
// shares the object. The key stays open until the last copy of the source goes.
RecordSource registry_source() {
    auto zones = std::make_shared<const RegistryZones>();
    return [zones](DWORD index, DYNAMIC_TIME_ZONE_INFORMATION& record) { return zones->read(index, record); };
}

RecordSource system_source() {
    if (const EnumDynamicFn enumerate = enum_dynamic()) {
        return [enumerate](DWORD index, DYNAMIC_TIME_ZONE_INFORMATION& record) {
            record = {};
            // The record is reset before each call. Any result other than ERROR_SUCCESS, including
            // the one at the end of the list, ends the list.
            return enumerate(index, &record) == ERROR_SUCCESS;
        };
    }
    return registry_source();
}

std::string key_of(const DYNAMIC_TIME_ZONE_INFORMATION& record) {
    return tlx::to_utf8_until_nul(record.TimeZoneKeyName, std::size(record.TimeZoneKeyName));
}

// The process-wide count is atomic because the list can be read on a background thread while other
// threads read it. The thread_local count covers only the calling thread's reads.
std::atomic<std::uint64_t> list_reads{0};
thread_local std::uint64_t thread_list_reads = 0;

std::vector<TimeZoneEntry> zones_from(const RecordSource& source) {
    ++list_reads;
    ++thread_list_reads;
    // The display name is looked up in the registry for each zone, even when the records come from
    // the dynamic enumeration.
    return collect_time_zones(
        [&](std::uint32_t index) -> std::optional<TimeZoneRecord> {
            DYNAMIC_TIME_ZONE_INFORMATION record{};
            if (!source(index, record)) return std::nullopt;
            return TimeZoneRecord{key_of(record),
                                  tlx::to_utf8_until_nul(record.StandardName, std::size(record.StandardName)),
                                  static_cast<std::int32_t>(record.Bias)};
        },
        [](const std::string& key_name) { return time_zone_display_name(key_name); });
}

// The zone's local time of a UTC moment. Windows 7 and later convert with the
// zone's rule of that year themselves; before, the year's rule is asked for
// (Vista SP1 and later) or the record's own rule is used.
bool to_zone_time(const DYNAMIC_TIME_ZONE_INFORMATION& record, const SYSTEMTIME& utc, SYSTEMTIME& local,
                  ZoneConversion conversion) {
    // Resolved once per process. With ZoneConversion::best and the function present, Windows
    // applies the zone's rule for the moment's year itself, and the paths below are skipped.
    static const auto convert_ex = winhelpers::system_function<ToZoneTimeExFn>("kernel32.dll", "SystemTimeToTzSpecificLocalTimeEx");
    if (convert_ex && conversion == ZoneConversion::best) return convert_ex(&record, &utc, &local) != FALSE;
    static const auto rule_for_year = winhelpers::system_function<ForYearFn>("kernel32.dll", "GetTimeZoneInformationForYear");
    // A copy is needed because GetTimeZoneInformationForYear takes a non-const pointer.
    DYNAMIC_TIME_ZONE_INFORMATION zone = record;
    TIME_ZONE_INFORMATION rule{};
    // The record's own rule is copied field by field when current_rule is asked for, when the
    // function is missing, or when it fails for that year. So best without the Ex conversion still
    // tries the year's rule first.
    if (conversion == ZoneConversion::current_rule || !rule_for_year || !rule_for_year(utc.wYear, &zone, &rule)) {
        rule.Bias = record.Bias;
        std::copy(std::begin(record.StandardName), std::end(record.StandardName), rule.StandardName);
        rule.StandardDate = record.StandardDate;
        rule.StandardBias = record.StandardBias;
        std::copy(std::begin(record.DaylightName), std::end(record.DaylightName), rule.DaylightName);
        rule.DaylightDate = record.DaylightDate;
        rule.DaylightBias = record.DaylightBias;
    }
    return SystemTimeToTzSpecificLocalTime(&rule, &utc, &local) != FALSE;
}

}  // namespace

bool has_dynamic_time_zones() {
    return enum_dynamic() != nullptr;
}

std::vector<TimeZoneEntry> time_zones() {
    return zones_from(system_source());
}

std::vector<TimeZoneEntry> time_zones_from_registry() {
    return zones_from(registry_source());
}

std::uint64_t time_zone_list_reads() { return list_reads.load(); }
std::uint64_t time_zone_list_reads_on_this_thread() { return thread_list_reads; }

std::string time_zone_display_name(std::string_view key_name) {
    // Builds "<zones_key>\<key name>", so one RegGetValueW reads the value without opening the
    // zone's key separately.
    const std::wstring path = std::wstring(zones_key) + L"\\" + tlx::to_wide(key_name);
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    // A missing "Display", or one longer than the 256-unit buffer, gives empty text.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Display", RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    return tlx::to_utf8_until_nul(buffer, std::size(buffer));
}

std::optional<DateTime> time_in_zone(std::string_view key_name, const DateTime& utc) {
    return time_in_zone(key_name, utc, ZoneConversion::best);
}

std::optional<DateTime> time_in_zone(std::string_view key_name, const DateTime& utc, ZoneConversion conversion) {
    SYSTEMTIME utc_time{};
    // An empty key name never matches. A DateTime that to_system_time rejects gives none before
    // any zone is read.
    if (key_name.empty() || !to_system_time(utc, utc_time)) return std::nullopt;
    const RecordSource source = system_source();
    DYNAMIC_TIME_ZONE_INFORMATION record{};
    bool found = false;
    // Stops at the first record whose key equals key_name, at the end of the list, or after
    // max_time_zone_records. On a match, record still holds that zone for the conversion.
    for (DWORD index = 0; !found && index < max_time_zone_records && source(index, record); ++index)
        found = key_of(record) == key_name;
    if (!found) return std::nullopt;

    SYSTEMTIME local{};
    if (!to_zone_time(record, utc_time, local, conversion)) return std::nullopt;
    DateTime zone = from_system_time(local);
    // The offset compares the UTC moment with the converted time, so it includes any daylight time
    // in effect then: 12:00 UTC shown as 14:00 gives 120.
    zone.utc_offset_minutes = zone_offset_minutes(utc, zone);
    return zone;
}

}  // namespace datetime
