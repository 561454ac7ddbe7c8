// The end of a self-test run: which runs end by themselves, and that one
// ends only when every scenario's chain of steps (however it branches) has
// run, then the snapshot with its later captures, and then exactly once;
// the guard names what is still pending. Time is the test's
// (`ManualTimers`); the run's own checks come as posted work, which the
// test lets run.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/later_services.h"
#include "app/selftest/harness.h"
#include "app/selftest/run_end.h"
#include "manual_timers.h"
#include "support/log_capture.h"
#include "support/message_loop.h"

namespace {

using selftest_tests::ManualTimers;

TEST(RunEnd, OnlyARunWithTheGuardASnapshotNameAndASelfTestEndsByItself) {
    const auto only = [](std::vector<std::string_view> set) {
        return [set](std::string_view variable) {
            return std::find(set.begin(), set.end(), variable) != set.end();
        };
    };
    const struct {
        bool exit_after, snapshot;
        std::vector<std::string_view> variables;
        bool ends;
    } cases[] = {
        {true, true, {"TALLOWIN_TEST_GROUPING"}, true},
        {true, true, {"TALLOWIN_TEST_USABILITY"}, true},
        {true, true, {"TALLOWIN_TEST_PROPERTIES"}, true},
        {true, true, {"TALLOWIN_TEST_BUGS"}, true},
        {true, true, {"TALLOWIN_TEST_POPUPS"}, true},
        {true, true, {"TALLOWIN_TEST_INTERACT", "TALLOWIN_TEST_CRASH"}, true},
        // A plain snapshot run keeps its timed end; the crash ends its run
        // its own way; the theme is no self-test.
        {true, true, {}, false},
        {true, true, {"TALLOWIN_TEST_CRASH"}, false},
        {true, true, {"TALLOWIN_TEST_THEME"}, false},
        // Without the guard or the name nothing ends the run by itself.
        {false, true, {"TALLOWIN_TEST_GROUPING"}, false},
        {true, false, {"TALLOWIN_TEST_GROUPING"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(self_tests::ends_when_done(c.exit_after, c.snapshot, only(c.variables)), c.ends)
            << c.exit_after << c.snapshot << testing::PrintToString(c.variables);
}

// An ending run on a thread of its own (its records are the thread's), the
// snapshot and the end counted.
struct EndingRun {
    ManualTimers timers;
    int snapshots = 0;
    int ends = 0;
    std::function<void()> snapshot_body;

    void begin(std::uint32_t earliest_ms = 3000) {
        self_tests::begin_ending(
            earliest_ms,
            [this] {
                ++snapshots;
                if (snapshot_body) snapshot_body();
            },
            [this] { ++ends; });
    }
    // What a scenario's armed timer does: runs it as its piece of work.
    void run_as(const self_tests::WorkToken& work, const std::function<void()>& scenario) {
        const self_tests::WorkScope scope(work);
        scenario();
    }
    // Fires every timer due (the oldest first), letting the posted checks
    // run after each.
    void fire_all() {
        tests::pump_pending();
        while (timers.fire()) tests::pump_pending();
    }
};

TEST(RunEnd, AScenarioHoldsTheRunOpenUntilItsLastBranchHasRun) {
    tests::run_on_new_thread([] {
        EndingRun run;
        run.begin();
        self_tests::WorkToken work = self_tests::begin_work("TALLOWIN_TEST_GROUPING");
        std::vector<std::string> ran;
        run.run_as(work, [&] {
            group_test::schedule_step(group_test::make_queue({
                {300,
                 [&] {
                     ran.push_back("step 1");
                     // A branch of its own: a capture armed by a step.
                     group_test::arm_timer(400, [&] {
                         ran.push_back("capture");
                         group_test::arm_timer(50, [&] { ran.push_back("capture, later"); });
                     });
                 }},
                {700, [&] { ran.push_back("step 2"); }},
            }));
        });
        work.reset();  // the arming timer has run
        tests::pump_pending();
        // The earliest time comes first: the scenario is still under way.
        ASSERT_EQ(run.timers.pending(), 2u);
        ASSERT_TRUE(run.timers.fire());
        tests::pump_pending();
        EXPECT_EQ(run.snapshots, 0);
        EXPECT_EQ(self_tests::pending_work(),
                  (std::vector<std::string>{"TALLOWIN_TEST_GROUPING", "snapshot (not yet run)"}));
        // Step 1, its capture and step 2: the chain's last step ran while
        // the capture's later branch still waits.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(run.timers.fire());
            tests::pump_pending();
        }
        EXPECT_EQ(ran, (std::vector<std::string>{"step 1", "capture", "step 2"}));
        EXPECT_EQ(run.snapshots, 0) << "the capture's later branch is still pending";
        ASSERT_TRUE(run.timers.fire());
        tests::pump_pending();
        EXPECT_EQ(ran.back(), "capture, later");
        EXPECT_EQ(run.snapshots, 1);
        EXPECT_EQ(run.ends, 1);
        run.fire_all();
        EXPECT_EQ(run.snapshots, 1);
        EXPECT_EQ(run.ends, 1) << "the run ends once";
        EXPECT_TRUE(self_tests::pending_work().empty());
    });
}

TEST(RunEnd, TheSnapshotComesAtItsEarliestTimeAndTheEndAfterItsLaterCaptures) {
    tests::run_on_new_thread([] {
        EndingRun run;
        std::vector<std::string> captured;
        // As the BUGS check does: a capture 400 ms after the snapshot.
        run.snapshot_body = [&] { group_test::arm_timer(400, [&] { captured.push_back("taskbar menu"); }); };
        run.begin(3000);
        tests::pump_pending();
        EXPECT_EQ(run.snapshots, 0) << "not before its earliest time";
        ASSERT_EQ(run.timers.pending(), 1u);
        ASSERT_TRUE(run.timers.fire());
        tests::pump_pending();
        EXPECT_EQ(run.timers.delays, std::vector<std::uint32_t>{3000});
        EXPECT_EQ(run.snapshots, 1);
        EXPECT_EQ(run.ends, 0) << "its capture is still pending";
        EXPECT_EQ(self_tests::pending_work(), std::vector<std::string>{"snapshot"});
        tests::LogCapture log;
        run.fire_all();
        EXPECT_EQ(captured, std::vector<std::string>{"taskbar menu"});
        EXPECT_EQ(run.ends, 1);
        EXPECT_EQ(log.texts(), std::vector<std::string>{"SelfTest: every self-test is done; the run ends"});
        // A guard that comes after the end finds nothing pending to name.
        self_tests::guard_reached(60);
        EXPECT_EQ(log.texts().size(), 1u);
    });
}

TEST(RunEnd, EveryScenarioIsWaitedForAndOneThatDoesNothingEndsAtOnce) {
    tests::run_on_new_thread([] {
        EndingRun run;
        run.begin(1000);
        self_tests::WorkToken idle = self_tests::begin_work("TALLOWIN_TEST_COMBO");
        self_tests::WorkToken busy = self_tests::begin_work("TALLOWIN_TEST_LANGUAGE");
        ASSERT_TRUE(run.timers.fire());  // the earliest time
        // One finds nothing to do and arms nothing; the other has a step.
        run.run_as(idle, [] {});
        idle.reset();
        run.run_as(busy, [] { group_test::arm_timer(500, [] {}); });
        busy.reset();
        tests::pump_pending();
        EXPECT_EQ(self_tests::pending_work(),
                  (std::vector<std::string>{"TALLOWIN_TEST_LANGUAGE", "snapshot (not yet run)"}));
        EXPECT_EQ(run.snapshots, 0);
        run.fire_all();
        EXPECT_EQ(run.snapshots, 1);
        EXPECT_EQ(run.ends, 1);
    });
}

TEST(RunEnd, TheGuardNamesWhatIsStillPendingAndNothingEndsTheRunAfterIt) {
    tests::run_on_new_thread([] {
        tests::LogCapture log;
        EndingRun run;
        run.begin(3000);
        self_tests::WorkToken work = self_tests::begin_work("TALLOWIN_TEST_USABILITY");
        run.run_as(work, [] { group_test::arm_timer(14000, [] {}); });
        work.reset();
        self_tests::guard_reached(300);
        EXPECT_EQ(log.texts(), std::vector<std::string>{
                                   "SelfTest: --exit-after 300 ended the run before its self-tests were done; still "
                                   "pending: TALLOWIN_TEST_USABILITY, snapshot (not yet run)"});
        run.fire_all();
        EXPECT_EQ(run.snapshots, 0);
        EXPECT_EQ(run.ends, 0);
    });
}

TEST(RunEnd, AfterTheLoopEndedReleasedWorkEndsNothing) {
    tests::run_on_new_thread([] {
        EndingRun run;
        run.begin(3000);
        self_tests::WorkToken work = self_tests::begin_work("TALLOWIN_TEST_FEATURES");
        ASSERT_TRUE(run.timers.fire());
        self_tests::finish_ending();
        work.reset();
        run.fire_all();
        EXPECT_EQ(run.snapshots, 0);
        EXPECT_EQ(run.ends, 0);
        EXPECT_EQ(self_tests::begin_work("TALLOWIN_TEST_FEATURES"), nullptr) << "the run is over";
    });
}

// What the snapshot and the end hold (the run's window manager) goes when
// the message loop ends, before the run's shutdown closes the bars; kept
// until the thread's end it would be torn down after the process's own
// clean-up began.
TEST(RunEnd, TheLoopsEndReleasesWhatTheSnapshotAndTheEndHold) {
    for (const bool completed : {false, true}) {
        SCOPED_TRACE(completed ? "after the run's end" : "before its self-tests were done");
        tests::run_on_new_thread([completed] {
            ManualTimers timers;
            auto manager = std::make_shared<int>(1);
            const std::weak_ptr<int> held = manager;
            int ends = 0;
            self_tests::begin_ending(3000, [manager] {}, [manager, &ends] { ++ends; });
            manager.reset();
            if (completed) {
                while (timers.fire()) tests::pump_pending();
                EXPECT_EQ(ends, 1);
            }
            EXPECT_FALSE(held.expired()) << "the run still needs them";
            self_tests::finish_ending();
            EXPECT_TRUE(held.expired());
        });
    }
}

TEST(RunEnd, WithoutAnEndingRunNothingIsCounted) {
    tests::run_on_new_thread([] {
        ManualTimers timers;
        EXPECT_EQ(self_tests::begin_work("TALLOWIN_TEST_GROUPING"), nullptr);
        EXPECT_EQ(self_tests::current_work(), nullptr);
        EXPECT_TRUE(self_tests::pending_work().empty());
        bool ran = false;
        group_test::arm_timer(100, [&] { ran = self_tests::current_work() == nullptr; });
        ASSERT_TRUE(timers.fire());
        EXPECT_TRUE(ran);
    });
}

}  // namespace
