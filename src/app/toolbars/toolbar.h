#pragma once
// The toolbar control ("Tallowin.Controls.Toolbar", view
// "Controls/Toolbar.xaml") and its buttons ("Tallowin.Controls.ToolbarButton",
// view "Controls/ToolbarButton.xaml"). The bar's Quick Launch toolbar is one:
// it shows the entries of the folder named by its Path as icon buttons, in
// the order of `QuickLaunchOrder` (unnamed entries behind, in the folder's
// order), follows the folder as files come and go, runs an entry on a left
// click, shows the entry's shell menu with "Open Folder" on a right click,
// runs the n-th entry on Win+n while `WinNumHotkeysAction` asks for it,
// reorders its buttons by drag and turns files dropped on it into shortcuts.
//
// The control follows the program's control pattern (app/controls): its
// state is the `ToolbarState` attachment of its root. UI thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/subscriber_list.h"
#include "shell/folders/shell_folder.h"
#include "shell/folders/shell_icons.h"
#include "xaml/styling/binding_source.h"
#include "xaml/tree/tree.h"

struct HotkeyManager;

namespace drag_drop {
struct ReorderRequest;
}

namespace toolbar {

// The collection an open folder gives the items control: the folder's items
// in the toolbar's order, as `ToolbarItemSource` values.
class ToolbarItems : public xaml::CollectionSource {
public:
    explicit ToolbarItems(std::shared_ptr<ShellFolder> folder) : folder_(std::move(folder)) {}

    const std::shared_ptr<ShellFolder>& folder() const { return folder_; }

    xaml::ValueList items() override;
    std::uint64_t subscribe(std::function<void()> callback) override { return subscribers_.add(std::move(callback)); }
    void unsubscribe(std::uint64_t token) override { subscribers_.remove(token); }
    void notify_changed() { subscribers_.call(); }
    void drop_subscribers() { subscribers_ = {}; }

    // The token of the subscription to the folder's changes.
    std::uint64_t folder_token = 0;
    // How many of the ordered items get a button (the toolbar sets it to
    // what fits its room); the rest are reached through the overflow menu.
    std::size_t shown_limit = first_buttons;
    // The buttons given before the toolbar knows a button's size.
    static constexpr std::size_t first_buttons = 16;
    // A move being saved: (path, index), applied by `ordered_items`.
    std::optional<std::pair<std::string, std::size_t>> pending_move;

private:
    std::shared_ptr<ShellFolder> folder_;
    tlx::SubscriberList<std::function<void()>> subscribers_;
};

// The binding source of one shell item: "Path", "DisplayName", "SmallIcon"
// and "LargeIcon" (the icons are asked for on their first read).
class ToolbarItemSource : public xaml::BindingSource {
public:
    explicit ToolbarItemSource(std::shared_ptr<ShellItem> item) : icons_(std::move(item)) {}

    const std::shared_ptr<ShellItem>& item() const { return icons_.item(); }

    std::optional<xaml::Value> get(std::string_view name) override;
    std::uint64_t subscribe(xaml::SourceCallback callback) override;
    void unsubscribe(std::uint64_t token) override;

private:
    ToolbarItem icons_;
    xaml::Value images_[2];
    const void* made_from_[2] = {nullptr, nullptr};
};

// The settings and Win+number subscriptions of an attached toolbar; they
// end when it goes (detach, or the element itself going away unloaded).
struct ToolbarSubscriptions {
    ToolbarSubscriptions() = default;
    ~ToolbarSubscriptions();
    ToolbarSubscriptions(const ToolbarSubscriptions&) = delete;
    ToolbarSubscriptions& operator=(const ToolbarSubscriptions&) = delete;

    std::optional<std::uint64_t> settings_token;
    std::optional<std::uint64_t> hotkey_token;
    std::weak_ptr<HotkeyManager> hotkeys;
    // The end-of-layout handler on the bar's tree that fits the buttons.
    std::optional<std::uint64_t> layout_token;
    xaml::ElementWeak layout_root;
};

// The state of one toolbar element.
struct ToolbarState {
    std::shared_ptr<ShellFolder> folder;
    std::shared_ptr<ToolbarItems> items;
    std::unique_ptr<ToolbarSubscriptions> subscriptions;
    bool attached = false;
    // The element was torn down: nothing attaches it again.
    bool torn_down = false;
    // Raised while this toolbar commits QuickLaunchOrder itself.
    bool saving_order = false;
    // The last path refused as too long: reported once, not again while it
    // stays the path.
    std::string refused_path;
    // The size of a button as the last layout measured it.
    std::optional<xaml::Size> button_size;
};

// What the toolbars take from the system; tests replace parts for their
// thread, parts left empty keep the system's.
struct System {
    // Opens a folder in the shell (verb open).
    std::function<bool(const std::string& folder)> open_folder;
    // Runs an item's default command or shows its shell menu with the
    // extra entries (after a separator); the handler gets the chosen verb.
    std::function<void(const std::shared_ptr<ShellFolder>& folder, const std::shared_ptr<ShellItem>& item,
                       bool show_menu, const std::vector<std::pair<std::string, std::uint32_t>>& entries,
                       const std::function<bool(const std::string& verb)>& handler)>
        show_item_menu;
};
const System& system();
void set_system_for_thread(System replacement);

// Registers both factories.
void register_types();

// ---- the control ----
void run_handler(const xaml::ElementPtr& toolbar, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);
void attach(const xaml::ElementPtr& toolbar);
void detach(const xaml::ElementPtr& toolbar);
// Shows the folder (environment variables expanded); an empty path shows
// nothing.
void open_folder(const xaml::ElementPtr& toolbar, std::string_view path);
void close_folder(const xaml::ElementPtr& toolbar);
// Makes the items control read the list again.
void refresh_items(const xaml::ElementPtr& toolbar);
// Gives the items control the list anew, so that every button is built
// again (and picks its icon size again).
void rebuild_buttons(const xaml::ElementPtr& toolbar);
void on_settings_changed(const xaml::ElementPtr& toolbar, std::uint32_t code);
void on_win_number(const xaml::ElementPtr& toolbar, std::uint32_t task_index);
// Runs the item's default command, or shows its shell menu with a separator
// and "Open Folder".
void invoke_item(const xaml::ElementPtr& toolbar, const std::shared_ptr<ShellItem>& item, bool show_menu);
// The folder's items in the toolbar's order.
ShellItemList ordered_items(const ToolbarItems& items);
// The order for a list of paths: the order setting with a pending move
// applied, then the items sorted stably by it.
ShellItemList ordered_items(const ShellItemList& items, std::vector<std::string> order,
                            const std::optional<std::pair<std::string, std::size_t>>& pending_move);

// ---- the buttons that fit ----
// How many buttons of one size the room holds in a grid (the largest count
// for a room or buttons without bounds).
std::size_t button_capacity(xaml::Size room, xaml::Size button);
// How many of `total` buttons of one size fit the room (the room of the
// buttons and of the overflow button together): all when they do, else as
// many as fit beside the overflow button, which takes its size off the
// room's width (`overflow_along_width`) or height.
std::size_t buttons_that_fit(std::size_t total, xaml::Size room, xaml::Size button, xaml::Size overflow,
                             bool overflow_along_width);
// After each layout pass of the bar: gives the items control as many
// buttons as fit the toolbar's room and shows the overflow button when
// some are left out. A change asks for another pass.
void fit_buttons(const xaml::ElementPtr& toolbar);
// The ordered items that have no button.
ShellItemList overflow_items(const xaml::ElementPtr& toolbar);
// Opens the menu of the items without a button at the overflow button; the
// menu returned for tests, null when none opened.
xaml::ElementPtr show_overflow_menu(const xaml::ElementPtr& toolbar);

// ---- reordering and drops ----
void on_reorder(const drag_drop::ReorderRequest& request);
void save_order(const xaml::ElementPtr& toolbar);
void on_drag_over(const xaml::ElementPtr& toolbar, xaml::EventArgs& args);
void on_drop(const xaml::ElementPtr& toolbar, xaml::EventArgs& args);

// ---- the items' values ----
// The cached binding-source value of a shell item: one per item as long as
// it lives.
xaml::Value item_value(const std::shared_ptr<ShellItem>& item);
// Drops the cache entries of items that nothing else holds.
void prune_item_cache();
std::size_t item_cache_size();
// The shell item behind a cached item value; null for any other value.
std::shared_ptr<ShellItem> shell_item_of_value(const xaml::Value& value);

// ExpandEnvironmentStringsW into 1024 UTF-16 units; the text unchanged when
// that fails or does not fit.
std::string expand_environment(std::string_view text);
// A folder setting as the toolbars show it and pinning writes into it:
// environment variables expanded and a drive path made full ("." and ".."
// resolved). `too_long` when the result does not fit a shell path
// (MAX_PATH): such a folder is neither opened nor written to.
struct FolderSetting {
    std::string path;
    bool too_long = false;
};
FolderSetting resolve_folder_setting(std::string_view text);
// The full form of a drive path ("C:\..." or "C:/..."): "." and ".."
// resolved, slashes turned into backslashes; none for any other text or
// when it cannot be made.
std::optional<std::string> full_drive_path(std::string_view path);
// Whether the path names an existing directory.
bool is_directory(std::string_view path);
// Opens a folder named by a setting: only an existing directory; anything
// else (a file, a URL, a missing path) is refused with a log line.
bool open_folder_path(std::string_view path);
// The "open_folder" text with "_" marking its access key ("_Open Folder"
// when the key is missing), and the same for a Win32 menu ("&").
std::string open_folder_text();
std::string win32_menu_text(std::string_view text);

// The command id of "Open Folder" in an item's shell menu.
inline constexpr std::uint32_t open_folder_command = 30002;

}  // namespace toolbar
