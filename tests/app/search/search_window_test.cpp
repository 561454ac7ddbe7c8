// The window search end to end on the test's desktop: windows of the tasks
// service listed and filtered, Enter bringing the chosen one forward and
// closing the search, Escape closing it, thirteen matches paged with the
// status, a window closed meanwhile, the placement on the cursor's screen
// and a second show keeping the text; rows with the program's name and
// icon; windows hidden on other desktops found, and choosing one switching
// there first.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../taskbar/taskbar_test_support.h"
#include "../tasks/task_test_support.h"
#include "app/desktops/journal.h"
#include "app/desktops/virtual_desktops.h"
#include "app/search/search_hotkey.h"
#include "app/search/search_window.h"
#include "app/tasks/program_identity.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace {

// A visible top-level window of the test thread with a title.
class TitledWindow {
public:
    // The class is registered on each construction; after the first, RegisterClassW fails because
    // the class exists, and CreateWindowExW uses the existing class. SW_SHOWNOACTIVATE shows the
    // window without taking the foreground.
    explicit TitledWindow(const std::wstring& title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        wc.lpszClassName = L"TallowixSearchTestWindow";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 50, 50, 300, 200, nullptr,
                                nullptr, wc.hInstance, nullptr);
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
    }
    // destroy() may already have destroyed the window, hence the IsWindow check.
    ~TitledWindow() {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    TitledWindow(const TitledWindow&) = delete;
    TitledWindow& operator=(const TitledWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    void destroy() { DestroyWindow(hwnd_); }

private:
    HWND hwnd_ = nullptr;
};

// Locks the desktop's foreground and input and the tasks service, because the tests move the
// foreground, send keys and list windows through a running tasks service.
class SearchWindow : public taskbar_tests::BarTest {
protected:
    SearchWindow() : BarTest({tests::DesktopLock::foreground_and_input, tests::DesktopLock::tasks_service}) {}
    void SetUp() override {
        BarTest::SetUp();
        // Started after the base set-up and stopped in TearDown before the base tear-down runs.
        services->tasks->start();
    }
    void TearDown() override {
        // Closes the search and releases any shortcut, drains the queued messages, destroys the
        // test's windows while the tasks service still runs, and stops the service last.
        search_window::remove_hotkey();
        tests::pump_pending();
        windows.clear();
        services->tasks->stop();
        BarTest::TearDown();
    }
    HWND add(const std::wstring& title) {
        windows.push_back(std::make_unique<TitledWindow>(title));
        const HWND hwnd = windows.back()->hwnd();
        // Hands the window to the tasks service as inactive, so the search lists it without
        // waiting for it to be reported.
        EXPECT_TRUE(services->tasks->add_window(hwnd, ApplicationWindowState::Inactive, false));
        return hwnd;
    }
    void open_search() {
        // show may do part of its work on the message loop, so messages are pumped before the
        // window is asserted.
        search_window::show(services);
        tests::pump_pending();
        ASSERT_TRUE(search_window::open_window());
    }
    static void key(UINT vk) {
        SendMessageW(search_window::open_window(), WM_KEYDOWN, vk, 0);
        // 0xC0000000 sets the previous-state and transition bits of lParam, as a real key-up
        // carries them.
        SendMessageW(search_window::open_window(), WM_KEYUP, vk, 0xC0000000);
        tests::pump_pending();
    }
    // The rows whose title contains the word.
    static std::vector<std::string> with(const std::vector<std::string>& titles, const std::string& word) {
        // Other windows on the desktop can be listed too, so checks count the test's own titles
        // instead of comparing the whole list.
        std::vector<std::string> found;
        for (const auto& t : titles)
            if (t.find(word) != std::string::npos) found.push_back(t);
        return found;
    }

    std::vector<std::unique_ptr<TitledWindow>> windows;
};

TEST_F(SearchWindow, TypingFiltersAndEnterBringsTheChosenWindowForwardAndCloses) {
    add(L"alpha one");
    const HWND beta = add(L"beta two");
    open_search();
    const HWND search = search_window::open_window();
    wchar_t class_name[64] = {};
    GetClassNameW(search, class_name, 64);
    // A tool window stays off the taskbar and out of Alt+Tab.
    EXPECT_STREQ(class_name, L"Tallowin_SearchWindow");
    EXPECT_TRUE(GetWindowLongPtrW(search, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const auto all = search_window::result_titles();
    EXPECT_EQ(with(all, "alpha one").size(), 1u);
    EXPECT_EQ(with(all, "beta two").size(), 1u);

    // Matching ignores letter case and needs every typed word, so adding zebra leaves no rows and
    // the status says so.
    search_window::set_search_text("BETA");
    EXPECT_EQ(search_window::result_titles(), std::vector<std::string>{"beta two"});
    search_window::set_search_text("beta zebra");
    EXPECT_TRUE(search_window::result_titles().empty());
    EXPECT_EQ(search_window::status_text(), "No matching windows");
    search_window::set_search_text("beta");
    // Enter brings beta forward and closes the search, possibly after the key is handled, hence
    // the wait.
    key(VK_RETURN);
    EXPECT_TRUE(tests::pump_until([&] { return !search_window::open_window(); }, 20000));
    EXPECT_EQ(GetForegroundWindow(), beta);
}

TEST_F(SearchWindow, ListsTheMostRecentlyActiveWindowFirst) {
    const HWND one = add(L"order one");
    const HWND two = add(L"order two");
    // SWP_NOACTIVATE raises the window in the z-order without activating it; the search is closed
    // and shown again so that the list is built anew in that order.
    const auto listed_after_raising = [&](HWND window) {
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        search_window::close_open();
        tests::pump_pending();
        search_window::show(services);
        search_window::set_search_text("order");
        return search_window::result_titles();
    };
    EXPECT_EQ(listed_after_raising(one), (std::vector<std::string>{"order one", "order two"}));
    EXPECT_EQ(listed_after_raising(two), (std::vector<std::string>{"order two", "order one"}));
}

TEST_F(SearchWindow, EscapeClosesIt) {
    add(L"alpha one");
    open_search();
    key(VK_ESCAPE);
    EXPECT_TRUE(tests::pump_until([&] { return !search_window::open_window(); }, 20000));
}

TEST_F(SearchWindow, ThirteenMatchesShowTwelveAndTheRangeAndPageDownShowsTheLast) {
    for (int i = 1; i <= 13; ++i) add(L"paged window " + std::to_wstring(i));
    open_search();
    search_window::set_search_text("paged");
    EXPECT_EQ(search_window::result_titles().size(), 12u);
    // rfind from position 0 can only match at the start, so this checks that the status begins
    // with the range, whatever follows it.
    EXPECT_EQ(search_window::status_text().rfind("1-12 of 13", 0), 0u) << search_window::status_text();
    // Page Down from the first of thirteen rows moves the page down by one row to reach the last,
    // so the range becomes 2-13.
    key(VK_NEXT);
    const auto titles = search_window::result_titles();
    ASSERT_EQ(titles.size(), 12u);
    EXPECT_EQ(search_window::status_text().rfind("2-13 of 13", 0), 0u) << search_window::status_text();
    // Five titles contain it, 1 and 10 to 13; when every match fits on the page the status is
    // empty.
    search_window::set_search_text("paged window 1");  // 1, 10 to 13
    EXPECT_EQ(search_window::result_titles().size(), 5u);
    EXPECT_EQ(search_window::status_text(), "");
}

TEST_F(SearchWindow, AClosedWindowIsReportedAndTheSearchStaysOpen) {
    TitledWindow* gone = nullptr;
    add(L"soon gone");
    gone = windows.back().get();
    open_search();
    search_window::set_search_text("soon gone");
    ASSERT_EQ(search_window::result_titles().size(), 1u);
    // The window is destroyed after the list was built, so the row still points to it when it is
    // chosen.
    gone->destroy();
    search_window::activate_selected();
    tests::pump_pending();
    EXPECT_TRUE(search_window::open_window());
    // Choosing the row reports the loss and leaves the search open for another choice.
    EXPECT_EQ(search_window::status_text(), "That window has closed.");
}

TEST_F(SearchWindow, StandsOnTheCursorsScreenAThirdOfTheWayDown) {
    add(L"alpha one");
    const screens::Screen screen = screens::primary_screen();
    // Placing the cursor in the middle of the primary screen makes that the screen the search
    // opens on.
    SetCursorPos((screen.bounds.left + screen.bounds.right) / 2, (screen.bounds.top + screen.bounds.bottom) / 2);
    search_window::show(services);
    const HWND search = search_window::open_window();
    ASSERT_TRUE(search);
    RECT r{};
    GetWindowRect(search, &r);
    const auto& work = screen.work_area;
    // Centred across the work area, with its top a third of the way down the height left free
    // beside the window's own height, within two pixels.
    EXPECT_NEAR((r.left + r.right) / 2.0, (work.left + work.right) / 2.0, 2.0);
    const double free_height = (work.bottom - work.top) - (r.bottom - r.top);
    EXPECT_NEAR(r.top - work.top, free_height / 3, 2.0);
    // On a second screen at 200 %: the same in its own logical units.
    const auto [left, top] = search_window::placement(1280, 0, 1280, 800, 2.0, 460, 380);
    EXPECT_DOUBLE_EQ(left, 640 + (640 - 460) * 0.5);
    EXPECT_DOUBLE_EQ(top, (400 - 380) / 3.0);
}

TEST_F(SearchWindow, ASecondShowKeepsTheTextAndTheList) {
    add(L"alpha one");
    add(L"beta two");
    open_search();
    const HWND search = search_window::open_window();
    search_window::set_search_text("alpha");
    search_window::show(services);
    tests::pump_pending();
    wchar_t foreground[64] = {};
    GetClassNameW(GetForegroundWindow(), foreground, 64);
    // Had another window taken the foreground, the search would have closed; the message names
    // that window's class.
    ASSERT_TRUE(search_window::open_window())
        << "the search closed: a \"" << tlx::to_utf8(foreground) << "\" window took the foreground";
    // The second show reuses the same window and keeps the typed text and its filtered list.
    EXPECT_EQ(search_window::open_window(), search);
    EXPECT_EQ(search_window::result_titles(), std::vector<std::string>{"alpha one"});
}

TEST_F(SearchWindow, TheTaskbarsMenuItemOpensIt) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    // Runs the taskbar's handler by name, as a click on the menu item would.
    bar->run_handler("SearchWindowsMenuItem_OnClick");
    EXPECT_TRUE(search_window::open_window());
}

// Describes a window by class, title and owning process for failure messages; a null window gives
// an empty class and title and process 0.
std::string describe(HWND window) {
    wchar_t class_name[128] = {};
    wchar_t title[128] = {};
    if (window) {
        GetClassNameW(window, class_name, 128);
        GetWindowTextW(window, title, 128);
    }
    DWORD process = 0;
    if (window) GetWindowThreadProcessId(window, &process);
    return tlx::to_utf8(class_name) + " \"" + tlx::to_utf8(title) + "\" of process " + std::to_string(process) +
           (process == GetCurrentProcessId() ? " (this one)" : "");
}

// Real key presses: the keys of the chord down in order, then up in reverse.
void press(std::initializer_list<WORD> chord) {
    // All the key-downs, then the key-ups in reverse order, go out in one SendInput call, so no
    // other input is inserted between them.
    std::vector<INPUT> inputs;
    for (const WORD key : chord) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST_F(SearchWindow, TheShortcutOnTheKeyboardOpensItAndTypingFindsTheWindow) {
    add(L"alpha one");
    const HWND beta = add(L"beta two");
    zq_settings::SettingsEdit edit;
    edit.set_search_windows_hotkey(zq_settings::SearchWindowsShortcut::CtrlAltSpace);
    zq_settings::update(std::move(edit));
    // Released (with the search closed) as the program's shutdown does, in
    // the tear-down.
    search_window::install_hotkey(services);
    // 2 is what registered reads while Ctrl+Alt+Space is held.
    ASSERT_EQ(search_window::installed_hotkey()->registered, 2);

    tests::LogCapture log;
    // A real chord, so the system delivers the shortcut's WM_HOTKEY rather than the test sending
    // one.
    press({VK_CONTROL, VK_MENU, VK_SPACE});
    ASSERT_TRUE(tests::pump_until([] { return search_window::open_window() != nullptr; }, 20000))
        << "Ctrl+Alt+Space did not open the search";
    const HWND search = search_window::open_window();
    // Typed keys reach the search only while it is in the foreground; on failure the message names
    // the window in front and includes the log.
    ASSERT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == search; }, 20000))
        << "the foreground is " << describe(GetForegroundWindow()) << "; log: " << ::testing::PrintToString(log.texts());

    for (const WORD letter : {'B', 'E', 'T', 'A'}) press({letter});
    // Each letter is a separate key press into the search's text box, and the list updates on the
    // message loop, hence the wait.
    ASSERT_TRUE(tests::pump_until(
        [] { return search_window::result_titles() == std::vector<std::string>{"beta two"}; }, 20000));
    press({VK_RETURN});
    EXPECT_TRUE(tests::pump_until([&] { return !search_window::open_window(); }, 20000));
    EXPECT_EQ(GetForegroundWindow(), beta);
}

TEST_F(SearchWindow, RowsShowTheProgramsNameAndIcon) {
    tests::HelperPrograms programs;
    // Starts a copy of the helper program named Described with one window, w1, which is added to
    // the tasks service like the test's own windows.
    const tests::Program described = tests::start_program(programs.copy("Described", true), 1);
    ASSERT_TRUE(described.helper);
    ASSERT_TRUE(services->tasks->add_window(described[0], ApplicationWindowState::Inactive, false));
    add(L"own window");
    open_search();
    // Found by the FileDescription of its program, and by its file's stem.
    search_window::set_search_text("test HELPER");
    // Only w1 is left, because test HELPER matches its program text and not its title.
    auto rows = search_window::shown_row_details();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, "w1");
    EXPECT_EQ(rows[0].program, "Tallowix Test Helper Described");
    search_window::set_search_text("described");
    EXPECT_EQ(search_window::result_titles(), std::vector<std::string>{"w1"});
    // One desktop, one screen: nothing at the right.
    EXPECT_EQ(search_window::shown_row_details()[0].detail, "");

    // The row's image is the window's icon as the task buttons show it (read
    // by the tasks service in the background).
    search_window::set_search_text("own window");
    ASSERT_EQ(search_window::result_titles(), std::vector<std::string>{"own window"});
    // The tasks service reads the icon in the background, so the row is polled until it has one.
    EXPECT_TRUE(tests::pump_until(
        [] {
            const auto shown = search_window::shown_row_details();
            return shown.size() == 1 && shown[0].has_icon;
        },
        20000));
}

TEST(SearchDetails, NameTheDesktopThenTheMonitor) {
    // Desktop and monitor indexes count from 0 and are shown from 1; the desktop comes first, and
    // with neither the text is empty.
    EXPECT_EQ(search_window::detail_text(1, std::nullopt), "Desktop 2");
    EXPECT_EQ(search_window::detail_text(std::nullopt, 0), "Monitor 1");
    EXPECT_EQ(search_window::detail_text(0, 2), "Desktop 1, Monitor 3");
    EXPECT_EQ(search_window::detail_text(std::nullopt, std::nullopt), "");
}

// The program's own virtual desktops on, with three desktops; "desk one"
// stays on the first, "desk two" goes to the second and leaves the tasks
// service's list, as a hidden window leaves the shell's.
class SearchAcrossDesktops : public SearchWindow {
protected:
    // Journal writes are made to succeed and three desktops are switched on, then both windows are
    // added before the desktops are created over the tasks service with the temporary folder for
    // their data.
    void SetUp() override {
        SearchWindow::SetUp();
        virtual_desktops::set_journal_writes_fail(false);
        zq_settings::SettingsEdit edit;
        edit.set_enable_virtual_desktops(true);
        edit.set_virtual_desktop_count(3);
        zq_settings::update(std::move(edit));
        one = add(L"desk one");
        two = add(L"desk two");
        virtual_desktops::VirtualDesktops::Options options;
        options.data_folder = dir.path();
        services->virtual_desktops = virtual_desktops::VirtualDesktops::create(services->tasks, options);
        ASSERT_TRUE(services->virtual_desktops->enabled());
        // Moving desk two to desktop index 1 hides it, and removing it from the tasks service
        // leaves the desktops as the only way the search can find it.
        desktops().move_windows({two}, 1);
        ASSERT_FALSE(IsWindowVisible(two));
        services->tasks->remove_window(two);
    }
    void TearDown() override {
        // Resets the write failure, then shuts down and drops the desktops before the base
        // tear-down stops the tasks service.
        virtual_desktops::set_journal_writes_fail(false);
        if (services->virtual_desktops) services->virtual_desktops->shutdown();
        services->virtual_desktops.reset();
        SearchWindow::TearDown();
    }
    virtual_desktops::VirtualDesktops& desktops() { return *services->virtual_desktops; }

    tests::TempDir dir;
    HWND one = nullptr;
    HWND two = nullptr;
};

TEST_F(SearchAcrossDesktops, AWindowHiddenOnDesktopTwoIsFoundWithWhereItIs) {
    open_search();
    search_window::set_search_text("desk");
    const auto rows = search_window::shown_row_details();
    ASSERT_EQ(rows.size(), 2u);
    // The windows of this desktop first, then those of others.
    EXPECT_EQ(rows[0].title, "desk one");
    EXPECT_EQ(rows[0].detail, "Desktop 1");
    EXPECT_EQ(rows[1].title, "desk two");
    EXPECT_EQ(rows[1].detail, "Desktop 2");
    // Its icon is its executable's, read for the search.
    EXPECT_TRUE(rows[1].has_icon);
    // Found by its program too: the file stem of the executable the desktops
    // remember it by.
    const std::string stem = shell_bridge::file_stem(tlx::ascii_lower(paths::exe_path()));
    EXPECT_NE(rows[1].program.find(stem), std::string::npos) << rows[1].program;
    // Both the title word and the program stem must match, so only desk two is left.
    search_window::set_search_text("two " + stem);
    EXPECT_EQ(search_window::result_titles(), std::vector<std::string>{"desk two"});
}

TEST_F(SearchAcrossDesktops, TheIconOfAHiddenWindowIsReadOncePerOpenSearch) {
    const std::uint64_t before = search_window::hidden_icon_reads();
    open_search();
    for (const char* typed : {"d", "de", "des", "desk", "desk t", "desk tw", "desk two", ""})
        search_window::set_search_text(typed);
    // Eight texts typed into one open search, the last clearing it, still read the hidden window's
    // icon only once.
    EXPECT_EQ(search_window::hidden_icon_reads(), before + 1);
    // A new search reads it again (the program may have changed its icon).
    search_window::close_open();
    // Closing the search and opening it again reads the icon a second time.
    tests::pump_pending();
    open_search();
    EXPECT_EQ(search_window::hidden_icon_reads(), before + 2);
}

TEST_F(SearchAcrossDesktops, ChoosingItSwitchesToItsDesktopFirst) {
    open_search();
    search_window::set_search_text("desk two");
    ASSERT_EQ(search_window::result_titles(), std::vector<std::string>{"desk two"});
    key(VK_RETURN);
    // Enter switches to desktop index 1, which shows desk two, hides desk one and records desk two
    // as that desktop's last active window; after that the search closes.
    EXPECT_EQ(desktops().current(), 1u);
    EXPECT_TRUE(IsWindowVisible(two));
    EXPECT_FALSE(IsWindowVisible(one));
    EXPECT_EQ(desktops().last_active(1), two);
    EXPECT_TRUE(tests::pump_until([&] { return !search_window::open_window(); }, 20000));
    // The switch brings the chosen window forward, not merely its desktop.
    EXPECT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == two; }, 20000));
}

TEST_F(SearchAcrossDesktops, AFailedSwitchSaysSoAndStaysOpen) {
    open_search();
    search_window::set_search_text("desk two");
    ASSERT_EQ(search_window::result_titles(), std::vector<std::string>{"desk two"});
    // With journal writes failing the switch fails: the desktop stays at index 0, the window stays
    // hidden, and the search stays open and names the desktop it could not reach.
    virtual_desktops::set_journal_writes_fail(true);
    search_window::activate_selected();
    tests::pump_pending();
    EXPECT_EQ(desktops().current(), 0u);
    EXPECT_EQ(search_window::status_text(), "Could not switch to Desktop 2.");
    EXPECT_TRUE(search_window::open_window());
    EXPECT_FALSE(IsWindowVisible(two));
    // The desktop's last active window is as it was: none.
    EXPECT_EQ(desktops().last_active(1), std::nullopt);
}

}  // namespace
