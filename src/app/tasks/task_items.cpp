// The task items: window and group binding sources, their per-thread
// tables, and the collection of one task list.

#include "app/tasks/task_items.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/per_thread.h"
#include "settings/store.h"
#include "xaml/types/graphics.h"

namespace {

// The item and the value that wraps it are stored together so that `window_item` hands out the
// same value for a window record on every call.
struct WindowItemEntry {
    std::shared_ptr<TaskWindowItem> item;
    xaml::Value value;
};

// `next_group_id` starts at 1 and only grows, so a thread never reuses a `GroupId`; `groups` holds
// groups weakly so the table never keeps a retired group alive; `window_items` is keyed by the
// handle number.
struct ItemsThreadRecord {
    GroupId next_group_id = 1;
    std::map<GroupId, std::weak_ptr<TaskButtonItem>> groups;
    std::map<std::int64_t, WindowItemEntry> window_items;
};

ItemsThreadRecord& items_record() {
    static tlx::PerThread<ItemsThreadRecord> records;
    return records.get_or_leaked();
}

// The handle as a signed integer; it is both the `window_items` key and the value of a window
// item's "Handle".
std::int64_t handle_number(const void* handle) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(handle));
}

bool windows8_or_later(const ApplicationWindow& window) {
    const std::shared_ptr<TasksService> service = window.service();
    // The window's own service decides when it has one; otherwise the version check runs with no
    // arguments.
    return service ? tasks::is_windows8_or_later(service->windows_version()) : tasks::is_windows8_or_later();
}

// The icon of a window, asked for when it has none yet.
const std::optional<icons::IconBitmap>& icon_of(ApplicationWindow& window) {
    // The icon is requested only when missing; the returned icon may still be none if the request
    // has not filled it.
    if (!window.icon()) window.request_icon();
    return window.icon();
}

std::optional<std::uint64_t> to_u64(const xaml::Value& value) {
    // Negative integers clamp to 0; doubles that are NaN or not above 0 give 0, those at or above
    // 2^64 give the maximum, others are truncated (3.7 gives 3); anything non-numeric gives none.
    if (const auto integer = value.as_int()) return *integer < 0 ? 0 : static_cast<std::uint64_t>(*integer);
    if (const auto number = value.as_double()) {
        if (std::isnan(*number) || *number <= 0) return 0;
        if (*number >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
        return static_cast<std::uint64_t>(*number);
    }
    return std::nullopt;
}

std::optional<std::int64_t> to_i64(const xaml::Value& value) {
    if (const auto integer = value.as_int()) return *integer;
    if (const auto number = value.as_double()) {
        // NaN gives 0, values outside the signed 64-bit range clamp to its ends, others truncate
        // toward zero (-2.9 gives -2); non-numeric values give none.
        if (std::isnan(*number)) return 0;
        if (*number >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (*number <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*number);
    }
    return std::nullopt;
}

std::shared_ptr<xaml::BindingSource> source_of(const xaml::Value& context) {
    // None when the context does not wrap a binding source object.
    return context.downcast_object_dyn<xaml::BindingSource>();
}

}  // namespace

namespace shell_bridge {

xaml::Value icon_value(IconCache& cache, const std::optional<icons::IconBitmap>& icon) {
    if (!icon || !icon->pixels) {
        // Emptying the cache on a missing icon makes the next icon build a fresh image instead of
        // matching stale pixels.
        cache = {};
        return xaml::Value::null();
    }
    // The hit test compares the shared pixel buffer by identity, not content: a new buffer with
    // equal bytes still builds a new image.
    if (cache.pixels == icon->pixels && !cache.value.is_unset()) return cache.value;
    xaml::PixelImage image;
    image.width = icon->width;
    image.height = icon->height;
    image.dpi = 96;
    image.bgra = icon->pixels;
    cache.pixels = icon->pixels;
    cache.value = xaml::Value::image_source(xaml::ImageSource::from_pixels(std::move(image)));
    return cache.value;
}

xaml::Value window_item(const ApplicationWindowPtr& window) {
    auto& items = items_record().window_items;
    const std::int64_t handle = handle_number(window->handle());
    // A stored entry counts only if it holds this very window record; a reused handle with a new
    // record falls through and its entry is overwritten below.
    if (const auto found = items.find(handle); found != items.end() && found->second.item->window() == window)
        return found->second.value;
    auto item = std::make_shared<TaskWindowItem>(window);
    xaml::Value value = xaml::Value::from_binding_source(item);
    items_record().window_items[handle] = WindowItemEntry{std::move(item), value};
    return value;
}

std::shared_ptr<TaskWindowItem> find_window_item(const ApplicationWindow& window) {
    const auto& items = items_record().window_items;
    const auto found = items.find(handle_number(window.handle()));
    // The pointer comparison rejects an entry that belongs to another record with the same handle.
    if (found == items.end() || found->second.item->window().get() != &window) return nullptr;
    return found->second.item;
}

std::size_t window_item_count() { return items_record().window_items.size(); }

void prune_window_items(const std::set<std::int64_t>& listed) {
    std::vector<WindowItemEntry> dropped;  // released after the table is consistent
    auto& items = items_record().window_items;
    // `erase` returns the next iterator, so the loop advances either by skipping a listed handle
    // or by erasing an unlisted one.
    for (auto it = items.begin(); it != items.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        dropped.push_back(std::move(it->second));
        it = items.erase(it);
    }
}

std::shared_ptr<TaskButtonItem> task_group_of(const xaml::Value& context) {
    const std::shared_ptr<xaml::BindingSource> source = source_of(context);
    if (!source) return nullptr;
    // Only group items answer "GroupId", so window items and other sources give none here.
    const std::optional<xaml::Value> id_value = source->get("GroupId");
    if (!id_value) return nullptr;
    const std::optional<std::uint64_t> id = to_u64(*id_value);
    if (!id) return nullptr;
    const auto& groups = items_record().groups;
    const auto found = groups.find(*id);
    return found == groups.end() ? nullptr : found->second.lock();
}

ApplicationWindowPtr window_handle_of(const xaml::Value& context) {
    const std::shared_ptr<xaml::BindingSource> source = source_of(context);
    // A context that answers "GroupId" is a group and never maps to a single window.
    if (!source || source->get("GroupId")) return nullptr;
    const std::optional<xaml::Value> handle_value = source->get("Handle");
    if (!handle_value) return nullptr;
    const std::optional<std::int64_t> handle = to_i64(*handle_value);
    if (!handle) return nullptr;
    const auto& items = items_record().window_items;
    const auto found = items.find(*handle);
    return found == items.end() ? nullptr : found->second.item->window();
}

std::string group_label(const TaskButtonItem& group) {
    const std::vector<ApplicationWindowPtr> members = group.windows();
    if (members.empty()) return {};
    // Three windows whose first member's program is named Notepad give "3 Notepad".
    return fmt::format("{} {}", members.size(), program_display_name(*members.front()));
}

bool shows_in_taskbar(ApplicationWindow& window) {
    // The state is computed only while unknown; if it stays unknown the window counts as not
    // shown.
    if (!window.show_in_taskbar()) window.update_show_in_taskbar();
    return window.show_in_taskbar().value_or(false);
}

bool is_same_window(ApplicationWindow& window) {
    const std::optional<ProcessIdentity> live = current_identity(window.handle());
    // The handle must still resolve to a live owner with the recorded process id, or the window is
    // not the same one.
    if (!live || live->process_id != window.process_id()) return false;
    const std::shared_ptr<TaskWindowItem> item = find_window_item(window);
    if (!item || !item->identity()) return true;
    const ProcessIdentity& recorded = *item->identity();
    if (recorded.process_id != live->process_id) return false;
    // A creation time of 0 on either side counts as unknown and matches; recorded 100 against live
    // 200 means the same process id belongs to a new process start, so it fails.
    return recorded.created == 0 || live->created == 0 || recorded.created == live->created;
}

}  // namespace shell_bridge

// ---- TaskWindowItem ----

TaskWindowItem::TaskWindowItem(ApplicationWindowPtr window)
    : window_(std::move(window)), identity_(shell_bridge::current_identity(window_->handle())) {}

// Every read goes to the live window record; the item keeps only the icon caches and the identity
// taken at construction.
std::optional<xaml::Value> TaskWindowItem::get(std::string_view name) {
    using xaml::Value;
    ApplicationWindow& window = *window_;
    if (name == "Icon") return shell_bridge::icon_value(icon_cache_, icon_of(window));
    if (name == "Title") return Value::string(window.title());
    if (name == "State") return Value::int32(static_cast<std::int64_t>(window.state()));
    if (name == "IsUWP") return Value::boolean(window.is_frame_host());
    if (name == "Handle") return Value::int32(handle_number(window.handle()));
    if (name == "HMonitor") {
        // The monitor is read again when unknown and, on Windows 8 or later, on every read; on
        // earlier versions a known monitor is reused.
        if (!window.monitor() || windows8_or_later(window)) window.update_monitor();
        return Value::int32(handle_number(window.monitor()));
    }
    if (name == "OverlayIcon") return shell_bridge::icon_value(overlay_cache_, window.overlay_icon());
    if (name == "WinFileName") return Value::string(window.process_path());
    if (name == "ProgressValue") return Value::int32(window.progress_value());
    if (name == "ProgressState") return Value::int32(window.progress_state());
    if (name == "ShowInTaskbar") return Value::boolean(shell_bridge::shows_in_taskbar(window));
    if (name == "AppUserModelID") return Value::string(window.app_user_model_id());
    if (name == "OverlayIconDescription") return Value::string(window.overlay_icon_description());
    return std::nullopt;
}

std::uint64_t TaskWindowItem::subscribe(xaml::SourceCallback callback) {
    // Subscriptions go straight to the window record, so the item keeps no subscriber list of its
    // own.
    return window_->subscribe(std::move(callback));
}

void TaskWindowItem::unsubscribe(std::uint64_t token) { window_->unsubscribe(token); }

// ---- TaskButtonItem ----

std::shared_ptr<TaskButtonItem> TaskButtonItem::create(std::string key) {
    ItemsThreadRecord& record = items_record();
    // The id is taken and the counter advanced before construction; `self_` is set before any
    // member subscription, because `set_members` captures it.
    const GroupId id = record.next_group_id++;
    auto item = std::make_shared<TaskButtonItem>(Private{}, std::move(key), id);
    item->self_ = item;
    items_record().groups[id] = item;
    return item;
}

TaskButtonItem::TaskButtonItem(Private, std::string key, GroupId id) : key_(std::move(key)), id_(id) {}

// An active member returns 0 at once, even after a flashing one: [Flashing, Active] gives 0,
// [Flashing, Normal] gives 3, and an empty group gives 1.
std::uint32_t TaskButtonItem::state() const {
    bool flashing = false;
    for (const ApplicationWindowPtr& member : members_) {
        if (member->state() == ApplicationWindowState::Active) return 0;
        if (member->state() == ApplicationWindowState::Flashing) flashing = true;
    }
    return flashing ? 3 : 1;
}

std::optional<xaml::Value> TaskButtonItem::get(std::string_view name) {
    using xaml::Value;
    if (name == "Icon") {
        // An empty group has no icon and its cache is reset; otherwise the first member's icon
        // stands for the group.
        if (members_.empty()) {
            icon_cache_ = {};
            return Value::null();
        }
        const ApplicationWindowPtr first = members_.front();
        return shell_bridge::icon_value(icon_cache_, icon_of(*first));
    }
    if (name == "Title") return Value::string(shell_bridge::group_label(*this));
    if (name == "State") return Value::int32(state());
    // The active member's handle, else the first member's, else 0 for an empty group; this is why
    // "Handle" is raised whenever a member's state changes.
    if (name == "Handle") {
        for (const ApplicationWindowPtr& member : members_)
            if (member->state() == ApplicationWindowState::Active) return Value::int32(handle_number(member->handle()));
        return Value::int32(members_.empty() ? 0 : handle_number(members_.front()->handle()));
    }
    if (name == "IsGroup") return Value::boolean(true);
    if (name == "GroupId") return Value::int32(static_cast<std::int64_t>(id_));
    // A group reports no overlay and no progress, and always shows in the taskbar.
    if (name == "OverlayIcon") return Value::null();
    if (name == "WindowCount") return Value::int32(static_cast<std::int64_t>(members_.size()));
    if (name == "ProgressValue" || name == "ProgressState") return Value::int32(0);
    if (name == "ShowInTaskbar") return Value::boolean(true);
    if (name == "OverlayIconDescription") return Value::string("");
    return std::nullopt;
}

std::uint64_t TaskButtonItem::subscribe(xaml::SourceCallback callback) {
    // The count is kept beside the list; `unsubscribe` subtracts how many entries the token
    // removed, so an unknown token leaves it unchanged.
    ++subscriber_count_;
    return subscribers_.add(std::move(callback));
}

void TaskButtonItem::unsubscribe(std::uint64_t token) { subscriber_count_ -= subscribers_.take(token).size(); }

void TaskButtonItem::raise_property_changed(std::string_view name) { subscribers_.call(name); }

void TaskButtonItem::drop_member_subscriptions() {
    // The token list is emptied before the unsubscribe calls, so a call that comes back into the
    // group finds no stale tokens.
    for (const auto& [member, token] : std::exchange(member_tokens_, {})) member->unsubscribe(token);
}

bool TaskButtonItem::set_members(std::vector<ApplicationWindowPtr> members) {
    // Vector equality compares the shared pointers element by element, so the same records in the
    // same order change nothing and raise nothing.
    if (members == members_) return false;
    drop_member_subscriptions();
    std::vector<std::pair<ApplicationWindowPtr, std::uint64_t>> tokens;
    tokens.reserve(members.size());
    for (const ApplicationWindowPtr& member : members)
        tokens.emplace_back(member, member->subscribe([weak = self_](std::string_view name) {
            if (const std::shared_ptr<TaskButtonItem> group = weak.lock()) group->on_member_changed(name);
        }));
    // Members and tokens are stored before the events go out, so subscribers read the new members.
    member_tokens_ = std::move(tokens);
    members_ = std::move(members);
    for (const char* name : {"Title", "Icon", "State", "Handle"}) raise_property_changed(name);
    return true;
}

void TaskButtonItem::on_member_changed(std::string_view name) {
    // After `detach`, member changes are ignored even if a member still calls back.
    if (detached_) return;
    if (name == window_property::icon) {
        raise_property_changed("Icon");
    } else if (name == window_property::state) {
        raise_property_changed("State");
        raise_property_changed("Handle");
    } else if (name == window_property::title) {
        raise_property_changed("Title");
    }
}

void TaskButtonItem::detach() {
    detached_ = true;
    drop_member_subscriptions();
    subscribers_ = {};
    subscriber_count_ = 0;
    auto& groups = items_record().groups;
    if (const auto found = groups.find(id_); found != groups.end()) groups.erase(found);
}

// ---- ButtonRoom ----

std::uint64_t ButtonRoom::capacity(std::uint64_t icon_only_buttons) const {
    // No measured room means no limit. With area 500, icon_width 40, min_width 100 and 2 icon-only
    // buttons: (500-80)/100 = 4.2, floored to 4, total 6. When the icons-only buttons alone fill
    // the area, one more button still counts, so area 50 with k = 2 gives 3.
    if (!limited()) return no_limit;
    const double k = icons_only ? 0.0 : static_cast<double>(icon_only_buttons);
    const double rest = std::max(0.0, area - k * icon_width) / min_width;
    const double fitting = std::max(1.0, std::floor(rest));
    const double total = k + fitting;
    // The negated test also catches NaN, which fails every comparison, and maps it to no limit
    // along with totals too large for 64 bits.
    if (!(total < 18446744073709551615.0)) return no_limit;
    return static_cast<std::uint64_t>(total);
}

// ---- TaskListItems ----

std::shared_ptr<TaskListItems> TaskListItems::create(std::shared_ptr<TasksService> service) {
    auto list = std::make_shared<TaskListItems>(Private{}, std::move(service));
    // Subscriptions need the shared pointer for the weak capture, so they are made here, not in
    // the constructor; without a service the list never updates on its own.
    if (list->service_) {
        const std::weak_ptr<TaskListItems> weak = list;
        list->service_tokens_.push_back(list->service_->subscribe(
            TasksEvent::WindowsChanged, std::function<void()>([weak] {
                if (const auto alive = weak.lock()) alive->on_tasks_changed();
            })));
        list->service_tokens_.push_back(list->service_->subscribe(
            TasksEvent::MonitorChanged, std::function<void(const ApplicationWindowPtr&)>([weak](const ApplicationWindowPtr&) {
                if (const auto alive = weak.lock()) alive->on_tasks_changed();
            })));
    }
    return list;
}

TaskListItems::TaskListItems(Private, std::shared_ptr<TasksService> service)
    : service_(std::move(service)),
      filter_(std::make_shared<WindowFilter>([](ApplicationWindow& window) { return shell_bridge::shows_in_taskbar(window); })) {}

void TaskListItems::on_tasks_changed() { shell_bridge::update_task_items(*this); }

xaml::ValueList TaskListItems::items() {
    const std::vector<TaskListEntry> entries = entries_;
    xaml::ValueList values;
    values.reserve(entries.size());
    for (const TaskListEntry& entry : entries)
        values.push_back(entry.is_group() ? entry.group_value : shell_bridge::window_item(entry.window));
    return values;
}

std::uint64_t TaskListItems::subscribe(std::function<void()> callback) {
    ++subscriber_count_;
    return subscribers_.add(std::move(callback));
}

void TaskListItems::unsubscribe(std::uint64_t token) { subscriber_count_ -= subscribers_.take(token).size(); }

std::vector<ApplicationWindowPtr> TaskListItems::filtered_windows() {
    std::vector<ApplicationWindowPtr> kept;
    if (!service_) return kept;
    // The local copy keeps the current filter alive for the whole loop even if `set_filter`
    // replaces it meanwhile.
    const std::shared_ptr<WindowFilter> filter = filter_;
    for (const ApplicationWindowPtr& window : service_->windows())
        if ((*filter)(*window)) kept.push_back(window);
    return kept;
}

void TaskListItems::set_filter(WindowFilter filter) { filter_ = std::make_shared<WindowFilter>(std::move(filter)); }

void TaskListItems::set_room(const ButtonRoom& room) {
    // An equal room does nothing; under any grouping option other than WhenFull the new room is
    // only stored, since the entries do not depend on it.
    if (room == room_) return;
    room_ = room;
    if (zq_settings::read_task_button_grouping() == zq_settings::TaskButtonGroupingOption::WhenFull)
        shell_bridge::update_task_items(*this);
}

std::size_t TaskListItems::icon_only_count() const {
    std::size_t count = 0;
    for (const TaskListEntry& entry : entries_) {
        std::optional<std::string> key;
        if (!entry.is_group()) {
            // A window's key is its program key; a group's is its first member's program key,
            // falling back to the group's own key when that has none.
            key = shell_bridge::program_key(*entry.window);
        } else {
            const std::vector<ApplicationWindowPtr> members = entry.group->windows();
            if (!members.empty()) key = shell_bridge::program_key(*members.front());
            if (!key) key = entry.group->key();
        }
        if (shell_bridge::is_icon_only(key)) ++count;
    }
    return count;
}

void TaskListItems::release() {
    if (service_)
        for (const std::uint64_t token : std::exchange(service_tokens_, {})) service_->unsubscribe(token);
    subscribers_ = {};
    subscriber_count_ = 0;
    // Retiring each group removes its id from the thread's table, so `task_group_of` answers none
    // for contexts that still hold it.
    for (auto& [key, group] : std::exchange(groups_, {})) group.first->detach();
    entries_.clear();
}
