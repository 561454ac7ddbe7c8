// The window manager: which screens get a taskbar, re-opening, the screen
// check after display changes and the `ShowMultiMon` setting.

#include "app/core/window_manager.h"

#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/core/app_records.h"
#include "settings/store.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "../../shell/settings_scope.h"

namespace {

// Builds a 1000 by 800 screen starting at x = left, with a work area 40 px shorter at the bottom
// (760). The monitor handle is just the given number cast, so tests can name a screen by that
// number, as has_screen(13) does for DISPLAY3.
screens::Screen screen(const char* name, int left, bool primary, std::uintptr_t monitor) {
    screens::Screen s;
    s.device_name = name;
    s.bounds = {left, 0, left + 1000, 800};
    s.work_area = {left, 0, left + 1000, 760};
    s.monitor = reinterpret_cast<HMONITOR>(monitor);
    s.is_primary = primary;
    return s;
}

// Counts the close and place_again calls it gets. close runs the fixture's on_close through a
// pointer, so a callback set after the bar was made is still the one that runs.
class FakeTaskbar : public Taskbar {
public:
    FakeTaskbar(screens::Screen screen, const std::function<void()>* on_close)
        : screen_(std::move(screen)), on_close_(on_close) {}
    const screens::Screen& screen() const override { return screen_; }
    void close() override {
        ++closed;
        if (*on_close_) (*on_close_)();
    }
    void place_again() override { ++placed_again; }
    int closed = 0;
    int placed_again = 0;

private:
    screens::Screen screen_;
    const std::function<void()>* on_close_;  // the test's, as it is when the bar closes
};

// A window manager over made-up screens whose taskbars are recorded.
class WindowManagerTest : public testing::Test {
protected:
    void SetUp() override {
        // Three screens side by side at x 0, 1000 and 2000, with the middle one primary and
        // monitors 11 to 13. Bars open in this list order, as the expected opened list shows.
        screens_now = {screen("\\\\.\\DISPLAY1", 0, false, 11), screen("\\\\.\\DISPLAY2", 1000, true, 12),
                       screen("\\\\.\\DISPLAY3", 2000, false, 13)};
    }

    std::shared_ptr<WindowManager> make() {
        WindowManager::Environment environment;
        // Returns a copy of screens_now at each call, so a test changes the screens by editing
        // screens_now before the next check or re-open.
        environment.all_screens = [this] { return screens_now; };
        environment.primary_screen = [this] {
            return *std::find_if(screens_now.begin(), screens_now.end(), [](const auto& s) { return s.is_primary; });
        };
        environment.open_taskbar = [this](const std::shared_ptr<AppServices>& services,
                                          const std::shared_ptr<WindowManager>& manager, const screens::Screen& s,
                                          zq_settings::AppBarEdge edge, bool auto_hide) -> std::shared_ptr<Taskbar> {
            EXPECT_EQ(services, this->services);
            EXPECT_TRUE(manager);
            // Records "name[ auto-hide] edge N" before the refusal check, so refused attempts
            // count too and opened.size() is the number of tries.
            opened.push_back(s.device_name + (auto_hide ? " auto-hide" : "") + " edge " +
                             std::to_string(static_cast<int>(edge)));
            // A refused screen gets nullptr, which the manager must treat as a failed open.
            if (refuse && refuse(s)) return nullptr;
            auto bar = std::make_shared<FakeTaskbar>(s, &on_close);
            bars.push_back(bar);
            return bar;
        };
        environment.set_timer = [this](std::uint32_t delay, std::function<void()> work) {
            timers.push_back({delay, std::move(work)});
            // Ids are 1-based positions in timers, so id n is timers[n - 1]. kill_timer only notes
            // the id in killed; the entry stays in timers.
            return static_cast<dispatcher::TimerId>(timers.size());
        };
        environment.kill_timer = [this](dispatcher::TimerId id) { killed.push_back(id); };
        // Counts calls instead of ending the process, so a test can check the run would have
        // ended.
        environment.no_taskbar = [this] { ++ended; };
        return WindowManager::create(services, environment);
    }

    // Runs the last timer set, as if its delay had passed.
    void fire_last_timer() {
        ASSERT_FALSE(timers.empty());
        // Copies the work before running it, because it may set a new timer, and push_back could
        // then reallocate timers under a reference.
        const auto work = timers.back().second;
        work();
    }
    std::vector<std::uint32_t> delays() const {
        std::vector<std::uint32_t> out;
        for (const auto& timer : timers) out.push_back(timer.first);
        return out;
    }

    static void set_multi_mon(bool on) {
        zq_settings::SettingsEdit edit;
        edit.set_show_multi_mon(on);
        zq_settings::update(std::move(edit));
    }

    tests::SettingsScope settings;
    std::shared_ptr<AppServices> services = std::make_shared<AppServices>();
    std::vector<screens::Screen> screens_now;
    std::vector<std::string> opened;
    std::vector<std::shared_ptr<FakeTaskbar>> bars;
    std::function<void()> on_close;
    // Whether the opening of a bar on the screen fails.
    std::function<bool(const screens::Screen&)> refuse;
    std::vector<std::pair<std::uint32_t, std::function<void()>>> timers;
    std::vector<dispatcher::TimerId> killed;
    int ended = 0;
};

// The screen's bar fails the first `times` openings (all of them when
// negative).
std::function<bool(const screens::Screen&)> refused_on(std::string device, int times) {
    // The count lives in a shared_ptr, so every copy of the returned function shares it. Zero
    // never refuses, and a negative count is never decremented, so it refuses forever. For times =
    // 2 the results are refuse, refuse, then accept.
    auto left = std::make_shared<int>(times);
    return [device, left](const screens::Screen& s) {
        if (s.device_name != device || *left == 0) return false;
        if (*left > 0) --*left;
        return true;
    };
}

// ShowMultiMon is left at its default here, so only the primary screen (DISPLAY2) gets a bar, and
// the Top edge with auto-hide is recorded as "auto-hide edge 1".
TEST_F(WindowManagerTest, OneTaskbarOnThePrimaryScreenWhileAllAreRecorded) {
    tests::LogCapture log;
    zq_settings::SettingsEdit edit;
    edit.set_edge(zq_settings::AppBarEdge::Top);
    edit.set_auto_hide(true);
    zq_settings::update(std::move(edit));

    const auto manager = make();
    manager->open_taskbars();
    EXPECT_EQ(opened, (std::vector<std::string>{"\\\\.\\DISPLAY2 auto-hide edge 1"}));
    EXPECT_EQ(manager->taskbars().size(), 1u);
    EXPECT_EQ(manager->screens().size(), 3u);
    EXPECT_TRUE(manager->has_screen(reinterpret_cast<HMONITOR>(13)));
    // 14 is not among the monitors 11 to 13, so no screen matches.
    EXPECT_FALSE(manager->has_screen(reinterpret_cast<HMONITOR>(14)));
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"WindowManager: Opening taskbars on 1 screen(s)"}));
}

TEST_F(WindowManagerTest, EveryScreenWithShowMultiMonAndThePrimarysBarFound) {
    set_multi_mon(true);
    const auto manager = make();
    manager->open_taskbars();
    // Each of the three screens gets a bar with ShowMultiMon on; the default edge is recorded as
    // "edge 3".
    EXPECT_EQ(opened, (std::vector<std::string>{"\\\\.\\DISPLAY1 edge 3", "\\\\.\\DISPLAY2 edge 3",
                                                "\\\\.\\DISPLAY3 edge 3"}));
    ASSERT_TRUE(manager->primary_taskbar());
    EXPECT_EQ(manager->primary_taskbar()->screen().device_name, "\\\\.\\DISPLAY2");

    // Leaves no screen marked primary, so after the re-open no bar is the primary's.
    screens_now[1].is_primary = false;
    manager->reopen_taskbars();
    EXPECT_FALSE(manager->primary_taskbar()) << "no bar on a primary screen";
}

TEST_F(WindowManagerTest, ReopeningClosesEveryBarFirstAndCannotNest) {
    set_multi_mon(true);
    const auto manager = make();
    manager->open_taskbars();
    const auto first = bars;
    // A bar that asks for a re-open while it is being closed: ignored.
    on_close = [&] { manager->reopen_taskbars(); };
    // Each of the three bars is closed once, and each close asks for a nested re-open that is
    // ignored. So only three new opens follow, giving 6 in all and not 9.
    manager->reopen_taskbars();
    for (const auto& bar : first) EXPECT_EQ(bar->closed, 1);
    EXPECT_EQ(opened.size(), 6u);
    EXPECT_EQ(manager->taskbars().size(), 3u) << "the old bars are gone from the list";
    EXPECT_FALSE(manager->reopening());

    // Cleared so the final close does not trigger a re-open request.
    on_close = nullptr;
    manager->close_taskbars();
    EXPECT_TRUE(manager->taskbars().empty());
}

TEST_F(WindowManagerTest, ShowMultiMonReopensOnceFromTheQueue) {
    // Runs on a thread of its own with its own settings scope; the re-open is queued and happens
    // only when pump_pending runs.
    tests::run_on_new_thread([&] {
        tests::SettingsScope thread_settings;
        auto manager = make();
        manager->open_taskbars();
        manager->subscribe_settings();
        ASSERT_TRUE(manager->settings_token());

        set_multi_mon(true);
        EXPECT_EQ(opened.size(), 1u) << "not inside the settings notification";
        tests::pump_pending();
        // The one bar from before plus one bar on each of the three screens.
        EXPECT_EQ(opened.size(), 4u);

        // Another setting does nothing.
        zq_settings::SettingsEdit edit;
        edit.set_auto_hide(true);
        zq_settings::update(std::move(edit));
        tests::pump_pending();
        EXPECT_EQ(opened.size(), 4u);

        // Queued, but the manager went meanwhile: nothing.
        set_multi_mon(false);
        // The weak pointer proves the manager is really destroyed before the queued re-open is
        // pumped.
        std::weak_ptr<WindowManager> weak = manager;
        manager->close_taskbars();
        manager.reset();
        EXPECT_TRUE(weak.expired());
        tests::pump_pending();
        EXPECT_EQ(opened.size(), 4u);
    });
}

TEST_F(WindowManagerTest, AScreenCheckAfterTheLastOfABurst) {
    tests::run_on_new_thread([&] {
        tests::SettingsScope thread_settings;
        tests::LogCapture log;
        auto manager = make();
        manager->open_taskbars();

        // These ids come from the dispatcher, not from the fixture's fake set_timer, and this
        // local list hides the fixture's timers.
        std::vector<dispatcher::TimerId> timers;
        for (int i = 0; i < 5; ++i) {
            manager->schedule_screen_check();
            timers.push_back(*manager->screen_check_timer());
        }
        EXPECT_TRUE(manager->screen_check_pending());
        // Each schedule drops the previous timer, so a burst of five leaves one check, due 1500 ms
        // after the last request.
        for (std::size_t i = 0; i + 1 < timers.size(); ++i) EXPECT_FALSE(dispatcher::has_timer(timers[i]));
        EXPECT_EQ(dispatcher::armed_interval(timers.back()), 1500u);
        // Ticks whichever check timer is current at the time of the call.
        const auto fire = [&] { dispatcher::tick(manager->screen_check_timer().value()); };

        // Only a work area changed: nothing re-opens.
        screens_now[0].work_area.bottom -= 40;
        fire();
        EXPECT_FALSE(manager->screen_check_pending());
        EXPECT_FALSE(manager->screen_check_timer());
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(bars[0]->placed_again, 0) << "a work area's change places no bar again";

        // A display change that left the screens as they were: the bar
        // places itself again, once, and nothing re-opens.
        manager->display_changed();
        manager->schedule_screen_check();
        EXPECT_TRUE(manager->display_change_pending());
        fire();
        EXPECT_FALSE(manager->display_change_pending());
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(bars[0]->placed_again, 1);

        // Another screen list: one re-open.
        struct Change {
            const char* what;
            std::function<void()> apply;
        } changes[] = {
            {"resolution", [&] { screens_now[1].bounds.right += 280; }},
            {"primary", [&] { screens_now[1].is_primary = false, screens_now[0].is_primary = true; }},
            {"count", [&] { screens_now.pop_back(); }},
            {"monitor", [&] { screens_now[0].monitor = reinterpret_cast<HMONITOR>(99); }},
            {"name", [&] { screens_now[0].device_name = "\\\\.\\DISPLAY7"; }},
        };
        // The changes build on each other without being undone. With ShowMultiMon off, each
        // re-open opens the one primary bar, hence before + 1.
        for (const auto& change : changes) {
            const std::size_t before = opened.size();
            change.apply();
            manager->schedule_screen_check();
            fire();
            EXPECT_EQ(opened.size(), before + 1) << change.what;
            EXPECT_TRUE(same_screen_setup(manager->screens(), screens_now)) << "the new screens are recorded";
        }
        const auto texts = log.texts();
        // One log line per changed screen list, five in all; the work-area check and the unchanged
        // display change log none.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "WindowManager: Screen setup changed, re-opening taskbars"), 5);

        // A check whose manager is gone does nothing.
        manager->schedule_screen_check();
        const auto timer = *manager->screen_check_timer();
        std::weak_ptr<WindowManager> weak = manager;
        manager.reset();
        // Destroying the manager kills its pending dispatcher timer, so no check outlives it.
        EXPECT_FALSE(dispatcher::has_timer(timer)) << "its pending check goes with it";
        EXPECT_TRUE(weak.expired());
    });
}

TEST_F(WindowManagerTest, ABarThatCannotBeOpenedIsTriedAgainLater) {
    tests::LogCapture log;
    // DISPLAY2 fails twice: the first open, then the retry at 500 ms. The retry at 1000 ms
    // succeeds, for 3 attempts in all.
    refuse = refused_on("\\\\.\\DISPLAY2", 2);
    const auto manager = make();
    manager->open_taskbars();
    EXPECT_TRUE(manager->taskbars().empty());
    ASSERT_EQ(delays(), std::vector<std::uint32_t>{500});
    EXPECT_TRUE(manager->retry_timer());
    fire_last_timer();
    ASSERT_EQ(delays(), (std::vector<std::uint32_t>{500, 1000}));
    fire_last_timer();
    EXPECT_EQ(delays().size(), 2u) << "opened: no further try";
    EXPECT_FALSE(manager->retry_timer());
    EXPECT_EQ(manager->taskbars().size(), 1u);
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(ended, 0);
    const auto texts = log.texts();
    for (const char* line :
         {"WindowManager: Unable to open a taskbar on \\\\.\\DISPLAY2 (try 1 of 7); trying again in 500 ms",
          "WindowManager: Unable to open a taskbar on \\\\.\\DISPLAY2 (try 2 of 7); trying again in 1000 ms"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), line), 1) << line << testing::PrintToString(texts);
}

// No bar on any screen after every try: the run ends, and its shutdown
// gives the desktop back; the log says why.
TEST_F(WindowManagerTest, NoBarAfterEveryTryEndsTheRun) {
    tests::LogCapture log;
    // DISPLAY2 never opens. The loop stops once no retry is pending, and the 20 is only a cap.
    refuse = refused_on("\\\\.\\DISPLAY2", -1);
    const auto manager = make();
    manager->open_taskbars();
    for (int i = 0; i < 20 && manager->retry_timer(); ++i) fire_last_timer();
    // One first try plus six retries makes the 7 tries, with waits doubling from 500 to 16000 ms.
    EXPECT_EQ(delays(), (std::vector<std::uint32_t>{500, 1000, 2000, 4000, 8000, 16000})) << "each wait twice the last";
    EXPECT_EQ(opened.size(), 7u);
    EXPECT_TRUE(manager->taskbars().empty());
    // no_taskbar runs once, after the last failed try.
    EXPECT_EQ(ended, 1);
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].text,
              "WindowManager: Unable to open a taskbar on \\\\.\\DISPLAY2 in 7 tries; giving up");
    EXPECT_EQ(lines.back().text,
              "WindowManager: No taskbar could be opened; Tallowix gives the desktop back and ends (exit code 3)");
    EXPECT_EQ(lines.back().level, logging::error);
}

// With ShowMultiMon one screen's bar fails for good: it alone is tried
// again, and the bars on the other screens keep the run going.
TEST_F(WindowManagerTest, OneScreenWithoutABarLeavesTheOthersRunning) {
    set_multi_mon(true);
    // Only DISPLAY3 is refused. It alone is retried up to 7 tries, while DISPLAY1 is opened just
    // once.
    refuse = refused_on("\\\\.\\DISPLAY3", -1);
    const auto manager = make();
    manager->open_taskbars();
    for (int i = 0; i < 20 && manager->retry_timer(); ++i) fire_last_timer();
    EXPECT_EQ(manager->taskbars().size(), 2u);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "\\\\.\\DISPLAY3 edge 3"), 7);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), "\\\\.\\DISPLAY1 edge 3"), 1);
    // Two bars stay open, so the run does not end.
    EXPECT_EQ(ended, 0);
}

// A re-open (or the close at shutdown) drops the retry of the bars it
// replaces: a late retry would add a bar beside the new ones.
TEST_F(WindowManagerTest, ReopeningOrClosingDropsAPendingRetry) {
    // The first open fails and leaves a retry. The count is then spent, so the re-open succeeds
    // and must kill that timer.
    refuse = refused_on("\\\\.\\DISPLAY2", 1);
    const auto manager = make();
    manager->open_taskbars();
    ASSERT_TRUE(manager->retry_timer());
    const dispatcher::TimerId pending = *manager->retry_timer();
    manager->reopen_taskbars();
    EXPECT_EQ(killed, std::vector<dispatcher::TimerId>{pending});
    EXPECT_FALSE(manager->retry_timer());
    EXPECT_EQ(manager->taskbars().size(), 1u);

    // A fresh single refusal makes the re-open fail and set a new retry, which close_taskbars then
    // kills: two kills in all.
    refuse = refused_on("\\\\.\\DISPLAY2", 1);
    manager->reopen_taskbars();
    ASSERT_TRUE(manager->retry_timer());
    manager->close_taskbars();
    EXPECT_EQ(killed.size(), 2u);
    EXPECT_FALSE(manager->retry_timer());
}

TEST(WindowManagerEnd, WithoutATaskbarTheRunEndsWithCode3) {
    // On its own thread, so the quit message lands in that thread's queue and not the test
    // runner's.
    tests::run_on_new_thread([] {
        WindowManager::end_without_taskbar();
        MSG message{};
        // PM_REMOVE takes the WM_QUIT off the queue, and its wParam carries the exit code.
        ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(message.wParam, 3u);
    });
}

}  // namespace
