#pragma once
// What the clock shows, worked out without Windows: its format record from
// the locale's and the clock settings, the text of its tooltip, and when
// the next tick is due.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/clock/time_zone_labels.h"
#include "app/presentation/datetime_info.h"
#include "settings/record.h"

namespace tray_clock {

// The two characters backslash and "n" each become a line feed; nothing
// else changes (a user's ClockFormat "HH:mm\nddd" gives two lines).
std::string unescape_newlines(std::string_view text);

// The clock's format record: the locale's, with the short time pattern
// (what "t" writes) replaced by the long time pattern when ShowClockSeconds
// is on, then by ClockFormat when OverrideClockFormat is on and ClockFormat
// is not empty (so a format of the user's own wins over the seconds), and
// with the non-empty AMDesignator and PMDesignator in place of the locale's
// when OverrideAMPMDesignators is on.
datetime::DateTimeFormat clock_format_from(datetime::DateTimeFormat locale_format,
                                           const zq_settings::Settings& settings);

// The interval of the one-shot timer that lands 15 ms after the next full
// second, from the milliseconds of the current second (0 to 999; a value
// above 1000 counts as 1000): at least 1 + 15.
std::uint32_t tick_interval_ms(std::uint32_t milliseconds);

// The fields of a date-time that decide whether something shown changes:
// Now is set again when the second changed, the tooltip when the minute did.
struct TimeStamp {
    bool valid = false;
    std::array<std::int32_t, 6> fields{};  // year, month, day, hour, minute, second

    // Takes the date-time's fields up to (and including) `count` of them;
    // answers whether they differ from what the stamp held (always true for
    // an invalid stamp).
    bool take(const datetime::DateTime& date, std::size_t count);
};

// The tooltip: the long date ("D") in the clock's format, then one line per
// zone that gives one, each after a line feed, in the zone format (the
// locale's own, without the clock's overrides).
std::string tip_text(const datetime::DateTime& now, const datetime::DateTimeFormat& clock_format,
                     const std::vector<SelectedTimeZone>& zones, const datetime::DateTimeFormat& zone_format,
                     const ZoneTimeReader& zone_time);

}  // namespace tray_clock
