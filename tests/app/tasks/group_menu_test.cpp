// The list of a group's windows: opened by a click on the group button or
// from the keyboard, its entries, the taskbar's open popups, and an entry
// bringing its window forward.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/tasks/group_menu.h"
#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "task_controls_support.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/placement.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace {

using tests::TaskBar;
using tests::part;
using tests::raise_on_button;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using Grouping = zq_settings::TaskButtonGroupingOption;
using Strings = std::vector<std::string>;

class GroupMenu : public tests::TaskControls {
protected:
    void SetUp() override {
        tests::TaskControls::SetUp();
        tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    }
    void TearDown() override { popup::close_context_menus(); }

    // The list is a context menu: its low-level mouse hook sees every
    // program's input and a real click elsewhere closes it. Opened from the
    // keyboard it brings the bar forward, and its entries bring windows
    // forward.
    tests::DesktopLock foreground{tests::DesktopLock::foreground_and_input};
};

std::vector<ElementPtr> entries_of(const ElementPtr& menu) {
    std::vector<ElementPtr> out;
    if (!menu) return out;
    if (const xaml::ValueList* list = Element::get_value(menu, xaml::PropertyIds::get().items_control_items).as_array())
        for (const Value& value : *list)
            if (const ElementPtr element = value.as_element()) out.push_back(element);
    return out;
}

ElementPtr menu_of(const ElementPtr& button) { return Element::attachment<TaskButton>(button)->group_menu; }

HWND window_of_entry(const ElementPtr& entry) {
    const ApplicationWindowPtr window =
        shell_bridge::window_handle_of(Element::get_value(entry, xaml::PropertyIds::get().framework_element_data_context));
    return window ? window->handle() : nullptr;
}

std::string title_of_entry(const ElementPtr& entry) {
    const ElementPtr text = value_of(entry, "Header").as_element();
    return text ? Element::get_value(text, xaml::PropertyIds::get().text_block_text).to_text() : std::string();
}

bool is_bold(const ElementPtr& entry) {
    return Value::equals(Element::get_value(entry, xaml::PropertyIds::get().text_element_font_weight),
                         Value::font_weight(700));
}

void click(const ElementPtr& button) {
    raise_on_button(button, "PreviewMouseDown", 0);
    raise_on_button(button, "Click", 0);
}

TEST(GroupMenuPlacement, TheListOpensOnTheScreensSideOfTheBar) {
    using Edge = zq_settings::AppBarEdge;
    EXPECT_EQ(group_menu::placement_for(Edge::Bottom), popup::mode::top);
    EXPECT_EQ(group_menu::placement_for(Edge::Top), popup::mode::bottom);
    EXPECT_EQ(group_menu::placement_for(Edge::Left), popup::mode::right);
    EXPECT_EQ(group_menu::placement_for(Edge::Right), popup::mode::left);
}

// Both titles in the group's order, the active one bold; the taskbar
// counts the open list; an entry brings its window forward.
TEST_F(GroupMenu, AClickOnAGroupListsItsWindowsAndAnEntryActivatesOne) {
    const auto taskbar = std::make_shared<tests::TestTaskbar>();
    const std::shared_ptr<TasksService> service = tests::service_listing({B(1), B(2), A(1)});
    TaskBar bar(look, service, 400, 22, taskbar);
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    const ElementPtr group = buttons[0];
    service->find_window(B(2))->set_state(ApplicationWindowState::Active);

    click(group);
    const ElementPtr menu = menu_of(group);
    ASSERT_TRUE(menu);
    const std::vector<ElementPtr> entries = entries_of(menu);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(window_of_entry(entries[0]), B(1));
    EXPECT_EQ(window_of_entry(entries[1]), B(2));
    EXPECT_EQ((Strings{title_of_entry(entries[0]), title_of_entry(entries[1])}), (Strings{"b1", "b2"}));
    EXPECT_FALSE(is_bold(entries[0]));
    EXPECT_TRUE(is_bold(entries[1]));
    EXPECT_EQ(value_of(menu, "Placement").enum_member(xaml::EnumType::PlacementMode),
              std::optional<std::uint8_t>(popup::mode::top));
    EXPECT_EQ(taskbar->open_popups, 1);

    // A single window's button is no group: no list.
    click(buttons[1]);
    EXPECT_FALSE(menu_of(buttons[1]));

    // The second entry: B2 comes forward; closing gives the popup back, once.
    Element::raise_event(entries[0], "Click");
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == B(1); }, 30000));
    popup::close_context_menus();
    Element::raise_event(menu, "Closed");
    EXPECT_EQ(taskbar->open_popups, 0);

    // Opened again: a new list, the old one torn down.
    tests::change_settings([](auto& e) { e.set_edge(zq_settings::AppBarEdge::Top); });
    taskbar->bar_edge = zq_settings::AppBarEdge::Top;
    bar.recorded().tick += 1000;
    click(group);
    ASSERT_TRUE(menu_of(group));
    EXPECT_FALSE(menu_of(group) == menu);
    EXPECT_EQ(value_of(menu_of(group), "Placement").enum_member(xaml::EnumType::PlacementMode),
              std::optional<std::uint8_t>(popup::mode::bottom));
}

// The press may give the bar the activation before the click lists the
// windows (as it does under Wine): the window that was active at the press
// is the bold one. Without a press to go by (the keyboard), the window
// active now is.
TEST_F(GroupMenu, TheWindowActiveAtThePressIsTheBoldOne) {
    const std::shared_ptr<TasksService> service = tests::service_listing({B(1), B(2), B(3)});
    TaskBar bar(look, service);
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    const ElementPtr group = buttons[0];
    const auto bold_titles = [&] {
        Strings bold;
        for (const ElementPtr& entry : entries_of(menu_of(group)))
            if (is_bold(entry)) bold.push_back(title_of_entry(entry));
        return bold;
    };
    struct Case {
        HWND active_at_press;  // none: no window of the group
        HWND active_at_click;
        Strings bold;
    };
    const Case cases[] = {
        {B(2), nullptr, {"b2"}},
        {B(3), B(1), {"b3"}},
        {nullptr, B(1), {}},
    };
    for (const Case& c : cases) {
        for (HWND window : {B(1), B(2), B(3)})
            service->find_window(window)->set_state(window == c.active_at_press ? ApplicationWindowState::Active
                                                                                : ApplicationWindowState::Inactive);
        raise_on_button(group, "PreviewMouseDown", 0);
        for (HWND window : {B(1), B(2), B(3)})
            service->find_window(window)->set_state(window == c.active_at_click ? ApplicationWindowState::Active
                                                                                : ApplicationWindowState::Inactive);
        raise_on_button(group, "Click", 0);
        ASSERT_TRUE(menu_of(group));
        EXPECT_EQ(bold_titles(), c.bold) << "active at the press: " << (c.bold.empty() ? "none" : c.bold.front());
        popup::close_context_menus();
        bar.recorded().tick += 1000;
    }

    for (HWND window : {B(1), B(2), B(3)})
        service->find_window(window)->set_state(window == B(3) ? ApplicationWindowState::Active
                                                               : ApplicationWindowState::Inactive);
    TaskButton::invoke_from_keyboard(group);
    EXPECT_EQ(bold_titles(), Strings{"b3"}) << "from the keyboard";
}

// Enter in the bar's keyboard mode (what it calls for a task button) on a
// group opens its list and brings the bar's window forward, so that the
// list takes the keys; on a single window's button it brings the window
// forward even when it is the active one.
TEST_F(GroupMenu, TheKeyboardOpensTheListOrActivatesTheWindow) {
    const std::shared_ptr<TasksService> service = tests::service_listing({B(1), B(2), A(1)});
    TaskBar bar(look, service);
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    const auto window = host::host_window_of(buttons[0]);
    ASSERT_TRUE(window);
    // The bar's window hears each activation as it happens.
    auto activations = std::make_shared<int>(0);
    host::HostWindow::add_message_hook(
        *window, [activations](const host::HostWindowPtr&, unsigned message, std::uintptr_t wparam,
                               std::intptr_t) -> std::optional<std::intptr_t> {
            if (message == WM_ACTIVATE && LOWORD(wparam) != WA_INACTIVE) ++*activations;
            return std::nullopt;
        });

    SetForegroundWindow(B(1));
    ASSERT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == B(1); }, 30000));
    TaskButton::invoke_from_keyboard(buttons[0]);
    ASSERT_TRUE(menu_of(buttons[0]));
    EXPECT_EQ(entries_of(menu_of(buttons[0])).size(), 2u);
    EXPECT_GT(*activations, 0) << "the bar came forward for the list's keys";
    popup::close_context_menus();

    SetForegroundWindow(B(1));
    ASSERT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == B(1); }, 30000));
    // Counted as active: a click from the mouse would minimise it.
    service->find_window(A(1))->set_state(ApplicationWindowState::Active);
    *activations = 0;
    TaskButton::invoke_from_keyboard(buttons[1]);
    EXPECT_TRUE(tests::wait_until([&] { return GetForegroundWindow() == A(1) && !IsIconic(A(1)); }, 30000));
    EXPECT_FALSE(menu_of(buttons[1])) << "a single window has no list";
    EXPECT_EQ(*activations, 0) << "the window came forward, not the bar";
}

}  // namespace
