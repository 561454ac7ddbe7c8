#pragma once
// The calls a taskbar makes into controls and windows that later parts of
// the program bring: the task list, the notification-area list, the start
// and show-desktop buttons, the desktop switcher, the toolbars, the
// properties, notification-properties and search windows and the folder
// picker. Each stands in its place and does nothing until its part comes
// (the part then replaces its body here). The commands answer whether they
// did anything, so that a menu item whose window is not there yet says so
// in the log. The notification-properties window is there already: until
// the properties window comes it opens on its own.

#include <memory>
#include <string_view>

#include "xaml/tree/tree.h"

struct AppServices;
typedef struct HWND__* HWND;

namespace taskbar {

class Taskbar;

namespace later {

// Run for every element of a new bar's view: a task list is bound, a
// notification-area list and a show-desktop button are set up (the list is
// there already).
void on_bar_control(const xaml::ElementPtr& element, Taskbar& taskbar);
// The desktop switcher's buttons, their menu and their subscriptions.
void attach_desktop_switcher(const xaml::ElementPtr& panel, const std::shared_ptr<AppServices>& services);

// Whether the window is on the current virtual desktop (always, while the
// program's virtual desktops are off).
bool on_current_desktop(HWND window);

// The start button while the bar slides, beside full-screen programs and
// when the bar moved.
void set_start_button_autohide_opacity(const xaml::ElementPtr& start_button, bool visible);
void set_start_button_floating_z_order(const xaml::ElementPtr& start_button, bool on_top);
void update_start_button_floating_position(const xaml::ElementPtr& start_button);

// Commands of the bar's menus; false while the part is not there.
bool toggle_known_folder_toolbar(std::string_view name);
bool switch_folder_toolbar_off();
bool choose_folder_toolbar(Taskbar& taskbar);
bool show_folder_menu(const xaml::ElementPtr& button, Taskbar& taskbar);
bool open_properties_window(Taskbar& taskbar);
bool open_notification_properties(Taskbar& taskbar);
bool show_search_window(const std::shared_ptr<AppServices>& services);

}  // namespace later

}  // namespace taskbar
