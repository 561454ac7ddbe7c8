// The task button control in a bar of its own: its style by state, the
// icon-only look, the slide-in, its rectangle for the minimise animation,
// and what clicks, middle clicks, the wheel and a resting drag do.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/tasks/window_commands.h"
#include "shell/runtime/dispatcher.h"
#include "shell/ui_thread.h"
#include "support/desktop_lock.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "task_controls_support.h"
#include "base/text.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/tooltip.h"
#include "xaml/render/animation.h"
#include "xaml/render/offscreen.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"
#include "xaml/window/drop_target.h"
#include "xaml/types/property_ids.h"

namespace {

using tests::TaskBar;
using tests::part;
using tests::raise_on_button;
using tests::style_resource;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using Grouping = zq_settings::TaskButtonGroupingOption;

using TaskButtonControl = tests::TaskControls;

Value style_of(const ElementPtr& button) {
    return Element::get_value(part(button, "AppButton"), xaml::PropertyIds::get().framework_element_style);
}

// Whether the button shows the theme's style of that key.
bool shows(const ElementPtr& button, std::string_view key) {
    const Value style = style_resource(button, key);
    return style.is(xaml::ValueKind::Style) && Value::equals(style_of(button), style);
}

void set_state(const ApplicationWindowPtr& window, ApplicationWindowState state) {
    window->set_state(state);
    window->raise_property_changed(window_property::state);
}

ApplicationWindowPtr window_of(const ElementPtr& button) {
    return Element::attachment<TaskButton>(button)->window;
}

TEST_F(TaskButtonControl, StyleFollowsTheWindowsState) {
    TaskBar bar(look, tests::service_listing({A(1), A(2)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    const ApplicationWindowPtr first = window_of(buttons[0]);
    const ApplicationWindowPtr second = window_of(buttons[1]);
    EXPECT_TRUE(shows(buttons[0], "TaskButton"));

    set_state(first, ApplicationWindowState::Active);
    EXPECT_TRUE(shows(buttons[0], "TaskButtonActive"));
    EXPECT_TRUE(shows(buttons[1], "TaskButton"));
    // Another window comes forward: each button follows its own window.
    first->set_state(ApplicationWindowState::Inactive);
    first->raise_property_changed(window_property::state);
    set_state(second, ApplicationWindowState::Active);
    EXPECT_TRUE(shows(buttons[0], "TaskButton"));
    EXPECT_TRUE(shows(buttons[1], "TaskButtonActive"));

    // Flashing until the window comes forward.
    set_state(first, ApplicationWindowState::Flashing);
    EXPECT_TRUE(shows(buttons[0], "TaskButtonFlashing"));
    set_state(first, ApplicationWindowState::Active);
    EXPECT_TRUE(shows(buttons[0], "TaskButtonActive"));

    // While its menu is open the button keeps the active look.
    set_state(second, ApplicationWindowState::Inactive);
    xaml::EventArgs opened;
    opened.name = xaml::make_text("Opened");
    TaskButton::run_handler(buttons[1], "ContextMenu_OpenedOrClosed", opened);
    EXPECT_TRUE(shows(buttons[1], "TaskButtonActive"));
    xaml::EventArgs closed;
    closed.name = xaml::make_text("Closed");
    TaskButton::run_handler(buttons[1], "ContextMenu_OpenedOrClosed", closed);
    EXPECT_TRUE(shows(buttons[1], "TaskButton"));

    // Without the theme's keys the button takes no style at all.
    const xaml::DictionaryPtr application = look.dictionary()->application_dictionary();
    xaml::ResourceDictionary::clear_merged(application);
    xaml::ResourceDictionary::clear_cache(application);
    set_state(second, ApplicationWindowState::Flashing);
    EXPECT_TRUE(style_of(buttons[1]).is_null());
}

TEST_F(TaskButtonControl, AGroupLooksActiveOrFlashingByItsMembers) {
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    TaskBar bar(look, tests::service_listing({B(1), B(2), B(3)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(bar.labels(), std::vector<std::string>{"3 beta"});
    const std::vector<ApplicationWindowPtr> members = Element::attachment<TaskButton>(buttons[0])->group->windows();
    EXPECT_EQ(value_of(part(buttons[0], "GroupArrow"), "Visibility").to_text(), "Visible");
    set_state(members[2], ApplicationWindowState::Flashing);
    EXPECT_TRUE(shows(buttons[0], "TaskButtonFlashing"));
    set_state(members[1], ApplicationWindowState::Active);
    EXPECT_TRUE(shows(buttons[0], "TaskButtonActive"));
}

// A title that holds line breaks shows on its button as one line, each
// break a blank, and is measured as one line of text.
TEST_F(TaskButtonControl, ATitlesLineBreaksShowAsBlanks) {
    SetWindowTextW(A(2), L"a");
    SetWindowTextW(A(1), L"a\r\nb\nc");
    TaskBar bar(look, tests::service_listing({A(1), A(2)}));
    EXPECT_EQ(bar.labels(), (std::vector<std::string>{"a b c", "a"}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(Element::layout(part(buttons[0], "TaskLabelText"))->desired_size.height,
              Element::layout(part(buttons[1], "TaskLabelText"))->desired_size.height);
}

TEST_F(TaskButtonControl, ListedProgramsShowOnlyTheirIcon) {
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    TaskBar bar(look, tests::service_listing({A(1), B(1), B(2)}));
    const auto look_of = [&](const ElementPtr& button) {
        return std::vector<std::string>{value_of(button, "Tag").to_text(),
                                        value_of(part(button, "TaskLabelText"), "Visibility").to_text(),
                                        value_of(part(button, "ButtonContent"), "HorizontalAlignment").to_text(),
                                        value_of(part(button, "AppButton"), "HorizontalContentAlignment").to_text(),
                                        value_of(part(button, "GroupArrow"), "Visibility").to_text()};
    };
    using Strings = std::vector<std::string>;
    std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(look_of(buttons[0]), (Strings{"", "Visible", "Stretch", "Stretch", "Collapsed"}));
    EXPECT_EQ(look_of(buttons[1]), (Strings{"", "Visible", "Stretch", "Stretch", "Visible"}));

    tests::set_icon_only_programs({tests::key_of(program_alpha().path), tests::key_of(program_beta().path)});
    EXPECT_EQ(look_of(buttons[0]), (Strings{"IconOnly", "Collapsed", "Center", "Center", "Collapsed"}));
    EXPECT_EQ(look_of(buttons[1]), (Strings{"IconOnly", "Collapsed", "Center", "Center", "Collapsed"}));
    EXPECT_EQ(value_of(part(buttons[0], "TaskIconImage"), "Margin").display(),
              Value::thickness({0, 0, 0, 0}).display());
    // The list sizes icon-only buttons at their own width.
    bar.layout();
    const double icon_width = bar.list_value("IconButtonWidth").as_number().value_or(0);
    EXPECT_GE(icon_width, 16 + 3);
    EXPECT_EQ(Element::layout(buttons[0])->render_size.width, icon_width);

    tests::set_icon_only_programs({});
    EXPECT_EQ(look_of(buttons[1]), (Strings{"", "Visible", "Stretch", "Stretch", "Visible"}));
}

animation::TimePoint slide_now;
animation::TimePoint slide_clock() { return slide_now; }

TEST_F(TaskButtonControl, NewButtonsSlideInOnAHorizontalBar) {
    animation::set_clock_for_thread(&slide_clock);
    const xaml::PropertyId width = xaml::PropertyIds::get().framework_element_width;
    for (const auto edge : {zq_settings::AppBarEdge::Bottom, zq_settings::AppBarEdge::Left}) {
        for (const bool slide : {true, false}) {
            tests::change_settings([slide](auto& e) { e.set_slide_taskbar_buttons(slide); });
            auto taskbar = std::make_shared<tests::TestTaskbar>();
            taskbar->bar_edge = edge;
            TaskBar bar(look, tests::service_listing({A(1)}), 400, 22, taskbar);
            const std::shared_ptr<TasksService> service = bar.record()->items->service();
            slide_now = animation::TimePoint{} + std::chrono::hours(1);
            service->add_window(A(2), ApplicationWindowState::Inactive, false);
            bar.layout();
            const std::vector<ElementPtr> buttons = bar.buttons();
            ASSERT_EQ(buttons.size(), 2u);
            const bool sliding = slide && edge == zq_settings::AppBarEdge::Bottom;
            const std::optional<dispatcher::TimerId> timer = animation::running_timer(buttons[1], width);
            EXPECT_EQ(timer.has_value(), sliding) << static_cast<int>(edge) << slide;
            if (!timer) {
                EXPECT_EQ(Element::layout(buttons[1])->render_size.width, 163);
                continue;
            }
            EXPECT_EQ(Element::layer_value(buttons[1], width, xaml::layer::current)->value()->as_number(), 0.0);
            slide_now += std::chrono::milliseconds(125);  // halfway along (1 - cos(pi / 2)) / 2
            tests::fire_timer(*timer);
            EXPECT_NEAR(Element::layer_value(buttons[1], width, xaml::layer::current)->value()->as_number().value_or(0),
                        163 / 2.0, 0.01);
            slide_now += std::chrono::milliseconds(125);
            tests::fire_timer(*timer);
            EXPECT_FALSE(Element::layer_value(buttons[1], width, xaml::layer::current));
            bar.layout();
            EXPECT_EQ(Element::layout(buttons[1])->render_size.width, 163);
        }
    }
    animation::set_clock_for_thread(nullptr);
}

TEST_F(TaskButtonControl, TheWindowsMinimizeRectangleIsItsButton) {
    for (const bool primary : {true, false})
        for (const auto mode : {zq_settings::MultiMonOption::AllTaskbars, zq_settings::MultiMonOption::SameAsWindow}) {
            tests::change_settings([mode](auto& e) { e.set_multi_mon_mode(mode); });
            auto taskbar = std::make_shared<tests::TestTaskbar>();
            taskbar->bar_screen.is_primary = primary;
            TaskBar bar(look, tests::service_listing({A(1), A(2)}), 400, 22, taskbar);
            const ElementPtr button = bar.buttons().at(1);
            const std::optional<MinimizeRect> rect = window_of(button)->minimize_rect();
            if (!primary && mode == zq_settings::MultiMonOption::AllTaskbars) {
                EXPECT_FALSE(rect) << "another bar answers";
                continue;
            }
            ASSERT_TRUE(rect);
            const xaml::Point at = host::HostWindow::to_screen(*host::host_window_of(button), button, {0, 0});
            EXPECT_EQ(*rect, (MinimizeRect{static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y),
                                           static_cast<std::int16_t>(at.x + 163), static_cast<std::int16_t>(at.y + 20)}));
            EXPECT_EQ(at.x - host::HostWindow::to_screen(*host::host_window_of(button), bar.buttons().at(0), {0, 0}).x,
                      163);
        }
}

// A click on a group button opens its window menu, unless the press was
// the one that closed that menu (it was open, or closed under 300 ms before
// the press was made, however late the press is handled).
TEST_F(TaskButtonControl, AClickThatClosedTheGroupMenuDoesNotOpenItAgain) {
    // The group menu's low-level mouse hook sees every program's input, and
    // a real click elsewhere closes the menu.
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    TaskBar bar(look, tests::service_listing({B(1), B(2)}));
    const ElementPtr button = bar.buttons().at(0);
    // Each opening makes a new list of the group's windows.
    ElementPtr last_menu;
    const auto opens = [&] {
        const ElementPtr menu = Element::attachment<TaskButton>(button)->group_menu;
        const int n = menu && !(menu == last_menu) ? 1 : 0;
        last_menu = menu;
        return n;
    };
    const auto click = [&] {
        raise_on_button(button, "PreviewMouseDown", 0);
        raise_on_button(button, "Click", 0);
    };
    xaml::EventArgs opened;
    opened.name = xaml::make_text("Opened");
    xaml::EventArgs closed;
    closed.name = xaml::make_text("Closed");

    // Never closed yet: opens, also past the half of the tick count's range.
    bar.recorded().tick = 0x90000000u;
    click();
    EXPECT_EQ(opens(), 1);
    // The menu is open when the press comes (the press closes it).
    TaskButton::run_handler(button, "ContextMenu_OpenedOrClosed", opened);
    raise_on_button(button, "PreviewMouseDown", 0);
    TaskButton::run_handler(button, "GroupMenu_Closed", closed);
    raise_on_button(button, "Click", 0);
    EXPECT_EQ(opens(), 0);
    // Closed 299 ms before the press: the same; 300 ms: opened again.
    bar.recorded().tick = 1000;
    TaskButton::run_handler(button, "GroupMenu_Closed", closed);
    bar.recorded().tick = 1299;
    click();
    EXPECT_EQ(opens(), 0);
    bar.recorded().tick = 1000;
    TaskButton::run_handler(button, "GroupMenu_Closed", closed);
    bar.recorded().tick = 1300;
    click();
    EXPECT_EQ(opens(), 1);
    // The tick count wraps around.
    bar.recorded().tick = 0xFFFFFF00u;
    TaskButton::run_handler(button, "GroupMenu_Closed", closed);
    bar.recorded().tick = 0x10;
    click();
    EXPECT_EQ(opens(), 0);
    // A busy thread: the press that closed the menu (made 1 ms before the
    // close) is handled 800 ms after it; one made 300 ms after the close is
    // a new click, handled at once or not.
    bar.recorded().tick = 5000;
    TaskButton::run_handler(button, "GroupMenu_Closed", closed);
    bar.recorded().input_time = 4999;
    bar.recorded().tick = 5800;
    click();
    EXPECT_EQ(opens(), 0);
    TaskButton::run_handler(button, "GroupMenu_Closed", closed);
    bar.recorded().input_time = 6100;
    bar.recorded().tick = 6900;
    click();
    EXPECT_EQ(opens(), 1);
    popup::close_context_menus();
}

// The clicks move the foreground: they hold its lock.
class TaskButtonClicks : public tests::TaskControls {
protected:
    tests::DesktopLock foreground{tests::DesktopLock::foreground_and_input};
};

int received(const tests::Program& program, HWND window, WPARAM what) { return program.helper->received(window, what); }

// How often the window got each system command since it was made.
struct Commands {
    const tests::Program& program;
    HWND window;
    int minimize = received(program, window, SC_MINIMIZE);
    int restore = received(program, window, SC_RESTORE);
    // The commands that came since (waiting for the posted ones first).
    int new_minimize() const {
        program.helper->wait_for_posted_messages(window);
        return received(program, window, SC_MINIMIZE) - minimize;
    }
    int new_restore() const { return received(program, window, SC_RESTORE) - restore; }
};

TEST_F(TaskButtonClicks, AClickBringsTheWindowForwardOrMinimizesTheActiveOne) {
    TaskBar bar(look, tests::service_listing({A(1), G(1), G(2)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const auto click = [&](const ElementPtr& button) {
        raise_on_button(button, "PreviewMouseDown", 0);
        raise_on_button(button, "Click", 0);
    };
    const ApplicationWindowPtr window = window_of(buttons[0]);
    const Commands a1{program_alpha(), A(1)};
    set_state(window, ApplicationWindowState::Active);
    click(buttons[0]);
    EXPECT_EQ(a1.new_minimize(), 1);
    ASSERT_TRUE(tests::wait_until([&] { return IsIconic(A(1)) != FALSE; }, 30000));
    // Pressed while not active: restored and brought forward.
    set_state(window, ApplicationWindowState::Inactive);
    click(buttons[0]);
    EXPECT_EQ(a1.new_restore(), 1);
    EXPECT_EQ(a1.new_minimize(), 1);
    ASSERT_TRUE(tests::wait_until([&] { return !IsIconic(A(1)) && GetForegroundWindow() == A(1); }, 30000));

    // A click that follows no press (the keyboard's) brings it forward too.
    set_state(window, ApplicationWindowState::Active);
    raise_on_button(buttons[0], "PreviewMouseDown", 2);  // not the left button
    raise_on_button(buttons[0], "Click", 0);
    EXPECT_EQ(a1.new_minimize(), 1);

    // Active windows that cannot be minimised come forward instead.
    for (const int i : {1, 2}) {
        const Commands g{program_gamma(), G(i)};
        set_state(window_of(buttons[static_cast<std::size_t>(i)]), ApplicationWindowState::Active);
        click(buttons[static_cast<std::size_t>(i)]);
        EXPECT_EQ(g.new_minimize(), 0) << i;
    }
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == G(2); }, 30000));
}

TEST_F(TaskButtonClicks, TheWheelBringsForwardAndMinimizes) {
    TaskBar bar(look, tests::service_listing({A(1), G(1)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    for (const auto action : {zq_settings::TaskWheelActionOption::DoNothing, zq_settings::TaskWheelActionOption::MinimizeRestore}) {
        tests::change_settings([action](auto& e) { e.set_task_wheel_action(action); });
        const bool acts = action == zq_settings::TaskWheelActionOption::MinimizeRestore;
        const Commands a1{program_alpha(), A(1)};
        const Commands g1{program_gamma(), G(1)};
        bar.recorded().shift = true;
        EXPECT_FALSE(raise_on_button(buttons[0], "MouseWheel", 255, -120).handled);
        EXPECT_EQ(a1.new_minimize(), 0);
        bar.recorded().shift = false;
        EXPECT_EQ(raise_on_button(buttons[0], "MouseWheel", 255, -120).handled, acts);
        EXPECT_EQ(a1.new_minimize(), acts ? 1 : 0);
        EXPECT_EQ(raise_on_button(buttons[1], "MouseWheel", 255, -120).handled, acts);  // no minimise box
        EXPECT_EQ(g1.new_minimize(), 0);
    }
    ASSERT_TRUE(tests::wait_until([&] { return IsIconic(A(1)) != FALSE; }, 30000));
    const Commands a1{program_alpha(), A(1)};
    EXPECT_TRUE(raise_on_button(buttons[0], "MouseWheel", 255, 120).handled);
    EXPECT_EQ(a1.new_restore(), 1);
}

TEST_F(TaskButtonClicks, AMiddleClickClosesOrStartsTheProgramAgain) {
    tests::HelperPrograms programs;
    tests::Program grouped = tests::start_program(programs.copy("grouped"), 2);
    tests::Program single = tests::start_program(programs.copy("single"), 1);
    ASSERT_TRUE(grouped.helper && single.helper);
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    TaskBar bar(look, tests::service_listing({A(1), grouped[0], grouped[1], single[0]}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const auto middle = [&](const ElementPtr& button, bool shift) {
        bar.recorded().shift = shift;
        raise_on_button(button, "MouseUp", 1);
    };
    using Action = zq_settings::TaskMiddleClickOption;
    tests::change_settings([](auto& e) { e.set_task_middle_click_action(Action::DoNothing); });
    middle(buttons[0], false);
    middle(buttons[0], true);
    EXPECT_TRUE(bar.recorded().opened.empty());

    tests::change_settings([](auto& e) { e.set_task_middle_click_action(Action::OpenNewInstance); });
    middle(buttons[0], false);
    EXPECT_EQ(bar.recorded().opened, std::vector<std::string>{window_of(buttons[0])->process_path()});
    raise_on_button(buttons[0], "MouseUp", 0);  // the left button: nothing
    EXPECT_EQ(bar.recorded().opened.size(), 1u);
    middle(buttons[2], true);  // Shift swaps: closes

    // Close: a group is never closed, Shift starts its first member's program.
    tests::change_settings([](auto& e) { e.set_task_middle_click_action(Action::CloseTask); });
    middle(buttons[1], false);
    EXPECT_EQ(received(grouped, grouped[0], SC_CLOSE) + received(grouped, grouped[1], SC_CLOSE), 0);
    middle(buttons[1], true);
    EXPECT_EQ(bar.recorded().opened.back(), grouped.path);
    EXPECT_EQ(bar.recorded().opened.size(), 2u);
    EXPECT_TRUE(single.helper->process().wait_exit(30000).has_value()) << "the window closed, and its program with it";
}

TEST_F(TaskButtonClicks, ADragRestingOnAButtonBringsItsWindowForward) {
    TaskBar bar(look, tests::service_listing({A(1), A(2)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    const auto drag = std::make_shared<dragdrop::DropData>();
    const auto drag_event = [&](const ElementPtr& button, std::string_view event) {
        xaml::EventArgs args;
        args.name = xaml::make_text(event);
        args.payload = Value::from_object(drag);
        args.source = part(button, "AppButton");
        Element::raise_event(args.source, args);
        return args;
    };
    // Left before the hover time: nothing.
    drag_event(buttons[0], "DragEnter");
    const std::shared_ptr<drag_drop::DragHoverState> hover = Element::attachment<TaskButton>(buttons[0])->drag_hover;
    ASSERT_TRUE(hover && hover->timer);
    const dispatcher::TimerId cancelled = *hover->timer;
    drag_event(buttons[0], "DragLeave");
    EXPECT_FALSE(dispatcher::has_timer(cancelled));
    // A drag that is no file drag of the drop target does not count.
    raise_on_button(buttons[0], "DragEnter", 255);
    EXPECT_FALSE(hover->timer);
    // Resting: the window comes forward.
    drag_event(buttons[1], "DragEnter");
    const std::shared_ptr<drag_drop::DragHoverState> resting = Element::attachment<TaskButton>(buttons[1])->drag_hover;
    ASSERT_TRUE(resting->timer);
    tests::fire_timer(*resting->timer);
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == A(2); }, 30000));
}

}  // namespace

namespace {

// The button's tooltip, opened on a bar of its own.
class TaskButtonTooltip : public tests::TaskControls {
protected:
    void TearDown() override {
        tooltip::cancel();
        tests::pump_pending();
    }
    // A topmost tooltip may cover what another test clicks.
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
};

// The columns of a picture, inside a frame of `inset` pixels, that hold a
// dark pixel (text).
std::vector<std::uint32_t> inked_columns(const render::RenderedPixels& picture, std::uint32_t inset) {
    std::vector<std::uint32_t> columns;
    for (std::uint32_t x = inset; x + inset < picture.width; ++x)
        for (std::uint32_t y = inset; y + inset < picture.height; ++y) {
            const std::uint8_t* p = &picture.bytes[(static_cast<std::size_t>(y) * picture.width + x) * 4];
            if (p[3] > 200 && std::max({p[0], p[1], p[2]}) < 100) {
                columns.push_back(x);
                break;
            }
        }
    return columns;
}

// A title of 100,000 characters: the tooltip shows the title's beginning on
// one line, cut with an ellipsis at a sane width, not a line as wide as a
// popup may be (three quarters of the screen), drawn empty.
TEST_F(TaskButtonTooltip, ALongTitleShowsItsBeginningCutWithAnEllipsis) {
    std::wstring title;
    for (int n = 1; title.size() < 100000; ++n) title += L"Long title " + std::to_wstring(n) + L" ";
    title.resize(100000);
    SetWindowTextW(A(1), title.c_str());
    TaskBar bar(look, tests::service_listing({A(1)}), 300, 28);
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    tooltip::open(part(buttons[0], "AppButton"));
    tests::pump_pending();
    const ElementPtr tip = tooltip::open_tooltip();
    ASSERT_TRUE(tip);
    const auto window = host::host_window_of(tip);
    ASSERT_TRUE(window);
    RECT rect{};
    GetWindowRect((*window)->hwnd(), &rect);
    EXPECT_LE(rect.right - rect.left, 512) << "a sane width";
    EXPECT_LT(rect.bottom - rect.top, 40) << "one line";

    const ElementPtr text = Element::find_descendant(tip, [](const ElementPtr& e) {
        return types::is_subtype_named(e->type_id(), "TextBlock");
    });
    ASSERT_TRUE(text);
    EXPECT_TRUE(value_of(text, "Text").to_text().starts_with("Long title 1 Long title 2 "));
    const xaml::Size size = Element::layout(tip)->render_size;
    const auto picture = render::render_to_pixels(tip, size.width, size.height, 1);
    ASSERT_TRUE(picture);
    const std::vector<std::uint32_t> inked = inked_columns(*picture, 3);
    ASSERT_FALSE(inked.empty()) << "the tooltip shows text";
    EXPECT_LT(inked.front(), 12u) << "from its beginning";
    EXPECT_GT(inked.back(), picture->width - 30) << "to the ellipsis at its end";
    const std::string title_text = tlx::to_utf8(title);
    EXPECT_EQ(value_of(text, "Text").to_text().size(), title_text.size()) << "the title itself is left whole";
}

}  // namespace
