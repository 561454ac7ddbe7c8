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

    // A right click on the bar; the height of the menu it shows (0: none),
    // and in `seen` what each click saw. With `shift`, Shift is held
    // meanwhile.
    // Without a window manager a click on a bar that is not active may only
    // activate it, and a menu that showed closes again when the bar loses
    // the foreground: Wine makes the desktop the foreground window as soon as
    // another program puts the X input focus on a window of its own (even one
    // Windows would not let take the foreground), and a menu closes with its
    // owner's activation, on Windows too. The click is made again then, four
    // times at most.
    static int open_menu(const tests::HelperProcess& run, HWND bar, bool shift, std::string* seen = nullptr) {
        INPUT key{};
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_SHIFT;
        if (shift) {
            SendInput(1, &key, sizeof key);
            tests::wait_until([] { return false; }, 200);
        }
        int height = 0;
        std::string saw;
        for (int click = 1; click <= 4 && height == 0; ++click) {
            const auto [x, y] = bar_middle(bar);
            saw += "click " + std::to_string(click) + " at (" + std::to_string(x) + "," + std::to_string(y) +
                   ") with " + foreground_text(bar) + ": ";
            tests::send_click(x, y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
            if (!tests::wait_until([&] { return menu_shown(run); }, 5000)) {
                saw += "no menu in 5 s; ";
                continue;
            }
            height = settled_menu_height(run, 20000);
            if (height == 0) {
                saw += "a menu showed and closed again, then " + foreground_text(bar) + "; ";
            } else if (height < 0) {
                saw += "a menu kept changing its height for 20 s; ";
                height = 0;
            }
        }
        key.ki.dwFlags = KEYEVENTF_KEYUP;
        if (shift) SendInput(1, &key, sizeof key);
        if (seen) *seen += saw;
        return height;
    }

    // Keys for the open menu, as its owner (the bar) hears them.
    static void press_keys(HWND bar, const std::vector<WPARAM>& keys) {
        for (const WPARAM key : keys) {
            PostMessageW(bar, WM_KEYDOWN, key, 1);
            PostMessageW(bar, WM_KEYUP, key, 0xC0000001);
        }
    }

    // Escape for the open menu; whether every menu window is hidden then. An
    // Escape posted while the menu is still taking the keyboard may be lost
    // under load, as the keys of a pick may: one that closes nothing within
    // 5 s is posted again, four times at most.
    static bool close_menu(const tests::HelperProcess& run, HWND bar) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            press_keys(bar, {VK_ESCAPE});
            if (tests::wait_until([&] { return !menu_shown(run); }, 5000)) return true;
        }
        return false;
    }

    // Picks an item of the bar's menu with the keys; whether `picked` came
    // true. A menu shown while other test programs open and close their
    // windows may lose the keys meant for it: the whole pick is tried again
    // then.
    static testing::AssertionResult pick(const tests::HelperProcess& run, HWND bar, const std::vector<WPARAM>& keys,
                                         const std::function<bool()>& picked) {
        // What each attempt saw, for a failure's message.
        std::string seen;
        for (int attempt = 1; attempt <= 4; ++attempt) {
            seen += "attempt " + std::to_string(attempt) + ": ";
            const int height = open_menu(run, bar, false, &seen);
            if (height == 0) return testing::AssertionFailure() << seen << "no menu stayed open";
            press_keys(bar, keys);
            if (tests::wait_until(picked, 20000)) return testing::AssertionSuccess();
            seen += "a menu " + std::to_string(height) + " px tall, the keys picked nothing in 20 s";
            if (!close_menu(run, bar)) return testing::AssertionFailure() << seen << ", and Escape left it open";
            seen += "; ";
        }
        return testing::AssertionFailure() << seen;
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
    const auto close_menu = [&] { return TaskbarRun::close_menu(run, bar); };
    // The first right click makes the bar the active window and shows its
    // menu without Restart.
    const int without_restart = open_menu(run, bar, false);
    ASSERT_GT(without_restart, 0);
    ASSERT_TRUE(close_menu());
    ASSERT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == bar; }, 20000))
        << "the bar did not stay active: " << foreground_text(bar);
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
