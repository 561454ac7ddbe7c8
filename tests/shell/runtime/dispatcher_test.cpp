#include "shell/runtime/dispatcher.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/foreign_messages.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "../tasks/tasks_test_support.h"

namespace {

using dispatcher::DispatcherTimer;
using tests::pump_until;
using tests::run_on_new_thread;

// Sets `flag` when released: shows how long a callback's captures live.
struct Sentinel {
    explicit Sentinel(bool& flag) : released(flag) {}
    ~Sentinel() { released = true; }
    bool& released;
};

TEST(Dispatcher, TimerIdsStartAtOneOnEveryThread) {
    for (int round = 0; round < 2; ++round) {
        run_on_new_thread([] {
            const auto first = dispatcher::set_timer(60000, true, [] {});
            EXPECT_EQ(first, 1u);
            dispatcher::kill_timer(first);
            EXPECT_FALSE(dispatcher::has_timer(first));
            const auto second = dispatcher::set_timer(60000, false, [] {});
            EXPECT_EQ(second, 2u);  // ids are never reused
            EXPECT_TRUE(dispatcher::has_timer(second));
            dispatcher::kill_timer(second);
        });
    }
}

TEST(Dispatcher, EffectiveInterval) {
    struct Case {
        std::uint32_t interval;
        bool repeating;
        bool power_saving;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, true, false, 1},         {0, false, false, 1},        {500, true, false, 500},
        {500, true, true, 2000},     {0, true, true, 2000},       {1999, true, true, 2000},
        {2000, true, true, 2000},    {2500, true, true, 2500},    {100, false, true, 100},
        {0, false, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dispatcher::effective_interval(c.interval, c.repeating, c.power_saving), c.expected)
            << c.interval << (c.repeating ? " repeating" : " one-shot")
            << (c.power_saving ? " saving" : "");
}

TEST(Dispatcher, OneShotTimerIsGoneBeforeItsCallbackRuns) {
    run_on_new_thread([] {
        dispatcher::TimerId id = 0;
        int calls = 0;
        bool listed_inside = true;
        id = dispatcher::set_timer(0, false, [&] {
            ++calls;
            listed_inside = dispatcher::has_timer(id);
            dispatcher::kill_timer(id);  // nothing left to kill
        });
        EXPECT_EQ(dispatcher::armed_interval(id), 1u) << "a 0 ms timer ticks as a 1 ms timer";
        ASSERT_TRUE(pump_until([&] { return calls > 0; }));
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(listed_inside);
        EXPECT_FALSE(dispatcher::has_timer(id));
        EXPECT_EQ(dispatcher::armed_interval(id), std::nullopt);
    });
}

TEST(Dispatcher, RepeatingTimerKillingItselfKeepsItsCallbackUntilItReturns) {
    run_on_new_thread([] {
        bool released = false;
        bool alive_after_kill = false;
        int calls = 0;
        auto sentinel = std::make_shared<Sentinel>(released);
        dispatcher::TimerId id = 0;
        id = dispatcher::set_timer(1, true, [&, sentinel] {
            ++calls;
            dispatcher::kill_timer(id);
            alive_after_kill = !released;
        });
        sentinel.reset();
        EXPECT_FALSE(released);
        ASSERT_TRUE(pump_until([&] { return calls > 0; }));
        EXPECT_TRUE(alive_after_kill);
        EXPECT_TRUE(released) << "the callback is released once it has returned";
        EXPECT_FALSE(dispatcher::has_timer(id));
        dispatcher::kill_timer(id);     // unknown now: nothing happens
        dispatcher::kill_timer(12345);  // never existed
        EXPECT_EQ(calls, 1);
    });
}

TEST(Dispatcher, TimerCountFollowsSettingFiringAndKilling) {
    run_on_new_thread([] {
        EXPECT_EQ(dispatcher::timer_count(), 0u);
        const auto repeating = dispatcher::set_timer(60000, true, [] {});
        bool fired = false;
        dispatcher::set_timer(0, false, [&] { fired = true; });
        EXPECT_EQ(dispatcher::timer_count(), 2u);
        ASSERT_TRUE(pump_until([&] { return fired; }));
        EXPECT_EQ(dispatcher::timer_count(), 1u) << "a one-shot timer is gone once it fired";
        dispatcher::kill_timer(repeating);
        dispatcher::kill_timer(repeating);
        EXPECT_EQ(dispatcher::timer_count(), 0u);
    });
}

TEST(Dispatcher, RepeatingTimerTicksUntilKilled) {
    run_on_new_thread([] {
        int calls = 0;
        const auto id = dispatcher::set_timer(1, true, [&] { ++calls; });
        ASSERT_TRUE(pump_until([&] { return calls >= 3; }));
        EXPECT_TRUE(dispatcher::has_timer(id));
        dispatcher::kill_timer(id);
        const int seen = calls;
        // A tick already queued for the killed timer finds nothing to run.
        SetTimer(dispatcher::window(), static_cast<UINT_PTR>(id), 1, nullptr);
        bool fired = false;
        const auto probe = dispatcher::set_timer(1, false, [&] { fired = true; });
        ASSERT_TRUE(pump_until([&] { return fired; }));
        KillTimer(dispatcher::window(), static_cast<UINT_PTR>(id));
        EXPECT_EQ(calls, seen);
        EXPECT_FALSE(dispatcher::has_timer(probe));
    });
}

// Each WM_TIMER that reaches the dispatcher window is a wake-up of its
// thread.
WNDPROC timer_counted_procedure = nullptr;
int timer_messages = 0;
LRESULT CALLBACK counting_timer_messages(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) ++timer_messages;
    return CallWindowProcW(timer_counted_procedure, window, message, wparam, lparam);
}

// Three polls of one interval wake the thread once per tick, not three
// times; the first one's system timer served all three, and once it is
// killed the other two go on ticking together.
TEST(Dispatcher, RepeatingTimersOfOneIntervalWakeTheThreadTogether) {
    run_on_new_thread([] {
        const HWND window = dispatcher::window();
        timer_counted_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&counting_timer_messages)));
        timer_messages = 0;
        int a = 0, b = 0, c = 0;
        const auto first = dispatcher::set_timer(20, true, [&] { ++a; });
        const auto second = dispatcher::set_timer(20, true, [&] { ++b; });
        const auto third = dispatcher::set_timer(20, true, [&] { ++c; });
        int one_shot = 0;
        dispatcher::set_timer(20, false, [&] { ++one_shot; });
        ASSERT_TRUE(pump_until([&] { return a >= 10 && b >= 10 && c >= 10 && one_shot == 1; }));
        // The one-shot timer keeps a system timer of its own.
        EXPECT_LE(timer_messages, std::max({a, b, c}) + 1 + 2) << a << ", " << b << " and " << c << " ticks";

        dispatcher::kill_timer(first);
        timer_messages = 0;
        const int a_before = a;
        b = c = 0;
        ASSERT_TRUE(pump_until([&] { return b >= 10 && c >= 10; }));
        EXPECT_EQ(a, a_before);
        EXPECT_LE(timer_messages, std::max(b, c) + 2) << b << " and " << c << " ticks";

        dispatcher::kill_timer(second);
        dispatcher::kill_timer(third);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(timer_counted_procedure));
        EXPECT_EQ(dispatcher::timer_count(), 0u);
    });
}

TEST(Dispatcher, PowerSavingSlowsShortRepeatingTimersOnly) {
    run_on_new_thread([] {
        const auto short_repeating = dispatcher::set_timer(500, true, [] {});
        const auto zero_repeating = dispatcher::set_timer(0, true, [] {});
        const auto long_repeating = dispatcher::set_timer(2500, true, [] {});
        const auto one_shot = dispatcher::set_timer(100, false, [] {});
        auto armed = [&] {
            return std::vector<std::optional<std::uint32_t>>{
                dispatcher::armed_interval(short_repeating), dispatcher::armed_interval(zero_repeating),
                dispatcher::armed_interval(long_repeating), dispatcher::armed_interval(one_shot)};
        };
        using Armed = std::vector<std::optional<std::uint32_t>>;
        EXPECT_EQ(armed(), (Armed{500u, 1u, 2500u, 100u}));

        EXPECT_TRUE(dispatcher::set_power_saving(true));
        EXPECT_TRUE(dispatcher::power_saving());
        EXPECT_EQ(armed(), (Armed{2000u, 2000u, 2500u, 100u}));
        EXPECT_FALSE(dispatcher::set_power_saving(true)) << "no change";

        const auto set_while_saving = dispatcher::set_timer(500, true, [] {});
        const auto one_shot_while_saving = dispatcher::set_timer(500, false, [] {});
        EXPECT_EQ(dispatcher::armed_interval(set_while_saving), 2000u);
        EXPECT_EQ(dispatcher::armed_interval(one_shot_while_saving), 500u);

        EXPECT_TRUE(dispatcher::set_power_saving(false));
        EXPECT_FALSE(dispatcher::set_power_saving(false));
        EXPECT_EQ(armed(), (Armed{500u, 1u, 2500u, 100u}));
        EXPECT_EQ(dispatcher::armed_interval(set_while_saving), 500u);
    });
}

TEST(Dispatcher, OneWakeUpDrainsTheQueueWithWorkPostedMeanwhile) {
    run_on_new_thread([] {
        std::vector<std::string> order;
        dispatcher::post([&] {
            order.push_back("a");
            dispatcher::post([&] { order.push_back("b, posted by a"); });
        });
        dispatcher::post([&] { order.push_back("c"); });
        EXPECT_TRUE(dispatcher::wake_pending());
        EXPECT_TRUE(order.empty()) << "posted work runs later";

        constexpr UINT wake = dispatcher::drain_thread_queue_message;
        MSG msg;
        ASSERT_TRUE(PeekMessageW(&msg, nullptr, wake, wake, PM_REMOVE));
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, wake, wake, PM_NOREMOVE)) << "one wake-up for two posts";
        DispatchMessageW(&msg);
        EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b, posted by a"}));
        // The post made during the drain sent its own wake-up, which finds
        // nothing left to run.
        EXPECT_EQ(tests::dispatch_queued(wake), 1);
        EXPECT_EQ(order.size(), 3u);
        EXPECT_FALSE(dispatcher::wake_pending());
    });
}

// Any program can send the hidden window WM_CLOSE (taskkill without /F
// does): it stays, and posted work keeps running.
TEST(Dispatcher, WindowStaysWhenAnotherProgramClosesIt) {
    run_on_new_thread([] {
        const HWND window = dispatcher::window();
        const auto sender = tests::TaskWindows::start({"name=sender;hidden"});
        ASSERT_TRUE(sender);
        sender->ask_to_close(window);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(dispatcher::window(), window);
        bool ran = false;
        dispatcher::post([&] { ran = true; });
        EXPECT_TRUE(pump_until([&] { return ran; }));
    });
}

// A worker thread that made a dispatcher window of its own and ended gives
// the place back: work posted from any thread reaches the window published
// before it again.
TEST(Dispatcher, AnEndedThreadsWindowGivesCrossThreadWorkBackToTheOneBefore) {
    run_on_new_thread([] {
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        std::thread([] { dispatcher::window(); }).join();
        // Shared with the work: work of another thread outlives a failed test.
        const auto ran = std::make_shared<std::atomic<int>>(0);
        std::thread([ran] { dispatcher::post_from_any_thread([ran] { ++*ran; }); }).join();
        EXPECT_TRUE(pump_until([&] { return ran->load() == 1; }));
        std::thread([ran] { dispatcher::post_from_any_thread([ran] { ++*ran; }); }).join();
        EXPECT_TRUE(pump_until([&] { return ran->load() == 2; }));
    });
}

// A thread that made its own window for a while (a test body on a thread of
// its own, a helper thread) and ended takes the cross-thread work along: the
// user-interface thread that starts the delivery again receives it.
TEST(Dispatcher, StartingDeliveryAgainTakesTheWorkBackFromAThreadThatEnded) {
    run_on_new_thread([] {
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        run_on_new_thread([] {
            dispatcher::window();  // published while it lives
        });
        dispatcher::start_cross_thread_delivery();
        const auto ran = std::make_shared<std::atomic<bool>>(false);
        std::thread([ran] { dispatcher::post_from_any_thread([ran] { *ran = true; }); }).join();
        EXPECT_TRUE(pump_until([&] { return ran->load(); }, 5000));
    });
}

// Destroyed by its own thread, the window is made again by the next
// operation: the timers tick on the new one, and the work whose wake-up went
// with the old one runs, the other threads' work included.
TEST(Dispatcher, DestroyedWindowIsMadeAgainWithItsTimersAndWaitingWork) {
    run_on_new_thread([] {
        const HWND first = dispatcher::window();
        dispatcher::start_cross_thread_delivery();  // published
        // Shared with the work: work of another thread outlives a failed test.
        const auto ran = std::make_shared<std::vector<std::string>>();
        int ticks = 0;
        dispatcher::set_timer(10, true, [&] { ++ticks; });
        dispatcher::post([ran] { ran->push_back("queued before"); });
        ASSERT_TRUE(DestroyWindow(first));
        EXPECT_FALSE(dispatcher::wake_pending()) << "the wake-up went with the window";
        std::thread([ran] { dispatcher::post_from_any_thread([ran] { ran->push_back("from another thread"); }); })
            .join();
        dispatcher::post([ran] { ran->push_back("queued after"); });
        const HWND second = dispatcher::window();
        EXPECT_NE(second, first);
        EXPECT_TRUE(IsWindow(second));
        EXPECT_TRUE(pump_until([&] { return ran->size() == 3 && ticks >= 2; }));
        std::erase(*ran, "from another thread");
        EXPECT_EQ(*ran, (std::vector<std::string>{"queued before", "queued after"}));
    });
}

// Another program can send or post WM_DESTROY and WM_NCDESTROY to the
// window: it is not destroyed, so it stays the thread's window and no
// second window ticks the timers again.
TEST(Dispatcher, DestroyMessagesFromAnotherProgramAreNotBelieved) {
    run_on_new_thread([] {
        const HWND window = dispatcher::window();
        const auto timer = dispatcher::set_timer(60000, true, [] {});
        EXPECT_EQ(tests::deliver_from_another_process(
                      tests::sent_and_posted(window, {WM_DESTROY, WM_NCDESTROY})),
                  "");
        tests::pump_pending();
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(dispatcher::window(), window);
        EXPECT_EQ(dispatcher::armed_interval(timer), 60000u);
        bool ran = false;
        dispatcher::post([&] { ran = true; });
        EXPECT_TRUE(pump_until([&] { return ran; }));
        EXPECT_EQ(dispatcher::window(), window);
    });
}

// A time that moves only when the test moves it.
std::chrono::steady_clock::time_point frozen_time;
std::chrono::steady_clock::time_point frozen_clock() { return frozen_time; }

// Timer ids are easy to guess: another program posting WM_TIMER runs a
// timer only once its time has come, and never one that is not armed.
TEST(Dispatcher, TimerTicksFromAnotherProgramRunNothingBeforeTheTimersTime) {
    run_on_new_thread([] {
        frozen_time = std::chrono::steady_clock::now();
        dispatcher::set_clock(&frozen_clock);
        const HWND window = dispatcher::window();
        int repeating_calls = 0, one_shot_calls = 0;
        const auto repeating = dispatcher::set_timer(60000, true, [&] { ++repeating_calls; });
        const auto one_shot = dispatcher::set_timer(30000, false, [&] { ++one_shot_calls; });
        const auto killed = dispatcher::set_timer(1000, true, [] { ADD_FAILURE() << "a killed timer ran"; });
        dispatcher::kill_timer(killed);
        const auto ticks = [&](std::vector<dispatcher::TimerId> ids) {
            std::vector<tests::ForeignMessage> messages;
            for (const auto id : ids)
                for (const auto way : {tests::ForeignMessage::Way::send, tests::ForeignMessage::Way::post})
                    messages.push_back({way, window, WM_TIMER, static_cast<std::uintptr_t>(id), 0});
            EXPECT_EQ(tests::deliver_from_another_process(messages), "");
            tests::pump_pending();
        };
        const struct {
            std::chrono::milliseconds advance;
            int repeating, one_shot;
        } steps[] = {
            {std::chrono::milliseconds(0), 0, 0},        // armed a moment ago
            {std::chrono::milliseconds(29000), 0, 0},    // still a second early
            {std::chrono::milliseconds(1000), 0, 1},     // the one-shot's time, once
            {std::chrono::milliseconds(30000), 1, 1},    // the repeating one's, once
            {std::chrono::milliseconds(59000), 1, 1},    // its next time is a minute after that
            {std::chrono::milliseconds(1000), 2, 1},
        };
        for (const auto& step : steps) {
            frozen_time += step.advance;
            ticks({repeating, one_shot, killed, 999});
            EXPECT_EQ(repeating_calls, step.repeating) << step.advance.count();
            EXPECT_EQ(one_shot_calls, step.one_shot) << step.advance.count();
        }
        EXPECT_TRUE(dispatcher::has_timer(repeating));
        EXPECT_FALSE(dispatcher::has_timer(one_shot));
        dispatcher::set_clock(nullptr);
    });
}

WNDPROC dispatcher_procedure = nullptr;

// Keeps the window's destruction from the dispatcher.
LRESULT CALLBACK unnoticed_destruction(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCDESTROY) return DefWindowProcW(window, message, wparam, lparam);
    return CallWindowProcW(dispatcher_procedure, window, message, wparam, lparam);
}

// A wake-up that cannot be posted because the window is gone makes the
// window again, so the post still runs.
TEST(Dispatcher, PostToAWindowGoneUnnoticedMakesItAgain) {
    run_on_new_thread([] {
        const HWND first = dispatcher::window();
        dispatcher_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(first, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&unnoticed_destruction)));
        ASSERT_TRUE(DestroyWindow(first));
        ASSERT_EQ(dispatcher::window(), first) << "the dispatcher was not told";
        bool ran = false;
        dispatcher::post([&] { ran = true; });
        EXPECT_TRUE(dispatcher::wake_pending());
        EXPECT_NE(dispatcher::window(), first);
        EXPECT_TRUE(pump_until([&] { return ran; }));
    });
}

TEST(Dispatcher, QueuedWorkIsDroppedWhenTheThreadEnds) {
    bool released = false;
    bool ran = false;
    run_on_new_thread([&] {
        auto sentinel = std::make_shared<Sentinel>(released);
        dispatcher::post([&ran, sentinel] { ran = true; });
        dispatcher::set_timer(60000, true, [sentinel] {});
    });
    EXPECT_TRUE(released);
    EXPECT_FALSE(ran);
}

TEST(Dispatcher, BurstOfCrossThreadPostsCausesOneWakeUpAndRunsInOrder) {
    std::vector<int> order;
    DWORD ran_on = 0;
    DWORD ui_id = 0;
    int wake_ups = -1;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread ui([&] {
        ui_id = GetCurrentThreadId();
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        SetEvent(ready);
        WaitForSingleObject(go, INFINITE);  // the posts queue up meanwhile
        wake_ups = tests::dispatch_queued(dispatcher::run_cross_thread_message);
    });
    WaitForSingleObject(ready, INFINITE);
    std::thread poster([&] {
        for (int i = 0; i < 10; ++i)
            dispatcher::post_from_any_thread([&order, &ran_on, i] {
                order.push_back(i);
                ran_on = GetCurrentThreadId();
            });
    });
    poster.join();
    EXPECT_TRUE(order.empty());
    SetEvent(go);
    ui.join();
    CloseHandle(ready);
    CloseHandle(go);

    EXPECT_EQ(wake_ups, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ran_on, ui_id);
}

TEST(Dispatcher, CrossThreadPostRetriesAfterAFailedWakeUp) {
    // The published window dies: the wake-up of the first posts fails.
    run_on_new_thread([] { ASSERT_TRUE(DestroyWindow(dispatcher::window())); });
    std::vector<int> order;
    dispatcher::post_from_any_thread([&] { order.push_back(1); });
    dispatcher::post_from_any_thread([&] { order.push_back(2); });

    bool done = false;
    std::thread ui([&] {
        dispatcher::window();  // published now; no start-up delivery on purpose
        std::thread([&] { dispatcher::post_from_any_thread([&] { order.push_back(3); }); }).join();
        done = pump_until([&] { return order.size() == 3; });
    });
    ui.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A thread that made a dispatcher window of its own (a test's helper thread,
// say) and ended: work posted from other threads still reaches the
// user-interface thread, whose window was made before.
TEST(Dispatcher, CrossThreadWorkReachesTheUiThreadAfterALaterThreadWithAWindowEnded) {
    // (Shared: work left undelivered must not outlive what it writes to.)
    const auto order = std::make_shared<std::vector<int>>();
    bool done = false;
    std::thread ui([&] {
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        run_on_new_thread([] { dispatcher::window(); });
        std::thread([&] {
            for (int i = 1; i <= 3; ++i) dispatcher::post_from_any_thread([order, i] { order->push_back(i); });
        }).join();
        done = pump_until([&] { return order->size() == 3; }, 20000);
    });
    ui.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(*order, (std::vector<int>{1, 2, 3}));
}

// Work left waiting by a window that died is delivered by the next window's
// start-up wake-up, which also settles the pending retry: a burst posted
// afterwards causes no second wake-up.
TEST(Dispatcher, StartUpDeliverySettlesTheRetryOfADeadWindow) {
    run_on_new_thread([] { ASSERT_TRUE(DestroyWindow(dispatcher::window())); });
    std::vector<int> order;
    dispatcher::post_from_any_thread([&] { order.push_back(1); });  // its wake-up fails
    int wake_ups = -1;
    std::thread ui([&] {
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        std::thread([&] {
            for (int i = 2; i <= 4; ++i) dispatcher::post_from_any_thread([&order, i] { order.push_back(i); });
        }).join();
        wake_ups = tests::dispatch_queued(dispatcher::run_cross_thread_message);
    });
    ui.join();
    EXPECT_EQ(wake_ups, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(DispatcherTimer, StartsOnlyWithACallbackAndFollowsItsInterval) {
    run_on_new_thread([] {
        DispatcherTimer timer(500);
        timer.start();
        EXPECT_FALSE(timer.active()) << "no callback: no start";

        timer.set_interval(700);
        EXPECT_EQ(timer.interval(), 700u);
        EXPECT_FALSE(timer.active());

        int calls = 0;
        timer.set_callback([&] { ++calls; });
        timer.start();
        ASSERT_TRUE(timer.active());
        const auto first_id = timer.id();
        EXPECT_EQ(dispatcher::armed_interval(first_id), 700u);
        timer.start();  // already active: nothing
        EXPECT_EQ(timer.id(), first_id);

        timer.set_interval(1);
        EXPECT_TRUE(timer.active());
        EXPECT_FALSE(dispatcher::has_timer(first_id));
        EXPECT_EQ(dispatcher::armed_interval(timer.id()), 1u);
        ASSERT_TRUE(pump_until([&] { return calls >= 2; }));

        // A replaced callback takes over the running timer.
        int replaced_calls = 0;
        timer.set_callback([&] { ++replaced_calls; });
        ASSERT_TRUE(pump_until([&] { return replaced_calls >= 1; }));

        const auto id = timer.id();
        timer.stop();
        EXPECT_FALSE(timer.active());
        EXPECT_FALSE(dispatcher::has_timer(id));
    });
}

TEST(DispatcherTimer, ReleasingTheRecordKillsItsTimer) {
    run_on_new_thread([] {
        bool released = false;
        auto timer = std::make_shared<DispatcherTimer>(1000);
        {
            auto sentinel = std::make_shared<Sentinel>(released);
            timer->set_callback([sentinel] {});
        }
        timer->start();
        const auto id = timer->id();
        ASSERT_TRUE(dispatcher::has_timer(id));
        timer.reset();
        EXPECT_FALSE(dispatcher::has_timer(id));
        EXPECT_TRUE(released);
    });
}

TEST(DispatcherTimer, CallbackMayReleaseItsOwnRecord) {
    run_on_new_thread([] {
        auto timer = std::make_shared<DispatcherTimer>(1);
        bool ran_to_end = false;
        timer->set_callback([&] {
            const std::string kept = "still here";
            timer.reset();  // the record and its timer go while the callback runs
            ran_to_end = kept == "still here";
        });
        timer->start();
        ASSERT_TRUE(pump_until([&] { return ran_to_end; }));
        EXPECT_EQ(timer, nullptr);
    });
}

// Runs in a separate process, where no dispatcher window exists yet.
TEST(Dispatcher, WorkPostedBeforeAnyWindowRunsOnceTheWindowDelivers) {
    auto helper = tests::HelperProcess::start("dispatcher_probe", {"--early"});
    ASSERT_TRUE(helper.ok()) << helper.error().message;
    EXPECT_EQ(helper->value("messages_before_window"), "0");
    EXPECT_EQ(helper->value("ran"), "0,1,2");
    EXPECT_EQ(helper->value("wake_ups"), "1");
    EXPECT_EQ(helper->wait_exit(), 0u);
}

TEST(Dispatcher, WindowThatCannotBeCreatedIsFatal) {
    auto helper = tests::HelperProcess::start("dispatcher_probe", {"--refuse-window"});
    ASSERT_TRUE(helper.ok()) << helper.error().message;
    const auto message = helper->value("fatal").value_or("");
    EXPECT_TRUE(message.starts_with("dispatcher window: ")) << message;
    EXPECT_TRUE(message.find("os error") != std::string::npos) << message;
}

}  // namespace
