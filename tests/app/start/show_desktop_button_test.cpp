// The show-desktop button: shown only with its setting, the command to
// Explorer's taskbar from the button and from its menu, the drag resting on
// it, the peek only where composition is on and the export resolved, the
// icon by scale, and the display control panel by its full path.

#include <gtest/gtest.h>

#include "helpers/fake_explorer.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "start_test_support.h"
#include "xaml/popup/context_menu.h"
#include "xaml/window/drop_target.h"

namespace {

using xaml::Element;

class ShowDesktopButton : public start_tests::StartTest {
protected:
    // By default this locks the taskbar windows and the foreground and input parts of the desktop.
    // A subclass that needs more locks passes its whole list here, so every lock is taken together
    // at construction.
    explicit ShowDesktopButton(std::initializer_list<tests::DesktopLock::Part> parts = {
                                   tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input})
        : StartTest(parts) {}

    static xaml::ElementPtr button(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return Element::lookup_name(bar->root(), "ShowDesktopButtonTray");
    }
    // Searches only beneath the tray element, so an element with the same name elsewhere on the
    // bar is never picked.
    static xaml::ElementPtr part(const std::shared_ptr<taskbar::Taskbar>& bar, const char* name) {
        return Element::lookup_name(button(bar), name);
    }
    // The tests take the toggle's IsChecked value as whether the button shows as pressed.
    static bool checked(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return Element::get_bool(part(bar, "ShowDesktop"), xaml::PropertyIds::get().toggle_button_is_checked);
    }
    // Turns the setting on before the bar opens, so the button has a size from the first layout.
    // settle is skipped when open fails, which leaves the caller's ASSERT_TRUE to report that
    // failure.
    std::shared_ptr<taskbar::Taskbar> open_shown() {
        edit([](auto& e) { e.set_show_desktop_button(true); });
        auto bar = open();
        if (bar) settle(bar);
        return bar;
    }
};

// Plain open leaves the setting at its default, where the button is expected to have zero width.
// After edit turns the setting on, a second settle is needed before the layout shows the new size.
TEST_F(ShowDesktopButton, HasSizeOnlyWhileItsSettingIsOn) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    EXPECT_EQ(Element::layout(button(bar))->render_size.width, 0);
    edit([](auto& e) { e.set_show_desktop_button(true); });
    settle(bar);
    EXPECT_GT(Element::layout(button(bar))->render_size.width, 0);
    EXPECT_GT(Element::layout(button(bar))->render_size.height, 0);
}

// The fake Explorer's tray raised above every other "Shell_TrayWnd", so
// that it is the one the program finds, as Explorer's is.
testing::AssertionResult comes_first(HWND tray) {
    // Asks the fake to raise its tray, then polls FindWindowW until the tray is the window it
    // finds. On timeout, the failure message names the window found instead, its process, and this
    // test's process.
    SendMessageW(tray, fake_explorer::raise_topmost, 0, 0);
    HWND first = nullptr;
    if (tests::wait_until([&] { return (first = FindWindowW(L"Shell_TrayWnd", nullptr)) == tray; }, 20000))
        return testing::AssertionSuccess();
    DWORD process = 0;
    GetWindowThreadProcessId(first, &process);
    return testing::AssertionFailure() << "another Shell_TrayWnd comes first: " << first << " of process " << process
                                       << " (the test's is " << GetCurrentProcessId() << ")";
}

TEST_F(ShowDesktopButton, TheButtonAndItsMenuItemSendTheCommandToExplorersTaskbar) {
    // The fake Explorer's tray must come first before the bar opens, so the program's command
    // reaches the fake tray and no other "Shell_TrayWnd".
    auto explorer = tests::HelperProcess::start("fake_explorer");
    ASSERT_TRUE(explorer) << explorer.error().message;
    const HWND tray = explorer->window("tray");
    ASSERT_TRUE(comes_first(tray));
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    const auto toggle = part(bar, "ShowDesktop");
    // IsChecked is set before Click, as a real click would already have toggled it. The button
    // must still be checked after the command has gone out.
    Element::set_current_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked, xaml::Value::boolean(true));
    Element::raise_event(toggle, "Click");
    // The fake answers its last_command message with the last WM_COMMAND value it received. The
    // test waits for 407.
    EXPECT_TRUE(tests::wait_until([&] { return SendMessageW(tray, fake_explorer::last_command, 0, 0) == 407; }, 20000));
    EXPECT_TRUE(checked(bar));

    SendMessageW(tray, WM_COMMAND, 1, 0);  // the fake forgets the first command
    const auto menu = popup::context_menu_of(toggle);
    ASSERT_TRUE(menu);
    // The menu item is found beneath the tray, not inside the popup. Clicking it must send the
    // same 407 as the button.
    const auto item = Element::lookup_name(button(bar), "ShowDesktopItem");
    ASSERT_TRUE(item);
    Element::raise_event(item, "Click");
    EXPECT_TRUE(tests::wait_until([&] { return SendMessageW(tray, fake_explorer::last_command, 0, 0) == 407; }, 20000));
    EXPECT_TRUE(checked(bar));
}

TEST_F(ShowDesktopButton, ADragRestingOnItShowsTheDesktopOnceAndPressesIt) {
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    auto explorer = tests::HelperProcess::start("fake_explorer");
    ASSERT_TRUE(explorer) << explorer.error().message;
    const HWND tray = explorer->window("tray");
    ASSERT_TRUE(comes_first(tray));
    const auto toggle = part(bar, "ShowDesktop");
    // The payload is a DropData object. A drag event without this payload arms no hover timer.
    const auto drag = std::make_shared<dragdrop::DropData>();
    xaml::EventArgs args;
    args.name = xaml::make_text("DragEnter");
    args.payload = xaml::Value::from_object(drag);
    Element::raise_event(toggle, args);
    // The hover state hangs off the tray element. The test ticks its timer directly, so it never
    // waits out the hover time.
    const auto state = Element::attachment<show_desktop::ShowDesktopState>(button(bar));
    ASSERT_TRUE(state && state->drag_hover && state->drag_hover->timer);
    // One tick stands for the drag resting on the button: the button becomes checked and 407 is
    // sent.
    dispatcher::tick(*state->drag_hover->timer);
    EXPECT_TRUE(checked(bar));
    EXPECT_TRUE(tests::wait_until([&] { return SendMessageW(tray, fake_explorer::last_command, 0, 0) == 407; }, 20000));

    // Resting on the pressed button sends nothing.
    SendMessageW(tray, WM_COMMAND, 1, 0);
    xaml::EventArgs leave;
    leave.name = xaml::make_text("DragLeave");
    Element::raise_event(toggle, leave);
    // Re-entering with a copy of the first args carries the same DropData, so a new hover timer is
    // armed.
    xaml::EventArgs again = args;
    Element::raise_event(toggle, again);
    ASSERT_TRUE(state->drag_hover->timer);
    dispatcher::tick(*state->drag_hover->timer);
    tests::pump_pending();
    // The last command is still the 1 sent just above. Because the toggle was already checked, the
    // second rest sent nothing.
    EXPECT_EQ(SendMessageW(tray, fake_explorer::last_command, 0, 0), 1);
}

// A started tasks service: its lock is taken with the others, all at once.
class ShowDesktopActivation : public ShowDesktopButton {
protected:
    ShowDesktopActivation()
        : ShowDesktopButton({tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input,
                             tests::DesktopLock::tasks_service}) {}
};

// After showing the desktop, the next window activated brings the toggle up.
TEST_F(ShowDesktopActivation, AnActivatedWindowBringsThePressedToggleUp) {
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    // The service starts after the bar is open. The window is registered as Inactive, so the
    // activation below names a window the service knows.
    services->tasks->start();
    start_tests::ClassWindow app(L"TallowixShowDesktopApp", {100, 100, 300, 200}, true);
    ASSERT_TRUE(services->tasks->add_window(app.hwnd(), ApplicationWindowState::Inactive, false));
    const auto toggle = part(bar, "ShowDesktop");
    // Imitates the shell by sending HSHELL_WINDOWACTIVATED, with the app window, to the service's
    // hook window.
    const auto activate = [&] {
        SendMessageW(services->tasks->hook_window(), services->tasks->shellhook_message(), HSHELL_WINDOWACTIVATED,
                     reinterpret_cast<LPARAM>(app.hwnd()));
    };
    Element::set_current_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked, xaml::Value::boolean(true));
    activate();
    EXPECT_FALSE(checked(bar));
    // A second activation leaves the toggle up; it does not toggle it back down.
    activate();
    EXPECT_FALSE(checked(bar));
    // Unloaded: it no longer listens.
    Element::raise_event(button(bar), "Unloaded");
    // After Unloaded, an activation must leave the re-pressed toggle checked, which shows the
    // handler is disconnected.
    Element::set_current_value(toggle, xaml::PropertyIds::get().toggle_button_is_checked, xaml::Value::boolean(true));
    activate();
    EXPECT_TRUE(checked(bar));
    services->tasks->stop();
}

struct PeekCase {
    const char* name;
    bool setting;
    bool composition;
    bool exported;
    winhelpers::WindowsVersion version;
    // What reached the export: none, or (activate, flags) with the fifth argument.
    int calls;
};

std::vector<std::pair<int, HWND>>* peek_calls = nullptr;
// Records (activate, window) only when the fourth argument is 1, and always returns 0. The
// per-case count therefore counts only those calls.
long __stdcall fake_peek(int activate, HWND window, HWND, unsigned type, unsigned) {
    if (peek_calls && type == 1) peek_calls->emplace_back(activate, window);
    return 0;
}

TEST_F(ShowDesktopButton, PeeksOnlyWithTheSettingCompositionAndAResolvedExport) {
    // Only "all there" and "Windows 7" expect two calls, one on enter and one on leave. Each of
    // the first three cases lacks exactly one of the setting, composition and the export.
    const PeekCase cases[] = {
        {"setting off", false, true, true, {10, 0, 19045}, 0},
        {"no composition", true, false, true, {10, 0, 19045}, 0},
        {"no export", true, true, false, {10, 0, 19045}, 0},
        {"all there", true, true, true, {10, 0, 19045}, 2},
        {"Windows 7", true, true, true, {6, 1, 7601}, 2},
    };
    for (const PeekCase& c : cases) {
        std::vector<std::pair<int, HWND>> calls;
        peek_calls = &calls;
        int lookups = 0;
        show_desktop::System system;
        system.composition_enabled = [c] { return c.composition; };
        // Counts lookups so the test can check that the export is never resolved while the setting
        // or composition is off.
        system.peek_export = [c, &lookups]() -> show_desktop::PeekFunction {
            ++lookups;
            return c.exported ? &fake_peek : nullptr;
        };
        system.version = [c] { return c.version; };
        // Installed before open_shown, so the button built there uses these hooks.
        show_desktop::set_system_for_thread(system);
        edit([&](auto& e) { e.set_peek_at_desktop(c.setting); });
        const auto bar = open_shown();
        ASSERT_TRUE(bar);
        const auto toggle = part(bar, "ShowDesktop");
        Element::raise_event(toggle, "MouseEnter");
        Element::raise_event(toggle, "MouseLeave");
        EXPECT_EQ(calls.size(), static_cast<std::size_t>(c.calls)) << c.name;
        if (c.calls == 2) {
            // Enter calls the export with activate 1 and leave calls it with 0, both naming the
            // bar's own window.
            EXPECT_EQ(calls[0], std::pair(1, bar->window())) << c.name;
            EXPECT_EQ(calls[1], std::pair(0, bar->window())) << c.name;
        }
        // The export is not even looked up where composition is off.
        if (!c.composition || !c.setting) {
            // The "no export" case is left out of this check, since its lookup is exactly what
            // fails.
            EXPECT_EQ(lookups, 0) << c.name;
        }
        peek_calls = nullptr;
        // Each case closes its bar, so the next case opens a fresh one under its own hooks.
        bar->close();
    }
}

TEST_F(ShowDesktopButton, ThePeekItemIsEnabledOnlyWithComposition) {
    for (const bool composition : {false, true}) {
        show_desktop::System system;
        system.composition_enabled = [composition] { return composition; };
        show_desktop::set_system_for_thread(system);
        const auto bar = open_shown();
        ASSERT_TRUE(bar);
        const auto menu = popup::context_menu_of(part(bar, "ShowDesktop"));
        ASSERT_TRUE(menu);
        // The item's enabled state is checked only after Opened is raised, which is when the
        // button sets it.
        Element::raise_event(menu, "Opened");
        const auto item = Element::lookup_name(button(bar), "PeekAtDesktopItem");
        ASSERT_TRUE(item);
        // IsEnabled must equal the reported composition: false in the first pass, true in the
        // second.
        EXPECT_EQ(Element::get_bool(item, xaml::PropertyIds::get().ui_element_is_enabled), composition);
        bar->close();
    }
}

TEST_F(ShowDesktopButton, ALargerScaleTakesTheLargeIconAndBackAgain) {
    const auto small = xaml::Value::string("small.png"), large = xaml::Value::string("large.png");
    set_theme_resource("ShowDesktopIconImageSmall", small);
    set_theme_resource("ShowDesktopIconImageLarge", large);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // At 96 DPI the taskbar scale alone picks the icon. Scale 1.0 takes the small image and 1.5
    // the large one.
    ASSERT_EQ(dpi, 96) << "the test's display is at 96 DPI";
    edit([](auto& e) { e.set_taskbar_scale(1.0); });
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    const auto icon = part(bar, "ShowDesktopIcon");
    const auto source = [&] { return Element::get_value(icon, xaml::PropertyIds::get().image_source); };
    EXPECT_TRUE(xaml::Value::equals(source(), small));
    edit([](auto& e) { e.set_taskbar_scale(1.5); });
    // The source follows each edit without a settle, and going back to 1.0 restores the small
    // image.
    EXPECT_TRUE(xaml::Value::equals(source(), large));
    edit([](auto& e) { e.set_taskbar_scale(1.0); });
    EXPECT_TRUE(xaml::Value::equals(source(), small));
}

// The item hands the display control panel, by its full path in the
// system folder, to the shell.
TEST_F(ShowDesktopButton, ThePropertiesItemStartsTheDisplayControlPanelByItsFullPath) {
    std::vector<std::string> started;
    show_desktop::System system;
    // Records each file and reports success, so nothing is actually started.
    system.shell_execute = [&](const std::string& file) {
        started.push_back(file);
        return true;
    };
    show_desktop::set_system_for_thread(std::move(system));
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    // The system folder plus "\\desk.cpl", as UTF-8. display_control_panel must return exactly
    // this string.
    const std::string panel = tlx::to_utf8(folder) + "\\desk.cpl";
    EXPECT_EQ(show_desktop::display_control_panel(), panel);
    const auto item = Element::lookup_name(button(bar), "PropertiesItem");
    ASSERT_TRUE(item);
    Element::raise_event(item, "Click");
    EXPECT_EQ(started, std::vector<std::string>{panel});
    // Clears this thread's hooks, so later tests on the thread see the defaults.
    show_desktop::set_system_for_thread({});
}

// Where the system has no display control panel (Wine: the file is not
// there, looked for first), the item's one trace is the failure to start
// it, logged by its full path.
TEST_F(ShowDesktopButton, AMissingDisplayControlPanelIsLogged) {
    const std::string panel = show_desktop::display_control_panel();
    // The logged failure needs the file to be absent, so the test is skipped where it exists.
    if (GetFileAttributesW(tlx::to_wide(panel).c_str()) != INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system has a display control panel: " << panel;
    const auto bar = open_shown();
    ASSERT_TRUE(bar);
    const auto item = Element::lookup_name(button(bar), "PropertiesItem");
    ASSERT_TRUE(item);
    // Capture starts just before the click, so the only text expected is the failure line with the
    // full path.
    tests::LogCapture log;
    Element::raise_event(item, "Click");
    EXPECT_EQ(log.texts(), std::vector<std::string>{"ShellHelper: Unable to start " + panel});
}

}  // namespace
