// The taskbar's keyboard mode.

#include "app/taskbar_keys/taskbar_keys.h"

#include <windows.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/clock/clock.h"
#include "app/core/app.h"
#include "app/core/hotkeys.h"
#include "app/core/window_manager.h"
#include "app/taskbar/taskbar.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_items.h"
#include "app/tray/notify_icon.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/tree/borrow.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"
#include "xaml/window/mouse_input.h"

namespace taskbar_keys {

namespace {

using xaml::Element;
using xaml::ElementPtr;

// The period, in milliseconds, of the timer that runs `check_mode` while a mode lasts; a changed
// foreground window or a pressed mouse button ends the mode within about this long.
constexpr std::uint32_t check_interval_ms = 200;
// `collect_items` matches these three names against each element's type name to find task buttons,
// tray icons and the clock.
constexpr std::string_view task_button_type = "Tallowin.Controls.TaskButton";
constexpr std::string_view tray_icon_type = "Tallowin.Controls.NotifyIcon";
constexpr std::string_view clock_type = "Tallowin.Controls.Clock";

// The state of one running mode. The bar and the focused item are weak, so the mode never keeps a
// closed bar or a removed button alive.
struct Mode {
    dispatcher::TimerId timer = 0;
    std::weak_ptr<taskbar::Taskbar> taskbar;
    xaml::ElementWeak focused;
    // The window in front when the mode began; `check_mode` ends the mode once another window
    // takes its place.
    HWND foreground = nullptr;
    KeyboardModeTarget target = KeyboardModeTarget::Tasks;
    std::uint32_t start = 0;  // the number of the start (`keyboard_mode_active`) it runs for
};

// The thread's mode. Borrowed only for a copy or a swap: the operations
// call one another and the controls' code, never while holding it.
struct TaskbarKeys {
    // Empty while no mode runs; `exit_keyboard_mode` takes the value out, so a second end finds
    // nothing and does nothing.
    xaml::BorrowCell<std::optional<Mode>> mode;
    // Kept after the mode is gone, so `last_end_reason` can still report why the latest mode
    // ended.
    std::string last_end_reason;
};

TaskbarKeys& record() {
    static tlx::PerThread<TaskbarKeys> records;
    return records.get_or_leaked();
}

xaml::BorrowCell<std::optional<Mode>>& mode_cell() {
    return record().mode;
}

constexpr const char* borrow_name = "the taskbar keyboard mode";

// A copy, not a borrow: callers can keep it while they call code that borrows the cell again.
std::optional<Mode> current_mode() {
    return mode_cell().get(borrow_name);
}

std::string_view type_name_of(const ElementPtr& element) {
    return types::type_name(element->type_id());
}

// The named part inside an item that takes the focus: "AppButton" in a task button,
// "NotifyIconImage" in a tray icon.
std::string_view focus_part_name(KeyboardModeTarget target) {
    return target == KeyboardModeTarget::Tasks ? "AppButton" : "NotifyIconImage";
}

// Null when the bar was released, closed or lost its root; callers treat that as the mode's bar
// being gone.
std::shared_ptr<taskbar::Taskbar> live_bar(const Mode& mode) {
    std::shared_ptr<taskbar::Taskbar> bar = mode.taskbar.lock();
    if (!bar || bar->closed() || !bar->root()) return nullptr;
    return bar;
}

// A mode always starts on the window manager's primary taskbar; null without a window manager on
// this thread or without a live bar there.
std::shared_ptr<taskbar::Taskbar> primary_bar() {
    const std::shared_ptr<WindowManager> manager = app::thread_window_manager();
    if (!manager) return nullptr;
    auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->primary_taskbar());
    if (!bar || bar->closed() || !bar->root()) return nullptr;
    return bar;
}

bool window_active(const ApplicationWindowPtr& window) {
    return window && window->state() == ApplicationWindowState::Active;
}

// A task button whose window (or one of its group's windows) is active.
bool holds_active_task(const ElementPtr& button) {
    // The data context holds either one window or a group; a group counts when any one of its
    // windows is active.
    const xaml::Value context =
        Element::get_value(button, xaml::PropertyIds::get().framework_element_data_context);
    if (const ApplicationWindowPtr window = shell_bridge::window_handle_of(context)) return window_active(window);
    if (const std::shared_ptr<TaskButtonItem> group = shell_bridge::task_group_of(context)) {
        const auto windows = group->windows();
        return std::any_of(windows.begin(), windows.end(), window_active);
    }
    return false;
}

// None for a null item or one no longer among the items, for example a button removed since it was
// focused.
std::optional<std::size_t> position_of(const std::vector<ElementPtr>& items, const ElementPtr& item) {
    if (!item) return std::nullopt;
    const auto at = std::find(items.begin(), items.end(), item);
    if (at == items.end()) return std::nullopt;
    return static_cast<std::size_t>(at - items.begin());
}

// Lowering stops at 0, so an unmatched end cannot wrap the count; auto-hide is recomputed either
// way, so the bar stays shown while the count is above 0.
void change_keyboard_mode_count(taskbar::Taskbar& bar, bool up) {
    if (up)
        ++bar.keyboard_mode_count;
    else if (bar.keyboard_mode_count > 0)
        --bar.keyboard_mode_count;
    bar.update_allow_auto_hide();
}

// The mouse button the system has down, by name.
std::optional<std::string_view> mouse_button_down() {
    // The 0x8000 bit of `GetAsyncKeyState` is set while the key is down; buttons are tried in the
    // order left, right, middle, and the first one down is named.
    constexpr std::pair<int, std::string_view> buttons[] = {
        {VK_LBUTTON, "left"}, {VK_RBUTTON, "right"}, {VK_MBUTTON, "middle"}};
    for (const auto& [button, name] : buttons)
        if (GetAsyncKeyState(button) & 0x8000) return name;
    return std::nullopt;
}

// For the log only: the handle's value and its class name, cut to 63 characters; a null window
// gets an empty name.
std::string window_name(HWND window) {
    wchar_t name[64] = {};
    if (window) GetClassNameW(window, name, 64);
    return fmt::format("{} \"{}\"", static_cast<const void*>(window), tlx::to_utf8(name));
}

// The bar's buttons and icons never take the focus from a click (the
// themes make them unfocusable, and the clock is no control that takes
// it): the mode lends the part it focuses Focusable, at the current layer
// over the theme's, and takes it back when it moves on or ends.
void lend_focusable(const ElementPtr& part) {
    Element::set_value(part, xaml::PropertyIds::get().ui_element_focusable, xaml::layer::current,
                       xaml::Value::boolean(true));
}

// Clears only the current layer's value, so the theme's own Focusable applies again; a null part
// does nothing.
void take_back_focusable(const ElementPtr& part) {
    if (part) Element::clear_value(part, xaml::PropertyIds::get().ui_element_focusable, xaml::layer::current);
}

// Tasks: the button's keyboard invoke. Tray: the clock gets a click, and an icon is invoked with
// both flags false, its plain activation rather than its menu.
void activate(const EndedMode& ended) {
    const ElementPtr& item = ended.focused;
    if (ended.target == KeyboardModeTarget::Tasks) {
        TaskButton::invoke_from_keyboard(item);
    } else if (is_clock(item->type_id())) {
        tray_clock::perform_click(item);
    } else {
        notify_icon::invoke_from_keyboard(item, false, false);
    }
}

// Tray: the clock has no menu here; an icon is invoked with the menu flag, and with the Shift flag
// for `menu_with_shift`. Tasks: the context menu opens on the button's "AppButton".
void open_menu(const EndedMode& ended, std::uint8_t action) {
    const ElementPtr& item = ended.focused;
    if (ended.target == KeyboardModeTarget::Tray) {
        if (!is_clock(item->type_id()))
            notify_icon::invoke_from_keyboard(item, true, action == hotkeys::action::menu_with_shift);
        return;
    }
    const ElementPtr target = menu_target(item);
    if (!target || !host::open_context_menu_for(target)) return;
    // The menu takes its keys from the bar's window.
    if (const auto window = host::host_window_of(ended.taskbar->root())) SetForegroundWindow((*window)->hwnd());
}

}  // namespace

std::string_view target_name(KeyboardModeTarget target) {
    return target == KeyboardModeTarget::Tasks ? "Tasks" : "Tray";
}

bool is_clock(xaml::TypeId type) {
    return types::type_name(type) == clock_type;
}

// The clock has no named part, so it takes the focus itself; a null item gives none.
ElementPtr focus_part(const ElementPtr& item, KeyboardModeTarget target) {
    if (!item) return nullptr;
    if (is_clock(item->type_id())) return item;
    return Element::lookup_name(item, focus_part_name(target));
}

ElementPtr menu_target(const ElementPtr& item) {
    if (!item) return nullptr;
    if (is_clock(item->type_id())) return item;
    return Element::lookup_name(item, "AppButton");
}

// Items come in the subtree's visit order, and an item counts only while its focus part is enabled
// and visible. In the tray, the clock goes last: with icons A and B it gives [A, B, clock]. With
// several clocks, only the last one visited is kept.
std::vector<ElementPtr> collect_items(const ElementPtr& root, KeyboardModeTarget target) {
    std::vector<ElementPtr> items;
    if (!root) return items;
    const std::string_view item_type = target == KeyboardModeTarget::Tasks ? task_button_type : tray_icon_type;
    ElementPtr clock;
    Element::visit_subtree(root, [&](const ElementPtr& element) {
        const std::string_view type = type_name_of(element);
        if (type == item_type) {
            const ElementPtr part = Element::lookup_name(element, focus_part_name(target));
            if (part && Element::is_enabled_and_visible(part)) items.push_back(element);
        } else if (target == KeyboardModeTarget::Tray && type == clock_type && Element::is_enabled_and_visible(element)) {
            clock = element;
        }
    });
    if (clock) items.push_back(std::move(clock));
    return items;
}

// The new part is focused before the old one gives back Focusable, and it keeps Focusable when it
// is the same part. `mode` was read before focusing, so a mode that ended in between writes
// nothing.
void focus_item(const ElementPtr& item, KeyboardModeTarget target) {
    const std::optional<Mode> mode = current_mode();
    const ElementPtr part = focus_part(item, target);
    if (part) {
        focus::set_focus_cues(Element::root(part), true);
        lend_focusable(part);
        focus::set_focus(part);
    }
    if (!mode) return;
    if (const ElementPtr before = focus_part(mode->focused.lock(), mode->target); before != part)
        take_back_focusable(before);
    // The borrow lasts only for this assignment, as the record's rule asks.
    auto held = mode_cell().borrow_mut(borrow_name);
    if (*held) (*held)->focused = item;
}

void enter_keyboard_mode(KeyboardModeTarget target, std::optional<std::uint32_t> start) {
    // The caller's start number, else the one that `keyboard_mode_active` holds now.
    const std::uint32_t number = start ? *start : keyboard_mode_active.start();
    if (const std::optional<Mode> on = current_mode(); on && on->target == target) {
        // The mode runs for the new start from here on (an end of its own
        // now ends that one).
        {
            auto held = mode_cell().borrow_mut(borrow_name);
            if (*held) (*held)->start = number;
        }
        // Pressing the hotkey of the running mode again steps to the next item.
        handle_key(hotkeys::action::next);
        return;
    }
    // The old mode's end leaves the new start on.
    exit_keyboard_mode(fmt::format("the mode of the {} began", target_name(target)));
    const std::shared_ptr<taskbar::Taskbar> bar = primary_bar();
    const std::vector<ElementPtr> items = bar ? collect_items(bar->root(), target) : std::vector<ElementPtr>{};
    if (items.empty()) {
        // No mode: the keys after this one are the window's again.
        keyboard_mode_active.end_if(number);
        return;
    }
    // For tasks, the button of the active window is focused first when there is one; otherwise the
    // first item is.
    ElementPtr first = items.front();
    if (target == KeyboardModeTarget::Tasks)
        if (const auto active = std::find_if(items.begin(), items.end(), holds_active_task); active != items.end())
            first = *active;

    // The count goes up before the mode is stored; the end of this mode in `exit_keyboard_mode`
    // lowers it again.
    change_keyboard_mode_count(*bar, true);
    Mode mode;
    // The timer's callback looks the mode up again and never holds it; `exit_keyboard_mode` kills
    // the timer.
    mode.timer = dispatcher::set_timer(check_interval_ms, true, [] { check_mode(); });
    mode.taskbar = bar;
    mode.foreground = GetForegroundWindow();
    mode.target = target;
    mode.start = number;
    mode_cell().set(std::move(mode), borrow_name);
    focus_item(first, target);
    logging::log(logging::debug, fmt::format("TaskbarKeys: Keyboard mode on the {}", target_name(target)));
}

void handle_key(std::uint8_t action) {
    const std::optional<Mode> mode = current_mode();
    if (!mode) return;
    const std::shared_ptr<taskbar::Taskbar> bar = live_bar(*mode);
    if (!bar) return;
    // Items are collected again on each key, because buttons and icons come and go while the mode
    // runs.
    const std::vector<ElementPtr> items = collect_items(bar->root(), mode->target);
    if (items.empty()) {
        exit_keyboard_mode("no items left");
        return;
    }
    const std::size_t n = items.size();
    const std::optional<std::size_t> at = position_of(items, mode->focused.lock());
    namespace a = hotkeys::action;
    switch (action) {
        // Steps wrap around: with 4 items, next from index 3 gives (3+1)%4 = 0, and previous from
        // index 0 gives (0+4-1)%4 = 3. When the focused item is no longer found, next goes to the
        // first item and previous to the last.
        case a::next: focus_item(items[at ? (*at + 1) % n : 0], mode->target); return;
        case a::previous: focus_item(items[at ? (*at + n - 1) % n : n - 1], mode->target); return;
        case a::first: focus_item(items.front(), mode->target); return;
        case a::last: focus_item(items.back(), mode->target); return;
        case a::invoke:
        case a::menu:
        case a::menu_with_shift: {
            // The mode ends before the item acts, so the focus and window changes the action makes
            // do not meet a running mode.
            const std::optional<EndedMode> ended =
                exit_keyboard_mode(action == a::invoke ? "the item was activated" : "the item's menu was asked for");
            if (!ended || !ended->focused) return;
            if (action == a::invoke)
                activate(*ended);
            else
                open_menu(*ended, action);
            return;
        }
        // Any other action ends the mode; the log names `end` or the number of the action.
        default:
            exit_keyboard_mode(action == a::end ? "Escape or a key of no meaning"
                                                : fmt::format("the key action {}", action));
            return;
    }
}

// The timer is killed even when the bar is gone; then no focus is touched, the count is left as it
// is, and none is returned. The focus is dropped in the tree of the focused item when there is
// one, else in the bar's.
std::optional<EndedMode> exit_keyboard_mode(std::string_view reason) {
    const std::optional<Mode> mode = mode_cell().take(borrow_name);
    if (!mode) return std::nullopt;
    // A start the hook marked since (its key not read yet) stays on.
    keyboard_mode_active.end_if(mode->start);
    record().last_end_reason = reason;
    logging::log(logging::debug, fmt::format("TaskbarKeys: Keyboard mode ended: {}", reason));
    dispatcher::kill_timer(mode->timer);
    const std::shared_ptr<taskbar::Taskbar> bar = live_bar(*mode);
    if (!bar) return std::nullopt;
    const ElementPtr focused = mode->focused.lock();
    const ElementPtr root = Element::root(focused ? focused : bar->root());
    focus::drop_focus_quietly(root);
    focus::set_focus_cues(root, false);
    take_back_focusable(focus_part(focused, mode->target));
    change_keyboard_mode_count(*bar, false);
    return EndedMode{bar, mode->target, focused};
}

// Runs on each tick of the mode's timer. The checks go in order: a gone bar, then a new foreground
// window, then a pressed mouse button.
void check_mode() {
    const std::optional<Mode> mode = current_mode();
    if (!mode) return;
    if (!live_bar(*mode)) {
        exit_keyboard_mode("its bar is gone");
    } else if (const HWND foreground = GetForegroundWindow(); foreground != mode->foreground) {
        exit_keyboard_mode(fmt::format("the foreground window changed from {} to {}", window_name(mode->foreground),
                                       window_name(foreground)));
    } else if (const std::optional<std::string_view> button = mouse_button_down()) {
        exit_keyboard_mode(fmt::format("the {} mouse button is down", *button));
    }
}

// For example "Tray 2/5 focused true". The position is 0 when the focused item is not among the
// items, and "focused" compares the focus part with the focused element of its tree.
std::optional<std::string> describe_focus() {
    const std::optional<Mode> mode = current_mode();
    if (!mode) return std::nullopt;
    const std::shared_ptr<taskbar::Taskbar> bar = live_bar(*mode);
    if (!bar) return std::nullopt;
    const std::vector<ElementPtr> items = collect_items(bar->root(), mode->target);
    const ElementPtr item = mode->focused.lock();
    const std::optional<std::size_t> at = position_of(items, item);
    const ElementPtr part = focus_part(item, mode->target);
    const bool focused = part && focus::focused_element(Element::root(part)) == part;
    return fmt::format("{} {}/{} focused {}", target_name(mode->target), at ? *at + 1 : 0, items.size(), focused);
}

std::string last_end_reason() {
    return record().last_end_reason;
}

bool mode_on() {
    return current_mode().has_value();
}

// The id of the running mode's check timer, none while no mode runs.
std::optional<std::uint64_t> mode_timer() {
    const std::optional<Mode> mode = current_mode();
    if (!mode) return std::nullopt;
    return mode->timer;
}

}  // namespace taskbar_keys
