// Bars step back for full-screen programs on their screen and come back
// when they leave, or while the start menu is open over them.

#include <gtest/gtest.h>

#include "helpers/screen_window.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "taskbar_test_support.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;

// Reads the extended style bit that keeps a window above non-topmost ones; the bar loses it while
// it steps back.
bool topmost(HWND window) {
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// Builds a full-screen record on the given screen. With covering false the window's right side is
// pulled in by one pixel, so its rectangle no longer equals the screen's; reported is passed
// through unchanged.
FullScreenApp app_on(const screens::Screen& screen, HWND window, bool reported, bool covering) {
    FullScreenApp app;
    app.screen_name = screen.device_name;
    app.screen_rect = screen.bounds;
    app.window = window;
    app.window_rect = screen.bounds;
    if (!covering) app.window_rect.right -= 1;
    app.reported = reported;
    return app;
}

using FullScreenConceding = BarTest;

TEST_F(FullScreenConceding, APopupCoveringTheScreenSendsTheBarBackUntilItLeaves) {
    tests::LogCapture log;
    const auto bar = open();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(topmost(bar->window()));
    const std::string device = bar->screen().device_name;

    // A separate process owns the video window so it can take the foreground the way a real
    // program does.
    auto started = tests::HelperProcess::start("screen_window", {"--title", "Video"});
    ASSERT_TRUE(started) << started.error().message;
    const HWND video = started->window("hwnd");
    ASSERT_EQ(SendMessageW(video, screen_window::enter_full_screen, 0, 0), 1);
    ASSERT_EQ(SendMessageW(video, screen_window::activate, 0, 0), TRUE);
    ASSERT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == video; }));
    // The scan is run by hand so the step back is checked at a known moment; the log line for it
    // must appear exactly once.
    services->full_screen->scan();
    ASSERT_EQ(services->full_screen->full_screen_apps().size(), 1u);
    EXPECT_FALSE(topmost(bar->window()));
    EXPECT_FALSE(bar->appbar()->in_front());
    const std::string conceding = "AppBarWindow: Taskbar on " + device + " conceding to full-screen app";
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), conceding), 1);

    ASSERT_EQ(SendMessageW(video, screen_window::leave_full_screen, 0, 0), 1);
    // A second scan after the window leaves full screen must empty the list and restore both
    // topmost and in_front.
    services->full_screen->scan();
    EXPECT_TRUE(services->full_screen->full_screen_apps().empty());
    EXPECT_TRUE(topmost(bar->window()));
    EXPECT_TRUE(bar->appbar()->in_front());
    const auto after = log.texts();
    EXPECT_NE(std::find(after.begin(), after.end(),
                        "AppBarWindow: Taskbar on " + device + " returning to normal state"),
              after.end());
}

TEST_F(FullScreenConceding, OnlyTheBarsOfTheProgramsScreenStepBack) {
    const screens::Screen second = made_up_screen();
    const auto primary = open();
    const auto other = open(Edge::Bottom, false, second);
    ASSERT_TRUE(primary && other);
    // Only the bar on the second screen steps back; removing by a null window takes the app out
    // again.
    services->full_screen->add_app(app_on(second, nullptr, false, true));
    EXPECT_TRUE(primary->appbar()->in_front());
    EXPECT_FALSE(other->appbar()->in_front());
    services->full_screen->remove_app(nullptr);
    EXPECT_TRUE(other->appbar()->in_front());

    // A program over all monitors sends every bar back.
    FullScreenApp everywhere = app_on(second, nullptr, false, true);
    // Marking the record as spanning the virtual screen makes it apply to every bar regardless of
    // the screen name it had.
    everywhere.screen_name = fullscreen::virtual_screen_name;
    everywhere.virtual_screen = true;
    services->full_screen->add_app(everywhere);
    EXPECT_FALSE(primary->appbar()->in_front());
    EXPECT_FALSE(other->appbar()->in_front());
}

TEST_F(FullScreenConceding, AnAutoHideBarIgnoresAReportedWindowThatDoesNotCoverItsScreen) {
    tests::LogCapture log;
    edit([](auto& e) { e.set_auto_hide(true); });
    const screens::Screen second = made_up_screen();
    const auto hiding = open(Edge::Bottom, true);
    const auto normal = open(Edge::Bottom, false, second);
    ASSERT_TRUE(hiding && normal);
    // The window is reported but one pixel short of the screen, and the bar hides itself, so the
    // bar stays in front and logs that it ignores the app.
    FullScreenApp reported = app_on(hiding->screen(), nullptr, true, false);
    services->full_screen->add_app(reported);
    EXPECT_TRUE(hiding->appbar()->in_front());
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "AppBarWindow: Taskbar on " + hiding->screen().device_name + " ignoring full-screen app"),
              texts.end());
    services->full_screen->remove_app(nullptr);

    // A Normal bar steps back for it.
    services->full_screen->add_app(app_on(second, nullptr, true, false));
    EXPECT_FALSE(normal->appbar()->in_front());
}

TEST_F(FullScreenConceding, TheStartMenuBringsTheBarBackUntilTheProgramIsActivatedAgain) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    const HWND program = reinterpret_cast<HWND>(0x4242);
    services->full_screen->add_app(app_on(bar->screen(), program, false, true));
    ASSERT_FALSE(bar->appbar()->in_front());

    // The listeners are walked over a copy, so a listener that adds or removes listeners during
    // the call does not change the container being walked. An event with its last field true
    // brings the bar back in front and sets reconcede_pending.
    for (const auto& [key, listener] : std::vector(services->start_menu->listeners)) (*listener)({nullptr, nullptr, true});
    EXPECT_TRUE(bar->appbar()->in_front());
    EXPECT_TRUE(topmost(bar->window()));
    EXPECT_TRUE(bar->reconcede_pending);

    // Activating some other window clears the pending flag without sending the bar back.
    bar->on_window_activated(reinterpret_cast<HWND>(0x4343));
    EXPECT_TRUE(bar->appbar()->in_front()) << "another window: nothing";
    EXPECT_FALSE(bar->reconcede_pending);

    for (const auto& [key, listener] : std::vector(services->start_menu->listeners)) (*listener)({nullptr, nullptr, true});
    // After a second start menu event, activating the full-screen program itself sends the bar
    // back and removes topmost.
    bar->on_window_activated(program);
    EXPECT_FALSE(bar->appbar()->in_front());
    EXPECT_FALSE(topmost(bar->window()));

    bar->close();
    // Closing the bar must remove its start menu listener.
    EXPECT_TRUE(services->start_menu->listeners.empty());
}

}  // namespace
