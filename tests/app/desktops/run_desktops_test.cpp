// Virtual desktops in real processes: Tallowix.exe hides the windows of a
// program tied to another desktop, and whatever ends it (killed with or
// without its watchdog, or a normal end) the windows come back: from the
// watchdog, the next start or "--restore-explorer". A watchdog never touches
// the journal of an instance that runs. Killing a process that switches
// desktops at a random moment loses no window. A window that cannot be shown
// again stays in the journal, and the start says so.

#include <windows.h>

#include <cstdlib>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "../../shell/tray/tray_test_support.h"
#include "app/desktops/journal.h"
#include "app/desktops/layout_file.h"
#include "base/files.h"
#include "base/paths.h"
#include "helpers/task_windows_protocol.h"
#include "hung_windows.h"
#include "support/helper_process.h"
#include "support/message_loop.h"

namespace {

using tallowix_run::all_logs_of;
using tallowix_run::has_line_ending_with;
using tallowix_run::ScopedVariable;

// How long the watchdog waits after its instance ended before it shows the
// hidden windows (app/core/watchdog.cpp), and twice that: a check that no
// watchdog showed them waits that long.
constexpr std::uint32_t watchdog_delay_ms = 3000;
constexpr std::uint32_t no_watchdog_wait_ms = 2 * watchdog_delay_ms;

std::string hex(HWND window) {
    return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(window));
}

// Two windows of a program of the test's own (a copy of the window-owner
// helper under a name no other test uses), outside the screen.
class DesktopRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files::create_folders(data));
        ASSERT_TRUE(files::copy_replacing(paths::join(tests::test_program_folder(), "window_owner.exe"), owner_exe));
        for (const char* title : {"Desktop test A", "Desktop test B"}) {
            auto started = tests::HelperProcess::start_program(owner_exe, {"--title", title, "--offscreen"});
            ASSERT_TRUE(started.ok()) << started.error().message;
            owners.push_back(std::move(*started));
        }
    }

    std::string program_key() const {
        std::string key = owner_exe;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return key;
    }
    static std::string json_text(const std::string& text) {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    }
    // The settings of the next run: the feature on or off, the program tied
    // to desktop 2.
    void write_settings(bool enabled) {
        ASSERT_TRUE(tests::write_file(
            paths::join(data, "settings.json"),
            std::string("{\"EnableVirtualDesktops\": ") + (enabled ? "true" : "false") +
                ", \"VirtualDesktopCount\": 4, \"DesktopRules\": [\"1|" + json_text(program_key()) + "\"]}"));
    }
    tests::HelperProcess launch(const std::vector<std::string>& args) {
        auto run = tests::HelperProcess::launch(tests::tallowix_exe(), args);
        EXPECT_TRUE(run) << run.error().message;
        return std::move(run).value();
    }
    HWND window(std::size_t i) const { return owners[i].window("hwnd"); }
    bool all_visible() const { return IsWindowVisible(window(0)) && IsWindowVisible(window(1)); }
    bool none_visible() const { return !IsWindowVisible(window(0)) && !IsWindowVisible(window(1)); }
    std::string journal_path() const { return virtual_desktops::journal_path(data); }
    std::vector<std::uint64_t> journalled() const {
        std::vector<std::uint64_t> found;
        for (const auto& entry : virtual_desktops::read_journal(data)) found.push_back(entry.window);
        std::sort(found.begin(), found.end());
        return found;
    }
    std::vector<std::uint64_t> both() const {
        std::vector<std::uint64_t> found{virtual_desktops::handle_value(window(0)),
                                         virtual_desktops::handle_value(window(1))};
        std::sort(found.begin(), found.end());
        return found;
    }
    // Starts Tallowix.exe and waits until it has hidden both windows.
    tests::HelperProcess run_hiding(const std::vector<std::string>& args) {
        write_settings(true);
        auto run = launch(args);
        EXPECT_TRUE(tallowix_run::wait_for("both windows hidden and in the journal",
                                           [&] { return none_visible() && journalled() == both(); }, data,
                                           tallowix_run::start_limit_ms));
        return run;
    }
    // Waits until both windows show again.
    testing::AssertionResult shown_again() {
        return tallowix_run::wait_for("both windows to show again", [&] { return all_visible(); }, data);
    }
    // A run with the feature off that ends once it has started (its start
    // shows what an earlier run left hidden); its exit code.
    std::optional<std::uint32_t> start_and_end() {
        write_settings(false);
        auto next = launch({"--exit-after", tallowix_run::guard, "--data-dir", data});
        return tallowix_run::quit(next, data);
    }

    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    const std::string owner_exe = dir.file("Desktop Owner.exe");
    std::vector<tests::HelperProcess> owners;
};

TEST_F(DesktopRun, TheWatchdogShowsTheWindowsOfAKilledRun) {
    auto run = run_hiding({"--data-dir", data});
    // The layout remembers the program's windows on their desktop (written
    // after the journal, so it may come a moment later).
    std::string layout;
    EXPECT_TRUE(tests::wait_until(
        [&] {
            layout = tests::read_file(virtual_desktops::layout_path(data));
            return layout.find("1\t" + program_key() + "\tDesktop test A") != std::string::npos &&
                   layout.find("1\t" + program_key() + "\tDesktop test B") != std::string::npos;
        },
        30000))
        << layout << "\nThe run's log:\n"
        << all_logs_of(data);

    const auto children = tallowix_run::children_of(run.pid());
    ASSERT_EQ(children.size(), 1u);
    HANDLE watchdog = OpenProcess(SYNCHRONIZE, FALSE, children[0]);
    ASSERT_TRUE(watchdog);
    run.terminate();
    // The watchdog waits 3 s after the end, then shows them.
    EXPECT_TRUE(shown_again());
    EXPECT_EQ(WaitForSingleObject(watchdog, 30000), WAIT_OBJECT_0);
    CloseHandle(watchdog);
    EXPECT_FALSE(tests::file_exists(journal_path()));
}

TEST_F(DesktopRun, TheNextStartShowsTheWindowsOfAKilledRun) {
    auto run = run_hiding({"--exit-after", tallowix_run::guard, "--data-dir", data});
    EXPECT_TRUE(tallowix_run::children_of(run.pid()).empty()) << "no watchdog runs beside a timed run";
    run.terminate();
    // Nor does one show them: a watchdog would have by now.
    EXPECT_FALSE(tests::wait_until([&] { return !none_visible(); }, no_watchdog_wait_ms));

    EXPECT_EQ(start_and_end(), 0u);
    EXPECT_TRUE(shown_again());
    EXPECT_FALSE(tests::file_exists(journal_path()));
    EXPECT_TRUE(has_line_ending_with(all_logs_of(data),
                                     "VirtualDesktops: Still showing 2 window(s) a previous session hid"));
}

TEST_F(DesktopRun, TheRestoreByHandShowsTheWindowsOfAKilledRun) {
    auto run = run_hiding({"--exit-after", tallowix_run::guard, "--data-dir", data});
    run.terminate();
    tray_tests::FakeExplorerSession explorer;
    ASSERT_TRUE(explorer.start());
    explorer.wine_tray().push_down();
    auto restore = launch({"--restore-explorer", "--data-dir", data});
    EXPECT_EQ(tallowix_run::wait_end(restore, "the restore by hand", data), 0u);
    EXPECT_TRUE(all_visible());
    EXPECT_FALSE(tests::file_exists(journal_path()));
}

TEST_F(DesktopRun, ANormalEndShowsEverythingAndLeavesNoJournal) {
    auto run = run_hiding({"--exit-after", tallowix_run::guard, "--data-dir", data});
    EXPECT_EQ(tallowix_run::quit(run, data), 0u);
    // Its end waited for them to show.
    EXPECT_TRUE(all_visible());
    EXPECT_FALSE(tests::file_exists(journal_path()));
}

// At the end of the session the system may end the process as soon as its
// windows have answered: the windows are shown by then.
TEST_F(DesktopRun, TheEndOfTheSessionShowsTheWindowsBeforeItAnswers) {
    auto run = run_hiding({"--exit-after", tallowix_run::guard, "--data-dir", data});
    // The window that hears it comes last in the start-up.
    std::vector<HWND> monitors;
    ASSERT_TRUE(tallowix_run::wait_for(
        "the Explorer-restart monitor window",
        [&] { return !(monitors = tallowix_run::windows_of(run.pid(), L"Tallowin_ExplorerMonitor")).empty(); }, data,
        tallowix_run::start_limit_ms));
    // Sent as the system sends it, waiting for the answer (30 s, a guard):
    // Wine fails an SMTO_ABORTIFHUNG send at once while the run's thread is
    // still busy with its start on a loaded machine.
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutW(monitors[0], WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000,
                                    &answer));
    EXPECT_TRUE(all_visible());
    EXPECT_FALSE(tests::file_exists(journal_path()));
    // Then the run ends by itself.
    EXPECT_EQ(tallowix_run::wait_end(run, "the end of the session ends the run", data), 0u);
    EXPECT_TRUE(all_visible());
}

TEST_F(DesktopRun, WithoutAJournalNothingIsHidden) {
    // A folder in the way of the journal's temporary file: no write can succeed.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(paths::join(data, "hidden-windows.tmp")).c_str(), nullptr));
    write_settings(true);
    auto run = launch({"--exit-after", tallowix_run::guard, "--data-dir", data});
    // The rule moves the windows to desktop 2 as the run finds them: refused.
    EXPECT_TRUE(tallowix_run::wait_for(
        "the log line \"VirtualDesktops: Unable to write the recovery journal: \"",
        [&] {
            return all_logs_of(data).find("VirtualDesktops: Unable to write the recovery journal: ") != std::string::npos;
        },
        data, tallowix_run::start_limit_ms));
    EXPECT_TRUE(all_visible());
    EXPECT_EQ(tallowix_run::quit(run, data), 0u);
    EXPECT_TRUE(all_visible());
}

// The running instance owns the journal: a watchdog that finds it running
// leaves the journal and the hidden windows alone, and the instance shows
// them at its end.
TEST_F(DesktopRun, AWatchdogLeavesARunningInstancesJournalAlone) {
    auto run = run_hiding({"--exit-after", tallowix_run::guard, "--data-dir", data});
    const std::string before = tests::read_file(journal_path());
    // This process is no Tallowix.exe: the watchdog takes its instance as ended.
    auto watchdog = launch({"--watchdog", std::to_string(GetCurrentProcessId()), "--data-dir", data});
    EXPECT_EQ(tallowix_run::wait_end(watchdog, "the watchdog to leave", data), 0u);
    EXPECT_EQ(tests::read_file(journal_path()), before);
    EXPECT_TRUE(none_visible());

    // A second start waits for the mutex, touching nothing meanwhile; the
    // first, killed, leaves the journal to it: nothing lost.
    write_settings(false);
    const std::string next_trace = dir.file("next-trace.txt");
    std::optional<tests::HelperProcess> next;
    {
        const ScopedVariable trace(L"TALLOWIN_TRACE", next_trace);
        next.emplace(launch({"--exit-after", tallowix_run::guard, "--data-dir", data}));
    }
    ASSERT_TRUE(tallowix_run::wait_for_milestone(next_trace, "main: waiting for the running instance"));
    EXPECT_TRUE(none_visible());
    EXPECT_EQ(tests::read_file(journal_path()), before);
    run.terminate();
    EXPECT_EQ(tallowix_run::quit(*next, data), 0u);
    EXPECT_TRUE(shown_again());
    EXPECT_FALSE(tests::file_exists(journal_path()));
}

// A journalled window of a program that has stopped answering cannot be
// shown: the start says so, goes on, and leaves it in the journal for the
// next one.
TEST(DesktopStart, AWindowThatDoesNotShowAgainStaysInTheJournal) {
    if (desktops_tests::system_shows_hung_windows()) GTEST_SKIP() << "this system shows a hung program's window";
    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    ASSERT_TRUE(files::create_folders(data));
    auto helper = tests::HelperProcess::start("task_windows", {"--window", "name=hung;hidden;class=TallowixStartHung"});
    ASSERT_TRUE(helper.ok()) << helper.error().message;
    const HWND hung = helper->window("hung");
    ASSERT_TRUE(hung);
    SetWindowPos(hung, nullptr, -3000, -3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const auto identity = virtual_desktops::window_identity(hung);
    ASSERT_TRUE(identity);
    const virtual_desktops::JournalEntry entry{virtual_desktops::handle_value(hung), identity->process_id,
                                               identity->process_start, virtual_desktops::window_class(hung)};
    ASSERT_TRUE(virtual_desktops::write_journal_file(data, {entry}).ok());
    ASSERT_TRUE(desktops_tests::hang_helper_window(hung)) << "the helper did not stop answering";

    auto run =
        tests::HelperProcess::launch(tests::tallowix_exe(), {"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(tallowix_run::quit(*run, data), 0u);
    EXPECT_FALSE(IsWindowVisible(hung));
    const std::string log = all_logs_of(data);
    EXPECT_TRUE(has_line_ending_with(
        log, "VirtualDesktops: 1 hidden window(s) did not show again yet; they stay in the recovery journal"))
        << log;
    EXPECT_EQ(virtual_desktops::read_journal(data), std::vector<virtual_desktops::JournalEntry>{entry});
}

// Kills a process that switches desktops without pause at a random moment,
// then starts Tallowix.exe: every window is visible again and no journal
// file is left. TALLOWIX_DESKTOP_KILL_RUNS sets the number of rounds (3 by
// default; 20 for the full loop).
TEST_F(DesktopRun, KillingASwitchingProcessLosesNoWindow) {
    int rounds = 3;
    if (const auto value = paths::environment_variable(L"TALLOWIX_DESKTOP_KILL_RUNS"))
        rounds = std::max(1, std::atoi(tlx::to_utf8(*value).c_str()));
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, 800);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round << " of seed " << seed);
        write_settings(true);
        auto switcher = tests::HelperProcess::start(
            "desktop_switcher", {"--data-dir", data, "--window", hex(window(0)), "--window",
                                 hex(window(1))});
        ASSERT_TRUE(switcher.ok()) << switcher.error().message;
        EXPECT_EQ(switcher->value("tracked"), "2");
        // It switches: both windows go into the journal on their way out.
        EXPECT_TRUE(tallowix_run::wait_for("both windows in the journal", [&] { return journalled() == both(); }, data));
        // The kill's moment, at random (no wait for anything).
        Sleep(static_cast<DWORD>(moment(random)));
        switcher->terminate();

        EXPECT_EQ(start_and_end(), 0u);
        EXPECT_TRUE(shown_again());
        EXPECT_FALSE(tests::file_exists(journal_path()));
        EXPECT_FALSE(tests::file_exists(paths::join(data, "hidden-windows.tmp")));
    }
}

}  // namespace
