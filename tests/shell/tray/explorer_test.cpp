// Explorer's taskbars hidden, kept hidden and given back, the standalone
// restore, and the import of Explorer's tray icons, against a fake Explorer.

#include "shell/tray/explorer.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "shell/runtime/dispatcher.h"
#include "base/paths.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tray/tray.h"
#include "shell/runtime/winhelpers.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"
#include "../tasks/tasks_test_support.h"
#include "tray_test_support.h"

namespace {

using tray_tests::contains;
using tray_tests::test_ticks;
using tray_tests::ticks;

// One appbar message as record_appbar saw it, compared whole in the expectations below.
struct AppBarCall {
    std::uint32_t message;
    HWND window;
    std::intptr_t lparam;
    bool operator==(const AppBarCall&) const = default;
};
// Shared by every test in this file; SetUp clears it.
std::vector<AppBarCall> appbar_calls;
// The answer to ABM_GETSTATE; SetUp sets it back to 2 before each test.
std::uint32_t explorer_state = 2;
// Installed in place of the real appbar sender. It records every call and answers ABM_GETSTATE
// with explorer_state and every other message with 1.
std::uintptr_t record_appbar(std::uint32_t message, HWND window, std::intptr_t lparam) {
    appbar_calls.push_back({message, window, lparam});
    return message == ABM_GETSTATE ? explorer_state : 1;
}

TEST(ExplorerRecoveryFile, SavedStateText) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> expected;
    };
    // Surrounding whitespace is allowed, and so is one leading plus. The whole unsigned 32-bit
    // range parses, but anything past it, any minus, a bare sign, empty or blank text, two numbers
    // or a doubled sign gives nullopt.
    const Case cases[] = {
        {"3", 3u},          {" 3 \r\n", 3u},    {"+7", 7u},          {"0", 0u},
        {"4294967295", 4294967295u},            {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt},   {"  ", std::nullopt}, {"1 2", std::nullopt}, {"++1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(explorer::parse_saved_state(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ExplorerImage, ExplorerByTheEndOfItsPath) {
    // The last path component must be explorer.exe, compared without case; a bare name without a
    // folder, or a longer name ending in it, is rejected.
    EXPECT_TRUE(explorer::is_explorer_image("C:\\Windows\\EXPLORER.EXE"));
    EXPECT_TRUE(explorer::is_explorer_image("Z:\\tmp\\x\\explorer.exe"));
    EXPECT_FALSE(explorer::is_explorer_image("C:\\Windows\\myexplorer.exe"));
    EXPECT_FALSE(explorer::is_explorer_image("explorer.exe"));
    EXPECT_FALSE(explorer::is_explorer_image(""));
    EXPECT_EQ(winhelpers::process_image_path(0), "");
    EXPECT_EQ(tray::to_lower(winhelpers::process_image_path(GetCurrentProcessId())), tray::to_lower(paths::exe_path()));
}

// Every test here owns the session's taskbar windows while it runs.
class ExplorerTaskbars : public testing::Test {
protected:
    // Resets the state shared between tests so none depends on the one before: not the shell, no
    // recorded calls, Explorer answering 2, and the fake tick counter at a fixed start.
    void SetUp() override {
        app::set_running_as_shell(false);
        appbar_calls.clear();
        explorer_state = 2;
        ticks = 50000;
    }

    // Runs the body on a thread of its own with the recorders in place.
    void on_thread(const std::function<void()>& body) {
        // The recovery file, appbar sender and tick source are set per thread, so they must be
        // installed on the same thread that creates and drives the helper.
        tests::run_on_new_thread([&] {
            explorer::set_recovery_file_for_thread(state_file());
            explorer::set_appbar_sender_for_thread(&record_appbar);
            explorer::set_tick_source_for_thread(&test_ticks);
            body();
        });
    }

    // Starts the fake Explorer and keeps its primary and secondary taskbar windows for the
    // visibility checks.
    void start_explorer(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(session.start(args));
        fake_tray = session.tray();
        fake_secondary = session.secondary();
    }
    tests::HelperProcess& fake() { return session.process(); }

    // fake_visible and fake_hidden are not opposites: with one window shown and one hidden, both
    // return false.
    bool fake_visible() const { return IsWindowVisible(fake_tray) && IsWindowVisible(fake_secondary); }
    bool fake_hidden() const { return !IsWindowVisible(fake_tray) && !IsWindowVisible(fake_secondary); }
    // The file sits in a data subfolder that does not exist yet, so writing it must create that
    // folder too.
    std::string state_file() const { return dir.file("data\\explorer-taskbar-state"); }

    tray_tests::FakeExplorerSession session;
    tests::TempDir dir;
    HWND fake_tray = nullptr;
    HWND fake_secondary = nullptr;
};

TEST_F(ExplorerTaskbars, HiddenKeptHiddenAndGivenBack) {
    start_explorer();
    ASSERT_TRUE(fake_visible());
    on_thread([&] {
        tests::LogCapture log;
        auto helper = ExplorerHelper::create();
        int rehidden = 0;
        helper->set_rehidden_callback([&] { ++rehidden; });
        // The first hide asks Explorer for its state, switches it to auto-hide and saves the
        // answer (2) in the recovery file before anything else can lose it.
        helper->set_explorer_taskbar_hidden(true);
        EXPECT_TRUE(helper->hiding());
        EXPECT_TRUE(fake_hidden());
        EXPECT_EQ(appbar_calls, (std::vector<AppBarCall>{{ABM_GETSTATE, fake_tray, 0},
                                                         {ABM_SETSTATE, fake_tray, ABS_AUTOHIDE}}));
        EXPECT_EQ(tests::read_file(state_file()), "2");
        EXPECT_EQ(helper->saved_state(), 2u);
        EXPECT_EQ(helper->hooked_process(), fake().pid());
        ASSERT_NE(helper->watch_timer(), nullptr);
        EXPECT_TRUE(helper->watch_timer()->active());
        EXPECT_EQ(helper->watch_timer()->interval(), 1000u);
        EXPECT_TRUE(contains(log.texts(),
                             "ExplorerHelper: Watching Explorer's taskbars (process " + std::to_string(fake().pid()) + ")"));

        // Explorer shows them again: hidden again, without a new auto-hide
        // request within 10 seconds.
        SendMessageW(fake_tray, fake_explorer::show_again, 1, 0);
        EXPECT_TRUE(tests::pump_until([&] { return fake_hidden(); }));
        EXPECT_TRUE(tests::pump_until([&] { return rehidden > 0; }));
        // Still two calls: re-hiding within 10 seconds of the last auto-hide request sends none.
        EXPECT_EQ(appbar_calls.size(), 2u);
        EXPECT_TRUE(contains(log.texts(), "ExplorerHelper: Hiding unwanted Windows taskbar"));

        // Moving the fake clock on by 10000 ticks puts the next re-hide outside that window, so it
        // sends auto-hide again.
        ticks += 10000;
        const int before = rehidden;
        SendMessageW(fake_tray, fake_explorer::show_again, 0, 0);  // no show event: the watch timer finds it
        EXPECT_TRUE(tests::pump_until([&] { return fake_hidden() && rehidden > before; }));
        ASSERT_EQ(appbar_calls.size(), 3u);
        EXPECT_EQ(appbar_calls.back(), (AppBarCall{ABM_SETSTATE, fake_tray, ABS_AUTOHIDE}));

        // Giving back sends the saved state, deletes the file, stops watching and drops the timer,
        // but keeps saved_state for a later hide.
        helper->set_explorer_taskbar_hidden(false);
        EXPECT_FALSE(helper->hiding());
        EXPECT_TRUE(fake_visible());
        EXPECT_EQ(appbar_calls.back(), (AppBarCall{ABM_SETSTATE, fake_tray, 2}));
        EXPECT_FALSE(tests::file_exists(state_file()));
        EXPECT_EQ(helper->hooked_process(), 0u);
        EXPECT_EQ(helper->watch_timer(), nullptr);
        EXPECT_EQ(helper->saved_state(), 2u);

        // A later hide keeps the first saved state and writes no file.
        appbar_calls.clear();
        // A different answer now changes nothing, because a later hide reuses the saved 2 and does
        // not ask again. Repeated calls with the same value send nothing more, which leaves
        // exactly two calls.
        explorer_state = 0;
        helper->set_explorer_taskbar_hidden(true);
        helper->set_explorer_taskbar_hidden(true);
        EXPECT_EQ(appbar_calls, (std::vector<AppBarCall>{{ABM_SETSTATE, fake_tray, ABS_AUTOHIDE}}));
        EXPECT_FALSE(tests::file_exists(state_file()));
        helper->set_explorer_taskbar_hidden(false);
        helper->set_explorer_taskbar_hidden(false);
        EXPECT_EQ(appbar_calls.back(), (AppBarCall{ABM_SETSTATE, fake_tray, 2}));
        EXPECT_EQ(appbar_calls.size(), 2u);
        EXPECT_TRUE(fake_visible());
    });
}

TEST_F(ExplorerTaskbars, ARestartedExplorerIsWatchedAndHiddenAgain) {
    start_explorer();
    on_thread([&] {
        auto helper = ExplorerHelper::create();
        helper->set_explorer_taskbar_hidden(true);
        ASSERT_EQ(helper->hooked_process(), fake().pid());
        fake().terminate();
        start_explorer();
        ASSERT_TRUE(fake_visible());
        tests::LogCapture log;
        // After the restart, the watch finds the new process, hooks it and hides its taskbars with
        // no call from the test.
        EXPECT_TRUE(tests::pump_until([&] { return helper->hooked_process() == fake().pid() && fake_hidden(); }));
        EXPECT_TRUE(contains(log.texts(),
                             "ExplorerHelper: Watching Explorer's taskbars (process " + std::to_string(fake().pid()) + ")"));
        helper->set_explorer_taskbar_hidden(false);
        EXPECT_TRUE(fake_visible());
    });
}

TEST_F(ExplorerTaskbars, RecoveryFileOfAnEarlierRunTakesPrecedence) {
    start_explorer();
    struct Case {
        const char* content;
        std::uint32_t saved;
        bool asked;
    };
    // A valid file is trusted and Explorer is not asked. For any invalid content, Explorer is
    // asked (and answers 2), and the file is rewritten as "2".
    const Case cases[] = {{" 3 \r\n", 3, false}, {"+7", 7, false}, {"-1", 2, true},
                          {"abc", 2, true},      {"", 2, true},     {"4294967296", 2, true}};
    on_thread([&] {
        for (const auto& c : cases) {
            // Giving back deletes the file, so each case writes it again before its hide.
            ASSERT_TRUE(files::create_folders(files::parent_folder(state_file())));
            ASSERT_TRUE(tests::write_file(state_file(), c.content));
            appbar_calls.clear();
            auto helper = ExplorerHelper::create();
            helper->set_explorer_taskbar_hidden(true);
            EXPECT_EQ(helper->saved_state(), c.saved) << c.content;
            EXPECT_EQ(!appbar_calls.empty() && appbar_calls[0].message == ABM_GETSTATE, c.asked) << c.content;
            EXPECT_EQ(tests::read_file(state_file()), std::to_string(c.saved)) << c.content;
            helper->set_explorer_taskbar_hidden(false);
            EXPECT_EQ(appbar_calls.back(), (AppBarCall{ABM_SETSTATE, fake_tray, static_cast<std::intptr_t>(c.saved)}));
        }
    });
}

// The recovery file of a crashed run holds the user's own state (0) while
// Explorer still auto-hides as that run left it; another program holds the
// file so that it cannot be read for a while.
TEST_F(ExplorerTaskbars, ARecoveryFileThatCannotBeReadIsKeptAndGivenBackOnceReadable) {
    start_explorer();
    on_thread([&] {
        ASSERT_TRUE(files::create_folders(files::parent_folder(state_file())));
        ASSERT_TRUE(tests::write_file(state_file(), "0"));
        explorer_state = ABS_AUTOHIDE;
        const std::wstring path = tlx::to_wide(state_file());
        tests::LogCapture log;
        auto helper = ExplorerHelper::create();
        {
            // Opened with no sharing, so the helper's read fails with a sharing violation. It
            // hides all the same and leaves the file as it is.
            const files::FileHandle held(
                CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            helper->set_explorer_taskbar_hidden(true);
        }
        EXPECT_TRUE(helper->hiding());
        EXPECT_TRUE(fake_hidden());
        EXPECT_EQ(tests::read_file(state_file()), "0");
        helper->set_explorer_taskbar_hidden(false);
        // The hold has ended before the give-back, so the file can be read then, and it sends the
        // user's 0 rather than the auto-hide Explorer reported.
        EXPECT_EQ(appbar_calls.back(), (AppBarCall{ABM_SETSTATE, fake_tray, 0})) << "the user's state, not the crash's";
        EXPECT_FALSE(tests::file_exists(state_file()));

        // Still held at the end: the file stays for a later restore.
        ASSERT_TRUE(tests::write_file(state_file(), "0"));
        helper = ExplorerHelper::create();
        {
            // FILE_SHARE_DELETE alone still refuses readers, so the give-back cannot read the file
            // either; the taskbars are shown, and the file is kept for a later restore.
            const files::FileHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            helper->set_explorer_taskbar_hidden(true);
            helper->set_explorer_taskbar_hidden(false);
            EXPECT_TRUE(fake_visible());
        }
        EXPECT_EQ(tests::read_file(state_file()), "0");

        // The standalone restore alike.
        {
            // Released while hiding and never given back, it leaves the taskbars hidden and the
            // file in place, as a crashed run would.
            auto crashed = ExplorerHelper::create();
            crashed->set_explorer_taskbar_hidden(true);
        }
        session.wine_tray().push_down();
        {
            const files::FileHandle held(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held.valid());
            // The standalone restore returns false while the file cannot be read, yet the windows
            // are shown, and the file is kept.
            EXPECT_FALSE(explorer::restore_explorer_taskbar()) << "the user's state was not given back";
            EXPECT_TRUE(fake_visible());
        }
        EXPECT_EQ(tests::read_file(state_file()), "0");
        {
            auto crashed = ExplorerHelper::create();
            crashed->set_explorer_taskbar_hidden(true);
        }
        session.wine_tray().push_down();
        appbar_calls.clear();
        // Once readable, the restore sends the saved 0 exactly once and deletes the file.
        EXPECT_TRUE(explorer::restore_explorer_taskbar());
        EXPECT_EQ(appbar_calls, (std::vector<AppBarCall>{{ABM_SETSTATE, fake_tray, 0}}));
        EXPECT_FALSE(tests::file_exists(state_file()));
        // A folder in the file's place holds no state: nothing waits for it.
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
        {
            auto crashed = ExplorerHelper::create();
            crashed->set_explorer_taskbar_hidden(true);
        }
        session.wine_tray().push_down();
        EXPECT_TRUE(explorer::restore_explorer_taskbar());
        RemoveDirectoryW(path.c_str());
        // The earlier failed read was logged with the path and the system's text for a sharing
        // violation.
        EXPECT_TRUE(contains(log.texts(), "ExplorerHelper: Unable to read Explorer's taskbar state from " +
                                              state_file() + ": " + files::system_error_text(ERROR_SHARING_VIOLATION)))
            << testing::PrintToString(log.texts());
    });
}

// A crash while the state is written must leave a file the watchdog can
// read: the new state is whole in the ".tmp" companion before the file is
// replaced, and until then the former file (a crashed run's, holding the
// user's own state) is untouched.
TEST_F(ExplorerTaskbars, AStateWriteStoppedBeforeItsReplacementLeavesTheFormerFile) {
    // No fake Explorer is started here, since only the file handling is checked; the per-thread
    // hooks are installed by hand.
    tests::run_on_new_thread([&] {
        explorer::set_recovery_file_for_thread(state_file());
        explorer::set_appbar_sender_for_thread(&record_appbar);
        explorer::set_tick_source_for_thread(&test_ticks);
        ASSERT_TRUE(files::create_folders(files::parent_folder(state_file())));
        // The padded text parses to 3, so Explorer is not asked, and the file is rewritten in its
        // plain form "3".
        ASSERT_TRUE(tests::write_file(state_file(), " 3 \r\n"));
        int stops = 0;
        {
            // The hook runs after the ".tmp" file is written and before it replaces the real one,
            // which lets the test inspect both at that moment.
            const files::BetweenWriteAndReplace stop([&] {
                ++stops;
                EXPECT_EQ(explorer::parse_saved_state(tests::read_file(state_file())), 3u) << "the former file is whole";
                EXPECT_EQ(tests::read_file(state_file() + ".tmp"), "3");
            });
            auto helper = ExplorerHelper::create();
            helper->set_explorer_taskbar_hidden(true);
            EXPECT_EQ(stops, 1) << "the state was written in place";
            EXPECT_EQ(tests::read_file(state_file()), "3");
            // After the replacement no ".tmp" companion is left behind.
            EXPECT_FALSE(tests::file_exists(state_file() + ".tmp"));
            helper->set_explorer_taskbar_hidden(false);
        }
        EXPECT_FALSE(tests::file_exists(state_file()));
    });
}

// A file far larger than a state holds none: it counts as absent (Explorer
// is asked, and the file is written anew), not as a file that cannot be read
// and must be kept.
TEST_F(ExplorerTaskbars, AStateFileTooLargeToHoldAStateCountsAsAbsent) {
    struct Case {
        const char* name;
        std::uint64_t size;
        bool asked;
    };
    const Case cases[] = {
        {"at the bound", explorer::recovery_file_read_limit, false},
        {"one byte beyond", explorer::recovery_file_read_limit + 1, true},
    };
    tests::run_on_new_thread([&] {
        explorer::set_recovery_file_for_thread(state_file());
        explorer::set_appbar_sender_for_thread(&record_appbar);
        explorer::set_tick_source_for_thread(&test_ticks);
        ASSERT_TRUE(files::create_folders(files::parent_folder(state_file())));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // size - 1 spaces followed by "3" makes the file exactly c.size bytes long.
            ASSERT_TRUE(tests::write_file(state_file(), std::string(c.size - 1, ' ') + "3"));
            appbar_calls.clear();
            auto helper = ExplorerHelper::create();
            helper->set_explorer_taskbar_hidden(true);
            EXPECT_EQ(helper->saved_state(), c.asked ? explorer_state : 3u);
            EXPECT_EQ(!appbar_calls.empty() && appbar_calls[0].message == ABM_GETSTATE, c.asked);
            // Whichever way the state came, the file now holds it as plain decimal text.
            EXPECT_EQ(tests::read_file(state_file()), std::to_string(*helper->saved_state()));
            helper->set_explorer_taskbar_hidden(false);
            EXPECT_FALSE(tests::file_exists(state_file()));
        }
    });
}

TEST_F(ExplorerTaskbars, AnUnwritableRecoveryFileIsAWarning) {
    // A plain file where the data folder should be, so the folder for the recovery file cannot be
    // created.
    ASSERT_TRUE(tests::write_file(dir.file("blocker"), "a file, not a folder"));
    tests::run_on_new_thread([&] {
        const std::string path = dir.file("blocker\\explorer-taskbar-state");
        explorer::set_recovery_file_for_thread(path);
        explorer::set_appbar_sender_for_thread(&record_appbar);
        tests::LogCapture log;
        auto helper = ExplorerHelper::create();
        helper->set_explorer_taskbar_hidden(true);
        const auto lines = log.lines();
        // The failure is found by level and prefix, because the text after the path is the
        // system's own message.
        const auto warning = std::find_if(lines.begin(), lines.end(), [](const tests::LoggedLine& line) {
            return line.level == logging::warning && line.text.starts_with("ExplorerHelper: Unable to save");
        });
        ASSERT_NE(warning, lines.end());
        EXPECT_TRUE(warning->text.starts_with("ExplorerHelper: Unable to save Explorer's taskbar state to " + path + ": "))
            << warning->text;
        EXPECT_TRUE(helper->hiding()) << "the taskbars are hidden all the same";
        helper->set_explorer_taskbar_hidden(false);
    });
}

TEST_F(ExplorerTaskbars, NothingHappensAsTheShell) {
    start_explorer();
    on_thread([&] {
        // The flag only has to hold while set_explorer_taskbar_hidden runs; it is cleared before
        // the checks.
        app::set_running_as_shell(true);
        auto helper = ExplorerHelper::create();
        helper->set_explorer_taskbar_hidden(true);
        app::set_running_as_shell(false);
        EXPECT_FALSE(helper->hiding());
        EXPECT_TRUE(appbar_calls.empty());
        EXPECT_TRUE(fake_visible());
        EXPECT_FALSE(tests::file_exists(state_file()));
    });
}

TEST_F(ExplorerTaskbars, StandaloneRestoreAfterACrash) {
    start_explorer();
    on_thread([&] {
        {
            auto crashed = ExplorerHelper::create();
            // The helper is destroyed while hiding and never gives back, which leaves the taskbars
            // hidden and the file holding "2".
            crashed->set_explorer_taskbar_hidden(true);
        }  // released without giving back
        ASSERT_TRUE(fake_hidden());
        ASSERT_EQ(tests::read_file(state_file()), "2");
        session.wine_tray().push_down();
        appbar_calls.clear();
        tests::LogCapture log;
        // The restore reads the file, sends its state, deletes it, and logs the TaskbarCreated
        // broadcast.
        EXPECT_TRUE(explorer::restore_explorer_taskbar());
        EXPECT_TRUE(fake_visible());
        EXPECT_EQ(appbar_calls, (std::vector<AppBarCall>{{ABM_SETSTATE, fake_tray, 2}}));
        EXPECT_FALSE(tests::file_exists(state_file()));
        EXPECT_TRUE(contains(log.texts(), "TrayService: Sending TaskbarCreated message"));

        // Without a recovery file nothing is sent, but the windows come back.
        {
            auto crashed = ExplorerHelper::create();
            crashed->set_explorer_taskbar_hidden(true);
        }
        // With the file gone there is no state to send, so no appbar call is made, but the windows
        // are still shown.
        DeleteFileW(tlx::to_wide(state_file()).c_str());
        session.wine_tray().push_down();
        appbar_calls.clear();
        EXPECT_TRUE(explorer::restore_explorer_taskbar());
        EXPECT_TRUE(fake_visible());
        EXPECT_TRUE(appbar_calls.empty());
    });
}

// With no run, Explorer's taskbar that a run left hidden is found by the
// mark the run put on its windows, with or without a recovery file (a data
// folder that cannot be written has none); a taskbar hidden by anything
// else (Wine's own tray, the user's tool) is none of the program's.
TEST_F(ExplorerTaskbars, ATaskbarLeftHiddenByARunIsFoundByItsMark) {
    start_explorer();
    on_thread([&] {
        EXPECT_FALSE(explorer::explorer_taskbar_hidden()) << "shown";
        // Hidden by hand, not by a run, so no mark is on the window and it does not count.
        ShowWindow(fake_tray, SW_HIDE);
        EXPECT_FALSE(explorer::explorer_taskbar_hidden()) << "hidden by another program";
        ShowWindow(fake_tray, SW_SHOWNA);
        ASSERT_TRUE(fake_visible());

        // Hidden and given back: no mark stays.
        {
            auto helper = ExplorerHelper::create();
            helper->set_explorer_taskbar_hidden(true);
            EXPECT_TRUE(explorer::explorer_taskbar_hidden());
            helper->set_explorer_taskbar_hidden(false);
        }
        EXPECT_FALSE(explorer::explorer_taskbar_hidden());
        // After a give-back the secondary window carries no mark either, so hiding it by hand does
        // not count.
        ShowWindow(fake_secondary, SW_HIDE);
        EXPECT_FALSE(explorer::explorer_taskbar_hidden()) << "a mark stayed on the secondary taskbar";
        ShowWindow(fake_secondary, SW_SHOWNA);

        // A run that died while hiding, without a recovery file.
        {
            auto crashed = ExplorerHelper::create();
            crashed->set_explorer_taskbar_hidden(true);
        }
        // Without a recovery file, the mark on the windows is still enough to find the taskbar a
        // run left hidden.
        DeleteFileW(tlx::to_wide(state_file()).c_str());
        ASSERT_TRUE(fake_hidden());
        EXPECT_TRUE(explorer::explorer_taskbar_hidden());
        // Either marked window still hidden is enough: showing only the primary one leaves the
        // answer true.
        ShowWindow(fake_tray, SW_SHOWNA);
        EXPECT_TRUE(explorer::explorer_taskbar_hidden()) << "the secondary taskbar is still hidden";
        session.wine_tray().push_down();
        EXPECT_TRUE(explorer::restore_explorer_taskbar());
        EXPECT_TRUE(fake_visible());
        EXPECT_FALSE(explorer::explorer_taskbar_hidden());
        // The user hides it later by other means: not the program's to show.
        ShowWindow(fake_tray, SW_HIDE);
        EXPECT_FALSE(explorer::explorer_taskbar_hidden());
        ShowWindow(fake_tray, SW_SHOWNA);
    });
}

TEST_F(ExplorerTaskbars, TrayIconsImportedFromExplorersToolbars) {
    start_explorer();
    // The fake's icons all belong to this window, which the first imported icon must report as its
    // owner.
    const HWND owner = fake().window("owner");
    on_thread([&] {
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        ExplorerTrayService::import_icons(*area);
        const auto icons = area->snapshot_icons();
        std::vector<std::string> tips;
        for (const auto& icon : icons) tips.push_back(icon->tip());
        EXPECT_EQ(tips, (std::vector<std::string>{"Sync", "Hidden one", "With GUID", "Overflow icon"}))
            << "the button without data and the one whose owner is gone are skipped; Sync comes once";
        ASSERT_EQ(icons.size(), 4u);
        EXPECT_EQ(icons[0]->owner_window(), owner);
        EXPECT_EQ(icons[0]->uid(), 1u);
        EXPECT_EQ(icons[0]->version(), 4u);
        EXPECT_EQ(icons[0]->callback_message(), fake_explorer::icon_callback);
        EXPECT_FALSE(icons[0]->is_hidden());
        EXPECT_TRUE(tray::to_lower(icons[0]->program_path()).ends_with("\\explorer.exe"));
        EXPECT_TRUE(icons[1]->is_hidden());
        EXPECT_TRUE(icons[1]->missing_image());
        EXPECT_EQ(icons[2]->guid_text(), fake_explorer::guid_icon);
        EXPECT_EQ(icons[3]->uid(), 5u);

        const auto lines = log.take();
        auto has = [&](const std::string& line) { return contains(lines, line); };
        auto hex = [&](const char* key) { return tests::hex(fake().window(key)); };
        // The toolbars hold 5 and 2 buttons, yet only 4 icons come out; each toolbar's count is
        // logged, the empty one included.
        EXPECT_TRUE(has("Debug: ExplorerTrayService: Explorer's tray toolbar " + hex("main_toolbar") + " has 5 icons"));
        EXPECT_TRUE(has("Debug: ExplorerTrayService: Explorer's tray toolbar " + hex("empty_toolbar") + " has 0 icons"));
        EXPECT_TRUE(has("Debug: ExplorerTrayService: Explorer's tray toolbar " + hex("overflow_toolbar") + " has 2 icons"));
        EXPECT_TRUE(has("Debug: ExplorerTrayService: Got tray item: Gone"));
        EXPECT_TRUE(has("Debug: ExplorerTrayService: Ignored notify icon Gone due to invalid handle"));
        // An icon whose handle cannot be used is warned about but still imported, marked as
        // missing its image.
        EXPECT_TRUE(has("Warning: ExplorerTrayService: Unable to use Hidden one icon handle for NOTIFYICONDATA struct"));
    });
}

TEST_F(ExplorerTaskbars, ImportWithoutOverflowWindowOrExplorer) {
    on_thread([&] {
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        // With no Explorer at all, the import adds nothing and logs a single informational line.
        ExplorerTrayService::import_icons(*area);
        EXPECT_TRUE(area->snapshot_icons().empty());
        EXPECT_EQ(log.take(), std::vector<std::string>{
                                  "Info: ExplorerTrayService: Found no tray toolbar in Explorer; icons it already has "
                                  "(Windows' own included) show once their programs add them again"});
    });
    // Without the overflow toolbar, its one icon is missing, which leaves 3.
    start_explorer({"--no-overflow"});
    on_thread([&] {
        auto area = NotificationArea::create({});
        ExplorerTrayService::import_icons(*area);
        EXPECT_EQ(area->snapshot_icons().size(), 3u);
    });
}

// A button that goes between the count and its read is answered FALSE; the
// bytes reserved for it still hold the button read before, which must not be
// taken for it.
TEST_F(ExplorerTaskbars, AButtonGoneBeforeItsReadIsSkipped) {
    // The fake drops its last button between the count and the read, and the overflow toolbar is
    // left out so only the main toolbar is read.
    start_explorer({"--drop-last-button", "--no-overflow"});
    on_thread([&] {
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        ExplorerTrayService::import_icons(*area);
        std::vector<std::string> tips;
        for (const auto& icon : area->snapshot_icons()) tips.push_back(icon->tip());
        EXPECT_EQ(tips, (std::vector<std::string>{"Sync", "Hidden one", "With GUID"}));
        const auto texts = log.texts();
        // With GUID is logged once, and no modification follows from the stale bytes of the
        // dropped button.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "ExplorerTrayService: Got tray item: With GUID"), 1);
        EXPECT_FALSE(contains(texts, "NotificationArea: Modified: With GUID"));
    });
}

// A hung Explorer costs each toolbar message at most its time-out: the
// import ends with nothing read while Explorer still sleeps.
TEST_F(ExplorerTaskbars, ImportFromAHungExplorerGivesUp) {
    start_explorer();
    on_thread([&] {
        const tray_tests::ExplorerAsleep asleep(fake());
        ASSERT_TRUE(asleep.sleeping());
        // Shortens each toolbar message's time-out for this scope, so the three toolbars cost
        // little time while Explorer sleeps.
        const tests::LimitForTest quick(tray::toolbar_answer_limit, 100);
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        ExplorerTrayService::import_icons(*area);
        EXPECT_TRUE(area->snapshot_icons().empty());
        const auto lines = log.take();
        // Each toolbar whose message timed out is logged as having 0 icons.
        for (const char* toolbar : {"main_toolbar", "empty_toolbar", "overflow_toolbar"})
            EXPECT_TRUE(contains(lines, "Debug: ExplorerTrayService: Explorer's tray toolbar " +
                                            tests::hex(fake().window(toolbar)) + " has 0 icons"))
                << toolbar;
    });
}

TEST_F(ExplorerTaskbars, ToolbarsOfAnotherProgramAreNotRead) {
    // Started under the helper's own name instead of explorer.exe, so its toolbars fail the owner
    // check.
    auto started = tray_tests::start_fake_explorer(session.folder(), {}, false);  // under its own name
    ASSERT_TRUE(started.ok()) << started.error().message;
    on_thread([&] {
        tests::LogCapture log;
        auto area = NotificationArea::create({});
        ExplorerTrayService::import_icons(*area);
        EXPECT_TRUE(area->snapshot_icons().empty());
        const auto toolbar = started->window("main_toolbar");
        EXPECT_TRUE(contains(log.texts(), "ExplorerTrayService: Tray toolbar " + tests::hex(toolbar) +
                                              " does not belong to Explorer; skipped"));
    });
}

// Sets HKCU's EnableAutoTray for the test.
class EnableAutoTray {
public:
    // Writes EnableAutoTray as a DWORD under the current user's Explorer key.
    explicit EnableAutoTray(DWORD value) {
        RegSetKeyValueW(HKEY_CURRENT_USER, key, L"EnableAutoTray", REG_DWORD, &value, sizeof value);
    }
    // Deletes the value on destruction, whatever the key held before the test.
    ~EnableAutoTray() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"EnableAutoTray"); }

private:
    static constexpr const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer";
};

TEST_F(ExplorerTaskbars, TrayServiceStartImportsUnlessTheShell) {
    start_explorer();
    on_thread([&] {
        {
            tests::LogCapture log;
            auto area = NotificationArea::create({});
            area->start_tray_service();  // no EnableAutoTray: the tray-notify object is asked, and Wine has none
            EXPECT_TRUE(area->snapshot_icons().empty());
            const auto texts = log.texts();
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                return t.starts_with("ExplorerTrayService: Unable to get items using ITrayNotify: ");
            }));
            area->stop_tray_service();
        }
        // With EnableAutoTray set to 0, start_tray_service imports from Explorer's toolbars,
        // giving the same 4 icons as the direct import.
        EnableAutoTray off(0);
        {
            auto area = NotificationArea::create({});
            area->start_tray_service();
            EXPECT_EQ(area->snapshot_icons().size(), 4u);
            area->stop_tray_service();
        }
        {
            // As the shell, start_tray_service imports nothing.
            app::set_running_as_shell(true);
            auto area = NotificationArea::create({});
            area->start_tray_service();
            app::set_running_as_shell(false);
            EXPECT_TRUE(area->snapshot_icons().empty());
            area->stop_tray_service();
        }
    });
}

}  // namespace
