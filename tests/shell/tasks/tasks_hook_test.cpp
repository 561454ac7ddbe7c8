#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "support/foreign_messages.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "tasks_test_support.h"
#include "../tray/tray_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr winhelpers::WindowsVersion windows10_22h2{10, 0, 19045};

MINIMIZEDMETRICS minimized_metrics() {
    MINIMIZEDMETRICS metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETMINIMIZEDMETRICS, sizeof metrics, &metrics, 0);
    return metrics;
}

void set_minimized_metrics(int width, int arrange) {
    MINIMIZEDMETRICS metrics = minimized_metrics();
    metrics.iWidth = width;
    metrics.iArrange = arrange;
    SystemParametersInfoW(SPI_SETMINIMIZEDMETRICS, sizeof metrics, &metrics, 0);
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

TEST(TasksServiceStart, ListsTheTaskWindowsAndStopUndoesEverything) {
    tests::DesktopLock lock(tests::DesktopLock::tasks_service);
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        auto helper = tests::TaskWindows::start({"name=app;title=Listed at start", "name=tool;ex=0x80",
                                                 "name=hidden;hidden", "name=front"});
        ASSERT_TRUE(helper);
        const MINIMIZEDMETRICS before = minimized_metrics();
        SetForegroundWindow(helper->window("front"));
        ASSERT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == helper->window("front"); }));

        auto service = TasksService::create();
        tests::EventLog events;
        events.watch(*service);
        tests::LogCapture log;
        service->start();
        const HWND hook = service->hook_window();
        ASSERT_NE(hook, nullptr);
        EXPECT_TRUE(service->started());
        EXPECT_EQ(class_of(hook), L"TallowinTasksService");
        EXPECT_FALSE(IsWindowVisible(hook));
        EXPECT_EQ(GetWindowThreadProcessId(hook, nullptr), GetCurrentThreadId());
        const auto started_lines = log.take();
        ASSERT_FALSE(started_lines.empty());
        EXPECT_EQ(started_lines.front(), "Debug: TasksService: Starting");
        for (const auto& line : started_lines) EXPECT_EQ(line.find("Added window"), std::string::npos) << line;
        ASSERT_FALSE(events.take().empty());

        // The task windows that exist are listed and told that their button exists.
        ASSERT_NE(service->find_window(helper->window("app")), nullptr);
        EXPECT_EQ(service->find_window(helper->window("app"))->show_in_taskbar(), true);
        EXPECT_EQ(service->find_window(helper->window("tool")), nullptr);
        EXPECT_EQ(service->find_window(helper->window("hidden")), nullptr);
        EXPECT_EQ(helper->received(helper->window("app"), task_windows::button_created), 1);
        EXPECT_EQ(helper->received(helper->window("tool"), task_windows::button_created), 0);
        // The window in front is the active one.
        ASSERT_NE(service->find_window(helper->window("front")), nullptr);
        EXPECT_EQ(service->find_window(helper->window("front"))->state(), ApplicationWindowState::Active);
        EXPECT_EQ(service->find_window(helper->window("app"))->state(), ApplicationWindowState::Inactive);

        // Minimised windows are hidden, not remembered in the profile.
        const MINIMIZEDMETRICS running = minimized_metrics();
        EXPECT_EQ(running.iWidth, 140);
        EXPECT_EQ(running.iArrange, before.iArrange | ARW_HIDE);
        EXPECT_EQ(running.iHorzGap, before.iHorzGap);

        // A second start does nothing.
        service->start();
        EXPECT_EQ(service->hook_window(), hook);
        EXPECT_TRUE(log.take().empty());
        EXPECT_TRUE(events.take().empty());

        service->stop();
        EXPECT_FALSE(service->started());
        EXPECT_FALSE(IsWindow(hook));
        EXPECT_TRUE(service->windows().empty());
        EXPECT_EQ(events.take(), std::vector<std::string>{"WindowsChanged"});
        const auto stop_lines = log.take();
        ASSERT_FALSE(stop_lines.empty());
        EXPECT_EQ(stop_lines.front(), "Debug: TasksService: Deregistering hooks");
        EXPECT_EQ(minimized_metrics().iWidth, before.iWidth);
        EXPECT_EQ(minimized_metrics().iArrange, before.iArrange);
        service->stop();
        EXPECT_TRUE(log.take().empty());

        // The subscribers stay across a stop and a new start.
        service->start();
        EXPECT_NE(service->find_window(helper->window("app")), nullptr);
        EXPECT_FALSE(events.take().empty());
        service->stop();
    });
}

TEST(TasksServiceStart, MinimizedMetricsChangedMeanwhileAreLeftAlone) {
    tests::DesktopLock lock(tests::DesktopLock::tasks_service);
    tests::run_on_new_thread([] {
        const MINIMIZEDMETRICS before = minimized_metrics();
        auto service = TasksService::create();
        service->start();
        set_minimized_metrics(150, before.iArrange);
        service->stop();
        EXPECT_EQ(minimized_metrics().iWidth, 150);
        set_minimized_metrics(before.iWidth, before.iArrange);

        // A service that goes away without a stop gives them back too.
        service->start();
        EXPECT_EQ(minimized_metrics().iWidth, 140);
        service.reset();
        EXPECT_EQ(minimized_metrics().iWidth, before.iWidth);
    });
}

// The program's own tray window points other programs' taskbar-list calls
// at the hook window while the service runs, and Explorer's task-switch
// window afterwards.
TEST(TasksServiceStart, TaskbandPropertyOfTheTrayWindow) {
    tests::DesktopLock lock(tests::DesktopLock::tasks_service);
    tests::run_on_new_thread([] {
        // Explorer's tray first, so that the program's own lies above it.
        auto helper = tests::TaskWindows::start({"name=explorer;class=Shell_TrayWnd;notitle;hidden",
                                                 "name=band;parent=explorer;class=MSTaskSwWClass",
                                                 "name=ours;class=Shell_TrayWnd;notitle;hidden"});
        ASSERT_TRUE(helper);
        const HWND ours = helper->window("ours");
        const HWND explorer = helper->window("explorer");
        SetPropW(explorer, L"TaskbandHWND", helper->window("band"));

        auto service = TasksService::create(ours);
        tests::LogCapture log;
        service->start();
        EXPECT_EQ(GetPropW(ours, L"TaskbandHWND"), service->hook_window());
        EXPECT_EQ(GetPropW(explorer, L"TaskbandHWND"), nullptr);
        const auto lines = log.take();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Debug: TasksService: Adding TaskbandHWND prop to hwnd: " + tests::hex(ours)),
                  lines.end());

        // A new tray gets the property again.
        RemovePropW(ours, L"TaskbandHWND");
        helper->send(service->hook_window(), service->taskbar_created_message(), 0, 0);
        EXPECT_EQ(GetPropW(ours, L"TaskbandHWND"), service->hook_window());
        EXPECT_EQ(log.take(), (std::vector<std::string>{
                                  "Debug: TasksService: TaskbarCreated received, setting ITaskbarList window",
                                  "Debug: TasksService: Adding TaskbandHWND prop to hwnd: " + tests::hex(ours)}));

        service->stop();
        EXPECT_EQ(GetPropW(ours, L"TaskbandHWND"), helper->window("band"));
        EXPECT_EQ(GetPropW(explorer, L"TaskbandHWND"), helper->window("band")) << "given back";
        helper->process().terminate();
    });
}

// Explorer's tray window gets back the property it had, when the service
// stops and when it goes away without a stop, while the program's own tray
// window, which the property then names, still exists.
TEST(TasksServiceStart, ExplorersTaskbandPropertyIsGivenBack) {
    // The fake Explorer holds the taskbar windows and the input: all three
    // parts are taken together first, so that no other order can deadlock
    // with a test that holds the tasks service and waits for the input.
    tests::DesktopLocks desktop{tests::DesktopLock::taskbar_windows, tests::DesktopLock::tasks_service,
                                tests::DesktopLock::foreground_and_input};
    tray_tests::FakeExplorerSession explorer;
    ASSERT_TRUE(explorer.start());
    const HWND band = explorer.process().window("band");
    ASSERT_EQ(GetPropW(explorer.tray(), L"TaskbandHWND"), band);
    tests::run_on_new_thread([&] {
        app::set_running_as_shell(false);
        auto area = NotificationArea::create({});
        area->start_tray_service();
        ASSERT_NE(area->tray_window(), nullptr);
        for (const bool stopped : {true, false}) {
            SCOPED_TRACE(stopped ? "stopped" : "released");
            auto service = TasksService::create(area->tray_window());
            service->start();
            EXPECT_EQ(GetPropW(area->tray_window(), L"TaskbandHWND"), service->hook_window());
            EXPECT_EQ(GetPropW(explorer.tray(), L"TaskbandHWND"), nullptr);
            if (stopped) service->stop();
            service.reset();
            EXPECT_EQ(GetPropW(explorer.tray(), L"TaskbandHWND"), band);
        }
        area->stop_tray_service();
    });
}

// A started service and another program whose windows appear after the
// start (so the shell hook announces them).
class HookWindow : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = TasksService::create();
        service_->set_clock(clock_.clock());
        service_->set_windows_version(windows10_22h2);
        service_->set_cloak_query([cloaked = cloaked_](HWND window) { return window == *cloaked ? 1u : 0u; });
        service_->start();
        ASSERT_TRUE(service_->started());
        helper_ = tests::TaskWindows::start({"name=app;title=App", "name=app2;title=App two", "name=tool;ex=0x80",
                                             "name=tool2;ex=0x80", "name=child;parent=app", "name=app3"});
        ASSERT_TRUE(helper_);
        ASSERT_EQ(service_->find_window(w("app")), nullptr);
        events_.watch(*service_);
    }

    void TearDown() override {
        service_->stop();
        app::set_running_as_shell(false);
    }

    HWND w(const char* name) const { return helper_->window(name); }

    // The other program sends a shell-hook code.
    LRESULT hook(std::uintptr_t code, HWND window) const {
        return helper_->send(service_->hook_window(), service_->shellhook_message(), code,
                             reinterpret_cast<LPARAM>(window));
    }
    LRESULT taskbar_list(UINT message, WPARAM wparam, LPARAM lparam) const {
        return helper_->send(service_->hook_window(), message, wparam, lparam);
    }
    ApplicationWindowPtr listed(const char* name) const { return service_->find_window(w(name)); }
    // The listed windows of the helper, in order (the start listed the task
    // windows that other programs show meanwhile as well).
    std::vector<HWND> mine() const {
        std::vector<HWND> out;
        for (HWND handle : tests::handles(service_->windows())) {
            DWORD pid = 0;
            GetWindowThreadProcessId(handle, &pid);
            if (pid == helper_->pid()) out.push_back(handle);
        }
        return out;
    }

    // Test programs that start a tray broadcast "TaskbarCreated", which the
    // service answers (and logs): they hold the taskbar windows' part.
    tests::DesktopLocks locks_{tests::DesktopLock::taskbar_windows, tests::DesktopLock::tasks_service};
    std::shared_ptr<HWND> cloaked_ = std::make_shared<HWND>(nullptr);
    std::shared_ptr<TasksService> service_;
    tests::ManualClock clock_;
    std::optional<tests::TaskWindows> helper_;
    tests::EventLog events_;
};

TEST_F(HookWindow, AnnouncedWindowIsAddedOnce) {
    tests::LogCapture log;
    EXPECT_EQ(hook(1, w("app")), 0);
    ASSERT_NE(listed("app"), nullptr);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Debug: TasksService: Added window " + tests::hex(w("app")) + " (App)"});
    EXPECT_EQ(events_.take(), std::vector<std::string>{"WindowsChanged"});
    EXPECT_EQ(helper_->received(w("app"), task_windows::button_created), 0);  // not the shell

    // Announced again, the listed window is refreshed instead.
    const auto record = listed("app");
    events_.watch(*record);
    SetWindowTextW(w("app"), L"App renamed");
    hook(1, w("app"));
    EXPECT_EQ(listed("app"), record);
    const auto raised = events_.take();
    ASSERT_GE(raised.size(), 2u);
    EXPECT_EQ(raised[0], tests::hex(w("app")) + " Title");
    EXPECT_EQ(raised[1], tests::hex(w("app")) + " ShowInTaskbar");
    EXPECT_EQ(mine(), std::vector<HWND>{w("app")});

    // A tool window is listed when announced, but it is no task.
    hook(1, w("tool"));
    ASSERT_NE(listed("tool"), nullptr);
    listed("tool")->update_show_in_taskbar();
    EXPECT_EQ(listed("tool")->show_in_taskbar(), false);
    // Redraw and flash of an unlisted tool window add nothing.
    events_.take();
    hook(6, w("tool2"));
    hook(0x8006, w("tool2"));
    EXPECT_EQ(listed("tool2"), nullptr);
    EXPECT_TRUE(events_.take().empty());

    // As the shell every announced window is told that its button exists.
    app::set_running_as_shell(true);
    hook(1, w("app2"));
    EXPECT_EQ(helper_->received(w("app2"), task_windows::button_created), 1);
}

TEST_F(HookWindow, ActivationMovesBetweenWindows) {
    hook(1, w("app"));
    listed("app")->update_show_in_taskbar();
    events_.take();

    // An unlisted window is added as the active one.
    hook(4, w("app2"));
    ASSERT_NE(listed("app2"), nullptr);
    EXPECT_EQ(listed("app2")->state(), ApplicationWindowState::Active);
    auto raised = events_.take();
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.back(), "WindowActivated " + tests::hex(w("app2")));
    // A known decision keeps the events below to the activation itself.
    listed("app2")->update_show_in_taskbar();
    events_.take();

    events_.watch(*listed("app"));
    events_.watch(*listed("app2"));
    hook(4, w("app"));
    EXPECT_EQ(listed("app")->state(), ApplicationWindowState::Active);
    EXPECT_EQ(listed("app2")->state(), ApplicationWindowState::Inactive);
    EXPECT_EQ(events_.take(), (std::vector<std::string>{tests::hex(w("app2")) + " State", tests::hex(w("app")) + " State",
                                                        "WindowActivated " + tests::hex(w("app"))}));

    // Activation of no window: every active one turns inactive.
    EXPECT_EQ(hook(4, nullptr), 0);
    EXPECT_EQ(listed("app")->state(), ApplicationWindowState::Inactive);
    EXPECT_EQ(events_.take(), (std::vector<std::string>{tests::hex(w("app")) + " State", "ActivationCleared"}));

    // The rude form is the same.
    hook(0x8004, w("app2"));
    EXPECT_EQ(listed("app2")->state(), ApplicationWindowState::Active);
    EXPECT_EQ(events_.take(), (std::vector<std::string>{tests::hex(w("app2")) + " State",
                                                        "WindowActivated " + tests::hex(w("app2"))}));
}

TEST_F(HookWindow, FlashRedrawAndReplacement) {
    hook(1, w("app"));
    hook(1, w("app2"));
    auto app = listed("app");
    auto app2 = listed("app2");
    app->update_show_in_taskbar();
    app2->update_show_in_taskbar();
    app->title();
    app2->title();
    events_.take();
    events_.watch(*app);
    events_.watch(*app2);
    const std::string a = tests::hex(w("app"));
    const std::string b = tests::hex(w("app2"));

    // Flashing an inactive window; the titles of its program are read again.
    SetWindowTextW(w("app2"), L"App two flashed");
    hook(0x8006, w("app"));
    EXPECT_EQ(app->state(), ApplicationWindowState::Flashing);
    EXPECT_EQ(events_.take(), (std::vector<std::string>{a + " State", b + " Title"}));

    // A redraw ends the flashing.
    hook(6, w("app"));
    EXPECT_EQ(app->state(), ApplicationWindowState::Inactive);
    EXPECT_EQ(events_.take(), std::vector<std::string>{a + " State"});

    // The active window does not flash, but its program is still refreshed.
    hook(4, w("app"));
    events_.take();
    SetWindowTextW(w("app"), L"App flashed");
    hook(0x8006, w("app"));
    EXPECT_EQ(app->state(), ApplicationWindowState::Active);
    EXPECT_EQ(events_.take(), std::vector<std::string>{a + " Title"});

    // A window being replaced turns inactive; the replaced one leaves the list.
    hook(14, w("app"));
    EXPECT_EQ(app->state(), ApplicationWindowState::Inactive);
    EXPECT_EQ(events_.take(), std::vector<std::string>{a + " State"});
    hook(13, w("app"));
    EXPECT_EQ(listed("app"), nullptr);
    hook(14, w("app"));
    EXPECT_NE(listed("app"), nullptr);
    hook(10, w("app"));
    EXPECT_EQ(listed("app"), nullptr);

    // An unlisted window that flashes is added flashing.
    hook(0x8006, w("app"));
    ASSERT_NE(listed("app"), nullptr);
    EXPECT_EQ(listed("app")->state(), ApplicationWindowState::Flashing);
}

// A window that disappears while it still exists returns to its old place
// within 5 seconds.
TEST_F(HookWindow, RemovalAndReturnThroughTheHook) {
    for (const char* name : {"app2", "app", "tool"}) hook(1, w(name));
    tests::LogCapture log;
    hook(2, w("app"));
    EXPECT_EQ(listed("app"), nullptr);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Debug: TasksService: Removed window " + tests::hex(w("app"))});
    clock_.advance(2s);
    hook(1, w("app"));
    EXPECT_EQ(mine(), (std::vector<HWND>{w("app2"), w("app"), w("tool")}));

    hook(2, w("app"));
    clock_.advance(5s);
    hook(1, w("app"));
    EXPECT_EQ(mine(), (std::vector<HWND>{w("app2"), w("tool"), w("app")}));
}

// Any program can send shell-hook codes with any value: only existing
// top-level windows become task records.
TEST_F(HookWindow, ForgedHandlesBecomeNoRecords) {
    hook(4, w("app"));
    const auto active = listed("app");
    ASSERT_NE(active, nullptr);
    events_.take();

    HWND destroyed = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(DestroyWindow(destroyed));
    const HWND arbitrary = reinterpret_cast<HWND>(std::uintptr_t{0x7FFF1235});
    ASSERT_FALSE(IsWindow(arbitrary));
    struct Forged {
        const char* what;
        HWND handle;
    };
    const Forged forged[] = {
        {"an arbitrary value", arbitrary},
        {"a destroyed window", destroyed},
        {"a child window", w("child")},
        {"a message-only window", dispatcher::window()},
    };
    for (const Forged& f : forged) {
        for (const std::uintptr_t code : {1u, 4u, 6u, 14u, 0x8004u, 0x8006u}) {
            EXPECT_EQ(hook(code, f.handle), 0);
            EXPECT_EQ(service_->find_window(f.handle), nullptr) << f.what << ", code " << code;
        }
    }
    EXPECT_TRUE(events_.take().empty());
    EXPECT_EQ(active->state(), ApplicationWindowState::Active) << "a forged activation changes nothing";
    EXPECT_EQ(mine(), std::vector<HWND>{w("app")});
}

// A window whose 32-bit handle has bit 31 set is one window however its
// handle arrives: sign-extended from the shell hook, zero-extended in the
// wParam of a 32-bit program's taskbar-list call.
TEST_F(HookWindow, HandlesWithBit31SetNameOneWindow) {
    const std::uint32_t low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(w("app"))) | 0xFFFF0000u;
    const HWND sign_extended = reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(low)));
    ASSERT_TRUE(IsWindow(sign_extended)) << "Windows takes 0xFFFF above the low word for any window";
    hook(1, sign_extended);
    const auto app = service_->find_window(sign_extended);
    ASSERT_NE(app, nullptr);
    events_.take();
    EXPECT_EQ(taskbar_list(WM_USER + 64, WPARAM{low}, 40), 0);
    EXPECT_EQ(app->progress_value(), 40);
    taskbar_list(WM_USER + 60, 1, LPARAM{low});
    EXPECT_EQ(events_.take(), (std::vector<std::string>{"FullScreenChanged " + tests::hex(sign_extended) + " true"}));
}

// Any program can send the hook window WM_CLOSE, or WM_DESTROY and
// WM_NCDESTROY: it stays, is still known by its handle, and keeps receiving
// the shell hook.
TEST_F(HookWindow, HookWindowStaysWhenAnotherProgramClosesIt) {
    const HWND window = service_->hook_window();
    helper_->ask_to_close(window);
    EXPECT_EQ(tests::deliver_from_another_process(tests::sent_and_posted(window, {WM_DESTROY, WM_NCDESTROY})), "");
    tests::pump_pending();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(service_->hook_window(), window);
    hook(1, w("app"));
    EXPECT_NE(listed("app"), nullptr);

    // Destroyed by its own thread, the window is forgotten.
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(service_->hook_window(), nullptr);
}

TEST_F(HookWindow, MonitorFullScreenAndShellWindow) {
    tests::LogCapture log;
    hook(16, w("app"));  // not listed: nothing
    EXPECT_TRUE(events_.take().empty());
    hook(1, w("app"));
    events_.take();
    log.take();
    events_.watch(*listed("app"));
    for (int i = 0; i < 2; ++i) hook(16, w("app"));
    EXPECT_EQ(events_.take(), (std::vector<std::string>{tests::hex(w("app")) + " HMonitor",
                                                        "MonitorChanged " + tests::hex(w("app")),
                                                        "MonitorChanged " + tests::hex(w("app"))}));

    hook(53, w("tool"));
    hook(54, w("tool"));
    hook(3, nullptr);
    EXPECT_EQ(hook(99, w("app")), 0);
    EXPECT_EQ(events_.take(), (std::vector<std::string>{"FullScreenChanged " + tests::hex(w("tool")) + " true",
                                                        "FullScreenChanged " + tests::hex(w("tool")) + " false"}));
    EXPECT_EQ(log.take(), (std::vector<std::string>{
                              "Debug: TasksService: Full screen entered by window " + tests::hex(w("tool")),
                              "Debug: TasksService: Full screen exited by window " + tests::hex(w("tool")),
                              "Debug: TasksService: Activate shell window called."}));
}

// An empty callback is skipped wherever the service calls its subscribers:
// inside the hook window's procedure, a call of one would throw out of it.
TEST_F(HookWindow, EmptyCallbacksAreSkippedInsideTheWindowProcedure) {
    service_->subscribe(TasksEvent::WindowsChanged, std::function<void()>());
    service_->subscribe(TasksEvent::ActivationCleared, std::function<void()>());
    service_->subscribe(TasksEvent::WindowActivated, std::function<void(const ApplicationWindowPtr&)>());
    service_->subscribe(TasksEvent::MonitorChanged, std::function<void(const ApplicationWindowPtr&)>());
    service_->subscribe(TasksEvent::FullScreenChanged, std::function<void(HWND, bool)>());
    tests::EventLog after;  // subscribers after the empty ones are still called
    after.watch(*service_);

    hook(1, w("app"));
    auto app = listed("app");
    ASSERT_NE(app, nullptr);
    app->subscribe(ApplicationWindow::PropertyCallback());
    app->add_minimize_rect_provider(ApplicationWindow::RectProvider());
    app->add_minimize_rect_provider([] { return MinimizeRect{1, 2, 30, 40}; });
    app->add_minimize_rect_provider(ApplicationWindow::RectProvider());
    after.watch(*app);
    after.take();

    const std::string a = tests::hex(w("app"));
    hook(4, w("app"));
    hook(4, nullptr);
    hook(16, w("app"));
    hook(53, w("app"));
    struct {
        HWND window;
        RECT rect;
    } info{w("app"), {}};
    EXPECT_EQ(SendMessageW(service_->hook_window(), service_->shellhook_message(), 5, reinterpret_cast<LPARAM>(&info)), 1);
    EXPECT_EQ(info.rect.right, 30);
    const auto seen = after.take();
    const std::vector<std::string> wanted_lines{a + " State", "WindowActivated " + a, "ActivationCleared",
                                                "MonitorChanged " + a, "FullScreenChanged " + a + " true"};
    for (const std::string& wanted : wanted_lines)
        EXPECT_NE(std::find(seen.begin(), seen.end(), wanted), seen.end()) << wanted;
}

TEST_F(HookWindow, TaskbarListMessages) {
    hook(1, w("app"));
    auto app = listed("app");
    events_.take();
    events_.watch(*app);
    const std::string a = tests::hex(w("app"));
    const auto target = reinterpret_cast<WPARAM>(w("app"));
    tests::LogCapture log;

    struct Progress {
        UINT message;
        LPARAM lparam;
        std::int32_t value;
        std::uint32_t state;
        std::vector<std::string> raised;
    };
    const Progress steps[] = {
        {WM_USER + 64, 55, 55, 0, {a + " ProgressValue"}},
        {WM_USER + 64, -1, -1, 0, {a + " ProgressValue"}},
        {WM_USER + 64, LPARAM(0x100000005), 5, 0, {a + " ProgressValue"}},  // the low 32 bits
        {WM_USER + 65, 2, 5, 2, {a + " ProgressState"}},
        {WM_USER + 65, 2, 5, 2, {a + " ProgressState"}},  // also when unchanged
        {WM_USER + 65, 0, 0, 0, {a + " ProgressValue", a + " ProgressState"}},
    };
    for (const Progress& step : steps) {
        EXPECT_EQ(taskbar_list(step.message, target, step.lparam), 0);
        EXPECT_EQ(app->progress_value(), step.value);
        EXPECT_EQ(app->progress_state(), step.state);
        EXPECT_EQ(events_.take(), step.raised);
    }

    // The badge is an icon of this process (icon handles are the system's).
    HICON badge = tests::make_solid_icon(16, 0xFF2040FF);
    EXPECT_EQ(taskbar_list(WM_USER + 79, target, reinterpret_cast<LPARAM>(badge)), 0);
    ASSERT_TRUE(app->overlay_icon());
    EXPECT_EQ(tests::first_pixel(*app->overlay_icon()), tests::premultiplied(0xFF2040FF));
    EXPECT_EQ(taskbar_list(WM_USER + 79, target, 0), 0);
    EXPECT_FALSE(app->overlay_icon());
    EXPECT_EQ(events_.take(), (std::vector<std::string>{a + " OverlayIcon", a + " OverlayIcon"}));
    DestroyIcon(badge);

    // Windows that are not listed and messages that change nothing.
    EXPECT_EQ(taskbar_list(WM_USER + 64, reinterpret_cast<WPARAM>(w("app2")), 7), 0);
    EXPECT_EQ(taskbar_list(WM_USER + 67, target, 7), 0);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(events_.take().empty());

    // Unknown ones are logged and answered as any window would.
    EXPECT_EQ(taskbar_list(WM_USER + 66, 7, -3), 0);
    EXPECT_EQ(log.take(), std::vector<std::string>{"Debug: TasksService: Unknown ITaskbarList Msg: 1090 LParam: -3 WParam: 7"});

    // Marking a window as full screen names it in lParam.
    taskbar_list(WM_USER + 60, 1, reinterpret_cast<LPARAM>(w("tool")));
    taskbar_list(WM_USER + 60, 0, reinterpret_cast<LPARAM>(w("tool")));
    EXPECT_EQ(events_.take(), (std::vector<std::string>{"FullScreenChanged " + tests::hex(w("tool")) + " true",
                                                        "FullScreenChanged " + tests::hex(w("tool")) + " false"}));
}

TEST_F(HookWindow, MinimizeRectangleFromTheTaskButtons) {
    hook(1, w("app"));
    auto app = listed("app");
    struct Case {
        const char* what;
        std::vector<std::optional<MinimizeRect>> answers;  // one provider each
        LRESULT result;
        RECT written;
    };
    const RECT untouched{-1, -1, -1, -1};
    const Case cases[] = {
        {"no provider", {}, 0, untouched},
        {"no answer", {std::nullopt}, 0, untouched},
        {"the last answer wins", {MinimizeRect{1, 2, 3, 4}, MinimizeRect{10, 20, 30, 40}, std::nullopt}, 1, {10, 20, 30, 40}},
        {"width 10, height 0", {MinimizeRect{100, 50, 110, 50}}, 1, {100, 50, 110, 50}},
        {"negative coordinates widen with their sign", {MinimizeRect{-300, -20, -200, -10}}, 1, {-300, -20, -200, -10}},
        {"empty", {MinimizeRect{5, 5, 5, 5}}, 0, untouched},
        {"inverted", {MinimizeRect{10, 10, 5, 5}}, 0, untouched},
        {"width wraps in 16 bits", {MinimizeRect{-32768, 0, 32767, 0}}, 0, untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint64_t> tokens;
        for (const auto& answer : c.answers) tokens.push_back(app->add_minimize_rect_provider([answer] { return answer; }));
        struct {
            HWND window;
            RECT rect;
        } info{w("app"), untouched};
        EXPECT_EQ(SendMessageW(service_->hook_window(), service_->shellhook_message(), 5,
                               reinterpret_cast<LPARAM>(&info)),
                  c.result);
        EXPECT_TRUE(EqualRect(&info.rect, &c.written));
        for (auto token : tokens) app->remove_minimize_rect_provider(token);
    }

    // The structure must lie in committed, writable memory of this process.
    app->add_minimize_rect_provider([] { return MinimizeRect{1, 1, 20, 20}; });
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, page * 3, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages, nullptr);
    VirtualAlloc(pages, 2 * page, MEM_COMMIT, PAGE_READWRITE);
    const HWND listed_window = w("app");
    for (std::size_t offset : {std::size_t(0), page - sizeof(HWND), page})
        std::memcpy(pages + offset, &listed_window, sizeof(HWND));
    DWORD old_protection = 0;
    VirtualProtect(pages + page, page, PAGE_READONLY, &old_protection);
    struct Memory {
        const char* what;
        LPARAM address;
        LRESULT result;
    };
    const Memory memory[] = {
        {"writable", reinterpret_cast<LPARAM>(pages), 1},
        {"reaching into a read-only page", reinterpret_cast<LPARAM>(pages + page - sizeof(HWND)), 0},
        {"read-only", reinterpret_cast<LPARAM>(pages + page), 0},
        {"reserved only", reinterpret_cast<LPARAM>(pages + 2 * page), 0},
        {"null", 0, 0},
        {"wrapping around", LPARAM(-8), 0},
    };
    for (const Memory& m : memory) {
        SCOPED_TRACE(m.what);
        EXPECT_EQ(SendMessageW(service_->hook_window(), service_->shellhook_message(), 5, m.address), m.result);
    }
    // From another program, lParam may point anywhere.
    EXPECT_EQ(hook(5, reinterpret_cast<HWND>(pages + 2 * page)), 0);
    EXPECT_EQ(hook(5, reinterpret_cast<HWND>(0x10)), 0);
    VirtualFree(pages, 0, MEM_RELEASE);

    struct {
        HWND window;
        RECT rect;
    } unlisted{w("app2"), untouched};
    EXPECT_EQ(SendMessageW(service_->hook_window(), service_->shellhook_message(), 5, reinterpret_cast<LPARAM>(&unlisted)),
              0);
}

TEST_F(HookWindow, CloakEventsFromOtherPrograms) {
    hook(1, w("app"));
    auto app = listed("app");
    app->title();
    app->update_show_in_taskbar();
    events_.take();
    tests::LogCapture log;

    // A listed window that is cloaked leaves the task bar.
    *cloaked_ = w("app");
    helper_->notify_win_event(EVENT_OBJECT_CLOAKED, w("app"));
    ASSERT_TRUE(tests::pump_until([&] { return app->show_in_taskbar() == false; }));
    EXPECT_EQ(events_.take(), std::vector<std::string>{"WindowsChanged"});
    const auto lines = log.take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Debug: TasksService: Cloak event received for App");

    // Unlisted windows are added when they are tasks. Events for a part of a
    // window and for a child window are ignored: by the time the last event
    // (for app3) has been handled, nothing else was added.
    *cloaked_ = nullptr;
    helper_->notify_win_event(EVENT_OBJECT_UNCLOAKED, w("app2"), OBJID_CLIENT);
    helper_->notify_win_event(EVENT_OBJECT_UNCLOAKED, w("app2"), OBJID_WINDOW, 1);
    helper_->notify_win_event(EVENT_OBJECT_UNCLOAKED, w("child"));
    helper_->notify_win_event(EVENT_OBJECT_UNCLOAKED, w("tool2"));
    helper_->notify_win_event(EVENT_OBJECT_UNCLOAKED, w("app3"));
    ASSERT_TRUE(tests::pump_until([&] { return listed("app3") != nullptr; }));
    EXPECT_EQ(mine(), (std::vector<HWND>{w("app"), w("app3")}));
    helper_->notify_win_event(EVENT_OBJECT_UNCLOAKED, w("app2"));
    ASSERT_TRUE(tests::pump_until([&] { return listed("app2") != nullptr; }));
    const auto added = log.take();
    EXPECT_NE(std::find(added.begin(), added.end(),
                        "Debug: TasksService: Added window " + tests::hex(w("app2")) + " (App two)"),
              added.end());
}

TEST(TaskbarWritableMemory, OnlyCommittedWritableMemoryOfThisProcess) {
    static const char constant[64] = "read-only data";
    int local = 0;
    auto heap = std::make_unique<std::uint8_t[]>(64);
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    auto* guarded = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, system.dwPageSize, MEM_COMMIT,
                                                            PAGE_READWRITE | PAGE_GUARD));
    ASSERT_NE(guarded, nullptr);
    struct Case {
        const char* what;
        const void* address;
        std::size_t size;
        bool usable;
    };
    const Case cases[] = {
        {"stack", &local, sizeof local, true},
        {"heap", heap.get(), 64, true},
        {"constant data", constant, sizeof constant, false},
        {"code", reinterpret_cast<const void*>(&tasks::is_own_writable_memory), 8, false},
        {"guard page", guarded, 8, false},
        {"null", nullptr, 8, false},
        {"wrapping around", reinterpret_cast<const void*>(std::uintptr_t(-4)), 8, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tasks::is_own_writable_memory(c.address, c.size), c.usable) << c.what;
    VirtualFree(guarded, 0, MEM_RELEASE);
}

}  // namespace
