/*
 * Builds and opens the folder toolbar's menu. The path comes from the settings store and is
 * refused when it names a device or an existing file. Otherwise the folder is listed as entries
 * whose icons bind to each item's SmallIcon, followed by a separator and an Open entry. While the
 * menu is open the taskbar is held shown; when it closes, the folder is closed and the item cache
 * pruned on a later dispatcher turn. Each entry keeps only weak links to its folder and item.
 */
#include "app/toolbars/folder_menu.h"

#include <windows.h>
#include <knownfolders.h>

#include <fmt/format.h>

#include "app/presentation/app_types.h"
#include "app/presentation/toolbar_folders.h"
#include "app/taskbar/taskbar.h"
#include "app/toolbars/toolbar.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/markup/binding.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_window.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"

namespace toolbar {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The header is set on the local layer, so a style cannot replace the given text.
ElementPtr menu_item(std::string_view header) {
    const ElementPtr item = app_types::make_element("MenuItem");
    Element::set_value(item, xaml::PropertyIds::get().headered_items_control_header, xaml::layer::local,
                       Value::string(header));
    return item;
}

// The image's data context is the item, and its Source is a binding to SmallIcon rather than a
// copied value, so a later change to the item's icon reaches the image.
ElementPtr icon_of(const std::shared_ptr<ShellItem>& item) {
    const auto& ids = xaml::PropertyIds::get();
    const ElementPtr image = app_types::make_element("Image");
    Element::set_value(image, ids.framework_element_data_context, xaml::layer::local, item_value(item));
    Element::set_value(image, ids.image_source, xaml::layer::local,
                       xaml::StoredValue::binding(xaml::Binding::instantiate(
                           xaml::Binding::from_path("SmallIcon"), image,
                           xaml::BindingNotify::to_property(ids.image_source))));
    Element::set_value(image, ids.framework_element_width, xaml::layer::local, Value::number(16));
    Element::set_value(image, ids.framework_element_height, xaml::layer::local, Value::number(16));
    return image;
}

// The folder is closed before the shared item cache is pruned.
void release_menu_folder(const std::shared_ptr<ShellFolder>& folder) {
    folder->close();
    prune_item_cache();
}

}  // namespace

std::string folder_toolbar_path() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.folder_toolbar_path; });
}

// An edit that records no change is not submitted, so setting the current path again writes
// nothing.
void set_folder_toolbar_path(std::string_view path) {
    zq_settings::SettingsEdit edit;
    edit.set_folder_toolbar_path(std::string(path));
    if (edit.changes().empty()) return;
    zq_settings::update(std::move(edit));
}

// Any name but "Links" means the desktop folder, and an unresolvable known folder gives an empty
// path. When the toolbar already shows that folder, the path is cleared; otherwise it is set to
// the folder.
void toggle_known_folder_toolbar(std::string_view name) {
    const std::string path = known_folder_path(name == "Links" ? FOLDERID_Links : FOLDERID_Desktop).value_or("");
    set_folder_toolbar_path(same_folder_path(folder_toolbar_path(), path) ? std::string() : path);
}

ElementPtr show_folder_menu(const ElementPtr& target, taskbar::Taskbar& taskbar) {
    const std::string path = folder_toolbar_path();
    if (path.empty()) return nullptr;
    if (paths::is_device_path(path)) {
        logging::log(logging::warning, fmt::format("FolderToolbar: Not listing {}: it names a device", path));
        return nullptr;
    }
    // A file named as the folder (or anything else that exists and is no
    // folder) is not handed to the shell to list.
    const DWORD attributes = GetFileAttributesW(tlx::to_wide(path).c_str());
    // A path that does not exist gives INVALID_FILE_ATTRIBUTES and still goes on to the shell;
    // only an existing non-folder is refused here.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        logging::log(logging::warning, fmt::format("FolderToolbar: Not listing {}: it is a file, not a folder", path));
        return nullptr;
    }
    const auto folder = ShellFolder::create(path);
    const auto& ids = xaml::PropertyIds::get();
    const ElementPtr menu = app_types::make_element("ContextMenu");
    xaml::ValueList entries;
    for (const auto& item : folder->items()) entries.push_back(Value::from_element(folder_item_entry(folder, item)));
    // An empty folder still gets a menu: a disabled placeholder from the "folder_toolbar_empty"
    // string, or "(Empty)" without that resource.
    if (entries.empty()) {
        const std::optional<std::string> empty = resources::find_string("folder_toolbar_empty");
        const ElementPtr entry = menu_item(empty ? *empty : std::string("(Empty)"));
        Element::set_value(entry, ids.ui_element_is_enabled, xaml::layer::local, Value::boolean(false));
        entries.push_back(Value::from_element(entry));
    }
    entries.push_back(Value::from_element(app_types::make_element("Separator")));
    const ElementPtr open = menu_item(open_folder_text());
    // The handler keeps its own copy of the path, so Open uses the folder the menu was built for
    // even if the setting changes meanwhile.
    Element::add_handler(open, "Click", [path](const ElementPtr&, xaml::EventArgs&) { open_folder_path(path); });
    entries.push_back(Value::from_element(open));
    Element::set_value(menu, ids.items_control_items, xaml::layer::local, Value::array(std::move(entries)));

    // Held shown while the menu is open; the folder is let go a turn after
    // it closed (a clicked entry still runs with it).
    taskbar.popup_opened();
    // popup_opened is paired with popup_closed in the Closed handler. The weak pointer lets a menu
    // that closes after the taskbar is gone skip that call.
    const std::weak_ptr<taskbar::Taskbar> weak_bar = taskbar.weak_from_this();
    Element::add_handler(menu, "Closed", [weak_bar, folder](const ElementPtr&, xaml::EventArgs&) {
        if (const auto bar = weak_bar.lock()) bar->popup_closed();
        dispatcher::post([folder] { release_menu_folder(folder); });
    });
    // From the button's centre, not from the pointer: the menu's corner is
    // at the button's centre, flipped away from the screen edge.
    {
        // The braces limit the guard's lifetime to this one open_context_menu call.
        const popup::MenusAtTarget at_button;
        popup::open_context_menu(target, menu);
    }
    return menu;
}

// The display name goes through literal_menu_header before it becomes the header. The icon is set
// through the property name "Icon".
ElementPtr folder_item_entry(const std::shared_ptr<ShellFolder>& folder, const std::shared_ptr<ShellItem>& item) {
    const ElementPtr entry = menu_item(app_types::literal_menu_header(item->display_name()));
    Element::set_property_by_name(entry, "Icon", Value::from_element(icon_of(item)));
    // Weak links: the entry runs before the folder is let go, and a closed
    // menu that lingers keeps no item in the icon cache.
    Element::add_handler(entry, "Click",
                         [weak_folder = std::weak_ptr<ShellFolder>(folder),
                          weak_item = std::weak_ptr<ShellItem>(item)](const ElementPtr&, xaml::EventArgs&) {
                             // When either the folder or the item is already gone, the click does
                             // nothing.
                             const auto live_folder = weak_folder.lock();
                             const auto live_item = weak_item.lock();
                             if (live_folder && live_item) open_folder_item(live_folder, live_item);
                         });
    return entry;
}

void open_folder_item(const std::shared_ptr<ShellFolder>& folder, const std::shared_ptr<ShellItem>& item) {
    // A key with no meaning lets the started program take the foreground.
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = 0xE8;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
    // The callback answers false for every string it is given.
    system().show_item_menu(folder, item, false, {}, [](const std::string&) { return false; });
}

}  // namespace toolbar
