#pragma once
// The list of a group's windows: a left click on a group button (or Enter
// on it) opens a menu with one entry per member window, its icon and
// title, the active one bold; an entry brings its window forward. While the
// list is open the taskbar counts it as an open popup (it does not hide).
//
// The markup of the menu and of an entry is parsed once per UI thread.
// UI thread only; the menu's handlers hold the button weakly.

#include <memory>
#include <string_view>

#include "app/tasks/task_items.h"
#include "settings/record.h"
#include "xaml/tree/tree.h"

namespace group_menu {

// Opens the list of the group's windows under the button's AppButton; from
// the keyboard (`TaskButton::invoke_from_keyboard`) the taskbar is brought
// forward with it.
void build_context_menu(const xaml::ElementPtr& element, const std::shared_ptr<TaskButtonItem>& group,
                        bool from_keyboard);

// Where the list opens for a bar at that edge: on the screen's side.
std::uint8_t placement_for(zq_settings::AppBarEdge edge);

}  // namespace group_menu
