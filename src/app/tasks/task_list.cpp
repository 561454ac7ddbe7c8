// The task list control: binding, the window filter, Win+number, the
// settings reactions and the button sizing.

#include "app/tasks/task_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/app_records.h"
#include "app/desktops/virtual_desktops.h"
#include "app/presentation/app_types.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_reorder.h"
#include "app/tasks/task_scrolling.h"
#include "app/tasks/task_sizing.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/layout/measure.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/item_containers.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

constexpr std::uint32_t layout_retry_ms = 100;
constexpr std::uint32_t max_layout_retries = 10;

// The control's state lives in the TaskList record attached to its element, and every function
// here reaches it through this lookup; `current_items` uses `attachment` instead, so it can see no
// record at all.
std::shared_ptr<TaskList> list_record_of(const ElementPtr& element) { return Element::attachment_or_default<TaskList>(element); }

// Adapter for the markup's code-behind connector: it drops the sender element and routes the
// handler name to `TaskList::run_handler` on the owning control.
void run_list_handler(const ElementPtr& owner, std::string_view handler, const ElementPtr&, xaml::EventArgs& args) {
    TaskList::run_handler(owner, handler, args);
}

// A missing resource, or one that is not a number, gives 0, so a look without "TaskButtonWidth"
// leaves the button widths at 0 rather than failing.
double number_resource(std::string_view key) {
    const std::optional<Value> value = resources::find_resource(key);
    return value ? value->as_number().value_or(0) : 0;
}

// A null element gives a zero size, so callers may pass lookups that found nothing; the `> 0`
// checks further down then skip them.
xaml::Size render_size(const ElementPtr& element) {
    return element ? Element::layout(element)->render_size : xaml::Size{};
}

// Sets a property of the control by name at the local layer when its value differs.
void set_own(const ElementPtr& element, std::string_view name, Value value) {
    // Unknown property names are ignored. The equality check against the local layer means an
    // unchanged value causes no write, and so sets off nothing a write would set off.
    const std::optional<xaml::PropertyId> id = task_controls::property_of(element, name);
    if (!id) return;
    const std::optional<xaml::StoredValue> stored = Element::layer_value(element, *id, xaml::layer::local);
    if (stored && stored->is_value() && Value::equals(*stored->value(), value)) return;
    Element::set_value(element, *id, xaml::layer::local, std::move(value));
}

// The width of a button that shows only its icon: its chrome around the
// content plus the icon. It belongs to the look, not to the windows: it is
// measured on the first laid-out button once, and again only when the
// buttons' height changed or the look was reset (`icon_content_height` 0),
// so that a window event does not lay out a button's title once more.
std::optional<double> measure_icon_content(const ElementPtr& items_control, TaskList& list) {
    // Takes the first container whose "AppButton" has a positive rendered size; containers not yet
    // laid out are skipped, and if none qualifies the result is empty.
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    for (const ElementPtr& container : task_scrolling::containers_of(items_control)) {
        const ElementPtr app_button = Element::find_descendant(container, tree::name_equals("AppButton"));
        if (!app_button) continue;
        const xaml::Size size = render_size(app_button);
        if (!(size.width > 0) || !(size.height > 0)) continue;
        // Cached path: a width exists and the buttons kept the height it was measured at, so no
        // button is measured again.
        if (list.icon_content_width > 0 && list.icon_content_height == size.height) return list.icon_content_width;
        const ElementPtr content = Element::find_descendant(container, tree::name_equals("ButtonContent"));
        const ElementPtr icon = Element::find_descendant(container, tree::name_equals("TaskIconImage"));
        if (!content || !icon) continue;
        // Measuring at infinite width gives the button's natural width with its title. Subtracting
        // the margins and the content's desired width leaves the chrome. For example, desired 200,
        // margins 4+4 and content 150 give chrome 42; with a 24-wide icon the result is 66.
        const double desired = layout::measure(app_button, std::numeric_limits<double>::infinity(), size.height).width;
        const double content_width = Element::layout(content)->desired_size.width;
        // The button was just measured at infinite width, so its measure is invalidated and the
        // next layout pass measures it at its real size again.
        Element::invalidate_measure(app_button);
        double margins = 0;
        if (const auto margin = Element::get_value(app_button, ids.framework_element_margin).as_thickness())
            margins = margin->left + margin->right;
        const double chrome = desired - margins - content_width;
        // `!(x > 0)` also rejects NaN. A zero-width content or a negative or infinite chrome means
        // this container cannot be used, so the next one is tried.
        if (!(content_width > 0) || !std::isfinite(chrome) || chrome < 0) continue;
        const double icon_width = Element::get_f64(icon, ids.framework_element_width);
        // Records the height so later calls at the same height take the cached path at the top of
        // the loop.
        list.icon_content_height = size.height;
        // An icon without a usable explicit width counts as 16, so chrome 42 gives 58.
        return chrome + (std::isfinite(icon_width) && icon_width > 0 ? icon_width : 16.0);
    }
    return std::nullopt;
}

// The alternation count follows the entry count, so each container's alternation index is
// distinct. The containers are regenerated only when the count really changed.
void set_alternation_count(const ElementPtr& items_control, std::size_t count) {
    const xaml::PropertyId id = xaml::PropertyIds::get().items_control_alternation_count;
    const Value value = Value::int32(static_cast<std::int64_t>(count));
    if (Value::equals(Element::get_value(items_control, id), value)) return;
    Element::set_value(items_control, id, xaml::layer::local, value);
    // The containers take their new indexes.
    apply::generate_items(items_control);
}

// Horizontal sizing. Both button widths include the left and right margins. "Rows" on the bar's
// root decides how many rows share the width and counts as 1 when the root has no such property.
void update_horizontal(const ElementPtr& element, TaskList& list, const ElementPtr& tasks_list, const TaskHost& host) {
    const double margins = list.margin_left + list.margin_right;
    const double full_button = list.button_width + margins;
    const double min_button = list.min_button_width + margins;
    const ElementPtr root = host.root();
    std::uint64_t rows = 1;
    if (const auto id = task_controls::property_of(root, "Rows")) rows = task_sizing::row_count(Element::get_value(root, *id));

    // When nothing can be measured yet but entries exist and no width is known, a one-off sizing
    // run is scheduled 100 ms later, at most `max_layout_retries` times. The timer holds the
    // element weakly, so a closed control simply drops it.
    if (const std::optional<double> measured = measure_icon_content(tasks_list, list)) {
        list.icon_content_width = *measured;
    } else if (list.items && list.icon_content_width == 0 && list.items->entry_count() > 0 &&
               list.layout_retries < max_layout_retries) {
        ++list.layout_retries;
        list.layout_retry_set = true;
        const xaml::ElementWeak weak = element;
        dispatcher::set_timer(layout_retry_ms, false, [weak] {
            const ElementPtr alive = weak.lock();
            if (!alive) return;
            list_record_of(alive)->layout_retry_set = false;
            TaskList::update_layout(alive);
        });
    }
    // The icon-only button width depends on the measured width, the control's own height and the
    // row count, so it changes when the bar is resized.
    const double icon_button =
        task_sizing::icon_button_width(margins, list.icon_content_width, render_size(element).height, rows);
    set_own(element, "IconButtonWidth", Value::number(icon_button));

    const bool icons_only = zq_settings::with([](const zq_settings::Settings& s) { return s.show_task_icons_only; });
    std::size_t entries = 0;
    std::size_t icon_only = 0;
    if (list.items) {
        const ElementPtr viewer = Element::lookup_name(element, "TasksScrollViewer");
        // The room given to the items is the scroll viewer's width, or the inner list's width when
        // the viewer is missing; `set_room` may change which entries are icon-only, so the counts
        // are read after it.
        const double room_width = render_size(viewer ? viewer : tasks_list).width;
        list.items->set_room(task_sizing::horizontal_room(room_width, rows, icon_button, min_button, icons_only));
        entries = list.items->entry_count();
        icon_only = list.items->icon_only_count();
    }
    // Runs even while unbound, when `entries` stays 0.
    set_alternation_count(tasks_list, entries);
    // The widths use the inner list's own rendered width, unlike the room above, which prefers the
    // viewer.
    const task_sizing::ButtonWidths widths = task_sizing::horizontal_widths(
        render_size(tasks_list).width, entries, icon_only, rows, icon_button, full_button, min_button, icons_only);
    set_own(element, "ButtonsPerRow", Value::int32(widths.buttons_per_row));
    set_own(element, "ExtraWidthCount", Value::int32(widths.extra_width));
    set_own(element, "ButtonWidth", Value::number(widths.button_width));
    // The scroll state is set before `fit_rows`, which receives the same flag.
    TaskList::set_scrollable(element, widths.scrollable);
    task_scrolling::fit_rows(element, widths.scrollable);
}

// Vertical bars: the room comes from the viewer's height and the height of the first container
// already laid out (0 while none is). Every button takes the control's full width, and the list is
// always scrollable.
void update_vertical(const ElementPtr& element, TaskList& list, const ElementPtr& tasks_list) {
    if (list.items) {
        const double viewer_height = render_size(Element::lookup_name(element, "TasksScrollViewer")).height;
        double button_height = 0;
        for (const ElementPtr& container : task_scrolling::containers_of(tasks_list))
            if (const double height = render_size(container).height; height > 0) {
                button_height = height;
                break;
            }
        list.items->set_room(task_sizing::vertical_room(viewer_height, button_height));
    }
    set_own(element, "ExtraWidthCount", Value::int32(0));
    set_own(element, "ButtonWidth", Value::number(render_size(element).width));
    TaskList::set_scrollable(element, true);
}

// The subscribers of the run's hotkey manager (Win+number).
std::uint64_t subscribe_hotkeys(HotkeyManager& hotkeys, HotkeyManager::Callback callback) {
    // Tokens come from the manager's counter, so each subscription on one manager gets its own
    // token. The callback is kept in a shared_ptr next to its token.
    const std::uint64_t token = hotkeys.next_subscription_id++;
    hotkeys.subscribers.emplace_back(token, std::make_shared<HotkeyManager::Callback>(std::move(callback)));
    return token;
}

void unsubscribe_hotkeys(HotkeyManager& hotkeys, std::uint64_t token) {
    // Removes every entry carrying the token; an unknown token removes nothing.
    std::erase_if(hotkeys.subscribers, [token](const auto& entry) { return entry.first == token; });
}

// Refilters after the current work. The items are looked up again when the post runs, since the
// list may have been unbound or destroyed by then.
void update_items_later(const xaml::ElementWeak& weak) {
    dispatcher::post([weak] {
        const ElementPtr element = weak.lock();
        if (!element) return;
        if (const std::shared_ptr<TaskListItems> items = list_record_of(element)->items) shell_bridge::update_task_items(*items);
    });
}

}  // namespace

// Loads the view with its handlers and watches every property change on the element. A change of
// "Tasks" or "Host" retries `bind`, which does nothing while bound. Disconnection unbinds. The
// final `load_button_metrics` also attempts the first bind.
void TaskList::construct(const ElementPtr& element) {
    const xaml::NodePtr view = app_types::load_view("Controls/TaskList.xaml");
    Element::apply_markup(element, view,
                          std::make_shared<xaml::CodeBehindConnector<xaml::ElementWeak>>(element, run_list_handler));
    const xaml::ElementWeak weak = element;
    Element::subscribe(element, xaml::SubscriptionFilter::every(), [weak](const ElementPtr&, xaml::PropertyId changed) {
        const ElementPtr alive = weak.lock();
        if (!alive || changed == xaml::any_property) return;
        const std::string_view name = types::property_name(changed);
        if (name == "Tasks" || name == "Host") bind(alive);
    });
    Element::add_disconnect_action(element, [weak] {
        if (const ElementPtr alive = weak.lock()) unbind(alive);
    });
    if (const ElementPtr tasks_list = Element::lookup_name(element, "TasksList")) task_reorder::wire(element, tasks_list);
    load_button_metrics(element);
}

// Loaded reloads the metrics and binds again, and Unloaded unbinds, so a list unloaded and loaded
// again rebuilds its items and subscriptions.
void TaskList::run_handler(const ElementPtr& element, std::string_view handler, xaml::EventArgs& args) {
    if (handler == "TaskList_OnLoaded") {
        load_button_metrics(element);
    } else if (handler == "TaskList_OnUnloaded") {
        unbind(element);
    } else if (handler == "TaskList_OnSizeChanged") {
        update_layout(element);
    } else if (handler == "TasksScrollViewer_PreviewMouseWheel") {
        // The wheel event is marked handled only when nothing scrolls and the wheel setting asks
        // for no action; otherwise it passes on unchanged.
        if (!list_record_of(element)->scrollable &&
            zq_settings::with([](const zq_settings::Settings& s) { return s.task_wheel_action; }) ==
                zq_settings::TaskWheelActionOption::DoNothing)
            args.handled = true;
    }
}

// Setting `icon_content_height` to 0 forces the icon-only width to be measured again with the new
// look. The margin resource depends on the edge: top and bottom bars use "TaskButtonMargin", side
// bars the vertical one, and a missing one counts as 0.
void TaskList::load_button_metrics(const ElementPtr& element) {
    const auto list = list_record_of(element);
    list->icon_content_height = 0;
    list->button_width = number_resource("TaskButtonWidth");
    list->min_button_width = number_resource("TaskButtonMinWidth");
    const zq_settings::AppBarEdge edge = zq_settings::read_edge();
    const bool horizontal = edge == zq_settings::AppBarEdge::Top || edge == zq_settings::AppBarEdge::Bottom;
    const std::optional<Value> margin = resources::find_resource(horizontal ? "TaskButtonMargin" : "TaskButtonVerticalMargin");
    const std::optional<xaml::Thickness> thickness = margin ? margin->as_thickness() : std::nullopt;
    list->margin_left = thickness ? thickness->left : 0;
    list->margin_right = thickness ? thickness->right : 0;
    bind(element);
}

// Binding needs, in this order: not yet bound, a "Tasks" property holding a `TasksService`, and a
// live taskbar host. If any is missing, it returns without side effects and is retried on the next
// "Tasks"/"Host" change or Loaded.
void TaskList::bind(const ElementPtr& element) {
    const auto list = list_record_of(element);
    if (list->bound) return;
    const std::optional<xaml::PropertyId> tasks_property = task_controls::property_of(element, "Tasks");
    if (!tasks_property) return;
    const std::shared_ptr<TasksService> service =
        Element::get_value(element, *tasks_property).downcast_object<TasksService>();
    if (!service) return;
    const std::shared_ptr<TaskHost> host = task_host::find(element);
    if (!host || !host->alive()) return;

    const std::shared_ptr<TaskListItems> items = TaskListItems::create(service);
    const std::weak_ptr<TaskHost> weak_host = host;
    // The filter holds the host weakly, so once the host is gone `window_filter` receives null and
    // rejects every window.
    items->set_filter([weak_host](ApplicationWindow& window) { return window_filter(weak_host.lock(), window); });
    shell_bridge::update_task_items(*items);
    const xaml::ElementWeak weak = element;
    // Item changes go through `post_layout`, so a burst of window events causes one sizing run.
    list->items_token = items->subscribe([weak] {
        if (const ElementPtr alive = weak.lock()) post_layout(alive);
    });
    if (const ElementPtr tasks_list = Element::lookup_name(element, "TasksList"))
        Element::set_value(tasks_list, xaml::PropertyIds::get().items_control_items_source, xaml::layer::local,
                           Value::from_object(std::static_pointer_cast<xaml::CollectionSource>(items)));
    list->items = items;
    list->host = host;

    // The hotkey and desktop subscriptions are made only when the host's services offer them;
    // their tokens stay empty otherwise, and `unbind` skips them.
    if (const std::shared_ptr<AppServices> services = host->services(); services && services->hotkeys)
        list->hotkey_token = subscribe_hotkeys(*services->hotkeys, [weak](std::uint32_t index, bool shift) {
            if (const ElementPtr alive = weak.lock()) on_win_number(alive, index, shift);
        });
    if (const std::shared_ptr<AppServices> services = host->services(); services && services->virtual_desktops)
        list->desktops_token = services->virtual_desktops->subscribe([weak] {
            if (const ElementPtr alive = weak.lock()) on_desktops_changed(alive);
        });
    list->settings_token = zq_settings::subscribe([weak](zq_settings::SettingId code) {
        if (const ElementPtr alive = weak.lock()) on_setting_changed(alive, code);
    });
    task_scrolling::attach(element);
    // `bound` is set before the first sizing, and `on_setting_changed` ignores settings until it
    // is set.
    list->bound = true;
    update_layout(element);
}

void TaskList::unbind(const ElementPtr& element) {
    const auto list = list_record_of(element);
    // `std::exchange` clears each field as it is read, so a second `unbind` finds nothing to
    // release or unsubscribe.
    if (const std::shared_ptr<TaskListItems> items = std::exchange(list->items, nullptr)) {
        items->unsubscribe(list->items_token);
        items->release();
    }
    const std::shared_ptr<TaskHost> host = std::exchange(list->host, nullptr);
    // Hotkey and desktop subscriptions are removed only through a still-live host; with a dead
    // host the tokens are just dropped. The settings subscription is removed in every case.
    if (const auto token = std::exchange(list->hotkey_token, std::nullopt); token && host && host->alive())
        if (const std::shared_ptr<AppServices> services = host->services(); services && services->hotkeys)
            unsubscribe_hotkeys(*services->hotkeys, *token);
    if (const auto token = std::exchange(list->desktops_token, std::nullopt); token && host && host->alive())
        if (const std::shared_ptr<AppServices> services = host->services(); services && services->virtual_desktops)
            services->virtual_desktops->unsubscribe(*token);
    if (const auto token = std::exchange(list->settings_token, std::nullopt)) zq_settings::unsubscribe(*token);
    task_scrolling::detach(element);
    list->bound = false;
}

// Refiltering reapplies `window_filter`, which checks the current desktop; while unbound it does
// nothing.
void TaskList::on_desktops_changed(const ElementPtr& element) {
    if (const std::shared_ptr<TaskListItems> items = list_record_of(element)->items) shell_bridge::update_task_items(*items);
}

std::vector<TaskListEntry> TaskList::current_items(const ElementPtr& element) {
    const std::shared_ptr<TaskList> list = Element::attachment<TaskList>(element);
    if (!list || !list->items) return {};
    return list->items->entries();
}

// Checks run from cheapest to most specific: a dead host, a window that does not belong on a
// taskbar, or a window on another desktop is rejected. With "all taskbars" mode, or multi-monitor
// display off, every remaining window is shown.
bool TaskList::window_filter(const std::shared_ptr<TaskHost>& host, ApplicationWindow& window) {
    if (!host || !host->alive()) return false;
    if (!shell_bridge::shows_in_taskbar(window)) return false;
    if (!host->on_current_desktop(window.handle())) return false;
    const auto [mode, multi_mon] = zq_settings::with([](const zq_settings::Settings& s) {
        return std::pair{s.multi_mon_mode, s.show_multi_mon};
    });
    if (mode == zq_settings::MultiMonOption::AllTaskbars || !multi_mon) return true;
    const screens::Screen screen = host->screen();
    // In "same as window and primary" mode the primary bar shows every window.
    if (mode == zq_settings::MultiMonOption::SameAsWindowAndPrimary && screen.is_primary) return true;
    const std::shared_ptr<TasksService> service = window.service();
    const bool windows8 =
        service ? tasks::is_windows8_or_later(service->windows_version()) : tasks::is_windows8_or_later();
    // The window's monitor is refreshed when it is unknown, or always on Windows 8 or later.
    if (!window.monitor() || windows8) window.update_monitor();
    // The primary bar also takes windows whose monitor has no bar, or whose bar state is unknown.
    // Any other window is shown only on the bar of its own monitor.
    if (screen.is_primary) {
        const std::optional<bool> has_bar = host->has_screen(window.monitor());
        if (!has_bar || !*has_bar) return true;
    }
    return window.monitor() == screen.monitor;
}

// Only the bar on the primary screen acts, and only when the setting asks Win+number to switch
// tasks, so one key press is handled once. An index past the entries is ignored.
void TaskList::on_win_number(const ElementPtr& element, std::uint32_t index, bool shift) {
    const std::shared_ptr<TaskHost> host = task_host::find(element);
    if (!host || !host->alive() || !host->screen().is_primary) return;
    if (zq_settings::read_win_num_hotkeys_action() != zq_settings::WinNumHotkeysOption::SwitchTasks) return;
    const std::vector<TaskListEntry> entries = current_items(element);
    if (index >= entries.size()) return;
    const TaskListEntry& entry = entries[index];
    std::vector<ApplicationWindowPtr> windows = entry.is_group() ? entry.group->windows()
                                                                 : std::vector<ApplicationWindowPtr>{entry.window};
    if (windows.empty()) return;
    // Shift passes the first window of the entry to `launch_program` and does nothing else.
    if (shift) {
        shell_bridge::launch_program(*windows.front());
        return;
    }
    if (!entry.is_group()) {
        const ApplicationWindowPtr& window = entry.window;
        // A single window that is active and can be minimized is minimized; otherwise it is
        // brought forward, so Win+number toggles it.
        if (!shell_bridge::is_same_window(*window)) return;
        if (window->state() == ApplicationWindowState::Active && window->can_minimize())
            window->minimize();
        else
            task_env::bring_forward(*window);
        return;
    }
    // Groups cycle to the window after the active one, wrapping around. With three windows and the
    // second active, the third comes forward; with the third active, the first; with none active,
    // the first.
    ApplicationWindowPtr next = windows.front();
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (windows[i]->state() == ApplicationWindowState::Active) {
            next = windows[(i + 1) % windows.size()];
            break;
        }
    if (shell_bridge::is_same_window(*next)) task_env::bring_forward(*next);
}

// Settings are ignored while unbound.
void TaskList::on_setting_changed(const ElementPtr& element, zq_settings::SettingId code) {
    if (!list_record_of(element)->bound) return;
    using zq_settings::SettingId;
    switch (code) {
        // Under "all taskbars" mode the filter does not read `show_multi_mon`, so toggling it
        // refilters only in the other modes.
        case SettingId::ShowMultiMon:
            if (zq_settings::with([](const zq_settings::Settings& s) { return s.multi_mon_mode; }) !=
                zq_settings::MultiMonOption::AllTaskbars)
                update_items_later(element);
            break;
        case SettingId::MultiMonMode:
        case SettingId::TaskButtonGrouping:
            update_items_later(element);
            break;
        // A new theme or scale changes the button chrome, so the cached icon-only width is dropped
        // before the next sizing run.
        case SettingId::Theme:
        case SettingId::TaskbarScale:
            // The look's icon-only width is measured again.
            list_record_of(element)->icon_content_height = 0;
            post_layout(element);
            break;
        case SettingId::ShowTaskIconsOnly:
        case SettingId::IconOnlyPrograms:
            post_layout(element);
            break;
        default:
            break;
    }
}

// Coalescing: `layout_posted` stays set until the posted callback runs. It is cleared before
// `update_layout`, so a request made during that run posts a new one.
void TaskList::post_layout(const ElementPtr& element) {
    const auto list = list_record_of(element);
    if (list->layout_posted) return;
    list->layout_posted = true;
    const xaml::ElementWeak weak = element;
    dispatcher::post([weak] {
        const ElementPtr alive = weak.lock();
        if (!alive) return;
        list_record_of(alive)->layout_posted = false;
        update_layout(alive);
    });
}

// Runs only with a live host and a "TasksList" child. `layout_runs` counts only the runs that got
// past those checks. The edge read now decides between horizontal and vertical sizing.
void TaskList::update_layout(const ElementPtr& element) {
    const std::shared_ptr<TaskHost> host = task_host::find(element);
    if (!host || !host->alive()) return;
    const ElementPtr tasks_list = Element::lookup_name(element, "TasksList");
    if (!tasks_list) return;
    const auto list = list_record_of(element);
    ++list->layout_runs;
    const zq_settings::AppBarEdge edge = zq_settings::read_edge();
    if (edge == zq_settings::AppBarEdge::Top || edge == zq_settings::AppBarEdge::Bottom)
        update_horizontal(element, *list, tasks_list, *host);
    else
        update_vertical(element, *list, tasks_list);
}

void TaskList::set_scrollable(const ElementPtr& element, bool scrollable) {
    const auto list = list_record_of(element);
    // The record is the reference for the scroll state: an unchanged value writes nothing, and a
    // missing viewer still leaves the record updated.
    if (list->scrollable == scrollable) return;
    list->scrollable = scrollable;
    const ElementPtr viewer = Element::lookup_name(element, "TasksScrollViewer");
    if (!viewer) return;
    Element::set_value(viewer, xaml::PropertyIds::get().scroll_viewer_vertical_scroll_bar_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::ScrollBarVisibility, scrollable ? 1 : 0));
}
