/*
 * Keeps the shell folders of each user-interface thread current. A path is resolved to a bindable
 * IShellFolder and its children are listed, either on the calling thread or on a detached listing
 * thread that hands plain bytes back. Each folder is registered by weak pointer in a per-thread
 * list. Watcher and listing threads carry only the folder's identity and a generation, and find
 * looks these up on the user-interface thread, so results from a closed folder or a replaced
 * watcher or listing are dropped. rescan binds the path again, restarts the watcher when the
 * resolved name changed, and arms a doubling retry timer while the folder stays unavailable and
 * unwatched.
 */
#include "shell/folders/shell_folder.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "base/threads.h"

namespace shell_folder {

namespace {

// The first retry delay; rescan puts retry_delay_ back to it after every successful bind, so each
// outage is retried after 2, 4, 8 and 16 seconds, then every 30 (next_retry_delay: 16000 >= 15000
// gives 30000).
constexpr std::uint32_t initial_retry_delay = 2000;

// The open folders of one user-interface thread, in the order they opened.
struct ThreadFolders {
    // Weak pointers, so the list never keeps a folder alive; close removes its own entry together
    // with any expired ones.
    std::vector<std::weak_ptr<ShellFolder>> folders;
};

// One list per calling thread, so find only ever sees folders that were made on the same
// user-interface thread; callers test the result for null.
ThreadFolders* thread_folders() {
    static auto* folders = new tlx::PerThread<ThreadFolders>();  // lives as long as the process
    return folders->get();
}

// Gives an empty pointer when the name does not parse; the reset drops anything the failed call
// left behind.
tlx::ComPtr<IShellItem> item_from_parsing_name(std::string_view path) {
    tlx::ComPtr<IShellItem> item;
    const std::wstring wide = tlx::to_wide(path);
    if (FAILED(SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem, item.put_void())))
        item.reset();
    return item;
}

// Frees an ID list the shell allocated.
struct IdList {
    // CoTaskMemFree accepts null, so an IdList that never received a list frees nothing.
    ITEMIDLIST* pidl = nullptr;
    ~IdList() { CoTaskMemFree(pidl); }
};

// Calls `visit` with each child of the folder as the shell lists it
// (hidden ones left out): its ID list relative to the folder and its shell
// item, until `stopped` says so. False when the folder cannot be listed.
bool list_children(IShellFolder* folder, const std::function<bool()>& stopped,
                   const std::function<void(const ITEMIDLIST* child, tlx::ComPtr<IShellItem> item)>& visit) {
    if (!folder) return false;
    tlx::ComPtr<IEnumIDList> enumerator;
    // Folders and non-folders are listed; without SHCONTF_INCLUDEHIDDEN the shell leaves hidden
    // items out.
    if (FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, enumerator.put()))) return false;
    // EnumObjects may succeed with no enumerator when there is nothing to list; that counts as
    // listed, with no visit.
    if (!enumerator) return true;
    IdList parent;
    // When the folder's own ID list cannot be read, parent stays null and SHCreateShellItem relies
    // on the folder pointer alone.
    if (FAILED(SHGetIDListFromObject(folder, &parent.pidl))) parent.pidl = nullptr;
    for (;;) {
        ITEMIDLIST* child = nullptr;
        ULONG fetched = 0;
        // Anything other than S_OK with exactly one item ends the walk; a child handed back anyway
        // is freed here, because no IdList holds it yet.
        if (enumerator->Next(1, &child, &fetched) != S_OK || fetched != 1) {
            CoTaskMemFree(child);
            break;
        }
        // From here the child is freed at the end of each round, including when the stop test
        // breaks out.
        IdList owned{child};
        // Tested after each fetch; a stopped walk still returns true, with the children visited so
        // far.
        if (stopped()) break;
        // SHCreateShellItem is what SHCreateItemWithParent does for
        // IShellItem, and the one of the two that Wine implements.
        tlx::ComPtr<IShellItem> item;
        if (SUCCEEDED(SHCreateShellItem(parent.pidl, folder, child, item.put())) && item) visit(child, std::move(item));
    }
    return true;
}

}  // namespace

// Pre-increment, so the first identity is 1 and 0 is never handed out; folders and items on all
// threads share the counter.
std::uint64_t next_identity() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

std::string display_name_of(IShellItem* item, std::uint32_t sigdn) {
    if (!item) return {};
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(static_cast<SIGDN>(sigdn), &name)) || !name) return {};
    const std::wstring_view text(name);
    // The shell's buffer is freed only after text, which views it, has been converted.
    std::string out = tlx::has_unpaired_surrogate(text) ? std::string() : tlx::to_utf8(text);
    CoTaskMemFree(name);
    return out;
}

ResolvedFolder parse_folder_path(std::string_view path) {
    std::string current(path);
    auto item = item_from_parsing_name(current);
    // Example: a bare "{...}" that fails as given is tried again as "::{...}".
    if (!item && !current.empty() && current[0] == '{') {
        current = "::" + current;  // a class id names a namespace folder
        item = item_from_parsing_name(current);
    }
    if (!item) {
        // A name that already starts with "shell:" (compared case-insensitively) and failed gets
        // no second prefix; "Downloads", failing as a path, is tried as "shell:Downloads".
        if (tlx::ascii_lower(std::string_view(current).substr(0, 6)) == "shell:") return {};
        current = "shell:" + current;  // a bare known-folder name
        item = item_from_parsing_name(current);
    }
    if (!item) return {};

    tlx::ComPtr<IShellFolder> desktop;
    IdList absolute;
    // The item's absolute ID list is bound from the desktop, so every spelling of the path reaches
    // the folder the same way.
    if (FAILED(SHGetDesktopFolder(desktop.put())) || !desktop ||
        FAILED(SHGetIDListFromObject(item.get(), &absolute.pidl)) || !absolute.pidl)
        return {};
    ResolvedFolder out;
    tlx::ComPtr<IShellFolder> bound;
    if (SUCCEEDED(desktop->BindToObject(absolute.pidl, nullptr, IID_IShellFolder, bound.put_void())) &&
        bound) {
        out.folder = std::move(bound);
    } else if (absolute.pidl->mkid.cb == 0) {
        out.folder = std::move(desktop);  // the item is the desktop itself
    } else {
        return {};
    }
    // Empty when the name cannot be read; rescan compares this name to tell that the path now
    // names another directory.
    out.name = display_name_of(item.get(), sigdn_desktop_absolute_parsing);
    return out;
}

// An item whose attributes cannot be read counts as not hidden, so it is shown rather than
// dropped.
bool is_hidden_file(std::string_view path) {
    const auto info = files::file_information(path);
    if (!info) {
        logging::log(logging::warning, fmt::format("ShellFolder: Unable to retrieve attributes for {}: {}",
                                                   path, info.error().message));
        return false;
    }
    return (info->attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// The keys are views into order_, which is never changed afterwards; Equal counts into the heap
// counter. With {"a", "b", "a"}, emplace keeps a→0 and b→1 and skips the second "a".
ItemOrder::ItemOrder(std::vector<std::string> order)
    : order_(std::move(order)), places_(order_.size(), std::hash<std::string_view>(), Equal{probes_.get()}) {
    // The first place of a path named twice counts.
    for (std::size_t i = 0; i < order_.size(); ++i) places_.emplace(order_[i], i);
}

// The unnamed value is order_.size(), one past every real place, so sort_by_order puts unnamed
// paths behind all named ones.
std::size_t ItemOrder::place(std::string_view path) const {
    const auto found = places_.find(path);
    return found == places_.end() ? unnamed() : found->second;
}

}  // namespace shell_folder

using namespace shell_folder;

// ---- ShellItem ----

std::shared_ptr<ShellItem> ShellItem::create(tlx::ComPtr<IShellItem> item) {
    // self_ is set so that refresh can hold the record through its notifications; the parsing path
    // is read before the display name.
    std::shared_ptr<ShellItem> record(new ShellItem());
    record->self_ = record;
    record->identity_ = next_identity();
    record->shell_item_ = std::move(item);
    record->path_ = display_name_of(record->shell_item_.get(), sigdn_desktop_absolute_parsing);
    record->display_name_ = display_name_of(record->shell_item_.get(), sigdn_normal_display);
    return record;
}

std::shared_ptr<ShellItem> ShellItem::create(tlx::ComPtr<IShellItem> item, std::string path, std::string display_name) {
    std::shared_ptr<ShellItem> record(new ShellItem());
    record->self_ = record;
    record->identity_ = next_identity();
    record->shell_item_ = std::move(item);
    record->path_ = std::move(path);
    record->display_name_ = std::move(display_name);
    return record;
}

tlx::ComPtr<IShellItem> ShellItem::shell_item() const {
    return shell_item_;
}

void ShellItem::refresh() {
    display_name_ = display_name_of(shell_item_.get(), sigdn_normal_display);
    for (auto& size : sizes_) {
        size.icon.reset();
        size.failed = false;  // an outstanding request is not repeated; its answer fills the slot
    }
    // The record may be released by a subscriber; keep it for the whole round.
    const auto keep = self_.lock();
    // Each subscriber hears all eight names, including the two icon sizes this record never
    // stores.
    for (const char* property : {"DisplayName", "Attributes", "IsFileSystem", "IsFolder", "SmallIcon",
                                 "LargeIcon", "ExtraLargeIcon", "JumboIcon"})
        notify_property_changed(property);
}

// ---- ShellFolder ----

std::shared_ptr<ShellFolder> ShellFolder::open(std::string path, WatcherOptions options, bool in_background) {
    std::shared_ptr<ShellFolder> folder(new ShellFolder());
    folder->self_ = folder;
    folder->identity_ = next_identity();
    folder->path_ = std::move(path);
    folder->watcher_options_ = std::move(options);
    auto resolved = parse_folder_path(folder->path_);
    folder->resolved_name_ = std::move(resolved.name);
    folder->shell_folder_ = std::move(resolved.folder);
    // Registered before the watcher starts or any listing begins, so find can match their results
    // to this folder even while it is unavailable.
    if (ThreadFolders* list = thread_folders()) list->folders.push_back(folder);

    if (folder->shell_folder_) {
        // The watcher first, so that nothing changing during a listing
        // thread's work goes unnoticed.
        folder->start_watcher();
        if (in_background) {
            folder->list_in_background();
        } else {
            // A synchronous listing: subscribers are told once, with the full list.
            folder->items_ = folder->enumerate_items();
            folder->notify_items_changed();
        }
    } else {
        logging::log(logging::warning,
                     fmt::format("ShellFolder: {} is not available; trying again until it is", folder->path_));
        // An unavailable folder has an empty resolved name and so no watcher; the retry timer
        // fires after retry_delay_, 2000 ms at first.
        folder->schedule_rescan();
    }
    return folder;
}

std::shared_ptr<ShellFolder> ShellFolder::create(std::string path, WatcherOptions options) {
    return open(std::move(path), std::move(options), false);
}

std::shared_ptr<ShellFolder> ShellFolder::create_listed_in_background(std::string path, WatcherOptions options) {
    return open(std::move(path), std::move(options), true);
}

// One item as a listing thread found it: its ID list relative to the
// folder (plain bytes, which any thread may read) and its two names.
struct ShellFolder::Listed {
    // Only bytes and strings cross threads; the IShellItem of each entry is made again on the
    // folder's own thread in take_listing.
    std::vector<std::uint8_t> child;
    std::string path;
    std::string display_name;
};

namespace {

// The bytes of an ID list, its terminating zero included.
std::vector<std::uint8_t> id_list_bytes(const ITEMIDLIST* list) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(list);
    return std::vector<std::uint8_t>(bytes, bytes + ILGetSize(list));
}

}  // namespace

// The thread gets copies of the name, identity, generation and stop flag, and binds the folder
// again by name in its own apartment rather than using this thread's COM objects.
void ShellFolder::list_in_background() {
    stop_listing();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    listing_ = stop;
    const std::uint64_t generation = ++listing_generation_;
    changed_while_listing_ = false;
    const std::string name = resolved_name_;
    const std::uint64_t identity = identity_;
    auto body = [name, identity, generation, stop] {
        // CoUninitialize is called only when this call succeeded; S_FALSE counts as success.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::vector<Listed> listed;
        bool bound = false;
        {
            const ResolvedFolder resolved = parse_folder_path(name);
            bound = list_children(
                resolved.folder.get(), [&stop] { return stop->load(); },
                [&](const ITEMIDLIST* child, tlx::ComPtr<IShellItem> item) {
                    listed.push_back(Listed{id_list_bytes(child), display_name_of(item.get(), sigdn_desktop_absolute_parsing),
                                            display_name_of(item.get(), sigdn_normal_display)});
                });
        }
        if (SUCCEEDED(com)) CoUninitialize();
        if (!bound) logging::log(logging::error, "ShellFolder: Unable to enumerate IShellFolder");
        // A stopped listing posts nothing.
        if (stop->load()) return;
        dispatcher::post_from_any_thread([identity, generation, listed = std::move(listed)]() mutable {
            const auto folder = find(identity);
            // Example: a result of generation 3 that arrives after a newer listing made generation
            // 4 is dropped, as is one for a closed folder or after stop_listing cleared listing_.
            if (!folder || folder->closed_ || !folder->listing_ || folder->listing_generation_ != generation) return;
            folder->take_listing(std::move(listed));
        });
    };
    // When no thread can be started, the folder is listed here and listing_ is cleared, so
    // apply_change no longer defers changes.
    if (const auto started = threads::start_detached("Tallowin folder listing", std::move(body)); !started) {
        // No thread: listed here, as any other folder is.
        logging::log(logging::warning, fmt::format("ShellFolder: Listing {} here: {}", path_, started.error().message));
        listing_.reset();
        items_ = enumerate_items();
        notify_items_changed();
    }
}

void ShellFolder::stop_listing() {
    if (StopFlag flag = std::exchange(listing_, nullptr)) flag->store(true);
}

void ShellFolder::take_listing(std::vector<Listed> listed) {
    // Cleared first, so that listing() is false and a re-listing started below does not find this
    // one as running.
    listing_.reset();
    IdList parent;
    // Entries whose item cannot be rebuilt against this thread's shell_folder_ are left out
    // without a log.
    if (!shell_folder_ || FAILED(SHGetIDListFromObject(shell_folder_.get(), &parent.pidl))) parent.pidl = nullptr;
    ShellItemList items;
    items.reserve(listed.size());
    for (Listed& entry : listed) {
        tlx::ComPtr<IShellItem> item;
        const auto* child = reinterpret_cast<const ITEMIDLIST*>(entry.child.data());
        if (shell_folder_ && SUCCEEDED(SHCreateShellItem(parent.pidl, shell_folder_.get(), child, item.put())) && item)
            items.push_back(ShellItem::create(std::move(item), std::move(entry.path), std::move(entry.display_name)));
    }
    items_ = std::move(items);
    logging::trace("folder: items listed");
    notify_items_changed();
    // What changed while the thread listed may be missing: list again.
    if (std::exchange(changed_while_listing_, false)) list_in_background();
}

// The owners close a folder before they let go; one that was not closed
// still stops its watcher and its retries here, so no thread outlives it.
ShellFolder::~ShellFolder() {
    if (retry_timer_) dispatcher::kill_timer(retry_timer_);
    stop_listing();
    stop_watcher();
}

tlx::ComPtr<IShellFolder> ShellFolder::shell_folder() const {
    return shell_folder_;
}

void ShellFolder::close() {
    closed_ = true;
    stop_listing();
    if (retry_timer_) dispatcher::kill_timer(std::exchange(retry_timer_, 0));
    stop_watcher();
    // The items are moved to a local and released when close returns, after the thread's list has
    // been pruned; subscribers are not told.
    ShellItemList released;
    released.swap(items_);
    if (ThreadFolders* list = thread_folders()) {
        std::erase_if(list->folders, [this](const std::weak_ptr<ShellFolder>& entry) {
            const auto folder = entry.lock();
            return !folder || folder.get() == this;
        });
    }
}

void ShellFolder::stop_watcher() {
    watcher_generation_ = 0;  // what the stopped watcher still reports is dropped
    // Only this flag is shared with the thread; the watcher ends within one wait or one 250-ms
    // retry step.
    if (StopFlag flag = std::exchange(watcher_, nullptr)) flag->exchange(true);
}

// A linear scan of this thread's list; expired entries are skipped, not removed.
std::shared_ptr<ShellFolder> ShellFolder::find(std::uint64_t identity) {
    ThreadFolders* list = thread_folders();
    if (!list) return nullptr;
    for (const auto& entry : list->folders)
        if (auto folder = entry.lock(); folder && folder->identity_ == identity) return folder;
    return nullptr;
}

ShellItemList ShellFolder::enumerate_items() {
    ShellItemList items;
    const bool listed = list_children(
        shell_folder_.get(), [this] { return closed_; },  // closed meanwhile: what was gathered is the result
        [&](const ITEMIDLIST*, tlx::ComPtr<IShellItem> item) { items.push_back(ShellItem::create(std::move(item))); });
    if (!listed) logging::log(logging::error, "ShellFolder: Unable to enumerate IShellFolder");
    return items;
}

// Exact byte comparison of parsing paths; the first match wins.
std::pair<bool, std::size_t> ShellFolder::find_item(std::string_view path) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->path() == path) return {true, i};
    return {false, items_.size()};
}

std::pair<bool, std::size_t> ShellFolder::remove_item(std::string_view path) {
    const auto found = find_item(path);
    if (!found.first) return found;
    // Held until return, so the removed record lives on through the subscribers' notification.
    const auto removed = std::move(items_[found.second]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(found.second));
    notify_items_changed();
    return found;
}

void ShellFolder::insert_item(std::string_view path, std::optional<std::size_t> position) {
    auto shell_item = item_from_parsing_name(path);
    if (!shell_item) return;
    auto item = ShellItem::create(std::move(shell_item));
    // A position past the end is treated like no position and appends.
    if (position && *position <= items_.size())
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(*position), std::move(item));
    else
        items_.push_back(std::move(item));
    notify_items_changed();
}

void ShellFolder::apply_change(const FolderChange& change) {
    const auto folder = find(change.folder);
    if (!folder || folder->closed_) return;
    // A change still on its way from a watcher the folder has stopped (the
    // folder moved or went away) may name an item of another directory.
    if (change.watcher == 0 || change.watcher != folder->watcher_generation_) return;
    // While a thread lists the folder the change waits for its list.
    if (folder->listing_) {
        // take_listing sees this flag and lists the whole folder again instead of applying the
        // single change.
        folder->changed_while_listing_ = true;
        return;
    }
    const std::string& path = change.item_path;
    switch (change.kind) {
    case FolderChangeKind::Reenumerate:
        folder->reenumerate();
        break;
    case FolderChangeKind::Rescan:
        folder->rescan();
        break;
    // Found and now hidden: removed. Found and visible: refreshed in place. Not found and visible
    // (for example, a file just unhidden): appended.
    case FolderChangeKind::Changed: {
        logging::log(logging::info, fmt::format("ShellFolder: Item Changed: {}", path));
        const auto [found, index] = folder->find_item(path);
        if (found) {
            if (is_hidden_file(path)) {
                folder->remove_item(path);
            } else {
                const auto item = folder->items_[index];
                item->refresh();
            }
        } else if (!is_hidden_file(path)) {
            folder->insert_item(path, std::nullopt);
        }
        break;
    }
    case FolderChangeKind::Created:
        logging::log(logging::info, fmt::format("ShellFolder: Item Created: {}", path));
        // A Created for a path already present is ignored, so a duplicate report does not add a
        // second item.
        if (!folder->find_item(path).first && !is_hidden_file(path)) folder->insert_item(path, std::nullopt);
        break;
    case FolderChangeKind::Deleted:
        logging::log(logging::info, fmt::format("ShellFolder: Item Deleted: {}", path));
        folder->remove_item(path);
        break;
    case FolderChangeKind::Renamed: {
        const std::string old_path = change.old_item_path.value_or(std::string());
        logging::log(logging::info, fmt::format("ShellFolder: Item Renamed: From {} to {}", old_path, path));
        // The new name takes the old index, so the item keeps its place: [a, b, c] with b renamed
        // to d gives [a, d, c]; when the old name is not found, d is appended.
        const auto [removed, index] = folder->remove_item(old_path);
        if (!folder->find_item(path).first && !is_hidden_file(path))
            folder->insert_item(path, removed ? std::optional<std::size_t>(index) : std::nullopt);
        break;
    }
    }
}

// Records still present keep their old order and their identity and icons; new paths follow in
// shell order. With old [a, b, c] and fresh [c, d, a], the result is [a, c, d].
void ShellFolder::reenumerate() {
    const ShellItemList fresh = enumerate_items();
    std::unordered_set<std::string> fresh_paths;
    for (const auto& item : fresh) fresh_paths.insert(item->path());
    ShellItemList kept;
    std::unordered_set<std::string> kept_paths;
    for (const auto& item : items_) {
        if (!fresh_paths.contains(item->path())) continue;
        kept.push_back(item);
        kept_paths.insert(item->path());
    }
    for (const auto& item : fresh)
        if (kept_paths.insert(item->path()).second) kept.push_back(item);
    // Pointer comparison: the fresh duplicates of kept paths are discarded, and with no item added
    // or removed the subscribers are not told.
    if (kept == items_) return;
    items_ = std::move(kept);
    notify_items_changed();
}

void ShellFolder::rescan() {
    if (closed_) return;
    auto resolved = parse_folder_path(path_);
    // An unresolvable path gives an empty name, so losing a named folder counts as moved and its
    // watcher is stopped.
    const bool moved = resolved.name != resolved_name_;
    resolved_name_ = std::move(resolved.name);
    shell_folder_ = std::move(resolved.folder);
    if (moved) {
        stop_watcher();
        if (shell_folder_) start_watcher();
    }
    if (shell_folder_) {
        retry_delay_ = initial_retry_delay;
        logging::log(logging::info, fmt::format("ShellFolder: Bound {} to {}", path_, resolved_name_));
        // A background listing still running is stopped; its result would not match the items read
        // here.
        stop_listing();
        items_ = enumerate_items();
        notify_items_changed();
        return;
    }
    if (!items_.empty()) {
        ShellItemList released;
        released.swap(items_);
        notify_items_changed();
    }
    // A running watcher reopens the path itself and asks for a rescan, so only an unwatched folder
    // arms the timer.
    if (!watcher_) schedule_rescan();
}

void ShellFolder::schedule_rescan() {
    if (closed_ || retry_timer_) return;
    // The current delay is used now and the doubled one is stored: 2000 arms a 2-second timer and
    // leaves 4000 for the next.
    const std::uint32_t delay = retry_delay_;
    retry_delay_ = next_retry_delay(delay);
    std::weak_ptr<ShellFolder> weak = self_;
    // The callback holds a weak pointer, so a pending timer never keeps a folder alive.
    retry_timer_ = dispatcher::set_timer(delay, false, [weak] {
        const auto folder = weak.lock();
        if (!folder) return;
        // Cleared before rescan, so that rescan can arm the next timer.
        folder->retry_timer_ = 0;
        folder->rescan();
    });
}

void ShellFolder::start_watcher() {
    const std::string name = resolved_name_;
    if (name.empty() || name.starts_with("::")) return;  // class-id folders are not watched
    // A per-folder generation (1, 2, 3, ...); apply_change accepts only changes carrying the
    // latest one.
    watcher_generation_ = ++watchers_started_;
    watcher_ = start_watcher_thread(name, identity_, watcher_generation_, watcher_options_);
}
