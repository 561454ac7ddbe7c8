#pragma once
// Shell folders as the toolbars show them: one folder's items in a fixed
// order, kept current by a watcher thread and by rescans, with icons fetched
// on demand by the shell icons thread.
//
// Everything here belongs to the user-interface thread that made it (in a
// single-threaded COM apartment). Other threads name a folder or an item only
// by its identity, a number taken from a process-wide counter that is never
// reused, and the user-interface thread looks the number up among its live
// records; a record that is gone or closed is simply not found.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/com_ptr.h"
#include "shell/runtime/dispatcher.h"
#include "shell/folders/folder_watcher.h"
#include "shell/runtime/icons.h"
#include "base/subscriber_list.h"

struct IShellFolder;
struct IShellItem;

namespace shell_folder {

// A fresh identity for a folder or item record: 1, 2, 3, ... per process.
std::uint64_t next_identity();

// The two names the shell gives an item.
inline constexpr std::uint32_t sigdn_normal_display = 0;                 // SIGDN_NORMALDISPLAY
inline constexpr std::uint32_t sigdn_desktop_absolute_parsing = 0x80028000;  // SIGDN_DESKTOPABSOLUTEPARSING

// IShellItem::GetDisplayName as UTF-8; empty when the call fails or the name
// is not well-formed UTF-16.
std::string display_name_of(IShellItem* item, std::uint32_t sigdn);

struct ResolvedFolder {
    std::string name;  // the folder item's desktop-absolute parsing name
    tlx::ComPtr<IShellFolder> folder;
};

// Resolves a folder path: a file-system path, "::{clsid}" or a bare
// "{clsid}", a "shell:" name or a bare known-folder name. No folder when it
// does not resolve to something bindable (the name is then empty too).
ResolvedFolder parse_folder_path(std::string_view path);

// Whether the file is hidden (its attributes, links followed). Logs a
// warning and answers false when they cannot be read.
bool is_hidden_file(std::string_view path);

// The subscribers of one record (see base/subscriber_list.h).
template <class Callback>
using SubscriberList = tlx::SubscriberList<Callback>;

}  // namespace shell_folder

class ShellItem;

// The icons a toolbar asks for: index 0 small (16 at 96 DPI), 1 large (32).
inline constexpr int shell_icon_small = 0;
inline constexpr int shell_icon_large = 1;

// What the icon thread answers about one item (see shell/folders/shell_icons.h).
struct ShellIconAnswer {
    std::string_view property;  // "SmallIcon" or "LargeIcon"
    std::uint64_t item = 0;     // the item's identity
    std::uint8_t size_index = 0;
    std::optional<icons::IconBitmap> icon;
};

// One item of a shell folder.
class ShellItem {
public:
    // Takes over the reference; reads the parsing path, then the display name.
    static std::shared_ptr<ShellItem> create(tlx::ComPtr<IShellItem> item);
    // The same with both names already read (by a listing thread).
    static std::shared_ptr<ShellItem> create(tlx::ComPtr<IShellItem> item, std::string path, std::string display_name);
    // Leaves the items waiting for an icon answer (see shell/folders/shell_icons.cpp).
    ~ShellItem();
    ShellItem(const ShellItem&) = delete;
    ShellItem& operator=(const ShellItem&) = delete;

    std::uint64_t identity() const { return identity_; }
    const std::string& path() const { return path_; }
    // Changes on refresh().
    const std::string& display_name() const { return display_name_; }
    // A new reference to the shell's item.
    tlx::ComPtr<IShellItem> shell_item() const;

    using PropertyCallback = std::function<void(const std::string& property)>;
    std::uint64_t subscribe(PropertyCallback callback) { return subscribers_.add(std::move(callback)); }
    void unsubscribe(std::uint64_t token) { subscribers_.remove(token); }
    // Calls every subscriber (on a copy of the list) with the name.
    void notify_property_changed(const std::string& property) { subscribers_.call(property); }

    // Reads the display name again, drops both icons and the failures
    // remembered for them, and raises the changes of every shown property.
    void refresh();

    // The stored icon of the size, or none; the first read of an empty size
    // asks the shell icons thread for it.
    std::optional<icons::IconBitmap> icon(int size_index);
    // Stores an answer of the icon thread on its item (found by identity
    // among the items waiting for icons on this thread).
    static void apply_icon(ShellIconAnswer answer);

    bool requested(int size_index) const { return sizes_.at(size_index).requested; }
    bool failed(int size_index) const { return sizes_.at(size_index).failed; }

private:
    ShellItem() = default;

    struct IconSlot {
        std::optional<icons::IconBitmap> icon;
        bool requested = false;
        bool failed = false;
    };

    std::uint64_t identity_ = 0;
    std::string path_;
    std::string display_name_;
    tlx::ComPtr<IShellItem> shell_item_;
    std::array<IconSlot, 2> sizes_;
    bool waiting_for_icon_ = false;  // listed among this thread's items waiting for an icon answer
    shell_folder::SubscriberList<PropertyCallback> subscribers_;
    std::weak_ptr<ShellItem> self_;
};

using ShellItemList = std::vector<std::shared_ptr<ShellItem>>;

// One shell folder with its items in the folder's own order.
class ShellFolder {
public:
    // Never fails: a folder that is not available is retried until it is
    // (2, 4, 8, 16 and then every 30 seconds). The options are given to
    // every watcher thread the folder starts.
    static std::shared_ptr<ShellFolder> create(std::string path,
                                               shell_folder::WatcherOptions options = {});
    // The same, but the items are listed on a thread of their own: the
    // folder starts empty and its subscribers hear of the items once they
    // are listed. Changes the watcher reports meanwhile have the folder
    // listed again after that. Rescans list on the calling thread.
    static std::shared_ptr<ShellFolder> create_listed_in_background(std::string path,
                                                                    shell_folder::WatcherOptions options = {});
    // Whether a listing thread works for the folder.
    bool listing() const { return static_cast<bool>(listing_); }
    ~ShellFolder();
    ShellFolder(const ShellFolder&) = delete;
    ShellFolder& operator=(const ShellFolder&) = delete;

    // Stops the retries and the watcher and empties the list without telling
    // the subscribers; final. The owners call it before they let go.
    void close();

    std::uint64_t identity() const { return identity_; }
    const std::string& path() const { return path_; }
    const std::string& resolved_name() const { return resolved_name_; }
    bool closed() const { return closed_; }
    bool available() const { return static_cast<bool>(shell_folder_); }
    // Whether a watcher thread was started and not stopped since.
    bool watched() const { return static_cast<bool>(watcher_); }
    // The generation of the running watcher (1, 2, 3, ... per folder), 0
    // without one: only changes of this generation are applied.
    std::uint64_t watcher_generation() const { return watcher_generation_; }
    // The pending retry timer (0: none) and the delay of the next one.
    dispatcher::TimerId retry_timer() const { return retry_timer_; }
    std::uint32_t retry_delay() const { return retry_delay_; }

    // A copy of the item list.
    ShellItemList items() const { return items_; }
    // A new reference to the bound folder, or none.
    tlx::ComPtr<IShellFolder> shell_folder() const;

    using ItemsCallback = std::function<void()>;
    std::uint64_t subscribe(ItemsCallback callback) { return subscribers_.add(std::move(callback)); }
    void unsubscribe(std::uint64_t token) { subscribers_.remove(token); }
    void notify_items_changed() { subscribers_.call(); }

    // The folder's items as the shell lists them (hidden ones left out).
    ShellItemList enumerate_items();

    // The first item with exactly this path: (found, index); not found gives
    // (false, number of items).
    std::pair<bool, std::size_t> find_item(std::string_view path) const;
    // Takes the item out and tells the subscribers; (false, count) when absent.
    std::pair<bool, std::size_t> remove_item(std::string_view path);
    // Adds the shell's item for the path at the position (or at the end) and
    // tells the subscribers; nothing when the path gives no item.
    void insert_item(std::string_view path, std::optional<std::size_t> position);

    // Applies a change reported by a watcher to the live folder it names,
    // when that watcher is the one the folder runs now.
    static void apply_change(const shell_folder::FolderChange& change);
    // Resolves the path again and re-reads the items, or retries later.
    void rescan();
    // Arms the retry timer unless closed or one is pending.
    void schedule_rescan();
    // Starts a watcher for the resolved name (not for "::" names).
    void start_watcher();

    // The live folder of this thread with the identity, or none.
    static std::shared_ptr<ShellFolder> find(std::uint64_t identity);

private:
    struct Listed;
    ShellFolder() = default;
    static std::shared_ptr<ShellFolder> open(std::string path, shell_folder::WatcherOptions options,
                                             bool in_background);
    void reenumerate();
    void stop_watcher();
    void list_in_background();
    void stop_listing();
    void take_listing(std::vector<Listed> listed);

    std::uint64_t identity_ = 0;
    std::string path_;
    shell_folder::WatcherOptions watcher_options_;
    std::string resolved_name_;
    tlx::ComPtr<IShellFolder> shell_folder_;
    ShellItemList items_;
    shell_folder::SubscriberList<ItemsCallback> subscribers_;
    shell_folder::StopFlag watcher_;
    std::uint64_t watcher_generation_ = 0;
    std::uint64_t watchers_started_ = 0;
    dispatcher::TimerId retry_timer_ = 0;
    std::uint32_t retry_delay_ = 2000;
    shell_folder::StopFlag listing_;
    std::uint64_t listing_generation_ = 0;
    bool changed_while_listing_ = false;
    bool closed_ = false;
    std::weak_ptr<ShellFolder> self_;
};

namespace shell_folder {

// The toolbars' order list as a lookup: each path's first place in the list
// (paths compared byte for byte), found by hashing, so that ordering n items
// by a list of m paths compares O(n + m) paths, not O(n log n * m).
class ItemOrder {
public:
    explicit ItemOrder(std::vector<std::string> order);
    ItemOrder(const ItemOrder&) = delete;
    ItemOrder& operator=(const ItemOrder&) = delete;

    // The path's first place in the list; `unnamed()` when it names none.
    std::size_t place(std::string_view path) const;
    std::size_t unnamed() const { return order_.size(); }
    // The paths compared for equality so far, building the lookup included.
    std::uint64_t probes() const { return *probes_; }

private:
    struct Equal {
        std::uint64_t* probes;
        bool operator()(std::string_view a, std::string_view b) const {
            ++*probes;
            return a == b;
        }
    };
    std::vector<std::string> order_;
    std::unique_ptr<std::uint64_t> probes_ = std::make_unique<std::uint64_t>(0);
    std::unordered_map<std::string_view, std::size_t, std::hash<std::string_view>, Equal> places_;
};

// Sorts the items by the order: those the list names first, in the list's
// order; the rest behind them in the order they came. Each item's path is
// looked up once.
template <class Item, class PathOf>
void sort_by_order(std::vector<Item>& items, const ItemOrder& order, PathOf path_of) {
    std::vector<std::pair<std::size_t, std::size_t>> keys;  // (place, index)
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(order.place(path_of(items[i])), i);
    std::sort(keys.begin(), keys.end());
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

}  // namespace shell_folder
