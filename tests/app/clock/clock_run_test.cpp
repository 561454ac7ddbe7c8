// The clock on the bar: the time it shows is Windows' own short time of the
// user's locale, on the real program's bar and on a bar built from the
// program's view and the System theme; when its bar goes (as every bar does
// for a new theme) with the calendar open, nothing of either is left.

#include <windows.h>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "../presentation/look_fixture.h"
#include "app/clock/calendar.h"
#include "app/clock/clock.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/mouse_hook.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "support/timers_since.h"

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
    // Ended once its bars are open: the snapshot shows them as it ends.
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(),
                                            {"--snapshot", name, "--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_TRUE(tallowix_run::wait_for_bar(*run, data));
    ASSERT_EQ(tallowix_run::quit(*run, data), 0u);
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

TEST(ClockOnTheBar, ShowsWindowsShortTimeAndLeavesNothingWhenTheBarGoes) {
    const tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    tests::LookFixture look;
    tests::change_settings([](zq_settings::SettingsEdit& e) {
        e.set_show_clock(true);
        e.set_clock_click_action(zq_settings::ClockClickOption::Calendar);
    });
    tray_clock::register_type();
    // The timers set from here on; one an earlier test left armed may end
    // meanwhile.
    const tests::TimersSince timers;
    const tests::Bar bar = look.build_bar(tests::Edge::Bottom);
    const xaml::ElementPtr clock = tests::named(bar.root, "Clock");
    ASSERT_TRUE(clock);
    auto made = host::HostWindow::create(
        bar.root, {nullptr, "Bar", "TallowixClockBarTest", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST}, true);
    ASSERT_TRUE(made.ok());
    const host::HostWindowPtr window = *made;
    SetWindowPos(window->hwnd(), HWND_TOPMOST, 0, GetSystemMetrics(SM_CYSCREEN) - 30, GetSystemMetrics(SM_CXSCREEN), 30,
                 SWP_NOACTIVATE);
    host::HostWindow::show_no_activate(window);
    host::HostWindow::update(window);

    const tray_clock::ClockProbe loaded = tray_clock::probe(clock);
    EXPECT_TRUE(loaded.loaded && loaded.ticking && loaded.hooked && loaded.subscribed);
    const xaml::ElementPtr text = xaml::Element::find_descendant(clock, tree::name_equals("ClockText"));
    ASSERT_TRUE(text) << "the theme's template names its text ClockText";
    const xaml::Value shown = xaml::Element::get_value(text, xaml::PropertyIds::get().text_block_text);
    ASSERT_TRUE(shown.as_string());
    EXPECT_TRUE(*shown.as_string() == windows_short_time(0) || *shown.as_string() == windows_short_time(60))
        << *shown.as_string();

    tray_clock::perform_click(clock);
    ASSERT_TRUE(calendar::is_open());
    EXPECT_NE(mouse_hook::installed_hook(), nullptr);
    const host::HostWindowPtr popup_host = popup::window_of_popup(calendar::popup());
    ASSERT_TRUE(popup_host);
    const HWND calendar_window = popup_host->hwnd();
    EXPECT_TRUE(IsWindowVisible(calendar_window));

    host::HostWindow::destroy(window);
    tests::pump_pending();
    EXPECT_FALSE(calendar::is_open());
    EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
    EXPECT_FALSE(IsWindow(calendar_window));
    EXPECT_FALSE(tray_clock::probe(clock).loaded);
    EXPECT_FALSE(tray_clock::probe(clock).ticking);
    EXPECT_EQ(timers.count(), 0u);
}

}  // namespace
