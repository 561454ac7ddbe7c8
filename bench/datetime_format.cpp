// The cost of the clock's texts: the clock formats its text every second
// and its tooltip on demand, so each must stay in microseconds. The floor:
// Windows formatting the same time in the same pattern (GetTimeFormatEx);
// the goal: the clock's text with seconds no slower than it (medians).
#include <windows.h>

#include "bench.h"

#include <string>

#include "app/presentation/datetime_format.h"
#include "app/presentation/datetime_info.h"
#include "app/presentation/time_zones.h"
#include "base/text.h"

int main() {
    using namespace datetime;
    const DateTimeFormat locale = DateTimeFormat::from_locale("en-US");
    const DateTime moment = DateTime::now();

    // The clock with its default custom format (with seconds) as its short
    // time pattern, shown with "t".
    DateTimeFormat clock = locale;
    clock.short_time_pattern = "ddd MMM d  h:mm:ss tt";
    bench::run("clock text \"ddd MMM d  h:mm:ss tt\" (t)", [&] { bench::keep(format(moment, "t", clock)); });
    DateTimeFormat seconds = locale;
    seconds.short_time_pattern = seconds.long_time_pattern;
    const SYSTEMTIME system_moment{static_cast<WORD>(moment.year), static_cast<WORD>(moment.month),
                                   static_cast<WORD>(moment.day_of_week), static_cast<WORD>(moment.day),
                                   static_cast<WORD>(moment.hour), static_cast<WORD>(moment.minute),
                                   static_cast<WORD>(moment.second), 0};
    const std::wstring pattern = tlx::to_wide(seconds.long_time_pattern);
    const bench::Compared clock_text = bench::compare(
        "clock text with seconds (t = h:mm:ss tt)", [&] { bench::keep(format(moment, "t", seconds)); },
        "floor: GetTimeFormatEx with the same pattern", [&] {
            wchar_t text[64] = {};
            const int length = GetTimeFormatEx(L"en-US", 0, &system_moment, pattern.c_str(), text, 64);
            bench::keep(tlx::to_utf8(std::wstring_view(text, length > 0 ? length - 1 : 0)));
        });

    // The tooltip's long date and time.
    bench::run("tooltip \"D\"", [&] { bench::keep(format(moment, "D", locale)); });
    bench::run("tooltip \"t\"", [&] { bench::keep(format(moment, "t", locale)); });

    // What the clock does around it.
    bench::run("DateTime::now", [&] { bench::keep(DateTime::now()); });
    bench::run("DateTimeFormat::from_locale en-US", [&] { bench::keep(DateTimeFormat::from_locale("en-US")); },
               0, 0.2);

    // A hostile clock format: 70,000 "y".
    const std::string years(70'000, 'y');
    bench::run("custom pattern of 70,000 \"y\"", [&] { bench::keep(format(moment, years, clock)); });

    // The zone lists (read when the properties window opens or a zone
    // setting changes) and one zone's time (at most once a minute).
    bench::run("time_zones", [&] { bench::keep(time_zones()); }, 0, 1.0);
    bench::run("time_zones_from_registry", [&] { bench::keep(time_zones_from_registry()); }, 0, 1.0);
    const DateTime utc{2024, 7, 15, 12, 0, 0, 0, 1, 0};
    bench::run("time_in_zone W. Europe Standard Time",
               [&] { bench::keep(time_in_zone("W. Europe Standard Time", utc)); }, 0, 1.0);
    bench::Goals goals("datetime_format");
    goals.ratio_at_most("the clock's text with seconds, to Windows formatting it", clock_text.figure, clock_text.floor,
                        1.0);
    return goals.exit_code();
}
