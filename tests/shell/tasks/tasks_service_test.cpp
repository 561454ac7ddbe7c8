/*
 * Tests the task list that TasksService keeps, using real windows of a helper process. It covers
 * where a removed window goes when it is added again, what add and remove log and announce, how a
 * checked add treats a window that fails the candidate test, moves and reorders, refreshes limited
 * to one program, event subscription and the per-thread current service. TaskOrder starts five
 * hidden helper windows and creates a service whose clock is a ManualClock, so tests move time by
 * hand. It reads the list back as the letters A to E.
 */
#include <windows.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "base/text.h"
#include "support/desktop_lock.h"
#include "support/fatal_trap.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "tasks_test_support.h"

namespace {

using namespace std::chrono_literals;

// Windows A to E of another program. They stay hidden: the list does not
// care, and Wine takes seconds to destroy a visible window without a window
// manager.
class TaskOrder : public ::testing::Test {
protected:
    void SetUp() override {
        // The first description names the window that takes the test's requests, here A.
        helper_ = tests::TaskWindows::start({"name=A;hidden", "name=B;hidden", "name=C;hidden", "name=D;hidden",
                                             "name=E;hidden"});
        ASSERT_TRUE(helper_);
        service_ = TasksService::create();
        // A real clock would make the five-second rule depend on how fast the test runs.
        service_->set_clock(clock_.clock());
    }

    HWND w(char name) const { return helper_->window(std::string(1, name)); }

    void add(const std::string& names) {
        // Adds inactive windows in the string's order without the candidate test, so add("BAC")
        // leaves the list as BAC.
        for (char name : names) service_->add_window(w(name), ApplicationWindowState::Inactive, false);
    }

    // The list as letters.
    std::string order() const {
        std::string out;
        // A listed window whose handle is none of A to E adds no letter.
        for (const auto& window : service_->windows())
            for (char name : std::string("ABCDE"))
                if (window->handle() == w(name)) out += name;
        return out;
    }

    // Empty only when the helper failed to start; SetUp's ASSERT then fails the test before its
    // body runs.
    std::optional<tests::TaskWindows> helper_;
    std::shared_ptr<TasksService> service_;
    // Every service in this fixture shares this clock, and it is never reset, so advances add up
    // from one case to the next.
    tests::ManualClock clock_;
};

// A window removed while it still exists goes back between its old
// neighbours when it returns within 5 whole seconds.
TEST_F(TaskOrder, HiddenWindowsReturnToTheirOldPlaceWithinFiveSeconds) {
    struct Step {
        char action;  // '+' add, '-' remove, 't' advance the clock by `ms`
        char window;
        std::int64_t ms;
    };
    struct Case {
        const char* what;
        const char* start;
        std::vector<Step> steps;
        const char* result;
    };
    // Worked example: in "to the end after 5 s", A leaves BAC and 5000 ms pass, so it is appended
    // and the list becomes BCA. At 4999 ms it goes back between B and C. Moving the clock back 60
    // s also keeps the old place: a removal stamp later than now counts as recent.
    const Case cases[] = {
        {"back after 2 s", "BAC", {{'-', 'A', 0}, {'t', 0, 2000}, {'+', 'A', 0}}, "BAC"},
        {"4.999 s is not 5 whole seconds", "BAC", {{'-', 'A', 0}, {'t', 0, 4999}, {'+', 'A', 0}}, "BAC"},
        {"to the end after 5 s", "BAC", {{'-', 'A', 0}, {'t', 0, 5000}, {'+', 'A', 0}}, "BCA"},
        {"to the end after 6 s", "BAC", {{'-', 'A', 0}, {'t', 0, 6000}, {'+', 'A', 0}}, "BCA"},
        {"a stamp later than now stays", "BAC", {{'-', 'A', 0}, {'t', 0, -60000}, {'+', 'A', 0}}, "BAC"},
        {"two back in removal order", "BACD", {{'-', 'A', 0}, {'-', 'C', 0}, {'+', 'A', 0}, {'+', 'C', 0}}, "BACD"},
        {"two back in reverse order", "BACD", {{'-', 'A', 0}, {'-', 'C', 0}, {'+', 'C', 0}, {'+', 'A', 0}}, "BACD"},
        {"first of the list", "ABC", {{'-', 'A', 0}, {'+', 'A', 0}}, "ABC"},
        {"moved meanwhile", "BACD", {{'-', 'A', 0}, {'-', 'D', 0}, {'+', 'D', 0}, {'+', 'A', 0}}, "BACD"},
        {"a new window goes to the end", "BAC", {{'-', 'A', 0}, {'+', 'D', 0}, {'+', 'A', 0}}, "BACD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh service, so no removal remembered by an earlier case reaches this
        // one.
        service_ = TasksService::create();
        service_->set_clock(clock_.clock());
        add(c.start);
        for (const Step& step : c.steps) {
            if (step.action == '+') service_->add_window(w(step.window), ApplicationWindowState::Inactive, false);
            if (step.action == '-') service_->remove_window(w(step.window));
            if (step.action == 't') clock_.advance(std::chrono::milliseconds(step.ms));
        }
        EXPECT_EQ(order(), c.result);
    }
}

// A neighbour that went for good is skipped: the window goes after the
// nearest remaining one before it, else before the nearest one after it.
TEST_F(TaskOrder, NeighboursThatWentForGoodAreSkipped) {
    add("DBAC");
    // A's remembered neighbours are B before it and C after it.
    service_->remove_window(w('A'));
    // B and then D are destroyed: they are not remembered.
    for (char gone : std::string("BD")) {
        PostMessageW(w(gone), WM_CLOSE, 0, 0);
        // The service must see the removal of a window that no longer exists, not of one that was
        // only hidden.
        ASSERT_TRUE(tests::pump_until([&] { return !IsWindow(w(gone)); }));
        service_->remove_window(w(gone));
        if (gone == 'B') {
            service_->add_window(w('A'), ApplicationWindowState::Inactive, false);
            // With B gone, the nearest remaining window before A is D, so A lands after it.
            // Removing A again lets it be placed anew below.
            EXPECT_EQ(order(), "DAC");
            service_->remove_window(w('A'));
        }
    }
    service_->add_window(w('A'), ApplicationWindowState::Inactive, false);
    // With D gone as well, nothing before A remains, so A goes before C, its nearest neighbour
    // after it.
    EXPECT_EQ(order(), "AC");
}

TEST_F(TaskOrder, AddAndRemoveAreLoggedAndAnnouncedOnce) {
    tests::EventLog events;
    events.watch(*service_);
    tests::LogCapture log;
    auto added = service_->add_window(w('A'), ApplicationWindowState::Active, false);
    EXPECT_EQ(added->state(), ApplicationWindowState::Active);
    // find_window hands back the very record that add_window returned, carrying the state passed
    // in.
    EXPECT_EQ(service_->find_window(w('A')), added);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Debug: TasksService: Added window " + tests::hex(w('A')) + " (A)"});
    EXPECT_EQ(events.take(), std::vector<std::string>{"WindowsChanged"});

    service_->remove_window(w('B'));  // not listed: nothing at all
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(events.take().empty());
    service_->remove_window(w('A'));
    EXPECT_EQ(log.take(), std::vector<std::string>{"Debug: TasksService: Removed window " + tests::hex(w('A'))});
    EXPECT_EQ(events.take(), std::vector<std::string>{"WindowsChanged"});
    EXPECT_EQ(service_->find_window(w('A')), nullptr);
}

// A window failing the candidate test is not added but, as the shell, still
// told that its button exists.
TEST_F(TaskOrder, CheckedAddOfANonCandidate) {
    tests::DesktopLock lock(tests::DesktopLock::tasks_service);  // a service starting elsewhere would greet these windows too
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    auto tools = tests::TaskWindows::start({"name=tool;ex=0x80", "name=app"});
    ASSERT_TRUE(tools);
    // The test runs once as an ordinary program and once as the shell. The setting is put back to
    // false afterwards so later tests do not inherit it.
    for (bool shell : {false, true}) {
        SCOPED_TRACE(shell);
        app::set_running_as_shell(shell);
        tests::EventLog events;
        events.watch(*service_);
        tests::LogCapture log;
        for (const char* name : {"tool", "app"}) {
            const int before = tools->received(tools->window(name), task_windows::button_created);
            // The checked add (last argument true) returns a record even for a window it then
            // leaves out of the list.
            auto record = service_->add_window(tools->window(name), ApplicationWindowState::Inactive, true);
            ASSERT_NE(record, nullptr);
            // Only app passes the candidate test here, so only app gets listed.
            EXPECT_EQ(service_->find_window(tools->window(name)) != nullptr, name == std::string("app"));
            // As the shell, each window is told of its button once, listed or not; otherwise no
            // window is told.
            EXPECT_EQ(tools->received(tools->window(name), task_windows::button_created) - before, shell ? 1 : 0) << name;
        }
        // One log line and one WindowsChanged per round, both from app's addition alone.
        EXPECT_EQ(log.take().size(), 1u);
        EXPECT_EQ(events.take(), std::vector<std::string>{"WindowsChanged"});
        // Removing app lets the next round add it anew.
        service_->remove_window(tools->window("app"));
    }
    app::set_running_as_shell(false);
}

TEST_F(TaskOrder, MoveAndReorder) {
    add("ABC");
    tests::EventLog events;
    events.watch(*service_);
    struct Move {
        std::size_t from, to;
        bool moved;
        const char* result;
    };
    // A from-position of 3 is past the three windows, so nothing changes. A target of 10 takes A
    // to the end. Moving from 2 to 0 brings A back to the front. Moving 1 to 1 leaves ABC yet is
    // still reported as a move.
    for (const Move& m : {Move{3, 0, false, "ABC"}, Move{0, 10, true, "BCA"}, Move{2, 0, true, "ABC"},
                          Move{1, 1, true, "ABC"}}) {
        EXPECT_EQ(service_->move_window(m.from, m.to), m.moved);
        EXPECT_EQ(order(), m.result);
        // Exactly one WindowsChanged per move reported as done, none otherwise.
        EXPECT_EQ(events.take().size(), m.moved ? 1u : 0u);
    }

    const auto list = service_->windows();
    const auto foreign = ApplicationWindow::create(service_, w('A'));  // same handle, other record
    // Each refused list is too short, has a window twice, or holds a record the service does not
    // list even though its handle is listed. None may change the order or raise an event.
    const std::vector<std::vector<ApplicationWindowPtr>> refused = {
        {list[2], list[1]},
        {list[2], list[1], list[1]},
        {list[2], list[1], foreign},
        {list[2], list[1], list[0], list[0]},
    };
    for (const auto& attempt : refused) {
        EXPECT_FALSE(service_->reorder_windows(attempt));
        EXPECT_EQ(order(), "ABC");
    }
    EXPECT_TRUE(events.take().empty());
    // A list of exactly the listed records, in a new order, becomes the new order.
    EXPECT_TRUE(service_->reorder_windows({list[2], list[0], list[1]}));
    EXPECT_EQ(order(), "CAB");
    EXPECT_EQ(events.take(), std::vector<std::string>{"WindowsChanged"});
}

TEST_F(TaskOrder, RefreshReachesEveryWindowOfTheProgram) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // another program's windows are shown
    // Another program: the same helper under another name.
    tests::TempDir folder;
    const std::string program = folder.file("other_program.exe");
    ASSERT_TRUE(CopyFileW(tlx::to_wide(paths::join(tests::test_program_folder(), "task_windows.exe")).c_str(),
                          tlx::to_wide(program).c_str(), FALSE));
    // A copy of the helper under another file name counts as another program.
    auto other = tests::TaskWindows::start({"name=X"}, program);
    ASSERT_TRUE(other);
    add("AB");
    auto x = service_->add_window(other->window("X"), ApplicationWindowState::Inactive, false);
    tests::EventLog events;
    for (const auto& window : service_->windows()) {
        // Reading each title before the texts change stores the old titles on the records; a
        // refresh replaces them and raises Title.
        window->title();
        events.watch(*window);
    }
    for (char name : std::string("AB")) SetWindowTextW(w(name), (std::wstring(L"new ") + wchar_t(name)).c_str());
    SetWindowTextW(other->window("X"), L"new X");
    service_->refresh_program_windows(service_->find_window(w('B')));
    // B first, then the other window of its program; the other program's window is left alone.
    const std::vector<std::string> expected = {tests::hex(w('B')) + " Title", tests::hex(w('B')) + " ShowInTaskbar",
                                               tests::hex(w('A')) + " Title", tests::hex(w('A')) + " ShowInTaskbar"};
    EXPECT_EQ(events.take(), expected);
    // X was left alone, so its record still holds the title read before SetWindowTextW.
    EXPECT_EQ(x->title(), "X");
    other->process().terminate();
}

TEST(TasksEvents, SubscribeUnsubscribeAndRaise) {
    auto service = TasksService::create();
    std::vector<std::string> calls;
    std::uint64_t late = 0;
    // On its first run, the first callback subscribes a late one. The late one is not called
    // during the raise that adds it, only from the next raise on.
    const std::uint64_t first = service->subscribe(TasksEvent::WindowsChanged, [&] {
        calls.push_back("first");
        if (!late) late = service->subscribe(TasksEvent::WindowsChanged, [&] { calls.push_back("late"); });
    });
    const std::uint64_t cleared = service->subscribe(TasksEvent::ActivationCleared, [&] { calls.push_back("cleared"); });
    // Ids count up by one per subscription, across event kinds.
    EXPECT_EQ(cleared, first + 1);
    service->raise_windows_changed();
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    service->raise_windows_changed();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "late"}));
    service->unsubscribe(first);
    // An id that was never given out is ignored.
    service->unsubscribe(999);
    calls.clear();
    service->raise_windows_changed();
    EXPECT_EQ(calls, std::vector<std::string>{"late"});

    // A callback of the wrong kind is a programming error.
    tests::LogCapture log;
    // Each event takes one callback signature, as EventLog::watch shows. A mismatch goes through
    // the fatal path, which is caught here.
    EXPECT_FATAL_ERROR(service->subscribe(TasksEvent::WindowActivated, [] {}),
                       "TasksService: the callback does not fit the event");
    EXPECT_FATAL_ERROR(service->subscribe(TasksEvent::WindowsChanged, [](HWND, bool) {}),
                       "TasksService: the callback does not fit the event");
}

TEST(TasksEvents, TheThreadKnowsItsLatestService) {
    tests::run_on_new_thread([] {
        EXPECT_EQ(TasksService::current(), nullptr);
        auto first = TasksService::create();
        // current() names the latest service created on the calling thread.
        EXPECT_EQ(TasksService::current(), first);
        auto second = TasksService::create();
        EXPECT_EQ(TasksService::current(), second);
        second.reset();
        // The first service is still alive, yet current() does not fall back to it.
        EXPECT_EQ(TasksService::current(), nullptr);
        // A new thread starts with no current service.
        tests::run_on_new_thread([] { EXPECT_EQ(TasksService::current(), nullptr); });
    });
}

}  // namespace
