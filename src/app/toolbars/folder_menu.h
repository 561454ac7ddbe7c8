#pragma once
// The folder toolbar: a button on each bar bearing a folder's name (the
// `FolderToolbarPath` setting, empty for none) whose click lists the
// folder's entries in a menu, with "Open Folder" at its end; the bar's
// "Toolbars" submenu shows the Desktop or Links folder there or removes it.
//
// UI thread only.

#include <memory>
#include <string>
#include <string_view>

#include "xaml/tree/tree.h"

class ShellFolder;
class ShellItem;

namespace taskbar {
class Taskbar;
}

namespace toolbar {

// A copy of FolderToolbarPath.
std::string folder_toolbar_path();
// Commits FolderToolbarPath; an unchanged value saves nothing.
void set_folder_toolbar_path(std::string_view path);
// Shows the known folder ("Links", else the Desktop) as the folder toolbar,
// or removes it when it is the one shown.
void toggle_known_folder_toolbar(std::string_view name);

// Builds the menu of the folder's entries and opens it at the button. A
// path naming no folder (a file, say) opens nothing and says so in the log.
// The menu returned for tests; null when none opened.
xaml::ElementPtr show_folder_menu(const xaml::ElementPtr& target, taskbar::Taskbar& taskbar);
// The menu entry of a folder's item: its name and small icon; a click runs
// its default command (while folder and item live: the entry holds them
// weakly).
xaml::ElementPtr folder_item_entry(const std::shared_ptr<ShellFolder>& folder, const std::shared_ptr<ShellItem>& item);
// Runs a listed entry's default command.
void open_folder_item(const std::shared_ptr<ShellFolder>& folder, const std::shared_ptr<ShellItem>& item);

}  // namespace toolbar
