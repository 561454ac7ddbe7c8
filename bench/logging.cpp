// The cost of formatting a log line.
#include "bench.h"
#include "base/logging.h"

int main() {
    logging::LogRecord record{"TasksService: Added window 0x1234 (Notepad)", {2026, 12, 1, 14, 9, 30, 0, 0}, 2};
    bench::run("logging::format_record", [&] { bench::keep(logging::format_record(record)); });
    return 0;
}
