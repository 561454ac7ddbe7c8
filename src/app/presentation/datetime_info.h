#pragma once
// The data that dates and times are formatted from: the date-time value, the
// current local time, and the format information of one locale (patterns,
// designators, separators, name tables, calendar and era). The records are
// plain values; callers may replace any field after building one (the clock
// puts its own time pattern and designators in).
//
// The readers of Windows data (now, from_locale, system_date_text) are in
// datetime_system.cpp; everything else here is pure.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace datetime {

struct DateTime {
    std::int32_t year = 1;
    std::int32_t month = 1;               // 1 to 12
    std::int32_t day = 1;                 // 1 to 31
    std::int32_t hour = 0;                // 0 to 23
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t fraction = 0;            // of the second, in 100 ns units, 0 to 9,999,999
    std::int32_t day_of_week = 0;         // 0 Sunday to 6 Saturday
    std::int32_t utc_offset_minutes = 0;  // UTC+01:00 is 60

    // The current local time (GetLocalTime) with the offset of the current
    // time zone and daylight state (GetTimeZoneInformation).
    static DateTime now();

    bool operator==(const DateTime&) const = default;
};

struct DateTimeFormat {
    std::string short_date_pattern;
    std::string long_date_pattern;
    std::string short_time_pattern;
    std::string long_time_pattern;
    std::string month_day_pattern;
    std::string year_month_pattern;
    std::string am_designator;   // hours 0 to 11
    std::string pm_designator;   // hours 12 to 23
    std::string date_separator;  // what "/" stands for
    std::string time_separator;  // what ":" stands for
    std::array<std::string, 7> day_names;  // Sunday first
    std::array<std::string, 7> abbreviated_day_names;
    std::array<std::string, 12> month_names;  // January first
    std::array<std::string, 12> month_genitive_names;  // the form used beside a day number
    std::array<std::string, 12> abbreviated_month_names;
    std::array<std::string, 12> abbreviated_month_genitive_names;
    std::string locale_name;
    // What "g" writes; a calendar whose dates the system counts asks for the
    // era of each date, and this is its fallback.
    std::string era_name;
    std::uint32_t calendar_type = 1;  // a Windows calendar id (CAL_GREGORIAN 1, CAL_THAI 7, ...)

    // Reads the record of a locale from Windows (71 locale fields, and for a
    // non-Gregorian calendar one date formatting for the era). Never fails:
    // an unknown locale gives empty texts, "/", ":", calendar 1 and "A.D.".
    static DateTimeFormat from_locale(std::string_view locale_name);

    bool operator==(const DateTimeFormat&) const = default;
};

// Locale fields (LCTYPE values) the record is read from.
namespace field {
inline constexpr std::uint32_t short_date = 0x1F;     // LOCALE_SSHORTDATE
inline constexpr std::uint32_t long_date = 0x20;      // LOCALE_SLONGDATE
inline constexpr std::uint32_t short_time = 0x79;     // LOCALE_SSHORTTIME
inline constexpr std::uint32_t long_time = 0x1003;    // LOCALE_STIMEFORMAT
inline constexpr std::uint32_t month_day = 0x78;      // LOCALE_SMONTHDAY
inline constexpr std::uint32_t year_month = 0x1006;   // LOCALE_SYEARMONTH
inline constexpr std::uint32_t am = 0x28;             // LOCALE_S1159
inline constexpr std::uint32_t pm = 0x29;             // LOCALE_S2359
inline constexpr std::uint32_t calendar_type = 0x1009;  // LOCALE_ICALENDARTYPE
inline constexpr std::uint32_t day_name_1 = 0x2A;     // LOCALE_SDAYNAME1, Monday
inline constexpr std::uint32_t abbreviated_day_name_1 = 0x31;  // LOCALE_SABBREVDAYNAME1
inline constexpr std::uint32_t month_name_1 = 0x38;   // LOCALE_SMONTHNAME1
inline constexpr std::uint32_t abbreviated_month_name_1 = 0x44;  // LOCALE_SABBREVMONTHNAME1
inline constexpr std::uint32_t genitive = 0x10000000;  // LOCALE_RETURN_GENITIVE_NAMES
}  // namespace field

// Whether a Windows calendar id is one of the Gregorian kinds (0, 1, 2 and 9
// to 12). The others (Japanese, Taiwan, Korean, Hijri, Thai, Hebrew, ...)
// leave the date part of the standard formats to Windows.
bool is_gregorian_calendar(std::uint32_t calendar_type);

// The separator of a pattern: the text between the first run of one of the
// letters and the next of the letters, outside 'quoted' text and with
// backslash escapes skipped, apostrophes removed. Empty when the pattern has
// no second field. ("dd.MM.yyyy", "dMy" gives ".")
std::string extract_separator(std::string_view pattern, std::string_view letters);

// A calendar id from the text of LOCALE_ICALENDARTYPE: trimmed, an unsigned
// 32-bit decimal with an optional "+"; 1 for anything else.
std::uint32_t parse_calendar_type(std::string_view text);

// The offset from UTC in minutes from GetTimeZoneInformation's result:
// -(bias + daylight_bias) while daylight time is in force (result 2), else
// -(bias + standard_bias).
std::int32_t utc_offset_minutes(std::uint32_t time_zone_id, std::int32_t bias, std::int32_t standard_bias,
                                std::int32_t daylight_bias);

// Reads one locale field of the record's locale (empty when missing).
using LocaleFieldReader = std::function<std::string(std::uint32_t field)>;
// The era text of the current date in the locale's own calendar; none when
// Windows fails.
using EraReader = std::function<std::optional<std::string>()>;

// Builds a record from its readers: what from_locale does with Windows'.
// The era reader is asked only for a calendar that is not Gregorian.
DateTimeFormat build_date_time_format(std::string_view locale_name, const LocaleFieldReader& read_field,
                                      const EraReader& read_era);

// The seven day names from the first LCTYPE (Monday's): Sunday (first + 6),
// then Monday to Saturday.
std::array<std::string, 7> day_names(std::uint32_t first, const LocaleFieldReader& read_field);
// The twelve month names (first + i) | flags, January first.
std::array<std::string, 12> month_names(std::uint32_t first, std::uint32_t flags, const LocaleFieldReader& read_field);

// The date part of a date-time formatted by Windows (GetDateFormatEx) with a
// Windows date pattern, in the locale's own calendar; none when Windows gives
// no text.
std::optional<std::string> system_date_text(const DateTime& date, std::string_view pattern,
                                            std::string_view locale_name);

}  // namespace datetime
