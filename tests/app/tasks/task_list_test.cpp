// The task list control in a window of its own: binding, sizing, the
// window filter, Win+number, the settings it follows.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/desktops/virtual_desktops.h"
#include "shell/runtime/dispatcher.h"
#include "shell/ui_thread.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "support/timers_since.h"
#include "task_controls_support.h"
#include "xaml/types/property_ids.h"

namespace {

using tests::TaskBar;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using Grouping = zq_settings::TaskButtonGroupingOption;
using Strings = std::vector<std::string>;

using TaskListControl = tests::TaskControls;

double width_of(const ElementPtr& element) { return Element::layout(element)->render_size.width; }

TEST_F(TaskListControl, OneButtonPerWindowInTheServicesOrder) {
    // The buttons follow the service's window order, interleaving the two programs rather than
    // gathering each program's windows together, so the order the service lists them in is the
    // order the labels must show.
    TaskBar bar(look, tests::service_listing({A(1), B(1), A(2)}));
    EXPECT_EQ(bar.labels(), (Strings{"a1", "b1", "a2"}));
    ASSERT_TRUE(bar.record()->bound);
    // A window of the service that appears and one that goes.
    const std::shared_ptr<TasksService> service = bar.record()->items->service();
    // An added window is appended after the existing buttons, and a removed one simply drops out;
    // the labels only change after bar.layout() runs.
    service->add_window(B(2), ApplicationWindowState::Inactive, false);
    service->remove_window(A(1));
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"b1", "a2", "b2"}));
    // Unloaded and Loaded again: a fresh source; a second Loaded changes nothing.
    const std::shared_ptr<TaskListItems> first = bar.record()->items;
    xaml::EventArgs args;
    TaskList::run_handler(bar.list(), "TaskList_OnUnloaded", args);
    EXPECT_FALSE(bar.record()->bound);
    EXPECT_EQ(first->subscriber_count(), 0u);
    TaskList::run_handler(bar.list(), "TaskList_OnLoaded", args);
    const std::shared_ptr<TaskListItems> second = bar.record()->items;
    EXPECT_NE(second, first);
    // A duplicate Loaded while already bound keeps the current source instead of building a third
    // one, which the equality check below proves.
    TaskList::run_handler(bar.list(), "TaskList_OnLoaded", args);
    EXPECT_EQ(bar.record()->items, second);
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"b1", "a2", "b2"}));
}

// A switch of virtual desktops lists the windows of the desktop switched
// to; an unbound list no longer listens.
TEST_F(TaskListControl, ASwitchOfDesktopsFiltersTheWindowsAgain) {
    const std::shared_ptr<TasksService> service = tests::service_listing({A(1), B(1), A(2)});
    const auto taskbar = std::make_shared<tests::TestTaskbar>();
    tests::TempDir data;
    virtual_desktops::VirtualDesktops::Options options;
    options.data_folder = data.path();
    // The desktops object watches the same service and stores its data in a throwaway folder. It
    // is put on the taskbar's services before the bar is built, so the list can subscribe to it
    // when it loads.
    const auto desktops = virtual_desktops::VirtualDesktops::create(service, options);
    taskbar->bar_services->virtual_desktops = desktops;
    TaskBar bar(look, service, 400, 22, taskbar);
    EXPECT_EQ(bar.labels(), (Strings{"a1", "b1", "a2"}));
    ASSERT_TRUE(desktops->has_subscribers());

    // other_desktop names the windows treated as living on another desktop. notify_changed makes
    // the list filter again, and bar.layout() lets the new labels appear; with a1 and a2 elsewhere
    // only b1 stays.
    taskbar->other_desktop = {A(1), A(2)};
    desktops->notify_changed();
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"b1"}));
    taskbar->other_desktop = {B(1)};
    desktops->notify_changed();
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"a1", "a2"}));

    xaml::EventArgs args;
    TaskList::run_handler(bar.list(), "TaskList_OnUnloaded", args);
    EXPECT_FALSE(desktops->has_subscribers());
}

// The theme's buttons are 160 wide, at least 45, 3 apart: 163 and 48 with
// their margins.
TEST_F(TaskListControl, ButtonsShrinkToFitAndTheListScrollsBeyond) {
    struct Case {
        std::size_t windows;
        double list_width;
        double button_width;
        std::int32_t extra;
        bool scrollable;
    };
    // Worked numbers, widths including margins. With 2 windows, 400/2 = 200 is capped at 163, so
    // nothing is left over to spread. With 7 windows, 400/7 rounds down to 57 and 400 - 7*57 = 1
    // spare pixel, so ExtraWidthCount is 1. With 12 windows, 48 each would not fit on one row, so
    // the list scrolls.
    for (const Case& c : {Case{2, 400, 163, 0, false}, Case{7, 400, 57, 1, false}, Case{12, 400, 82, 0, true}}) {
        TaskBar bar(look, tests::service_listing(alpha(c.windows)), c.list_width);
        // The list's scroll viewer (the buttons' room) c.list_width wide.
        const ElementPtr viewer = Element::lookup_name(bar.list(), "TasksScrollViewer");
        // The bar is resized to c.list_width plus whatever the viewer now falls short of it. That
        // makes the viewer itself, not the bar, c.list_width wide, and the ASSERT below confirms
        // it.
        bar.resize(2 * c.list_width - width_of(viewer), 22);
        ASSERT_EQ(width_of(viewer), c.list_width);
        // value_or(-1) turns a missing number into a width no case expects, so the check fails
        // instead of throwing.
        const double w = bar.list_value("ButtonWidth").as_number().value_or(-1);
        EXPECT_EQ(w, c.button_width) << c.windows;
        EXPECT_EQ(bar.list_value("ExtraWidthCount").as_int(), c.extra) << c.windows;
        EXPECT_EQ(bar.record()->scrollable, c.scrollable) << c.windows;
        EXPECT_EQ(value_of(viewer, "VerticalScrollBarVisibility").to_text(), c.scrollable ? "Auto" : "Disabled");
        // Each button takes its width, one more where a spare pixel goes;
        // a row that shrank fills the list exactly.
        const std::vector<ElementPtr> buttons = bar.buttons();
        ASSERT_EQ(buttons.size(), c.windows);
        double sum = 0;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const double width = width_of(buttons[i]);
            EXPECT_TRUE(width == c.button_width || (c.extra > 0 && width == c.button_width + 1)) << width;
            sum += width;
        }
        // Only a row with a spare pixel is checked for an exact fill, for example 6*57 + 58 = 400.
        // Two capped buttons take just 326 of 400.
        if (c.extra > 0) {
            EXPECT_EQ(sum, c.list_width) << c.windows;
        }
    }
}

}  // namespace

namespace {

// Which windows a bar lists, with several screens: the window filter.
TEST_F(TaskListControl, WhichBarListsAWindow) {
    using Mode = zq_settings::MultiMonOption;
    auto service = tests::service_listing({A(1)});
    const ApplicationWindowPtr window = service->windows().front();
    window->update_monitor();
    const HMONITOR here = window->monitor();
    ASSERT_TRUE(here);
    // This is a monitor handle distinct from the window's own. It is only put in sets and
    // compared, to stand for "some other monitor".
    const HMONITOR elsewhere = reinterpret_cast<HMONITOR>(0x7777);
    // The lambda builds a taskbar double from three things: whether its screen is primary, which
    // monitor the bar sits on, and the set of monitors that carry any bar.
    const auto bar = [&](bool primary, HMONITOR monitor, std::set<HMONITOR> bars) {
        auto taskbar = std::make_shared<tests::TestTaskbar>();
        taskbar->bar_screen.is_primary = primary;
        taskbar->bar_screen.monitor = monitor;
        taskbar->bar_monitors = std::move(bars);
        return taskbar;
    };
    struct Case {
        Mode mode;
        bool multi_mon;
        bool primary;          // the bar's screen
        bool on_bars_monitor;  // the window's monitor is the bar's
        bool monitor_has_bar;  // the window's monitor has a bar
        bool listed;
    };
    // Each case sets the mode, whether multi-monitor display is on, and where the bar and the
    // window are, then states whether this bar should list the window.
    for (const Case& c : {
             Case{Mode::AllTaskbars, true, false, false, true, true},
             Case{Mode::SameAsWindow, false, false, false, true, true},  // one bar: every window
             Case{Mode::SameAsWindow, true, true, true, true, true},
             Case{Mode::SameAsWindow, true, false, false, true, false},
             Case{Mode::SameAsWindow, true, true, false, false, true},  // its monitor has no bar: the primary lists it
             Case{Mode::SameAsWindow, true, true, false, true, false},
             Case{Mode::SameAsWindowAndPrimary, true, true, false, true, true},
             Case{Mode::SameAsWindowAndPrimary, true, false, false, true, false},
             Case{Mode::SameAsWindowAndPrimary, true, false, true, true, true},
         }) {
        // The settings change between calls on the same window, so each check also shows that
        // window_filter reads the current settings every time it is called.
        tests::change_settings([&](auto& e) { e.set_multi_mon_mode(c.mode), e.set_show_multi_mon(c.multi_mon); });
        // The other monitor always carries a bar; the window's monitor gets one only when the case
        // says so.
        std::set<HMONITOR> bars{elsewhere};
        if (c.monitor_has_bar) bars.insert(here);
        const auto taskbar = bar(c.primary, c.on_bars_monitor ? here : elsewhere, bars);
        EXPECT_EQ(TaskList::window_filter(taskbar, *window), c.listed)
            << static_cast<int>(c.mode) << c.multi_mon << c.primary << c.on_bars_monitor << c.monitor_has_bar;
    }
    // A gone window manager: the primary bar lists the windows of every monitor.
    tests::change_settings([](auto& e) { e.set_multi_mon_mode(Mode::SameAsWindow), e.set_show_multi_mon(true); });
    // Here the window's monitor does have a bar, yet the primary bar still lists the window once
    // the manager is marked gone.
    auto primary = bar(true, elsewhere, {here});
    primary->manager_alive = false;
    EXPECT_TRUE(TaskList::window_filter(primary, *window));
    // Another virtual desktop's window, a gone bar: not listed.
    tests::change_settings([](auto& e) { e.set_multi_mon_mode(Mode::AllTaskbars); });
    // Under AllTaskbars every live bar would otherwise list the window. This makes the desktop
    // check, the liveness check and the null taskbar each decide the result on their own.
    primary->other_desktop.insert(A(1));
    EXPECT_FALSE(TaskList::window_filter(primary, *window));
    primary->other_desktop.clear();
    primary->is_alive = false;
    EXPECT_FALSE(TaskList::window_filter(primary, *window));
    EXPECT_FALSE(TaskList::window_filter(nullptr, *window));
}

// Any other active window is demoted first, so afterwards exactly one window in the service is
// active. That active window is the one the hotkey compares against.
void set_state_active(const ApplicationWindowPtr& window) {
    for (const ApplicationWindowPtr& other : window->service()->windows())
        if (other->state() == ApplicationWindowState::Active) other->set_state(ApplicationWindowState::Inactive);
    window->set_state(ApplicationWindowState::Active);
}

// Win+number acts on the buttons of the primary bar when the setting says so.
class TaskListKeys : public tests::TaskControls {
protected:
    // The lock is a fixture member, so it is held for each test's whole run while the test moves
    // the foreground window and sends input.
    tests::DesktopLock foreground{tests::DesktopLock::foreground_and_input};
};

TEST_F(TaskListKeys, WinNumberActivatesMinimizesOrStartsTheNthButton) {
    tests::change_settings([](auto& e) { e.set_win_num_hotkeys_action(zq_settings::WinNumHotkeysOption::SwitchTasks); });
    // g1 followed by a1 to a10 gives eleven buttons, one more than the ten Win+number keys reach.
    // The 2000 width leaves room for all eleven.
    std::vector<HWND> order = {G(1)};
    for (int i = 1; i <= 10; ++i) order.push_back(A(i));
    TaskBar bar(look, tests::service_listing(order), 2000);
    ASSERT_EQ(bar.labels().size(), 11u);
    const std::shared_ptr<HotkeyManager> hotkeys = bar.taskbar()->bar_services->hotkeys;
    ASSERT_EQ(hotkeys->subscribers.size(), 1u);
    // This calls the single callback the list registered, with a zero-based button index and the
    // shift flag.
    const auto key = [&](std::uint32_t index, bool shift) { (*hotkeys->subscribers[0].second)(index, shift); };
    const auto entry = [&](std::size_t i) { return bar.record()->items->entries().at(i).window; };

    // Win+0 is the tenth button (a9); Win+1 the first (g1).
    key(9, false);
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == A(9); }, 30000));
    key(0, false);
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == G(1); }, 30000));
    // The active window: minimised, unless it cannot be.
    set_state_active(entry(1));
    // The count is read before the key so the test checks an increase of one rather than an
    // absolute number.
    const int minimized = program_alpha().helper->received(A(1), SC_MINIMIZE);
    key(1, false);
    // The test waits until the helper has processed a1's posted messages, so the minimize count is
    // final before it is compared.
    ASSERT_TRUE(program_alpha().helper->wait_for_posted_messages(A(1)));
    EXPECT_EQ(program_alpha().helper->received(A(1), SC_MINIMIZE), minimized + 1);
    set_state_active(entry(0));
    const int g1_minimized = program_gamma().helper->received(G(1), SC_MINIMIZE);
    key(0, false);
    ASSERT_TRUE(program_gamma().helper->wait_for_posted_messages(G(1)));
    // The count is unchanged: g1, although active, is not minimised by the key.
    EXPECT_EQ(program_gamma().helper->received(G(1), SC_MINIMIZE), g1_minimized);
    // Shift starts the program again; beyond the buttons nothing happens.
    key(1, true);
    // Index 11 points past the last button, index 10, so only the shift press on index 1 records
    // an opened program.
    key(11, true);
    EXPECT_EQ(bar.recorded().opened, std::vector<std::string>{entry(1)->process_path()});
    // On another screen's bar, or with the keys for something else: nothing.
    bar.taskbar()->bar_screen.is_primary = false;
    key(1, true);
    bar.taskbar()->bar_screen.is_primary = true;
    tests::change_settings([](auto& e) { e.set_win_num_hotkeys_action(zq_settings::WinNumHotkeysOption::WindowsDefault); });
    key(1, true);
    // The count is still one: neither the non-primary bar nor the WindowsDefault setting acted on
    // its key.
    EXPECT_EQ(bar.recorded().opened.size(), 1u);

    // A group: the member after the active one, from the last to the first.
    tests::change_settings([](auto& e) {
        e.set_win_num_hotkeys_action(zq_settings::WinNumHotkeysOption::SwitchTasks);
        e.set_task_button_grouping(Grouping::Always);
    });
    TaskBar grouped(look, tests::service_listing({B(1), B(2), B(3)}));
    // With Always grouping the three beta windows form entry 0. Its members come in b1, b2, b3
    // order, which is the order the cycling below relies on.
    const auto members = grouped.record()->items->entries().at(0).group->windows();
    const std::shared_ptr<HotkeyManager> keys = grouped.taskbar()->bar_services->hotkeys;
    // When the last member is active, the key wraps around to the first member, b1.
    set_state_active(members[2]);
    (*keys->subscribers.at(0).second)(0, false);
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == B(1); }, 30000));
    // When the first member is active, the key moves to the next member, b2.
    set_state_active(members[0]);
    (*keys->subscribers.at(0).second)(0, false);
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == B(2); }, 30000));
    (*keys->subscribers.at(0).second)(0, true);
    EXPECT_EQ(grouped.recorded().opened, std::vector<std::string>{members[0]->process_path()});

    // Unbound, the list leaves the keys.
    xaml::EventArgs args;
    TaskList::run_handler(grouped.list(), "TaskList_OnUnloaded", args);
    EXPECT_TRUE(keys->subscribers.empty());
}

TEST_F(TaskListControl, GroupingFollowsTheSettingWithoutARestart) {
    TaskBar bar(look, tests::service_listing({B(1), A(1), B(2), B(3)}));
    EXPECT_EQ(bar.labels(), (Strings{"b1", "a1", "b2", "b3"}));
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    bar.layout();
    // Under Always the three beta windows collapse into one "3 beta" button, which leads the row,
    // while a1 stays on its own.
    EXPECT_EQ(bar.labels(), (Strings{"3 beta", "a1"}));
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Never); });
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"b1", "a1", "b2", "b3"}));
    // When full: nine buttons in a list for four.
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::WhenFull); });
    bar.record()->items->service()->add_window(A(2), ApplicationWindowState::Inactive, false);
    // The list gets 200 pixels, room for four 48-pixel minimum buttons and 8 more. Five ungrouped
    // windows cannot fit, so beta folds into one button and three buttons remain.
    bar.resize(4 * 48 + 8, 22);
    EXPECT_EQ(bar.labels(), (Strings{"3 beta", "a1", "a2"}));
}

TEST_F(TaskListControl, TheWheelOverAListThatDoesNotScroll) {
    TaskBar bar(look, tests::service_listing({A(1)}));
    const auto wheel = [&] {
        xaml::EventArgs args;
        // -120 is one notch of the wheel turned toward the user.
        args.wheel_delta = -120;
        TaskList::run_handler(bar.list(), "TasksScrollViewer_PreviewMouseWheel", args);
        return args.handled;
    };
    // Under the default setting, on a list that does not scroll, the handler marks the event
    // handled so it goes no further.
    EXPECT_TRUE(wheel()) << "swallowed";
    tests::change_settings(
        [](auto& e) { e.set_task_wheel_action(zq_settings::TaskWheelActionOption::MinimizeRestore); });
    EXPECT_FALSE(wheel()) << "on to the buttons";
    tests::change_settings([](auto& e) { e.set_task_wheel_action(zq_settings::TaskWheelActionOption::DoNothing); });
    // A list that can scroll passes the wheel on to its scroll viewer when the wheel action is
    // DoNothing.
    TaskList::set_scrollable(bar.list(), true);
    EXPECT_FALSE(wheel()) << "on to the scroll viewer";
}

TEST_F(TaskListControl, IconWidthIsMeasuredOnALaidOutButtonElseRetriedTenTimes) {
    TaskBar bar(look, tests::service_listing({A(1), A(2)}));
    // The button's chrome around its content (its bevel and padding) and the
    // 16-pixel icon.
    EXPECT_GT(bar.record()->icon_content_width, 16);
    // A resize after the icon width is known must not start another retry; the unchanged count
    // shows it did not.
    const std::uint32_t retries = bar.record()->layout_retries;
    bar.resize(300, 22);
    EXPECT_EQ(bar.record()->layout_retries, retries) << "measured: no retry";

    // Before any button is laid out: ten retries, 100 ms apart, and no more.
    TaskBar hidden(look, tests::service_listing({A(1), A(2)}), 400, 22, std::make_shared<tests::TestTaskbar>(), false,
                   false);
    const std::shared_ptr<TaskList> record = hidden.record();
    ASSERT_EQ(hidden.buttons().size(), 2u);
    // The width stays 0 because no button in this bar has been laid out to measure.
    EXPECT_EQ(record->icon_content_width, 0);
    // This counts only the timers started from this point on.
    const tests::TimersSince timers;
    const std::uint32_t before = record->layout_retries;
    // Twelve calls go past the cap. The retry count stops at ten, and each retry made after the
    // snapshot starts one timer. If construction had already spent 2 retries, 8 more timers
    // appear.
    for (int run = 0; run < 12; ++run) TaskList::update_layout(hidden.list());
    EXPECT_EQ(record->layout_retries, 10u);
    EXPECT_EQ(timers.count(), 10u - before);
    EXPECT_EQ(record->icon_content_width, 0);
}

TEST_F(TaskListControl, AVerticalBarHoldsAsManyButtonsAsItsHeight) {
    tests::change_settings([](auto& e) {
        e.set_edge(zq_settings::AppBarEdge::Left);
        e.set_task_button_grouping(Grouping::WhenFull);
    });
    auto taskbar = std::make_shared<tests::TestTaskbar>();
    taskbar->bar_edge = zq_settings::AppBarEdge::Left;
    TaskBar bar(look, tests::service_listing({A(1), A(2)}), 100, 300, taskbar, true);
    const ElementPtr viewer = Element::lookup_name(bar.list(), "TasksScrollViewer");
    const double height = Element::layout(viewer)->render_size.height;
    // The height is read from the button's parent, the slot that includes the spacing between
    // buttons.
    const double button = Element::layout(Element::parent(bar.buttons().at(0)))->render_size.height;
    EXPECT_EQ(button, 24);  // 22 and 2 apart
    // capacity(0) is the viewer height divided by the 24-pixel slot and truncated by the cast. A
    // 300-high viewer, for example, would hold 12 buttons.
    EXPECT_EQ(bar.record()->items->room().capacity(0), static_cast<std::uint64_t>(height / 24));
    // On a vertical bar each button spans the full width of the list.
    EXPECT_EQ(bar.list_value("ButtonWidth").as_number(), Element::layout(bar.list())->render_size.width);
    EXPECT_TRUE(bar.record()->scrollable);
}

}  // namespace
