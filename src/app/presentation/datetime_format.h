#pragma once
// Dates and times as text: the one-letter standard formats ("t", "D", "o",
// ...) and custom patterns ("ddd MMM d  h:mm:ss tt") filled from a
// DateTimeFormat record. No format text is refused: a character without a
// meaning is copied, an unterminated quote copies the rest, a "%" or a
// backslash at the end adds nothing.
//
// The clock format is user text, so the cost is bounded for any pattern:
// the pattern is read once (a "%" escape formats one character, never
// deeper), a zero-padded number is at most max_number_width digits wide, and
// a result ends at max_result_bytes: a field that would go past it is left
// out, literal text keeps the whole characters that fit, and nothing follows.
//
// An "F" run that writes nothing (the fraction's digits are all zero) takes
// a "." right before it along ("ss.FFF" gives "09" at a whole second).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/presentation/datetime_info.h"

namespace datetime {

// The widest zero-padded number: a run of more "y" letters writes the year
// with this many digits.
inline constexpr std::size_t max_number_width = 65535;
// The longest result, in UTF-8 bytes.
inline constexpr std::size_t max_result_bytes = std::size_t{1} << 20;

// A date-time as text. A calendar that is not Gregorian has the date part of
// "d", "D", "M", "Y", "f", "F", "g", "G" and the empty format made by Windows
// in that calendar (system_date_text); when Windows gives no text, and for
// every other format, the record's patterns are interpreted here
// (format_custom).
std::string format(const DateTime& date, std::string_view format, const DateTimeFormat& info);

// The same with another source of calendar dates (the same signature as
// system_date_text).
using SystemDateReader =
    std::function<std::optional<std::string>(const DateTime& date, std::string_view pattern, std::string_view locale_name)>;
std::string format(const DateTime& date, std::string_view format, const DateTimeFormat& info,
                   const SystemDateReader& system_date);

// A custom pattern. With use_locale true the date is counted in the record's
// calendar: the Gregorian kinds as they are; Taiwan (4), Korean Tangun (5)
// and Thai (7) move the year by a fixed number and write the record's era;
// every other calendar (the Japanese eras, Hijri, Hebrew, ...) takes its
// year, era, month, day and month names from the system (system_date_text
// with "yyyy", "gg", "M", "d", "MMM" and "MMMM"), each asked for once when
// the pattern first uses it; a piece the system does not give falls back to
// the Gregorian one (and the era to the record's). With use_locale false the
// date is Gregorian and the era "A.D.".
std::string format_custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info, bool use_locale);
// The same with another source of calendar dates.
std::string format_custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info, bool use_locale,
                          const SystemDateReader& system_date);

// The same, adding to `characters_read` every pattern character it looks at
// (the measure of its work, for tests of its cost).
std::string format_custom(const DateTime& date, std::string_view pattern, const DateTimeFormat& info, bool use_locale,
                          std::size_t& characters_read);

// A date text from Windows, one blank, and the time pattern interpreted here.
std::string format_system_date_with_time(const DateTime& date, std::string_view time_pattern,
                                         const DateTimeFormat& info, std::string_view date_text);

}  // namespace datetime
