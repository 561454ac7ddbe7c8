// The date and time data that comes from Windows: the local time, a
// locale's format record, and dates formatted in a locale's own calendar.

#include <windows.h>

#include <algorithm>
#include <limits>

#include "app/presentation/culture.h"
#include "app/presentation/datetime_info.h"
#include "app/presentation/system_time.h"
#include "base/text.h"

namespace datetime {

namespace {

// Whether the value fits a WORD, 0 to 65535; a negative or larger value would wrap when cast.
bool fits_word(std::int32_t value) {
    return value >= 0 && value <= std::numeric_limits<WORD>::max();
}

}  // namespace

// Copies the fields one to one and turns milliseconds into the fraction in units of 100 ns, so 250
// ms gives 2,500,000. The UTC offset is left for the caller to set.
DateTime from_system_time(const SYSTEMTIME& time) {
    DateTime date;
    date.year = time.wYear;
    date.month = time.wMonth;
    date.day = time.wDay;
    date.hour = time.wHour;
    date.minute = time.wMinute;
    date.second = time.wSecond;
    date.fraction = time.wMilliseconds * 10'000;
    date.day_of_week = time.wDayOfWeek;
    return date;
}

// Every field is checked before any is written, so `time` stays untouched when false is returned.
// The fraction is not checked but clamped instead: 2,500,000 / 10,000 gives 250 ms, a negative
// value gives 0, and anything past 9,999,999 gives 999.
bool to_system_time(const DateTime& date, SYSTEMTIME& time) {
    for (const std::int32_t field : {date.year, date.month, date.day, date.hour, date.minute, date.second, date.day_of_week})
        if (!fits_word(field)) return false;
    time.wYear = static_cast<WORD>(date.year);
    time.wMonth = static_cast<WORD>(date.month);
    time.wDayOfWeek = static_cast<WORD>(date.day_of_week);
    time.wDay = static_cast<WORD>(date.day);
    time.wHour = static_cast<WORD>(date.hour);
    time.wMinute = static_cast<WORD>(date.minute);
    time.wSecond = static_cast<WORD>(date.second);
    time.wMilliseconds = static_cast<WORD>(std::clamp(date.fraction / 10'000, 0, 999));
    return true;
}

DateTime DateTime::now() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    TIME_ZONE_INFORMATION zone{};
    const DWORD zone_id = GetTimeZoneInformation(&zone);
    DateTime date = from_system_time(local);
    // The zone id tells the helper whether the standard or the daylight bias adds to `Bias`.
    date.utc_offset_minutes = datetime::utc_offset_minutes(zone_id, zone.Bias, zone.StandardBias, zone.DaylightBias);
    return date;
}

// Formats only the calendar date in the locale's own calendar; nullopt when a field does not fit
// or Windows fails.
std::optional<std::string> system_date_text(const DateTime& date, std::string_view pattern,
                                            std::string_view locale_name) {
    // The date alone: the time of day is 0.
    DateTime day = date;
    day.hour = day.minute = day.second = day.fraction = 0;
    SYSTEMTIME time{};
    if (!to_system_time(day, time)) return std::nullopt;
    const std::wstring locale = tlx::to_wide(locale_name);
    const std::wstring wide_pattern = tlx::to_wide(pattern);
    wchar_t buffer[256] = {};
    // The result counts the terminating NUL; 0 means failure, for example a text longer than the
    // 256-character buffer.
    const int result = GetDateFormatEx(locale.c_str(), 0, &time, wide_pattern.c_str(), buffer, 256, nullptr);
    if (result < 1) return std::nullopt;
    // Drops the NUL from the count.
    return tlx::to_utf8(std::wstring_view(buffer, static_cast<std::size_t>(result - 1)));
}

DateTimeFormat DateTimeFormat::from_locale(std::string_view locale_name) {
    const std::string name(locale_name);
    // The era name ("gg") is that of today's date in the locale.
    return build_date_time_format(
        name, [&](std::uint32_t field) { return culture::locale_info(name, field); },
        [&] { return system_date_text(DateTime::now(), "gg", name); });
}

}  // namespace datetime
