// The task button control.

#include "app/tasks/task_button.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/presentation/app_types.h"
#include "app/tasks/group_menu.h"
#include "app/tasks/task_host.h"
#include "app/tasks/task_menu.h"
#include "app/tasks/task_scrolling.h"
#include "app/tasks/task_list.h"
#include "app/tasks/task_thumbnail.h"
#include "app/tasks/window_commands.h"
#include "base/logging.h"
#include "settings/store.h"
#include "xaml/controls/click.h"
#include "xaml/popup/context_menu.h"
#include "xaml/render/animation.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// A press that comes less than this many milliseconds after a button's menu closed counts as made
// while the menu was open, so that press does not open the group menu again.
constexpr std::uint32_t menu_reopen_guard_ms = 300;
// Length of the width animation in `slide_in`, from zero to the button's width.
constexpr double slide_in_ms = 250;

// The code-behind connector's callback: the sending element is ignored and the handler name goes,
// with the owning task button element, to `TaskButton::run_handler`.
void run_button_handler(const ElementPtr& owner, std::string_view handler, const ElementPtr&, xaml::EventArgs& args) {
    TaskButton::run_handler(owner, handler, args);
}

// The `TaskButton` record attached to the element; every handler below keeps its per-button state
// (press state, menu flags, tokens) there.
std::shared_ptr<TaskButton> record_of(const ElementPtr& element) {
    return Element::attachment_or_default<TaskButton>(element);
}

// Each action on a window in this file (minimize, close, bring forward) is gated on this check,
// made when the action runs rather than when the input arrived.
bool still_there(const ApplicationWindowPtr& window) { return shell_bridge::still_same_window(*window); }

// Brings the window forward in answer to the user (see
// `task_env::bring_forward`).
void activate(const ApplicationWindowPtr& window) {
    if (still_there(window)) task_env::bring_forward(*window);
}

// Only the primary button (0) is recorded. The window's state is taken at the press, before the
// click is handled; -1 marks a button without a window.
void on_preview_mouse_down(const ElementPtr& element, const xaml::EventArgs& args) {
    if (args.button != 0) return;
    const auto button = record_of(element);
    button->state_at_press = button->window ? static_cast<std::int32_t>(button->window->state()) : -1;
    // Cleared first, so that a button without a group holds no window from an earlier press.
    button->active_at_press.reset();
    if (button->group) {
        // The first member of the group found active at the press, or an empty pointer when none
        // is.
        std::weak_ptr<ApplicationWindow> active;
        for (const ApplicationWindowPtr& member : button->group->windows())
            if (member->state() == ApplicationWindowState::Active) {
                active = member;
                break;
            }
        button->active_at_press = std::move(active);
    }
    // The press's own time, not the time it is handled: the menu closes
    // as soon as the mouse hook sees the press, and a busy thread may
    // handle the press itself long after. A press made before the close
    // (the difference below negative) came while the menu was open.
    const std::uint32_t pressed = task_env::environment().input_time();
    // The subtraction is done unsigned and read as signed, so it survives the tick counter
    // wrapping. Closed at 1000: a press at 1200 gives 200 (suppressed), one at 1400 gives 400
    // (not), and one at 990 gives -10 (suppressed). Closed at 0xFFFFFF00, a press at 0x10 gives
    // 272 (suppressed).
    const bool just_closed =
        button->menu_closed_tick &&
        static_cast<std::int32_t>(pressed - *button->menu_closed_tick) < static_cast<std::int32_t>(menu_reopen_guard_ms);
    // The click after this press must not reopen the menu that this press closed, or that is still
    // open.
    button->suppress_group_menu = button->menu_open || just_closed;
}

// A group button opens its group menu, unless the press asked to suppress it. A window button
// minimizes a window whose state at the press was 0; any other window is brought forward.
void on_click(const ElementPtr& element) {
    const auto button = record_of(element);
    if (const std::shared_ptr<TaskButtonItem> group = button->group) {
        // The flag is cleared as it is read, so it applies to this one click only.
        const bool suppressed = std::exchange(button->suppress_group_menu, false);
        if (!suppressed) group_menu::build_context_menu(element, group, false);
        return;
    }
    const ApplicationWindowPtr window = button->window;
    if (!window) return;
    // A window that cannot be minimized is brought forward instead, even when its state at the
    // press was 0.
    if (button->state_at_press == 0 && window->can_minimize()) {
        if (still_there(window)) window->minimize();
    } else {
        activate(window);
    }
}

// Only the middle button (1) acts here. Shift inverts the setting: with CloseTask, Shift launches
// the program instead; with any other action but DoNothing, Shift closes the window.
void on_middle_up(const ElementPtr& element, const xaml::EventArgs& args) {
    if (args.button != 1) return;
    const auto action = zq_settings::read_task_middle_click_action();
    if (action == zq_settings::TaskMiddleClickOption::DoNothing) return;
    const auto button = record_of(element);
    const ApplicationWindowPtr target = shell_bridge::target_window_of(*button);
    if (!target) return;
    const bool shift = task_env::environment().shift_down();
    // `close` is the exclusive-or of "the setting says close" and "Shift is down".
    const bool close = (action == zq_settings::TaskMiddleClickOption::CloseTask) != shift;
    if (!close) {
        shell_bridge::launch_program(*target);
        return;
    }
    // A group is never closed by a middle click.
    if (button->group || !still_there(target)) return;
    target->close();
}

// Any wheel setting other than DoNothing behaves the same. Wheel up brings the target forward, or
// sends `send_unassigned_key` when there is no target; wheel down minimizes the target. With Shift
// down the event is left unhandled, so it goes on to other handlers.
void on_wheel(const ElementPtr& element, xaml::EventArgs& args) {
    if (zq_settings::with([](const zq_settings::Settings& s) { return s.task_wheel_action; }) ==
        zq_settings::TaskWheelActionOption::DoNothing)
        return;
    if (task_env::environment().shift_down()) return;
    const ApplicationWindowPtr target = shell_bridge::target_window_of(*record_of(element));
    if (args.wheel_delta > 0) {
        if (target)
            activate(target);
        else
            task_env::send_unassigned_key();
    } else if (target && target->can_minimize() && still_there(target)) {
        target->minimize();
    }
    // Marked handled only after the wheel was acted on, including a wheel down that found nothing
    // to minimize.
    args.handled = true;
}

// Only an event named "Opened" counts as opening; any other name, or none, counts as closing and
// stamps the tick used by the reopen guard in `on_preview_mouse_down`.
void on_menu_opened_or_closed(const ElementPtr& element, const xaml::EventArgs& args) {
    const auto button = record_of(element);
    if (args.name && *args.name == "Opened") {
        button->menu_open = true;
    } else {
        button->menu_open = false;
        button->menu_closed_tick = task_env::environment().tick_count();
    }
    // While the menu is open, `update_style` gives the button the active look.
    TaskButton::update_style(element);
}

// Holds the element weakly, so the settings subscription does not keep a removed button alive; a
// lock that fails ignores the change.
void on_setting_changed(const xaml::ElementWeak& weak, zq_settings::SettingId code) {
    const ElementPtr element = weak.lock();
    if (!element) return;
    if (code == zq_settings::SettingId::Theme) TaskButton::update_style(element);
    if (code == zq_settings::SettingId::ShowTaskIconsOnly || code == zq_settings::SettingId::IconOnlyPrograms)
        TaskButton::update_icon_only(element);
}

// The list brings the button into view when its window (a window of its
// group) becomes the active one.
void follow_activation(const ElementPtr& element) {
    // Acts only on the edge from not active to active, remembered in `active_seen`. A button that
    // stays active is not scrolled into view again on every state change; `detach` resets the flag
    // so a reattached button counts anew.
    const auto button = record_of(element);
    const bool active = (button->window || button->group) && shell_bridge::button_state(*button) == 0;
    if (active && !button->active_seen) shell_bridge::bring_active_into_view(element);
    button->active_seen = active;
}

// Only a change of the `state` property restyles the button; other properties are ignored.
void on_state_changed(const xaml::ElementWeak& weak, std::string_view name) {
    const ElementPtr element = weak.lock();
    if (!element || name != window_property::state) return;
    TaskButton::update_style(element);
    follow_activation(element);
}

// On a horizontal bar the new button grows from nothing to its width.
// Without its taskbar yet, it waits until it is loaded.
void slide_in(const ElementPtr& element) {
    // With no host yet, `slide_pending` stays set, and `TaskButton_OnLoaded` calls this again once
    // the button is attached. A host that exists but is not alive clears the flag, and the button
    // is never animated.
    const ElementPtr list = task_host::host_element(element);
    const std::shared_ptr<TaskHost> host = task_host::find(list);
    record_of(element)->slide_pending = !host;
    if (!host || !host->alive()) return;
    const zq_settings::AppBarEdge edge = host->edge();
    if (edge != zq_settings::AppBarEdge::Top && edge != zq_settings::AppBarEdge::Bottom) return;
    if (!zq_settings::with([](const zq_settings::Settings& s) { return s.slide_taskbar_buttons; })) return;
    // The width to reach is the rendered width, unless the list has a numeric `ButtonWidth`, which
    // then wins.
    double target = Element::layout(element)->render_size.width;
    if (const auto width = task_controls::property_of(list, "ButtonWidth"))
        if (const auto number = Element::get_value(list, *width).as_number()) target = *number;
    const xaml::PropertyId property = xaml::PropertyIds::get().framework_element_width;
    // Any running width animation is stopped first, so two slides do not fight over the same
    // property.
    animation::stop(element, property);
    animation::start(element, property, 0.0, target, slide_in_ms, animation::Easing::SineInOut, true);
}

// NaN becomes 0, and other values are clamped into the int16 range before the cast, which
// truncates toward zero: 40000.7 gives 32767, and -12.9 gives -12.
std::int16_t clamp16(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
}

}  // namespace

// ---- TaskButton ----

void TaskButton::construct(const ElementPtr& element) {
    // The markup's named handlers reach `run_handler` through the connector. A later change of the
    // data context calls `update_layout`, and disconnecting the element calls `detach`. Each
    // callback holds the element weakly.
    const xaml::NodePtr view = app_types::load_view("Controls/TaskButton.xaml");
    Element::apply_markup(element, view,
                          std::make_shared<xaml::CodeBehindConnector<xaml::ElementWeak>>(element, run_button_handler));
    const xaml::ElementWeak weak = element;
    Element::subscribe(element, xaml::SubscriptionFilter::one(xaml::PropertyIds::get().framework_element_data_context),
                       [weak](const ElementPtr&, xaml::PropertyId) {
                           if (const ElementPtr alive = weak.lock()) update_layout(alive);
                       });
    Element::add_disconnect_action(element, [weak] {
        if (const ElementPtr alive = weak.lock()) detach(alive);
    });
    // The tooltip follows its button when the buttons move.
    if (const ElementPtr app_button = Element::lookup_name(element, "AppButton"))
        if (const ElementPtr tip =
                Element::get_value(app_button, xaml::PropertyIds::get().framework_element_tool_tip).as_element())
            Element::add_handler(tip, "Opened", [weak](const ElementPtr&, xaml::EventArgs&) {
                if (const ElementPtr alive = weak.lock())
                    task_scrolling::note_tooltip_opened(task_host::host_element(alive),
                                                        Element::lookup_name(alive, "AppButton"));
            });
    // A data context set before the subscription above gets its layout here.
    const Value context = Element::get_value(element, xaml::PropertyIds::get().framework_element_data_context);
    if (!context.is_unset() && !context.is_null()) update_layout(element);
}

// `task_menu` gets each handler first and stops dispatch when it takes it; names matched nowhere
// do nothing.
void TaskButton::run_handler(const ElementPtr& element, std::string_view handler, xaml::EventArgs& args) {
    if (task_menu::run_handler(element, handler, args)) return;
    if (handler == "TaskButton_OnLoaded") {
        const auto button = record_of(element);
        // The host was missing at attach time, so the slide runs now. Otherwise `update_layout`
        // returns at once when the window or group is unchanged.
        if (button->attached && button->slide_pending)
            slide_in(element);
        else
            update_layout(element);
        // Its list is known now (a button made for a window that opened
        // active may not have known it).
        shell_bridge::bring_active_into_view(element);
    } else if (handler == "TaskButton_OnUnloaded") {
        detach(element);
    } else if (handler == "AppButton_OnPreviewMouseDown") {
        on_preview_mouse_down(element, args);
    } else if (handler == "AppButton_OnClick") {
        on_click(element);
    } else if (handler == "AppButton_OnMouseUp") {
        on_middle_up(element, args);
    } else if (handler == "AppButton_OnMouseWheel") {
        on_wheel(element, args);
    } else if (handler == "AppButton_OnDragEnter") {
        drag_drop::arm_hover_timer(record_of(element)->drag_hover, args.payload);
    } else if (handler == "AppButton_OnDragLeave" || handler == "AppButton_OnDrop") {
        drag_drop::cancel_hover(record_of(element)->drag_hover);
    } else if (handler == "ContextMenu_OpenedOrClosed") {
        on_menu_opened_or_closed(element, args);
    } else if (handler == "GroupMenu_Closed") {
        // The group menu's close gets the same bookkeeping as the context menu's, so the reopen
        // guard covers both menus.
        const auto button = record_of(element);
        button->menu_open = false;
        button->menu_closed_tick = task_env::environment().tick_count();
        update_style(element);
    }
}

// Resets what a mouse press would have recorded. With `state_at_press` at -1, a keyboard click
// always brings a window forward and never minimizes it.
void TaskButton::invoke_from_keyboard(const ElementPtr& element) {
    const ElementPtr app_button = Element::lookup_name(element, "AppButton");
    if (!app_button) return;
    const auto button = record_of(element);
    // No mouse press came first: what an earlier press left is not this click's.
    button->state_at_press = -1;
    button->active_at_press.reset();
    button->suppress_group_menu = false;
    // A group's list opens from the keyboard: the bar comes forward with it,
    // so that the list takes the keys.
    if (const std::shared_ptr<TaskButtonItem> group = button->group) {
        group_menu::build_context_menu(element, group, true);
        return;
    }
    controls::click(app_button);
}

// A window from the data context wins; the group is looked up only when there is no window. The
// same window and group while attached is a no-op. Otherwise the old subscriptions are dropped,
// and a context with neither leaves the button detached.
void TaskButton::update_layout(const ElementPtr& element) {
    const Value context = Element::get_value(element, xaml::PropertyIds::get().framework_element_data_context);
    const ApplicationWindowPtr window = shell_bridge::window_handle_of(context);
    const std::shared_ptr<TaskButtonItem> group = window ? nullptr : shell_bridge::task_group_of(context);
    const auto button = record_of(element);
    if (button->attached && button->window == window && button->group == group) return;
    detach(element);
    button->window = window;
    button->group = group;
    if (!window && !group) return;

    const xaml::ElementWeak weak = element;
    // Each subscription captures the element weakly and does nothing once it has gone.
    button->settings_token = zq_settings::subscribe([weak](zq_settings::SettingId code) { on_setting_changed(weak, code); });
    if (window) {
        // The window asks for the button's screen rectangle; once the element is gone, it gets
        // none.
        button->rect_token = window->add_minimize_rect_provider([weak]() -> std::optional<MinimizeRect> {
            const ElementPtr alive = weak.lock();
            return alive ? button_rect(alive) : std::nullopt;
        });
        button->state_token = window->subscribe([weak](std::string_view name) { on_state_changed(weak, name); });
    }
    // Group state changes take the same path as window state changes.
    if (group) button->group_token = group->subscribe([weak](std::string_view name) { on_state_changed(weak, name); });
    update_style(element);
    update_icon_only(element);
    // DragEnter arms this state, and DragLeave or Drop cancels it. Its callback brings the
    // button's target window forward.
    auto hover = std::make_shared<drag_drop::DragHoverState>();
    hover->callback = std::make_shared<const std::function<void()>>([weak] {
        const ElementPtr alive = weak.lock();
        if (!alive) return;
        if (const ApplicationWindowPtr target = shell_bridge::target_window_of(*record_of(alive))) activate(target);
    });
    button->drag_hover = std::move(hover);
    slide_in(element);
    // Set only after `slide_in`, which has already decided `slide_pending` for the `OnLoaded`
    // retry.
    button->attached = true;
    // A window that opens active has its button in view.
    follow_activation(element);
}

// Runs only while attached, so a second call, or one from unload after disconnect, does nothing.
// Each token is released once, and the fields are cleared through `std::exchange`.
void TaskButton::detach(const ElementPtr& element) {
    const auto button = record_of(element);
    if (!button->attached) return;
    button->attached = false;
    if (const auto token = std::exchange(button->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    drag_drop::drop_hover(std::exchange(button->drag_hover, nullptr));
    if (const ApplicationWindowPtr window = std::exchange(button->window, nullptr)) {
        window->remove_minimize_rect_provider(button->rect_token);
        window->unsubscribe(button->state_token);
    }
    if (const std::shared_ptr<TaskButtonItem> group = std::exchange(button->group, nullptr))
        group->unsubscribe(button->group_token);
    button->group_menu = nullptr;
    button->slide_pending = false;
    button->active_seen = false;
    // A menu still open for this button is closed along with all context menus.
    if (button->menu_open) popup::close_context_menus();
}

// An open menu shows as active. Otherwise button state 0 gives the active style, 3 the flashing
// style, and any other state the plain style. A key whose resource is missing, or not a Style,
// sets a null local style.
void TaskButton::update_style(const ElementPtr& element) {
    const ElementPtr app_button = Element::lookup_name(element, "AppButton");
    if (!app_button) return;
    const auto button = record_of(element);
    std::string_view key = "TaskButton";
    if (button->menu_open) {
        key = "TaskButtonActive";
    } else if (button->window || button->group) {
        const std::uint32_t state = shell_bridge::button_state(*button);
        if (state == 0) key = "TaskButtonActive";
        if (state == 3) key = "TaskButtonFlashing";
    }
    const std::optional<Value> style = Element::find_resource(app_button, xaml::ResourceKey::from_name(key));
    Element::set_value(app_button, xaml::PropertyIds::get().framework_element_style, xaml::layer::local,
                       style && style->is(xaml::ValueKind::Style) ? *style : Value::null());
}

// `clear` is an unset value, which `set_part_property` turns into clearing the local value, so the
// markup's value comes back. The group arrow shows only on a group button that is not icon-only.
void TaskButton::update_icon_only(const ElementPtr& element) {
    const auto button = record_of(element);
    const bool icon_only = shell_bridge::is_icon_only(shell_bridge::program_key_of(*button));
    const bool group = button->group != nullptr;
    const Value clear;
    const Value collapsed = Value::enumeration(xaml::EnumType::Visibility, 2);
    const Value visible = Value::enumeration(xaml::EnumType::Visibility, 0);
    const Value center = Value::enumeration(xaml::EnumType::HorizontalAlignment, 2);
    // The tag is set to null rather than cleared when the button is not icon-only.
    Element::set_value(element, xaml::PropertyIds::get().framework_element_tag, xaml::layer::local,
                       icon_only ? Value::string("IconOnly") : Value::null());
    set_part_property(element, "TaskLabelText", "Visibility", icon_only ? collapsed : clear);
    set_part_property(element, "ButtonContent", "HorizontalAlignment", icon_only ? center : clear);
    set_part_property(element, "TaskIconImage", "Margin", icon_only ? Value::thickness({0, 0, 0, 0}) : clear);
    set_part_property(element, "AppButton", "HorizontalContentAlignment", icon_only ? center : clear);
    set_part_property(element, "GroupArrow", "Visibility", !icon_only && group ? visible : collapsed);
}

// A missing part, or a property its type lacks, is silently skipped.
void TaskButton::set_part_property(const ElementPtr& element, std::string_view part, std::string_view property,
                                   const Value& value) {
    const ElementPtr target = Element::lookup_name(element, part);
    if (!target) return;
    const std::optional<xaml::PropertyId> id = task_controls::property_of(target, property);
    if (!id) return;
    if (value.is_unset())
        Element::clear_value(target, *id, xaml::layer::local);
    else
        Element::set_value(target, *id, xaml::layer::local, value);
}

// There is no rectangle unless the button's host is alive on the primary screen, or the
// multi-monitor setting is SameAsWindow. The rectangle is the button's top-left and bottom-right
// corners in screen coordinates, each clamped to int16.
std::optional<MinimizeRect> TaskButton::button_rect(const ElementPtr& element) {
    const std::shared_ptr<TaskHost> host = task_host::find(task_host::host_element(element));
    const bool primary = host && host->alive() && host->screen().is_primary;
    if (!primary && zq_settings::with([](const zq_settings::Settings& s) { return s.multi_mon_mode; }) !=
                        zq_settings::MultiMonOption::SameAsWindow)
        return std::nullopt;
    const std::optional<host::HostWindowPtr> window = host::host_window_of(element);
    if (!window) return std::nullopt;
    const xaml::Size size = Element::layout(element)->render_size;
    const xaml::Point top_left = host::HostWindow::to_screen(*window, element, {0, 0});
    const xaml::Point bottom_right = host::HostWindow::to_screen(*window, element, {size.width, size.height});
    return MinimizeRect{clamp16(top_left.x), clamp16(top_left.y), clamp16(bottom_right.x), clamp16(bottom_right.y)};
}

namespace task_controls {

// Markup types with these names are built by the matching `construct` function.
void register_types() {
    apply::register_type_initializer("Tallowin.Controls.TaskList", TaskList::construct);
    apply::register_type_initializer("Tallowin.Controls.TaskButton", TaskButton::construct);
    // The button's tooltip holds the window's thumbnail while thumbnails are on.
    task_thumbnail::register_type();
}

// Looks up a property by name on the element's type. The result is empty for a null element, an
// unknown name, or a member that is not a property.
std::optional<xaml::PropertyId> property_of(const ElementPtr& element, std::string_view name) {
    if (!element) return std::nullopt;
    const std::optional<xaml::Member> member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property()) return std::nullopt;
    return member->property;
}

}  // namespace task_controls
