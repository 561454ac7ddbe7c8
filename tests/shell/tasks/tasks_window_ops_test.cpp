#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "shell/tasks/tasks.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/time_limits.h"
#include "tasks_test_support.h"

// The operations that bring a window forward move the session's foreground
// window: they hold the foreground lock.

namespace {

TEST(WindowOperations, ShowCommandOfRealWindows) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);  // showing a window maximised activates it
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start({"name=normal", "name=minimized;minimized", "name=maximized;maximized"});
        ASSERT_TRUE(helper);
        EXPECT_EQ(tasks::window_show_command(helper->window("normal")), unsigned(SW_SHOWNORMAL));
        EXPECT_EQ(tasks::window_show_command(helper->window("minimized")), unsigned(SW_SHOWMINIMIZED));
        EXPECT_EQ(tasks::window_show_command(helper->window("maximized")), unsigned(SW_SHOWMAXIMIZED));
        EXPECT_EQ(tasks::window_show_command(nullptr), 0u);
    });
}

TEST(WindowOperations, ActivateRestoresShowsAndEndsFlashing) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start(
            {"name=minimized;minimized", "name=normal", "name=maximized;maximized", "name=hidden;hidden"});
        ASSERT_TRUE(helper);
        const auto w = [&](const char* name) { return helper->window(name); };
        auto record = [&](const char* name) {
            auto window = ApplicationWindow::create({}, w(name));
            window->set_state(ApplicationWindowState::Flashing);
            return window;
        };

        // Minimised: restored through the system menu; still flashing.
        auto minimized = record("minimized");
        std::vector<std::string> raised;
        minimized->subscribe([&](std::string_view name) { raised.emplace_back(name); });
        minimized->activate();
        ASSERT_TRUE(helper->wait_for_posted_messages(w("minimized")));
        EXPECT_EQ(helper->received(w("minimized"), SC_RESTORE), 1);
        ASSERT_TRUE(tests::pump_until([&] { return !IsIconic(w("minimized")); }));
        EXPECT_EQ(minimized->state(), ApplicationWindowState::Flashing);
        EXPECT_TRUE(raised.empty());

        // Shown: brought forward; the flashing ends.
        auto normal = record("normal");
        normal->subscribe([&](std::string_view name) { raised.emplace_back(name); });
        normal->activate();
        EXPECT_EQ(normal->state(), ApplicationWindowState::Active);
        EXPECT_EQ(raised, std::vector<std::string>{"State"});

        // Maximised stays maximised; hidden is shown.
        record("maximized")->activate();
        record("hidden")->activate();
        ASSERT_TRUE(helper->wait_for_posted_messages(w("hidden")));
        ASSERT_TRUE(tests::pump_until([&] { return IsWindowVisible(w("hidden")) != FALSE; }));
        EXPECT_TRUE(IsZoomed(w("maximized")));
        EXPECT_FALSE(IsZoomed(w("hidden")));
        EXPECT_EQ(helper->received(w("maximized"), SC_RESTORE), 0);
    });
}

TEST(WindowOperations, MinimizeOnlyWhatCanBeMinimized) {
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start({"name=normal", "name=nobox;style=nominimize", "name=disabled;disabled"});
        ASSERT_TRUE(helper);
        struct Case {
            const char* name;
            bool can;
        };
        for (const Case& c : {Case{"nobox", false}, Case{"disabled", false}, Case{"normal", true}}) {
            SCOPED_TRACE(c.name);
            const HWND window = helper->window(c.name);
            auto record = ApplicationWindow::create({}, window);
            EXPECT_EQ(record->can_minimize(), c.can);
            record->minimize();
            ASSERT_TRUE(helper->wait_for_posted_messages(window));
            EXPECT_EQ(helper->received(window, SC_MINIMIZE), c.can ? 1 : 0);
            if (c.can) {
                EXPECT_TRUE(tests::pump_until([&] { return IsIconic(window) != FALSE; }));
            }
        }
    });
}

TEST(WindowOperations, MaximizeAndMove) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start({"name=normal", "name=hidden;hidden"});
        ASSERT_TRUE(helper);
        const HWND normal = helper->window("normal");
        ApplicationWindow::create({}, normal)->maximize();
        ASSERT_TRUE(helper->wait_for_posted_messages(normal));
        EXPECT_TRUE(tests::pump_until([&] { return IsZoomed(normal) != FALSE; }));
        EXPECT_EQ(helper->received(normal, SC_RESTORE), 0);

        // A window that was not shown gets the system menu's restore as well.
        const HWND hidden = helper->window("hidden");
        ApplicationWindow::create({}, hidden)->maximize();
        ASSERT_TRUE(helper->wait_for_posted_messages(hidden));
        EXPECT_EQ(helper->received(hidden, SC_RESTORE), 1);

        ApplicationWindow::create({}, normal)->start_move();
        ASSERT_TRUE(helper->wait_for_posted_messages(normal));
        EXPECT_EQ(helper->received(normal, SC_MOVE), 1);
    });
}

// No operation waits for a program that does not answer: each one returns
// while the window's thread is stuck.
TEST(WindowOperations, NothingWaitsForAHungWindow) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    const tests::LimitForTest quick(tasks::window_answer_limit, 50);
    tests::run_on_new_thread([] {
        auto hung = tests::TaskWindows::start({"name=normal", "name=minimized;minimized", "name=hidden;hidden"});
        ASSERT_TRUE(hung);
        ASSERT_TRUE(hung->hang(hung->window("normal")));
        std::atomic<bool> done{false};
        std::thread operations([&] {
            for (const char* name : {"normal", "minimized", "hidden"}) {
                auto window = ApplicationWindow::create({}, hung->window(name));
                window->activate();
                window->maximize();
                window->start_move();
                window->minimize();
            }
            done = true;
        });
        const bool returned = tests::pump_until([&] { return done.load(); }, 60000);
        hung->process().terminate();  // frees a stuck call, if any
        operations.join();
        EXPECT_TRUE(returned);
    });
}

TEST(WindowOperations, CloseAndTheFollowUpOfAHungWindow) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        dispatcher::window();
        auto answering = tests::TaskWindows::start({"name=keep;hidden", "name=closing;hidden"});
        auto hung = tests::TaskWindows::start({"name=hung;hidden"});
        ASSERT_TRUE(answering && hung);
        auto service = TasksService::create();
        tests::LogCapture log;
        // Only what is logged of the hung window: other programs' windows
        // come and go on the shared desktop while the test runs.
        const auto logged_about = [&](HWND window) {
            std::vector<std::string> lines;
            for (std::string& line : log.take())
                if (line.find(tests::hex(window)) != std::string::npos) lines.push_back(std::move(line));
            return lines;
        };

        // A window that answers closes; nothing follows up. A loaded machine
        // may keep the helper from answering within the program's limit:
        // the test gives it plenty.
        {
            const tests::LimitForTest generous(tasks::window_answer_limit, 30000);
            const HWND closing_window = answering->window("closing");
            auto closing = service->add_window(closing_window, ApplicationWindowState::Inactive, false);
            EXPECT_EQ(closing->close(), std::nullopt);
            EXPECT_TRUE(tests::pump_until([&] { return !IsWindow(closing_window); }));
        }

        // A hung window is looked at again after 3 seconds.
        const HWND handle = hung->window("hung");
        auto window = service->add_window(handle, ApplicationWindowState::Inactive, false);
        ASSERT_TRUE(hung->hang(handle));
        log.take();
        const auto follow_up = [&] {
            // It never answers: the test waits a moment for the time-out.
            const tests::LimitForTest quick(tasks::window_answer_limit, 50);
            return window->close();
        }();
        ASSERT_TRUE(follow_up);
        EXPECT_EQ(dispatcher::armed_interval(*follow_up), 3000u);
        dispatcher::kill_timer(*follow_up);

        // Still there (it may be asking the user): nothing happens.
        tasks::remove_if_closed(service, handle);
        EXPECT_EQ(service->find_window(handle), window);
        EXPECT_TRUE(logged_about(handle).empty());

        hung->process().terminate();
        ASSERT_TRUE(tests::pump_until([&] { return !IsWindow(handle); }));
        tasks::remove_if_closed(service, handle);
        EXPECT_EQ(service->find_window(handle), nullptr);
        EXPECT_EQ(logged_about(handle), (std::vector<std::string>{
                                  "Debug: TasksService: Removing window " + tests::hex(handle) +
                                      ": it was closed without notice",
                                  "Debug: TasksService: Removed window " + tests::hex(handle)}));

        // The follow-up holds no service alive.
        std::weak_ptr<TasksService> gone = service;
        service.reset();
        tasks::remove_if_closed(gone, handle);
        EXPECT_TRUE(logged_about(handle).empty());
    });
}

// A program busy for longer than the close's limit is still closed once it
// is free again: the command that was not answered in time waits in its
// queue (a send that timed out may never reach it: Wine drops it), and the
// follow-up still looks after it.
TEST(WindowOperations, AWindowBusyLongerThanTheLimitIsStillClosed) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        dispatcher::window();
        auto busy = tests::TaskWindows::start({"name=busy;hidden"});
        ASSERT_TRUE(busy);
        auto service = TasksService::create();
        const HWND handle = busy->window("busy");
        auto window = service->add_window(handle, ApplicationWindowState::Inactive, false);
        ASSERT_TRUE(busy->busy(handle)) << "the helper did not get busy";
        const auto follow_up = [&] {
            // It is busy until released: the test waits a moment for the time-out.
            const tests::LimitForTest quick(tasks::window_answer_limit, 50);
            return window->close();
        }();
        ASSERT_TRUE(follow_up) << "the send was answered by a busy window";
        EXPECT_EQ(dispatcher::armed_interval(*follow_up), 3000u);
        EXPECT_TRUE(IsWindow(handle));

        busy->release();
        ASSERT_TRUE(tests::pump_until([&] { return !IsWindow(handle); }))
            << "waited 30 s for the window to close once its program was free; it got SC_CLOSE "
            << busy->received(handle, SC_CLOSE) << " time(s)";
        EXPECT_EQ(busy->process().wait_exit(), 0u) << "its last window closed";
        dispatcher::tick(*follow_up);
        EXPECT_EQ(service->find_window(handle), nullptr) << "the follow-up removed it";
    });
}

// Every command a busy program does not answer within the limit still
// reaches it once it is free: a restore, a maximise and a move as well as
// a close.
TEST(WindowOperations, ABusyWindowGetsEachCommandOnceItIsFree) {
    tests::DesktopLock lock(tests::DesktopLock::foreground_and_input);
    struct Case {
        const char* name;
        const char* window;
        void (*operation)(ApplicationWindow&);
        WPARAM command;
    };
    const Case cases[] = {
        {"restore", "name=busy;minimized", [](ApplicationWindow& w) { w.activate(); }, SC_RESTORE},
        {"maximize", "name=busy;hidden", [](ApplicationWindow& w) { w.maximize(); }, SC_RESTORE},
        {"move", "name=busy", [](ApplicationWindow& w) { w.start_move(); }, SC_MOVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tests::run_on_new_thread([&] {
            auto busy = tests::TaskWindows::start({c.window});
            ASSERT_TRUE(busy);
            const HWND handle = busy->window("busy");
            ASSERT_TRUE(busy->busy(handle)) << "the helper did not get busy";
            {
                const tests::LimitForTest quick(tasks::window_answer_limit, 50);
                c.operation(*ApplicationWindow::create({}, handle));
            }
            busy->release();
            ASSERT_TRUE(busy->wait_for_posted_messages(handle));
            EXPECT_EQ(busy->received(handle, c.command), 1);
        });
    }
}

}  // namespace
