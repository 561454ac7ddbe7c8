// The keyboard mode of the real Tallowix.exe: its run takes Win+B once it
// has started, and the key starts the mode on its bar's notification area
// (the clock is always there), as its debug log says.

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "shell/runtime/winhelpers.h"
#include "support/helper_process.h"
#include "support/key_watch.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace {

using tallowix_run::ScopedVariable;

TEST(KeyboardModeRun, WinBStartsTheModeOnTheRunsNotificationArea) {
    tallowix_run::DesktopForTallowix desktop;
    if (!tests::injected_keys_reach_hooks()) GTEST_SKIP() << "injected keys do not reach low-level keyboard hooks here";
    tests::TempDir dir;
    const std::string data = dir.file("data");
    const std::string trace = dir.file("trace.txt");
    ScopedVariable trace_variable{L"TALLOWIN_TRACE", trace};
    ScopedVariable debug_log{L"TALLOWIN_DEBUG_LOG", ""};
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    // The run's hook takes Win+B from here on.
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: keys taken"));
    const std::string started = "TaskbarKeys: Keyboard mode on the Tray";
    winhelpers::send_key_chord({VK_LWIN, 'B'});
    EXPECT_TRUE(tests::wait_until(
        [&] { return tallowix_run::has_line_ending_with(tallowix_run::log_of(data), started); }, 60000))
        << "waited for \"" << started << "\" in the program's log:\n"
        << tallowix_run::log_of(data);
    EXPECT_EQ(tallowix_run::quit(*run, data), 0u);
}

}  // namespace
