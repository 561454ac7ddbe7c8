// A bar window's messages: the shell's notifications, moves (also by another
// program), activation, display, device, DPI and setting changes.

#include <windows.h>
#include <dbt.h>
#include <shellapi.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "helpers/screen_window.h"
#include "appbar_test_support.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/environment.h"
#include "shell/tray/explorer.h"
#include "shell/runtime/shell_mode.h"
#include "base/text.h"
#include "support/desktop_lock.h"
#include "support/foreign_messages.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "../tray/tray_test_support.h"

namespace {

using appbar_tests::FakeShell;
using appbar_tests::quiet_explorer_sender;
using appbar_tests::ShellScope;
using appbar_tests::TestBar;
using appbar_tests::test_screen;
using appbar_tests::window_rect;
using tlx::PixelRect;

// The test screen is 1920 by 1080, and bottom_rect is where a 30-pixel bottom bar sits at scale 1:
// rows 1080 - 30 = 1050 to 1080.
const PixelRect screen{0, 0, 1920, 1080};
const PixelRect bottom_rect{0, 1050, 1920, 1080};

// The desktop's work area is left alone.
tlx::Result<void> ignore_work_area(const PixelRect&) {
    // on_thread passes this as the second work-area function, with nullptr as the first, for the
    // test's thread.
    return {};
}

// SetUp and TearDown both clear running-as-shell, so a test that switches it on and then fails an
// expectation does not carry it into the next test.
class AppBarWindowMessages : public testing::Test {
protected:
    void SetUp() override { app::set_running_as_shell(false); }
    void TearDown() override { app::set_running_as_shell(false); }

    // The appbar message function, the Explorer sender and the work-area functions are set per
    // thread, so each test body runs on a thread of its own where only these fakes answer. A
    // failed ASSERT in body returns only from body, so the work-area functions are still cleared
    // afterwards.
    static void on_thread(const std::function<void(FakeShell&)>& body) {
        tests::run_on_new_thread([&] {
            // This is built first and destroyed last, so the fake shell answers every appbar
            // message the body and its bars send, including those sent while the bars are torn
            // down.
            ShellScope scope;
            tests::SettingsScope settings;
            explorer::set_appbar_sender_for_thread(&quiet_explorer_sender);
            appbar::set_work_area_functions_for_thread(nullptr, &ignore_work_area);
            body(scope.shell);
            appbar::set_work_area_functions_for_thread(nullptr, nullptr);
        });
    }

    // Handles one message the way the taskbar's hook does.
    static bool handle(const TestBar& b, unsigned message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0) {
        // This calls the bar's message handling directly, without the window or its hook, so
        // BarWindow::answers does not record these calls. The result tells whether the message was
        // handled.
        return AppBarWindow::handle_message(b.taskbar, message, wparam, lparam);
    }
};

TEST_F(AppBarWindowMessages, TheShellsNotifications) {
    on_thread([](FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        // A Normal bar that TestBar registered has a callback message. The auto-hide bar below has
        // none.
        const UINT callback = b.bar->callback_message();
        ASSERT_NE(callback, 0u);
        shell.calls.clear();
        // With an inset of 10, the shell answers a bottom bar's ABM_QUERYPOS of {0,1050,1920,1080}
        // with {0,1040,1920,1070}. set_inset stays 0, so ABM_SETPOS keeps that rectangle, and that
        // is the position checked below.
        shell.query_inset = 10;

        // Through the window and its hook: handled, answered 0.
        EXPECT_EQ(SendMessageW(b.window.hwnd(), callback, 1 /* ABN_POSCHANGED */, 0), 0);
        // BarWindow records a message only if it is at or above WM_USER or is one of a few listed
        // messages. The callback is recorded here, and its answer is 0 rather than empty.
        EXPECT_EQ(b.window.answers.back(), (std::pair<unsigned, std::optional<std::intptr_t>>{callback, 0}));
        EXPECT_EQ(shell.messages(), (std::vector<std::uint32_t>{ABM_QUERYPOS, ABM_SETPOS, ABM_WINDOWPOSCHANGED}))
            << "the bar moved its window and told the shell";
        EXPECT_EQ(b.bar->position(), (PixelRect{0, 1040, 1920, 1070}));

        shell.calls.clear();
        b.taskbar->calls.clear();
        // For ABN_WINDOWARRANGE, lparam 1 becomes set_hidden_for_arrange true and lparam 0 becomes
        // false. Both count as handled.
        EXPECT_TRUE(handle(b, callback, 3 /* ABN_WINDOWARRANGE */, 1));
        EXPECT_TRUE(handle(b, callback, 3, 0));
        EXPECT_EQ(b.taskbar->calls,
                  (std::vector<std::string>{"set_hidden_for_arrange true", "set_hidden_for_arrange false"}));
        b.taskbar->calls.clear();
        // ABN_STATECHANGE and ABN_FULLSCREENAPP are handled, yet they call neither the taskbar nor
        // the shell.
        EXPECT_TRUE(handle(b, callback, 0 /* ABN_STATECHANGE */, 0));
        EXPECT_TRUE(handle(b, callback, 2 /* ABN_FULLSCREENAPP */, 1));
        EXPECT_TRUE(b.taskbar->calls.empty());
        EXPECT_TRUE(shell.calls.empty());

        // A bar that never registered has no callback message.
        TestBar hidden(manager, test_screen(screen), AppBarEdge::Top, AppBarMode::AutoHide, 30);
        EXPECT_FALSE(handle(hidden, callback, 1, 0));
        // Message 0 is also refused, so the bar's missing callback is never matched against a
        // message numbered 0.
        EXPECT_FALSE(handle(hidden, 0, 1, 0));
        EXPECT_TRUE(shell.calls.empty());

        // The taskbar is gone: nothing is handled.
        b.taskbar->bar = nullptr;
        // appbar_window() now returns null, so even the bar's own callback goes unhandled.
        EXPECT_FALSE(handle(b, callback, 1, 0));
        auto gone = std::make_unique<TestBar>(manager, test_screen(screen), AppBarEdge::Top, AppBarMode::None, 30);
        const std::weak_ptr<appbar::Taskbar> weak = gone->taskbar;
        gone.reset();
        // Once the taskbar is destroyed the weak pointer has expired, and WM_DISPLAYCHANGE goes
        // unhandled here, although a live bar handles it.
        EXPECT_FALSE(AppBarWindow::handle_message(weak, WM_DISPLAYCHANGE, 0, 0));
    });
}

TEST_F(AppBarWindowMessages, ActivationIsPassedToTheShellForRegisteredBars) {
    on_thread([](FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar normal(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        TestBar hidden(manager, test_screen(screen), AppBarEdge::Top, AppBarMode::AutoHide, 30);
        // With finish_set_up false the bar is never placed or registered, and it is left marked as
        // setting up.
        TestBar unregistered(manager, test_screen(screen), AppBarEdge::Left, AppBarMode::Normal, 30, false);
        shell.calls.clear();
        // WM_ACTIVATE is left unhandled either way. Both activation and deactivation are still
        // passed to the shell as ABM_ACTIVATE.
        EXPECT_FALSE(handle(normal, WM_ACTIVATE, WA_ACTIVE));
        EXPECT_FALSE(handle(normal, WM_ACTIVATE, WA_INACTIVE));
        ASSERT_EQ(shell.messages(), (std::vector<std::uint32_t>{ABM_ACTIVATE, ABM_ACTIVATE}));
        EXPECT_EQ(shell.calls[0].data.window, normal.window.hwnd());
        // The first ABM_ACTIVATE, for WA_ACTIVE, carries lparam 1.
        EXPECT_EQ(shell.calls[0].data.lparam, 1);

        shell.calls.clear();
        // None of these send ABM_ACTIVATE: an auto-hide bar, a bar that never registered, a
        // closing bar, or a bar while this program runs as the shell.
        EXPECT_FALSE(handle(hidden, WM_ACTIVATE, WA_ACTIVE));
        EXPECT_FALSE(handle(unregistered, WM_ACTIVATE, WA_ACTIVE));
        normal.bar->set_closing(true);
        EXPECT_FALSE(handle(normal, WM_ACTIVATE, WA_ACTIVE));
        normal.bar->set_closing(false);
        app::set_running_as_shell(true);
        EXPECT_FALSE(handle(normal, WM_ACTIVATE, WA_ACTIVE));
        app::set_running_as_shell(false);
        EXPECT_TRUE(shell.calls.empty());
    });
}

TEST_F(AppBarWindowMessages, PositionTracking) {
    on_thread([](FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        const HWND window = b.window.hwnd();
        // The messages are handed over directly; the bar moves no window.
        b.bar->set_window(nullptr);
        // Each case gives the WINDOWPOS the bar is told of. It also gives whether the bar is
        // closing and whether the program runs as the shell. Then come what it should answer, the
        // position it tracks, how many ABM_WINDOWPOSCHANGED it sends, and whether it treats the
        // move as foreign and puts itself back.
        struct Case {
            const char* name;
            WINDOWPOS pos;
            bool shell_mode;
            bool closing;
            bool handled;
            PixelRect tracked;           // the position right after the message
            std::size_t pos_changed;     // ABM_WINDOWPOSCHANGED sent
            bool repositioned;
        };
        const UINT both = SWP_NOMOVE | SWP_NOSIZE;
        // Worked cases: "resized in place" keeps top 1050 and takes cy 40, giving bottom 1090.
        // "moved by somebody else" keeps the height of 30 at y 1040, giving {0,1040,1920,1070}.
        // With both SWP_NOMOVE and SWP_NOSIZE the message is ignored, whatever its coordinates.
        const Case cases[] = {
            {"a z-order change", {window, HWND_TOP, 5, 5, 7, 7, both}, false, false, false, bottom_rect, 0, false},
            {"the same place", {window, nullptr, 0, 1050, 1920, 30, 0}, false, false, false, bottom_rect, 0, false},
            {"resized in place", {window, nullptr, 0, 1050, 1920, 40, SWP_NOMOVE}, false, false, false,
             {0, 1050, 1920, 1090}, 1, false},
            {"moved by somebody else", {window, nullptr, 0, 1040, 0, 0, SWP_NOSIZE}, false, false, true,
             {0, 1040, 1920, 1070}, 1, true},
            {"moved and resized", {window, nullptr, 5, 1000, 100, 20, 0}, false, false, true, {5, 1000, 105, 1020}, 1,
             true},
            {"moved while closing", {window, nullptr, 0, 1040, 0, 0, SWP_NOSIZE}, false, true, true,
             {0, 1040, 1920, 1070}, 0, true},
            {"moved, as the shell", {window, nullptr, 0, 1040, 0, 0, SWP_NOSIZE}, true, false, true,
             {0, 1040, 1920, 1070}, 0, true},
        };
        for (const auto& c : cases) {
            // Every case starts from bottom_rect, so the tracked and logged "from" rectangles are
            // measured against the same place.
            b.bar->set_position(bottom_rect);
            b.bar->set_closing(c.closing);
            app::set_running_as_shell(c.shell_mode);
            shell.calls.clear();
            tests::LogCapture log;
            // handle gets a pointer to this copy, so the const case table is never written
            // through.
            WINDOWPOS pos = c.pos;
            EXPECT_EQ(handle(b, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos)), c.handled) << c.name;
            EXPECT_EQ(shell.count(ABM_WINDOWPOSCHANGED), c.pos_changed) << c.name;
            const auto texts = log.texts();
            if (c.repositioned) {
                ASSERT_FALSE(texts.empty()) << c.name;
                // The first log line names the x,y the window was moved to.
                EXPECT_EQ(texts[0], fmt::format("AppBarWindow: Repositioning due to unexpected move to {},{}", c.pos.x,
                                                c.pos.y))
                    << c.name;
                // The last line logs the move back to bottom_rect, from the rectangle tracked
                // after the foreign move, in top, left, bottom, right order.
                EXPECT_EQ(texts.back(), fmt::format("AppBarWindow: changed position (TxLxBxR) to 1050x0x1080x1920 "
                                                    "from {}x{}x{}x{}",
                                                    c.tracked.top, c.tracked.left, c.tracked.bottom, c.tracked.right))
                    << c.name;
                EXPECT_EQ(b.bar->position(), bottom_rect) << c.name << ": put back";
            } else {
                // A resize that keeps the window's place is only tracked: nothing is logged and
                // the bar is not put back.
                EXPECT_TRUE(texts.empty()) << c.name;
                EXPECT_EQ(b.bar->position(), c.tracked) << c.name;
            }
        }
        b.bar->set_closing(false);
        app::set_running_as_shell(false);

        // The bar's own move: tracked and told to the shell, never put back.
        b.bar->set_window(window);
        shell.calls.clear();
        tests::LogCapture log;
        EXPECT_TRUE(b.bar->set_position({0, 1000, 1920, 1030}));
        EXPECT_EQ(shell.count(ABM_WINDOWPOSCHANGED), 1u);
        EXPECT_EQ(log.texts(),
                  (std::vector<std::string>{
                      "AppBarWindow: changed position (TxLxBxR) to 1000x0x1030x1920 from 1050x0x1080x1920"}));
    });
}

TEST_F(AppBarWindowMessages, RaisingKeepsTheBarTopmost) {
    on_thread([](FakeShell&) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::None, 30);
        struct Case {
            bool raising;
            UINT flags;
            HWND after;
        };
        // A raising bar turns HWND_TOP into HWND_TOPMOST unless SWP_NOZORDER is set. A bar that is
        // not raising leaves the order alone. In every case the message is left unhandled.
        const Case cases[] = {{true, SWP_NOMOVE, HWND_TOPMOST}, {true, SWP_NOZORDER, HWND_TOP}, {false, 0, HWND_TOP}};
        for (const auto& c : cases) {
            b.bar->set_raising(c.raising);
            WINDOWPOS pos{b.window.hwnd(), HWND_TOP, 0, 0, 0, 0, c.flags};
            EXPECT_FALSE(handle(b, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos)));
            EXPECT_EQ(pos.hwndInsertAfter, c.after) << c.raising << " " << c.flags;
        }
    });
}

TEST_F(AppBarWindowMessages, DisplayDeviceAndDpiChanges) {
    on_thread([](FakeShell&) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        struct Case {
            const char* name;
            unsigned message;
            std::uintptr_t wparam;
            // handles is passed to set_handles_screen_changes. handled is the expected result of
            // the direct handle call.
            bool primary, closing, setting_up, handles;
            bool handled;
            std::vector<std::string> calls;
        };
        const std::string props = "update_appbar_properties";
        // WM_DISPLAYCHANGE is handled in each case, but screen_changed 1 is only called for a
        // primary, open bar that handles screen changes. DBT_DEVNODES_CHANGED does the same with
        // kind 2, and other device events go unhandled. WM_DPICHANGED is never handled and always
        // updates properties. It calls screen_changed 0 in the secondary case but not while
        // setting up or closing.
        const Case cases[] = {
            {"display, primary", WM_DISPLAYCHANGE, 32, true, false, false, true, true, {"screen_changed 1"}},
            {"display, secondary", WM_DISPLAYCHANGE, 32, false, false, false, true, true, {}},
            {"display, closing", WM_DISPLAYCHANGE, 32, true, true, false, true, true, {}},
            {"display, not handling screen changes", WM_DISPLAYCHANGE, 32, true, false, false, false, true, {}},
            {"devices, primary", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, true, false, false, true, true,
             {"screen_changed 2"}},
            {"devices, secondary", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, false, false, false, true, true, {}},
            {"another device event", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, true, false, false, true, false, {}},
            {"DPI, secondary", WM_DPICHANGED, 144, false, false, false, true, false, {props, "screen_changed 0"}},
            {"DPI, setting up", WM_DPICHANGED, 144, true, false, true, true, false, {props}},
            {"DPI, closing", WM_DPICHANGED, 144, true, true, false, true, false, {props}},
        };
        for (const auto& c : cases) {
            // A new bar for each case, on a screen that is primary or secondary as the case says.
            TestBar b(manager, test_screen(screen, c.primary), AppBarEdge::Bottom, AppBarMode::Normal, 30);
            b.bar->set_closing(c.closing);
            b.bar->set_setting_up(c.setting_up);
            b.bar->set_handles_screen_changes(c.handles);
            EXPECT_EQ(handle(b, c.message, c.wparam), c.handled) << c.name;
            EXPECT_EQ(b.taskbar->calls, c.calls) << c.name;
            if (c.message == WM_DPICHANGED) {
                // A DPI of 144 is 144 / 96 = 1.5 times the scale of 96.
                EXPECT_EQ(b.bar->scale(), 1.5) << c.name;
            }
            b.bar->unregister_bar();
        }

        // As the shell a bar being set up follows a DPI change at once.
        app::set_running_as_shell(true);
        TestBar set_up(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30, false);
        // WM_DPICHANGED carries the X DPI in the low word and the Y DPI in the high word. 120
        // gives a scale of 120 / 96 = 1.25, and as the shell even a bar still setting up calls
        // screen_changed 0.
        EXPECT_FALSE(handle(set_up, WM_DPICHANGED, 120 | (120 << 16)));
        EXPECT_EQ(set_up.taskbar->calls, (std::vector<std::string>{props, "screen_changed 0"}));
        EXPECT_EQ(set_up.bar->scale(), 1.25);
        app::set_running_as_shell(false);

        // Without an owner the bar re-reads the primary screen itself.
        TestBar orphan(manager, test_screen(screen), AppBarEdge::Top, AppBarMode::None, 30);
        // An empty owner leaves the bar with no taskbar to report to, so it handles the display
        // change on its own.
        orphan.bar->set_owner({});
        EXPECT_TRUE(handle(orphan, WM_DISPLAYCHANGE, 32));
        // The new bounds come from the real primary display, so they follow GetSystemMetrics
        // rather than the 1920 by 1080 test screen.
        EXPECT_EQ(orphan.bar->screen().bounds,
                  (PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
        EXPECT_EQ(window_rect(orphan.window.hwnd()), (PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN), 30}));
    });
}

// Any program can send or post a bar WM_DPICHANGED with any DPI: the bar
// takes no scale outside what displays have (96 to 480 DPI), as the
// program's windows take none, and a DPI of 0 counts as 96.
TEST_F(AppBarWindowMessages, DpiFromAnotherProgramStaysWithinWhatDisplaysHave) {
    on_thread([](FakeShell&) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        struct Case {
            const char* what;
            tests::ForeignMessage::Way way;
            std::uintptr_t dpi;
            double scale;
        };
        // Worked values: 0 counts as 96 and 24 is raised to 96, both giving 1.0. 0xFFFF is lowered
        // to 480, giving 480 / 96 = 5.0. 144 gives 1.5.
        const Case cases[] = {
            {"none, sent", tests::ForeignMessage::Way::send, 0, 1.0},
            {"none, posted", tests::ForeignMessage::Way::post, 0, 1.0},
            {"below any display", tests::ForeignMessage::Way::post, 24, 1.0},
            {"above any display", tests::ForeignMessage::Way::post, 0xFFFF, 5.0},
            {"a display's", tests::ForeignMessage::Way::post, 144, 1.5},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Without an owner the bar places itself.
            TestBar b(manager, test_screen(screen), AppBarEdge::Top, AppBarMode::None, 30);
            b.bar->set_owner({});
            // The helper process sends or posts the message to the bar's window, and the test
            // expects an empty string back.
            EXPECT_EQ(tests::deliver_from_another_process(
                          {{c.way, b.window.hwnd(), WM_DPICHANGED, c.dpi | (c.dpi << 16), 0}}),
                      "");
            // Posted messages are only handled when the thread pumps, so the scale is checked
            // after this.
            tests::pump_pending();
            EXPECT_EQ(b.bar->scale(), c.scale);
            // The bar spans the test screen's width, and its height is 30 times the scale: 45
            // pixels at 1.5, 150 at 5.0.
            EXPECT_EQ(window_rect(b.window.hwnd()), (PixelRect{0, 0, screen.right, static_cast<int>(30 * c.scale)}));
        }
    });
}

TEST_F(AppBarWindowMessages, SettingChanges) {
    // The user's environment gains a variable, as the system's settings add one.
    const std::string name = fmt::format("TALLOWIX_{}_APPBAR", GetCurrentProcessId());
    const std::wstring wide_name = tlx::to_wide(name);
    struct Case {
        const char* name;
        unsigned message;
        std::uintptr_t wparam;
        const wchar_t* text;
        std::string theme;
        bool show_multi_mon;
        bool handled;
        bool environment_refreshed;
        int themes, checks;
    };
    // Only the text "Environment" refreshes the process environment. A theme named "System" or
    // "System Aero" gets apply_theme and makes the message handled. A work-area change schedules a
    // screen check only with multiple-monitor display on and a theme that is not a system one.
    const Case cases[] = {
        {"environment", WM_SETTINGCHANGE, 0, L"Environment", "Windows XP", false, false, true, 0, 0},
        {"environment, system theme", WM_SETTINGCHANGE, 0, L"Environment", "System", false, true, true, 1, 0},
        {"another text", WM_SETTINGCHANGE, 0, L"Environmental", "Windows XP", false, false, false, 0, 0},
        {"no text", WM_SETTINGCHANGE, 0, nullptr, "Windows XP", false, false, false, 0, 0},
        {"work area", WM_SETTINGCHANGE, SPI_SETWORKAREA, nullptr, "Windows XP", true, false, false, 0, 1},
        {"work area, one screen", WM_SETTINGCHANGE, SPI_SETWORKAREA, nullptr, "Windows XP", false, false, false, 0, 0},
        {"work area, system theme", WM_SETTINGCHANGE, SPI_SETWORKAREA, nullptr, "System", true, true, false, 1, 0},
        {"colours", WM_SYSCOLORCHANGE, 0, nullptr, "Windows XP", true, false, false, 0, 0},
        {"colours, system theme", WM_SYSCOLORCHANGE, 0, nullptr, "System Aero", true, true, false, 1, 0},
    };
    on_thread([&](FakeShell&) {
        // The environment module is reset before and after, so a refresh from another test is not
        // mistaken for one here.
        environment::reset_for_tests();
        auto manager = AppBarManager::create(ExplorerHelper::create());
        for (const auto& c : cases) {
            // The settings are set before the bar is made, so each case's bar sees its case's
            // theme and multi-monitor flag.
            tests::SettingsScope::set(c.theme, c.show_multi_mon);
            TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::None, 30);
            const std::wstring value = tlx::to_wide(c.name);
            // The case's name is stored under the user's Environment key, so a refresh brings it
            // into this process.
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Environment", wide_name.c_str(), REG_SZ, value.c_str(),
                                      DWORD((value.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
            // The process copy is removed, so finding the variable afterwards can only mean the
            // environment was refreshed.
            SetEnvironmentVariableW(wide_name.c_str(), nullptr);
            // Sent to the window, as the system sends it.
            const LRESULT answer = SendMessageW(b.window.hwnd(), c.message, c.wparam, reinterpret_cast<LPARAM>(c.text));
            ASSERT_FALSE(b.window.answers.empty());
            // An unhandled message gets an empty answer from the hook and goes on to
            // DefWindowProcW.
            EXPECT_EQ(b.window.answers.back().second.has_value(), c.handled) << c.name;
            if (c.handled) {
                EXPECT_EQ(answer, 0) << c.name;
            }
            wchar_t buffer[64] = {};
            // GetEnvironmentVariableW returns 0 when the variable is absent.
            const bool set = GetEnvironmentVariableW(wide_name.c_str(), buffer, 64) != 0;
            EXPECT_EQ(set, c.environment_refreshed) << c.name;
            if (set) {
                EXPECT_EQ(std::wstring(buffer), value) << c.name;
            }
            EXPECT_EQ(b.taskbar->dictionary_->applied, c.themes) << c.name;
            EXPECT_EQ(b.taskbar->window_manager_->checks, c.checks) << c.name;
        }
        // This removes both the registry value and the process variable the cases left behind.
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Environment", wide_name.c_str());
        SetEnvironmentVariableW(wide_name.c_str(), nullptr);
        environment::reset_for_tests();
    });
}

// ---- With other programs ----

TEST_F(AppBarWindowMessages, ABarMovedByAnotherProgramIsPutBack) {
    // The other program's window takes foreground and input, which the lock holds for the test.
    tests::DesktopLock covering(tests::DesktopLock::foreground_and_input);
    auto started = tests::HelperProcess::start("screen_window", {});
    ASSERT_TRUE(started.ok()) << started.error().message;
    const HWND mover = started->window("hwnd");
    on_thread([&](FakeShell& shell) {
        auto manager = AppBarManager::create(ExplorerHelper::create());
        TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        const HWND window = b.window.hwnd();
        shell.calls.clear();
        tests::LogCapture log;
        // 10 pixels up, by the other program.
        EXPECT_EQ(SendMessageW(mover, screen_window::move_window, reinterpret_cast<WPARAM>(window),
                               MAKELPARAM(0, 1040)),
                  TRUE);
        const auto lines = log.texts();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "AppBarWindow: Repositioning due to unexpected move to 0,1040");
        EXPECT_EQ(lines.back(), "AppBarWindow: changed position (TxLxBxR) to 1050x0x1080x1920 from 1040x0x1070x1920");
        EXPECT_EQ(shell.messages(),
                  (std::vector<std::uint32_t>{ABM_WINDOWPOSCHANGED, ABM_QUERYPOS, ABM_WINDOWPOSCHANGED}))
            << "the move is told to the shell, the bar placed again (as before: no new ABM_SETPOS) and moved back";
        // The real window is back as well, not only the tracked position.
        EXPECT_EQ(window_rect(window), bottom_rect);
        EXPECT_EQ(b.bar->position(), bottom_rect);
    });
}

TEST_F(AppBarWindowMessages, ActivationHidesExplorersSecondaryTaskbarsAgain) {
    tray_tests::FakeExplorerSession explorer_session;
    ASSERT_TRUE(explorer_session.start());
    tests::TempDir dir;
    const HWND fake_tray = explorer_session.tray();
    const HWND fake_secondary = explorer_session.secondary();
    on_thread([&](FakeShell&) {
        // The recovery file goes in the temporary directory, so hiding Explorer's taskbars records
        // nothing outside the test.
        explorer::set_recovery_file_for_thread(dir.file("explorer-taskbar-state"));
        auto helper = ExplorerHelper::create();
        auto manager = AppBarManager::create(helper);
        TestBar b(manager, test_screen(screen), AppBarEdge::Bottom, AppBarMode::Normal, 30);
        helper->set_explorer_taskbar_hidden(true);
        // The fake Explorer shows its taskbars again, as Explorer can do while they are meant to
        // be hidden.
        SendMessageW(fake_tray, fake_explorer::show_again, 0, 0);
        ASSERT_TRUE(IsWindowVisible(fake_secondary));
        // Activating a bar while Explorer's taskbars are hidden hides the secondary one again.
        handle(b, WM_ACTIVATE, WA_ACTIVE);
        EXPECT_FALSE(IsWindowVisible(fake_secondary));
        helper->set_explorer_taskbar_hidden(false);
        // Once the taskbars are given back, activation leaves the secondary taskbar visible.
        handle(b, WM_ACTIVATE, WA_ACTIVE);
        EXPECT_TRUE(IsWindowVisible(fake_secondary)) << "not hidden while Explorer's taskbars are given back";
    });
}

}  // namespace
