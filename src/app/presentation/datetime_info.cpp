/*
 * Builds a locale's DateTimeFormat from injected readers, so the same steps serve Windows data and
 * test data. The short date and long time patterns are read first because the date and time
 * separators are cut from them, with "/" and ":" when a pattern has no second field. The calendar
 * id then chooses between the fixed "A.D." era and the era reader, and the remaining patterns,
 * designators and name tables are filled one reader call per field.
 */
#include "app/presentation/datetime_info.h"

#include "base/text.h"

namespace datetime {

namespace {

// Walks a pattern as the separator search sees it: 'quoted' stretches and
// the character after a backslash are skipped. Returns the index of the next
// character at or after `from` that is one of the letters, or npos.
std::size_t next_letter(std::string_view pattern, std::size_t from, std::string_view letters) {
    // Inside quotes, only the closing apostrophe matters; an unterminated quote hides the rest of
    // the pattern, giving npos.
    bool quoted = false;
    for (std::size_t i = from; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (quoted) {
            if (c == '\'') quoted = false;
        } else if (c == '\'') {
            quoted = true;
        } else if (c == '\\') {
            // Skips the escaped character; a trailing backslash just ends the loop.
            ++i;
        } else if (letters.find(c) != std::string_view::npos) {
            // For "dd'.'MM" with "dMy" from 2, the quoted "." is passed over and 5 is returned.
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

bool is_gregorian_calendar(std::uint32_t calendar_type) {
    switch (calendar_type) {
        case 0: case 1: case 2: case 9: case 10: case 11: case 12:
            return true;
        default:
            return false;
    }
}

std::string extract_separator(std::string_view pattern, std::string_view letters) {
    const std::size_t first = next_letter(pattern, 0, letters);
    if (first == std::string_view::npos) return {};
    std::size_t run_end = first;
    while (run_end < pattern.size() && pattern[run_end] == pattern[first]) ++run_end;
    // A pattern that ends inside its first run, such as "yyyy", has no separator.
    if (run_end == pattern.size()) return {};
    const std::size_t second = next_letter(pattern, run_end, letters);
    if (second == std::string_view::npos) return {};
    std::string separator;
    // Copies everything up to the next letter but apostrophes, so "dd.MM.yyyy" gives "." (indices
    // 2 to 3), and "d' de 'M" gives " de ".
    for (std::size_t i = run_end; i < second; ++i)
        if (pattern[i] != '\'') separator += pattern[i];
    return separator;
}

std::uint32_t parse_calendar_type(std::string_view text) {
    // Blank, signed or unparsable text falls back to 1, the plain Gregorian id.
    return tlx::parse_u32_decimal(tlx::trim_blanks(text)).value_or(1);
}

std::int32_t utc_offset_minutes(std::uint32_t time_zone_id, std::int32_t bias, std::int32_t standard_bias,
                                std::int32_t daylight_bias) {
    constexpr std::uint32_t daylight = 2;  // TIME_ZONE_ID_DAYLIGHT
    // Summed in 64 bits so extreme biases cannot overflow before negation; bias -60 with
    // standard_bias 0 gives 60, UTC+01:00.
    const std::int64_t total =
        static_cast<std::int64_t>(bias) + (time_zone_id == daylight ? daylight_bias : standard_bias);
    return static_cast<std::int32_t>(-total);
}

std::array<std::string, 7> day_names(std::uint32_t first, const LocaleFieldReader& read_field) {
    std::array<std::string, 7> names;
    // The LCTYPEs run Monday to Sunday, so Sunday is the seventh, moved to index 0.
    names[0] = read_field(first + 6);
    for (std::uint32_t i = 0; i < 6; ++i) names[i + 1] = read_field(first + i);
    return names;
}

std::array<std::string, 12> month_names(std::uint32_t first, std::uint32_t flags, const LocaleFieldReader& read_field) {
    std::array<std::string, 12> names;
    // Flags are ORed onto each id, so genitive names use the same twelve ids.
    for (std::uint32_t i = 0; i < 12; ++i) names[i] = read_field((first + i) | flags);
    return names;
}

DateTimeFormat build_date_time_format(std::string_view locale_name, const LocaleFieldReader& read_field,
                                      const EraReader& read_era) {
    DateTimeFormat info;
    info.short_date_pattern = read_field(field::short_date);
    info.long_time_pattern = read_field(field::long_time);
    info.date_separator = extract_separator(info.short_date_pattern, "dMy");
    if (info.date_separator.empty()) info.date_separator = "/";
    info.time_separator = extract_separator(info.long_time_pattern, "hHms");
    if (info.time_separator.empty()) info.time_separator = ":";
    info.calendar_type = parse_calendar_type(read_field(field::calendar_type));
    // Only a non-Gregorian calendar calls read_era; its failure leaves the era empty.
    if (is_gregorian_calendar(info.calendar_type))
        info.era_name = "A.D.";
    else
        info.era_name = read_era().value_or(std::string());
    info.locale_name = std::string(locale_name);
    info.long_date_pattern = read_field(field::long_date);
    info.short_time_pattern = read_field(field::short_time);
    info.month_day_pattern = read_field(field::month_day);
    info.year_month_pattern = read_field(field::year_month);
    info.am_designator = read_field(field::am);
    info.pm_designator = read_field(field::pm);
    info.day_names = day_names(field::day_name_1, read_field);
    info.abbreviated_day_names = day_names(field::abbreviated_day_name_1, read_field);
    info.month_names = month_names(field::month_name_1, 0, read_field);
    info.month_genitive_names = month_names(field::month_name_1, field::genitive, read_field);
    info.abbreviated_month_names = month_names(field::abbreviated_month_name_1, 0, read_field);
    info.abbreviated_month_genitive_names = month_names(field::abbreviated_month_name_1, field::genitive, read_field);
    return info;
}

}  // namespace datetime
