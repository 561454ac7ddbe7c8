/*
 * Works out what the clock shows without Windows. The format record is the locale's, with the
 * clock settings laid over it in a fixed order. The tick interval aims each one-shot timer just
 * past the next full second. TimeStamp tells whether a shown value must be set again. The tooltip
 * joins the long date with one line per further zone.
 */
#include "app/clock/clock_text.h"

#include <algorithm>
#include <optional>

#include "app/presentation/datetime_format.h"

namespace tray_clock {

std::string unescape_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end, or before anything but "n", is copied as it stands. The
        // check on i + 1 keeps the look-ahead inside the text, so "a\" gives "a\".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

datetime::DateTimeFormat clock_format_from(datetime::DateTimeFormat format, const zq_settings::Settings& settings) {
    if (settings.show_clock_seconds) format.short_time_pattern = format.long_time_pattern;
    if (settings.override_clock_format && !settings.clock_format.empty())
        format.short_time_pattern = unescape_newlines(settings.clock_format);
    if (settings.override_ampm_designators) {
        if (!settings.am_designator.empty()) format.am_designator = settings.am_designator;
        if (!settings.pm_designator.empty()) format.pm_designator = settings.pm_designator;
    }
    return format;
}

std::uint32_t tick_interval_ms(std::uint32_t milliseconds) {
    // Example: at 250 ms the next second is 750 ms away, so the timer is 765 ms. At 999 ms it is 1
    // + 15 = 16. A value of 1000 or more gives 0, which is raised to 1, so the result is also 16.
    const std::uint32_t to_next_second = 1000 - std::min<std::uint32_t>(milliseconds, 1000);
    return std::max<std::uint32_t>(to_next_second, 1) + 15;
}

bool TimeStamp::take(const datetime::DateTime& date, std::size_t count) {
    const std::array<std::int32_t, 6> now{date.year, date.month, date.day, date.hour, date.minute, date.second};
    count = std::min(count, now.size());
    // Only the first count fields are compared. With count 5 (up to the minute), a change of the
    // second alone answers false.
    const bool same = valid && std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(count), fields.begin());
    if (same) return false;
    valid = true;
    // Fields past count are zeroed, so a stamp taken with fewer fields holds zeros beyond them.
    fields = {};
    std::copy(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(count), fields.begin());
    return true;
}

std::string tip_text(const datetime::DateTime& now, const datetime::DateTimeFormat& clock_format,
                     const std::vector<SelectedTimeZone>& zones, const datetime::DateTimeFormat& zone_format,
                     const ZoneTimeReader& zone_time) {
    std::string text = datetime::format(now, "D", clock_format);
    for (const SelectedTimeZone& zone : zones)
        if (const std::optional<std::string> line = zone_time_line(zone, now, zone_format, zone_time))
            text += "\n" + *line;
    return text;
}

}  // namespace tray_clock
