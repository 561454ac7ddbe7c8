// The start button on a bar: a click opens the menu and holds the button
// down for a second unless the monitor reports the menu open, a menu
// window keeps it down until it closes, the pressed button only comes up,
// the menu of one bar presses only that bar's button, Win+X, the drag
// resting on it, and its connection between Loaded and Unloaded.

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/screen_input.h"
#include "start_test_support.h"
#include "xaml/window/drop_target.h"

namespace {

using start_tests::ClassWindow;

class StartButton : public start_tests::StartTest {};

TEST_F(StartButton, IsOnTheBarsLeadingEndWithItsToggle) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto button = start_button(bar);
    ASSERT_TRUE(button);
    EXPECT_TRUE(toggle(bar));
    const auto size = xaml::Element::layout(button)->render_size;
    EXPECT_GT(size.width, 0);
    EXPECT_GT(size.height, 0);
    EXPECT_EQ(xaml::Element::offset_in_ancestor(button, bar->root())->x, 0);
}

TEST_F(StartButton, AClickWithNoMenuHoldsItDownForASecond) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    click(bar);
    EXPECT_TRUE(pressed(bar));
    EXPECT_EQ(windows_key_presses(), 1u);
    EXPECT_TRUE(bar->start_menu_open);
    const auto timer = state(bar)->release_timer;
    ASSERT_TRUE(timer);
    EXPECT_EQ(dispatcher::armed_interval(*timer), 1000u);
    dispatcher::tick(*timer);
    EXPECT_FALSE(pressed(bar));
    EXPECT_FALSE(bar->start_menu_open);
    EXPECT_FALSE(state(bar)->release_timer);
}

TEST_F(StartButton, AMenuWindowKeepsItDownUntilTheMenuCloses) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    click(bar);
    ClassWindow menu(L"DV2ControlHost", {0, 0, 200, 300}, true);
    services->start_menu->poll();
    EXPECT_TRUE(pressed(bar));
    // The open report ended the release timer.
    EXPECT_FALSE(state(bar)->release_timer);
    services->start_menu->poll();
    EXPECT_TRUE(pressed(bar));
    menu.show(false);
    services->start_menu->poll();
    EXPECT_FALSE(pressed(bar));
}

TEST_F(StartButton, AClickOnThePressedButtonOnlyLetsItComeUp) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    ClassWindow menu(L"DV2ControlHost", {0, 0, 200, 300}, true);
    services->start_menu->poll();
    ASSERT_TRUE(pressed(bar));
    click(bar);
    EXPECT_FALSE(pressed(bar));
    EXPECT_EQ(windows_key_presses(), 0u);
    EXPECT_FALSE(state(bar)->release_timer);
}

TEST_F(StartButton, ARealClickPressesIt) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto t = toggle(bar);
    const auto window = host::host_window_of(t);
    ASSERT_TRUE(window);
    const xaml::Size size = xaml::Element::layout(t)->render_size;
    const xaml::Point centre = host::HostWindow::to_screen(*window, t, {size.width / 2, size.height / 2});
    const POINT at{static_cast<LONG>(centre.x), static_cast<LONG>(centre.y)};
    // The click must reach the bar: no other window may cover it there.
    const HWND there = WindowFromPoint(at);
    wchar_t name[128] = {};
    GetClassNameW(there, name, 128);
    DWORD pid = 0;
    GetWindowThreadProcessId(there, &pid);
    ASSERT_EQ(there, (*window)->hwnd()) << "covered at " << at.x << "," << at.y << " by " << tlx::to_utf8(name) << " of "
                                    << (pid == GetCurrentProcessId() ? "this process" : "another process");
    SetCursorPos(at.x, at.y);
    tests::send_click(at.x, at.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::pump_until([&] { return windows_key_presses() == 1; }, 20000));
    EXPECT_TRUE(pressed(bar));
}

// With the menu opened on the second bar's own monitor, only that bar's
// button is pressed; closing brings both up.
TEST_F(StartButton, TheMenuOfOneBarPressesOnlyItsButton) {
    edit([](auto& e) { e.set_show_start_button_multi_mon(true); });
    const auto manager = two_screen_manager();
    services->start_menu->window_manager = manager;
    std::vector<std::shared_ptr<taskbar::Taskbar>> both;
    for (const auto& bar : manager->taskbars()) both.push_back(std::dynamic_pointer_cast<taskbar::Taskbar>(bar));
    ASSERT_EQ(both.size(), 2u);
    for (const auto& bar : both) settle(bar);
    click(both[1]);
    // Windows 10 without another program's menu: the immersive launcher
    // on the bar's monitor; it failed here, so the Windows key.
    EXPECT_EQ(launcher_requests, std::vector<HWND>{both[1]->window()});
    EXPECT_EQ(windows_key_presses(), 1u);
    launcher_visible = true;
    services->start_menu->poll();
    EXPECT_FALSE(pressed(both[0]));
    EXPECT_TRUE(pressed(both[1]));
    launcher_visible = false;
    services->start_menu->poll();
    EXPECT_FALSE(pressed(both[0]));
    EXPECT_FALSE(pressed(both[1]));
    manager->close_taskbars();
}

TEST_F(StartButton, TheLauncherOpensTheMenuOnTheBarsMonitorWithoutTheWindowsKey) {
    edit([](auto& e) {
        e.set_show_multi_mon(true);
        e.set_show_start_button_multi_mon(true);
    });
    launcher_opens = true;
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    click(bar);
    EXPECT_EQ(launcher_requests.size(), 1u);
    EXPECT_EQ(windows_key_presses(), 0u);
    // A "DV2ControlHost" menu takes the Windows key instead.
    ClassWindow menu(L"DV2ControlHost", {0, 0, 200, 300}, false);
    xaml::Element::raise_event(toggle(bar), "Click");
    EXPECT_EQ(launcher_requests.size(), 1u);
    EXPECT_EQ(windows_key_presses(), 1u);
}

TEST_F(StartButton, ARightClickPressesWinXFromWindows10On) {
    struct Case {
        winhelpers::WindowsVersion version;
        bool win_x;
    };
    for (const Case c : {Case{{10, 0, 19045}, true}, Case{{6, 3, 9600}, false}}) {
        set_system(c.version);
        chords.clear();
        const auto bar = open();
        ASSERT_TRUE(bar);
        settle(bar);
        xaml::EventArgs args;
        args.name = xaml::make_text("MouseRightButtonUp");
        args.button = 2;
        xaml::Element::raise_event(toggle(bar), args);
        EXPECT_EQ(args.handled, c.win_x);
        const std::vector<std::vector<std::uint16_t>> win_x{{VK_LWIN, 'X'}};
        EXPECT_EQ(chords, c.win_x ? win_x : std::vector<std::vector<std::uint16_t>>());
        bar->close();
    }
}

TEST_F(StartButton, ADragRestingOnItOpensTheMenuOnceAndLeavingEarlyOpensNothing) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto drag = std::make_shared<dragdrop::DropData>();
    const auto raise = [&](const char* event) {
        xaml::EventArgs args;
        args.name = xaml::make_text(event);
        args.payload = xaml::Value::from_object(drag);
        xaml::Element::raise_event(toggle(bar), args);
    };
    raise("DragEnter");
    const auto hover = state(bar)->drag_hover;
    ASSERT_TRUE(hover && hover->timer);
    EXPECT_EQ(dispatcher::armed_interval(*hover->timer), drag_drop::mouse_hover_time());
    raise("DragLeave");
    EXPECT_FALSE(hover->timer);
    EXPECT_EQ(windows_key_presses(), 0u);

    raise("DragEnter");
    raise("DragEnter");  // moving on: still one timer
    ASSERT_TRUE(hover->timer);
    dispatcher::tick(*hover->timer);
    EXPECT_EQ(windows_key_presses(), 1u);
    EXPECT_TRUE(state(bar)->release_timer);
    // A drag event without the drop target's payload arms nothing.
    raise("DragLeave");
    xaml::Element::raise_event(toggle(bar), "DragEnter");
    EXPECT_FALSE(hover->timer);
}

TEST_F(StartButton, ConnectsOncePerLoadAndLetsGoWhenUnloadedOrTornDown) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto button = start_button(bar);
    const std::size_t with_bar = services->start_menu->listeners.size();
    const auto key = state(bar)->listener;
    ASSERT_TRUE(key);
    xaml::Element::raise_event(button, "Loaded");
    EXPECT_EQ(services->start_menu->listeners.size(), with_bar);
    xaml::Element::raise_event(button, "Unloaded");
    EXPECT_EQ(services->start_menu->listeners.size(), with_bar - 1);
    EXPECT_FALSE(state(bar)->drag_hover);
    xaml::Element::raise_event(button, "Loaded");
    ASSERT_TRUE(state(bar)->listener);
    EXPECT_NE(*state(bar)->listener, *key);
    bar->close();
    EXPECT_TRUE(services->start_menu->listeners.empty());
}

}  // namespace
