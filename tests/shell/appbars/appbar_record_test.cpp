// The record of the bars a run registered with the shell: kept while they
// are registered, and what the watchdog and the next start do with the one
// a killed run left: the shell forgets its dead bars, and a later bar on
// that edge is placed at the screen's edge again.

#include "shell/appbars/appbar_record.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "appbar_probe.h"
#include "appbar_test_support.h"
#include "base/files.h"
#include "base/paths.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tray/explorer.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace {

using appbar_tests::quiet_explorer_sender;
using appbar_tests::ShellScope;
using appbar_tests::TestBar;
using appbar_tests::test_screen;

HWND handle(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

TEST(AppBarRecord, TextOfTheHandles) {
    EXPECT_EQ(appbar::record_text({handle(0x1a2b0), handle(0x7)}), "0x1a2b0\r\n0x7\r\n");
    EXPECT_EQ(appbar::record_text({}), "");
    struct Case {
        const char* text;
        std::vector<HWND> windows;
    } cases[] = {
        {"0x1a2b0\r\n0x7\r\n", {handle(0x1a2b0), handle(0x7)}},
        {"0x1A2B0\n0x7", {handle(0x1a2b0), handle(0x7)}},  // LF alone, no last line end
        {"0x7\r\n0x7\r\n", {handle(0x7)}},                 // named twice
        {"", {}},
        {"0x\r\n0x0\r\n7\r\nx7\r\n0x7 \r\n 0x7\r\n0xg\r\n-0x7\r\n0x+7\r\n", {}},
        {"0x10000000000000000\r\n0x8\r\n", {handle(0x8)}},  // beyond a handle's size
        {"\r\n\r\n0x9\r\n", {handle(0x9)}},
    };
    for (const Case& c : cases) EXPECT_EQ(appbar::parse_record(c.text), c.windows) << c.text;
}

class AppBarRecordKept : public testing::Test {
protected:
    void SetUp() override { app::set_running_as_shell(false); }
    void TearDown() override { app::set_running_as_shell(false); }

    tests::TempDir dir;
    const std::string record = dir.file("data\\registered-appbars");
};

TEST_F(AppBarRecordKept, WhileBarsAreRegisteredWithTheShell) {
    tests::run_on_new_thread([&] {
        ShellScope scope;
        explorer::set_appbar_sender_for_thread(&quiet_explorer_sender);
        auto manager = AppBarManager::create(nullptr, record);
        const screens::Screen screen = test_screen({0, 0, 1920, 1080});
        auto first = std::make_unique<TestBar>(manager, screen, AppBarEdge::Bottom, AppBarMode::Normal, 30);
        const HWND first_window = first->window.hwnd();
        EXPECT_EQ(tests::read_file(record), appbar::record_text({first_window}));
        TestBar second(manager, screen, AppBarEdge::Top, AppBarMode::Normal, 30);
        TestBar auto_hide(manager, screen, AppBarEdge::Left, AppBarMode::AutoHide, 30);
        TestBar none(manager, screen, AppBarEdge::Right, AppBarMode::None, 30);
        EXPECT_EQ(tests::read_file(record), appbar::record_text({first_window, second.window.hwnd()}))
            << "only the bars registered with the shell";

        second.bar->set_auto_hide(true);
        EXPECT_EQ(tests::read_file(record), appbar::record_text({first_window}));
        second.bar->set_auto_hide(false);
        first->bar->unregister_bar();
        EXPECT_EQ(tests::read_file(record), appbar::record_text({second.window.hwnd()}));
        EXPECT_EQ(manager->recorded_windows(), std::vector<HWND>{second.window.hwnd()});

        // A bar that goes without unregistering (the run is killed) stays
        // named.
        first->bar->register_bar();
        first.reset();
        EXPECT_EQ(tests::read_file(record), appbar::record_text({second.window.hwnd(), first_window}));
        second.bar->unregister_bar();
        EXPECT_EQ(tests::read_file(record), appbar::record_text({first_window}));

        // The last registered bar gone the record goes (a clean end).
        auto manager_clean = AppBarManager::create(nullptr, dir.file("clean\\registered-appbars"));
        {
            TestBar bar(manager_clean, screen, AppBarEdge::Bottom, AppBarMode::Normal, 30);
            EXPECT_TRUE(tests::file_exists(dir.file("clean\\registered-appbars")));
            bar.bar->unregister_bar();
        }
        EXPECT_FALSE(tests::file_exists(dir.file("clean\\registered-appbars")));

        // As the shell nothing is registered with a shell, nor recorded.
        app::set_running_as_shell(true);
        auto manager_shell = AppBarManager::create(nullptr, dir.file("shell\\registered-appbars"));
        TestBar as_shell(manager_shell, screen, AppBarEdge::Bottom, AppBarMode::Normal, 30);
        EXPECT_FALSE(tests::file_exists(dir.file("shell\\registered-appbars")));
        app::set_running_as_shell(false);
    });
}

TEST_F(AppBarRecordKept, ARecordThatCannotBeWrittenIsOneWarning) {
    ASSERT_TRUE(tests::write_file(dir.file("blocker"), "a file, not a folder"));
    tests::run_on_new_thread([&] {
        ShellScope scope;
        explorer::set_appbar_sender_for_thread(&quiet_explorer_sender);
        tests::LogCapture log;
        const std::string path = dir.file("blocker\\registered-appbars");
        auto manager = AppBarManager::create(nullptr, path);
        const screens::Screen screen = test_screen({0, 0, 1920, 1080});
        TestBar first(manager, screen, AppBarEdge::Bottom, AppBarMode::Normal, 30);
        TestBar second(manager, screen, AppBarEdge::Top, AppBarMode::Normal, 30);
        EXPECT_TRUE(manager->is_registered(*first.bar)) << "the bars are registered all the same";
        EXPECT_TRUE(manager->is_registered(*second.bar));
        int warnings = 0;
        for (const auto& line : log.lines())
            if (line.level == logging::warning &&
                line.text.starts_with("AppBarManager: Unable to record the registered bars in " + path + ": "))
                ++warnings;
        EXPECT_EQ(warnings, 1);
    });
}

// The record names a window that is gone and one that lives (its handle
// went to another window, or a run still holds it): only the gone one's
// registration is removed, then the record goes.
TEST_F(AppBarRecordKept, OnlyGoneWindowsAreRemovedFromTheShell) {
    tests::run_on_new_thread([&] {
        ShellScope scope;
        appbar_tests::BarWindow live;
        HWND gone = nullptr;
        {
            appbar_tests::BarWindow window;
            gone = window.hwnd();
        }
        ASSERT_FALSE(IsWindow(gone));
        ASSERT_TRUE(appbar::write_record(record, {gone, live.hwnd()}));
        tests::LogCapture log;
        const appbar::RecordRemoval done = appbar::remove_recorded_registrations(record);
        EXPECT_EQ(done.removed, 1u);
        EXPECT_EQ(done.live, 1u);
        ASSERT_EQ(scope.shell.messages(), std::vector<std::uint32_t>{ABM_REMOVE});
        EXPECT_EQ(scope.shell.calls[0].data.window, gone);
        EXPECT_FALSE(tests::file_exists(record));
        EXPECT_EQ(log.texts(), std::vector<std::string>{"AppBarManager: Removed the registration of bar " +
                                                        appbar::handle_text(gone) + " left by an earlier run"});

        // No record: nothing to do.
        scope.shell.calls.clear();
        EXPECT_EQ(appbar::remove_recorded_registrations(record).removed, 0u);
        EXPECT_TRUE(scope.shell.calls.empty());
    });
}

// The shell itself (Wine's keeps the bars of dead windows): a run's bar on
// the left edge, gone without unregistering as a killed run's are, keeps a
// later bar off the edge until the record's registrations are removed.
TEST_F(AppBarRecordKept, AKilledRunsBarNoLongerKeepsALaterOneOffTheEdge) {
    const tests::DesktopLocks locks{tests::DesktopLock::taskbar_windows, tests::DesktopLock::work_area};
    tests::run_on_new_thread([&] {
        explorer::set_appbar_sender_for_thread(&quiet_explorer_sender);
        const screens::Screen screen = screens::primary_screen();
        const LONG edge = appbar_tests::left_edge_offered();
        {
            auto manager = AppBarManager::create(nullptr, record);
            TestBar killed(manager, screen, AppBarEdge::Left, AppBarMode::Normal, 40);
            ASSERT_TRUE(manager->is_registered(*killed.bar));
        }  // window and bar gone, never unregistered
        ASSERT_TRUE(tests::file_exists(record));
        EXPECT_EQ(appbar_tests::left_edge_offered(), edge + 40) << "the dead bar still holds the edge";

        EXPECT_EQ(appbar::remove_recorded_registrations(record).removed, 1u);
        EXPECT_EQ(appbar_tests::left_edge_offered(), edge) << "a new bar is placed at the screen's edge again";
        EXPECT_FALSE(tests::file_exists(record));
    });
}

}  // namespace
