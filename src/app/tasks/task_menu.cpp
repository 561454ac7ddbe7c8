// The task button's right-click menu.

#include "app/tasks/task_menu.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/desktops/desktop_menu.h"
#include "app/desktops/virtual_desktops.h"
#include "app/presentation/message_box.h"
#include "app/tasks/program_identity.h"
#include "app/tasks/recent_docs.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "app/tasks/window_commands.h"
#include "app/toolbars/quick_launch.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "xaml/markup/node.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"

namespace task_menu {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Names of the single-window items. show_group_menu_items collapses each of them.
// show_window_menu_items clears their local Visibility, except for EndTaskMenuItem.
constexpr std::array window_items{"RestoreMenuItem", "MoveMenuItem",    "SizeMenuItem",    "MinimizeMenuItem",
                                  "MaximizeMenuItem", "WindowSeparator", "EndTaskMenuItem", "CloseMenuItem"};
// Names of the group items, shown and collapsed in the opposite way to window_items.
constexpr std::array group_items{"GroupCascadeMenuItem",        "GroupTileHorizontallyMenuItem",
                                 "GroupTileVerticallyMenuItem", "GroupSeparator",
                                 "GroupMinimizeMenuItem",       "GroupCloseMenuItem"};

// The desktop items are made from this, once parsed per thread.
constexpr std::string_view desktop_item_markup =
    R"(<MenuItem xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" Click="DesktopMenuItem_OnClick"/>)";

// What a menu keeps from its opening to a click.
struct MenuState {
    // What prepare_pin saw: the target to pin, and whether a shortcut for it existed at that
    // moment.
    struct Pin {
        quick_launch::PinTarget target;
        bool pinned = false;
    };
    // prepare_pin resets this at every opening. on_pin takes it out, so a second click without
    // reopening the menu does nothing.
    std::optional<Pin> pin;
};

// The parsed desktop item node is cached for each thread. failed records a parse error, so the
// markup is parsed and the error logged at most once per thread.
struct ThreadMarkup {
    xaml::NodePtr desktop_item;
    bool failed = false;
};

// Returns the ThreadMarkup record of the calling thread.
ThreadMarkup& thread_markup() {
    static tlx::PerThread<ThreadMarkup> records;
    return records.get_or_leaked();
}

// The TaskButton attached to the menu's element. The callers here dereference the result without
// checking it.
std::shared_ptr<TaskButton> button_of(const ElementPtr& element) {
    return Element::attachment_or_default<TaskButton>(element);
}

using xaml::ids;

// A null item is skipped, so callers can pass lookup_name results straight in.
void set_local(const ElementPtr& item, xaml::PropertyId property, Value value) {
    if (item) Element::set_value(item, property, xaml::layer::local, std::move(value));
}

// Visibility 0 is Visible and 2 is Collapsed, so a hidden item takes no space in the menu.
void set_visible(const ElementPtr& element, std::string_view name, bool visible) {
    set_local(Element::lookup_name(element, name), ids().ui_element_visibility,
              Value::enumeration(xaml::EnumType::Visibility, visible ? 0 : 2));
}

// Guards every command sent to a window, so that nothing acts on a window that is no longer the
// button's.
bool window_still_there(ApplicationWindow& window) { return shell_bridge::still_same_window(window); }

// Finds the TaskHost that owns the element's host element.
std::shared_ptr<TaskHost> host_of(const ElementPtr& element) {
    return task_host::find(task_host::host_element(element));
}

// Null when there is no host, the host is no longer alive, or it has no services. Callers take
// null to mean that virtual desktops are off.
std::shared_ptr<virtual_desktops::VirtualDesktops> desktops_of(const ElementPtr& element) {
    const std::shared_ptr<TaskHost> host = host_of(element);
    if (!host || !host->alive()) return nullptr;
    const std::shared_ptr<AppServices> services = host->services();
    return services ? services->virtual_desktops : nullptr;
}

// The button's first window, or null when it has none. Both the desktop and the pin preparation
// read their state from this one window.
ApplicationWindowPtr first_window(const ElementPtr& element) {
    const std::vector<ApplicationWindowPtr> windows = shell_bridge::windows_of(*button_of(element));
    return windows.empty() ? nullptr : windows.front();
}

// ---- preparing ----

void prepare_icon_only(const ElementPtr& element) {
    // Without an IconOnlyMenuItem in the markup there is nothing to prepare.
    const ElementPtr item = Element::lookup_name(element, "IconOnlyMenuItem");
    if (!item) return;
    const std::optional<std::string> key = shell_bridge::program_key_of(*button_of(element));
    const bool all = zq_settings::with([](const zq_settings::Settings& s) { return s.show_task_icons_only; });
    // The check mark shows whether this program's key is in the icon-only list.
    set_local(item, ids().menu_item_is_checked, Value::boolean(shell_bridge::is_icon_only(key)));
    // Disabled when the global icon-only setting already covers every program, or when the program
    // has no key to store.
    set_local(item, ids().ui_element_is_enabled, Value::boolean(!all && key.has_value()));
}

// Builds one desktop MenuItem from the shared node. Its Click connector is tied to the button, and
// it works out the desktops, the windows and the program key at click time rather than at opening.
ElementPtr make_desktop_item(const ElementPtr& owner, const xaml::NodePtr& node, const ElementPtr& button,
                             const virtual_desktops::DesktopMenuItem& entry) {
    xaml::ApplyContext context;
    context.connector = std::make_shared<xaml::CodeBehindConnector<xaml::ElementWeak>>(
        button, [](const ElementPtr& live, std::string_view handler, const ElementPtr& item, xaml::EventArgs&) {
            // Other handler names on this item are ignored.
            if (handler != "DesktopMenuItem_OnClick") return;
            const auto desktops = desktops_of(live);
            if (!desktops) return;
            // Only windows still present are passed on, so a closed window is not moved.
            std::vector<HWND> windows;
            for (const ApplicationWindowPtr& window : shell_bridge::windows_of(*button_of(live)))
                if (window_still_there(*window)) windows.push_back(window->handle());
            // The item's Tag, set below from entry.tag, tells run_desktop_menu_tag which desktop
            // action to take.
            const Value tag = Element::get_value(item, ids().framework_element_tag);
            virtual_desktops::run_desktop_menu_tag(*desktops, tag.to_text(), windows,
                                                   shell_bridge::program_key_of(*button_of(live)));
        });
    const ElementPtr item = apply::build_owned_element(node, owner, context);
    // An item that fails to build is left out, and the rest of the menu still fills.
    if (!item) return nullptr;
    set_local(item, ids().headered_items_control_header, Value::string(entry.header));
    set_local(item, ids().framework_element_tag, Value::string(entry.tag));
    set_local(item, ids().ui_element_is_enabled, Value::boolean(entry.enabled));
    // IsCheckable and IsChecked are set only for entries marked checkable. Other entries keep
    // their markup defaults.
    if (entry.checkable) {
        set_local(item, ids().menu_item_is_checkable, Value::boolean(true));
        set_local(item, ids().menu_item_is_checked, Value::boolean(entry.checked));
    }
    return item;
}

void fill_desktop_menu(const ElementPtr& element, std::string_view name,
                       const std::vector<virtual_desktops::DesktopMenuItem>& entries) {
    // No menu of that name means there is nothing to fill.
    const ElementPtr menu = Element::lookup_name(element, name);
    if (!menu) return;
    ThreadMarkup& markup = thread_markup();
    // The markup is parsed on first use. After a failure, later openings skip parsing and get an
    // empty submenu.
    if (!markup.desktop_item && !markup.failed) {
        auto parsed = node::parse_xaml(desktop_item_markup);
        if (parsed) {
            markup.desktop_item = parsed->root;
        } else {
            markup.failed = true;
            logging::log(logging::error, fmt::format("TaskButton: desktop menu: {}", parsed.error().message));
        }
    }
    xaml::ValueList items;
    // Without markup, items stays empty. The Items property is still replaced below, which clears
    // the items of the previous opening.
    if (markup.desktop_item)
        for (const auto& entry : entries)
            if (const ElementPtr item = make_desktop_item(menu, markup.desktop_item, element, entry))
                items.push_back(Value::from_element(item));
    set_local(menu, ids().items_control_items, Value::array(std::make_shared<const xaml::ValueList>(std::move(items))));
}

void prepare_desktops(const ElementPtr& element) {
    const auto desktops = desktops_of(element);
    // All three desktop entries are collapsed when there is no desktop service or it is disabled.
    // No list is built in that case.
    const bool shown = desktops && desktops->enabled();
    for (std::string_view name : {"DesktopMenuSeparator", "MoveToDesktopMenuItem", "AlwaysOnDesktopMenuItem"})
        set_visible(element, name, shown);
    if (!shown) return;
    const std::size_t count = virtual_desktops::desktop_count();
    std::optional<std::size_t> current;
    // current stays empty when the button has no window, and move_menu_items then gets no current
    // desktop.
    if (const ApplicationWindowPtr window = first_window(element)) current = desktops->desktop_of_window(window->handle());
    const std::optional<std::string> key = shell_bridge::program_key_of(*button_of(element));
    // A desktop rule is looked up only for a program that has a key.
    const std::optional<std::uint64_t> rule = key ? virtual_desktops::desktop_rule_for(*key) : std::nullopt;
    fill_desktop_menu(element, "MoveToDesktopMenuItem", virtual_desktops::move_menu_items(count, current));
    // Always Open On is disabled without a program key, because the rule is stored by that key.
    set_local(Element::lookup_name(element, "AlwaysOnDesktopMenuItem"), ids().ui_element_is_enabled,
              Value::boolean(key.has_value()));
    fill_desktop_menu(element, "AlwaysOnDesktopMenuItem", virtual_desktops::rule_menu_items(count, rule));
}

void prepare_pin(const ElementPtr& element) {
    const ElementPtr item = Element::lookup_name(element, "PinMenuItem");
    if (!item) return;
    // The state is attached to the menu's element. It is cleared first, so an opening without a
    // target leaves no stale pin from an earlier one.
    const auto state = Element::attachment_or_default<MenuState>(element);
    state->pin.reset();
    const ApplicationWindowPtr window = first_window(element);
    const std::optional<quick_launch::PinTarget> target = window ? quick_launch::pin_target_of(*window) : std::nullopt;
    // pinned is true only when a target exists and a shortcut for it is found now.
    const bool pinned = target && quick_launch::find_shortcut(*target).has_value();
    if (target) state->pin = MenuState::Pin{*target, pinned};
    // The header comes from resources, with the underscore marking the access key in the fallback
    // text.
    const std::string header =
        pinned ? resources::find_string("unpin_from_quick_launch").value_or("Un_pin from Quick Launch")
               : resources::find_string("pin_to_quick_launch").value_or("_Pin to Quick Launch");
    set_local(item, ids().headered_items_control_header, Value::string(header));
    // Enabled only with a pin target and a Quick Launch folder to put the shortcut in.
    set_local(item, ids().ui_element_is_enabled, Value::boolean(target && quick_launch::folder_path().has_value()));
}

void prepare_commands(const ElementPtr& element) {
    const auto button = button_of(element);
    // For a group only the Minimize item changes: enabled when some window can be minimised. Its
    // weight (2) is left alone.
    if (const std::shared_ptr<TaskButtonItem> group = button->group) {
        set_menu_item(element, "GroupMinimizeMenuItem", any_minimizable(group->windows()) ? 1 : 0, 2);
        return;
    }
    const ApplicationWindowPtr window = button->window;
    if (!window) return;
    const HWND hwnd = window->handle();
    // The item states come from the window's current show command and its GWL_STYLE bits.
    // can_minimize feeds the Minimize item.
    const WindowMenuState state =
        window_menu_state(tasks::window_show_command(hwnd), static_cast<std::uint32_t>(GetWindowLongW(hwnd, GWL_STYLE)),
                          window->can_minimize());
    set_menu_item(element, "MaximizeMenuItem", state.maximize, 2);
    set_menu_item(element, "MinimizeMenuItem", state.minimize, 2);
    // A bool becomes 1 or 0 here. Exactly one of Restore and Close is bold: Restore when
    // restore_is_default holds, else Close.
    set_menu_item(element, "RestoreMenuItem", state.restore, state.restore_is_default);
    set_menu_item(element, "CloseMenuItem", 2, !state.restore_is_default);
    set_menu_item(element, "MoveMenuItem", state.move, 2);
    set_menu_item(element, "SizeMenuItem", state.size, 2);
}

// ---- the items ----

void on_icon_only(const ElementPtr& element) {
    // A program without a key has no entry in the icon-only list, so the click is ignored.
    const std::optional<std::string> key = shell_bridge::program_key_of(*button_of(element));
    if (!key) return;
    const ElementPtr item = Element::lookup_name(element, "IconOnlyMenuItem");
    // The item's IsChecked decides the outcome. A missing item counts as unchecked, which removes
    // the key.
    const bool checked = item && is_checked(item);
    zq_settings::Settings settings = zq_settings::get();
    std::vector<std::string> list = std::move(settings.icon_only_programs);
    // The key is erased first and then appended only when checked. It therefore appears at most
    // once, and earlier duplicates are dropped.
    std::erase(list, *key);
    if (checked) list.push_back(*key);
    zq_settings::SettingsEdit edit;
    edit.set_icon_only_programs(std::move(list));
    // The edit sets only the icon-only list. Other settings keep their stored values.
    zq_settings::update(std::move(edit));
}

void on_pin(const ElementPtr& element) {
    const auto state = Element::attachment_or_default<MenuState>(element);
    // The pin is taken out, so a repeated click does nothing until the menu is opened again.
    const std::optional<MenuState::Pin> pin = std::exchange(state->pin, std::nullopt);
    if (!pin) return;
    const std::optional<std::string> now = quick_launch::find_shortcut(pin->target);
    // If the shortcut appeared or vanished since the opening, the header the user clicked no
    // longer matches. Nothing is changed then.
    if (pin->pinned != now.has_value()) {
        logging::log(logging::info, "QuickLaunch: The pin changed while the menu was open; left as it is");
        return;
    }
    // A shortcut found now means the item read Unpin, so that shortcut is removed.
    if (now) {
        quick_launch::unpin(*now);
        return;
    }
    const quick_launch::PinResult result = quick_launch::pin(pin->target);
    // A failed pin is only logged, with the system error text for the result's code.
    if (!result)
        logging::log(logging::error,
                     fmt::format("QuickLaunch: Unable to pin: {}",
                                 files::system_error_text(static_cast<std::uint32_t>(result.code))));
}

// Restores through SC_RESTORE, then sends the unassigned key. Last it brings the window's last
// active popup to the foreground, so an open dialog gets focus rather than its owner.
void on_restore(ApplicationWindow& window) {
    const HWND hwnd = window.handle();
    tasks::send_system_command(hwnd, SC_RESTORE);
    task_env::send_unassigned_key();
    SetForegroundWindow(GetLastActivePopup(hwnd));
}

// The window is brought forward before SC_SIZE, so the sizing starts on a window at the front.
void on_size(ApplicationWindow& window) {
    task_env::bring_forward(window);
    tasks::send_system_command(window.handle(), SC_SIZE);
}

// The single window's commands; false for another name.
bool run_window_item(ApplicationWindow& window, std::string_view handler) {
    using Command = void (*)(ApplicationWindow&);
    // Maps each Click handler name to its command. The captureless lambdas convert to the Command
    // function pointer type.
    static constexpr std::pair<std::string_view, Command> commands[] = {
        {"RestoreMenuItem_OnClick", on_restore},
        {"MoveMenuItem_OnClick",
         [](ApplicationWindow& w) {
             task_env::send_unassigned_key();
             w.start_move();
         }},
        {"SizeMenuItem_OnClick", on_size},
        {"MinimizeMenuItem_OnClick", [](ApplicationWindow& w) { w.minimize(); }},
        {"MaximizeMenuItem_OnClick",
         [](ApplicationWindow& w) {
             task_env::send_unassigned_key();
             w.maximize();
         }},
        {"CloseMenuItem_OnClick", [](ApplicationWindow& w) { w.close(); }},
        {"EndTaskMenuItem_OnClick", [](ApplicationWindow& w) { end_task(w); }},
    };
    for (const auto& [name, command] : commands) {
        // Once the name matches, the handler counts as handled and true is returned. This holds
        // even when the window has gone and the command is skipped.
        if (name != handler) continue;
        // End task checks the window itself, after the user answered.
        if (name == "EndTaskMenuItem_OnClick" || window_still_there(window)) command(window);
        return true;
    }
    return false;
}

// The group's commands; false for another name.
bool run_group_item(TaskButtonItem& group, std::string_view handler) {
    using shell_bridge::Arrangement;
    // Cascade and tile go to arrange_windows for the whole group, with no check that each window
    // is still there.
    if (handler == "GroupCascadeMenuItem_OnClick") {
        shell_bridge::arrange_windows(group, Arrangement::cascade);
    } else if (handler == "GroupTileHorizontallyMenuItem_OnClick") {
        shell_bridge::arrange_windows(group, Arrangement::tile_horizontally);
    } else if (handler == "GroupTileVerticallyMenuItem_OnClick") {
        shell_bridge::arrange_windows(group, Arrangement::tile_vertically);
    } else if (handler == "GroupMinimizeMenuItem_OnClick") {
        // Only windows that can minimise and are still present are minimised. The others are
        // skipped.
        for (const ApplicationWindowPtr& window : group.windows())
            if (window->can_minimize() && window_still_there(*window)) window->minimize();
    } else if (handler == "GroupCloseMenuItem_OnClick") {
        // Each group window still present is asked to close.
        for (const ApplicationWindowPtr& window : group.windows())
            if (window_still_there(*window)) window->close();
    } else {
        // The name is not a group command.
        return false;
    }
    return true;
}

// Every window and group item handler. run_handler uses it to report an item as handled even when
// the button is of the other kind.
bool is_item_handler(std::string_view handler) {
    static constexpr std::string_view names[] = {
        "RestoreMenuItem_OnClick",          "MoveMenuItem_OnClick",
        "SizeMenuItem_OnClick",             "MinimizeMenuItem_OnClick",
        "MaximizeMenuItem_OnClick",         "EndTaskMenuItem_OnClick",
        "CloseMenuItem_OnClick",            "GroupCascadeMenuItem_OnClick",
        "GroupTileHorizontallyMenuItem_OnClick", "GroupTileVerticallyMenuItem_OnClick",
        "GroupMinimizeMenuItem_OnClick",    "GroupCloseMenuItem_OnClick"};
    // A linear search over twelve names.
    return std::find(std::begin(names), std::end(names), handler) != std::end(names);
}

std::string end_task_text(ApplicationWindow& window) {
    // The {0} placeholder takes the program's display name through composite formatting.
    const std::string format = resources::find_string("end_task_confirm")
                                   .value_or("End \"{0}\"? Work not saved in its windows is lost.");
    return binding::format_composite(format,
                                     xaml::ValueList{Value::string(shell_bridge::program_display_name(window))});
}

}  // namespace

// ---- the menu ----

bool run_handler(const ElementPtr& element, std::string_view handler, xaml::EventArgs&) {
    // Opening the menu prepares every item, whatever kind of button it is.
    if (handler == "AppButton_OnContextMenuOpening") {
        prepare(element);
        return true;
    }
    // Icon-only and pin serve both single windows and groups, so they are handled before the
    // button's kind is checked.
    if (handler == "IconOnlyMenuItem_OnClick") {
        on_icon_only(element);
        return true;
    }
    if (handler == "PinMenuItem_OnClick") {
        on_pin(element);
        return true;
    }
    const auto button = button_of(element);
    // A group button runs only group commands, and a single-window button only window commands.
    if (const std::shared_ptr<TaskButtonItem> group = button->group) {
        if (run_group_item(*group, handler)) return true;
    } else if (const ApplicationWindowPtr window = button->window) {
        if (run_window_item(*window, handler)) return true;
    }
    // An item of the other kind of button, or of an unbound one, does nothing.
    return is_item_handler(handler);
}

// Visibility is set first, and then each section is prepared. prepare_commands then sets
// enablement and weight on the items just shown.
void prepare(const ElementPtr& element) {
    if (button_of(element)->group)
        show_group_menu_items(element);
    else
        show_window_menu_items(element);
    prepare_icon_only(element);
    prepare_desktops(element);
    recent_docs::fill_recent_section(element);
    prepare_pin(element);
    prepare_commands(element);
}

void show_group_menu_items(const ElementPtr& element) {
    // Group mode sets a local Collapsed on every window item, EndTaskMenuItem included.
    for (std::string_view name : window_items) set_visible(element, name, false);
    for (std::string_view name : group_items) set_visible(element, name, true);
}

void show_window_menu_items(const ElementPtr& element) {
    for (std::string_view name : group_items) set_visible(element, name, false);
    for (std::string_view name : window_items) {
        const ElementPtr item = Element::lookup_name(element, name);
        // End task keeps its binding to the setting.
        if (item && name != "EndTaskMenuItem") Element::clear_value(item, ids().ui_element_visibility, xaml::layer::local);
    }
}

// Values other than 0 and 1 leave that property unchanged. Bold sets font weight 700, and normal
// sets 400.
void set_menu_item(const ElementPtr& element, std::string_view name, int enabled, int bold) {
    const ElementPtr item = Element::lookup_name(element, name);
    if (!item) return;
    if (enabled == 0 || enabled == 1) set_local(item, ids().ui_element_is_enabled, Value::boolean(enabled == 1));
    if (bold == 0 || bold == 1) set_local(item, ids().text_element_font_weight, Value::font_weight(bold ? 700 : 400));
}

bool is_checked(const ElementPtr& item) {
    const Value checked = Element::get_value(item, ids().menu_item_is_checked);
    // An unset or non-boolean IsChecked counts as false.
    return checked.as_bool().value_or(false);
}

bool any_minimizable(const std::vector<ApplicationWindowPtr>& windows) {
    return std::any_of(windows.begin(), windows.end(), [](const ApplicationWindowPtr& window) {
        // A window counts when its show command is not SW_SHOWMINIMIZED and it can minimise. An
        // empty list gives false.
        return tasks::window_show_command(window->handle()) != SW_SHOWMINIMIZED && window->can_minimize();
    });
}

// Example: a minimised window (2) with WS_MAXIMIZEBOX gives maximize true, restore true and
// restore_is_default true, so Restore is bold. A maximised one (3) gives maximize false, so Close
// is bold.
WindowMenuState window_menu_state(unsigned show, std::uint32_t style, bool can_minimize) {
    WindowMenuState state;
    state.maximize = show != SW_SHOWMAXIMIZED && (style & WS_MAXIMIZEBOX) != 0;
    state.minimize = show != SW_SHOWMINIMIZED && can_minimize;
    state.restore = show != SW_SHOWNORMAL;
    state.restore_is_default = show != SW_SHOWNORMAL && state.maximize;
    // Move and Size are offered only for a normal window. Size also needs WS_THICKFRAME.
    state.move = show == SW_SHOWNORMAL;
    state.size = show == SW_SHOWNORMAL && (style & WS_THICKFRAME) != 0;
    return state;
}

// ---- End task ----

TerminateResult terminate_if_same(HWND window, const ProcessToEnd& process) {
    // A zero id or start time means nothing was recorded, so the process is not opened at all.
    if (process.process_id == 0 || process.created == 0) return TerminateResult::not_same;
    // Held open, the process keeps its id: it cannot pass to another one
    // between the checks and the end.
    const HANDLE handle =
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.process_id);
    // A process that cannot be opened, for example one already gone or not accessible, gives
    // failed.
    if (!handle) return TerminateResult::failed;
    TerminateResult result = TerminateResult::not_same;
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD exit_code = 0;
    DWORD owner = 0;
    // The FILETIME halves are joined into 64-bit ticks, the same form as ProcessToEnd::created.
    const bool same_start =
        GetProcessTimes(handle, &created, &exited, &kernel, &user) &&
        (static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime) == process.created;
    // A process that has already exited is not ended again.
    const bool running = GetExitCodeProcess(handle, &exit_code) && exit_code == STILL_ACTIVE;
    // The window must still exist and belong to this process id.
    const bool owns_window =
        IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == process.process_id;
    if (same_start && running && owns_window)
        result = TerminateProcess(handle, 0xFFFFFFFF) ? TerminateResult::ended : TerminateResult::failed;
    // The handle is closed on every path after a successful open.
    CloseHandle(handle);
    return result;
}

EndTaskResult end_task(ApplicationWindow& window) {
    const std::uint32_t pid = window.process_id();
    // With no process id, or a window no longer present, nothing is asked and nothing done.
    if (pid == 0 || !window_still_there(window)) return EndTaskResult::nothing;
    // A window of this program itself is closed rather than having its process terminated.
    if (pid == GetCurrentProcessId()) {
        window.close();
        return EndTaskResult::closed;
    }
    // The box has no owner, stays topmost, and has No as its default button.
    const int answer = message_box::show(nullptr, end_task_text(window),
                                         message_box::caption_text("end_task", "End task"),
                                         MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING | MB_TOPMOST);
    // Any answer other than Yes, including closing the box, declines.
    if (answer != IDYES) return EndTaskResult::declined;
    // The box was open a while: the window is checked again.
    if (!window_still_there(window)) return EndTaskResult::nothing;
    // created stays 0 unless the button's window item recorded an identity for this same process
    // id.
    ProcessToEnd process{pid, 0};
    if (const std::shared_ptr<TaskWindowItem> item = shell_bridge::find_window_item(window);
        item && item->identity() && item->identity()->process_id == pid)
        process.created = item->identity()->created;
    // Without the start time seen when the button was made the process
    // cannot be told from a later one of the same id: the window is only
    // asked to close.
    if (process.created == 0) {
        window.close();
        return EndTaskResult::closed;
    }
    // A failed open or termination falls through to asking the window to close. not_same does
    // nothing at all.
    switch (terminate_if_same(window.handle(), process)) {
        case TerminateResult::ended:
            logging::log(logging::info, fmt::format("TaskButton: Ended process {}", pid));
            return EndTaskResult::terminated;
        case TerminateResult::not_same:
            logging::log(logging::info,
                         fmt::format("TaskButton: Not ending process {}: it is not the one the button stood for", pid));
            return EndTaskResult::nothing;
        case TerminateResult::failed:
            break;
    }
    window.close();
    return EndTaskResult::closed;
}

}  // namespace task_menu
