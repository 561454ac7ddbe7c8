// Tallowix.exe run as a process: the timed run with its trace and log, the
// run beside Explorer and as the shell, the watchdog, the restore by hand
// and the recovery files of the other data folder.

#include <windows.h>

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "app/core/instance.h"
#include "base/files.h"
#include "helpers/taskbar_created.h"
#include "tallowix_run.h"
#include "../../shell/tray/tray_test_support.h"

namespace {

using tallowix_run::has_line_ending_with;
using tallowix_run::milestones;
using tallowix_run::ScopedVariable;

int count_lines_ending_with(const std::string& log, const std::string& text) {
    int n = 0;
    for (std::size_t at = log.find(text + "\r\n"); at != std::string::npos; at = log.find(text + "\r\n", at + 1)) ++n;
    return n;
}

// The process's window of class "Tallowin_ExplorerMonitor", made by its UI
// thread.
HWND monitor_of(std::uint32_t pid) {
    const auto found = tallowix_run::windows_of(pid, L"Tallowin_ExplorerMonitor");
    return found.empty() ? nullptr : found.front();
}

std::uint32_t ui_thread_of(std::uint32_t pid) {
    const HWND monitor = monitor_of(pid);
    return monitor ? GetWindowThreadProcessId(monitor, nullptr) : 0;
}

// Ends the run as a WM_QUIT does (the exit command of a taskbar, say).
bool quit(const tests::HelperProcess& run) {
    const std::uint32_t thread = ui_thread_of(run.pid());
    return thread && PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

class TallowixRun : public testing::Test {
protected:
    tests::HelperProcess launch(const std::vector<std::string>& args) {
        auto run = tests::HelperProcess::launch(tests::tallowix_exe(), args);
        EXPECT_TRUE(run) << run.error().message;
        return std::move(run).value();
    }

    // An Explorer whose taskbar a run that ended abnormally left hidden.
    static void hide_as_a_crashed_run_left_it(tray_tests::FakeExplorerSession& explorer) {
        ASSERT_TRUE(explorer.start());
        explorer.wine_tray().push_down();
        ShowWindow(explorer.tray(), SW_HIDE);
        ShowWindow(explorer.secondary(), SW_HIDE);
    }

    // A copy of the program whose portable folder ("Tallowin Data", made
    // here) is switched off: that folder is then the other one.
    std::string portable_copy() {
        const std::string exe = dir.file("Tallowix.exe");
        EXPECT_TRUE(files::copy_replacing(tests::tallowix_exe(), exe));
        EXPECT_TRUE(files::create_folders(portable));
        EXPECT_TRUE(tests::write_file(paths::join(portable, "portable-off.txt"), ""));
        return exe;
    }

    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    const std::string portable = dir.file("Tallowin Data");
    const std::string trace = dir.file("trace.txt");
    ScopedVariable trace_variable{L"TALLOWIN_TRACE", trace};
};

TEST_F(TallowixRun, ATimedRunTracesItsMilestonesAndLogs) {
    auto run = launch({"--exit-after", "1", "--data-dir", data});
    ASSERT_EQ(run.wait_exit(), 0u);

    const std::string text = tests::read_file(trace);
    for (const auto& line : tallowix_run::lines_of(text))
        EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]+\\.[0-9]{3} [^\r]+"))) << line;
    EXPECT_TRUE(text.ends_with("\n") && text.find('\r') == std::string::npos);
    EXPECT_EQ(milestones(trace),
              (std::vector<std::string>{"tray: start", "tray: initialized", "tasks: start", "tasks: initialized",
                                        "startup: window manager", "startup: taskbars open", "startup: bar filled",
                                        "message loop ended",
                                        "window manager disposed", "logged exit", "logger dropped", "on_exit done",
                                        "app.run returned", "main: run returned"}));

    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(std::regex_search(log, std::regex("^Tallowin log, kept for 7 days\\. Version 1\\.0\\.0, id "
                                                  "[0-9a-f]{32}\r\n\r\n")))
        << log;
    // Logged before the log file existed, replayed into it.
    const auto defaults = log.find("Info: SettingsManager: Using default settings\r\n");
    const auto starting = log.find("Info: Tallowix 1.0.0.0 starting (running as shell: true)\r\n");
    const auto exiting = log.find("Info: Tallowix exiting\r\n");
    EXPECT_LT(defaults, starting) << log;
    EXPECT_LT(starting, exiting) << log;
    EXPECT_NE(exiting, std::string::npos) << log;
    EXPECT_TRUE(tallowix_run::children_of(run.pid()).empty()) << "no watchdog with --exit-after";
}

TEST_F(TallowixRun, AnInvalidWatchdogIdRunsANormalInstance) {
    auto run = launch({"--watchdog", "abc", "--exit-after", "0", "--data-dir", data});
    ASSERT_EQ(run.wait_exit(), 0u);
    EXPECT_EQ(milestones(trace).back(), "main: run returned");
    EXPECT_TRUE(has_line_ending_with(tallowix_run::log_of(data), "Tallowix exiting"));
}

// Explorer's taskbar (a fake one) and a shell window (a stand-in): the
// program runs beside Explorer.
class TallowixBesideExplorer : public TallowixRun {
protected:
    void SetUp() override {
        ASSERT_TRUE(explorer.start());
        explorer.wine_tray().push_down();
        auto started = tests::HelperProcess::start("shell_stand_in");
        ASSERT_TRUE(started) << started.error().message;
        shell.emplace(std::move(started).value());
        ASSERT_EQ(shell->value("set"), "1");
    }

    tray_tests::FakeExplorerSession explorer;
    std::optional<tests::HelperProcess> shell;
};

TEST_F(TallowixBesideExplorer, ItsTaskbarIsHiddenAndGivenBack) {
    auto listener = tests::HelperProcess::start("taskbar_created");
    ASSERT_TRUE(listener) << listener.error().message;
    const HWND ears = listener->window("hwnd");
    ScopedVariable debug_log(L"TALLOWIN_DEBUG_LOG", "");

    auto run = launch({"--exit-after", "600", "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    EXPECT_FALSE(IsWindowVisible(explorer.tray()));
    EXPECT_FALSE(IsWindowVisible(explorer.secondary()));
    EXPECT_TRUE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));

    // Another program broadcasts "TaskbarCreated" 50 times: handled once.
    SendMessageW(ears, taskbar_created::broadcast, 50, 0);
    ASSERT_TRUE(tests::wait_until(
        [&] { return has_line_ending_with(tallowix_run::log_of(data), "ExplorerMonitor: Handled TaskbarCreated"); },
        60000));
    const LRESULT heard = SendMessageW(ears, taskbar_created::received_count, 0, 0);
    ASSERT_TRUE(quit(run));
    ASSERT_EQ(run.wait_exit(), 0u);

    // At its end it told the programs (which had their icons in its tray),
    // its own tray window gone by then, and Explorer's taskbar is back.
    EXPECT_TRUE(tests::wait_until([&] { return SendMessageW(ears, taskbar_created::received_count, 0, 0) > heard; },
                                  10000));
    EXPECT_EQ(SendMessageW(ears, taskbar_created::tray_window_seen, run.pid(), 0), 0);
    EXPECT_TRUE(IsWindowVisible(explorer.tray()));
    EXPECT_TRUE(IsWindowVisible(explorer.secondary()));
    EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));

    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(has_line_ending_with(log, "Tallowix 1.0.0.0 starting (running as shell: false)")) << log;
    EXPECT_EQ(count_lines_ending_with(log, "ExplorerMonitor: Handled TaskbarCreated"), 1) << log;
    EXPECT_EQ(count_lines_ending_with(log, "WindowManager: Opening taskbars on 1 screen(s)"), 2) << log;
    const auto handled = log.find("ExplorerMonitor: Handled TaskbarCreated");
    const auto stopped = log.rfind("TasksService: Deregistering hooks", handled);
    const auto restarted = log.rfind("TasksService: Starting", handled);
    EXPECT_LT(stopped, restarted) << log;
    EXPECT_NE(restarted, std::string::npos) << log;
    EXPECT_LT(log.find("TasksService: Starting"), stopped) << "started at start-up first";
}

// The session ends (log-off): the system may end the process as soon as
// its windows have answered, so Explorer's taskbar is back by the time the
// answer comes, and the run then ends by itself.
TEST_F(TallowixBesideExplorer, TheEndOfTheSessionGivesExplorersTaskbarBackBeforeItAnswers) {
    auto run = launch({"--exit-after", "600", "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    ASSERT_FALSE(IsWindowVisible(explorer.tray()));
    ASSERT_TRUE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
    const HWND monitor = monitor_of(run.pid());
    ASSERT_TRUE(monitor);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(monitor, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000,
                                    &answer));
    EXPECT_NE(answer, 0u) << "the session's end is not held up";
    // Only a session that ends for good is one to give things back for.
    ASSERT_TRUE(SendMessageTimeoutW(monitor, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000,
                                    &answer));
    EXPECT_FALSE(IsWindowVisible(explorer.tray()));
    ASSERT_TRUE(SendMessageTimeoutW(monitor, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 30000,
                                    &answer));
    EXPECT_TRUE(IsWindowVisible(explorer.tray()));
    EXPECT_TRUE(IsWindowVisible(explorer.secondary()));
    EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
    EXPECT_EQ(run.wait_exit(), 0u);
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(has_line_ending_with(log, "ExplorerMonitor: The session is ending; giving the desktop back")) << log;
    EXPECT_TRUE(has_line_ending_with(log, "Tallowix exiting")) << log;
}

// (Wine keeps the work area per process: that the shell puts it back is
// shown in-process, Shutdown.OnlyTheShellPutsTheWorkAreasBack.)
TEST_F(TallowixRun, AsTheShellItBroadcastsNothingAtItsEnd) {
    auto listener = tests::HelperProcess::start("taskbar_created");
    ASSERT_TRUE(listener) << listener.error().message;
    const HWND ears = listener->window("hwnd");

    auto run = launch({"--exit-after", "600", "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    const LRESULT heard = SendMessageW(ears, taskbar_created::received_count, 0, 0);
    ASSERT_TRUE(quit(run));
    ASSERT_EQ(run.wait_exit(), 0u);
    tests::wait_until([] { return false; }, 300);  // a broadcast would have arrived by now
    EXPECT_EQ(SendMessageW(ears, taskbar_created::received_count, 0, 0), heard);
    EXPECT_TRUE(has_line_ending_with(tallowix_run::log_of(data), "Tallowix 1.0.0.0 starting (running as shell: true)"));
}

TEST_F(TallowixBesideExplorer, TheWatchdogGivesExplorersTaskbarBackAfterAnAbnormalEnd) {
    auto run = launch({"--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    ASSERT_FALSE(IsWindowVisible(explorer.tray()));
    const auto children = tallowix_run::children_of(run.pid());
    ASSERT_EQ(children.size(), 1u);
    HANDLE watchdog = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, children[0]);
    ASSERT_TRUE(watchdog);
    EXPECT_EQ(tlx::ascii_lower(winhelpers::handle_image_path(watchdog)),
              tlx::ascii_lower(winhelpers::handle_image_path(run.process_handle())));

    // Wine's own hidden tray window must not be the first Explorer window
    // that the restore finds.
    explorer.wine_tray().push_down();
    run.terminate();
    // The watchdog waits 3 seconds, then gives it back and ends.
    EXPECT_TRUE(tests::wait_until([&] { return IsWindowVisible(explorer.tray()) != FALSE; }, 30000));
    EXPECT_EQ(WaitForSingleObject(watchdog, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(watchdog, &code);
    CloseHandle(watchdog);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
}

// The crash self-test: an access violation on the UI thread three seconds
// in. With reports on, a listed minidump and the report in the log; either
// way Explorer's taskbar is back.
TEST_F(TallowixBesideExplorer, ACrashLeavesADumpAndGivesTheDesktopBack) {
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "reports on" : "reports off");
        const std::string folder = dir.file(reports ? "on" : "off");
        ASSERT_TRUE(files::create_folders(folder));
        ASSERT_TRUE(tests::write_file(paths::join(folder, "settings.json"),
                                      reports ? "{}" : R"({"SaveCrashReports": false})"));
        ScopedVariable crash(L"TALLOWIN_TEST_CRASH", "1");
        auto run = launch({"--exit-after", "600", "--snapshot", "c", "--data-dir", folder});
        const auto code = run.wait_exit(60000);
        ASSERT_TRUE(code);
        EXPECT_NE(*code, 0u);
        EXPECT_TRUE(tests::wait_until([&] { return IsWindowVisible(explorer.tray()) != FALSE; }, 30000));

        const std::string logs = paths::join(folder, "Logs");
        const std::string log = tallowix_run::log_of(folder);
        const auto dumps = tests::names_in(logs, "crash_*.dmp");
        if (!reports) {
            EXPECT_TRUE(dumps.empty());
            EXPECT_EQ(log.find("Tallowin crashed"), std::string::npos) << log;
            continue;
        }
        ASSERT_EQ(dumps.size(), 1u) << log;
        EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(crash_\d{4}-\d\d-\d\d_\d{9}_)" +
                                                          std::to_string(run.pid()) + R"(\.dmp)")))
            << dumps[0];
        const std::string path = paths::join(logs, dumps[0]);
        EXPECT_EQ(tests::read_file(path).substr(0, 4), "MDMP");
        EXPECT_NE(tests::read_file(paths::join(logs, "Tallowin files v2.txt")).find(dumps[0] + "\t"),
                  std::string::npos);
        EXPECT_TRUE(std::regex_search(log, std::regex(R"(Fatal: Tallowin crashed: Access violation \(0xc0000005\) at )"
                                                      R"(Tallowix\.exe\+0x[0-9a-f]+, writing address 0x18\r\n)")))
            << log;
        EXPECT_TRUE(has_line_ending_with(log, "Crash dump: " + path)) << log;
    }
    // Without "--snapshot" the variable does nothing.
    ScopedVariable crash(L"TALLOWIN_TEST_CRASH", "1");
    auto run = launch({"--exit-after", "5", "--data-dir", data});
    EXPECT_EQ(run.wait_exit(60000), 0u);
}

TEST_F(TallowixRun, TheRestoreByHandWaitsForTheRunningInstance) {
    auto running = app::take_instance_mutex();
    ASSERT_TRUE(running);
    auto restore = launch({"--restore-explorer", "--data-dir", data});
    HWND box = nullptr;
    ASSERT_TRUE(tests::wait_until(
        [&] {
            box = tallowix_run::message_box_of(restore.pid());
            return box && IsWindowVisible(box) && !tallowix_run::message_box_text(box).empty();
        },
        60000));
    EXPECT_EQ(tallowix_run::window_text(box), "Tallowix");
    EXPECT_EQ(tallowix_run::message_box_text(box),
              "Tallowix is running. Exit it first; it gives Explorer's taskbar and any hidden windows back when it "
              "exits.");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(restore.wait_exit(), 1u);
    EXPECT_FALSE(tests::file_exists(data)) << "nothing touched";
}

TEST_F(TallowixRun, TheRestoreByHandGivesExplorersTaskbarBack) {
    tray_tests::FakeExplorerSession explorer;
    ASSERT_NO_FATAL_FAILURE(hide_as_a_crashed_run_left_it(explorer));
    ASSERT_TRUE(files::create_folders(data));
    ASSERT_TRUE(tests::write_file(paths::join(data, "explorer-taskbar-state"), "2"));

    auto restore = launch({"--restore-explorer", "--data-dir", data});
    EXPECT_EQ(restore.wait_exit(), 0u);
    EXPECT_TRUE(IsWindowVisible(explorer.tray()));
    EXPECT_TRUE(IsWindowVisible(explorer.secondary()));
    EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
    EXPECT_EQ(milestones(trace), (std::vector<std::string>{"main: run returned"}));
}

TEST_F(TallowixRun, RecoveryFilesOfTheOtherDataFolderAreTakenOver) {
    const std::string exe = portable_copy();
    ASSERT_TRUE(tests::write_file(paths::join(portable, "hidden-windows"), "journal"));

    auto run = tests::HelperProcess::launch(exe, {"--exit-after", "0", "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->wait_exit(), 0u);
    EXPECT_FALSE(tests::file_exists(paths::join(portable, "hidden-windows")));
    // The run's recovery read it: it names no window, so nothing is left.
    EXPECT_FALSE(tests::file_exists(paths::join(data, "hidden-windows")));
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(has_line_ending_with(log, "Info: Portable: took over hidden-windows from " + portable)) << log;
}

// An instance switched its data folder and was then killed with its
// watchdog: its recovery files lie in the folder the next start no longer
// uses. The restore by hand takes them over and gives the state back.
TEST_F(TallowixRun, TheRestoreByHandTakesOverTheOtherDataFoldersRecoveryFiles) {
    tray_tests::FakeExplorerSession explorer;
    ASSERT_NO_FATAL_FAILURE(hide_as_a_crashed_run_left_it(explorer));
    const std::string exe = portable_copy();
    ASSERT_TRUE(tests::write_file(paths::join(portable, "explorer-taskbar-state"), "2"));

    auto restore = tests::HelperProcess::launch(exe, {"--restore-explorer", "--data-dir", data});
    ASSERT_TRUE(restore) << restore.error().message;
    EXPECT_EQ(restore->wait_exit(), 0u);
    EXPECT_TRUE(IsWindowVisible(explorer.tray()));
    EXPECT_FALSE(tests::file_exists(paths::join(portable, "explorer-taskbar-state")));
    EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state"))) << "given back, then deleted";
}

}  // namespace
