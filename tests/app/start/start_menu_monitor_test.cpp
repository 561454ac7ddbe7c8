// The start-menu monitor: its listeners, what one look at the screen
// reports, the app-visibility service tried rarely where it fails (and the
// process holding no more over a long poll), and the replacement menu
// placed beside the bar on each edge.

#include <windows.h>
#include <objbase.h>

#include <vector>

#include <gtest/gtest.h>

#include "support/handles.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "start_test_support.h"

namespace {

using start_tests::ClassWindow;
using taskbar::Edge;

struct Recorded {
    std::vector<StartMenuEvent> events;
    StartMenuMonitor::Listener listener() {
        return [this](const StartMenuEvent& event) { events.push_back(event); };
    }
};

TEST(StartMenuListeners, AKeyRemovesAllItsEntriesAndOthersKeepTheirOrder) {
    StartMenuMonitor monitor;
    std::vector<int> calls;
    const std::uint64_t first = monitor.add_listener([&](const StartMenuEvent&) { calls.push_back(1); });
    const std::uint64_t second = monitor.add_listener([&](const StartMenuEvent&) { calls.push_back(2); });
    monitor.add_listener([&](const StartMenuEvent&) { calls.push_back(3); });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // Two entries under one key, as a caller may make them.
    monitor.listeners.emplace_back(second, std::make_shared<const StartMenuMonitor::Listener>(
                                               [&](const StartMenuEvent&) { calls.push_back(4); }));
    monitor.remove_listeners(second);
    monitor.remove_listeners(99);
    for (const auto& [key, listener] : monitor.listeners) (*listener)({});
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

class MonitorPoll : public start_tests::StartTest {};

TEST_F(MonitorPoll, AVisibleMenuWindowReportsOpenOnceAndItsClosingOnceWithoutMonitor) {
    StartMenuMonitor monitor;
    Recorded seen;
    monitor.add_listener(seen.listener());
    ClassWindow menu(L"DV2ControlHost", {10, 10, 210, 310}, false);
    monitor.poll();
    EXPECT_TRUE(seen.events.empty());
    menu.show(true);
    monitor.poll();
    monitor.poll();
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_TRUE(seen.events[0].open);
    EXPECT_EQ(seen.events[0].monitor, MonitorFromWindow(menu.hwnd(), MONITOR_DEFAULTTONEAREST));
    // Open and closed again between two looks: nothing.
    menu.show(false);
    menu.show(true);
    monitor.poll();
    EXPECT_EQ(seen.events.size(), 1u);
    menu.show(false);
    monitor.poll();
    monitor.poll();
    ASSERT_EQ(seen.events.size(), 2u);
    EXPECT_FALSE(seen.events[1].open);
    EXPECT_EQ(seen.events[1].monitor, nullptr);
}

TEST_F(MonitorPoll, TheLauncherOpenWithAForegroundOfAnotherClassHasNoMonitor) {
    StartMenuMonitor monitor;
    Recorded seen;
    monitor.add_listener(seen.listener());
    launcher_visible = true;
    monitor.poll();
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_TRUE(seen.events[0].open);
    EXPECT_EQ(seen.events[0].monitor, nullptr);
}

// Windows 8 and later look for the other programs' menus too while the
// launcher is closed (a menu opened with the keyboard); before Windows 8
// the launcher is not asked at all.
TEST_F(MonitorPoll, OtherMenusAreFoundWhetherOrNotTheLauncherIsAsked) {
    struct Case {
        winhelpers::WindowsVersion version;
        const wchar_t* menu_class;
    };
    const Case cases[] = {{{10, 0, 19045}, L"DV2ControlHost"},
                          {{6, 3, 9600}, L"OpenShell.CMenuContainer"},
                          {{6, 1, 7601}, L"DV2ControlHost"},
                          {{10, 0, 19045}, L"OpenShell.CMenuContainer"}};
    for (const Case& c : cases) {
        set_system(c.version);
        int asked = 0;
        start_menu::System counting = start_menu::system();
        counting.launcher_visible = [&asked] {
            ++asked;
            return false;
        };
        start_menu::set_system_for_thread(counting);
        StartMenuMonitor monitor;
        Recorded seen;
        monitor.add_listener(seen.listener());
        {
            ClassWindow menu(c.menu_class, {10, 10, 210, 310}, true);
            monitor.poll();
        }
        monitor.poll();
        ASSERT_EQ(seen.events.size(), 2u) << c.version.major << "." << c.version.minor;
        EXPECT_TRUE(seen.events[0].open);
        EXPECT_FALSE(seen.events[1].open);
        EXPECT_EQ(asked, c.version.is_windows8_or_later() ? 2 : 0);
    }
}

TEST_F(MonitorPoll, AListenerRemovedDuringAReportIsStillCalledInIt) {
    StartMenuMonitor monitor;
    int second_calls = 0;
    std::uint64_t second = 0;
    monitor.add_listener([&](const StartMenuEvent&) { monitor.remove_listeners(second); });
    second = monitor.add_listener([&](const StartMenuEvent&) { ++second_calls; });
    launcher_visible = true;
    monitor.poll();
    launcher_visible = false;
    monitor.poll();
    EXPECT_EQ(second_calls, 1);
}

// Where the service fails (its server not running, say) the object is not
// made again at every poll: only after the retry time.
TEST_F(MonitorPoll, AFailingAppVisibilityServiceIsTriedAgainOnlyAfterTheRetryTime) {
    tests::run_on_new_thread([&] {
        int made = 0;
        start_menu::System failing;
        failing.version = [] { return winhelpers::WindowsVersion{10, 0, 19045}; };
        failing.launcher_visible = &start_menu::launcher_visible_now;
        failing.now = [this] { return clock; };
        failing.create_app_visibility = [&made](void**) -> long {
            ++made;
            return CO_E_SERVER_EXEC_FAILURE;
        };
        start_menu::set_system_for_thread(failing);
        StartMenuMonitor monitor;
        for (int poll = 0; poll < 200; ++poll) {
            EXPECT_FALSE(start_menu::launcher_visible_now());
            monitor.poll();
            clock += std::chrono::milliseconds(100);
        }
        // 20 s of polls at 100 ms: the first try and one every 5 s.
        EXPECT_GE(made, 4);
        EXPECT_LE(made, 5);
        start_menu::set_system_for_thread({});
    });
}

// The system's own check, polled as the bar polls it for ten minutes after
// a first one: the process holds no more handles than after that minute,
// whether the service is there (its object made once), missing, or its
// class not registered at all (Wine: asked once; each activation of a
// class that is not there costs Wine two registry handles for good).
TEST_F(MonitorPoll, PollingTheSystemsAppVisibilityForLongHoldsNoMoreHandles) {
    tests::run_on_new_thread([&] {
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        start_menu::System real;
        real.now = [this] { return clock; };
        start_menu::set_system_for_thread(real);
        const auto poll_for = [&](std::chrono::seconds span) {
            for (auto polled = std::chrono::milliseconds(0); polled < span; polled += std::chrono::milliseconds(100)) {
                (void)start_menu::launcher_visible_now();
                clock += std::chrono::milliseconds(100);
            }
        };
        poll_for(std::chrono::seconds(60));
        const std::size_t after_a_minute = tests::handles_held();
        const std::uint64_t attempts = start_menu::app_visibility_attempts();
        poll_for(std::chrono::seconds(600));
        ASSERT_GT(after_a_minute, 0u) << "the handle table could not be read";
        EXPECT_LE(tests::handles_held(), after_a_minute + 10)
            << (start_menu::app_visibility_attempts() - attempts) << " more attempts";
        start_menu::set_system_for_thread({});
        CoUninitialize();
    });
}

// ---- the replacement menu beside the bar ----

struct EdgeCase {
    Edge edge;
    bool right_to_left;
};

class MenuPlacement : public start_tests::StartTest, public testing::WithParamInterface<EdgeCase> {};

TEST_P(MenuPlacement, TheMenuOfTheBarThatAskedGoesBesideIt) {
    const EdgeCase c = GetParam();
    edit([&](auto& e) { e.set_edge(c.edge); });
    if (c.right_to_left)
        set_theme_resource("flow_direction", xaml::Value::enumeration(xaml::EnumType::FlowDirection, 1));
    const auto bar = open(c.edge);
    ASSERT_TRUE(bar);
    const RECT b = window_rect(bar->window());
    ClassWindow menu(L"OpenShell.CMenuContainer", {400, 200, 600, 500}, true);
    ClassWindow user(L"OpenShell.CUserWindow", {410, 230, 450, 260}, false);

    StartMenuMonitor monitor;
    monitor.requesting_window = bar->window();
    monitor.poll();
    const RECT m = menu.rect();
    EXPECT_EQ(m.right - m.left, 200);
    EXPECT_EQ(m.bottom - m.top, 300);
    POINT expected{};
    switch (c.edge) {
        case Edge::Left: expected = {b.right, b.top}; break;
        case Edge::Top: expected = {c.right_to_left ? b.right - 200 : b.left, b.bottom}; break;
        case Edge::Right: expected = {b.left - 200, b.top}; break;
        case Edge::Bottom: expected = {c.right_to_left ? b.right - 200 : b.left, b.top - 300}; break;
    }
    EXPECT_EQ(m.left, expected.x);
    EXPECT_EQ(m.top, expected.y);
    // The user window moves by the same offset.
    const RECT u = user.rect();
    EXPECT_EQ(u.left, expected.x + 10);
    EXPECT_EQ(u.top, expected.y + 30);
    EXPECT_TRUE(monitor.open);
    EXPECT_EQ(monitor.requesting_window, nullptr);
    EXPECT_EQ(monitor.menu_container, menu.hwnd());
}

INSTANTIATE_TEST_SUITE_P(Edges, MenuPlacement,
                         testing::Values(EdgeCase{Edge::Left, false}, EdgeCase{Edge::Top, false},
                                         EdgeCase{Edge::Right, false}, EdgeCase{Edge::Bottom, false},
                                         EdgeCase{Edge::Top, true}, EdgeCase{Edge::Bottom, true}));

TEST_F(MonitorPoll, AMenuOpenedByKeyboardIsPlacedOnceBesideTheBarOfItsMonitor) {
    edit([](auto& e) { e.set_edge(Edge::Bottom); });
    const auto manager = two_screen_manager();
    const auto primary = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->primary_taskbar());
    ASSERT_TRUE(primary);
    const RECT b = window_rect(primary->window());
    StartMenuMonitor monitor;
    monitor.window_manager = manager;
    ClassWindow menu(L"OpenShell.CMenuContainer", {400, 200, 600, 500}, true);
    monitor.poll();
    EXPECT_EQ(menu.rect().left, b.left);
    EXPECT_EQ(menu.rect().top, b.top - 300);
    // The user moves it: it stays where it was put.
    SetWindowPos(menu.hwnd(), nullptr, 300, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    monitor.poll();
    EXPECT_EQ(menu.rect().left, 300);
    manager->close_taskbars();
}

// A menu of another program (its own process), 200 x 300, opened from the
// bottom bar's start button, is beside the bar at the next poll.
TEST_F(MonitorPoll, AnotherProgramsMenuOpenedFromTheButtonMovesAboveTheBottomBar) {
    edit([](auto& e) {
        e.set_edge(Edge::Bottom);
        e.set_show_multi_mon(true);
        e.set_show_start_button_multi_mon(true);
    });
    const auto bar = open(Edge::Bottom);
    ASSERT_TRUE(bar);
    settle(bar);
    start_menu::start(services->start_menu);
    auto owner = tests::HelperProcess::start("window_owner", {"--class", "OpenShell.COwnerWindow", "--hidden"});
    ASSERT_TRUE(owner) << owner.error().message;
    services->start_menu->show_start_menu(start_button(bar));
    EXPECT_EQ(windows_key_presses(), 1u);
    EXPECT_EQ(services->start_menu->requesting_window, bar->window());
    // The program opens its menu at the tray.
    auto menu = tests::HelperProcess::start("window_owner",
                                            {"--class", "OpenShell.CMenuContainer", "--popup", "--size", "200x300"});
    ASSERT_TRUE(menu) << menu.error().message;
    const HWND container = menu->window("hwnd");
    dispatcher::tick(*services->start_menu->poll_timer);
    const RECT b = window_rect(bar->window());
    const RECT m = window_rect(container);
    EXPECT_EQ(m.left, b.left);
    EXPECT_EQ(m.top, b.top - 300);
    EXPECT_EQ(m.right - m.left, 200);
    EXPECT_TRUE(pressed(bar));
    services->start_menu->stop();
}

}  // namespace
