// The clock on the real program's bar: the time it shows is Windows' own
// short time of the user's locale.

#include <windows.h>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace {

// Windows' short time of a moment `back` seconds ago.
std::string windows_short_time(int back) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= static_cast<ULONGLONG>(back) * 10'000'000;
    const FILETIME then{t.LowPart, t.HighPart};
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&then, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    wchar_t text[80] = {};
    GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, text, 80);
    return tlx::to_utf8(text);
}

TEST(ClockRun, TheBarsClockShowsWindowsShortTime) {
    const tests::DesktopLocks desktop{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input,
                                      tests::DesktopLock::work_area, tests::DesktopLock::tasks_service};
    const tests::TempDir dir;
    const std::string data = dir.file("data");
    ASSERT_TRUE(files::create_folders(data));
    ASSERT_TRUE(files::write_all_flushed(
        paths::join(data, "settings.json"),
        "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\",\n  \"ShowClock\": true\n}\n"));
    const std::string name = dir.file("s");
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--snapshot", name, "--exit-after", "3", "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->wait_exit(60000), 0u);
    const std::string dump = tests::read_file(name + "-0.txt");
    const auto line_start = dump.find("TextBlock#ClockText");
    ASSERT_NE(line_start, std::string::npos) << dump;
    // The element's line, then its bindings' and its text's.
    const auto text_at = dump.find(" text=", line_start);
    ASSERT_NE(text_at, std::string::npos) << dump;
    const std::string line = dump.substr(text_at, dump.find('\n', text_at) - text_at);
    // The snapshot was taken within the last minute.
    const std::string now = "text=\"" + windows_short_time(0) + "\"";
    const std::string before = "text=\"" + windows_short_time(60) + "\"";
    EXPECT_TRUE(line.find(now) != std::string::npos || line.find(before) != std::string::npos)
        << line << "\n" << now;
}

}  // namespace
