// The work area: set for real by the program as the shell and given back,
// and, when it is not the shell, the verification that makes it end at a bar
// (with the monitor's work area given by the test, as Wine's monitor
// information does not follow SPI_SETWORKAREA).

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "appbar_test_support.h"
#include "shell/appbars/appbar.h"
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
using tests::fire_timer;
using tlx::PixelRect;
using tray_tests::test_ticks;
using tray_tests::ticks;

PixelRect system_work_area() {
    RECT r{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
    return {r.left, r.top, r.right, r.bottom};
}

// Puts the desktop's work area back as it was.
class WorkAreaKeeper {
public:
    // Saves the work area at construction, and the destructor writes it back. ShellWorkArea
    // declares `keeper` after `lock`, so the lock is taken before the save, and the restore runs
    // before the lock is released.
    WorkAreaKeeper() : saved_(system_work_area()) {}
    ~WorkAreaKeeper() {
        RECT r{saved_.left, saved_.top, saved_.right, saved_.bottom};
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &r, 0);
    }
    // Copying is deleted so that a single object restores the saved rectangle; two copies would
    // each write it back at destruction.
    WorkAreaKeeper(const WorkAreaKeeper&) = delete;
    WorkAreaKeeper& operator=(const WorkAreaKeeper&) = delete;

private:
    PixelRect saved_;
};

// Shell mode is switched on before each test body and off after it, so every bar in these tests
// writes the work area itself rather than sending to a shell.
class ShellWorkArea : public testing::Test {
protected:
    void SetUp() override { app::set_running_as_shell(true); }
    void TearDown() override { app::set_running_as_shell(false); }

    tests::DesktopLock lock{tests::DesktopLock::work_area};
    WorkAreaKeeper keeper;
};

TEST_F(ShellWorkArea, BarsReserveTheirEdgeAndGiveItBack) {
    tests::run_on_new_thread([] {
        ShellScope shell_scope;
        tests::SettingsScope settings;
        // `at(0)` throws when there is no screen, so the test needs at least one display.
        const auto screen = screens::all_screens().at(0);
        const PixelRect b = screen.bounds;
        auto manager = AppBarManager::create(ExplorerHelper::create());

        // A 30-pixel bottom bar: the work area ends 30 pixels higher.
        TestBar bottom(manager, screen, AppBarEdge::Bottom, AppBarMode::Normal, 30);
        EXPECT_EQ(bottom.bar->callback_message(), 0u) << "as the shell the registration gives 0";
        EXPECT_TRUE(manager->is_registered(*bottom.bar));
        // With a single 30-pixel bottom bar, only the bottom edge moves: b.bottom - 30.
        EXPECT_EQ(system_work_area(), (PixelRect{b.left, b.top, b.right, b.bottom - 30}));
        // The first registration records the monitor, its bounds and the work area it had before
        // any bar reserved space.
        EXPECT_EQ(manager->saved_work_areas(),
                  (std::vector<AppBarManager::SavedWorkArea>{{screen.monitor, screen.bounds, screen.work_area}}));

        // Two bottom bars and a left one count; AutoHide and None bars, and
        // bars on another screen, do not.
        auto elsewhere_screen = screen;
        // Changing only the device name makes this record another screen, so its 40-pixel top bar
        // must leave this screen's work area alone.
        elsewhere_screen.device_name = "\\\\.\\DISPLAY9";
        TestBar elsewhere(manager, elsewhere_screen, AppBarEdge::Top, AppBarMode::Normal, 40);
        TestBar second(manager, screen, AppBarEdge::Bottom, AppBarMode::Normal, 20);
        TestBar left(manager, screen, AppBarEdge::Left, AppBarMode::Normal, 50);
        TestBar hidden(manager, screen, AppBarEdge::Top, AppBarMode::AutoHide, 40);
        TestBar plain(manager, screen, AppBarEdge::Right, AppBarMode::None, 40);
        // Bottom bars stack, 30 + 20 = 50, and the left bar takes 50. The AutoHide top bar (40)
        // and the None right bar (40) reserve nothing, which gives {left + 50, top, right, bottom
        // - 50}.
        const PixelRect expected{b.left + 50, b.top, b.right, b.bottom - 50};
        EXPECT_EQ(manager->work_area_for(screen), expected);
        EXPECT_EQ(system_work_area(), expected);

        // A bar's move sets the work area again.
        bottom.bar->set_height(45);
        EXPECT_TRUE(bottom.bar->update_position());
        // The bottom bar grows from 30 to 45, so the stacked bottom edge becomes 45 + 20 = 65.
        EXPECT_EQ(system_work_area(), (PixelRect{b.left + 50, b.top, b.right, b.bottom - 65}));

        // The first saved work area of a monitor stays.
        auto changed = screen;
        // This work area is arbitrary; the saved entry must keep the value recorded at the first
        // registration.
        changed.work_area = {1, 2, 3, 4};
        ASSERT_TRUE(manager->update_work_area(changed).ok());
        EXPECT_EQ(manager->saved_work_areas().size(), 1u);
        EXPECT_EQ(manager->saved_work_areas()[0].work_area, screen.work_area);

        // Removal gives the space back.
        left.bar->unregister_bar();
        second.bar->unregister_bar();
        // Only the 45-pixel bottom bar is left, and the left edge is free again.
        EXPECT_EQ(system_work_area(), (PixelRect{b.left, b.top, b.right, b.bottom - 45}));
        bottom.bar->unregister_bar();
        elsewhere.bar->unregister_bar();
        // With every bar gone, the work area is the full bounds.
        EXPECT_EQ(system_work_area(), b);
        EXPECT_TRUE(shell_scope.shell.calls.empty()) << "as the shell nothing is sent to a shell";

        // At shutdown each screen gets its saved work area back.
        bottom.bar->register_bar();
        // Registering again reserves the 45 pixels, so the restore below has something to undo.
        EXPECT_EQ(system_work_area(), (PixelRect{b.left, b.top, b.right, b.bottom - 45}));
        manager->restore_work_areas();
        // The restore writes the saved work area, not the bounds.
        EXPECT_EQ(system_work_area(), screen.work_area);
        // A monitor without a saved work area gets its bounds.
        auto fresh = AppBarManager::create(ExplorerHelper::create());
        // A new manager has no saved entry, so its restore falls back to the monitor's bounds.
        fresh->restore_work_areas();
        EXPECT_EQ(system_work_area(), b);
    });
}

// The display mode changed while the program ran: the work area it saved at
// the old size belongs to no screen there is now.
TEST_F(ShellWorkArea, AfterAModeChangeTheScreenGetsItsBoundsBack) {
    tests::run_on_new_thread([] {
        ShellScope shell_scope;
        tests::SettingsScope settings;
        const auto screen = screens::all_screens().at(0);
        const PixelRect b = screen.bounds;
        auto manager = AppBarManager::create(ExplorerHelper::create());
        // The bar's record as it was read at the old size.
        auto before = screen;
        // A 640x480 record with a 30-pixel strip at the bottom. The saved entry's bounds then
        // match no current screen, so the restore uses the real bounds `b` rather than the saved
        // work area.
        before.bounds = {b.left, b.top, b.left + 640, b.top + 480};
        before.work_area = {b.left, b.top, b.left + 640, b.top + 450};
        TestBar bottom(manager, before, AppBarEdge::Bottom, AppBarMode::Normal, 30);
        ASSERT_EQ(manager->saved_work_areas().size(), 1u);

        manager->restore_work_areas();
        EXPECT_EQ(system_work_area(), b);
    });
}

// ---- Not the shell: the verification ----

PixelRect fake_work_area;
// These globals are read and written by read_fake and write_fake. They persist across tests, so
// WorkAreaVerification::SetUp resets them.
bool writer_fails = false;
bool writer_ignored = false;  // Windows "accepts" but keeps its work area
std::vector<PixelRect> written;
bool reader_fails = false;

// The monitor handle is ignored. When `reader_fails` is set the read gives no value, which the log
// shows as None.
std::optional<PixelRect> read_fake(HMONITOR) {
    if (reader_fails) return std::nullopt;
    return fake_work_area;
}
// Every call is appended to `written` before the outcome is chosen, so refused and ignored writes
// still count. On failure the function returns before `fake_work_area` changes.
tlx::Result<void> write_fake(const PixelRect& rect) {
    written.push_back(rect);
    if (writer_fails) return tlx::fail("Access is denied. (0x80070005)", 0x80070005);
    if (!writer_ignored) fake_work_area = rect;
    return {};
}

class WorkAreaVerification : public testing::Test {
protected:
    // Shell mode is off, because verification runs only for a bar that is not the shell.
    void SetUp() override {
        app::set_running_as_shell(false);
        // 50000 is the clock's starting tick; it appears as the time of the first recorded fix,
        // {window, 50000}.
        ticks = 50000;
        writer_fails = writer_ignored = reader_fails = false;
        written.clear();
        // The fake Explorer session supplies the tray window that the re-auto-hide request must
        // target.
        ASSERT_TRUE(explorer_session.start());
        fake_tray = explorer_session.tray();
    }

    // Runs the body on a thread of its own: the fake shell, clock and work
    // area in place, Explorer's taskbar hidden by `helper`, whose manager
    // is `manager`.
    void on_thread(const std::function<void(appbar_tests::FakeShell&)>& body) {
        // The lambda captures by reference, which is sound because run_on_new_thread is waited on
        // inside this call. The body then sees the fixture's members and the thread-local hooks
        // set below.
        tests::run_on_new_thread([&] {
            ShellScope scope;
            tests::SettingsScope settings;
            explorer::set_tick_source_for_thread(&test_ticks);
            explorer::set_appbar_sender_for_thread(&quiet_explorer_sender);
            explorer::set_recovery_file_for_thread(dir.file("explorer-taskbar-state"));
            // These hooks send the code's work-area reads and writes to read_fake and write_fake
            // on this thread only. They are cleared at the end so no later test reaches them.
            appbar::set_work_area_functions_for_thread(&read_fake, &write_fake);
            appbar::reset_work_area_state_for_tests();
            helper = ExplorerHelper::create();
            manager = AppBarManager::create(helper);
            // Verification acts only while Explorer's taskbar is hidden; the NothingToDo test
            // shows that unhiding it stops any change.
            helper->set_explorer_taskbar_hidden(true);
            body(scope.shell);
            helper->set_explorer_taskbar_hidden(false);
            // The manager is released before the helper that was passed to it, after the taskbar
            // has been shown again.
            manager.reset();
            helper.reset();
            appbar::set_work_area_functions_for_thread(nullptr, nullptr);
        });
    }

    // A bottom bar placed at the screen's edge although the shell kept the
    // space of Explorer's hidden taskbar; its verification is pending.
    std::unique_ptr<TestBar> corrected_bar(appbar_tests::FakeShell& shell) {
        // A 30-pixel inset in the shell's answer stands for Explorer keeping its taskbar's space.
        // Resetting it to 0 afterwards keeps later placements unaffected unless a test sets it
        // again.
        shell.query_inset = 30;
        auto bar = std::make_unique<TestBar>(manager, appbar_tests::test_screen(screen), AppBarEdge::Bottom,
                                             AppBarMode::Normal, 30);
        shell.query_inset = 0;
        return bar;
    }

    tray_tests::FakeExplorerSession explorer_session;
    tests::TempDir dir;
    HWND fake_tray = nullptr;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const PixelRect screen{0, 0, width, height};
    // With H the screen height, the 30-pixel bar's top is at H - 30. `gap` ends 30 pixels above
    // that, at H - 60, and `fixed` ends exactly at the bar, at H - 30.
    const PixelRect gap{0, 0, width, height - 60};  // keeps Explorer's 30 pixels above the bar
    const PixelRect fixed{0, 0, width, height - 30};
    std::shared_ptr<ExplorerHelper> helper;
    std::shared_ptr<AppBarManager> manager;
};

TEST_F(WorkAreaVerification, TheWorkAreaIsMadeToEndAtTheBar) {
    on_thread([&](appbar_tests::FakeShell& shell) {
        // The read gives `gap`, so firing the pending verification finds space to reclaim.
        fake_work_area = gap;
        auto b = corrected_bar(shell);
        const HWND window = b->window.hwnd();
        const auto pending = appbar::pending_verifications();
        ASSERT_EQ(pending.size(), 1u);
        shell.calls.clear();
        tests::LogCapture log;
        // Firing the pending timer runs the verification. It logs, writes `fixed` once and removes
        // the pending entry.
        fire_timer(pending[0].timer);
        EXPECT_TRUE(appbar::pending_verifications().empty());
        EXPECT_EQ(log.take(),
                  (std::vector<std::string>{
                      fmt::format("Info: AppBarManager: The work area {} still keeps the hidden Windows taskbar's "
                                  "space; making it end at the bar: {}",
                                  tlx::to_string(gap), tlx::to_string(fixed)),
                      fmt::format("Info: AppBarManager: Work area now Some({})", tlx::to_string(fixed))}));
        EXPECT_EQ(written, std::vector<PixelRect>{fixed});
        ASSERT_EQ(shell.calls.size(), 1u) << "Explorer's taskbar is asked to auto-hide again";
        EXPECT_EQ(shell.calls[0].message, static_cast<std::uint32_t>(ABM_SETSTATE));
        EXPECT_EQ(shell.calls[0].data.window, fake_tray);
        EXPECT_EQ(shell.calls[0].data.lparam, ABS_AUTOHIDE);
        // The fix is recorded with the bar's window and the tick at which it was made, 50000.
        EXPECT_EQ(appbar::recent_work_area_fixes(), (std::vector<std::pair<HWND, std::uint32_t>>{{window, 50000}}));
        const auto check = appbar::last_work_area_check();
        ASSERT_TRUE(check.has_value());
        // A follow-up check is armed for 3000 ms. Firing it reads `fixed` back and logs that the
        // change was kept.
        EXPECT_EQ(dispatcher::armed_interval(*check), 3000u);
        fire_timer(*check);
        EXPECT_EQ(log.take(), (std::vector<std::string>{fmt::format("Info: AppBarManager: The work area {} was kept",
                                                                    tlx::to_string(fixed))}));

        // The shell keeps the space again within 10 seconds: not changed again.
        fake_work_area = gap;
        // 50000 + 9999 = 59999, still less than 10000 ticks after the fix, so the repeated gap is
        // only logged at Debug level and no second write happens.
        ticks += 9999;
        shell.query_inset = 30;
        // Moving the bar while the shell again answers with a 30-pixel inset queues a new pending
        // verification.
        b->bar->set_position({0, 0, 10, 10});
        b->bar->update_position();
        ASSERT_EQ(appbar::pending_verifications().size(), 1u);
        log.clear();
        fire_timer(appbar::pending_verifications()[0].timer);
        EXPECT_EQ(log.take(), (std::vector<std::string>{fmt::format(
                                  "Debug: AppBarManager: The work area {} keeps space beside the bar again; not "
                                  "changed again so soon",
                                  tlx::to_string(gap))}));
        EXPECT_EQ(written.size(), 1u);

        // 10 seconds later it is.
        ticks += 1;
        AppBarManager::verify_work_area(b->bar, helper, window);
        EXPECT_EQ(written.size(), 2u);
        EXPECT_EQ(appbar::recent_work_area_fixes(), (std::vector<std::pair<HWND, std::uint32_t>>{{window, 60000}}));
    });
}

TEST_F(WorkAreaVerification, WindowsThatDoNotKeepTheChangeAreReported) {
    on_thread([&](appbar_tests::FakeShell& shell) {
        auto b = corrected_bar(shell);
        const HWND window = b->window.hwnd();
        tests::LogCapture log;

        // Accepted, but the work area stays as it was.
        fake_work_area = gap;
        // The write is accepted but `fake_work_area` stays `gap`. The read-back then differs from
        // the request and is logged as "not what was asked".
        writer_ignored = true;
        AppBarManager::verify_work_area(b->bar, helper, window);
        auto lines = log.take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], fmt::format("Info: AppBarManager: Work area now Some({}) (not what was asked)",
                                        tlx::to_string(gap)));
        // The follow-up check still reads `gap`, so it warns with both the value read and the
        // value asked for.
        fire_timer(*appbar::last_work_area_check());
        EXPECT_EQ(log.take(), (std::vector<std::string>{fmt::format(
                                  "Warning: AppBarManager: The work area went back to Some({}) (asked for {})",
                                  tlx::to_string(gap), tlx::to_string(fixed))}));
        // The check is called directly. The first call reads `gap`; with the reader failing, the
        // second reports None.
        AppBarManager::check_work_area_kept(fixed, nullptr);
        reader_fails = true;
        AppBarManager::check_work_area_kept(fixed, nullptr);
        EXPECT_EQ(log.take().back(),
                  fmt::format("Warning: AppBarManager: The work area went back to None (asked for {})",
                              tlx::to_string(fixed)));
        reader_fails = false;

        // Refused: the fix still counts, no check follows.
        ticks += 10000;
        writer_fails = true;
        const auto check_before = appbar::last_work_area_check();
        AppBarManager::verify_work_area(b->bar, helper, window);
        lines = log.take();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1],
                  "Warning: AppBarManager: Windows did not change the work area: Access is denied. (0x80070005)");
        // A refused write arms no follow-up check, yet the fix record still moves to the current
        // tick, 60000.
        EXPECT_EQ(appbar::last_work_area_check(), check_before);
        EXPECT_EQ(appbar::recent_work_area_fixes().back().second, 60000u);
    });
}

TEST_F(WorkAreaVerification, NothingToDo) {
    on_thread([&](appbar_tests::FakeShell& shell) {
        // The work area already ends at the bar, so the queued verification only removes itself
        // and logs nothing.
        fake_work_area = fixed;
        auto b = corrected_bar(shell);
        const HWND window = b->window.hwnd();
        tests::LogCapture log;
        fire_timer(appbar::pending_verifications().at(0).timer);
        EXPECT_TRUE(appbar::pending_verifications().empty());
        EXPECT_TRUE(log.texts().empty()) << "the work area ends at the bar";
        struct Case {
            const char* name;
            std::function<void()> arrange;
        };
        // Each arrange step stays in effect for the cases after it. The later cases therefore also
        // carry the earlier conditions (for example, the reader still fails), and in every case
        // nothing may be written, logged or recorded.
        const Case cases[] = {
            {"the work area overlaps the bar", [&] { fake_work_area = screen; }},
            {"the monitor cannot be read", [&] { fake_work_area = gap; reader_fails = true; }},
            {"Explorer's taskbar is no longer hidden", [&] { helper->set_explorer_taskbar_hidden(false); }},
            {"the bar became AutoHide", [&] { b->bar->set_auto_hide(true); }},
        };
        for (const auto& c : cases) {
            c.arrange();
            log.clear();
            AppBarManager::verify_work_area(b->bar, helper, window);
            EXPECT_TRUE(written.empty()) << c.name;
            EXPECT_TRUE(log.texts().empty()) << c.name;
            EXPECT_TRUE(appbar::recent_work_area_fixes().empty()) << c.name;
        }

        // A bar that is gone: only its pending entry goes.
        b->bar->set_auto_hide(false);
        helper->set_explorer_taskbar_hidden(true);
        reader_fails = false;
        fake_work_area = gap;
        // Assigning to `b` destroys the previous TestBar and places a new one, which queues one
        // verification.
        b = corrected_bar(shell);
        const auto pending = appbar::pending_verifications();
        ASSERT_EQ(pending.size(), 1u);
        // The bar is destroyed while its verification is pending. The timer then only removes the
        // entry and writes nothing.
        b.reset();
        fire_timer(pending[0].timer);
        EXPECT_TRUE(appbar::pending_verifications().empty());
        EXPECT_TRUE(written.empty());
    });
}

TEST_F(WorkAreaVerification, NoVerificationAsTheShell) {
    on_thread([&](appbar_tests::FakeShell& shell) {
        fake_work_area = gap;
        shell.query_inset = 30;
        TestBar b(manager, appbar_tests::test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30, false);
        // Shell mode is switched on only around place_bar. Placement made as the shell queues no
        // verification even though the inset says space is kept.
        app::set_running_as_shell(true);
        manager->place_bar(b.bar);
        app::set_running_as_shell(false);
        EXPECT_TRUE(appbar::pending_verifications().empty());
    });
}

}  // namespace
