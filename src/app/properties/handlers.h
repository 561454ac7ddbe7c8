#pragma once
// The properties window's handlers beyond its bindings: OK, reset to the
// defaults, profiles (save, load, delete), autostart, the portable switch,
// the Quick Launch folder, the notification-area window, links and the
// themes folder, the Win+number hotkey warning, and the re-selection of the
// enumeration combo boxes.
//
// What reaches outside the program (the data folder, the executable's path,
// the Run key, the portable switch and the restart, the shell, the folder
// dialog, the notification-area window) goes through the thread's
// `Environment`, so that tests can stand in for it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/properties/profiles.h"
#include "xaml/tree/tree.h"

class PropertiesWindow;
typedef struct HWND__* HWND;

namespace properties_window {

struct Environment {
    std::function<std::string()> data_folder;
    std::function<std::string()> exe_path;
    // The Run key under HKEY_CURRENT_USER.
    std::string run_key;
    // The running process's portable mode.
    std::function<bool()> is_portable;
    // Switches portable mode; none on success, else the error text.
    std::function<std::optional<std::string>(bool on)> set_portable;
    // Where the data goes when portable mode is switched on or off.
    std::function<std::string(bool on)> portable_target;
    // Started (from posted work) after a successful switch: a new instance
    // on the given data folder (the switch's target), then this one quits.
    std::function<void(const std::string& data_folder)> restart_and_quit;
    // Opens a document, folder or link through the shell.
    std::function<bool(std::string_view target)> shell_execute;
    std::function<std::optional<std::string>(HWND owner, std::string_view title, std::string_view start)> pick_folder;
    // Opens (or raises) the notification-area window next to this one; false
    // when there is none to open.
    std::function<bool(const std::shared_ptr<PropertiesWindow>&)> open_notification_properties;
};
const Environment& environment();
// Parts left empty keep the system's. Per thread.
void set_environment_for_thread(Environment environment);

// Runs the handler of that name; false for a name it does not know.
bool run_named_handler(const std::shared_ptr<PropertiesWindow>& window, std::string_view handler,
                       const xaml::ElementPtr& sender, xaml::EventArgs& args);

// At opening: the autostart and portable check boxes from the registry and
// the process, and the profiles list.
void apply_opening_state(const std::shared_ptr<PropertiesWindow>& window);
// The autostart check box and its tooltip (in the current language) from
// the registry.
void show_autostart_state(const std::shared_ptr<PropertiesWindow>& window);

// Rebuilds `cboProfiles` from the profile folders (first entry selected).
void fill_profiles(const std::shared_ptr<PropertiesWindow>& window);
// The entry selected in `cboProfiles`.
std::optional<profiles::ProfileEntry> selected_profile(const std::shared_ptr<PropertiesWindow>& window);

// When the combo box has no selected item, selects the item at the index.
void select_item_if_none(const xaml::ElementPtr& combo, std::int32_t index);

// The bar's New Toolbar command: a folder chosen in the folder dialog
// (owned by the bar, starting at the folder toolbar's folder) becomes the
// folder toolbar's.
void choose_folder_toolbar(HWND owner);

// Whether a link may be opened with the shell: an absolute "https" URI.
bool is_web_link(std::string_view uri);

// The address the clock-format help button opens.
inline constexpr std::string_view clock_format_help =
    "https://learn.microsoft.com/dotnet/standard/base-types/custom-date-and-time-format-strings";

}  // namespace properties_window
