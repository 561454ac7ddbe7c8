#pragma once
// The tray service's icons as the views see them: one binding source per
// icon (`NotifyIconItem`, the DataContext of every tray-icon control), the
// filtered and ordered collections the notification-area list and the
// notification properties window show (`NotifyIconItems`), and the rules
// that tie an icon to the user's choices in `NotifyIconBehaviors` and
// `InvertNotifyIcons`.
//
// UI thread only. Each icon gets exactly one item object per thread (the
// thread's item cache), so every collection of the thread shares items and
// their subscriptions. No record stays borrowed while a callback runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "settings/record.h"
#include "shell/tray/tray.h"
#include "xaml/styling/binding_source.h"
#include "xaml/styling/item_containers.h"
#include "xaml/tree/tree.h"

namespace tray_bridge {

using IconPtr = std::shared_ptr<NotifyIcon>;
using IconFilter = std::function<bool(const IconPtr& icon)>;
// The icon's rank: lower ranks go first, equal ones keep the area's order.
using IconOrder = std::function<std::uint64_t(const IconPtr& icon)>;
// Run before each snapshot, so that what every icon's filter or rank reads
// alike is read once.
using SnapshotStart = std::function<void()>;

}  // namespace tray_bridge

// One tray icon as a binding source.
class NotifyIconItem final : public xaml::BindingSource {
public:
    explicit NotifyIconItem(std::shared_ptr<NotifyIcon> icon) : icon_(std::move(icon)) {}

    const std::shared_ptr<NotifyIcon>& icon() const { return icon_; }

    // "UID", "HWnd", "Icon", "Path", "GUID", "Title", "ToolTip", "IsPinned",
    // "IsHidden", "PinOrder", "Identifier"; none for any other name.
    std::optional<xaml::Value> get(std::string_view name) override;
    std::uint64_t subscribe(xaml::SourceCallback callback) override;
    void unsubscribe(std::uint64_t token) override;

private:
    xaml::Value icon_value();

    std::shared_ptr<NotifyIcon> icon_;
    // The pixel buffer the cached image was made from, and the image.
    const void* image_identity_ = nullptr;
    xaml::Value image_;
};

// The icons of one area, filtered and ordered by functions the owner
// installs, telling its subscribers when the shown list changed.
class NotifyIconItems final : public xaml::CollectionSource,
                              public xaml::ChangeReportingCollection,
                              public std::enable_shared_from_this<NotifyIconItems> {
public:
    // A new collection over the area's icons (accepting every icon, in the
    // area's order), refreshed on every change of the area's icon list.
    static std::shared_ptr<NotifyIconItems> subscribe_to(const std::shared_ptr<NotificationArea>& area);

    xaml::ValueList items() override;
    std::uint64_t subscribe(std::function<void()> callback) override;
    void unsubscribe(std::uint64_t token) override;
    xaml::CollectionChange current_change() const override { return change_; }

    void set_filter(tray_bridge::IconFilter filter) {
        filter_ = std::make_shared<tray_bridge::IconFilter>(std::move(filter));
        in_step_ = false;
    }
    void set_order(tray_bridge::IconOrder order) {
        order_ = std::make_shared<tray_bridge::IconOrder>(std::move(order));
        in_step_ = false;
    }
    void set_snapshot_start(tray_bridge::SnapshotStart start) {
        prepare_ = std::make_shared<tray_bridge::SnapshotStart>(std::move(start));
        in_step_ = false;
    }

    // Leaves the area and forgets the subscribers.
    void dispose();

    std::shared_ptr<NotificationArea> area() const { return area_.lock(); }
    const std::vector<const NotifyIcon*>& last_shown() const { return last_shown_; }
    std::size_t subscriber_count() const;

    // `tray_bridge::icon_snapshot` and `tray_bridge::refresh_items`.
    std::vector<tray_bridge::IconPtr> snapshot() const;
    void refresh();

private:
    // The area's change: one icon added or removed is applied alone (the
    // subscribers are told its index) while what the list holds is in step
    // with a full refresh and the icon's program's other icons keep their
    // answers; anything else refreshes.
    void on_area_changed();
    bool apply_one(const IconListChange& change);
    // Whether the filter accepts the icon, and its rank.
    std::pair<bool, std::uint64_t> answers(const tray_bridge::IconPtr& icon) const;
    void tell(xaml::CollectionChange change);

    std::weak_ptr<NotificationArea> area_;
    std::shared_ptr<tray_bridge::IconFilter> filter_;
    std::shared_ptr<tray_bridge::IconOrder> order_;
    std::shared_ptr<tray_bridge::SnapshotStart> prepare_;
    tlx::SubscriberList<std::function<void()>> subscribers_;
    std::uint64_t area_token_ = 0;
    std::vector<const NotifyIcon*> last_shown_;
    // Beside `last_shown_`: the ranks (sorted) and item values of the shown
    // icons, and every icon's answers, as the last refresh or change left them.
    std::vector<std::uint64_t> shown_ranks_;
    std::vector<xaml::Value> shown_values_;
    std::unordered_map<const NotifyIcon*, std::pair<bool, std::uint64_t>> answered_;
    bool in_step_ = false;
    xaml::CollectionChange change_;
};

// The notification properties window's DataContext: "AllIcons" is its
// collection; it never changes.
class NotificationPropertiesSource final : public xaml::BindingSource {
public:
    explicit NotificationPropertiesSource(std::shared_ptr<NotifyIconItems> icons) : icons_(std::move(icons)) {}
    std::optional<xaml::Value> get(std::string_view name) override;
    std::uint64_t subscribe(xaml::SourceCallback) override { return 0; }
    void unsubscribe(std::uint64_t) override {}
    const std::shared_ptr<NotifyIconItems>& icons() const { return icons_; }

private:
    std::shared_ptr<NotifyIconItems> icons_;
};

namespace tray_bridge {

// The icons the collection shows now: the area's icons its filter accepts,
// sorted stably by their ranks.
std::vector<IconPtr> icon_snapshot(const NotifyIconItems& items);
// Prunes the thread's item cache, takes a new snapshot and tells the
// subscribers when the icons shown or their order changed.
void refresh_items(NotifyIconItems& items);

// "C:\Tools\app.exe:7" for an icon without GUID, else its GUID text.
std::string icon_key(const NotifyIcon& icon);
bool is_icon_inverted(const NotifyIcon& icon);
// The icon's behaviour by `NotifyIconBehaviors`, worked out again only when
// the settings, the icon's facts or its program's icons changed.
zq_settings::NotifyIconBehavior icon_behavior(const NotifyIcon& icon);
// The index of the first `NotifyIconOrder` entry that names the icon, kept
// the same way.
std::optional<std::size_t> order_place(const NotifyIcon& icon);
// Stores the behaviour in `NotifyIconBehaviors` (saved and announced even
// when unchanged) and pins or unpins the icon to follow AlwaysShow.
void set_icon_behavior(const IconPtr& icon, zq_settings::NotifyIconBehavior behavior);
// The icon behind an item value of the thread's cache.
IconPtr icon_of_value(const xaml::Value& value);
// The item value of the icon (made and cached on first request).
xaml::Value item_value(const IconPtr& icon);
// The image shown for an icon whose owner gave no usable image.
xaml::Value null_icon();
// How many items the thread's cache holds.
std::size_t cached_items();

// The longest `NotifyIconOrder` and `NotifyIconBehaviors` may grow: keys of
// icons without GUID hold their tip, which changes, so lists written from
// such keys would otherwise grow without end.
inline constexpr std::size_t max_stored_keys = 200;
// The stored keys to keep: duplicates after the first go, then, while more
// than `max_stored_keys` remain, the oldest (first) keys that name none of
// the area's icons.
std::vector<std::string> bound_keys(std::vector<std::string> keys, const std::vector<IconPtr>& present);
std::vector<zq_settings::NotifyIconBehaviorSetting> bound_behaviors(
    std::vector<zq_settings::NotifyIconBehaviorSetting> entries, const std::vector<IconPtr>& present);

// Work the calling thread's tray items did; tests and benchmarks read them.
struct Counters {
    std::uint64_t behaviors = 0;        // behaviours worked out from the settings
    std::uint64_t order_positions = 0;  // places in NotifyIconOrder worked out
    // Icons the collections looked at: filtered and ranked, checked for
    // having gone, or for answers that depend on their program's icons.
    std::uint64_t icons_checked = 0;
};
Counters& counters();

// Installs the tray converters' reader on the calling thread.
void install_converter_reader();

}  // namespace tray_bridge
