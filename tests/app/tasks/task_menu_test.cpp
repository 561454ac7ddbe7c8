// The task button's right-click menu: its items by the window's state or
// for a group, the icon-only switch, Quick Launch, the desktops, and what
// its items do, End task above all.

#include <windows.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/desktops/virtual_desktops.h"
#include "app/presentation/message_box.h"
#include "app/tasks/task_menu.h"
#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "support/time_limits.h"
#include "task_controls_support.h"
#include "xaml/popup/context_menu.h"
#include "xaml/types/property_ids.h"

namespace {

using tests::TaskBar;
using tests::part;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using Grouping = zq_settings::TaskButtonGroupingOption;
using Strings = std::vector<std::string>;

using TaskMenu = tests::TaskControls;

// Builds the button's menu and raises its opening as a right click does.
ElementPtr open_menu(const ElementPtr& button) {
    // The menu hangs on the "AppButton" part, not on the outer button, so the menu is looked up
    // there and the opening is raised with that part as its source, as a right click on it would
    // be.
    const ElementPtr app_button = part(button, "AppButton");
    const ElementPtr menu = popup::context_menu_of(app_button);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return a value here. A missing
    // menu fails the test, but the helper still raises the opening.
    EXPECT_TRUE(menu);
    xaml::EventArgs args;
    args.name = xaml::make_text("ContextMenuOpening");
    args.source = app_button;
    // Items are read only after this event, so each test raises it again whenever the window's
    // state has changed (minimised, pinned, desktops on) before checking any item.
    Element::raise_event(app_button, args);
    return menu;
}

void click_item(const ElementPtr& button, std::string_view name) {
    // A missing part is skipped without a word. Clicking an absent item does nothing, and the
    // expectation that follows catches it.
    const ElementPtr item = part(button, name);
    // Only Click is raised; IsChecked is left alone, which is why the icon-only test sets the
    // checked state itself before clicking.
    if (item) Element::raise_event(item, "Click");
}

bool enabled(const ElementPtr& button, std::string_view name) {
    const ElementPtr item = part(button, name);
    // A missing item counts as disabled, so a hidden test failure cannot come from a null item.
    return item && Element::get_bool(item, xaml::PropertyIds::get().ui_element_is_enabled);
}

bool bold(const ElementPtr& button, std::string_view name) {
    const ElementPtr item = part(button, name);
    // The default item is recognised by a font weight of exactly 700; any other weight, or no item
    // at all, reads as not bold.
    return item && Value::equals(Element::get_value(item, xaml::PropertyIds::get().text_element_font_weight),
                                 Value::font_weight(700));
}

bool visible(const ElementPtr& button, std::string_view name) {
    // Only the exact text "Visible" counts; "Collapsed" or any other value reads as hidden.
    return value_of(part(button, name), "Visibility").to_text() == "Visible";
}

// The text keeps its access-key underscore, so expected headers are written as "_Pin to Quick
// Launch" or "Desktop _2".
std::string header(const ElementPtr& item) { return value_of(item, "Header").to_text(); }

// The items of a submenu, as elements.
std::vector<ElementPtr> items_of(const ElementPtr& item) {
    std::vector<ElementPtr> out;
    // A value that is not an array gives an empty vector, and entries that are not elements are
    // dropped, so the indices count elements only.
    const Value items = Element::get_value(item, xaml::PropertyIds::get().items_control_items);
    if (const xaml::ValueList* list = items.as_array())
        for (const Value& value : *list)
            if (const ElementPtr element = value.as_element()) out.push_back(element);
    return out;
}

// Answers message boxes on this thread as told, and records them.
struct Boxes {
    // One record per box the code under test asked to show.
    struct Shown {
        std::wstring text;
        std::wstring caption;
        std::uint32_t flags = 0;
    };
    // Both members are shared pointers so the presenter lambda holds the same vector and function.
    // A test that later replaces *answer, or reads *shown, sees what the presenter did.
    std::shared_ptr<std::vector<Shown>> shown = std::make_shared<std::vector<Shown>>();
    // The default answer is No, so a box shown before a test chooses an answer never confirms
    // anything.
    std::shared_ptr<std::function<int()>> answer = std::make_shared<std::function<int()>>([] { return IDNO; });

    Boxes() {
        // The lambda captures copies of the two pointers, not this, so it stays valid even if the
        // Boxes object were moved.
        message_box::set_presenter([shown = shown, answer = answer](HWND, const std::wstring& text,
                                                                   const std::wstring& caption, std::uint32_t flags) {
            shown->push_back({text, caption, flags});
            return (*answer)();
        });
    }
    // Clears the presenter on destruction, so a Boxes must stay alive across every click that may
    // show a box, and two of them must not overlap.
    ~Boxes() { message_box::set_presenter(nullptr); }
};

// Waits up to 30000 ms; an empty result means the program was still running after that.
std::optional<std::uint32_t> exit_code_of(tests::Program& program) {
    return program.helper->process().wait_exit(30000);
}

TEST(TaskMenuState, ItemsFollowTheWindowsShowCommandAndStyle) {
    // "sizing" holds both a thick frame and a maximise box; the cases drop one or the other to see
    // which items depend on which style bit.
    constexpr std::uint32_t sizing = WS_THICKFRAME | WS_MAXIMIZEBOX;
    struct Case {
        const char* what;
        unsigned show;
        std::uint32_t style;
        bool can_minimize;
        // Each case fills the six fields of WindowMenuState in the order given in the comment
        // beside it.
        task_menu::WindowMenuState expected;  // restore, move, size, minimize, maximize, restore bold
    };
    // For example, "minimised, maximisable" gives Restore on, Move, Size and Minimise off,
    // Maximise on and Restore bold. With a show command of 0, Restore and Minimise are both on,
    // and Restore is bold only while a maximise box exists.
    const Case cases[] = {
        {"normal, sizable", SW_SHOWNORMAL, sizing, true, {false, true, true, true, true, false}},
        {"normal, fixed border", SW_SHOWNORMAL, WS_MAXIMIZEBOX, true, {false, true, false, true, true, false}},
        {"normal, no boxes", SW_SHOWNORMAL, WS_THICKFRAME, false, {false, true, true, false, false, false}},
        {"minimised, maximisable", SW_SHOWMINIMIZED, sizing, true, {true, false, false, false, true, true}},
        {"minimised, no maximise box", SW_SHOWMINIMIZED, WS_THICKFRAME, true, {true, false, false, false, false, false}},
        {"maximised", SW_SHOWMAXIMIZED, sizing, true, {true, false, false, true, false, false}},
        {"placement unreadable", 0, sizing, true, {true, false, false, true, true, true}},
        {"placement unreadable, no maximise box", 0, WS_THICKFRAME, true, {true, false, false, true, false, false}},
    };
    // The case name is streamed into the failure message, so a failing row names itself.
    for (const Case& c : cases)
        EXPECT_EQ(task_menu::window_menu_state(c.show, c.style, c.can_minimize), c.expected) << c.what;
}

TEST_F(TaskMenu, AMaximizedWindowsMenuOffersRestoreAsItsDefault) {
    // The maximised window is shown activated over the whole screen.
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    // Each test runs its own copy of a helper program, so tests do not share one executable.
    tests::HelperPrograms programs;
    const std::string path = programs.copy("sized");
    // Two windows from one helper, one maximised and one off-screen. The off-screen one lets the
    // maximised window keep the foreground.
    auto helper = tests::TaskWindows::start({"name=max;maximized", "name=normal;offscreen"}, path);
    ASSERT_TRUE(helper);
    const HWND maximized = helper->window("max");
    const HWND normal = helper->window("normal");
    // The menu reads the window's state when it opens, so it is opened only after the maximise has
    // actually happened.
    ASSERT_TRUE(tests::wait_until([&] { return IsZoomed(maximized) != FALSE; }, 30000));
    // Buttons follow the listing's order: buttons[0] is the maximised window and buttons[1] the
    // normal one.
    TaskBar bar(look, tests::service_listing({maximized, normal}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);

    // These expectations match the "maximised" row of the table above: Restore and Minimise on,
    // Move, Size and Maximise off.
    open_menu(buttons[0]);
    EXPECT_TRUE(enabled(buttons[0], "RestoreMenuItem"));
    EXPECT_FALSE(enabled(buttons[0], "MaximizeMenuItem"));
    EXPECT_FALSE(enabled(buttons[0], "MoveMenuItem"));
    EXPECT_FALSE(enabled(buttons[0], "SizeMenuItem"));
    EXPECT_TRUE(enabled(buttons[0], "MinimizeMenuItem"));
    // Maximised, it cannot be maximised: Close stays the default.
    EXPECT_TRUE(bold(buttons[0], "CloseMenuItem"));
    EXPECT_FALSE(bold(buttons[0], "RestoreMenuItem"));
    // With no grouping and no desktops, only the single-window items show; the group, recent and
    // desktop items stay hidden.
    for (const char* name : {"RestoreMenuItem", "CloseMenuItem", "IconOnlyMenuItem", "PinMenuItem"})
        EXPECT_TRUE(visible(buttons[0], name)) << name;
    for (const char* name : {"GroupCascadeMenuItem", "GroupCloseMenuItem", "RecentMenuItem", "MoveToDesktopMenuItem"})
        EXPECT_FALSE(visible(buttons[0], name)) << name;

    // The normal window matches the "normal, sizable" row: Restore off, Move, Size and Maximise
    // on, and Close the default.
    open_menu(buttons[1]);
    EXPECT_FALSE(enabled(buttons[1], "RestoreMenuItem"));
    EXPECT_TRUE(enabled(buttons[1], "MoveMenuItem"));
    EXPECT_TRUE(enabled(buttons[1], "SizeMenuItem"));
    EXPECT_TRUE(enabled(buttons[1], "MaximizeMenuItem"));
    EXPECT_TRUE(bold(buttons[1], "CloseMenuItem"));

    // Minimised with a maximise box: Restore is the default.
    ShowWindowAsync(normal, SW_SHOWMINNOACTIVE);
    // ShowWindowAsync returns before the window changes, so the test waits for the change before
    // reopening the menu.
    ASSERT_TRUE(tests::wait_until([&] { return IsIconic(normal) != FALSE; }, 30000));
    // Reopened so the items are rebuilt from the now-minimised state; this matches the "minimised,
    // maximisable" row, with Restore bold.
    open_menu(buttons[1]);
    EXPECT_TRUE(enabled(buttons[1], "RestoreMenuItem"));
    EXPECT_TRUE(bold(buttons[1], "RestoreMenuItem"));
    EXPECT_FALSE(bold(buttons[1], "CloseMenuItem"));
    EXPECT_FALSE(enabled(buttons[1], "MinimizeMenuItem"));
    EXPECT_FALSE(enabled(buttons[1], "MoveMenuItem"));

    // Restore brings it back; Close asks it to close.
    click_item(buttons[1], "RestoreMenuItem");
    // The helper counts the system commands it received, so exactly one SC_RESTORE proves the
    // click sent one command and not two.
    EXPECT_TRUE(tests::wait_until([&] { return !IsIconic(normal); }, 30000));
    EXPECT_EQ(helper->received(normal, SC_RESTORE), 1);
    click_item(buttons[0], "CloseMenuItem");
    // Either outcome counts: the helper reported SC_CLOSE, or the window had already gone before
    // it could be asked.
    EXPECT_TRUE(tests::wait_until([&] { return helper->received(maximized, SC_CLOSE) == 1 || !IsWindow(maximized); }, 30000));
    // Closes any menu left open so the next test starts with none.
    popup::close_context_menus();
}

// Restore on a minimised window whose program is busy past the command's
// wait still restores it once the program is free: the command waits in
// its queue (a send that timed out may never reach it under Wine).
TEST_F(TaskMenu, RestoreReachesAMinimizedWindowWhoseProgramIsBusy) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::HelperPrograms programs;
    // One window of a helper program that can be held busy and later released.
    tests::Program busy = tests::start_program(programs.copy("busy"), 1);
    ASSERT_TRUE(busy.helper);
    // Minimised by the test directly, then pumped until the minimise is seen, before the bar is
    // built from it.
    ShowWindow(busy[0], SW_MINIMIZE);
    ASSERT_TRUE(tests::pump_until([&] { return IsIconic(busy[0]) != FALSE; }));
    TaskBar bar(look, tests::service_listing(busy.windows));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    open_menu(buttons[0]);
    ASSERT_TRUE(enabled(buttons[0], "RestoreMenuItem"));
    // Checked before the click, so the click really meets a busy program; otherwise the test would
    // pass without exercising the wait.
    ASSERT_TRUE(busy.helper->busy(busy[0])) << "the helper did not get busy";
    // The click comes while the program is busy and the release after it. The command must outlast
    // its own wait and still arrive.
    click_item(buttons[0], "RestoreMenuItem");
    busy.helper->release();
    // The failure message reports how many SC_RESTORE commands the helper saw, to tell a lost
    // command from an ignored one.
    EXPECT_TRUE(tests::pump_until([&] { return !IsIconic(busy[0]); }))
        << "the window stayed minimised; it got SC_RESTORE " << busy.helper->received(busy[0], SC_RESTORE)
        << " time(s)";
    popup::close_context_menus();
    // The busy helper is ended by hand; it is not asked to close.
    busy.helper->process().terminate();
}

TEST_F(TaskMenu, AGroupsMenuOffersTheGroupsCommands) {
    // Tiling restores the minimised members and brings them forward.
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);
    tests::HelperPrograms programs;
    // Two windows of the same program, so grouping can merge them.
    tests::Program group = tests::start_program(programs.copy("group"), 2);
    ASSERT_TRUE(group.helper);
    // With grouping set to Always, the two windows share one button, hence the single button
    // below.
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    TaskBar bar(look, tests::service_listing({group[0], group[1]}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    const ElementPtr button = buttons[0];
    open_menu(button);
    // Every single-window item is hidden in a group's menu, End task and Close included.
    for (const char* name : {"RestoreMenuItem", "MoveMenuItem", "SizeMenuItem", "MinimizeMenuItem", "MaximizeMenuItem",
                             "WindowSeparator", "EndTaskMenuItem", "CloseMenuItem"})
        EXPECT_FALSE(visible(button, name)) << name;
    for (const char* name : {"GroupCascadeMenuItem", "GroupTileHorizontallyMenuItem", "GroupTileVerticallyMenuItem",
                             "GroupSeparator", "GroupMinimizeMenuItem", "GroupCloseMenuItem"})
        EXPECT_TRUE(visible(button, name)) << name;
    // Close all is the group menu's default.
    EXPECT_TRUE(bold(button, "GroupCloseMenuItem"));
    EXPECT_TRUE(enabled(button, "GroupMinimizeMenuItem"));

    // Minimise all; then nothing is left to minimise.
    click_item(button, "GroupMinimizeMenuItem");
    // Each member is waited for on its own; the loop fails per window that stays up.
    for (HWND window : group.windows) EXPECT_TRUE(tests::wait_until([&] { return IsIconic(window) != FALSE; }, 30000));
    open_menu(button);
    // After the menu is reopened, Minimise all is disabled because every member is already
    // minimised.
    EXPECT_FALSE(enabled(button, "GroupMinimizeMenuItem"));

    // Tile vertically: the minimised members come back first, then the
    // arrangement follows 250 ms later.
    click_item(button, "GroupTileVerticallyMenuItem");
    // Only the restoring is checked here, not where the windows end up.
    for (HWND window : group.windows) EXPECT_TRUE(tests::wait_until([&] { return !IsIconic(window); }, 30000));

    // Close all: each member is asked to close, and the program ends.
    // (A helper that activates its next window under Wine may take longer
    // than the production limit to answer.)
    const tests::LimitForTest patient(tasks::window_answer_limit, 20000);
    // The click answers for both members; the helper's exit below shows that each was asked to
    // close.
    click_item(button, "GroupCloseMenuItem");
    EXPECT_TRUE(exit_code_of(group).has_value());
    popup::close_context_menus();
}

// The switch adds the program to IconOnlyPrograms and takes every copy
// of it out again; it is checked and disabled while all buttons show only
// icons.
TEST_F(TaskMenu, ShowAsIconOnlyAddsAndRemovesTheProgram) {
    // Starts with an unrelated entry, so the test can see that the switch keeps it and appends the
    // new key after it.
    tests::set_icon_only_programs({"c:\\other.exe"});
    TaskBar bar(look, tests::service_listing({A(1), B(1)}));
    const ElementPtr button = bar.buttons().at(0);
    // Entries are compared by the key derived from the program's path, not by the raw path.
    const std::string key = tests::key_of(program_alpha().path);
    // Reads the settings afresh on each call, so every check sees the stored list after the click.
    const auto listed = [] { return zq_settings::get().icon_only_programs; };

    open_menu(button);
    EXPECT_TRUE(enabled(button, "IconOnlyMenuItem"));
    EXPECT_FALSE(task_menu::is_checked(part(button, "IconOnlyMenuItem")));
    // The engine checks a checkable item before its Click.
    Element::set_value(part(button, "IconOnlyMenuItem"), xaml::PropertyIds::get().menu_item_is_checked,
                       xaml::layer::local, Value::boolean(true));
    // Checking it appends the key, collapses only this program's label and leaves the other
    // program's button as it was.
    click_item(button, "IconOnlyMenuItem");
    EXPECT_EQ(listed(), (Strings{"c:\\other.exe", key}));
    EXPECT_EQ(value_of(part(button, "TaskLabelText"), "Visibility").to_text(), "Collapsed");
    EXPECT_EQ(value_of(part(bar.buttons().at(1), "TaskLabelText"), "Visibility").to_text(), "Visible");

    // The key is listed twice, so unchecking must remove every copy and keep the other entry in
    // place.
    tests::set_icon_only_programs({key, "c:\\other.exe", key});
    open_menu(button);
    EXPECT_TRUE(task_menu::is_checked(part(button, "IconOnlyMenuItem")));
    Element::set_value(part(button, "IconOnlyMenuItem"), xaml::PropertyIds::get().menu_item_is_checked,
                       xaml::layer::local, Value::boolean(false));
    click_item(button, "IconOnlyMenuItem");
    EXPECT_EQ(listed(), (Strings{"c:\\other.exe"}));
    EXPECT_EQ(value_of(part(button, "TaskLabelText"), "Visibility").to_text(), "Visible");

    // With the list empty and the second argument set, the item reads as checked and is disabled.
    tests::set_icon_only_programs({}, true);
    open_menu(button);
    EXPECT_TRUE(task_menu::is_checked(part(button, "IconOnlyMenuItem")));
    EXPECT_FALSE(enabled(button, "IconOnlyMenuItem"));
    popup::close_context_menus();
}

// End task asks first, No being the default, and ends the program only
// with a yes.
TEST_F(TaskMenu, EndTaskEndsTheProgramOnlyAfterTheUserSaidYes) {
    // The End task item shows only while this setting is on.
    tests::change_settings([](auto& e) { e.set_show_end_task_button(true); });
    tests::HelperPrograms programs;
    tests::Program doomed = tests::start_program(programs.copy("doomed", true), 2);
    ASSERT_TRUE(doomed.helper);
    // The doomed program's button sits next to one of another program, so the test can check that
    // only one process ends.
    TaskBar bar(look, tests::service_listing({doomed[0], A(1)}));
    const ElementPtr button = bar.buttons().at(0);
    // Created before the click so the confirmation goes to the recorder; its default answer is No.
    Boxes boxes;
    open_menu(button);
    EXPECT_TRUE(visible(button, "EndTaskMenuItem"));

    click_item(button, "EndTaskMenuItem");
    // One click shows exactly one box.
    ASSERT_EQ(boxes.shown->size(), 1u);
    const Boxes::Shown& asked = boxes.shown->front();
    EXPECT_EQ(asked.caption, L"End task");
    EXPECT_NE(asked.text.find(L"Tallowix Test Helper"), std::wstring::npos) << "the program is named";
    // The masks split the flags into the button set and the default button, so other flag bits do
    // not affect the comparison.
    EXPECT_EQ(asked.flags & MB_TYPEMASK, static_cast<std::uint32_t>(MB_YESNO));
    EXPECT_EQ(asked.flags & MB_DEFMASK, static_cast<std::uint32_t>(MB_DEFBUTTON2)) << "No is the default";
    // wait_exit(0) only polls. No value means the program is still running, and its second window
    // still exists.
    EXPECT_FALSE(doomed.helper->process().wait_exit(0).has_value()) << "no: nothing ends";
    EXPECT_TRUE(IsWindow(doomed[1]));

    *boxes.answer = [] { return IDYES; };
    // A second click, now answered Yes, ends the whole process and not just the button's window.
    click_item(button, "EndTaskMenuItem");
    EXPECT_EQ(exit_code_of(doomed), std::optional<std::uint32_t>(0xFFFFFFFF));
    EXPECT_TRUE(IsWindow(A(1))) << "another program is left alone";
    popup::close_context_menus();
}

// The window or its process changed before or while the box was open:
// nothing is ended, whatever the user answers.
TEST_F(TaskMenu, EndTaskEndsNothingWhenTheProcessIsNoLongerTheButtons) {
    tests::HelperPrograms programs;
    tests::Program first = tests::start_program(programs.copy("first"), 1);
    tests::Program second = tests::start_program(programs.copy("second"), 1);
    ASSERT_TRUE(first.helper && second.helper);
    // The service is kept so the records behind the buttons can be reached and altered below.
    const std::shared_ptr<TasksService> service = tests::service_listing({first[0], second[0]});
    TaskBar bar(look, service);
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    Boxes boxes;
    *boxes.answer = [] { return IDYES; };
    // Dereferences find_window without a check, so it is used only for windows the service lists.
    const auto item_of = [&](HWND window) { return shell_bridge::find_window_item(*service->find_window(window)); };

    // Its start time says another process now has the id.
    const auto recorded = item_of(second[0])->identity();
    // A start time is needed; shifting a zero start time would prove nothing.
    ASSERT_TRUE(recorded && recorded->created != 0);
    // Same process id with a start time one unit later: end_task treats it as another process and
    // returns before any box is shown.
    item_of(second[0])->set_identity_for_tests(shell_bridge::ProcessIdentity{recorded->process_id, recorded->created + 1});
    EXPECT_EQ(task_menu::end_task(*service->find_window(second[0])), task_menu::EndTaskResult::nothing);
    EXPECT_TRUE(boxes.shown->empty()) << "not even asked";

    // It changes while the box is open: checked again after the answer.
    item_of(second[0])->set_identity_for_tests(recorded);
    *boxes.answer = [&] {
        // The answer itself changes the identity while the box is "open" and then says Yes. The
        // check after the answer must catch the change, with one box shown.
        item_of(second[0])->set_identity_for_tests(
            shell_bridge::ProcessIdentity{recorded->process_id, recorded->created - 1});
        return IDYES;
    };
    EXPECT_EQ(task_menu::end_task(*service->find_window(second[0])), task_menu::EndTaskResult::nothing);
    EXPECT_EQ(boxes.shown->size(), 1u);
    // The second program survives both attempts.
    EXPECT_FALSE(second.helper->process().wait_exit(0).has_value());

    // The program ended before the click: nothing to end, nothing asked.
    const ApplicationWindowPtr gone = service->find_window(first[0]);
    // Ended with exit code 7 so the wait below can confirm it was this termination, not the code
    // under test, that ended it.
    TerminateProcess(first.helper->process().process_handle(), 7);
    ASSERT_EQ(exit_code_of(first), std::optional<std::uint32_t>(7));
    *boxes.answer = [] { return IDYES; };
    // "gone" was taken before the termination. Ending its dead process returns nothing without
    // asking, and the box count stays at the single box from before.
    EXPECT_EQ(task_menu::end_task(*gone), task_menu::EndTaskResult::nothing);
    EXPECT_EQ(boxes.shown->size(), 1u);
    EXPECT_FALSE(second.helper->process().wait_exit(0).has_value());
}

// The last check runs on the opened process itself: another process's id
// with a start time that is not its own, or a window that is not its own,
// ends nothing.
TEST_F(TaskMenu, OnlyTheRecordedProcessIsEverTerminated) {
    tests::HelperPrograms programs;
    tests::Program victim = tests::start_program(programs.copy("victim"), 1);
    ASSERT_TRUE(victim.helper);
    // The identity is read from the running window itself, not from a service record.
    const std::optional<shell_bridge::ProcessIdentity> identity = shell_bridge::current_identity(victim[0]);
    ASSERT_TRUE(identity && identity->created != 0);
    using task_menu::TerminateResult;
    // The same id with a start time shifted by 10'000'000 in the created value's units.
    const task_menu::ProcessToEnd wrong_start{identity->process_id, identity->created + 10'000'000};
    EXPECT_EQ(task_menu::terminate_if_same(victim[0], wrong_start), TerminateResult::not_same);
    const task_menu::ProcessToEnd unknown_start{identity->process_id, 0};
    // A start time of 0 never matches, even when the id is right.
    EXPECT_EQ(task_menu::terminate_if_same(victim[0], unknown_start), TerminateResult::not_same);
    const task_menu::ProcessToEnd right{identity->process_id, identity->created};
    // A fully correct identity paired with another program's window is refused, so the window and
    // the process must agree.
    EXPECT_EQ(task_menu::terminate_if_same(A(1), right), TerminateResult::not_same) << "another program's window";
    // A process id of 0 with the right start time is refused as well.
    EXPECT_EQ(task_menu::terminate_if_same(victim[0], {0, identity->created}), TerminateResult::not_same);
    // After the four refusals the victim is still running.
    EXPECT_FALSE(victim.helper->process().wait_exit(0).has_value());

    // Only the matching window, id and start time together end the process.
    EXPECT_EQ(task_menu::terminate_if_same(victim[0], right), TerminateResult::ended);
    EXPECT_EQ(exit_code_of(victim), std::optional<std::uint32_t>(0xFFFFFFFF));
}

// A window of the program itself is closed, never its process ended.
TEST_F(TaskMenu, EndTaskOnTheProgramsOwnWindowClosesIt) {
    // A window of the test's own process, so end_task sees its own program.
    const HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                     nullptr, nullptr);
    ASSERT_TRUE(own);
    const std::shared_ptr<TasksService> service = tests::service_listing({own});
    Boxes boxes;
    *boxes.answer = [] { return IDYES; };
    // Its own window is closed rather than its process ended, and without any box, even though the
    // answer would be Yes.
    EXPECT_EQ(task_menu::end_task(*service->find_window(own)), task_menu::EndTaskResult::closed);
    EXPECT_TRUE(boxes.shown->empty());
    // The close is handled through messages, so they are pumped before checking that the window is
    // gone.
    tests::pump_pending();
    EXPECT_FALSE(IsWindow(own));
}

// Pinning writes the shortcut, the next opening offers to unpin it; a pin
// that changed while the menu was open is only logged.
TEST_F(TaskMenu, PinAndUnpinFollowTheQuickLaunchFolder) {
    TaskBar bar(look, tests::service_listing({A(1)}));
    const ElementPtr button = bar.buttons().at(0);
    // An empty Quick Launch path disables Pin.
    tests::change_settings([](auto& e) { e.set_quick_launch_path(""); });
    open_menu(button);
    EXPECT_FALSE(enabled(button, "PinMenuItem")) << "no Quick Launch folder";

    tests::TempDir folder;
    tests::change_settings([&](auto& e) { e.set_quick_launch_path(folder.path()); });
    // Counts only .lnk files, so other files in the folder do not disturb the check.
    const auto shortcuts = [&] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            n += entry.path().extension() == ".lnk";
        return n;
    };
    open_menu(button);
    EXPECT_TRUE(enabled(button, "PinMenuItem"));
    EXPECT_EQ(header(part(button, "PinMenuItem")), "_Pin to Quick Launch");
    // The first click writes exactly one shortcut.
    click_item(button, "PinMenuItem");
    ASSERT_EQ(shortcuts(), 1u);
    click_item(button, "PinMenuItem");  // used up by the first click
    EXPECT_EQ(shortcuts(), 1u);

    // Reopening rebuilds the item from the folder, so its header now offers Unpin.
    open_menu(button);
    EXPECT_EQ(header(part(button, "PinMenuItem")), "Un_pin from Quick Launch");
    // Deleted by hand while the menu is open.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove(entry.path());
    // Capture starts before the click so the single log line it produces is recorded.
    tests::LogCapture log;
    click_item(button, "PinMenuItem");
    // The missing shortcut is not recreated; the click only logs.
    EXPECT_EQ(shortcuts(), 0u);
    EXPECT_EQ(log.texts(), (Strings{"QuickLaunch: The pin changed while the menu was open; left as it is"}));
    // The path is reset to empty so later tests do not keep the path of this temporary folder.
    tests::change_settings([](auto& e) { e.set_quick_launch_path(""); });
    popup::close_context_menus();
}

// With the program's desktops on: a move item per desktop (the window's
// own disabled) and the rule items, exactly one checked; their Tags act.
TEST_F(TaskMenu, TheDesktopSubmenusMoveTheWindowsAndTieTheProgram) {
    // Two windows of one program; only the first button's menu is used.
    const std::shared_ptr<TasksService> service = tests::service_listing({A(1), A(2)});
    const auto taskbar = std::make_shared<tests::TestTaskbar>();
    // The test taskbar is passed in so its bar services can be given desktops later, after the
    // first opening.
    TaskBar bar(look, service, 400, 22, taskbar);
    const ElementPtr button = bar.buttons().at(0);
    open_menu(button);
    // With no desktops attached, all desktop items are hidden.
    for (const char* name : {"DesktopMenuSeparator", "MoveToDesktopMenuItem", "AlwaysOnDesktopMenuItem"})
        EXPECT_FALSE(visible(button, name)) << name << ": no desktops";

    tests::TempDir data;
    virtual_desktops::VirtualDesktops::Options options;
    // Desktop data goes into a folder of this test's own.
    options.data_folder = data.path();
    tests::change_settings([](auto& e) {
        e.set_enable_virtual_desktops(true);
        // Four desktops give four move items and five rule items: Any Desktop plus one per
        // desktop.
        e.set_virtual_desktop_count(4);
    });
    // Created after the settings change; the assertion below needs it to come up enabled.
    const auto desktops = virtual_desktops::VirtualDesktops::create(service, options);
    ASSERT_TRUE(desktops->enabled());
    // The menu finds the desktops through the bar services when it opens, so attaching them here
    // is enough for the next opening.
    taskbar->bar_services->virtual_desktops = desktops;
    // Desktop indices count from 0, so this puts A(1) on "Desktop 2".
    desktops->move_windows({A(1)}, 1);
    ASSERT_EQ(desktops->desktop_of_window(A(1)), std::optional<std::size_t>(1));

    open_menu(button);
    for (const char* name : {"DesktopMenuSeparator", "MoveToDesktopMenuItem", "AlwaysOnDesktopMenuItem"})
        EXPECT_TRUE(visible(button, name)) << name;
    const std::vector<ElementPtr> moves = items_of(part(button, "MoveToDesktopMenuItem"));
    ASSERT_EQ(moves.size(), 4u);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // Headers count from 1: item i reads "Desktop _i+1". Only item 1 is disabled, being the
        // window's own desktop.
        EXPECT_EQ(header(moves[i]), "Desktop _" + std::to_string(i + 1));
        EXPECT_EQ(Element::get_bool(moves[i], xaml::PropertyIds::get().ui_element_is_enabled), i != 1) << i;
    }
    const std::vector<ElementPtr> rules = items_of(part(button, "AlwaysOnDesktopMenuItem"));
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(header(rules[0]), "_Any Desktop");
    std::size_t checked = 0;
    for (const ElementPtr& rule : rules) checked += task_menu::is_checked(rule);
    // With no rule yet, exactly one item, Any Desktop, is checked.
    EXPECT_EQ(checked, 1u);
    EXPECT_TRUE(task_menu::is_checked(rules[0]));

    // "Move to Desktop 3", then "Always open on Desktop 4".
    Element::raise_event(moves[2], "Click");
    // moves[2] is "Desktop 3", which is index 2.
    EXPECT_EQ(desktops->desktop_of_window(A(1)), std::optional<std::size_t>(2));
    // rules[4] stores 3: rule item i ties the program to desktop index i−1, since item 0 is Any
    // Desktop.
    Element::raise_event(rules[4], "Click");
    EXPECT_EQ(virtual_desktops::desktop_rule_for(tests::key_of(program_alpha().path)), std::optional<std::uint64_t>(3));
    // Reopened so the rule items are rebuilt and show the new rule.
    open_menu(button);
    const std::vector<ElementPtr> again = items_of(part(button, "AlwaysOnDesktopMenuItem"));
    ASSERT_EQ(again.size(), 5u);
    EXPECT_TRUE(task_menu::is_checked(again[4]));
    EXPECT_FALSE(task_menu::is_checked(again[0]));
    // Any Desktop clears the program's rule altogether.
    Element::raise_event(again[0], "Click");
    EXPECT_EQ(virtual_desktops::desktop_rule_for(tests::key_of(program_alpha().path)), std::nullopt);

    // Desktops are switched off and the windows hidden by the moves are shown again before
    // detaching, so no window stays hidden for later tests.
    tests::change_settings([](auto& e) { e.set_enable_virtual_desktops(false); });
    desktops->show_hidden_windows();
    taskbar->bar_services->virtual_desktops = nullptr;
    popup::close_context_menus();
}

}  // namespace
