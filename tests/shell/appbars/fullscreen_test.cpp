// Full-screen detection: which windows of other programs are full screen,
// and the list of the active ones kept from the tasks service's events
// (Windows 8 and later) or a poll (earlier versions), with programs of a
// helper process going full screen and leaving it.

#include "shell/appbars/fullscreen.h"

#include <windows.h>

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/screen_window.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/screens.h"
#include "shell/tasks/tasks.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "../tasks/tasks_test_support.h"

namespace {

using tlx::PixelRect;

// These version values select the branch of the code under test: windows10 takes the Windows 8 and
// later path, windows7 the earlier one.
const winhelpers::WindowsVersion windows10{10, 0, 19045};
const winhelpers::WindowsVersion windows7{6, 1, 7601};

// A program's window that goes full screen when asked.
struct ScreenWindow {
    // If the helper fails to start, the failure is recorded and the object keeps a null `hwnd`.
    // Calls through `ask` then go to a null window instead of aborting the test.
    explicit ScreenWindow(const std::vector<std::string>& args = {}) {
        auto started = tests::HelperProcess::start("screen_window", args);
        if (!started) {
            ADD_FAILURE() << started.error().message;
            return;
        }
        process.emplace(std::move(started).value());
        hwnd = process->window("hwnd");
    }
    // SendMessageW waits for the helper's answer, so the requested change has taken effect when
    // `ask` returns.
    LRESULT ask(unsigned request, WPARAM wparam = 0) const { return SendMessageW(hwnd, request, wparam, 0); }
    // Makes it the foreground window; false when the system refuses.
    bool activate() const {
        // The wait runs only if the helper accepted the request, and gives false if the window
        // never becomes foreground.
        return ask(screen_window::activate) == TRUE &&
               tests::pump_until([&] { return GetForegroundWindow() == hwnd; });
    }
    std::optional<tests::HelperProcess> process;
    HWND hwnd = nullptr;
};

// The result is the first screen flagged primary. With none, the test fails and a default Screen
// is returned.
screens::Screen primary_screen() {
    for (const auto& screen : screens::all_screens())
        if (screen.is_primary) return screen;
    ADD_FAILURE() << "no primary screen";
    return {};
}

// The window handle is formatted as an unsigned integer followed by the title in parentheses, the
// form the helper's log lines use.
std::string entry_text(HWND window, const std::string& title) {
    return fmt::format("{} ({})", reinterpret_cast<std::uintptr_t>(window), title);
}

TEST(FullScreenTest, ScreenOfAWindow) {
    tests::DesktopLock covering(tests::DesktopLock::foreground_and_input);
    const auto primary = primary_screen();
    ScreenWindow w;
    EXPECT_EQ(fullscreen::screen_for(w.hwnd), (fullscreen::ScreenPart{primary.device_name, primary.bounds, false}));
    // A window that is gone lies on the nearest monitor, the primary one here.
    EXPECT_EQ(fullscreen::screen_for(reinterpret_cast<HWND>(0x7FFF0)).name, primary.device_name);
}

// The worker, occlusion and hidden windows are made full screen first. Their exclusion below
// therefore comes from class, title or visibility, not from size.
TEST(FullScreenTest, WhichWindowsAreFullScreen) {
    tests::DesktopLock covering(tests::DesktopLock::foreground_and_input);
    const auto primary = primary_screen();
    const PixelRect b = primary.bounds;
    ScreenWindow w({"--title", "Video"});
    ScreenWindow worker({"--title", "Desktop worker", "--class", "WorkerW"});
    ScreenWindow occlusion({"--title", "Input Occlusion Window"});
    ScreenWindow hidden({"--title", "Hidden", "--hidden"});
    ASSERT_EQ(worker.ask(screen_window::enter_full_screen), 1);
    ASSERT_EQ(occlusion.ask(screen_window::enter_full_screen), 1);
    ASSERT_EQ(hidden.ask(screen_window::enter_full_screen), 1);

    // `reported` is passed as the service's full-screen mark, and `version` picks the Windows
    // branch; with no `expected_rect` the window must not count.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool reported;
        winhelpers::WindowsVersion version;
        std::optional<PixelRect> expected_rect;  // none: not full screen
    };
    // One pixel narrower on the right, so it counts only when reported.
    const PixelRect almost{b.left, b.top, b.right - 1, b.bottom};
    // The cases run in order on one window, and each one starts from the state the previous one
    // left. Cases with an empty arrange recheck that state with another flag or version.
    const Case cases[] = {
        {"an ordinary window", [&] { w.ask(screen_window::leave_full_screen); }, false, windows10, std::nullopt},
        {"a borderless popup covering the screen", [&] { w.ask(screen_window::enter_full_screen); }, false, windows10,
         b},
        {"the same, before Windows 8", [] {}, false, windows7, b},
        {"1 pixel smaller", [&] { w.ask(screen_window::almost_full_screen); }, false, windows10, std::nullopt},
        {"1 pixel smaller, reported", [] {}, true, windows10, almost},
        {"click-through",
         [&] {
             w.ask(screen_window::enter_full_screen);
             w.ask(screen_window::set_click_through, 1);
         },
         false, windows10, std::nullopt},
        {"not click-through", [&] { w.ask(screen_window::set_click_through, 0); }, false, windows10, b},
        {"NonRudeHWND", [&] { w.ask(screen_window::set_non_rude, 1); }, false, windows10, std::nullopt},
        {"NonRudeHWND of -1", [&] { w.ask(screen_window::set_non_rude, static_cast<WPARAM>(-1)); }, false, windows10,
         b},
        {"minimised",
         [&] {
             w.ask(screen_window::set_non_rude, 0);
             w.ask(screen_window::show_window, SW_SHOWMINNOACTIVE);
         },
         true, windows10, std::nullopt},
        {"shown again",
         [&] {
             w.ask(screen_window::show_window, SW_SHOWNOACTIVATE);
             w.ask(screen_window::enter_full_screen);
         },
         false, windows10, b},
    };
    for (const auto& c : cases) {
        c.arrange();
        const auto app = tasks::full_screen_app_of(w.hwnd, c.reported, c.version);
        ASSERT_EQ(app.has_value(), c.expected_rect.has_value()) << c.name;
        if (!app) continue;
        // The screen fields always describe the primary screen. `window_rect` is the case's
        // expected rectangle and `reported` is echoed back.
        EXPECT_EQ(*app, (FullScreenApp{primary.device_name, b, false, "Video", w.hwnd, *c.expected_rect, c.reported}))
            << c.name;
    }

    // A framed window is measured by its client area, and reported it counts
    // whatever its size.
    w.ask(screen_window::leave_full_screen);
    // Out of full screen, the window is framed again; reported, it still yields an entry.
    const auto framed = tasks::full_screen_app_of(w.hwnd, true, windows10);
    ASSERT_TRUE(framed.has_value());
    RECT outer{};
    GetWindowRect(w.hwnd, &outer);
    const PixelRect client = framed->window_rect;
    // The measured rectangle lies strictly inside the window rectangle on the left, top and right,
    // but may share its bottom.
    EXPECT_TRUE(client.left > outer.left && client.top > outer.top && client.right < outer.right &&
                client.bottom <= outer.bottom && client.width() > 0 && client.height() > 0)
        << tlx::to_string(client);
    EXPECT_EQ(framed->screen_rect, b);

    // Windows of the desktop's own classes count only from Windows 8 on.
    EXPECT_TRUE(tasks::full_screen_app_of(worker.hwnd, false, windows10).has_value());
    EXPECT_FALSE(tasks::full_screen_app_of(worker.hwnd, false, windows7).has_value());
    EXPECT_FALSE(tasks::full_screen_app_of(occlusion.hwnd, false, windows10).has_value());
    EXPECT_FALSE(tasks::full_screen_app_of(hidden.hwnd, false, windows10).has_value());
    // A handle naming no window is never listed, even when reported.
    EXPECT_FALSE(tasks::full_screen_app_of(reinterpret_cast<HWND>(0x7FFF0), true, windows10).has_value());

    // The program's own windows never count.
    HWND own = CreateWindowExW(WS_EX_NOACTIVATE, L"STATIC", L"own", WS_POPUP, 10, 10, 50, 50, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ShowWindow(own, SW_SHOWNA);
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(tasks::full_screen_app_of(own, true, windows10).has_value());
    DestroyWindow(own);
}

// ---- The list of active full-screen programs ----

std::vector<std::string> helper_lines(tests::LogCapture& log) {
    // take drains the capture, so each call sees only the helper's lines since the previous call.
    std::vector<std::string> out;
    for (const auto& line : log.take())
        if (line.find("FullScreenHelper: ") != std::string::npos) out.push_back(line);
    return out;
}

// Counts the changed events and the list each one saw.
struct ChangeLog {
    explicit ChangeLog(FullScreenHelper& watched) : helper(watched) {
        // Each changed event stores the list as read during that event. The referenced helper must
        // outlive this object.
        token = helper.subscribe([this] { seen.push_back(helper.full_screen_apps()); });
    }
    FullScreenHelper& helper;
    std::uint64_t token = 0;
    std::vector<std::vector<FullScreenApp>> seen;
};

TEST(FullScreenHelperTest, ChangedSubscribers) {
    tests::run_on_new_thread([] {
        auto helper = FullScreenHelper::create(nullptr, windows10);
        std::vector<std::string> calls;
        std::uint64_t second = 0;
        // Tokens start at 1 and increase. The first callback unsubscribes the second, yet the
        // second still runs in the round already under way.
        const std::uint64_t first = helper->subscribe([&] {
            calls.push_back("first");
            helper->unsubscribe(second);  // the running round still calls it
        });
        second = helper->subscribe([&] { calls.push_back("second"); });
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(second, 2u);
        FullScreenApp app;
        app.window = reinterpret_cast<HWND>(0x1234);
        helper->add_app(app);
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
        helper->remove_app(reinterpret_cast<HWND>(0x5678));
        EXPECT_EQ(calls.size(), 2u) << "removing a window that is not listed raises nothing";
        // Only the first subscriber remains for this second round.
        helper->remove_app(app.window);
        EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "first"}));
        EXPECT_TRUE(helper->full_screen_apps().empty());
    });
}

TEST(FullScreenHelperTest, FollowsTheTasksServicesEvents) {
    tests::DesktopLock lock(tests::DesktopLock::tasks_service);
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        // This thread's dispatcher receives the icon worker's answers.
        dispatcher::window();
        dispatcher::start_cross_thread_delivery();
        const auto primary = primary_screen();
        const PixelRect b = primary.bounds;
        ScreenWindow video({"--title", "Video"});
        ScreenWindow notes({"--title", "Notes"});
        auto service = TasksService::create();
        service->start();
        const HWND hook = service->hook_window();
        const UINT shell_hook = service->shellhook_message();
        ASSERT_NE(hook, nullptr);
        // What the shell hook would say: a window (or none) was activated.
        auto activated = [&](HWND window) {
            SendMessageW(hook, shell_hook, 4 /* HSHELL_WINDOWACTIVATED */, reinterpret_cast<LPARAM>(window));
        };
        // What ITaskbarList2::MarkFullscreenWindow says.
        auto marked = [&](HWND window, bool full_screen) {
            SendMessageW(hook, WM_USER + 60, full_screen, reinterpret_cast<LPARAM>(window));
        };

        // With a tasks service on Windows 10, the helper subscribes to 4 of its events and arms no
        // poll timer.
        auto helper = FullScreenHelper::create(service, windows10);
        EXPECT_EQ(helper->subscription_tokens().size(), 4u);
        EXPECT_FALSE(helper->poll_timer().has_value());
        ChangeLog changes(*helper);
        tests::LogCapture log;
        // The video as first listed: covering its screen, titled "Video", with its window
        // rectangle equal to the bounds and not reported.
        const FullScreenApp listed{primary.device_name, b, false, "Video", video.hwnd, b, false};
        const std::string video_text = entry_text(video.hwnd, "Video");

        // The video goes full screen in front: listed, with its screen.
        ASSERT_EQ(video.ask(screen_window::enter_full_screen), 1);
        ASSERT_TRUE(video.activate());
        activated(video.hwnd);
        EXPECT_EQ(helper_lines(log),
                  std::vector<std::string>{"Debug: FullScreenHelper: Adding full screen app " + video_text});
        ASSERT_EQ(changes.seen.size(), 1u);
        EXPECT_EQ(changes.seen[0], std::vector<FullScreenApp>{listed}) << "the subscriber reads the new list";
        // Activating the already-listed window raises no event.
        activated(video.hwnd);
        EXPECT_EQ(changes.seen.size(), 1u) << "still in front: no change";

        // A normal window in front of it on its screen: it is left.
        ASSERT_TRUE(notes.activate());
        activated(notes.hwnd);
        EXPECT_EQ(helper_lines(log),
                  (std::vector<std::string>{"Debug: FullScreenHelper: Inactive full screen app " + video_text,
                                            "Debug: FullScreenHelper: Removing full screen app " + video_text}));
        EXPECT_EQ(changes.seen.size(), 2u);
        EXPECT_TRUE(helper->full_screen_apps().empty());
        EXPECT_EQ(helper->inactive_apps(), std::vector<FullScreenApp>{listed});

        // Back in front: listed again from the inactive list.
        ASSERT_TRUE(video.activate());
        activated(video.hwnd);
        EXPECT_EQ(helper_lines(log), std::vector<std::string>{
                                         "Debug: FullScreenHelper: Adding reactivated full screen app " + video_text});
        EXPECT_EQ(helper->full_screen_apps(), std::vector<FullScreenApp>{listed});
        EXPECT_TRUE(helper->inactive_apps().empty());

        // A topmost window in front of it leaves it listed.
        ASSERT_EQ(notes.ask(screen_window::set_topmost, 1), TRUE);
        ASSERT_TRUE(notes.activate());
        activated(notes.hwnd);
        EXPECT_EQ(helper->full_screen_apps(), std::vector<FullScreenApp>{listed});
        // Three events so far (add, remove, re-add); activating the topmost window raised none.
        EXPECT_EQ(changes.seen.size(), 3u);

        // It leaves full screen: removed at the next rescan (activation cleared).
        video.ask(screen_window::leave_full_screen);
        // A null activation makes the helper rescan, and it drops the video, which no longer
        // covers the screen.
        activated(nullptr);
        EXPECT_EQ(helper_lines(log),
                  std::vector<std::string>{"Debug: FullScreenHelper: Removing full screen app " + video_text});
        EXPECT_TRUE(helper->full_screen_apps().empty());
        EXPECT_EQ(changes.seen.size(), 4u);

        // Reported full screen by the tasks service: listed although it does
        // not cover the screen; a second report only marks it.
        ASSERT_EQ(video.ask(screen_window::almost_full_screen), 1);
        // A full-screen mark adds the slightly smaller window with `reported` set, using its own
        // rectangle, `almost`.
        marked(video.hwnd, true);
        EXPECT_EQ(helper_lines(log),
                  std::vector<std::string>{"Debug: FullScreenHelper: Adding full screen app from TasksService " +
                                           video_text});
        const PixelRect almost{b.left, b.top, b.right - 1, b.bottom};
        const FullScreenApp reported{primary.device_name, b, false, "Video", video.hwnd, almost, true};
        EXPECT_EQ(helper->full_screen_apps(), std::vector<FullScreenApp>{reported});
        // A second mark raises no event; the count stays at 5.
        marked(video.hwnd, true);
        EXPECT_EQ(changes.seen.size(), 5u);
        activated(video.hwnd);  // stays while it is visible
        EXPECT_EQ(helper->full_screen_apps(), std::vector<FullScreenApp>{reported});
        marked(video.hwnd, false);
        EXPECT_EQ(helper_lines(log),
                  std::vector<std::string>{"Debug: FullScreenHelper: Removing full screen app from TasksService " +
                                           video_text});
        EXPECT_TRUE(helper->full_screen_apps().empty());
        EXPECT_EQ(changes.seen.size(), 6u);
        // Clearing a mark that is already cleared raises nothing.
        marked(video.hwnd, false);
        EXPECT_EQ(changes.seen.size(), 6u);

        // Stopped: the events no longer reach it.
        helper->stop();
        EXPECT_TRUE(helper->subscription_tokens().empty());
        video.ask(screen_window::enter_full_screen);
        ASSERT_TRUE(video.activate());
        activated(video.hwnd);
        marked(notes.hwnd, true);
        EXPECT_EQ(changes.seen.size(), 6u);

        // The icons the service asked for arrive here before it goes, not in
        // a later test.
        EXPECT_TRUE(tests::pump_until([&] {
            const auto windows = service->windows();
            return std::none_of(windows.begin(), windows.end(),
                                [](const ApplicationWindowPtr& w) { return w->icon_request_pending(); });
        }));
        service->stop();
    });
}

TEST(FullScreenHelperTest, PollsBeforeWindows8) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        ScreenWindow video({"--title", "Slides"});
        auto service = TasksService::create();
        // On Windows 7 the helper subscribes to nothing and polls instead.
        auto helper = FullScreenHelper::create(service, windows7);
        EXPECT_TRUE(helper->subscription_tokens().empty());
        ASSERT_TRUE(helper->poll_timer().has_value());
        const auto timer = *helper->poll_timer();
        // The poll runs every 100 ms, stretched to 2000 ms while power saving is on.
        EXPECT_EQ(dispatcher::armed_interval(timer), 100u);
        dispatcher::set_power_saving(true);
        EXPECT_EQ(dispatcher::armed_interval(timer), 2000u);
        dispatcher::set_power_saving(false);

        ChangeLog changes(*helper);
        ASSERT_EQ(video.ask(screen_window::enter_full_screen), 1);
        ASSERT_TRUE(video.activate());
        // One tick runs a single poll, which finds the active full-screen window and raises one
        // event.
        dispatcher::tick(timer);
        ASSERT_EQ(changes.seen.size(), 1u);
        EXPECT_EQ(helper->full_screen_apps().at(0).window, video.hwnd);
        EXPECT_EQ(helper->full_screen_apps().at(0).title, "Slides");

        helper->stop();
        // stop removes the poll timer from the dispatcher and forgets it.
        EXPECT_FALSE(dispatcher::has_timer(timer));
        EXPECT_FALSE(helper->poll_timer().has_value());
    });
}

}  // namespace
