// The taskbar of the real Tallowix.exe, as another program and the user see
// it: its window and place, its menu driven by a right click and the keys,
// Exit, Lock and Restart, the snapshot's files, a broadcast
// "TaskbarCreated" and a full-screen program.

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "app/presentation/app_types.h"
#include "app/presentation/dictionary.h"
#include "base/files.h"
#include "helpers/screen_window.h"
#include "helpers/taskbar_created.h"
#include "support/screen_input.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "../core/tallowix_run.h"
#include "../../shell/settings_scope.h"

namespace {

using tallowix_run::ScopedVariable;

using tallowix_run::rect_of;
using tallowix_run::windows_of;

std::string rect_text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// The System theme's thickness of an unlocked one-row bar and its grip
// room, as the theme file gives them.
struct SystemTheme {
    double height = 0;
    double unlocked = 0;
};

SystemTheme system_theme() {
    SystemTheme theme;
    tests::run_on_new_thread([&theme] {
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        {
            const render::ThreadGraphics graphics;
            tests::SettingsScope settings;
            tests::SettingsScope::set("System", false);
            app_types::register_all();
            const auto resources = xaml::ResourceDictionary::create();
            tree::set_application_resources(resources);
            const auto dictionary = dictionary::Dictionary::create(resources);
            dictionary->apply_theme();
            const auto number = [](std::string_view key) {
                const auto value = resources::find_application_resource(xaml::ResourceKey::from_name(key));
                return value ? value->as_number().value_or(0) : 0;
            };
            theme.height = number("TaskbarHeight");
            theme.unlocked = number("TaskbarUnlockedSize");
        }
        CoUninitialize();
    });
    return theme;
}

class TaskbarRun : public testing::Test {
protected:
    void SetUp() override {
        theme = system_theme();
        ASSERT_GT(theme.height, 0);
        ASSERT_TRUE(files::create_folders(data));
        seed_settings("");
    }

    // What the program logged, for a failed test.
    void TearDown() override {
        if (HasFailure()) std::fprintf(stderr, "The program's log:\n%s\n", tallowix_run::log_of(data).c_str());
    }

    // Other test programs' windows get task buttons on the bar, each with a
    // menu of its own: grouped by program and shown as icons they stay at
    // the bar's leading end, clear of the middle where the right clicks go.
    void seed_settings(const std::string& more) {
        ASSERT_TRUE(files::write_all_flushed(paths::join(data, "settings.json"),
                                             "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\",\n"
                                             "  \"TaskButtonGrouping\": 2,\n  \"ShowTaskIconsOnly\": true" +
                                                 more + "\n}\n"));
    }

    tests::HelperProcess launch(std::vector<std::string> args) {
        args.insert(args.end(), {"--data-dir", data});
        auto run = tests::HelperProcess::launch(tests::tallowix_exe(), args);
        EXPECT_TRUE(run) << run.error().message;
        return std::move(run).value();
    }

    // The run's one taskbar window, once it is shown.
    HWND bar_of(const tests::HelperProcess& run) {
        EXPECT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
        HWND bar = nullptr;
        EXPECT_TRUE(tallowix_run::wait_for(
            "the run's one taskbar window to show",
            [&] {
                const auto bars = windows_of(run.pid(), L"Tallowin_Taskbar");
                bar = bars.size() == 1 && IsWindowVisible(bars[0]) ? bars[0] : nullptr;
                return bar != nullptr;
            },
            data, tallowix_run::start_limit_ms));
        return bar;
    }

    int unlocked_height() const { return static_cast<int>(theme.height + theme.unlocked); }

    // The height of the program's shown menu window, 0 when none is shown.
    // Its tooltips are popup windows of the same class too, but they let the
    // mouse through.
    static int menu_height(const tests::HelperProcess& run) {
        for (const HWND popup : windows_of(run.pid(), L"Tallowin_Popup"))
            if (IsWindowVisible(popup) && !(GetWindowLongPtrW(popup, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
                return rect_of(popup).bottom - rect_of(popup).top;
        return 0;
    }

    static bool menu_shown(const tests::HelperProcess& run) { return menu_height(run) > 0; }

    // The menu lays itself out again once it is open (its Opened handler
    // shows or hides items): its height once it has held still, 0 when it
    // closed (or never showed), -1 when it kept changing.
    static int settled_menu_height(const tests::HelperProcess& run, std::uint32_t timeout_ms) {
        int height = 0, previous = -1, still = 0;
        const bool settled = tests::wait_until(
            [&] {
                height = menu_height(run);
                still = height > 0 && height == previous ? still + 1 : 0;
                previous = height;
                return height == 0 || still >= 4;
            },
            timeout_ms, 50);
        return settled ? height : -1;
    }

    // The middle of the bar, once a window of the bar's program is there: a
    // bar just shown may still move (other app bars on its edge push it in),
    // and another program's window may lie over it for a while.
    static POINT bar_middle(HWND bar) {
        DWORD program = 0;
        GetWindowThreadProcessId(bar, &program);
        POINT middle{};
        tests::wait_until(
            [&] {
                const RECT r = rect_of(bar);
                middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
                DWORD there = 0;
                GetWindowThreadProcessId(GetAncestor(WindowFromPoint(middle), GA_ROOT), &there);
                return there == program;
            },
            30000);
        return middle;
    }

    // The class of the foreground window and whether it is the bar, for a
    // failure's message.
    static std::string foreground_text(HWND bar) {
        const HWND foreground = GetForegroundWindow();
        if (!foreground) return "no foreground window";
        if (foreground == bar) return "the bar in the foreground";
        wchar_t name[64] = {};
        GetClassNameW(foreground, name, 64);
        return "a \"" + tlx::to_utf8(name) + "\" window in the foreground";
    }

    // Whether the bar is the foreground window once its thread has handled
    // everything sent or posted to it so far (X events among them, see
    // `settle_window`); a failure says what had the foreground.
    static testing::AssertionResult still_in_front(HWND bar) {
        const bool idle = tests::settle_window(bar);
        if (idle && GetForegroundWindow() == bar) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the bar is not in the foreground (" << foreground_text(bar)
                                           << (idle ? "" : ", and it took no message for 60 s") << ")";
    }

    // Makes the bar the active window as the system does for a window a
    // person clicks: a move to the top that activates it (SetWindowPos
    // without SWP_NOACTIVATE), not SetForegroundWindow. Without a window
    // manager Wine keeps the bar's X window unmanaged (override-redirect)
    // until the first change of its position while it is active, or one
    // that activates it; then it makes it managed, which unmaps and maps it
    // again. A bar made active by SetForegroundWindow takes the X input
    // focus as an unmanaged window, its next update (each update of a
    // layered window is a change of its position) makes it managed, the
    // unmapping drops the X focus, and when its thread reads that, Wine
    // hands the foreground to the desktop window (#32769): a menu open by
    // then closes with its owner's activation. Activated this way it is
    // made managed first, and a managed window never takes the X focus.
    static testing::AssertionResult bar_in_front(HWND bar) {
        SetWindowPos(bar, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
        if (!tests::wait_until([&] { return GetForegroundWindow() == bar; }, 60000))
            return testing::AssertionFailure() << "the bar was not activated in 60 s (" << foreground_text(bar) << ")";
        return still_in_front(bar);
    }

    // One right click in the bar's middle, with the bar in front (see
    // `bar_in_front`); the height of the menu it shows once it has settled,
    // or a failure that says what the click came to.
    static testing::AssertionResult open_menu(const tests::HelperProcess& run, HWND bar, int* height_out = nullptr) {
        if (testing::AssertionResult front = bar_in_front(bar); !front) return front;
        const auto [x, y] = bar_middle(bar);
        tests::send_click(x, y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        const bool shown = tests::wait_until([&] { return menu_shown(run); }, 60000);
        const int height = shown ? settled_menu_height(run, 60000) : 0;
        if (height_out) *height_out = height;
        if (height > 0) return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "a right click at (" << x << "," << y << ") "
               << (!shown         ? "showed no menu in 60 s"
                   : height == 0 ? "showed a menu that closed again"
                                 : "showed a menu that kept changing its height for 60 s")
               << ", then " << foreground_text(bar);
    }

    // Keys for the open menu, as its owner (the bar) hears them: the menu
    // never takes the focus, a message hook on the bar's window drives it.
    // That hook is in place before the menu's window shows, and the bar's
    // thread reads posted keys only after the opening has returned.
    static void press_keys(HWND bar, const std::vector<WPARAM>& keys) {
        for (const WPARAM key : keys) {
            PostMessageW(bar, WM_KEYDOWN, key, 1);
            PostMessageW(bar, WM_KEYUP, key, 0xC0000001);
        }
    }

    // Escape for the open menu, once; whether every menu window is hidden then.
    static testing::AssertionResult close_menu(const tests::HelperProcess& run, HWND bar) {
        press_keys(bar, {VK_ESCAPE});
        if (tests::wait_until([&] { return !menu_shown(run); }, 60000)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "Escape left the menu open for 60 s, with " << foreground_text(bar);
    }

    // Picks an item of the bar's menu with the keys, once the menu has
    // settled; whether `picked` came true.
    static testing::AssertionResult pick(const tests::HelperProcess& run, HWND bar, const std::vector<WPARAM>& keys,
                                         const std::function<bool()>& picked) {
        int height = 0;
        if (testing::AssertionResult opened = open_menu(run, bar, &height); !opened) return opened;
        press_keys(bar, keys);
        if (tests::wait_until(picked, 60000)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the keys picked nothing in 60 s from a menu " << height
                                           << " px tall, with " << foreground_text(bar)
                                           << (menu_shown(run) ? " and the menu open" : " and the menu closed");
    }

    // Ends the run as the bar's Exit does; its exit code.
    std::optional<std::uint32_t> quit(tests::HelperProcess& run) { return tallowix_run::quit(run, data); }
    // The same for a run the test did not start, by its bar.
    static bool quit_bar(HWND bar) {
        return PostThreadMessageW(GetWindowThreadProcessId(bar, nullptr), WM_QUIT, 0, 0) != FALSE;
    }

    tests::DesktopLocks desktop{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input,
                                tests::DesktopLock::work_area, tests::DesktopLock::tasks_service};
    tests::TempDir dir;
    const std::string data = dir.file("data");
    const std::string trace = dir.file("trace.txt");
    ScopedVariable trace_variable{L"TALLOWIN_TRACE", trace};
    SystemTheme theme;
};

TEST_F(TaskbarRun, OneBarAcrossTheBottomWithTheTrayWindowOverItAndExitInItsMenu) {
    auto run = launch({"--exit-after", tallowix_run::guard});
    const HWND bar = bar_of(run);
    ASSERT_TRUE(bar);
    wchar_t title[64] = {};
    GetWindowTextW(bar, title, 64);
    EXPECT_EQ(std::wstring(title), L"Tallowin Taskbar");
    const LONG_PTR ex_style = GetWindowLongPtrW(bar, GWL_EXSTYLE);
    EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex_style & WS_EX_APPWINDOW);
    EXPECT_NE(GetForegroundWindow(), bar);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    const RECT placed = rect_of(bar);
    EXPECT_TRUE(placed.left == 0 && placed.top == h - unlocked_height() && placed.right == w && placed.bottom == h)
        << rect_text(placed);
    const auto trays = windows_of(run.pid(), L"Shell_TrayWnd");
    ASSERT_EQ(trays.size(), 1u);
    EXPECT_EQ(rect_text(rect_of(trays[0])), rect_text(placed));

    std::optional<std::uint32_t> exit;
    // The last item: Exit.
    EXPECT_TRUE(pick(run, bar, {VK_UP, VK_RETURN}, [&] { return (exit = run.wait_exit(0)).has_value(); }));
    EXPECT_EQ(exit, 0u);
    EXPECT_TRUE(tallowix_run::has_line_ending_with(tallowix_run::log_of(data), "Tallowix exiting"));
}

TEST_F(TaskbarRun, LockInTheMenuMakesTheBarThinnerAtOnceAndIsSaved) {
    auto run = launch({"--exit-after", tallowix_run::guard});
    const HWND bar = bar_of(run);
    ASSERT_TRUE(bar);
    ASSERT_EQ(rect_of(bar).bottom - rect_of(bar).top, unlocked_height());
    const std::string settings = paths::join(data, "settings.json");
    // Exit, Properties, Lock the taskbar.
    EXPECT_TRUE(pick(run, bar, {VK_UP, VK_UP, VK_UP, VK_RETURN},
                     [&] { return tests::read_file(settings).find("\"LockTaskbar\": true") != std::string::npos; }))
        << tests::read_file(settings);
    // Thinner by the theme's grip room (none in the System theme) at once.
    EXPECT_EQ(rect_of(bar).bottom - rect_of(bar).top, static_cast<int>(theme.height)) << rect_text(rect_of(bar));
    EXPECT_EQ(quit(run), 0u);
}

TEST_F(TaskbarRun, ShiftShowsRestartWhichComesBackOnTheSameDataFolder) {
    auto run = launch({"--exit-after", tallowix_run::guard});
    const HWND bar = bar_of(run);
    ASSERT_TRUE(bar);
    // The menu without Shift: no Restart.
    int without_restart = 0;
    ASSERT_TRUE(open_menu(run, bar, &without_restart));
    ASSERT_TRUE(close_menu(run, bar));
    // The menu never took the activation: closed with Escape it leaves the
    // bar active, which keeps the keyboard (Wine keeps a key sent as input
    // held only for the window with the keyboard).
    ASSERT_TRUE(still_in_front(bar));
    // Shift held for a right click in the bar's middle, made where
    // SetCursorPos put the pointer (just outside the menu, whose corner is
    // there, so that the click crosses nothing). Whether Wine keeps a key
    // sent as input held is asked first (see `hold_key_for_clicks_at`); the
    // menu is judged on the one click, and Shift must still be down once it
    // has opened: it was down when the program looked.
    const POINT middle = bar_middle(bar);
    if (!tests::hold_key_for_clicks_at(VK_SHIFT, middle.x, middle.y)) {
        tests::release_key(VK_SHIFT);
        GTEST_SKIP() << "Wine kept no Shift sent as input held at the bar's middle";
    }
    INPUT click[2] = {};
    click[0].type = click[1].type = INPUT_MOUSE;
    click[0].mi.dwFlags = MOUSEEVENTF_RIGHTDOWN;
    click[1].mi.dwFlags = MOUSEEVENTF_RIGHTUP;
    SendInput(2, click, sizeof(INPUT));
    const int with_shift =
        tests::wait_until([&] { return menu_shown(run); }, 60000) ? settled_menu_height(run, 60000) : 0;
    const bool still_held = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    tests::release_key(VK_SHIFT);
    std::string popups;
    for (const HWND popup : windows_of(run.pid(), L"Tallowin_Popup"))
        if (IsWindowVisible(popup))
            popups += " a popup " + rect_text(rect_of(popup)) + " ex-style " +
                      std::to_string(GetWindowLongPtrW(popup, GWL_EXSTYLE)) + ";";
    ASSERT_TRUE(still_held) << "Wine let Shift go before the menu (" << with_shift
                            << " px tall) had settled, with" << (popups.empty() ? " no popup" : popups)
                            << " and " << foreground_text(bar);
    ASSERT_GT(with_shift, without_restart) << "the menu did not grow with Restart;" << popups;
    std::vector<std::uint32_t> children;
    press_keys(bar, {VK_UP, VK_UP, VK_RETURN});  // Exit, Restart
    ASSERT_TRUE(tests::wait_until([&] { return !(children = tallowix_run::children_of(run.pid())).empty(); }, 60000))
        << "Restart started no program";
    ASSERT_FALSE(children.empty()) << tallowix_run::log_of(data);
    HANDLE next = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, children[0]);
    ASSERT_TRUE(next);
    EXPECT_EQ(tallowix_run::wait_end(run, "the old instance to end after Restart", data), 0u);

    // The new one runs on the same data folder: its bar opens and its log
    // is the second in the folder.
    HWND next_bar = nullptr;
    EXPECT_TRUE(tests::wait_until(
        [&] {
            const auto bars = windows_of(children[0], L"Tallowin_Taskbar");
            next_bar = bars.size() == 1 && IsWindowVisible(bars[0]) ? bars[0] : nullptr;
            return next_bar != nullptr;
        },
        60000));
    std::size_t logs = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(data, "Logs\\*.log")).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do ++logs;
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    EXPECT_EQ(logs, 2u);
    if (next_bar) quit_bar(next_bar);
    EXPECT_EQ(WaitForSingleObject(next, 30000), WAIT_OBJECT_0);
    // Its watchdog ends with it.
    for (const std::uint32_t child : tallowix_run::children_of(children[0]))
        if (HANDLE watchdog = OpenProcess(SYNCHRONIZE, FALSE, child)) {
            WaitForSingleObject(watchdog, 30000);
            CloseHandle(watchdog);
        }
    CloseHandle(next);
}

TEST_F(TaskbarRun, TheSnapshotListsTheBarsPartsInOrderAndPicturesIt) {
    const std::string name = dir.file("s");
    // Ended once its bar shows: the snapshot shows it as the run ends.
    auto run = launch({"--snapshot", name, "--exit-after", tallowix_run::guard});
    ASSERT_TRUE(bar_of(run));
    ASSERT_EQ(quit(run), 0u);
    const std::string dump = tests::read_file(name + "-0.txt");
    const std::vector<std::string> order = {"#FocusDummyButton ",     "#StartButton ",         "#ShowDesktopButtonTray ",
                                            "#TrayGroup ",            "#DesktopSwitcherPanel ", "#QuickLaunchToolbar ",
                                            "#FolderToolbarButton ",  "#InputLanguage ",       "#TaskList "};
    std::size_t at = 0;
    for (const std::string& part : order) {
        const auto found = dump.find(part, at);
        EXPECT_NE(found, std::string::npos) << part << " after " << at << "\n" << dump;
        if (found != std::string::npos) at = found;
    }
    const std::string png = tests::read_file(name + "-0.png");
    ASSERT_GT(png.size(), 24u);
    const auto number = [&](std::size_t i) {
        return static_cast<int>(static_cast<unsigned char>(png[i]) << 24 | static_cast<unsigned char>(png[i + 1]) << 16 |
                                static_cast<unsigned char>(png[i + 2]) << 8 | static_cast<unsigned char>(png[i + 3]));
    };
    EXPECT_EQ(number(16), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(number(20), unlocked_height());
}

TEST_F(TaskbarRun, ABroadcastTaskbarCreatedOpensTheBarAgain) {
    auto listener = tests::HelperProcess::start("taskbar_created");
    ASSERT_TRUE(listener) << listener.error().message;
    auto run = launch({"--exit-after", tallowix_run::guard});
    const HWND bar = bar_of(run);
    ASSERT_TRUE(bar);
    SendMessageW(listener->window("hwnd"), taskbar_created::broadcast, 1, 0);
    HWND again = nullptr;
    EXPECT_TRUE(tests::wait_until(
        [&] {
            const auto bars = windows_of(run.pid(), L"Tallowin_Taskbar");
            again = bars.size() == 1 && bars[0] != bar && IsWindowVisible(bars[0]) ? bars[0] : nullptr;
            return again != nullptr;
        },
        30000));
    EXPECT_EQ(windows_of(run.pid(), L"Tallowin_Taskbar").size(), 1u);
    EXPECT_EQ(quit(run), 0u);
}

TEST_F(TaskbarRun, AFullScreenPopupSendsTheBarBackUntilItLeaves) {
    ScopedVariable debug_log(L"TALLOWIN_DEBUG_LOG", "");
    auto run = launch({"--exit-after", tallowix_run::guard});
    const HWND bar = bar_of(run);
    ASSERT_TRUE(bar);
    const auto hooks = windows_of(run.pid(), L"TallowinTasksService");
    ASSERT_EQ(hooks.size(), 1u);
    const UINT shell_hook = RegisterWindowMessageW(L"SHELLHOOK");
    auto started = tests::HelperProcess::start("screen_window", {"--title", "Video"});
    ASSERT_TRUE(started) << started.error().message;
    const HWND video = started->window("hwnd");
    ASSERT_EQ(SendMessageW(video, screen_window::enter_full_screen, 0, 0), 1);
    SendMessageW(video, screen_window::activate, 0, 0);
    // Wine has no shell hook: the activation is told as the shell would.
    SendMessageW(hooks[0], shell_hook, 0x8004 /* HSHELL_RUDEAPPACTIVATED */, reinterpret_cast<LPARAM>(video));
    const auto topmost = [&] { return (GetWindowLongPtrW(bar, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    EXPECT_TRUE(tests::wait_until([&] { return !topmost(); }, 20000));

    ASSERT_EQ(SendMessageW(video, screen_window::leave_full_screen, 0, 0), 1);
    SendMessageW(hooks[0], shell_hook, 0x8004, reinterpret_cast<LPARAM>(video));
    EXPECT_TRUE(tests::wait_until(topmost, 20000));
    EXPECT_EQ(quit(run), 0u);
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(tallowix_run::has_line_ending_with(
        log, "AppBarWindow: Taskbar on \\\\.\\DISPLAY1 conceding to full-screen app"))
        << log;
    EXPECT_TRUE(tallowix_run::has_line_ending_with(
        log, "AppBarWindow: Taskbar on \\\\.\\DISPLAY1 returning to normal state"))
        << log;
}

}  // namespace
