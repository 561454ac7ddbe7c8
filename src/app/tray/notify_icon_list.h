#pragma once
// The notification-area list ("Tallowin.Controls.NotifyIconList"): the
// tray service's icons on a bar, filtered by the user's choices and ordered
// by `NotifyIconOrder`. While `CollapseNotifyIcons` is on, the icons the user
// did not choose to see stay behind a toggle button; an icon that raises a
// balloon is shown for the balloon's time; the shown icons are reordered by
// dragging them, which rewrites `NotifyIconOrder`.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/drag/drag_drop.h"
#include "app/tray/tray_items.h"
#include "xaml/tree/tree.h"

namespace notify_icon_list {

struct NotifyIconListState {
    std::vector<std::shared_ptr<NotifyIcon>> held;  // shown because of a balloon
    std::shared_ptr<NotifyIconItems> shown;
    std::shared_ptr<NotifyIconItems> hideable;
    std::optional<std::uint64_t> balloon_token;
    std::optional<std::uint64_t> hideable_token;
    std::optional<std::uint64_t> settings_token;
    std::shared_ptr<NotificationArea> area;  // the area the balloon token belongs to
    // Whether the list was collapsed when the shown icons were last taken.
    bool collapsed_now = false;
    bool loaded = false;
};

// The owner context the list gives its reorder handlers.
struct DropOwner {
    xaml::ElementWeak list;
    std::weak_ptr<NotificationArea> area;
};

void register_type();

void on_loaded(const xaml::ElementPtr& list);
void on_unloaded(const xaml::ElementPtr& list);
bool is_collapsed(const xaml::ElementPtr& list);
void update_toggle_button(const xaml::ElementPtr& list);
void refresh(const xaml::ElementPtr& list);

// The reorder of a drop on "NotifyIcons".
void drop_icon(const drag_drop::ReorderRequest& request);

// The new `NotifyIconOrder` after the display order became `order`.
std::vector<std::string> reordered_keys(const std::vector<std::string>& entries,
                                        const std::vector<std::shared_ptr<NotifyIcon>>& order);

}  // namespace notify_icon_list
