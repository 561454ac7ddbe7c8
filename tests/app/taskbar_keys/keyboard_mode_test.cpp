// The bar's keyboard mode on a real bar of the test's thread (the program's
// own view, the tray service with an icon owner in another process, task
// buttons for windows of a helper program), opened by a window manager the
// way the run opens it. The actions are given as the hook hands them over;
// keyboard_hook_test.cpp sends them as real keys.

#include "keyboard_mode_fixture.h"

namespace {

using keyboard_mode_tests::KeyboardMode;
using taskbar_keys::KeyboardModeTarget;
namespace action = hotkeys::action;

// Win+T starts on the active window's button; the keys walk the buttons
// round and round, Win+T again moves on like Right, Escape ends the mode
// and takes the focus away without giving it to anything.
TEST_F(KeyboardMode, WinTStartsOnTheActiveWindowsButtonAndTheKeysWalkTheButtons) {
    const auto bar = open_managed(windows(4));
    ASSERT_TRUE(bar);
    make_active(window(3));
    tests::LogCapture log;

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 3/4 focused true");
    EXPECT_TRUE(taskbar_keys::keyboard_mode_active.on());
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        tests::LoggedLine{logging::debug, "TaskbarKeys: Keyboard mode on the Tasks"}),
              lines.end());
    EXPECT_TRUE(cues_shown(bar));

    const struct {
        std::uint8_t key;
        const char* then;
    } steps[] = {
        {action::next, "Tasks 4/4 focused true"},  {action::next, "Tasks 1/4 focused true"},
        {action::previous, "Tasks 4/4 focused true"}, {action::first, "Tasks 1/4 focused true"},
        {action::last, "Tasks 4/4 focused true"},  {action::previous, "Tasks 3/4 focused true"},
    };
    for (const auto& step : steps) {
        taskbar_keys::handle_key(step.key);
        EXPECT_EQ(taskbar_keys::describe_focus(), step.then) << int{step.key};
    }
    // The themes keep the buttons from taking the focus: only the focused
    // one is lent it.
    for (const xaml::ElementPtr& button : buttons(bar)) {
        const xaml::ElementPtr part = xaml::Element::lookup_name(button, "AppButton");
        EXPECT_EQ(focus::is_focusable(part), focus::focused_element(bar->root()) == part);
    }
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 4/4 focused true") << "Win+T again is Right";

    const xaml::ElementPtr focused = xaml::Element::lookup_name(buttons(bar).at(3), "AppButton");
    taskbar_keys::handle_key(action::end);
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_EQ(taskbar_keys::describe_focus(), std::nullopt);
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());
    EXPECT_FALSE(focus::focused_element(bar->root()));
    EXPECT_FALSE(xaml::Element::get_bool(focused, xaml::PropertyIds::get().ui_element_is_keyboard_focused));
    EXPECT_FALSE(cues_shown(bar));
    EXPECT_FALSE(focus::is_focusable(focused)) << "the lent focus is taken back";
    EXPECT_FALSE(taskbar_keys::mode_timer());
    taskbar_keys::handle_key(action::next);
    EXPECT_FALSE(taskbar_keys::mode_on()) << "no mode: keys do nothing";
}

// Enter brings the focused button's window forward and ends the mode; the
// window the user worked in was active, and Enter on its own button keeps
// it in front rather than minimising it.
TEST_F(KeyboardMode, EnterActivatesTheFocusedButtonsWindow) {
    const auto bar = open_managed(windows(3));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bring_to_front(window(1)));
    make_active(window(1));

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    taskbar_keys::handle_key(action::next);
    ASSERT_EQ(taskbar_keys::describe_focus(), "Tasks 2/3 focused true");
    taskbar_keys::handle_key(action::invoke);
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_TRUE(tests::pump_until([&] { return GetForegroundWindow() == window(2); }, 30000));

    make_active(window(2));
    // A mouse press on the button while its window was active, a click of
    // which would minimise the window, came before: it is not this click's.
    tests::raise_on_button(buttons(bar).at(1), "PreviewMouseDown", 0);
    const int minimized = program.helper->received(window(2), SC_MINIMIZE);
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    ASSERT_EQ(taskbar_keys::describe_focus(), "Tasks 2/3 focused true");
    taskbar_keys::handle_key(action::invoke);
    ASSERT_TRUE(program.helper->wait_for_posted_messages(window(2)));
    EXPECT_EQ(program.helper->received(window(2), SC_MINIMIZE), minimized);
    EXPECT_EQ(GetForegroundWindow(), window(2));
}

// The Apps key (and Shift+F10) on a task button ends the mode and opens
// that button's own menu, as a right click on it would. The menu is looked
// at as it opens: under Wine the foreground the bar takes for the menu's
// keys goes to the desktop window at once, which closes the menu again (on
// Windows the bar keeps it while the menu is open).
TEST_F(KeyboardMode, TheAppsKeyOpensTheFocusedButtonsMenu) {
    const auto bar = open_managed(windows(3));
    ASSERT_TRUE(bar);
    make_active(window(1));
    for (const std::uint8_t key : {action::menu, action::menu_with_shift}) {
        taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
        taskbar_keys::handle_key(action::next);
        ASSERT_EQ(taskbar_keys::describe_focus(), "Tasks 2/3 focused true");
        taskbar_keys::handle_key(key);
        EXPECT_FALSE(taskbar_keys::mode_on());
        const auto menus = popup::open_context_menus();
        ASSERT_EQ(menus.size(), 1u) << int{key};
        const xaml::ElementPtr second = xaml::Element::lookup_name(buttons(bar).at(1), "AppButton");
        EXPECT_EQ(menus[0]->content(), popup::context_menu_of(second)) << "the focused button's menu, not another's";
        EXPECT_EQ(menus[0]->placement_target(), second);
        popup::close_context_menus();
        settle();
    }
}

// No buttons, no bar, no window manager: no mode starts, and the start the
// hook marked for the key ends, so that the keys after it stay with the
// foreground window.
TEST_F(KeyboardMode, NoModeStartsWithoutButtons) {
    const auto bar = open_managed({});
    ASSERT_TRUE(bar);
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks, taskbar_keys::keyboard_mode_active.start());
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());

    // The tray always has the clock; without a window manager there is no bar.
    app::set_thread_window_manager({});
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray, taskbar_keys::keyboard_mode_active.start());
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_FALSE(taskbar_keys::keyboard_mode_active.on());
}

// Win+B: the icons in their order, the clock last; Left on the first icon
// goes round to the clock, End to the clock; Enter selects the icon as the
// keyboard does (NIN_KEYSELECT for a version-4 owner); the Apps key on the
// clock ends the mode and does nothing else; Shift+Apps on an icon opens
// the program's own menu of the icon.
TEST_F(KeyboardMode, WinBWalksTheIconsAndEndsOnTheClock) {
    for (std::uint32_t uid = 1; uid <= 3; ++uid)
        ASSERT_TRUE(add_icon(uid, u"Icon " + std::u16string(1, static_cast<char16_t>(u'0' + uid)), uid == 2 ? 4 : 0));
    const auto bar = open_managed({});
    ASSERT_TRUE(bar);
    const xaml::ElementPtr clock = xaml::Element::lookup_name(bar->root(), "Clock");
    ASSERT_TRUE(clock);

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tray 1/4 focused true");
    const auto items = taskbar_keys::collect_items(bar->root(), KeyboardModeTarget::Tray);
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(notify_icon::icon_of(items[i]), icon_of(owner, i + 1));
    EXPECT_EQ(items[3], clock);

    taskbar_keys::handle_key(action::previous);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tray 4/4 focused true");
    EXPECT_EQ(focus::focused_element(bar->root()), clock);
    taskbar_keys::handle_key(action::first);
    taskbar_keys::handle_key(action::last);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tray 4/4 focused true");
    taskbar_keys::handle_key(action::menu);
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_TRUE(popup::open_context_menus().empty());
    EXPECT_FALSE(calendar::is_open());

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray);
    taskbar_keys::handle_key(action::next);
    ASSERT_EQ(taskbar_keys::describe_focus(), "Tray 2/4 focused true");
    taskbar_keys::handle_key(action::invoke);
    EXPECT_FALSE(taskbar_keys::mode_on());
    ASSERT_TRUE(tests::pump_until([&] { return !owner.clicks(2, true).empty(); }, 20000));
    owner.settle();
    EXPECT_EQ(owner.clicks(2, true), std::vector<std::uint32_t>{tray_messages::nin_keyselect});

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray);
    taskbar_keys::handle_key(action::menu_with_shift);
    EXPECT_FALSE(taskbar_keys::mode_on());
    settle();
    EXPECT_EQ(popup::open_context_menus().size(), 1u) << "the program's own menu of the first icon";
    popup::close_context_menus();
    settle();
    owner.settle();
    EXPECT_TRUE(owner.clicks(1, false).empty()) << "its owner heard nothing";
}

// With no icon shown the clock is the only item, and Enter is its click.
TEST_F(KeyboardMode, TheClockAloneIsTheOnlyItemAndEnterClicksIt) {
    edit([](auto& e) { e.set_clock_click_action(zq_settings::ClockClickOption::Calendar); });
    const auto bar = open_managed({});
    ASSERT_TRUE(bar);
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tray 1/1 focused true");
    taskbar_keys::handle_key(action::invoke);
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_TRUE(calendar::is_open());
    calendar::close(false);
    settle();
}

// Win+B while the task mode is on: the task mode ends first (its button
// loses the focus) and the tray mode starts on the first icon.
TEST_F(KeyboardMode, WinBAfterWinTEndsTheTaskModeAndStartsOnTheIcons) {
    ASSERT_TRUE(add_icon(1, u"Icon 1"));
    const auto bar = open_managed(windows(2));
    ASSERT_TRUE(bar);
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    const xaml::ElementPtr app_button = xaml::Element::lookup_name(buttons(bar).at(0), "AppButton");
    ASSERT_EQ(focus::focused_element(bar->root()), app_button);
    ASSERT_EQ(bar->keyboard_mode_count, 1u);

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tray 1/2 focused true");
    EXPECT_FALSE(xaml::Element::get_bool(app_button, xaml::PropertyIds::get().ui_element_is_keyboard_focused));
    EXPECT_FALSE(xaml::Element::get_bool(buttons(bar).at(0), xaml::PropertyIds::get().ui_element_is_keyboard_focus_within));
    EXPECT_EQ(bar->keyboard_mode_count, 1u) << "one mode at a time";
    taskbar_keys::exit_keyboard_mode();
    EXPECT_EQ(bar->keyboard_mode_count, 0u);
}

// The focused button's window closes: its button has no place any more, so
// Right goes to the first button and Left to the last; once no button is
// left, the next key ends the mode.
TEST_F(KeyboardMode, AfterTheFocusedButtonWentRightGoesToTheFirstAndLeftToTheLast) {
    const auto bar = open_managed(windows(4));
    ASSERT_TRUE(bar);
    make_active(window(2));
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    ASSERT_EQ(taskbar_keys::describe_focus(), "Tasks 2/4 focused true");

    ASSERT_TRUE(remove_window(bar, window(2), 3));
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 0/3 focused false");
    taskbar_keys::handle_key(action::next);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 1/3 focused true");

    taskbar_keys::handle_key(action::last);
    ASSERT_TRUE(remove_window(bar, window(4), 2));
    taskbar_keys::handle_key(action::previous);
    EXPECT_EQ(taskbar_keys::describe_focus(), "Tasks 2/2 focused true");

    ASSERT_TRUE(remove_window(bar, window(1), 1));
    ASSERT_TRUE(remove_window(bar, window(3), 0));
    EXPECT_TRUE(taskbar_keys::mode_on());
    taskbar_keys::handle_key(action::next);
    EXPECT_FALSE(taskbar_keys::mode_on());
}

// The mode ends at its timer's check once another window is in front, a
// mouse button is down (real input) or its bar went away, and says why.
TEST_F(KeyboardMode, TheModeEndsWhenTheForegroundChangesAMouseButtonIsDownOrTheBarGoes) {
    const auto bar = open_managed(windows(2));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bring_to_front(window(1)));

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    ASSERT_TRUE(taskbar_keys::mode_timer());
    dispatcher::tick(*taskbar_keys::mode_timer());
    EXPECT_TRUE(taskbar_keys::mode_on()) << "nothing changed";
    ASSERT_TRUE(bring_to_front(window(2)));
    EXPECT_TRUE(tests::pump_until([] { return !taskbar_keys::mode_on(); }, 20000));
    EXPECT_EQ(taskbar_keys::last_end_reason().rfind("the foreground window changed from ", 0), 0u)
        << taskbar_keys::last_end_reason();

    // The button pressed on a window that does not take the foreground.
    const keyboard_mode_tests::ClickCatcher catcher;
    ASSERT_TRUE(catcher.point_at());
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    ASSERT_TRUE(taskbar_keys::mode_on());
    catcher.press_middle();
    const bool pressed = tests::pump_until([] { return (GetAsyncKeyState(VK_MBUTTON) & 0x8000) != 0; }, 20000);
    const bool ended = tests::pump_until([] { return !taskbar_keys::mode_on(); }, 20000);
    ASSERT_TRUE(catcher.release_middle());
    ASSERT_TRUE(pressed) << "the injected middle button never showed as down";
    EXPECT_TRUE(ended);
    EXPECT_EQ(taskbar_keys::last_end_reason(), "the middle mouse button is down");

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    ASSERT_TRUE(taskbar_keys::mode_on());
    manager->close_taskbars();
    EXPECT_EQ(taskbar_keys::describe_focus(), std::nullopt) << "its bar is gone";
    dispatcher::tick(*taskbar_keys::mode_timer());
    EXPECT_FALSE(taskbar_keys::mode_on());
    EXPECT_EQ(taskbar_keys::last_end_reason(), "its bar is gone");
}

// While the mode is on an auto-hide bar stays shown.
TEST_F(KeyboardMode, AnAutoHideBarStaysShownWhileTheModeIsOn) {
    edit([](auto& e) { e.set_auto_hide(true); });
    const auto bar = open_managed(windows(1));
    ASSERT_TRUE(bar);
    bar->mouse_over = false;
    bar->update_allow_auto_hide();
    ASSERT_TRUE(bar->allow_auto_hide());

    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    EXPECT_FALSE(bar->allow_auto_hide());
    taskbar_keys::handle_key(action::next);
    EXPECT_FALSE(bar->allow_auto_hide());
    taskbar_keys::handle_key(action::end);
    EXPECT_TRUE(bar->allow_auto_hide());
}

}  // namespace
