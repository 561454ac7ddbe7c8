#pragma once
// What a task list shows, as binding sources for its views: one
// `TaskWindowItem` per window button and one `TaskButtonItem` per group
// button (several windows of one program), collected per task list by
// `TaskListItems`. The items are thin views over the tasks service's
// `ApplicationWindow` records: they add icon caching, group aggregation and
// per-thread identity (a window has one item and one `Value` on the thread,
// a group keeps its `GroupId` while its program stays grouped).
//
// `shell_bridge::update_task_items` turns the service's windows into a
// list's entries: the list's filter, the grouping setting and the room on
// the bar decide, and the list's subscribers hear only of a changed
// sequence of buttons.
//
// UI thread only. Notifications go out on copies of the subscriber lists
// and after the records are updated, so subscribers may read them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tasks/program_identity.h"
#include "base/subscriber_list.h"
#include "shell/runtime/icons.h"
#include "shell/tasks/tasks.h"
#include "xaml/styling/binding_source.h"
#include "xaml/tree/tree.h"
#include "xaml/types/value.h"

using GroupId = std::uint64_t;

namespace shell_bridge {

// A one-entry cache of the image value made from an icon.
struct IconCache {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // the icon it was made from
    xaml::Value value;
};

// The image value of an icon (96 DPI), taken from the cache while the icon's
// pixels are the same shared record; Null, with the cache emptied, without
// an icon.
xaml::Value icon_value(IconCache& cache, const std::optional<icons::IconBitmap>& icon);

}  // namespace shell_bridge

// One window button's data context.
class TaskWindowItem final : public xaml::BindingSource {
public:
    explicit TaskWindowItem(ApplicationWindowPtr window);

    const ApplicationWindowPtr& window() const { return window_; }
    // Who owned the window when the item was made.
    const std::optional<shell_bridge::ProcessIdentity>& identity() const { return identity_; }
    void set_identity_for_tests(std::optional<shell_bridge::ProcessIdentity> identity) { identity_ = identity; }

    // "Icon", "Title", "State", "IsUWP", "Handle", "HMonitor", "OverlayIcon",
    // "WinFileName", "ProgressValue", "ProgressState", "ShowInTaskbar",
    // "AppUserModelID", "OverlayIconDescription"; none for other names.
    std::optional<xaml::Value> get(std::string_view name) override;
    // The window record's own subscribers.
    std::uint64_t subscribe(xaml::SourceCallback callback) override;
    void unsubscribe(std::uint64_t token) override;

private:
    ApplicationWindowPtr window_;
    shell_bridge::IconCache icon_cache_;
    shell_bridge::IconCache overlay_cache_;
    std::optional<shell_bridge::ProcessIdentity> identity_;
};

// One group button's data context: the windows of one program in a list.
class TaskButtonItem final : public xaml::BindingSource {
    struct Private {};

public:
    // A new group with the thread's next `GroupId`, entered in the thread's
    // table of groups.
    static std::shared_ptr<TaskButtonItem> create(std::string key);
    TaskButtonItem(Private, std::string key, GroupId id);

    const std::string& key() const { return key_; }
    GroupId group_id() const { return id_; }
    // A copy of the members in list order.
    std::vector<ApplicationWindowPtr> windows() const { return members_; }

    // "Icon", "Title", "State", "Handle", "IsGroup", "GroupId",
    // "OverlayIcon", "WindowCount", "ProgressValue", "ProgressState",
    // "ShowInTaskbar", "OverlayIconDescription"; none for other names.
    std::optional<xaml::Value> get(std::string_view name) override;
    std::uint64_t subscribe(xaml::SourceCallback callback) override;
    // Removes every subscriber with the token.
    void unsubscribe(std::uint64_t token) override;
    // Calls the subscribers with the name, on a copy of the list.
    void raise_property_changed(std::string_view name);
    std::size_t subscriber_count() const { return subscriber_count_; }

    // Replaces the members when they differ (same records in the same order
    // count as equal): the member subscriptions are renewed and "Title",
    // "Icon", "State" and "Handle" are raised. Whether they differed.
    bool set_members(std::vector<ApplicationWindowPtr> members);
    void drop_member_subscriptions();
    // Retires the group: member subscriptions and subscribers dropped, its
    // `GroupId` taken out of the thread's table. It raises nothing after.
    void detach();
    bool detached() const { return detached_; }

    // 0 when a member is active, else 3 when one is flashing, else 1.
    std::uint32_t state() const;

private:
    void on_member_changed(std::string_view name);

    std::string key_;
    GroupId id_;
    std::vector<ApplicationWindowPtr> members_;
    std::vector<std::pair<ApplicationWindowPtr, std::uint64_t>> member_tokens_;
    tlx::SubscriberList<xaml::SourceCallback> subscribers_;
    std::size_t subscriber_count_ = 0;
    shell_bridge::IconCache icon_cache_;
    std::weak_ptr<TaskButtonItem> self_;
    bool detached_ = false;
};

// One button of a list: a window, or a group with the value that wraps it.
struct TaskListEntry {
    ApplicationWindowPtr window;
    std::shared_ptr<TaskButtonItem> group;
    xaml::Value group_value;

    bool is_group() const { return group != nullptr; }
};

// The room the layout measured for a list's buttons, from which the number
// of buttons that fit follows for any number of icon-only buttons among
// them: k icon-only buttons (none when every button shows only its icon) of
// width `icon_width` and at least one more button of `min_width` each in
// the rest of `area`. No room measured (`area` or `min_width` not above 0)
// means no limit.
struct ButtonRoom {
    double area = 0;
    double icon_width = 0;
    double min_width = 0;
    bool icons_only = false;

    static ButtonRoom unlimited() { return {}; }
    bool limited() const { return area > 0 && min_width > 0; }
    std::uint64_t capacity(std::uint64_t icon_only_buttons) const;
    bool operator==(const ButtonRoom&) const = default;
};

inline constexpr std::uint64_t no_limit = ~std::uint64_t{0};

class TaskListItems;
namespace shell_bridge {
void update_task_items(TaskListItems& list);
void update_once(TaskListItems& list);
}

// The items of one task list.
class TaskListItems final : public xaml::CollectionSource, public std::enable_shared_from_this<TaskListItems> {
    struct Private {};

public:
    using WindowFilter = std::function<bool(ApplicationWindow& window)>;

    // A list over the service, subscribed to its WindowsChanged and
    // MonitorChanged; no entries until the first update.
    static std::shared_ptr<TaskListItems> create(std::shared_ptr<TasksService> service);
    TaskListItems(Private, std::shared_ptr<TasksService> service);

    const std::shared_ptr<TasksService>& service() const { return service_; }

    // One value per entry: the window's item value, or the group's value.
    xaml::ValueList items() override;
    std::uint64_t subscribe(std::function<void()> callback) override;
    void unsubscribe(std::uint64_t token) override;
    std::size_t subscriber_count() const { return subscriber_count_; }

    std::vector<TaskListEntry> entries() const { return entries_; }
    std::size_t entry_count() const { return entries_.size(); }
    // The service's windows the filter keeps, in the service's order.
    std::vector<ApplicationWindowPtr> filtered_windows();
    void set_filter(WindowFilter filter);

    // The room for buttons; a new room, while `TaskButtonGrouping` is 1,
    // runs the update.
    void set_room(const ButtonRoom& room);
    const ButtonRoom& room() const { return room_; }
    // The number of buttons that fit with the current entries.
    std::uint64_t capacity() const { return room_.capacity(icon_only_count()); }
    // How many entries show only their icon.
    std::size_t icon_only_count() const;

    // How many updates ran, and how many of them told the subscribers.
    std::uint64_t update_count() const { return updates_; }
    std::uint64_t notification_count() const { return notifications_; }

    // Unbinds the list: the service subscriptions and the subscribers end,
    // every group is retired, the entries go.
    void release();

private:
    friend void shell_bridge::update_task_items(TaskListItems& list);
    friend void shell_bridge::update_once(TaskListItems& list);
    void on_tasks_changed();

    std::shared_ptr<TasksService> service_;
    std::shared_ptr<WindowFilter> filter_;
    tlx::SubscriberList<std::function<void()>> subscribers_;
    std::size_t subscriber_count_ = 0;
    std::vector<std::uint64_t> service_tokens_;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> signature_;
    ButtonRoom room_;
    std::map<std::string, std::pair<std::shared_ptr<TaskButtonItem>, xaml::Value>, std::less<>> groups_;
    std::vector<TaskListEntry> entries_;
    std::uint64_t updates_ = 0;
    std::uint64_t notifications_ = 0;
    bool updating_ = false;
    bool update_again_ = false;
};

namespace shell_bridge {

// The window's item value: the one the thread made for this window record,
// else a new item stored under the window's handle.
xaml::Value window_item(const ApplicationWindowPtr& window);
// The thread's item of the window record, if it made one.
std::shared_ptr<TaskWindowItem> find_window_item(const ApplicationWindow& window);
// How many window items the thread keeps.
std::size_t window_item_count();
// Drops the window items of every handle that is not listed.
void prune_window_items(const std::set<std::int64_t>& listed);

// The group behind a data context (through its "GroupId"); none for a
// window item, an unknown id or a retired group.
std::shared_ptr<TaskButtonItem> task_group_of(const xaml::Value& context);
// The window behind a single-window data context (through its "Handle");
// none for a group or anything else.
ApplicationWindowPtr window_handle_of(const xaml::Value& context);

// "3 Notepad": the member count and the first member's program name; empty
// for an empty group.
std::string group_label(const TaskButtonItem& group);

// The window's ShowInTaskbar state, evaluated first when not yet known.
bool shows_in_taskbar(ApplicationWindow& window);

// A group key from a window's facts: a hosted store app's program key, else
// "appid:" and its own application id, else its program key.
std::optional<std::string> group_key_from(bool frame_host, std::string_view app_id, std::string_view process_path);
std::optional<std::string> group_key(ApplicationWindow& window);

// Whether a window that the program saw earlier is still the same one: the
// handle names a window of the process (and process start) that owned it
// when its item was made. A window without an item is checked by its
// process id alone.
bool is_same_window(ApplicationWindow& window);

// Rebuilds the list's entries from the service's windows (declared above).

// Small or large task icons for the scale and the theme's "UseLargeIcons";
// on a change, the titles and icons of the task windows are read again.
void apply_icon_size(TasksService& service);

}  // namespace shell_bridge
