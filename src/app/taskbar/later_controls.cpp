#include "app/taskbar/later_controls.h"

#include "app/core/app_records.h"
#include "app/desktops/switcher_buttons.h"
#include "app/desktops/virtual_desktops.h"
#include "app/properties/handlers.h"
#include "app/properties/properties_window.h"
#include "app/search/search_window.h"
#include "app/start/floating_start_button.h"
#include "app/sysicons/notification_properties_window.h"
#include "app/taskbar/taskbar.h"
#include "app/tasks/task_list.h"
#include "app/toolbars/folder_menu.h"
#include "app/tray/notify_icon_list.h"
#include "xaml/types/types.h"

// Every body here does nothing until its part comes; the task list, the
// notification-area list, the desktop switcher, the start button, the folder
// toolbar, the properties window and the notification properties window are
// there already.

namespace taskbar::later {

void on_bar_control(const xaml::ElementPtr& element, Taskbar&) {
    // The first matching type wins: the task list, the notification-area
    // list, the show-desktop button.
    if (types::is_subtype_named(element->type_id(), "Tallowin.Controls.TaskList")) {
        TaskList::bind(element);
        return;
    }
    if (types::is_subtype_named(element->type_id(), "Tallowin.Controls.NotifyIconList")) {
        notify_icon_list::on_loaded(element);
        return;
    }
}
void attach_desktop_switcher(const xaml::ElementPtr& panel, const std::shared_ptr<AppServices>& services) {
    if (services) virtual_desktops::attach_desktop_switcher(panel, services->virtual_desktops);
}

bool on_current_desktop(HWND window) {
    const auto desktops = virtual_desktops::VirtualDesktops::instance();
    return !desktops || desktops->is_visible_on_current(window);
}

void set_start_button_autohide_opacity(const xaml::ElementPtr& start_button, bool visible) {
    start_button::set_autohide_opacity(start_button, visible);
}
void set_start_button_floating_z_order(const xaml::ElementPtr& start_button, bool on_top) {
    start_button::set_floating_z_order(start_button, on_top);
}
void update_start_button_floating_position(const xaml::ElementPtr& start_button) {
    start_button::update_floating_position(start_button);
}

bool toggle_known_folder_toolbar(std::string_view name) {
    toolbar::toggle_known_folder_toolbar(name);
    return true;
}
bool switch_folder_toolbar_off() {
    toolbar::set_folder_toolbar_path("");
    return true;
}
bool choose_folder_toolbar(Taskbar& taskbar) {
    const host::HostWindowPtr host = taskbar.host();
    properties_window::choose_folder_toolbar(host ? host->hwnd() : nullptr);
    return true;
}
bool show_folder_menu(const xaml::ElementPtr& button, Taskbar& taskbar) {
    toolbar::show_folder_menu(button, taskbar);
    return true;
}
bool open_properties_window(Taskbar& taskbar) {
    const host::HostWindowPtr host = taskbar.host();
    const double scale = host ? host->state()->scale : 1.0;
    return properties_window::open_or_raise(taskbar.services(), taskbar.screen(), scale);
}
// The properties window opens (or comes forward) first on the bar's
// screen, and the notification window over it.
bool open_notification_properties(Taskbar& taskbar) {
    if (!open_properties_window(taskbar)) return false;
    const std::shared_ptr<PropertiesWindow> window = properties_window::open_window();
    return window && properties_window::environment().open_notification_properties(window);
}
bool show_search_window(const std::shared_ptr<AppServices>& services) {
    search_window::show(services);
    return true;
}

}  // namespace taskbar::later
