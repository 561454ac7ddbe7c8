// Tallowix.exe run as a process: the timed run with its trace and log, the
// run beside Explorer and as the shell, the watchdog, the restore by hand
// and the recovery files of the other data folder.

#include <windows.h>
#include <wtsapi32.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/instance.h"
#include "base/files.h"
#include "helpers/taskbar_created.h"
#include "shell/runtime/winhelpers.h"
#include "support/foreign_messages.h"
#include "tallowix_run.h"
#include "../tray/tray_owner.h"
#include "../../shell/appbars/appbar_probe.h"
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
    // The keys are taken once the hotkey thread's hook is in, which a run
    // of a second may end before: when it is, it comes between the bars'
    // opening and the loop's end.
    std::vector<std::string> traced = milestones(trace);
    const auto keys = std::find(traced.begin(), traced.end(), "startup: keys taken");
    if (keys != traced.end()) {
        EXPECT_GT(keys - traced.begin(),
                  std::find(traced.begin(), traced.end(), "startup: taskbars open") - traced.begin());
        EXPECT_LT(keys - traced.begin(),
                  std::find(traced.begin(), traced.end(), "message loop ended") - traced.begin());
        traced.erase(keys);
    }
    EXPECT_EQ(traced,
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

// A run asked to end before its snapshot's time (by a test done with it, by
// the user's Exit) takes the snapshot as it ends; "--exit-after 0" ends the
// run before the snapshot's time by the timed end itself, and takes none.
TEST_F(TallowixRun, ARunEndedBeforeItsSnapshotsTimeTakesItAsItEnds) {
    const std::string name = dir.file("s");
    auto run = launch({"--exit-after", tallowix_run::guard, "--snapshot", name, "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    EXPECT_FALSE(tests::file_exists(name + "-0.txt"));
    ASSERT_EQ(tallowix_run::quit(run, data), 0u);
    EXPECT_EQ(tests::read_file(name + "-0.txt").rfind("Tallowin.Taskbar bounds=", 0), 0u) << tests::read_file(name + "-0.txt");
    EXPECT_TRUE(tests::png_size(name + "-0.png"));

    const std::string timed = dir.file("t");
    auto at_once = launch({"--exit-after", "0", "--snapshot", timed, "--data-dir", data});
    ASSERT_EQ(tallowix_run::wait_end(at_once, "the timed end", data), 0u);
    EXPECT_FALSE(tests::file_exists(timed + "-0.txt"));
    EXPECT_FALSE(tests::file_exists(timed + "-0.png"));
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

    auto run = launch({"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    EXPECT_FALSE(IsWindowVisible(explorer.tray()));
    EXPECT_FALSE(IsWindowVisible(explorer.secondary()));
    EXPECT_TRUE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));

    // Another program broadcasts "TaskbarCreated" 50 times: handled once.
    // The run's thread takes none of them before all are sent (on a busy
    // machine the sending alone can take longer than a burst's half second).
    const HANDLE ui_thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tallowix_run::ui_thread_of(run.pid()));
    ASSERT_TRUE(ui_thread);
    ASSERT_NE(SuspendThread(ui_thread), static_cast<DWORD>(-1));
    SendMessageW(ears, taskbar_created::broadcast, 50, 0);
    ResumeThread(ui_thread);
    CloseHandle(ui_thread);
    ASSERT_TRUE(tallowix_run::wait_for(
        "the log line \"ExplorerMonitor: Handled TaskbarCreated\"",
        [&] { return has_line_ending_with(tallowix_run::log_of(data), "ExplorerMonitor: Handled TaskbarCreated"); },
        data));
    const LRESULT heard = SendMessageW(ears, taskbar_created::received_count, 0, 0);
    ASSERT_EQ(tallowix_run::quit(run, data), 0u);

    // At its end it told the programs (which had their icons in its tray),
    // its own tray window gone by then, and Explorer's taskbar is back.
    EXPECT_TRUE(tallowix_run::wait_for(
        "the listener to hear the run's \"TaskbarCreated\"",
        [&] { return SendMessageW(ears, taskbar_created::received_count, 0, 0) > heard; }, data));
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
    ScopedVariable debug_log(L"TALLOWIN_DEBUG_LOG", "");
    auto run = launch({"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    ASSERT_FALSE(IsWindowVisible(explorer.tray()));
    ASSERT_TRUE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
    const HWND monitor = monitor_of(run.pid());
    ASSERT_TRUE(monitor);
    // Another program posts the end of the session, and a lock of it: the
    // system confirms neither (Wine cannot confirm an end, and the system
    // never posts one), so nothing changes.
    const auto sessions = tallowix_run::windows_of(run.pid(), L"TallowinSession");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(tests::deliver_from_another_process(
                  {{tests::ForeignMessage::Way::post, monitor, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF},
                   {tests::ForeignMessage::Way::post, sessions[0], WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 0}}),
              "");
    for (const char* ignored : {"ExplorerMonitor: Ignored an end of the session the system does not confirm",
                                "Session: Ignored a lock the system does not confirm"})
        EXPECT_TRUE(tests::wait_until([&] { return has_line_ending_with(tallowix_run::log_of(data), ignored); }, 30000))
            << "waited for: " << ignored << "\n" << tallowix_run::log_of(data);
    EXPECT_FALSE(IsWindowVisible(explorer.tray()));
    EXPECT_EQ(WaitForSingleObject(run.process_handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Sent as the system sends them, waiting for the answers (30 s, a guard):
    // Wine fails an SMTO_ABORTIFHUNG send at once while the run's thread is
    // busy on a loaded machine.
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(monitor, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                                    &answer));
    EXPECT_NE(answer, 0u) << "the session's end is not held up";
    // Only a session that ends for good is one to give things back for.
    ASSERT_TRUE(SendMessageTimeoutW(monitor, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                                    &answer));
    EXPECT_FALSE(IsWindowVisible(explorer.tray()));
    ASSERT_TRUE(SendMessageTimeoutW(monitor, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                                    &answer));
    EXPECT_TRUE(IsWindowVisible(explorer.tray()));
    EXPECT_TRUE(IsWindowVisible(explorer.secondary()));
    EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
    EXPECT_EQ(tallowix_run::wait_end(run, "the end of the session ends the run", data), 0u);
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(has_line_ending_with(log, "ExplorerMonitor: The session is ending; giving the desktop back")) << log;
    EXPECT_TRUE(has_line_ending_with(log, "Tallowix exiting")) << log;
}

// A window of the test's thread that answers every WM_COPYDATA with
// `copy_data_heard`: where a message of some megabytes from another program
// gets to.
constexpr LRESULT copy_data_heard = 0x5EE;
LRESULT CALLBACK copy_data_probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) return copy_data_heard;
    return DefWindowProcW(window, message, wparam, lparam);
}

// Another program sends the tray window notify-icon messages of 1, 4 and
// 16 MB. They are of the wrong size: the sender gets the answer of one (no
// Explorer here: 0) and no icon is added. Wine cannot carry the larger two
// between processes at all (probed with a window of the test's own first):
// the bar's message loop then fails to take them, which is no quit. The bar
// keeps serving, and only its quit ends the run.
TEST_F(TallowixRun, MessagesOfMegabytesLeaveTheBarServing) {
    auto run = launch({"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    const auto trays = tallowix_run::windows_of(run.pid(), L"Shell_TrayWnd");
    ASSERT_EQ(trays.size(), 1u);
    tray_bar_tests::Owner owner;
    ASSERT_TRUE(owner.start(dir, "owner"));
    ASSERT_TRUE(tests::wait_until(
        [&] { return reinterpret_cast<HWND>(owner.request(tray_client::find_tray)) == trays[0]; }, 30000))
        << "the run's tray window did not come first";
    // The larger messages are sent with a limit far above what carrying them
    // takes; where they cannot be carried it runs out.
    constexpr std::uint32_t megabytes_limit_ms = 5000;
    const auto send = [&](HWND target, std::uint32_t megabytes, const tray_tests::Message& record,
                          std::uint32_t limit_ms) {
        return owner.request(tray_client::send_large_copy_data, 1,
                             tray_tests::large_copy_data(target, megabytes << 20, limit_ms, record.bytes()));
    };

    // The facility first: can another process hand a window of this one
    // 4 MB at all? (A thread of its own serves the window: a thread that
    // waits for an answer of its own is no fair receiver under Wine.)
    std::atomic<HWND> probe{nullptr};
    std::atomic<DWORD> probe_thread{0};
    std::thread serving([&] {
        probe_thread = GetCurrentThreadId();
        probe = winhelpers::create_hidden_window(L"TallowixCopyDataProbe", &copy_data_probe_proc, 0, nullptr);
        MSG message;
        for (int got; (got = GetMessageW(&message, nullptr, 0, 0)) != 0;)
            if (got > 0) DispatchMessageW(&message);
        DestroyWindow(probe);
    });
    ASSERT_TRUE(tests::wait_until([&] { return probe.load() != nullptr; }, 30000));
    const LRESULT probed = send(probe, 4, owner.icon_message(tray::nim_add, 9), megabytes_limit_ms);
    PostThreadMessageW(probe_thread, WM_QUIT, 0, 0);
    serving.join();
    ASSERT_TRUE(probed == copy_data_heard || probed == -2) << probed;
    const bool carried = probed == copy_data_heard;

    struct Case {
        std::uint32_t megabytes;
        LRESULT answer;
    };
    for (const Case& c : {Case{1, 0}, Case{4, carried ? 0 : -2}, Case{16, carried ? 0 : -2}}) {
        SCOPED_TRACE(testing::Message() << c.megabytes << " MB");
        const auto add = owner.icon_message(tray::nim_add, c.megabytes, u"Megabytes");
        EXPECT_EQ(send(nullptr, c.megabytes, add, c.megabytes == 1 ? 30000 : megabytes_limit_ms), c.answer)
            << "(-2: not answered)";
        EXPECT_EQ(WaitForSingleObject(run.process_handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << tallowix_run::log_of(data);
        const RECT where = owner.icon_rect(c.megabytes);
        EXPECT_TRUE(IsRectEmpty(&where)) << "no icon was added";
    }
    // Still serving: a notify-icon message of the right size is applied.
    EXPECT_EQ(owner.send(owner.icon_message(tray::nim_add, 2, u"Record")), 1);
    const RECT placed = owner.icon_rect(2);
    EXPECT_FALSE(IsRectEmpty(&placed));

    EXPECT_EQ(tallowix_run::quit(run, data), 0u);
    const std::string log = tallowix_run::log_of(data);
    EXPECT_EQ(count_lines_ending_with(log, "Tallowix exiting"), 1) << log;
    if (!carried) {
        EXPECT_NE(log.find("App: A message could not be taken"), std::string::npos) << log;
        EXPECT_TRUE(has_line_ending_with(log, "App: 2 message(s) in all could not be taken")) << log;
    }
}

// (Wine keeps the work area per process: that the shell puts it back is
// shown in-process, Shutdown.OnlyTheShellPutsTheWorkAreasBack.)
TEST_F(TallowixRun, AsTheShellItBroadcastsNothingAtItsEnd) {
    auto listener = tests::HelperProcess::start("taskbar_created");
    ASSERT_TRUE(listener) << listener.error().message;
    const HWND ears = listener->window("hwnd");

    auto run = launch({"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    const LRESULT heard = SendMessageW(ears, taskbar_created::received_count, 0, 0);
    ASSERT_EQ(tallowix_run::quit(run, data), 0u);
    // The run has ended: a broadcast it made reached the listener's queue
    // before; the listener answers this count only after the sent messages
    // that came before it (a broadcast's among them).
    EXPECT_EQ(SendMessageW(ears, taskbar_created::received_count, 0, 0), heard);
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(has_line_ending_with(log, "Tallowix 1.0.0.0 starting (running as shell: true)")) << log;
    EXPECT_FALSE(has_line_ending_with(log, "TrayService: Sending TaskbarCreated message")) << log;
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

// The data folder cannot be written (a file stands in its way), so no
// state file is saved; killed, the run leaves Explorer's taskbar hidden,
// and its watchdog gives it back all the same.
TEST_F(TallowixBesideExplorer, TheWatchdogGivesExplorersTaskbarBackWithoutAStateFile) {
    ASSERT_TRUE(tests::write_file(dir.file("blocker"), "a file, not a folder"));
    const std::string unwritable = dir.file("blocker\\data");
    auto run = launch({"--data-dir", unwritable});
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    ASSERT_FALSE(IsWindowVisible(explorer.tray()));
    ASSERT_FALSE(tests::file_exists(paths::join(unwritable, "explorer-taskbar-state")));
    const auto children = tallowix_run::children_of(run.pid());
    ASSERT_EQ(children.size(), 1u);
    HANDLE watchdog = OpenProcess(SYNCHRONIZE, FALSE, children[0]);
    ASSERT_TRUE(watchdog);

    explorer.wine_tray().push_down();
    run.terminate();
    EXPECT_TRUE(tests::wait_until(
        [&] { return IsWindowVisible(explorer.tray()) && IsWindowVisible(explorer.secondary()); }, 30000))
        << "Explorer's taskbars did not come back; the run's trace:\n" << tests::read_file(trace);
    EXPECT_EQ(WaitForSingleObject(watchdog, 30000), WAIT_OBJECT_0) << "the watchdog did not end";
    CloseHandle(watchdog);
}

// A killed run's bar stays registered with the shell (Wine's keeps it: a
// later bar on that edge goes one bar further in). Its watchdog removes the
// registration; with the watchdog killed too, the next start does.
TEST_F(TallowixBesideExplorer, AKilledRunsBarsAreRemovedFromTheShell) {
    ASSERT_TRUE(files::create_folders(data));
    ASSERT_TRUE(tests::write_file(paths::join(data, "settings.json"), R"({"Edge": 0})"));
    const std::string record = paths::join(data, "registered-appbars");
    const LONG edge = appbar_tests::left_edge_offered();
    for (const bool watchdog_too : {false, true}) {
        SCOPED_TRACE(watchdog_too ? "the watchdog killed too: the next start" : "the watchdog");
        DeleteFileW(tlx::to_wide(trace).c_str());
        auto run = launch({"--data-dir", data});
        ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
        ASSERT_TRUE(tests::file_exists(record)) << tallowix_run::all_logs_of(data);
        EXPECT_GT(appbar_tests::left_edge_offered(), edge) << "the run's bar holds the left edge";
        const auto children = tallowix_run::children_of(run.pid());
        ASSERT_EQ(children.size(), 1u);
        HANDLE watchdog = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, children[0]);
        ASSERT_TRUE(watchdog);
        if (watchdog_too) TerminateProcess(watchdog, 1);
        // Wine's own hidden tray window must not be the first Explorer
        // window that the watchdog's restore finds.
        explorer.wine_tray().push_down();
        run.terminate();
        EXPECT_EQ(WaitForSingleObject(watchdog, 30000), WAIT_OBJECT_0) << "the watchdog did not end";
        CloseHandle(watchdog);
        if (watchdog_too) {
            EXPECT_GT(appbar_tests::left_edge_offered(), edge) << "nothing removed it yet";
            auto next = launch({"--exit-after", "0", "--data-dir", data});
            EXPECT_EQ(next.wait_exit(), 0u);
        }
        EXPECT_EQ(appbar_tests::left_edge_offered(), edge) << "a new bar goes to the screen's edge again\n"
                                                             << tallowix_run::all_logs_of(data);
        EXPECT_FALSE(tests::file_exists(record));
    }
    // (The watchdog keeps no log; the next start does.)
    const std::string logs = tallowix_run::all_logs_of(data);
    EXPECT_NE(logs.find(" left by an earlier run\r\n"), std::string::npos) << logs;
}

// The crash self-test: an access violation on the UI thread three seconds
// in. With reports on, a listed minidump and the report in the log; either
// way Explorer's taskbar is back.
TEST_F(TallowixBesideExplorer, ACrashLeavesADumpAndGivesTheDesktopBack) {
    desktop.replace_cap(900'000);
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "reports on" : "reports off");
        const std::string folder = dir.file(reports ? "on" : "off");
        ASSERT_TRUE(files::create_folders(folder));
        ASSERT_TRUE(tests::write_file(paths::join(folder, "settings.json"),
                                      reports ? "{}" : R"({"SaveCrashReports": false})"));
        ScopedVariable crash(L"TALLOWIN_TEST_CRASH", "1");
        auto run = launch({"--exit-after", tallowix_run::guard, "--snapshot", "c", "--data-dir", folder});
        // Writing the dump alone takes about a minute on a busy machine
        // (several, under heavy load): a guard, not a duration.
        const auto code = tallowix_run::wait_end(run, "the crash", folder, 900000);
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
    // Without "--snapshot" the variable does nothing: the run reaches its
    // timed end, whose timer runs 2 s after the crash's would (both are the
    // program's own timers, armed together), and ends well.
    ScopedVariable crash(L"TALLOWIN_TEST_CRASH", "1");
    auto run = launch({"--exit-after", "5", "--data-dir", data});
    EXPECT_EQ(tallowix_run::wait_end(run, "the timed end after 5 s", data), 0u);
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

// With the state the run saved, and without one (its data folder could not
// be written): the taskbar comes back either way.
TEST_F(TallowixRun, TheRestoreByHandGivesExplorersTaskbarBack) {
    for (const bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "state saved" : "no state saved");
        DeleteFileW(tlx::to_wide(trace).c_str());
        tray_tests::FakeExplorerSession explorer;
        ASSERT_NO_FATAL_FAILURE(hide_as_a_crashed_run_left_it(explorer));
        ASSERT_TRUE(files::create_folders(data));
        if (saved) {
            ASSERT_TRUE(tests::write_file(paths::join(data, "explorer-taskbar-state"), "2"));
        }

        auto restore = launch({"--restore-explorer", "--data-dir", data});
        EXPECT_EQ(restore.wait_exit(), 0u);
        EXPECT_TRUE(IsWindowVisible(explorer.tray()));
        EXPECT_TRUE(IsWindowVisible(explorer.secondary()));
        EXPECT_FALSE(tests::file_exists(paths::join(data, "explorer-taskbar-state")));
        EXPECT_EQ(milestones(trace), (std::vector<std::string>{"main: run returned"}));
    }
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
