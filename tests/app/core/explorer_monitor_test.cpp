// The Explorer-restart monitor: "TaskbarCreated" re-opens the taskbars and
// restarts the tasks service, once per burst; as the shell it notices a
// shell that appeared and hides Explorer's new taskbar.

#include "app/core/explorer_monitor.h"

#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/core/app_records.h"
#include "app/core/window_manager.h"
#include "helpers/taskbar_created.h"
#include "shell/appbars/appbar.h"
#include "shell/immersive/immersive.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/explorer.h"
#include "support/desktop_lock.h"
#include "support/foreign_messages.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "../../shell/settings_scope.h"
#include "../../shell/tray/tray_test_support.h"

namespace {

// Answers 0 to every appbar message. The shell test installs it as the thread's appbar sender, so
// the Explorer helper's calls get a fixed reply.
std::uintptr_t no_appbar_message(std::uint32_t, HWND, std::intptr_t) {
    return 0;
}

// Counts whole-line matches only, so a log line with anything added does not count. The tests use
// it to check that a reaction logged each step exactly once.
int count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A bar that is only counted.
class CountedBar : public Taskbar {
public:
    // CountedBar keeps only its screen, and its close and place_again do nothing, so the scene's
    // opened counter is the only trace a taskbar leaves.
    explicit CountedBar(screens::Screen screen) : screen_(std::move(screen)) {}
    const screens::Screen& screen() const override { return screen_; }
    void close() override {}
    void place_again() override {}

private:
    screens::Screen screen_;
};

// The services the reaction touches, a window manager whose taskbars are
// counted, and the monitor, on a thread of the test's own.
class MonitorScene {
public:
    // The tasks service starts before the manager opens its taskbars, and the monitor is created
    // last. Each test therefore begins with opened at 1 and counts every later reaction from
    // there.
    MonitorScene() {
        services->appbars = AppBarManager::create(ExplorerHelper::create());
        services->tasks = TasksService::create();
        services->tasks->start();
        WindowManager::Environment environment;
        // Every taskbar the manager opens is built here. With the one screen the log reports, each
        // reaction adds exactly 1, e.g. one reaction takes opened from 1 to 2.
        environment.open_taskbar = [this](const auto&, const auto&, const screens::Screen& screen, auto,
                                          bool) -> std::shared_ptr<Taskbar> {
            ++opened;
            return std::make_shared<CountedBar>(screen);
        };
        manager = WindowManager::create(services, environment);
        manager->open_taskbars();
        explorer_monitor::create(manager, services);
    }
    // The monitor goes first, taking any waiting reaction with it, so no reaction can restart
    // tasks after the service has stopped.
    ~MonitorScene() {
        explorer_monitor::destroy();
        services->tasks->stop();
    }

    // Declared first, so it is destroyed last, after the manager and the services.
    tests::SettingsScope settings;
    std::shared_ptr<AppServices> services = std::make_shared<AppServices>();
    std::shared_ptr<WindowManager> manager;
    // Taskbars opened so far: 1 right after construction.
    int opened = 0;
};

// Runs the waiting reaction now, as its timer would.
void react() {
    // Ticks the pending timer directly instead of waiting coalescing_ms. Afterwards nothing is
    // pending, and a new broadcast arms a new timer.
    if (const auto timer = explorer_monitor::pending_reaction())
        dispatcher::tick(*timer);
}

class ExplorerMonitor : public testing::Test {
protected:
    // Shell mode is one flag shared by every test. Clearing it before and after each test keeps
    // the shell test's setting from reaching the others.
    void SetUp() override { app::set_running_as_shell(false); }
    void TearDown() override { app::set_running_as_shell(false); }

    // Held for the whole test, so tests touching the desktop's taskbar windows or the tasks
    // service run one at a time.
    tests::DesktopLock taskbar_windows{tests::DesktopLock::taskbar_windows};
    tests::DesktopLock tasks_service{tests::DesktopLock::tasks_service};
    // RegisterWindowMessageW gives the same id for the same name in every process, so this id
    // matches what Explorer and the helper process broadcast.
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
};

TEST_F(ExplorerMonitor, AHiddenTopLevelWindowThatOtherProgramsCannotClose) {
    tests::run_on_new_thread([&] {
        MonitorScene scene;
        HWND window = explorer_monitor::window();
        ASSERT_TRUE(window);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        EXPECT_STREQ(name, L"Tallowin_ExplorerMonitor");
        EXPECT_EQ(GetAncestor(window, GA_PARENT), GetDesktopWindow()) << "broadcasts reach top-level windows only";
        EXPECT_FALSE(IsWindowVisible(window));

        // Both ways of asking a window to close are tried; the window survives both, so only
        // destroy() removes it.
        SendMessageW(window, WM_CLOSE, 0, 0);
        SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(IsWindow(window));

        // A second create on the same thread keeps the first window rather than making another.
        explorer_monitor::create(scene.manager, scene.services);
        EXPECT_EQ(explorer_monitor::window(), window) << "one monitor per thread";
        explorer_monitor::destroy();
        EXPECT_FALSE(IsWindow(window));
        EXPECT_FALSE(explorer_monitor::window());
    });
}

TEST_F(ExplorerMonitor, ABurstIsHandledOnceFromTheQueue) {
    tests::run_on_new_thread([&] {
        MonitorScene scene;
        tests::LogCapture log;
        // The first broadcast only arms a timer of coalescing_ms; nothing is reopened yet.
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        const auto timer = explorer_monitor::pending_reaction();
        ASSERT_TRUE(timer);
        EXPECT_EQ(dispatcher::armed_interval(*timer), explorer_monitor::coalescing_ms);
        // 49 more broadcasts, 50 in all, find the timer already armed and reuse it.
        for (int i = 1; i < 50; ++i) SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        EXPECT_EQ(explorer_monitor::pending_reaction(), timer) << "the burst adds nothing";
        tests::pump_pending();
        EXPECT_EQ(scene.opened, 1) << "nothing happens inside the window procedure";
        react();
        EXPECT_FALSE(explorer_monitor::pending_reaction());
        EXPECT_EQ(scene.opened, 2);
        const auto texts = log.texts();
        // One reaction for 50 broadcasts: taskbars opened once, hooks deregistered once before the
        // one start, and the Handled line written last.
        EXPECT_EQ(count(texts, "WindowManager: Opening taskbars on 1 screen(s)"), 1);
        EXPECT_EQ(count(texts, "TasksService: Deregistering hooks"), 1);
        EXPECT_EQ(count(texts, "TasksService: Starting"), 1);
        ASSERT_EQ(count(texts, "ExplorerMonitor: Handled TaskbarCreated"), 1);
        EXPECT_TRUE(std::find(texts.begin(), texts.end(), "TasksService: Deregistering hooks") <
                    std::find(texts.begin(), texts.end(), "TasksService: Starting"));
        EXPECT_EQ(texts.back(), "ExplorerMonitor: Handled TaskbarCreated");
        // The restart leaves the service running, as it was before the burst.
        EXPECT_TRUE(scene.services->tasks->started());

        // The next broadcast is handled again.
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        react();
        EXPECT_EQ(scene.opened, 3);
    });
}

// The clock as its click needs it: shown in the desktop window.
class DesktopClock : public immersive::ClockContext, public immersive::ClockHost {
public:
    HWND window() const override { return GetDesktopWindow(); }
    immersive::ScreenPoint to_screen(double x, double y) const override { return {x, y}; }
    std::shared_ptr<immersive::ClockHost> host_window() override {
        return std::shared_ptr<immersive::ClockHost>(std::shared_ptr<void>(), this);
    }
    immersive::ScreenPoint actual_size() const override { return {60, 30}; }
    void toggle_calendar() override {}
};

// A shell that restarted may bring the classes the clock's click asks for:
// asked for once before, they are asked for once more after it.
TEST_F(ExplorerMonitor, AfterTheShellRestartedTheClockAsksForTheShellAgain) {
    tests::run_on_new_thread([&] {
        MonitorScene scene;
        int asks = 0;
        immersive::ImmersiveSystem system;
        system.version = {10, 0, 19045};
        // Every class lookup fails with REGDB_E_CLASSNOTREG and counts one ask, so asks shows how
        // often the click went to the system instead of a cached answer.
        system.create_instance = [&asks](const GUID&, std::uint32_t, const GUID&, void** out) -> HRESULT {
            ++asks;
            *out = nullptr;
            return REGDB_E_CLASSNOTREG;
        };
        DesktopClock clock;
        const auto click = [&] {
            bool handled = false;
            immersive::run_clock_click(zq_settings::ClockClickOption::ModernCalendar, clock, handled, system);
        };
        click();
        click();
        EXPECT_EQ(asks, 2) << "in-process, then out of process, once";
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        click();
        // The broadcast alone keeps the cached failure. Only the reaction drops it, so the two
        // clicks after it ask twice more: 2 + 2 = 4.
        EXPECT_EQ(asks, 2) << "asked again before the reaction ran";
        react();
        click();
        click();
        EXPECT_EQ(asks, 4);
        // Clears this thread's cached answer so it cannot carry over into another test.
        immersive::drop_thread_cache();
    });
}

TEST_F(ExplorerMonitor, AnotherProgramsBroadcastBurst) {
    auto broadcaster = tests::HelperProcess::start("taskbar_created");
    ASSERT_TRUE(broadcaster) << broadcaster.error().message;
    tests::run_on_new_thread([&] {
        MonitorScene scene;
        tests::LogCapture log;
        // The burst comes from another process, so it reaches the monitor through the message
        // queue rather than as a send from this thread.
        SendMessageW(broadcaster->window("hwnd"), taskbar_created::broadcast, 50, 0);
        EXPECT_TRUE(tests::pump_until([&] { return count(log.texts(), "ExplorerMonitor: Handled TaskbarCreated") > 0; }));
        // Any later reaction would show within its delay.
        tests::pump_until([] { return false; }, 2 * explorer_monitor::coalescing_ms);
        EXPECT_EQ(count(log.texts(), "ExplorerMonitor: Handled TaskbarCreated"), 1);
        // One reaction for the whole burst: opened goes from 1 to 2 and no further.
        EXPECT_EQ(scene.opened, 2);
    });
}

TEST_F(ExplorerMonitor, NothingOnceTheRecordsAreGone) {
    tests::run_on_new_thread([&] {
        auto scene = std::make_unique<MonitorScene>();
        tests::LogCapture log;
        const std::weak_ptr<WindowManager> manager = scene->manager;
        const std::weak_ptr<AppServices> services = scene->services;
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        // Once the scene drops its manager, the reaction does nothing: no Handled line, and the
        // tasks service is not restarted either.
        scene->manager.reset();
        react();
        EXPECT_EQ(count(log.texts(), "ExplorerMonitor: Handled TaskbarCreated"), 0);
        EXPECT_TRUE(scene->services->tasks->started());

        // After the monitor went, a broadcast reaches nobody.
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        const auto timer = explorer_monitor::pending_reaction();
        ASSERT_TRUE(timer);
        // Destroying the monitor also removes its armed timer, so the reaction never runs.
        explorer_monitor::destroy();
        EXPECT_FALSE(dispatcher::has_timer(*timer)) << "the waiting reaction goes with the monitor";
        // A real broadcast to every top-level window after destroy arms nothing, because the
        // monitor window is gone.
        SendMessageW(HWND_BROADCAST, taskbar_created, 0, 0);
        tests::pump_pending();
        EXPECT_FALSE(explorer_monitor::pending_reaction());
        EXPECT_EQ(count(log.texts(), "ExplorerMonitor: Handled TaskbarCreated"), 0) << testing::PrintToString(log.texts());
    });
}

// Any program can send or post WM_ENDSESSION. It ends the run only when the
// system confirms that the session is ending; where the system cannot say
// (Wine), only when it was sent from elsewhere, as the system sends it.
TEST_F(ExplorerMonitor, AnEndOfTheSessionCountsOnlyWhenTheSystemConfirmsIt) {
    using Way = tests::ForeignMessage::Way;
    using explorer_monitor::SessionEnd;
    // One row per combination: what the session check answers, how the message arrives, and
    // whether the run must end.
    struct Case {
        SessionEnd said;
        Way way;
        bool ends;
    };
    // Confirmed always ends and denied never does. Only unconfirmable depends on the way: sent
    // ends the run, posted is ignored.
    const Case cases[] = {
        {SessionEnd::confirmed, Way::post, true},       {SessionEnd::confirmed, Way::send, true},
        {SessionEnd::denied, Way::post, false},         {SessionEnd::denied, Way::send, false},
        {SessionEnd::unconfirmable, Way::post, false},  {SessionEnd::unconfirmable, Way::send, true},
    };
    const std::string ending = "ExplorerMonitor: The session is ending; giving the desktop back";
    const std::string ignored = "ExplorerMonitor: Ignored an end of the session the system does not confirm";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "system says " << static_cast<int>(c.said)
                                        << (c.way == Way::send ? ", sent" : ", posted"));
        tests::run_on_new_thread([&] {
            MonitorScene scene;
            int asked = 0;
            // Replaces the system's check for this thread and counts each call; it is reset at the
            // end of the case so later cases use their own.
            explorer_monitor::set_session_end_check_for_thread([&] {
                ++asked;
                return c.said;
            });
            tests::LogCapture log;
            const HWND window = explorer_monitor::window();
            // The session goes on (FALSE): nothing to ask, nothing to do.
            EXPECT_EQ(tests::deliver_from_another_process({{c.way, window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF}}),
                      "");
            tests::pump_pending();
            EXPECT_EQ(asked, 0);
            EXPECT_EQ(tests::deliver_from_another_process({{c.way, window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF}}),
                      "");
            tests::pump_pending();  // a posted one waits here until now
            // With TRUE the check is asked exactly once, whether the message was sent or posted.
            EXPECT_EQ(asked, 1);
            const auto texts = log.texts();
            // Exactly one of the two log lines appears in each case, never both.
            EXPECT_EQ(count(texts, ending), c.ends ? 1 : 0) << testing::PrintToString(texts);
            EXPECT_EQ(count(texts, ignored), c.ends ? 0 : 1) << testing::PrintToString(texts);
            explorer_monitor::set_session_end_check_for_thread(nullptr);
        });
    }
}

// What the system's own check gives here: Wine never reports that the
// session is ending (SM_SHUTTINGDOWN stays 0 even while `wineboot
// --end-session` ends it), so under Wine it cannot confirm; on Windows a
// session that goes on is denied.
TEST_F(ExplorerMonitor, TheSystemsWordOnASessionThatGoesOn) {
    // Wine's ntdll exports wine_get_version and Windows' does not, so its presence tells the two
    // apart.
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    EXPECT_EQ(explorer_monitor::system_session_end(),
              wine ? explorer_monitor::SessionEnd::unconfirmable : explorer_monitor::SessionEnd::denied);
}

TEST_F(ExplorerMonitor, AsTheShellAShellThatAppearedEndsItAndExplorersTaskbarIsHidden) {
    tray_tests::FakeExplorerSession explorer;
    ASSERT_TRUE(explorer.start());
    explorer.wine_tray().push_down();
    ASSERT_TRUE(IsWindowVisible(explorer.tray()));
    tests::TempDir dir;
    tests::run_on_new_thread([&] {
        // The recovery file lives in the temporary directory, so any taskbar state saved while
        // hiding stays inside the test.
        explorer::set_recovery_file_for_thread(dir.file("explorer-taskbar-state"));
        explorer::set_appbar_sender_for_thread(&no_appbar_message);
        MonitorScene scene;
        // Set after the scene is built, so the monitor reacts as the shell from the first
        // broadcast on.
        app::set_running_as_shell(true);

        // Still no shell: still the shell, Explorer's taskbar left alone.
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        react();
        EXPECT_TRUE(app::running_as_shell());
        EXPECT_TRUE(IsWindowVisible(explorer.tray()));
        // Even while nothing changes about the shell, the reaction still reopens the taskbars.
        EXPECT_EQ(scene.opened, 2);

        // A shell now (Explorer starting): the program runs beside it and
        // hides its taskbar.
        auto shell = tests::HelperProcess::start("shell_stand_in");
        ASSERT_TRUE(shell) << shell.error().message;
        // The helper must report its "set" value as "1" before the broadcast is sent, so the
        // reaction can see the shell.
        ASSERT_EQ(shell->value("set"), "1");
        SendMessageW(explorer_monitor::window(), taskbar_created, 0, 0);
        react();
        EXPECT_FALSE(app::running_as_shell());
        EXPECT_TRUE(scene.services->explorer()->hiding());
        EXPECT_FALSE(IsWindowVisible(explorer.tray()));
        // Leaving shell mode does not skip the usual reopen: opened still rises by one.
        EXPECT_EQ(scene.opened, 3);

        // Shows Explorer's taskbar again before the fake session ends, and confirms the hide can
        // be undone.
        scene.services->explorer()->set_explorer_taskbar_hidden(false);
        EXPECT_TRUE(IsWindowVisible(explorer.tray()));
        explorer::set_appbar_sender_for_thread(nullptr);
    });
}

}  // namespace
