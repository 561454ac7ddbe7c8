// The cost of formatting a log line, against the floor of the same work
// done the plainest way: the locale's short date and time from Windows
// (GetDateFormatEx, GetTimeFormatEx) joined with the level and the text.
// The goal: within 1.5 times the floor (medians).
#include <windows.h>

#include <string>

#include "bench.h"
#include "base/logging.h"
#include "base/text.h"

int main() {
    logging::LogRecord record{"TasksService: Added window 0x1234 (Notepad)", {2026, 12, 1, 14, 9, 30, 0, 0}, 2};
    const SYSTEMTIME time{2026, 12, 0, 1, 14, 9, 30, 0};
    const bench::Compared c = bench::compare(
        "logging::format_record", [&] { bench::keep(logging::format_record(record)); },
        "floor: GetDateFormatEx and GetTimeFormatEx joined with the text", [&] {
            wchar_t date[128] = {}, clock[128] = {};
            GetDateFormatEx(nullptr, DATE_SHORTDATE, &time, nullptr, date, 128, nullptr);
            GetTimeFormatEx(nullptr, 0, &time, nullptr, clock, 128);
            std::string line = "[" + tlx::to_utf8(date) + " " + tlx::to_utf8(clock) + "] Info: ";
            line += record.text;
            bench::keep(line);
        });
    bench::Goals goals("logging");
    goals.ratio_at_most("a log line, to the same formatted the plainest way", c.figure, c.floor, 1.5);
    return goals.exit_code();
}
