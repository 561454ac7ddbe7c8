/*
 * Shows a folder's items as buttons on the bar, with the items that do not fit listed in an
 * overflow menu. `construct` loads the view and watches the toolbar's properties; `attach`
 * subscribes to settings, Win+number hotkeys and layout updates while the bar is hosted;
 * `open_folder` lists the folder in the background into a `ToolbarItems` collection bound to the
 * items control. Each item is shown through a cached `ToolbarItemSource` value. `fit_buttons`, run
 * on layout and folder changes, sets how many buttons show and whether the overflow button does.
 * Reorders are written to the QuickLaunchOrder setting, which `ordered_items` applies, and file
 * drops write shortcuts into the folder.
 */
#include "app/toolbars/toolbar.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "app/controls/control.h"
#include "app/core/app_records.h"
#include "app/drag/drag_drop.h"
#include "app/taskbar/taskbar.h"
#include "app/presentation/app_types.h"
#include "app/toolbars/folder_menu.h"
#include "app/toolbars/shortcuts.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/folders/shell_menu.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/layout/layout.h"
#include "xaml/markup/binding.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_window.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/drop_target.h"

namespace toolbar {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// These are the member numbers of the Visibility and Dock enums and the drop-effect flags that
// this file compares against and sets.
constexpr std::uint8_t visibility_visible = 0;
constexpr std::uint8_t visibility_collapsed = 2;
constexpr std::uint8_t dock_left = 0;
constexpr std::uint8_t dock_right = 2;
constexpr std::uint32_t dropeffect_none = 0;
constexpr std::uint32_t dropeffect_link = 4;

// ---- the system ----

System& thread_system() {
    // Each thread has its own `System`, so a replacement set on one thread is not seen by another.
    static tlx::PerThread<System> systems;
    return systems.get_or_leaked();
}

// `open_folder` hands the folder to shell execute. `show_item_menu` puts a separator before the
// extra entries only when there are some, then passes the item, `show_menu` and the handler to the
// shell item menu.
System real_system() {
    System s;
    s.open_folder = [](const std::string& folder) { return ShellHelper::shell_execute(folder, ""); };
    s.show_item_menu = [](const std::shared_ptr<ShellFolder>& folder, const std::shared_ptr<ShellItem>& item,
                          bool show_menu, const std::vector<std::pair<std::string, std::uint32_t>>& entries,
                          const std::function<bool(const std::string&)>& handler) {
        std::vector<ShellMenuEntry> menu_entries;
        if (!entries.empty()) menu_entries.push_back(ShellMenuEntry{"", MF_SEPARATOR, 0});
        for (const auto& [text, id] : entries) menu_entries.push_back(ShellMenuEntry{text, 0, id});
        ShellItemContextMenu::show(folder, item, show_menu, menu_entries, handler);
    };
    return s;
}

// ---- the item cache ----

struct CacheEntry {
    // Holding the source alongside the value keeps the bound object alive, so the same item yields
    // the same value every time.
    std::shared_ptr<ToolbarItemSource> source;
    Value value;
};

// The cache is keyed by raw item address. `item_value` also checks that the entry still wraps the
// very same item, because an address can be reused once an item is freed.
std::unordered_map<const ShellItem*, CacheEntry>& item_cache() {
    static tlx::PerThread<std::unordered_map<const ShellItem*, CacheEntry>> caches;
    return caches.get_or_leaked();
}

// ---- helpers ----

std::shared_ptr<ToolbarState> state_of(const ElementPtr& toolbar) {
    return controls::state_of<ToolbarState>(toolbar);
}

// A Path that is unset or not a string gives an empty string.
std::string path_property(const ElementPtr& toolbar) {
    const Value value = Element::get_value(toolbar, controls::property(toolbar, "Path"));
    const std::string* text = value.as_string();
    return text ? *text : std::string();
}

ElementPtr items_control_of(const ElementPtr& toolbar) {
    return controls::part(toolbar, "ToolbarItems");
}

// An empty text counts as blank.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The marker attachment of an items control whose drag and drop handlers
// are in place.
struct DropHandlersAdded {};

// What the reorder gesture hands back: the toolbar it belongs to.
struct ReorderOwner {
    // The toolbar is held weakly so that the reorder gesture does not keep it alive.
    xaml::ElementWeak toolbar;
};

// `open_folder` calls this on every open, but the marker attachment means the handlers are added
// only once per items control. Every handler locks the weak toolbar first and does nothing once it
// is gone.
void add_drop_handlers(const ElementPtr& toolbar, const ElementPtr& items_control) {
    if (Element::attachment<DropHandlersAdded>(items_control)) return;
    Element::attachment_or_default<DropHandlersAdded>(items_control);
    const xaml::ElementWeak weak = toolbar;
    const auto over = [weak](const ElementPtr&, xaml::EventArgs& args) {
        if (const ElementPtr live = weak.lock()) on_drag_over(live, args);
    };
    Element::add_handler(items_control, "DragEnter", over);
    Element::add_handler(items_control, "DragOver", over);
    Element::add_handler(items_control, "Drop", [weak](const ElementPtr&, xaml::EventArgs& args) {
        if (const ElementPtr live = weak.lock()) on_drop(live, args);
    });
    drag_drop::wire_reorder(items_control, std::make_shared<ReorderOwner>(ReorderOwner{weak}), &on_reorder);
}

bool is_visible(const ElementPtr& toolbar) {
    // Only Visible counts as shown; Collapsed, any other member or a non-enum value reads as
    // hidden.
    const auto member = Element::get_value(toolbar, xaml::PropertyIds::get().ui_element_visibility).as_enum();
    return member && member->member == visibility_visible;
}

// Shows or collapses the overflow button (set only when it changes).
void show_overflow_button(const ElementPtr& toolbar, bool shown) {
    const ElementPtr button = controls::part(toolbar, "ToolbarOverflow");
    // A missing overflow button is ignored, and an unchanged state is not set again.
    if (!button || is_visible(button) == shown) return;
    Element::set_value(button, xaml::PropertyIds::get().ui_element_visibility, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::Visibility, shown ? visibility_visible : visibility_collapsed));
}

// A wholesale change (`any_property`) only reattaches. A Path change reopens the folder and a Host
// change reattaches. Becoming visible opens the folder if none is open, and hiding closes it, so a
// hidden bar lists and watches nothing.
void on_property_changed(const ElementPtr& toolbar, xaml::PropertyId id) {
    const xaml::PropertyId path = controls::property(toolbar, "Path");
    const xaml::PropertyId host = controls::property(toolbar, "Host");
    const xaml::PropertyId visibility = xaml::PropertyIds::get().ui_element_visibility;
    if (id == xaml::any_property) {
        attach(toolbar);
        return;
    }
    if (id == path) open_folder(toolbar, path_property(toolbar));
    if (id == host) attach(toolbar);
    if (id == visibility) {
        if (is_visible(toolbar)) {
            if (!state_of(toolbar)->folder) open_folder(toolbar, path_property(toolbar));
        } else {
            close_folder(toolbar);
        }
    }
}

void construct(const ElementPtr& toolbar) {
    controls::load_view_onto(toolbar, "Controls/Toolbar.xaml", &run_handler);
    Element::subscribe(toolbar, xaml::SubscriptionFilter::every(),
                       controls::weakly(toolbar, [](const ElementPtr& live, const ElementPtr&, xaml::PropertyId id) {
                           on_property_changed(live, id);
                       }));
    controls::on_disconnect(toolbar, [](const ElementPtr& live) {
        // `torn_down` is set first, so that any later `attach` call returns at once.
        state_of(live)->torn_down = true;
        detach(live);
        close_folder(live);
    });
}

// Large icons are used when the taskbar scale is above 1, or else when the UseLargeIcons
// application resource is true.
bool wants_large_icons() {
    if (zq_settings::with([](const zq_settings::Settings& s) { return s.taskbar_scale; }) > 1.0) return true;
    const auto large = resources::find_application_resource(xaml::ResourceKey::from_name("UseLargeIcons"));
    return large && large->is_true();
}

// The button's view has no handlers of its own.
void no_handlers(const ElementPtr&, std::string_view, const ElementPtr&, xaml::EventArgs&) {}

void construct_button(const ElementPtr& button) {
    controls::load_view_onto(button, "Controls/ToolbarButton.xaml", &no_handlers);
    const ElementPtr icon = controls::part(button, "ToolbarIcon");
    if (!icon) return;
    // The icon size is chosen once, when the button is built; `rebuild_buttons` rebuilds every
    // button on a TaskbarScale change so that each chooses again.
    const auto binding = xaml::Binding::from_path(wants_large_icons() ? "LargeIcon" : "SmallIcon");
    const xaml::PropertyId source = xaml::PropertyIds::get().image_source;
    Element::set_value(icon, source, xaml::layer::local,
                       xaml::StoredValue::binding(
                           xaml::Binding::instantiate(binding, icon, xaml::BindingNotify::to_property(source))));
}

std::vector<std::string> quick_launch_order() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.quick_launch_order; });
}

}  // namespace

// ---- the system ----

const System& system() {
    System& s = thread_system();
    // A `System` without `open_folder` is taken as unset and is filled with the real one on first
    // use.
    if (!s.open_folder) s = real_system();
    return s;
}

void set_system_for_thread(System replacement) {
    System real = real_system();
    // Members left unset in the replacement keep the real behaviour, so a test can replace just
    // one of them.
    if (replacement.open_folder) real.open_folder = std::move(replacement.open_folder);
    if (replacement.show_item_menu) real.show_item_menu = std::move(replacement.show_item_menu);
    thread_system() = std::move(real);
}

void register_types() {
    controls::register_factory("Tallowin.Controls.Toolbar", &construct);
    controls::register_factory("Tallowin.Controls.ToolbarButton", &construct_button);
}

// ---- ToolbarItems ----

xaml::ValueList ToolbarItems::items() {
    // The ordered items cut to `shown_limit`; for example, 12 items with a limit of 8 give the
    // first 8 in QuickLaunchOrder order.
    const ShellItemList ordered = ordered_items(*this);
    const std::size_t shown = std::min(ordered.size(), shown_limit);
    xaml::ValueList values;
    values.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) values.push_back(item_value(ordered[i]));
    return values;
}

// ---- ToolbarItemSource ----

std::optional<Value> ToolbarItemSource::get(std::string_view name) {
    // Path and DisplayName are read live from the item. SmallIcon and LargeIcon select an icon
    // size, any other name gives none, and an icon that is not ready yet gives null.
    const auto& shell_item = icons_.item();
    if (name == "Path") return Value::string(shell_item->path());
    if (name == "DisplayName") return Value::string(shell_item->display_name());
    const int size = name == "SmallIcon" ? shell_icon_small : name == "LargeIcon" ? shell_icon_large : -1;
    if (size < 0) return std::nullopt;
    const auto image = icons_.icon_value(size);
    if (!image || !image->pixels) return Value::null();
    // The image source is rebuilt only when the icon object changes (its address is kept in
    // `made_from_`), so repeated reads return the same value.
    if (made_from_[size] != image.get()) {
        xaml::PixelImage pixels{image->width, image->height, image->dpi, image->pixels};
        images_[size] = Value::image_source(xaml::ImageSource::from_pixels(std::move(pixels)));
        made_from_[size] = image.get();
    }
    return images_[size];
}

std::uint64_t ToolbarItemSource::subscribe(xaml::SourceCallback callback) {
    // Passes the names of the item's changed properties on to the binding callback; `unsubscribe`
    // hands the returned token back to the item.
    return icons_.item()->subscribe([callback = std::move(callback)](const std::string& property) { callback(property); });
}

void ToolbarItemSource::unsubscribe(std::uint64_t token) {
    icons_.item()->unsubscribe(token);
}

// ---- the control ----

void run_handler(const ElementPtr& toolbar, std::string_view handler, const ElementPtr& sender, xaml::EventArgs& args) {
    // On Loaded the toolbar attaches, and it opens its folder when it is visible and has none open
    // yet.
    if (handler == "UserControl_Loaded") {
        attach(toolbar);
        if (!state_of(toolbar)->folder && is_visible(toolbar)) open_folder(toolbar, path_property(toolbar));
        return;
    }
    if (handler == "UserControl_Unloaded") {
        // An unloaded toolbar (its window gone) keeps no folder open: no
        // watcher thread and no retry timer outlive the bar.
        detach(toolbar);
        close_folder(toolbar);
        return;
    }
    if (handler == "ToolbarOverflow_OnClick") {
        args.handled = true;
        show_overflow_menu(toolbar);
        return;
    }
    // A left click on an item with a blank path does nothing; a right click still shows the item's
    // menu.
    const bool left = handler == "ToolbarIcon_OnPreviewMouseLeftButtonUp";
    const bool right = handler == "ToolbarIcon_OnPreviewMouseRightButtonUp";
    if (!left && !right) return;
    if (!sender) return;
    const auto item =
        shell_item_of_value(Element::get_value(sender, xaml::PropertyIds::get().framework_element_data_context));
    if (!item || (left && is_blank(item->path()))) return;
    args.handled = true;
    invoke_item(toolbar, item, right);
}

ToolbarSubscriptions::~ToolbarSubscriptions() {
    // Each token is released only if it was set, and the layout root and hotkey manager only while
    // they are still alive, since both are held weakly.
    if (settings_token) zq_settings::unsubscribe(*settings_token);
    if (layout_token)
        if (const ElementPtr root = layout_root.lock()) layout::remove_layout_updated_handler(root, *layout_token);
    if (hotkey_token)
        if (const auto manager = hotkeys.lock())
            std::erase_if(manager->subscribers, [&](const auto& entry) { return entry.first == *hotkey_token; });
}

// Attaches at most once, and never after teardown. Without a hosting taskbar it returns, so a
// later Loaded event or Host change can try again. All subscriptions live in one object, so
// `detach` releases them by resetting it.
void attach(const ElementPtr& toolbar) {
    const auto state = state_of(toolbar);
    if (state->attached || state->torn_down) return;
    const auto bar = taskbar::taskbar_host(toolbar);
    if (!bar) return;
    auto subscriptions = std::make_unique<ToolbarSubscriptions>();
    subscriptions->settings_token = zq_settings::subscribe(controls::weakly(toolbar, [](const ElementPtr& live, zq_settings::SettingId code) {
        on_settings_changed(live, static_cast<std::uint32_t>(code));
    }));
    if (const auto& services = bar->services(); services && services->hotkeys) {
        HotkeyManager& hotkeys = *services->hotkeys;
        // The subscriber id comes from the manager's counter, so the destructor can find and erase
        // exactly this entry.
        const std::uint64_t id = hotkeys.next_subscription_id++;
        hotkeys.subscribers.emplace_back(
            id, std::make_shared<HotkeyManager::Callback>(controls::weakly(
                    toolbar, [](const ElementPtr& live, std::uint32_t index, bool) { on_win_number(live, index); })));
        subscriptions->hotkey_token = id;
        subscriptions->hotkeys = services->hotkeys;
    }
    const ElementPtr root = Element::root(toolbar);
    subscriptions->layout_token = layout::add_layout_updated_handler(
        root, controls::weakly(toolbar, [](const ElementPtr& live) { fit_buttons(live); }));
    subscriptions->layout_root = root;
    state->subscriptions = std::move(subscriptions);
    state->attached = true;
}

void detach(const ElementPtr& toolbar) {
    // A toolbar that never received state has nothing to release.
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (!state) return;
    state->subscriptions.reset();
    state->attached = false;
}

void open_folder(const ElementPtr& toolbar, std::string_view path) {
    // The current folder is always closed first, so an empty path leaves the bar showing nothing.
    close_folder(toolbar);
    if (path.empty()) return;
    const FolderSetting setting = resolve_folder_setting(path);
    const std::string& expanded = setting.path;
    if (paths::is_device_path(expanded)) {
        logging::log(logging::warning, fmt::format("Toolbar: Not opening {}: it names a device", expanded));
        return;
    }
    const auto state = state_of(toolbar);
    if (setting.too_long) {
        // The shell takes no such path: retrying would never succeed.
        if (state->refused_path != path)
            logging::log(logging::warning, fmt::format("Toolbar: Not opening {}: the path is too long", expanded));
        state->refused_path = std::string(path);
        return;
    }
    state->refused_path.clear();
    // Listed on a thread of its own, so that the bar shows as soon with a
    // folder of thousands of shortcuts as with a few.
    const auto folder = ShellFolder::create_listed_in_background(expanded);
    auto items = std::make_shared<ToolbarItems>(folder);
    // The callback holds both the items and the toolbar weakly, so a late notice from a closed
    // folder touches nothing that is gone. It prunes the item cache, then re-reads the list, then
    // refits the buttons.
    items->folder_token = folder->subscribe([weak = std::weak_ptr<ToolbarItems>(items),
                                             weak_toolbar = xaml::ElementWeak(toolbar)] {
        prune_item_cache();
        if (const auto live = weak.lock()) live->notify_changed();
        // Items that come past the room show the overflow button.
        if (const ElementPtr live_toolbar = weak_toolbar.lock()) fit_buttons(live_toolbar);
    });
    if (const ElementPtr control = items_control_of(toolbar)) {
        Element::set_value(control, xaml::PropertyIds::get().items_control_items_source, xaml::layer::local,
                           Value::from_object(std::static_pointer_cast<xaml::CollectionSource>(items)));
        add_drop_handlers(toolbar, control);
    }
    state->folder = folder;
    state->items = std::move(items);
}

void close_folder(const ElementPtr& toolbar) {
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (!state) return;
    // The folder subscription is dropped before the folder closes, so no folder callback reaches
    // these items during or after the close.
    if (const auto items = std::exchange(state->items, nullptr)) {
        items->folder()->unsubscribe(items->folder_token);
        items->drop_subscribers();
    }
    if (const auto folder = std::exchange(state->folder, nullptr)) folder->close();
    if (const ElementPtr control = items_control_of(toolbar))
        Element::set_value(control, xaml::PropertyIds::get().items_control_items_source, xaml::layer::local,
                           Value::null());
    show_overflow_button(toolbar, false);
}

void refresh_items(const ElementPtr& toolbar) {
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (state && state->items) state->items->notify_changed();
}

void rebuild_buttons(const ElementPtr& toolbar) {
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (!state || !state->items) return;
    // The items control keeps the buttons of items it still lists: given
    // the list anew, it builds every button again (each picks its icon size
    // then).
    if (const ElementPtr control = items_control_of(toolbar)) {
        const xaml::PropertyId source = xaml::PropertyIds::get().items_control_items_source;
        Element::set_value(control, source, xaml::layer::local, Value::null());
        Element::set_value(control, source, xaml::layer::local,
                           Value::from_object(std::static_pointer_cast<xaml::CollectionSource>(state->items)));
    }
}

void on_settings_changed(const ElementPtr& toolbar, std::uint32_t code) {
    const auto state = state_of(toolbar);
    if (code == static_cast<std::uint32_t>(zq_settings::SettingId::QuickLaunchOrder)) {
        // A QuickLaunchOrder change is skipped while this bar's own `save_order` has
        // `saving_order` set, and `exchange` clears the flag; other changes refresh the list.
        if (std::exchange(state->saving_order, false)) return;
        refresh_items(toolbar);
    } else if (code == static_cast<std::uint32_t>(zq_settings::SettingId::TaskbarScale)) {
        rebuild_buttons(toolbar);
    }
}

void on_win_number(const ElementPtr& toolbar, std::uint32_t task_index) {
    // This runs only when the Win+number setting selects Quick Launch items and the bar is on the
    // primary screen. The index counts all ordered items, overflow included, so index 0 opens the
    // first.
    if (zq_settings::read_win_num_hotkeys_action() != zq_settings::WinNumHotkeysOption::OpenQuickLaunchItem) return;
    const auto bar = taskbar::taskbar_host(toolbar);
    if (!bar || !bar->on_primary_screen()) return;
    const auto state = state_of(toolbar);
    if (!state->items) return;
    const ShellItemList items = ordered_items(*state->items);
    if (task_index < items.size()) invoke_item(toolbar, items[task_index], false);
}

void invoke_item(const ElementPtr& toolbar, const std::shared_ptr<ShellItem>& item, bool show_menu) {
    const auto folder = state_of(toolbar)->folder;
    if (!folder || !item) return;
    // The item's menu gets one extra entry, Open Folder. The handler claims only that command's
    // verb and opens the folder path captured at this point.
    const std::vector<std::pair<std::string, std::uint32_t>> entries{
        {win32_menu_text(open_folder_text()), open_folder_command}};
    const std::string path = folder->path();
    system().show_item_menu(folder, item, show_menu, entries, [path](const std::string& verb) {
        if (verb != std::to_string(open_folder_command)) return false;
        open_folder_path(path);
        return true;
    });
}

ShellItemList ordered_items(const ShellItemList& items, std::vector<std::string> order,
                            const std::optional<std::pair<std::string, std::size_t>>& pending_move) {
    // The pending move is applied to a copy of the order: the path is removed and inserted at the
    // target, which first drops by one when the old place was before it. Example: {a,b,c,d} with a
    // move of (a, 2) gives index 1, then {b,c,d}, then {b,a,c,d}. A path absent from the order is
    // inserted at min(index, size).
    if (pending_move) {
        auto [path, index] = *pending_move;
        const auto found = std::find(order.begin(), order.end(), path);
        if (found != order.end()) {
            if (static_cast<std::size_t>(found - order.begin()) < index) --index;
            order.erase(found);
        }
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(index, order.size())), path);
    }
    ShellItemList sorted = items;
    const shell_folder::ItemOrder lookup(std::move(order));
    shell_folder::sort_by_order(sorted, lookup, [](const std::shared_ptr<ShellItem>& item) -> const std::string& {
        return item->path();
    });
    return sorted;
}

ShellItemList ordered_items(const ToolbarItems& items) {
    // The setting is read again on each call.
    return ordered_items(items.folder()->items(), quick_launch_order(), items.pending_move);
}

// ---- the buttons that fit ----

std::size_t button_capacity(xaml::Size room, xaml::Size button) {
    // Buttons of no size, or a room without bounds, hold any number.
    const double across = button.width > 0 ? std::floor(std::max(0.0, room.width) / button.width) : INFINITY;
    const double down = button.height > 0 ? std::floor(std::max(0.0, room.height) / button.height) : INFINITY;
    // A zero count in either direction holds nothing, even when the other direction is unbounded;
    // this also keeps 0 × infinity out of the product. Example: a room of 100×40 with 24×40
    // buttons holds 4 × 1 = 4.
    if (across == 0 || down == 0) return 0;
    const double capacity = across * down;
    constexpr auto most = std::numeric_limits<std::size_t>::max();
    // A product too large for `size_t`, or an infinite one, is capped at the largest `size_t`.
    return capacity >= static_cast<double>(most) || std::isnan(capacity) ? most : static_cast<std::size_t>(capacity);
}

std::size_t buttons_that_fit(std::size_t total, xaml::Size room, xaml::Size button, xaml::Size overflow,
                             bool overflow_along_width) {
    // When every item fits, no overflow button is needed; otherwise its width (or height) is taken
    // from the room first. Example: 10 items, a room 100 wide, 24-wide buttons and a 16-wide
    // overflow button give 4 < 10, then 84 / 24, so 3 fit.
    if (total <= button_capacity(room, button)) return total;
    (overflow_along_width ? room.width : room.height) -= overflow_along_width ? overflow.width : overflow.height;
    return std::min(total, button_capacity(room, button));
}

void fit_buttons(const ElementPtr& toolbar) {
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (!state || !state->items) return;
    const ElementPtr control = items_control_of(toolbar);
    if (!control) return;
    // Nothing happens until the items control has been measured and a button's size is known; the
    // size comes from the first button shown.
    const std::optional<xaml::Size> available = Element::layout(control)->last_available;
    if (!available) return;
    if (const ElementPtr panel = drag_drop::items_host(control)) {
        const xaml::ElementList shown = Element::children(panel);
        if (!shown.empty()) state->button_size = Element::layout(shown.front())->desired_size;
    }
    // Until one button has been measured, the first few stay.
    if (!state->button_size) return;
    const std::size_t total = state->items->folder()->items().size();
    const ElementPtr overflow = controls::part(toolbar, "ToolbarOverflow");
    const bool overflow_shown = overflow && is_visible(overflow);
    bool along_width = true;
    if (overflow)
        if (const auto dock = Element::get_value(overflow, xaml::PropertyIds::get().dock_panel_dock).as_enum())
            along_width = dock->member == dock_left || dock->member == dock_right;
    // The overflow button takes about a button's room until it is measured.
    const xaml::Size reserve = overflow_shown ? Element::layout(overflow)->desired_size : *state->button_size;
    xaml::Size room = *available;
    // The available size leaves out a shown overflow button, so its room is added back to get the
    // whole room, from which `buttons_that_fit` subtracts it again.
    if (overflow_shown) (along_width ? room.width : room.height) += along_width ? reserve.width : reserve.height;
    const std::size_t fit = buttons_that_fit(total, room, *state->button_size, reserve, along_width);
    // While all fit, items that come show up to what the room holds.
    const std::size_t limit = fit < total ? fit : button_capacity(room, *state->button_size);
    show_overflow_button(toolbar, fit < total);
    // The list is refreshed only when the limit changes, so a layout pass that changes nothing
    // triggers no rebuild.
    if (limit == state->items->shown_limit) return;
    state->items->shown_limit = limit;
    state->items->notify_changed();
}

ShellItemList overflow_items(const ElementPtr& toolbar) {
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (!state || !state->items) return {};
    ShellItemList ordered = ordered_items(*state->items);
    // The items past `shown_limit`, in the same order as the bar.
    const std::size_t shown = std::min(ordered.size(), state->items->shown_limit);
    ordered.erase(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(shown));
    return ordered;
}

ElementPtr show_overflow_menu(const ElementPtr& toolbar) {
    const auto state = Element::attachment<ToolbarState>(toolbar);
    const ElementPtr button = controls::part(toolbar, "ToolbarOverflow");
    const auto bar = taskbar::taskbar_host(toolbar);
    // Returns null without a folder, an overflow button, a hosting bar, or any hidden items.
    if (!state || !state->folder || !button || !bar) return nullptr;
    const ShellItemList hidden = overflow_items(toolbar);
    if (hidden.empty()) return nullptr;
    const ElementPtr menu = app_types::make_element("ContextMenu");
    xaml::ValueList entries;
    entries.reserve(hidden.size());
    for (const auto& item : hidden) entries.push_back(Value::from_element(folder_item_entry(state->folder, item)));
    Element::set_value(menu, xaml::PropertyIds::get().items_control_items, xaml::layer::local,
                       Value::array(std::move(entries)));
    // The bar stays shown while the menu is open.
    bar->popup_opened();
    Element::add_handler(menu, "Closed", [weak_bar = std::weak_ptr<taskbar::Taskbar>(bar)](const ElementPtr&,
                                                                                          xaml::EventArgs&) {
        if (const auto live = weak_bar.lock()) live->popup_closed();
    });
    const popup::MenusAtTarget at_button;
    popup::open_context_menu(button, menu);
    return menu;
}

// ---- reordering ----

void on_reorder(const drag_drop::ReorderRequest& request) {
    // The move's positions index the full ordered list. The current order is saved first, so every
    // item has a place in the setting, and then the order with the move applied; after that the
    // pending move is cleared and the list refreshed.
    const auto move = drag_drop::resolve_reorder(request);
    if (!move) return;
    const auto owner = std::static_pointer_cast<ReorderOwner>(request.owner);
    const ElementPtr toolbar = owner ? owner->toolbar.lock() : nullptr;
    if (!toolbar) return;
    const auto state = state_of(toolbar);
    const auto items = state->items;
    if (!items) return;
    const ShellItemList current = ordered_items(*items);
    if (move->from >= current.size()) return;
    const std::string path = current[move->from]->path();
    save_order(toolbar);
    items->pending_move = std::make_pair(path, move->to);
    save_order(toolbar);
    items->pending_move.reset();
    items->notify_changed();
}

void save_order(const ElementPtr& toolbar) {
    const auto state = state_of(toolbar);
    const auto items = state->items;
    if (!items) return;
    std::vector<std::string> paths;
    for (const auto& item : ordered_items(*items)) paths.push_back(item->path());
    // `saving_order` marks the settings change as this bar's own, so `on_settings_changed` does
    // not refresh for it.
    state->saving_order = true;
    zq_settings::SettingsEdit edit;
    edit.set_quick_launch_order(std::move(paths));
    zq_settings::update(std::move(edit));
    state->saving_order = false;
}

// ---- drops ----

namespace {

std::shared_ptr<dragdrop::DropData> drop_data_of(const xaml::EventArgs& args) {
    return args.payload.downcast_object<dragdrop::DropData>();
}

// The folder the toolbar shows, when it is a real directory: drops write
// only there.
std::optional<std::string> drop_folder(const ElementPtr& toolbar) {
    // The Path setting is resolved again. A too-long or blank path, or one that is not an existing
    // directory (such as a shell name), gives none.
    const auto state = Element::attachment<ToolbarState>(toolbar);
    if (!state || !state->folder) return std::nullopt;
    const FolderSetting setting = resolve_folder_setting(path_property(toolbar));
    const std::string& folder = setting.path;
    if (setting.too_long || is_blank(folder) || !is_directory(folder)) return std::nullopt;
    return folder;
}

}  // namespace

void on_drag_over(const ElementPtr& toolbar, xaml::EventArgs& args) {
    if (const auto data = drop_data_of(args))
        data->effect = data->files && drop_folder(toolbar) ? dropeffect_link : dropeffect_none;
    args.handled = true;
}

void on_drop(const ElementPtr& toolbar, xaml::EventArgs& args) {
    if (const auto data = drop_data_of(args)) {
        const auto folder = drop_folder(toolbar);
        if (!folder) {
            if (data->files)
                logging::log(logging::warning, "ShellLinkHelper: Refusing the drop: the toolbar shows no folder");
            data->effect = dropeffect_none;
        } else if ((data->allowed_effects & dropeffect_link) && data->files) {
            bool all = true;
            for (const std::string& dropped : *data->files) {
                const auto made = shortcuts::create_for_drop(*folder, dropped);
                if (!made) {
                    all = false;
                    logging::log(logging::error,
                                 fmt::format("ShellLinkHelper: Unable to create link from {} to {}: {}", dropped,
                                             made.path, shortcuts::describe(made.code)));
                }
            }
            data->effect = all ? dropeffect_link : dropeffect_none;
        } else {
            data->effect = dropeffect_none;
        }
    }
    args.handled = true;
}

// ---- the items' values ----

Value item_value(const std::shared_ptr<ShellItem>& item) {
    auto& cache = item_cache();
    const auto found = cache.find(item.get());
    // A hit requires that the stored source still wraps this very item; otherwise a new source
    // replaces any stale entry at that address.
    if (found != cache.end() && found->second.source->item() == item) return found->second.value;
    auto source = std::make_shared<ToolbarItemSource>(item);
    Value value = Value::from_binding_source(source);
    cache[item.get()] = CacheEntry{std::move(source), value};
    return value;
}

void prune_item_cache() {
    // An entry is dropped when its item is held by nothing but the cached source's own reference.
    std::erase_if(item_cache(), [](const auto& entry) { return entry.second.source->item().use_count() < 2; });
}

std::size_t item_cache_size() {
    return item_cache().size();
}

std::shared_ptr<ShellItem> shell_item_of_value(const Value& value) {
    // The value must be a `ToolbarItemSource` that the cache still holds for its item. A stale or
    // foreign source gives null, so a click on an outdated button does nothing.
    const auto source = value.downcast_object_dyn<ToolbarItemSource>();
    if (!source) return nullptr;
    const auto& cache = item_cache();
    const auto found = cache.find(source->item().get());
    if (found == cache.end() || found->second.source != source) return nullptr;
    return source->item();
}

// ---- paths and texts ----

std::string expand_environment(std::string_view text) {
    const std::wstring wide = tlx::to_wide(text);
    wchar_t buffer[1024];
    const DWORD length = ExpandEnvironmentStringsW(wide.c_str(), buffer, 1024);
    // A failed expansion, or one needing more than 1024 characters, returns the text unexpanded.
    if (length == 0 || length > 1024) return std::string(text);
    return tlx::to_utf8_until_nul(buffer, 1024);
}

// Only drive-absolute paths are resolved. The first call asks for the size (which counts the NUL),
// the second fills the buffer; for example "c:/a/./b" gives "c:\a\b".
std::optional<std::string> full_drive_path(std::string_view path) {
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    if (!drive) return std::nullopt;
    const std::wstring wide = tlx::to_wide(path);
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (!needed) return std::nullopt;
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (!written || written >= needed) return std::nullopt;
    full.resize(written);
    return tlx::to_utf8(full);
}

FolderSetting resolve_folder_setting(std::string_view text) {
    FolderSetting out{expand_environment(text), false};
    // Shell names ("shell:", "::{...}", known-folder names) stay as written.
    if (!paths::is_device_path(out.path))
        if (auto full = full_drive_path(out.path)) out.path = std::move(*full);
    // The length is counted in UTF-16 units, as the wide Windows calls see the path.
    out.too_long = tlx::to_wide(out.path).size() >= MAX_PATH;
    return out;
}

bool is_directory(std::string_view path) {
    // Empty and device paths never count as directories.
    if (path.empty() || paths::is_device_path(path)) return false;
    const DWORD attributes = GetFileAttributesW(tlx::to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool open_folder_path(std::string_view path) {
    // Only an existing directory is passed on to `system().open_folder`.
    if (!is_directory(path)) {
        logging::log(logging::warning, fmt::format("Toolbar: Not opening {}: it is no existing folder", path));
        return false;
    }
    return system().open_folder(std::string(path));
}

std::string open_folder_text() {
    const std::optional<std::string> text = resources::find_string("open_folder");
    std::string out = text ? *text : std::string("_Open Folder");
    // Any '&' is turned into '_', so the text uses the underscore access-key form that
    // `win32_menu_text` converts; the default text is "_Open Folder".
    std::replace(out.begin(), out.end(), '&', '_');
    return out;
}

// Converts underscore access keys to Win32 form: a single '_' becomes '&', "__" becomes a literal
// '_', and a literal '&' is doubled. Example: "_Open R&D__x" gives "&Open R&&D_x".
std::string win32_menu_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            out += "&&";
        } else if (text[i] == '_') {
            if (i + 1 < text.size() && text[i + 1] == '_') {
                out += '_';
                ++i;
            } else {
                out += '&';
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace toolbar
