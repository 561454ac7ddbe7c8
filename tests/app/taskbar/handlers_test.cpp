// The bar's handlers and menus: the right click's menu with its Restart
// item, separate copies of the shared items, the commands that start system
// programs, copying the date and time, restarting, and the tray windows
// following the bar.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "app/presentation/message_box.h"
#include "app/sysicons/notification_properties_window.h"
#include "app/properties/properties_window.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "taskbar_test_support.h"
#include "xaml/popup/context_menu.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;

// The thread's popup windows that are shown.
std::vector<HWND> shown_popups() {
    // Walks every top-level window of the popup class and keeps only the visible ones owned by
    // this thread, so popups of other threads or processes are not counted.
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"Tallowin_Popup", nullptr)))
        if (IsWindowVisible(window) && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
            found.push_back(window);
    return found;
}

// The menu items of a menu, by header, in order (separators skipped).
std::vector<std::pair<std::string, xaml::ElementPtr>> items_of(const xaml::ElementPtr& menu) {
    // Elements that are not MenuItem, such as separators, are skipped; a header that is not a
    // string is recorded as an empty text.
    std::vector<std::pair<std::string, xaml::ElementPtr>> items;
    for (const xaml::Value& item : xaml::Element::items(menu)) {
        const xaml::ElementPtr element = item.as_element();
        if (!element || types::type_name(element->type_id()) != "MenuItem") continue;
        const auto header = types::find_member(element->type_id(), "Header");
        const xaml::Value text = xaml::Element::get_value(element, header->property);
        items.emplace_back(text.as_string() ? *text.as_string() : std::string(), element);
    }
    return items;
}

xaml::ElementPtr item_named(const std::vector<std::pair<std::string, xaml::ElementPtr>>& items, std::string_view header) {
    // Returns the first item whose header text matches exactly, or null when none does.
    for (const auto& [text, element] : items)
        if (text == header) return element;
    return nullptr;
}

bool inside(const xaml::ElementPtr& element, const xaml::ElementPtr& ancestor) {
    // True when the ancestor turns up in the chain the walker yields from the element.
    xaml::Ancestors chain(element);
    while (const xaml::ElementPtr e = chain.next())
        if (e == ancestor) return true;
    return false;
}

std::string system_folder() {
    wchar_t folder[MAX_PATH] = {};
    // The returned length excludes the terminator; a failed call returns 0 and yields an empty
    // string, which the caller asserts against.
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return tlx::to_utf8(std::wstring_view(folder, length));
}

class TaskbarHandlers : public BarTest {
protected:
    using BarTest::BarTest;
    void TearDown() override {
        // Menus are closed and the message box presenter cleared before the base teardown, so a
        // presenter lambda that captured a test's locals is never called after that test.
        popup::close_context_menus();
        message_box::set_presenter(nullptr);
        BarTest::TearDown();
    }
};

TEST_F(TaskbarHandlers, ARightClickOpensTheBarsMenuWithRestartOnlyWithShift) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    const RECT r = window_rect(bar->window());
    // The cursor is put on the screen point that matches the client point (600, 10), then the
    // button goes down and up there as two sent messages.
    const auto right_click = [&] {
        SetCursorPos(r.left + 600, r.top + 10);
        SendMessageW(bar->window(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(600, 10));
        SendMessageW(bar->window(), WM_RBUTTONUP, 0, MAKELPARAM(600, 10));
    };
    right_click();
    const std::vector<HWND> popups = shown_popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(class_of(popups.front()), "Tallowin_Popup");
    EXPECT_TRUE(bar->context_menu_open);
    EXPECT_FALSE(visible(bar, "RestartMenuItem"));
    popup::close_context_menus();
    EXPECT_FALSE(bar->context_menu_open);

    // With Shift held the same click shows Restart; clearing the exit item's setting hides it
    // again even with Shift held.
    shift_down = true;
    right_click();
    EXPECT_TRUE(visible(bar, "RestartMenuItem"));
    popup::close_context_menus();

    // Without the exit item's setting, Shift shows no Restart either.
    edit([](auto& e) { e.set_show_exit_menu_item(false); });
    right_click();
    EXPECT_FALSE(visible(bar, "RestartMenuItem"));
}

TEST_F(TaskbarHandlers, EachMenuHoldsItsOwnCopyOfTheSharedItems) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    const xaml::ElementPtr bar_menu = popup::context_menu_of(bar->root());
    const xaml::ElementPtr tray_menu =
        popup::context_menu_of(xaml::Element::lookup_name(bar->root(), "TrayGroup"));
    ASSERT_TRUE(bar_menu && tray_menu);
    const auto bar_items = items_of(bar_menu);
    const auto tray_items = items_of(tray_menu);
    // Each shared item must exist in both menus as a distinct element, and each copy must sit only
    // under its own menu.
    for (const std::string_view shared : {"_Toolbars", "_Lock the taskbar", "E_xit"}) {
        SCOPED_TRACE(shared);
        const xaml::ElementPtr in_bar = item_named(bar_items, shared);
        const xaml::ElementPtr in_tray = item_named(tray_items, shared);
        ASSERT_TRUE(in_bar && in_tray);
        EXPECT_NE(in_bar, in_tray);
        EXPECT_TRUE(inside(in_bar, bar_menu));
        EXPECT_TRUE(inside(in_tray, tray_menu));
        EXPECT_FALSE(inside(in_bar, tray_menu));
    }
    EXPECT_TRUE(item_named(tray_items, "_Copy date and time"));
    EXPECT_FALSE(item_named(bar_items, "_Copy date and time"));

    // Each copy writes the setting it is bound to.
    const xaml::ElementPtr lock = item_named(tray_items, "_Lock the taskbar");
    const auto checked = types::find_member(lock->type_id(), "IsChecked")->property;
    // Checking the tray's copy writes the setting, and the bar's copy then reads checked too, so
    // both are bound to one setting.
    xaml::Element::set_current_value(lock, checked, xaml::Value::boolean(true));
    EXPECT_TRUE(zq_settings::get().lock_taskbar);
    EXPECT_EQ(xaml::Element::get_value(item_named(bar_items, "_Lock the taskbar"), checked), xaml::Value::boolean(true));
}

TEST_F(TaskbarHandlers, SystemProgramsStartByTheirFullPaths) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    bar->run_handler("TaskManagerMenuItem_OnClick");
    bar->run_handler("SetTimeMenuItem_OnClick");
    const std::string folder = system_folder();
    ASSERT_FALSE(folder.empty());
    // Each recorded start is the full path under the system folder, followed by '|' with nothing
    // after it.
    EXPECT_EQ(executed, (std::vector<std::string>{folder + "\\taskmgr.exe|", folder + "\\timedate.cpl|"}));
}

TEST_F(TaskbarHandlers, CommandsWithoutTheirWindowYetSaySoInTheLog) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    tests::LogCapture log;
    // Each unknown name logs one debug line; the middle one is not checked here.
    for (const char* handler : {"Taskbar_Deactivated", "UpdateAvailableMenuItem_OnClick", "Taskbar_Something"})
        bar->run_handler(handler);
    const auto lines = log.take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Debug: Taskbar: handler Taskbar_Deactivated is not implemented yet");
    EXPECT_EQ(lines[2], "Debug: Taskbar: handler Taskbar_Something is not implemented yet");
    // Names are matched exactly.
    bar->run_handler("exitmenuitem_onclick");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Debug: Taskbar: handler exitmenuitem_onclick is not implemented yet"}));
}

// "Customize Notifications" opens the properties window on the bar's
// screen first and the notification window over it, 10 units right of and
// below its corner; asking again opens neither a second time.
TEST_F(TaskbarHandlers, CustomizeNotificationsOpensTheNotificationWindowOverThePropertiesWindow) {
    // Holding the foreground and input lock keeps other tests from taking focus while the two
    // windows open.
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    const auto bar = open();
    ASSERT_TRUE(bar);
    tests::LogCapture log;
    bar->run_handler("CustomizeNotificationsMenuItem_OnClick");
    const auto properties = properties_window::open_window();
    ASSERT_TRUE(properties) << "the properties window opens first";
    EXPECT_EQ(properties->screen.device_name, bar->screen().device_name);
    const auto window = notification_properties::current();
    ASSERT_TRUE(window);
    const HWND handle = window->window->host()->hwnd();
    RECT under{}, over{};
    GetWindowRect(properties->window->host()->hwnd(), &under);
    GetWindowRect(handle, &over);
    const double scale = properties->window->host()->state()->scale;
    // The offset is 10 units scaled by the properties window's scale and rounded, so at scale 1.5
    // the notification window sits 15 px right and 15 px down.
    EXPECT_EQ(over.left, under.left + std::lround(10 * scale));
    EXPECT_EQ(over.top, under.top + std::lround(10 * scale));
    EXPECT_TRUE(IsWindowVisible(properties->window->host()->hwnd()));
    // A second click must reuse both windows rather than open new ones.
    bar->run_handler("CustomizeNotificationsMenuItem_OnClick");
    EXPECT_EQ(notification_properties::current(), window);
    EXPECT_EQ(properties_window::open_window(), properties);
    for (const std::string& line : log.take()) EXPECT_EQ(line.find("not implemented"), std::string::npos) << line;
    // The notification window is closed first, then the properties window beneath it, and the test
    // waits until the latter is gone.
    SendMessageW(handle, WM_CLOSE, 0, 0);
    tests::pump_pending();
    EXPECT_FALSE(notification_properties::current());
    SendMessageW(properties->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
}

// "Properties" opens one properties window on the bar's screen; asking
// again brings the same window forward.
TEST_F(TaskbarHandlers, PropertiesOpensOneWindowOnTheBarsScreen) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    tests::LogCapture log;
    bar->run_handler("PropertiesMenuItem_OnClick");
    const auto window = properties_window::open_window();
    ASSERT_TRUE(window);
    bar->run_handler("PropertiesMenuItem_OnClick");
    EXPECT_EQ(properties_window::open_window(), window);
    int windows = 0;
    // Counts properties windows by class that belong to this thread; exactly one must exist after
    // two clicks.
    for (HWND w = FindWindowExW(nullptr, nullptr, L"Tallowin_PropertiesWindow", nullptr); w;
         w = FindWindowExW(nullptr, w, L"Tallowin_PropertiesWindow", nullptr))
        if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) ++windows;
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(window->screen.device_name, bar->screen().device_name);
    for (const std::string& line : log.take()) EXPECT_EQ(line.find("Taskbar: handler"), std::string::npos) << line;
    SendMessageW(window->window->host()->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
}

class ClipboardHandlers : public TaskbarHandlers {
protected:
    // The clipboard lock is added so no other test writes the clipboard between the copy and the
    // read.
    ClipboardHandlers() : TaskbarHandlers({tests::DesktopLock::foreground_and_input, tests::DesktopLock::clipboard}) {}
};

TEST_F(ClipboardHandlers, CopyDateAndTimePutsOneLineOnTheClipboard) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    bar->run_handler("CopyDateTimeMenuItem_OnClick");
    auto reader = tests::HelperProcess::start("clipboard_reader");
    ASSERT_TRUE(reader) << reader.error().message;
    std::string text;
    const std::string hex = reader->value("text").value_or("");
    // The helper reports the clipboard text as hex digit pairs, decoded two at a time; an odd
    // trailing digit is dropped by the loop bound.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(text, "Tuesday, March 5, 2024 2:07:09 PM");
}

// The text itself: the system's own long date and long time of the user's
// locale, joined by one blank.
TEST(TaskbarDateTime, TheLongDateAndTheLongTimeOfTheUsersLocale) {
    const auto system_text = [] {
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t date[128] = {}, time[128] = {};
        GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_LONGDATE, &now, nullptr, date, 128, nullptr);
        GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, time, 128);
        return tlx::to_utf8(date) + " " + tlx::to_utf8(time);
    };
    // The system text is read before and after; if a second ticks in between, the attempt is
    // retried, and three failed attempts fail the test.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string before = system_text();
        const std::string ours = taskbar::current_date_time_text();
        const std::string after = system_text();
        if (before != after) continue;  // a second went by
        EXPECT_EQ(ours, before);
        EXPECT_EQ(ours.find_first_of("\r\n"), std::string::npos);
        return;
    }
    ADD_FAILURE() << "the clock kept changing";
}

TEST_F(TaskbarHandlers, RestartStartsTheProgramOnThisRunsDataFolder) {
    // The program path is always quoted. The data folder is quoted only when it holds a space;
    // inside quotes a trailing backslash is doubled so it does not escape the closing quote, and
    // "D:\data" stays bare.
    EXPECT_EQ(taskbar::restart_command_line("C:\\Program Files\\Tallowix\\Tallowix.exe", std::nullopt),
              L"\"C:\\Program Files\\Tallowix\\Tallowix.exe\"");
    EXPECT_EQ(taskbar::restart_command_line("C:\\T\\Tallowix.exe", std::string("D:\\My data\\")),
              L"\"C:\\T\\Tallowix.exe\" --data-dir \"D:\\My data\\\\\"");
    EXPECT_EQ(taskbar::restart_command_line("C:\\T\\Tallowix.exe", std::string("D:\\data")),
              L"\"C:\\T\\Tallowix.exe\" --data-dir D:\\data");

    // The recorded start holds the program path and the full command line; a run with no data
    // folder passes none.
    ASSERT_TRUE(taskbar::restart_program());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].first, paths::exe_path());
    EXPECT_EQ(started[0].second, L"\"" + tlx::to_wide(paths::exe_path()) + L"\"") << "this run has no --data-dir";

    // After the portable switch: on the folder the data went to.
    ASSERT_TRUE(taskbar::restart_program(std::string("E:\\Stick\\Tallowin Data")));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].second,
              L"\"" + tlx::to_wide(paths::exe_path()) + L"\" --data-dir \"E:\\Stick\\Tallowin Data\"");
}

TEST_F(TaskbarHandlers, ARestartThatCannotStartKeepsTheProgramRunning) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
    std::vector<std::uint32_t> flags;
    message_box::set_presenter([&](HWND owner, const std::wstring& text, const std::wstring& caption, std::uint32_t f) {
        EXPECT_EQ(owner, nullptr);
        boxes.emplace_back(text, caption);
        flags.push_back(f);
        return IDOK;
    });
    // The next start is made to fail with access denied, and the message box presenter records the
    // box instead of showing it.
    start_error = ERROR_ACCESS_DENIED;
    tests::LogCapture log;
    bar->run_handler("RestartMenuItem_Click");
    const std::string message = "Unable to restart Tallowix: " + files::system_error_text(ERROR_ACCESS_DENIED);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Error: " + message}));
    ASSERT_EQ(boxes.size(), 1u);
    // The box text is the logged message, a blank line and the note that the program keeps
    // running, under a warning icon.
    EXPECT_EQ(boxes[0].first, tlx::to_wide(message + "\r\n\r\nTallowix keeps running."));
    EXPECT_EQ(boxes[0].second, L"Tallowix");
    EXPECT_TRUE(flags[0] & MB_ICONWARNING);
    MSG quit;
    // PM_NOREMOVE only looks at the queue; no WM_QUIT may be waiting and the bar must still be
    // open.
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "no quit after a failed restart";
    EXPECT_FALSE(bar->closed());
}

// The tray windows are the session's.
class TrayWindowsOverTheBar : public TaskbarHandlers {
protected:
    // The tray windows belong to the session, so this fixture also holds the lock on the taskbar
    // windows.
    TrayWindowsOverTheBar()
        : TaskbarHandlers({tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input}) {}
};

TEST_F(TrayWindowsOverTheBar, TheTrayWindowsLieOverThePrimaryBar) {
    services->tray->start_tray_service();
    ASSERT_TRUE(services->tray->tray_window());
    ASSERT_TRUE(services->tray->notify_window());
    const auto bar = open();
    ASSERT_TRUE(bar);
    // The tray service must report the bar's own rectangle and edge, and both tray windows must
    // lie exactly over that rectangle.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        const RECT r = window_rect(bar->window());
        const tlx::PixelRect expected{r.left, r.top, r.right, r.bottom};
        EXPECT_EQ(services->tray->taskbar_rect(), expected);
        EXPECT_EQ(services->tray->taskbar_edge(), static_cast<std::uint32_t>(bar->appbar()->edge()));
        for (const HWND tray : {services->tray->tray_window(), services->tray->notify_window()}) {
            const RECT t = window_rect(tray);
            EXPECT_EQ((tlx::PixelRect{t.left, t.top, t.right, t.bottom}), expected) << class_of(tray);
        }
    };
    // The size handler is run by hand so the first placement has been passed on before the first
    // check.
    bar->run_handler("Taskbar_OnSizeChanged");
    check("placed");
    // A move alone (no new size) reaches the tray windows too.
    edit([](auto& e) { e.set_edge(Edge::Top); });
    check("moved to the top");
    services->tray->stop_tray_service();
}

}  // namespace
