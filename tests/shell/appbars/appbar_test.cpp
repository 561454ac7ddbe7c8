// Bars registered, placed and re-placed through the shell's appbar protocol
// (a fake shell answers), beside a fake Explorer whose hidden taskbar the
// shell still keeps space for.

#include "shell/appbars/appbar.h"

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "appbar_test_support.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tray/explorer.h"
#include "shell/runtime/shell_mode.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "../tray/tray_test_support.h"
#include "../ui_thread.h"

namespace {

using appbar_tests::quiet_explorer_sender;
using appbar_tests::ShellScope;
using appbar_tests::TestBar;
using appbar_tests::test_screen;
using appbar_tests::window_rect;
using tests::fire_timer;
using tlx::PixelRect;
using tray_tests::test_ticks;
using tray_tests::ticks;
using List = AppBarManager::List;

// A 1920 by 1080 screen at the origin, so a bottom bar 30 high is desired at {0, 1050, 1920, 1080}
// and a top bar at {0, 0, 1920, 30}.
const PixelRect big_screen{0, 0, 1920, 1080};

// Keeps, in their order, only the captured lines that start with the AppBarManager or AppBarWindow
// prefix, so the tests compare the bar lines and ignore whatever else logs on the thread.
std::vector<std::string> appbar_lines(const tests::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& text : log.texts())
        if (text.starts_with("AppBarManager: ") || text.starts_with("AppBarWindow: ")) out.push_back(text);
    return out;
}

// The line logged after each placement; its four rectangles are, in order, the bar's desired one,
// the one ABM_QUERYPOS returned, the one the manager sent with ABM_SETPOS, and the one ABM_SETPOS
// returned.
std::string placed_line(HWND window, const PixelRect& d, const PixelRect& q, const PixelRect& p, const PixelRect& s) {
    return fmt::format("AppBarManager: Placed bar {}: desired {}, shell offered {}, decided {}, shell set {}",
                       appbar::handle_text(window), tlx::to_string(d), tlx::to_string(q), tlx::to_string(p),
                       tlx::to_string(s));
}

// Running as the shell is reset before and after each test, since a test that turns it on would
// otherwise leave it on for the next. The fake clock starts at 50000, which the re-hide test reads
// back as its first replace tick.
class AppBars : public testing::Test {
protected:
    void SetUp() override {
        app::set_running_as_shell(false);
        ticks = 50000;
    }
    void TearDown() override { app::set_running_as_shell(false); }

    // Runs the body on a thread of its own with the fake shell and clock.
    static void on_thread(const std::function<void(appbar_tests::FakeShell&)>& body) {
        // The tick source and the Explorer appbar sender are set per thread, so they are set here
        // on the new thread, inside the fake shell's scope, before the body runs with that fake
        // shell.
        tests::run_on_new_thread([&] {
            ShellScope scope;
            explorer::set_tick_source_for_thread(&test_ticks);
            explorer::set_appbar_sender_for_thread(&quiet_explorer_sender);
            body(scope.shell);
        });
    }
};

// Handles are written as lower-case hex after 0x with no leading zeros.
TEST_F(AppBars, HandleTexts) {
    EXPECT_EQ(appbar::handle_text(reinterpret_cast<HWND>(0x1A2B0)), "0x1a2b0");
    EXPECT_EQ(appbar::handle_text(reinterpret_cast<HWND>(0x7)), "0x7");
}

// A Normal bar registers while it is built: ABM_NEW with the registered "AppBarMessage" callback,
// then ABM_QUERYPOS and ABM_SETPOS for its desired rectangle.
TEST_F(AppBars, RegistrationNegotiatesWithTheShell) {
    on_thread([](appbar_tests::FakeShell& shell) {
        tests::LogCapture log;
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(big_screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        const HWND window = b.window.hwnd();
        const UINT callback = RegisterWindowMessageW(L"AppBarMessage");
        EXPECT_EQ(b.bar->callback_message(), callback);
        EXPECT_EQ(manager->callback_message(), callback);
        EXPECT_TRUE(manager->is_registered(*b.bar));
        // Asserted, not expected, because the indexes below read the first two calls.
        ASSERT_EQ(shell.messages(), (std::vector<std::uint32_t>{ABM_NEW, ABM_QUERYPOS, ABM_SETPOS}));
        EXPECT_EQ(shell.calls[0].data.window, window);
        EXPECT_EQ(shell.calls[0].data.callback_message, callback);
        // 3 is ABE_BOTTOM in shellapi.
        EXPECT_EQ(shell.calls[1].data.edge, 3u);
        EXPECT_EQ(shell.calls[1].data.rect, (PixelRect{0, 1050, 1920, 1080}));
        const PixelRect d{0, 1050, 1920, 1080};
        // The window's first move is logged from an all-zero rectangle, in top, left, bottom,
        // right order, before the manager's own lines.
        EXPECT_EQ(appbar_lines(log),
                  (std::vector<std::string>{
                      "AppBarWindow: changed position (TxLxBxR) to 1050x0x1080x1920 from 0x0x0x0",
                      "AppBarManager: Created AppBar for handle " + appbar::handle_text(window),
                      placed_line(window, d, d, d, d)}))
            << "the shell offered the desired rectangle: no inset line, no move";
        EXPECT_EQ(window_rect(window), d);

        // The same outcome again: no ABM_SETPOS, no line.
        log.clear();
        // update_position returns false when nothing changed: the shell is still asked with
        // ABM_QUERYPOS, but the unchanged answer sends no ABM_SETPOS and logs nothing.
        EXPECT_FALSE(b.bar->update_position());
        EXPECT_EQ(shell.messages().back(), static_cast<std::uint32_t>(ABM_QUERYPOS));
        EXPECT_TRUE(appbar_lines(log).empty());

        // Unregistering keeps the callback message; registering again
        // forgets the cache, so the next placement sends ABM_SETPOS again.
        shell.calls.clear();
        // Called twice, yet 344 shows a single ABM_REMOVE; the two register_bar calls below
        // likewise give a single ABM_NEW.
        b.bar->unregister_bar();
        b.bar->unregister_bar();
        EXPECT_FALSE(manager->is_registered(*b.bar));
        EXPECT_EQ(b.bar->callback_message(), callback);
        EXPECT_FALSE(b.bar->placement_cache_valid());
        b.bar->register_bar();
        b.bar->register_bar();
        EXPECT_EQ(shell.messages(), (std::vector<std::uint32_t>{ABM_REMOVE, ABM_NEW, ABM_QUERYPOS, ABM_SETPOS}));
        // The ABM_REMOVE carries no callback message, although the bar still reports its own at
        // 340.
        EXPECT_EQ(shell.calls[0].data.callback_message, 0u);
        // Registering twice lists the bar once.
        EXPECT_EQ(manager->live_bars(List::Registered).size(), 1u);
        EXPECT_EQ(appbar_lines(log).front(), "AppBarManager: Removed AppBar for handle " + appbar::handle_text(window));
    });
}

// Only Normal bars talk to the shell: AutoHide and None bars get no callback message and are not
// listed as registered, yet their windows still go to their desired rectangles.
TEST_F(AppBars, OnlyNormalBarsAreRegistered) {
    on_thread([](appbar_tests::FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar hidden(manager, test_screen(big_screen), AppBarEdge::Bottom, AppBarMode::AutoHide, 30);
        TestBar plain(manager, test_screen(big_screen), AppBarEdge::Top, AppBarMode::None, 30);
        hidden.bar->register_bar();
        plain.bar->register_bar();
        EXPECT_TRUE(shell.calls.empty());
        EXPECT_EQ(hidden.bar->callback_message(), 0u);
        EXPECT_TRUE(manager->live_bars(List::Registered).empty());
        EXPECT_EQ(window_rect(hidden.window.hwnd()), (PixelRect{0, 1050, 1920, 1080}));
        EXPECT_EQ(window_rect(plain.window.hwnd()), (PixelRect{0, 0, 1920, 30}));
        // Unregistered bars go to their desired rectangle without the shell.
        plain.bar->set_height(40);
        // With nothing asked of the shell, the new height moves the window at once and the call
        // returns true.
        EXPECT_TRUE(plain.bar->update_position());
        EXPECT_EQ(window_rect(plain.window.hwnd()), (PixelRect{0, 0, 1920, 40}));
        EXPECT_TRUE(shell.calls.empty());

        // A manager that is gone registers nothing.
        TestBar late(manager, test_screen(big_screen), AppBarEdge::Left, AppBarMode::Normal, 30, false);
        // Once the test's pointer to the manager is dropped, register_bar neither takes a callback
        // message nor sends anything.
        manager.reset();
        late.bar->register_bar();
        EXPECT_EQ(late.bar->callback_message(), 0u);
        EXPECT_TRUE(shell.calls.empty());
    });
}

// The fake shell moves the rectangle inward by query_inset on ABM_QUERYPOS and by set_inset on
// what ABM_SETPOS is sent. For the Right case: desired 1890..1920, offered 1885..1915, sent as
// decided, set 1882..1912. A negative inset moves the bar outward, is not explained by a line, and
// is still followed.
TEST_F(AppBars, ShellInsetsFollowedWhenNotExplainedByExplorer) {
    struct Case {
        AppBarEdge edge;
        std::int32_t query_inset, set_inset;
        PixelRect desired, offered, decided, shell_set;
        std::string inset_line;
    };
    const Case cases[] = {
        {AppBarEdge::Bottom, 40, 0, {0, 1050, 1920, 1080}, {0, 1010, 1920, 1040}, {0, 1010, 1920, 1040},
         {0, 1010, 1920, 1040},
         "AppBarManager: The shell moved the bar in by 40 px on the Bottom edge (other app bars there)"},
        {AppBarEdge::Left, 62, 0, {0, 0, 30, 1080}, {62, 0, 92, 1080}, {62, 0, 92, 1080}, {62, 0, 92, 1080},
         "AppBarManager: The shell moved the bar in by 62 px on the Left edge (other app bars there)"},
        {AppBarEdge::Right, 5, 3, {1890, 0, 1920, 1080}, {1885, 0, 1915, 1080}, {1885, 0, 1915, 1080},
         {1882, 0, 1912, 1080},
         "AppBarManager: The shell moved the bar in by 5 px on the Right edge (other app bars there)"},
        {AppBarEdge::Top, -4, 0, {0, 0, 1920, 30}, {0, -4, 1920, 26}, {0, -4, 1920, 26}, {0, -4, 1920, 26}, ""},
    };
    on_thread([&](appbar_tests::FakeShell& shell) {
        for (const auto& c : cases) {
            // A fresh manager each case, and the bar is unregistered and the calls cleared at the
            // end of each, so no case sees another's registration.
            auto manager = AppBarManager::create(ExplorerHelper::create());
            shell.query_inset = c.query_inset;
            shell.set_inset = c.set_inset;
            tests::LogCapture log;
            TestBar b(manager, test_screen(big_screen), c.edge, AppBarMode::Normal, 30);
            const HWND window = b.window.hwnd();
            // The expected lines: the first move to the desired rectangle, creation, the inset
            // line when the case has one, the placement, and the second move from desired to where
            // the shell set the bar.
            std::vector<std::string> expected = {
                fmt::format("AppBarWindow: changed position (TxLxBxR) to {}x{}x{}x{} from 0x0x0x0", c.desired.top,
                            c.desired.left, c.desired.bottom, c.desired.right),
                "AppBarManager: Created AppBar for handle " + appbar::handle_text(window)};
            if (!c.inset_line.empty()) expected.push_back(c.inset_line);
            expected.push_back(placed_line(window, c.desired, c.offered, c.decided, c.shell_set));
            expected.push_back(fmt::format("AppBarWindow: changed position (TxLxBxR) to {}x{}x{}x{} from {}x{}x{}x{}",
                                           c.shell_set.top, c.shell_set.left, c.shell_set.bottom, c.shell_set.right,
                                           c.desired.top, c.desired.left, c.desired.bottom, c.desired.right));
            EXPECT_EQ(appbar_lines(log), expected) << appbar::edge_name(c.edge);
            EXPECT_EQ(b.bar->position(), c.shell_set) << "the bar goes where the shell set it";
            EXPECT_EQ(window_rect(window), c.shell_set);
            // No hidden Explorer taskbar explains these insets, so no work-area check is
            // scheduled.
            EXPECT_TRUE(appbar::pending_verifications().empty());
            b.bar->unregister_bar();
            shell.calls.clear();
        }
    });
}

// Built with the last argument false, the bar is still setting up: set_auto_hide then only flips
// the mode, sending nothing and moving the bar between no lists.
TEST_F(AppBars, AutoHideSwitchesRegistrationAndLists) {
    on_thread([](appbar_tests::FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(big_screen), AppBarEdge::Bottom, AppBarMode::None, 30, false);
        manager->add_unreserved_bar(b.bar);
        manager->add_unreserved_bar(b.bar);
        EXPECT_EQ(manager->live_bars(List::Unreserved).size(), 1u) << "a bar is listed once";

        // While setting up only the mode changes.
        b.bar->set_auto_hide(true);
        EXPECT_EQ(b.bar->mode(), AppBarMode::AutoHide);
        b.bar->set_auto_hide(false);
        EXPECT_EQ(b.bar->mode(), AppBarMode::Normal);
        EXPECT_TRUE(shell.calls.empty());
        EXPECT_TRUE(manager->live_bars(List::AutoHide).empty());
        EXPECT_EQ(manager->live_bars(List::Unreserved).size(), 1u);

        b.bar->set_setting_up(false);
        // The bar is already Normal, yet this registers it, since nothing was registered while it
        // was setting up; it also leaves the Unreserved list.
        b.bar->set_auto_hide(false);
        EXPECT_TRUE(manager->is_registered(*b.bar));
        EXPECT_TRUE(manager->live_bars(List::Unreserved).empty());
        b.bar->set_auto_hide(true);
        EXPECT_FALSE(manager->is_registered(*b.bar));
        EXPECT_EQ(manager->live_bars(List::AutoHide), std::vector<std::shared_ptr<AppBarWindow>>{b.bar});
        b.bar->set_auto_hide(false);
        EXPECT_TRUE(manager->is_registered(*b.bar));
        EXPECT_TRUE(manager->live_bars(List::AutoHide).empty());
        // Two ABM_NEW (at 441 and 447) and one ABM_REMOVE (at 444).
        EXPECT_EQ(shell.count(ABM_NEW), 2u);
        EXPECT_EQ(shell.count(ABM_REMOVE), 1u);
    });
}

// A bar whose TestBar is destroyed drops out of the lists, and the others keep their order;
// remove_from_list takes the bar's raw pointer.
TEST_F(AppBars, ListsHoldOnlyLiveBars) {
    on_thread([](appbar_tests::FakeShell&) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        auto first = std::make_unique<TestBar>(manager, test_screen(big_screen), AppBarEdge::Bottom,
                                               AppBarMode::AutoHide, 30);
        TestBar second(manager, test_screen(big_screen), AppBarEdge::Top, AppBarMode::AutoHide, 30);
        TestBar third(manager, test_screen(big_screen), AppBarEdge::Left, AppBarMode::AutoHide, 30);
        first.reset();
        EXPECT_EQ(manager->live_bars(List::AutoHide),
                  (std::vector<std::shared_ptr<AppBarWindow>>{second.bar, third.bar}));
        manager->remove_from_list(List::AutoHide, third.bar.get());
        EXPECT_EQ(manager->live_bars(List::AutoHide), std::vector<std::shared_ptr<AppBarWindow>>{second.bar});
    });
}

// set_position returns false for the rectangle the bar already has, logging nothing and leaving
// the owner alone; a new rectangle moves the window, logs, and asks the owner once for
// request_layout.
TEST_F(AppBars, SetPositionMovesTheWindowAndTellsTheOwner) {
    on_thread([](appbar_tests::FakeShell&) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(big_screen), AppBarEdge::Bottom, AppBarMode::None, 30);
        const HWND window = b.window.hwnd();
        tests::LogCapture log;
        EXPECT_FALSE(b.bar->set_position({0, 1050, 1920, 1080}));
        EXPECT_TRUE(log.texts().empty());
        EXPECT_TRUE(b.taskbar->calls.empty());

        EXPECT_TRUE(b.bar->set_position({10, 20, 110, 70}));
        EXPECT_EQ(window_rect(window), (PixelRect{10, 20, 110, 70}));
        EXPECT_EQ(log.texts(), (std::vector<std::string>{
                                   "AppBarWindow: changed position (TxLxBxR) to 20x10x70x110 from 1050x0x1080x1920"}));
        EXPECT_EQ(b.taskbar->calls, (std::vector<std::string>{"request_layout"}));
        EXPECT_FALSE(b.bar->moving());

        // A negative size moves the window but leaves its size.
        EXPECT_TRUE(b.bar->set_position({300, 400, 290, 460}));
        EXPECT_EQ(window_rect(window), (PixelRect{300, 400, 400, 450}));
        EXPECT_EQ(b.bar->position(), (PixelRect{300, 400, 290, 460}));

        // Without an owner the move still happens.
        b.taskbar->calls.clear();
        // With an empty owner the window still moves, and nothing reaches the old owner.
        b.bar->set_owner({});
        EXPECT_TRUE(b.bar->set_position({0, 0, 50, 50}));
        EXPECT_TRUE(b.taskbar->calls.empty());
    });
}

// Only a primary bar re-reads its screen, and only on a Display or Device change; a Dpi change or
// a non-primary bar keeps the 1920 by 1080 bounds. Either way the top bar is re-placed 30 high
// across the bounds' width.
TEST_F(AppBars, ScreenReReadOnlyForThePrimaryBarOnDisplayChanges) {
    on_thread([](appbar_tests::FakeShell&) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        const PixelRect real{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        struct Case {
            bool primary;
            ScreenChange kind;
            PixelRect bounds_after;
        };
        const Case cases[] = {{true, ScreenChange::Display, real},
                              {true, ScreenChange::Device, real},
                              {true, ScreenChange::Dpi, big_screen},
                              {false, ScreenChange::Display, big_screen}};
        for (const auto& c : cases) {
            TestBar b(manager, test_screen(big_screen, c.primary), AppBarEdge::Top, AppBarMode::None, 30);
            b.bar->update_screen(c.kind);
            EXPECT_EQ(b.bar->screen().bounds, c.bounds_after) << c.primary << static_cast<int>(c.kind);
            EXPECT_EQ(b.bar->position(), (PixelRect{0, 0, c.bounds_after.right, 30}));
        }
    });
}

// A re-hide of Explorer's taskbar, given the manager as a weak pointer, records the tick and arms
// two timers, 300 and 1500 ms, that each re-place the bars.
TEST_F(AppBars, ReplacedTwiceAfterExplorersTaskbarWasHiddenAgain) {
    on_thread([](appbar_tests::FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        const std::weak_ptr<AppBarManager> weak = manager;
        TestBar normal(manager, test_screen(big_screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        TestBar hidden(manager, test_screen(big_screen), AppBarEdge::Top, AppBarMode::AutoHide, 30);
        shell.calls.clear();

        AppBarManager::on_explorer_taskbar_rehidden(weak);
        EXPECT_TRUE(manager->replace_pending());
        EXPECT_EQ(manager->last_replace_tick(), 50000u);
        ASSERT_EQ(manager->replace_timers().size(), 2u);
        const auto first = manager->replace_timers()[0];
        const auto last = manager->replace_timers()[1];
        EXPECT_EQ(dispatcher::armed_interval(first), 300u);
        EXPECT_EQ(dispatcher::armed_interval(last), 1500u);

        // A second re-hide while one is pending, or within 10 seconds, starts nothing.
        ticks += 5000;
        AppBarManager::on_explorer_taskbar_rehidden(weak);
        EXPECT_EQ(manager->replace_timers(), (std::vector<dispatcher::TimerId>{first, last}));

        // Each timer re-places only the registered Normal bar, so one ABM_QUERYPOS; the replace
        // stays pending until the second timer fires, and both timers are then gone from the
        // dispatcher.
        fire_timer(first);
        EXPECT_EQ(shell.messages(), (std::vector<std::uint32_t>{ABM_QUERYPOS})) << "only the registered Normal bar";
        EXPECT_TRUE(manager->replace_pending());
        fire_timer(last);
        EXPECT_EQ(shell.count(ABM_QUERYPOS), 2u);
        EXPECT_FALSE(manager->replace_pending());
        EXPECT_FALSE(dispatcher::has_timer(first));
        EXPECT_FALSE(dispatcher::has_timer(last));

        // The gap is measured from the last replace tick: 9999 ms is too soon, 10000 ms starts a
        // new replace, whose tick becomes 60000.
        ticks = 50000 + 9999;
        AppBarManager::on_explorer_taskbar_rehidden(weak);
        EXPECT_FALSE(manager->replace_pending());
        ticks = 50000 + 10000;
        AppBarManager::on_explorer_taskbar_rehidden(weak);
        EXPECT_TRUE(manager->replace_pending());
        EXPECT_EQ(manager->last_replace_tick(), 60000u);

        // A tick of 0 is kept as 1; a manager that is gone does nothing.
        auto other = AppBarManager::create(ExplorerHelper::create());
        // A clock reading of 0 is stored as tick 1.
        ticks = 0;
        AppBarManager::on_explorer_taskbar_rehidden(other);
        EXPECT_EQ(other->last_replace_tick(), 1u);
        const auto timers = other->replace_timers();
        // The manager is dropped before its timers fire; firing them afterwards sends nothing to
        // the shell.
        other.reset();
        shell.calls.clear();
        for (auto id : timers) fire_timer(id);
        EXPECT_TRUE(shell.calls.empty());
    });
}

// ---- Beside a fake Explorer ----

class AppBarsBesideExplorer : public AppBars {
protected:
    // Each test starts a fake Explorer session with a primary and a secondary tray window; the
    // assertion ends the test if the session cannot start.
    void SetUp() override {
        AppBars::SetUp();
        ASSERT_TRUE(explorer_session.start());
        fake_tray = explorer_session.tray();
        fake_secondary = explorer_session.secondary();
    }

    // Each thread gets a recovery file in the test's own folder, and the work-area state is reset
    // so no earlier test's verifications carry over.
    void on_explorer_thread(const std::function<void(appbar_tests::FakeShell&)>& body) {
        on_thread([&](appbar_tests::FakeShell& shell) {
            explorer::set_recovery_file_for_thread(dir.file("explorer-taskbar-state"));
            appbar::reset_work_area_state_for_tests();
            body(shell);
        });
    }

    tray_tests::FakeExplorerSession explorer_session;
    tests::TempDir dir;
    HWND fake_tray = nullptr;
    HWND fake_secondary = nullptr;
};

// Searching after a tray window passes it over and finds no other. The primary tray is 30 high at
// the bottom, the secondary 30 high just above it; a null window in the list adds no rectangle.
TEST_F(AppBarsBesideExplorer, ExplorersTaskbarWindowsAreFound) {
    on_explorer_thread([&](appbar_tests::FakeShell& shell) {
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        EXPECT_EQ(appbar::find_explorer_tray_window(nullptr), fake_tray);
        EXPECT_EQ(appbar::find_explorer_tray_window(fake_tray), nullptr) << "passed over, and no other";
        EXPECT_EQ(appbar::find_secondary_tray_windows(), std::vector<HWND>{fake_secondary});
        EXPECT_EQ(appbar::explorer_taskbar_rects(fake_tray, {nullptr, fake_secondary}),
                  (std::vector<PixelRect>{{0, height - 30, width, height}, {0, height - 60, width, height - 30}}));
        EXPECT_EQ(appbar::explorer_taskbar_rects(nullptr, {}), std::vector<PixelRect>{});

        // Each call sends ABM_SETSTATE with ABS_AUTOHIDE to the window given, a null one included.
        appbar::explorer_taskbar_state(nullptr);
        appbar::explorer_taskbar_state(fake_tray);
        ASSERT_EQ(shell.calls.size(), 2u);
        EXPECT_EQ(shell.calls[0].message, static_cast<std::uint32_t>(ABM_SETSTATE));
        EXPECT_EQ(shell.calls[0].data.window, fake_tray);
        EXPECT_EQ(shell.calls[0].data.lparam, ABS_AUTOHIDE);
        EXPECT_EQ(shell.calls[1].data.window, nullptr);
    });
}

// While Explorer's taskbar is hidden, a shell inset equal to that taskbar's 30 px on the same edge
// is put down to the hidden taskbar: the bar takes its desired rectangle, and the ABM_SETPOS
// answer (desired moved in by 30 again) is logged but not followed.
TEST_F(AppBarsBesideExplorer, SpaceKeptForExplorersHiddenTaskbarIsTakenBack) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const PixelRect screen{0, 0, width, height};
    const PixelRect desired{0, height - 30, width, height};
    const PixelRect offered{0, height - 60, width, height - 30};
    on_explorer_thread([&](appbar_tests::FakeShell& shell) {
        auto helper = ExplorerHelper::create();
        auto manager = AppBarManager::create(helper);
        helper->set_explorer_taskbar_hidden(true);
        ASSERT_TRUE(helper->hiding());

        // Explorer's hidden taskbar (30 high, at the bottom) explains an
        // inset of 30: the bar goes to the screen's edge whatever the shell
        // set, and the work area gets checked.
        shell.query_inset = 30;
        shell.set_inset = 30;
        tests::LogCapture log;
        TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        const HWND window = b.window.hwnd();
        const auto lines = appbar_lines(log);
        // Four lines: the first move, creation, the taskbar line, the placement; no second move,
        // since the bar stays where it is.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], fmt::format("AppBarManager: The shell kept 30 px for the Windows taskbar at {}, which "
                                        "Tallowin hides; using the screen edge",
                                        tlx::to_string(desired)));
        EXPECT_EQ(lines[3], placed_line(window, desired, offered, desired, offered))
            << "the line shows what the shell set";
        EXPECT_EQ(b.bar->position(), desired);
        EXPECT_EQ(window_rect(window), desired);
        // One work-area check is pending for this window, on a 1500 ms dispatcher timer.
        const auto pending = appbar::pending_verifications();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].window, window);
        EXPECT_EQ(dispatcher::armed_interval(pending[0].timer), 1500u);

        // Placing again while one is pending starts no second verification.
        b.bar->set_position({0, 0, 10, 10});
        b.bar->update_position();
        EXPECT_EQ(appbar::pending_verifications().size(), 1u);
        EXPECT_EQ(b.bar->position(), desired);

        // More than the hidden taskbar explains: the shell's place holds.
        log.clear();
        // 33 px is more than the 30 px taskbar explains, so the shell's offer holds: height-63 to
        // height-33, kept as set_inset is 0.
        shell.query_inset = 33;
        shell.set_inset = 0;
        b.bar->update_position();
        EXPECT_EQ(appbar_lines(log)[0],
                  "AppBarManager: The shell moved the bar in by 33 px on the Bottom edge (other app bars there)");
        EXPECT_EQ(b.bar->position(), (PixelRect{0, height - 63, width, height - 33}));

        // Explorer's taskbar hidden again: the manager was told, and re-places its bars.
        shell.query_inset = 0;
        SendMessageW(fake_tray, fake_explorer::show_again, 0, 0);
        helper->hide_taskbars_again();
        EXPECT_TRUE(manager->replace_pending());
        ASSERT_EQ(manager->replace_timers().size(), 2u);
        fire_timer(manager->replace_timers()[1]);
        EXPECT_EQ(b.bar->position(), desired);

        // Not hiding: the same inset is the shell's business.
        helper->set_explorer_taskbar_hidden(false);
        log.clear();
        shell.query_inset = 30;
        shell.set_inset = 30;
        b.bar->set_height(31);
        b.bar->update_position();
        EXPECT_EQ(appbar_lines(log)[0],
                  "AppBarManager: The shell moved the bar in by 30 px on the Bottom edge (other app bars there)");
        EXPECT_EQ(b.bar->position(), (PixelRect{0, height - 91, width, height - 60}));

        // Explorer's taskbar along another edge explains nothing.
        helper->set_explorer_taskbar_hidden(true);
        log.clear();
        TestBar top(manager, test_screen(screen), AppBarEdge::Top, AppBarMode::Normal, 30);
        EXPECT_EQ(appbar_lines(log)[2],
                  "AppBarManager: The shell moved the bar in by 30 px on the Top edge (other app bars there)");
        helper->set_explorer_taskbar_hidden(false);
        shell.calls.clear();
    });
}

}  // namespace
