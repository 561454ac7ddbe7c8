// The instance mutex, the recovery watchdog (its command line, whom it waits
// for, its attempts) and the restore started by hand.

#include "app/core/watchdog.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/core/instance.h"
#include "app/core/restore_mode.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/runtime/winhelpers.h"
#include "support/helper_process.h"
#include "support/message_loop.h"

namespace {

// A mutex of the tests' own, so that a Tallowix.exe started meanwhile by
// another test keeps its own.
const wchar_t* const test_mutex = L"TallowixTestInstanceMutex";

TEST(InstanceMutex, OneOwnerAtATime) {
    auto first = app::take_instance_mutex(test_mutex);
    ASSERT_TRUE(first);
    // A second take while the first handle is held must fail; once that handle is closed, a new
    // take succeeds again.
    EXPECT_FALSE(app::take_instance_mutex(test_mutex)) << "it exists: not acquired, the handle closed";
    first->close();
    EXPECT_TRUE(app::take_instance_mutex(test_mutex)) << "closed: free again";
}

TEST(InstanceMutex, TenTriesWithAWaitAfterEachFailure) {
    auto held = app::take_instance_mutex(test_mutex);
    ASSERT_TRUE(held);
    int waits = 0;
    // With the mutex held all along, every one of the 10 tries fails and the wait callback runs
    // after each failure, the last one included, so `waits` ends at 10.
    EXPECT_FALSE(app::take_instance_mutex_waiting([&] { ++waits; }, 10, test_mutex));
    EXPECT_EQ(waits, 10) << "about ten seconds with the program's one-second waits";

    // Freed during the waits: the next try takes it.
    waits = 0;
    auto taken = app::take_instance_mutex_waiting(
        [&] {
            // Tries one to three fail, and each is followed by a wait; the third wait closes the
            // held handle, so the fourth try takes the mutex and no further wait is counted.
            if (++waits == 3) held->close();
        },
        10, test_mutex);
    EXPECT_TRUE(taken);
    EXPECT_EQ(waits, 3);
}

// The arguments CommandLineToArgvW and the C runtime's rules read back.
std::vector<std::string> shell_split(const std::wstring& line) {
    // `count` starts at 0, so the loop only runs over what CommandLineToArgvW actually returned;
    // the array it returns is a single block that LocalFree releases.
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) args.push_back(tlx::to_utf8(argv[i]));
    LocalFree(argv);
    return args;
}

TEST(WatchdogCommandLine, EveryArgumentArrivesUnchanged) {
    const std::string exe = "C:\\Program Files\\Tallowix\\Tallowix.exe";
    // Each folder is an edge case for quoting: a trailing backslash, a doubled trailing backslash,
    // runs of blanks and a tab, an empty string, and embedded quotes next to backslashes.
    const std::vector<std::string> folders = {
        "C:\\t1",
        "C:\\My Data\\",
        "C:\\My Data\\\\",
        "D:\\two  blanks\\and\ttab",
        "",
        "\\\\server\\share\\with \"quotes\" \\\"",
        "C:\\trailing\\",
    };
    for (const auto& folder : folders) {
        const std::wstring line = watchdog::command_line(exe, 4711, folder);
        // Both the Windows splitter and the program's own command_line::split must return exactly
        // these five arguments, the empty folder included.
        const std::vector<std::string> expected = {exe, "--watchdog", "4711", "--data-dir", folder};
        EXPECT_EQ(shell_split(line), expected) << tlx::to_utf8(line);
        EXPECT_EQ(command_line::split(line, "unused"), expected) << tlx::to_utf8(line);
    }
}

TEST(WatchdogCommandLine, QuotingOfOneArgument) {
    // A plain argument stays unquoted even with a trailing backslash. Once quoted, a trailing
    // backslash is doubled so it cannot escape the closing quote: `a b\` becomes `"a b\\"`.
    EXPECT_EQ(watchdog::quote_argument(L"plain\\"), L"plain\\");
    EXPECT_EQ(watchdog::quote_argument(L"a b\\"), L"\"a b\\\\\"");
    // The backslash in front of a quote is doubled and the quote gets its own backslash, so `a\"b`
    // becomes `"a\\\"b"`; an empty argument becomes `""` so it still counts as an argument.
    EXPECT_EQ(watchdog::quote_argument(L"a\\\"b"), L"\"a\\\\\\\"b\"");
    EXPECT_EQ(watchdog::quote_argument(L""), L"\"\"");
}

TEST(WatchdogInstance, OnlyItsOwnEarlierInstanceCounts) {
    const watchdog::ProcessIdentity own{"C:\\Apps\\Tallowix.exe", 1000};
    struct Case {
        watchdog::ProcessIdentity opened;
        bool own_instance;
    } cases[] = {
        {{"C:\\Apps\\Tallowix.exe", 999}, true},
        {{"c:\\apps\\TALLOWIX.EXE", 1000}, true},
        {{"C:\\Apps\\Tallowix.exe", 1001}, false},  // started after the watchdog: the id was reused
        {{"C:\\Windows\\notepad.exe", 10}, false},  // another program under the id
        {{"", 10}, false},
        {{"C:\\Apps\\Tallowix.exe", 0}, false},
    };
    // These cases show the rule: the image path is compared case-insensitively, and the opened
    // process's creation value must be no later than the watchdog's own. Here 999 and 1000 pass
    // and 1001 fails, while an empty path or a creation value of 0 never counts.
    for (const auto& c : cases)
        EXPECT_EQ(watchdog::is_own_instance(c.opened, own), c.own_instance)
            << c.opened.image_path << " " << c.opened.created;
}

TEST(WatchdogInstance, WaitsForItsInstanceOnlyWhileItRuns) {
    auto helper = tests::HelperProcess::start("window_owner", {"--hidden"});
    ASSERT_TRUE(helper) << helper.error().message;
    const auto identity = watchdog::identity_of(helper->process_handle());
    // `identity_of` reads the image path and creation value from the helper's process handle; the
    // path is compared in ASCII lower case so that a difference only in letter case does not
    // matter.
    ASSERT_TRUE(identity);
    EXPECT_EQ(tlx::ascii_lower(identity->image_path),
              tlx::ascii_lower(paths::join(tests::test_program_folder(), "window_owner.exe")));

    // A stranger under the id (another program, or one started after the
    // watchdog): no wait.
    watchdog::ProcessIdentity other_program = *identity;
    other_program.image_path = paths::exe_path();
    watchdog::wait_for_instance(helper->pid(), other_program);
    watchdog::ProcessIdentity started_before_it = *identity;
    // The expected identity now claims a start one unit before the real one, so the running helper
    // looks like a later process under the same id. This call must return at once; a real wait
    // would block here until the helper ends.
    started_before_it.created -= 1;
    watchdog::wait_for_instance(helper->pid(), started_before_it);

    // Its own instance: waits until it ends.
    std::atomic<bool> returned{false};
    std::thread waiting([&] {
        watchdog::wait_for_instance(helper->pid(), *identity);
        returned = true;
    });
    // During the first 300 ms the waiting thread must not have returned, which shows the call
    // really blocks. After the helper is terminated, it must return within 30 s.
    EXPECT_FALSE(tests::wait_until([&] { return returned.load(); }, 300));
    helper->terminate();
    EXPECT_TRUE(tests::wait_until([&] { return returned.load(); }, 30000));
    waiting.join();

    // Gone: no wait either.
    watchdog::wait_for_instance(helper->pid(), *identity);
}

// A watchdog whose steps are recorded; the mutex is the tests' own.
struct Recorder {
    std::vector<std::string> calls;
    bool state_saved = true;
    bool explorer_hidden = true;
    // Each call to restore lowers this counter and reports success only once it has reached zero
    // or below, so a value of 2 makes the first two restores fail.
    int restore_failures = 0;
    // The number of windows that recover reports as still hidden; anything above zero makes the
    // attempt count as failed.
    std::size_t hidden = 0;
    bool mutex_free_while_sleeping = true;

    watchdog::Steps steps() {
        watchdog::Steps s;
        s.wait_for_instance = [this](std::uint32_t pid) { calls.push_back("wait " + std::to_string(pid)); };
        s.sleep = [this](std::uint32_t ms) {
            calls.push_back("sleep " + std::to_string(ms));
            // The mutex is never held across a wait.
            if (!app::take_instance_mutex(test_mutex)) mutex_free_while_sleeping = false;
        };
        s.take_mutex = [this] {
            calls.push_back("mutex");
            return app::take_instance_mutex(test_mutex);
        };
        s.explorer_state_saved = [this] { return state_saved; };
        s.explorer_taskbar_hidden = [this] { return explorer_hidden; };
        s.remove_recorded_appbars = [this] { calls.push_back("appbars"); };
        s.restore_explorer_taskbar = [this] {
            calls.push_back("restore");
            return restore_failures-- <= 0;
        };
        s.recover_hidden_windows = [this](std::uint32_t ms) {
            calls.push_back("recover " + std::to_string(ms));
            return hidden;
        };
        return s;
    }
};

TEST(WatchdogMode, GivesBackOnceTheInstanceEnded) {
    Recorder r;
    r.restore_failures = 2;
    watchdog::run(42, r.steps());
    // Two failed restores lead to three attempts. Each attempt is mutex, appbars, restore and a
    // 500 ms recover, and recover runs even after a failed restore. A 1000 ms sleep lies between
    // attempts, after the single initial 3000 ms one.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"wait 42", "sleep 3000", "mutex", "appbars", "restore",
                                                 "recover 500", "sleep 1000", "mutex", "appbars", "restore",
                                                 "recover 500", "sleep 1000", "mutex", "appbars", "restore",
                                                 "recover 500"}));
    EXPECT_TRUE(r.mutex_free_while_sleeping);
}

// A run whose data folder could not be written saved no state, and was then
// killed: Explorer's taskbar it left hidden comes back all the same. Only
// a taskbar neither saved nor left hidden is done without a restore.
TEST(WatchdogMode, ExplorersTaskbarComesBackWhenSavedOrLeftHidden) {
    struct Case {
        bool state_saved;
        bool hidden;
        bool restored;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        Recorder r;
        r.state_saved = c.state_saved;
        r.explorer_hidden = c.hidden;
        watchdog::run(42, r.steps());
        std::vector<std::string> expected = {"wait 42", "sleep 3000", "mutex", "appbars", "restore", "recover 500"};
        // Index 4 is "restore": only a taskbar that is neither saved nor hidden skips it, while
        // appbars and recover still run.
        if (!c.restored) expected.erase(expected.begin() + 4);
        EXPECT_EQ(r.calls, expected) << "saved " << c.state_saved << ", hidden " << c.hidden;
    }
}

TEST(WatchdogMode, ANewInstanceEndsItWithoutTouchingAnything) {
    auto new_instance = app::take_instance_mutex(test_mutex);
    ASSERT_TRUE(new_instance);
    Recorder r;
    watchdog::run(42, r.steps());
    // Because the mutex is already held, the first take fails and run stops right there, with no
    // appbars, restore or recover.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"wait 42", "sleep 3000", "mutex"}));
}

TEST(WatchdogMode, GivesUpAfterSixtyAttempts) {
    Recorder r;
    // With one window always left hidden, no attempt ever succeeds, so the run only ends after
    // `attempts` tries, with no sleep after the last one.
    r.hidden = 1;
    watchdog::run(42, r.steps());
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "mutex"), watchdog::attempts);
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "sleep 1000"), watchdog::attempts - 1);
    EXPECT_TRUE(r.mutex_free_while_sleeping);
}

TEST(WatchdogMode, AGoneOrStrangeInstanceCountsAsEnded) {
    auto own = watchdog::own_identity();
    ASSERT_TRUE(own);
    auto stranger = tests::HelperProcess::start("window_owner", {"--hidden"});
    ASSERT_TRUE(stranger) << stranger.error().message;
    auto gone = tests::HelperProcess::start("window_owner", {"--hidden"});
    ASSERT_TRUE(gone) << gone.error().message;
    const std::uint32_t gone_id = gone->pid();
    gone->terminate();  // ended, and its handle closed
    // Wine lets the id be opened for a moment longer.
    ASSERT_TRUE(tests::wait_until(
        [&] {
            // The test waits until the id can no longer be opened, so that the watchdog sees a
            // process that is really gone rather than one that is still ending.
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, gone_id);
            if (process) CloseHandle(process);
            return process == nullptr;
        },
        30000));

    for (const std::uint32_t id : {gone_id, stranger->pid()}) {
        Recorder r;
        watchdog::Steps steps = r.steps();
        // This step uses the real wait_for_instance with the test program's own identity and
        // records nothing, which is why "wait" is missing from the expected calls. A gone id, or a
        // process with another image, must return without waiting.
        steps.wait_for_instance = [&](std::uint32_t pid) { watchdog::wait_for_instance(pid, *own); };
        watchdog::run(id, steps);
        EXPECT_EQ(r.calls, (std::vector<std::string>{"sleep 3000", "mutex", "appbars", "restore", "recover 500"}))
            << id;
    }
}

TEST(RestoreMode, ExitCodes) {
    struct Case {
        bool instance_runs;
        bool restored;
        std::size_t hidden;
        int code;
        const char* calls;
    } cases[] = {
        {true, true, 0, 1, "message"},
        {false, true, 0, 0, "take-over appbars restore recover 3000"},
        {false, false, 0, 2, "take-over appbars restore recover 3000"},
        {false, true, 2, 2, "take-over appbars restore recover 3000"},
    };
    for (const auto& c : cases) {
        std::optional<app::InstanceMutex> running;
        // `running` is created anew in each case, so the held mutex lasts only for that iteration.
        if (c.instance_runs) running = app::take_instance_mutex(test_mutex);
        std::string calls;
        restore_mode::Steps steps;
        steps.take_mutex = [] { return app::take_instance_mutex(test_mutex); };
        steps.show_running_message = [&] { calls += "message"; };
        steps.take_over_recovery_files = [&] { calls += "take-over "; };
        steps.remove_recorded_appbars = [&] { calls += "appbars "; };
        steps.restore_explorer_taskbar = [&] {
            calls += "restore";
            return c.restored;
        };
        steps.recover_hidden_windows = [&](std::uint32_t ms) {
            calls += " recover " + std::to_string(ms);
            return c.hidden;
        };
        EXPECT_EQ(restore_mode::run(steps), c.code) << c.calls;
        EXPECT_EQ(calls, c.calls);
        // Unless this case holds the mutex itself, the mutex must be free again after
        // restore_mode::run returns.
        EXPECT_TRUE(c.instance_runs || app::take_instance_mutex(test_mutex)) << "the mutex is closed at the end";
    }
}

}  // namespace
