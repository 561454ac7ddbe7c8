// The properties window's handlers: buttons, check boxes, links and the
// re-selection of its combo boxes.

#include "app/properties/handlers.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/core/app.h"
#include "app/core/app_records.h"
#include "app/core/portable.h"
#include "app/properties/autostart.h"
#include "app/properties/folder_picker.h"
#include "app/properties/message_boxes.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "app/sysicons/notification_properties_window.h"
#include "app/taskbar/taskbar.h"
#include "app/toolbars/folder_menu.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/version.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/controls/selection.h"
#include "xaml/styling/resources.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace properties_window {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using zq_settings::SettingId;

using xaml::ids;

// Every member reaches the real system: the path helpers, the portable switch, the taskbar's
// restart, the shell and the folder dialog; set_environment_for_thread starts from this and
// replaces parts of it.
Environment system_environment() {
    Environment e;
    e.data_folder = [] { return paths::data_folder(); };
    e.exe_path = [] { return paths::exe_path(); };
    e.run_key = std::string(autostart::run_key);
    e.is_portable = [] { return paths::is_portable(); };
    e.set_portable = [](bool on) { return portable::set_portable(on); };
    e.portable_target = [](bool on) { return portable::target_folder(portable::process_folders(), on); };
    e.restart_and_quit = [](const std::string& data_folder) {
        // The running instance quits only when the new one could be started; a failed restart
        // leaves this one running on its old data folder.
        if (taskbar::restart_program(data_folder)) app::quit_once();
    };
    e.shell_execute = [](std::string_view target) { return ShellHelper::shell_execute(target, ""); };
    e.pick_folder = [](HWND owner, std::string_view title, std::string_view start) {
        return folder_picker::pick_folder(owner, title, start);
    };
    // Over the properties window, on its screen.
    e.open_notification_properties = [](const std::shared_ptr<PropertiesWindow>& window) {
        // No window or no services: false, so the caller only logs that the notification-area
        // window is not there.
        if (!window || !window->services) return false;
        // The host's window handle places the notification window over this one; without a host
        // the placement has no owner.
        const HWND over = window->window && window->window->host() ? window->window->host()->hwnd() : nullptr;
        return notification_properties::open(window->services->tray, notification_properties::Placement{over, nullptr});
    };
    return e;
}

// One slot per thread, never freed; the first call on a thread fills it with the system's
// environment.
Environment& environment_slot() {
    static tlx::PerThread<Environment> slots;
    Environment& slot = slots.get_or_leaked();
    // An empty `data_folder` marks a slot never filled; a slot set by set_environment_for_thread
    // always has one, since that starts from the system's.
    if (!slot.data_folder) slot = system_environment();
    return slot;
}

// The entries behind `cboProfiles`: item i is entry i.
struct ProfileList {
    // Filled by fill_profiles and read by selected_profile; the combo box's selected index is an
    // index into this vector, so both must be rebuilt together.
    std::vector<profiles::ProfileEntry> entries;
};

// Null when there is no window or no host window object, so a message box then has no owner.
HWND owner_of(const std::shared_ptr<PropertiesWindow>& window) {
    return window && window->window ? window->window->host()->hwnd() : nullptr;
}

// Whether the window is still the thread's open one: a message box runs a
// modal loop in which the window may be closed.
bool still_open(const std::shared_ptr<PropertiesWindow>& window) {
    return window && open_window() == window && window->window && !window->window->closing();
}



// False for a null element and for a value that is not a boolean, such as an unset one.
bool is_checked(const ElementPtr& element) {
    return element && Element::get_value(element, ids().toggle_button_is_checked).as_bool().value_or(false);
}

// ---- the enumeration combo boxes ----

std::optional<std::int32_t> reselection_index(std::string_view handler, const zq_settings::Settings& s) {
    // Count 1 is item 0, 2 is item 1, 3 is item 2: the list starts at one; counts below 2 all map
    // to item 0.
    const auto count_index = [](std::int32_t count) { return count >= 2 ? count - 1 : 0; };
    // The enumerations map straight to item indexes: enum value 0 is the first item. A name not
    // listed here gives none, and run_named_handler then tries its other handlers.
    if (handler == "CboEdgeSelect_SelectionChanged") return static_cast<std::int32_t>(s.edge);
    if (handler == "CboRowCount_SelectionChanged") return count_index(s.row_count);
    if (handler == "CboTaskGrouping_SelectionChanged") return static_cast<std::int32_t>(s.task_button_grouping);
    if (handler == "CboMiddleMouseAction_SelectionChanged") return static_cast<std::int32_t>(s.task_middle_click_action);
    if (handler == "CboTaskWheelAction_SelectionChanged") return static_cast<std::int32_t>(s.task_wheel_action);
    if (handler == "CboInvertIconsMode_SelectionChanged") return static_cast<std::int32_t>(s.invert_icons_mode);
    if (handler == "CboClockAction_SelectionChanged") {
        const auto action = static_cast<std::int32_t>(s.clock_click_action);
        // Clock actions 2 and 3 fall back to item 0 below Windows 10: action 3 with major version
        // 6 selects item 0, the same action on 10 selects item 3.
        return (action == 2 || action == 3) && winhelpers::windows_version().major < 10 ? 0 : action;
    }
    if (handler == "CboDesktopCount_SelectionChanged") return count_index(s.virtual_desktop_count);
    if (handler == "CboMultiMonMode_SelectionChanged") return static_cast<std::int32_t>(s.multi_mon_mode);
    return std::nullopt;
}

// Leaving "Windows default" (the first entry) for one of the program's own
// Win+number actions takes Windows' hotkeys over: the user is told once per
// such choice. Selections made while the window is being built, and a
// selection lost with its item list (a language change), do not count.
void choose_win_number_action(const std::shared_ptr<PropertiesWindow>& window, const ElementPtr& combo,
                              const xaml::EventArgs& args) {
    // A window that is not the thread's open one, as while it is being built, gives no warning.
    if (!combo || open_window() != window) return;
    const Value selected = Element::get_value(combo, ids().selector_selected_item);
    // No selected item, as after a language change replaced the items: the setting's item is
    // selected again, with no warning.
    if (selected.is_null() || selected.is_unset()) {
        select_item_if_none(combo, static_cast<std::int32_t>(zq_settings::get().win_num_hotkeys_action));
        return;
    }
    const xaml::ValueList items = Element::items(combo);
    // With no items there is no "Windows default" to compare with.
    if (items.empty()) return;
    const auto change = args.payload.downcast_object<controls::SelectionChangedItems>();
    // Only a change whose removed item is the first one warns: a first selection removes nothing,
    // and a move between two of the program's actions removes another item.
    if (!change || change->removed.empty() || !Value::equals(change->removed.front(), items.front())) return;
    PropertiesWindow::show_hotkey_warning(window);
}

// ---- resetting ----

void reset_to_defaults(const std::shared_ptr<PropertiesWindow>& window) {
    // Any answer, including No, ends with the profile list rebuilt while the window is open.
    const Environment& env = environment();
    // The question's text is the dictionary's own, line breaks and all.
    const std::optional<std::string> question = resources::find_string("reset_to_defaults_confirm");
    // MB_DEFBUTTON2 makes No the default, so Enter does not reset.
    const int answer = message_box(owner_of(window),
                                   question ? *question : "Reset all Tallowix settings to their defaults?",
                                   MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
    if (answer == IDYES) {
        const zq_settings::Settings defaults = zq_settings::Settings::defaults();
        zq_settings::SettingsEdit edit;
        // Each setting is compared with the edit's current value, so only the settings that differ
        // from their defaults go into the edit.
        for (std::size_t i = 0; i < zq_settings::setting_count; ++i) {
            const SettingId id = zq_settings::setting_id(i);
            auto value = defaults.get_value(id);
            if (value && *value != edit.settings().get_value(id)) edit.set_value(id, std::move(*value));
        }
        // Settings that are the defaults already need no way back, and
        // keep the one to the settings before the last reset.
        auto kept = edit.changes().empty() ? tlx::Result<void>{}
                                           : profiles::save_restore_point(env.data_folder(), profiles::before_reset);
        // Without the restore point nothing is changed: the settings stay as they were.
        if (!kept.ok()) {
            logging::log(logging::warning, fmt::format("Properties: Not resetting: {}", kept.error().message));
            show_warning(owner_of(window), "reset_failed",
                         "Nothing was reset: the current settings could not be kept first:\n{0}",
                         kept.error().message);
        } else {
            // The update is made only when at least one setting differs, so listeners hear of real
            // changes only.
            if (!edit.changes().empty()) zq_settings::update(std::move(edit));
            logging::log(logging::info, "Properties: All settings reset to their defaults");
        }
    }
    // The box's modal loop may have closed the window; when it is still open the list shows the
    // new "before reset" restore point.
    if (still_open(window)) fill_profiles(window);
}

// ---- portable mode ----

void switch_portable(const std::shared_ptr<PropertiesWindow>& window, const ElementPtr& box) {
    // Compares the box's new state with the running process's mode, not with any setting.
    const Environment& env = environment();
    const bool wanted = is_checked(box);
    const bool current = env.is_portable();
    // When the box already shows the process's mode, as after put_back, nothing is asked or
    // switched.
    if (wanted == current) return;
    // Puts the box back to the process's mode after a No or a failed switch, so the box never
    // shows a mode that is not in force.
    const auto put_back = [&] {
        if (box) set_local(box, ids().toggle_button_is_checked, Value::boolean(current));
    };
    if (!confirm_portable_switch(owner_of(window), wanted, env.portable_target(wanted))) {
        put_back();
        return;
    }
    // set_portable returns the error text on failure and none on success.
    if (const std::optional<std::string> failed = env.set_portable(wanted)) {
        logging::log(logging::error, fmt::format("Portable: {}", *failed));
        show_warning(owner_of(window), "portable_failed", "Tallowix cannot keep its data there:\n{0}", *failed);
        put_back();
        return;
    }
    // The new instance uses the folder the data went to, also when this run
    // was given another one.
    dispatcher::post([restart = env.restart_and_quit, folder = env.portable_target(wanted)] { restart(folder); });
}

// ---- profiles ----

std::string profile_name_text(const std::shared_ptr<PropertiesWindow>& window) {
    // The trimmed text of the name box; empty when the box is missing or its text is not a string.
    const ElementPtr box = Element::lookup_name(window->root, "txtProfileName");
    if (!box) return {};
    const Value text = Element::get_value(box, ids().text_box_text);
    return text.as_string() ? std::string(xaml::lex::trim(*text.as_string())) : std::string();
}

void save_profile(const std::shared_ptr<PropertiesWindow>& window) {
    const Environment& env = environment();
    const std::string name = profile_name_text(window);
    // An empty or blank name saves nothing and shows no message.
    if (name.empty()) return;
    // Asks before replacing; No is the default, and any answer other than Yes saves nothing.
    if (profiles::exists(env.data_folder(), name)) {
        const std::string question =
            with_argument(localized_text("profile_replace", "A profile named \"{0}\" exists. Replace it?"), name);
        if (message_box(owner_of(window), question, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
    }
    if (auto saved = profiles::save(env.data_folder(), name); !saved.ok()) {
        logging::log(logging::warning, fmt::format("Profiles: Unable to save {}: {}", name, saved.error().message));
        show_warning(owner_of(window), "profile_save_failed", "The profile could not be saved:\n{0}",
                     saved.error().message);
        return;
    }
    // The message box may have closed the window meanwhile: the name box is cleared and the list
    // rebuilt only while it is still open.
    if (!still_open(window)) return;
    if (const ElementPtr box = Element::lookup_name(window->root, "txtProfileName"))
        Element::set_current_value(box, ids().text_box_text, Value::string(""));
    fill_profiles(window);
}

void load_profile(const std::shared_ptr<PropertiesWindow>& window) {
    const Environment& env = environment();
    const std::optional<profiles::ProfileEntry> entry = selected_profile(window);
    if (!entry) return;
    // Restore points give back every setting; a profile loads only the taskbar setup unless the
    // question below is answered Yes.
    bool every_setting = entry->automatic;
    if (profiles::is_old_restore_point(env.data_folder(), *entry)) {
        const std::string question = with_argument(
            localized_text("profile_old_restore_point",
                           "\"{0}\" may be a restore point saved by an older version of Tallowin or Tallowix.\n\n"
                           "Yes: give back every setting, including tray icon choices, desktop rules and icon-only "
                           "programs.\nNo: load it as a profile (the taskbar setup only)."),
            entry->name);
        const int answer = message_box(owner_of(window), question, MB_ICONQUESTION | MB_YESNOCANCEL);
        // Cancel, or a box that could not be shown (0), loads nothing.
        if (answer != IDYES && answer != IDNO) return;
        every_setting = answer == IDYES;
    }
    if (auto loaded = profiles::load(env.data_folder(), *entry, every_setting); !loaded.ok()) {
        logging::log(logging::warning,
                     fmt::format("Profiles: Unable to load {}: {}", entry->name, loaded.error().message));
        show_warning(owner_of(window), "profile_load_failed", "The profile was not loaded:\n{0}",
                     loaded.error().message);
    }
    // The list is rebuilt after any load attempt, so a restore point written by the load shows at
    // once.
    if (still_open(window)) fill_profiles(window);
}

void delete_profile(const std::shared_ptr<PropertiesWindow>& window) {
    const std::optional<profiles::ProfileEntry> entry = selected_profile(window);
    if (!entry) return;
    // Deleting a restore point warns that the last reset or load can then not be undone.
    const std::string question =
        entry->automatic
            ? with_argument(localized_text("restore_point_delete_confirm",
                                           "Delete the restore point \"{0}\"?\n\nWithout it, the last reset or "
                                           "profile load cannot be undone."),
                            entry->name)
            : with_argument(localized_text("profile_delete_confirm", "Delete the profile \"{0}\"?"), entry->name);
    if (message_box(owner_of(window), question, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
    // A failed delete is only logged; the list is rebuilt in either case.
    if (auto deleted = profiles::delete_file(environment().data_folder(), *entry); !deleted.ok())
        logging::log(logging::warning,
                     fmt::format("Profiles: Unable to delete {}: {}", entry->name, deleted.error().message));
    else
        logging::log(logging::info, fmt::format("Profiles: Deleted {}", entry->path));
    if (still_open(window)) fill_profiles(window);
}

// ---- folders and links ----

void choose_quick_launch_folder(const std::shared_ptr<PropertiesWindow>& window) {
    // A missing title key gives an empty title, which leaves the dialog's own.
    const std::optional<std::string> title = resources::find_string("quick_launch_folder");
    // The dialog starts at the current Quick Launch folder, read from the settings at the time of
    // the click.
    const std::string start = zq_settings::with([](const zq_settings::Settings& s) { return s.quick_launch_path; });
    const std::optional<std::string> chosen = environment().pick_folder(owner_of(window), title.value_or(""), start);
    // A cancelled dialog, or one that gave no file-system path, leaves the setting as it was.
    if (!chosen) return;
    zq_settings::SettingsEdit edit;
    edit.set_quick_launch_path(*chosen);
    // Choosing the folder already set makes no change, so no update is sent.
    if (!edit.changes().empty()) zq_settings::update(std::move(edit));
}

void open_themes_folder() {
    // The folder is created first so the shell opens an existing folder; a failure to create it is
    // ignored and the shell is still asked.
    const std::string folder = paths::join(environment().data_folder(), "Themes");
    (void)files::create_folders(folder);
    environment().shell_execute(folder);
}

void navigate(xaml::EventArgs& args) {
    // Marked handled in every case, refused links included.
    args.handled = true;
    const std::string* uri = args.payload.as_string();
    if (!uri) return;
    // Only links that pass is_web_link reach the shell; any other is logged and dropped.
    if (!is_web_link(*uri)) {
        logging::log(logging::warning, fmt::format("PropertiesWindow: Not opening {}: only https links open", *uri));
        return;
    }
    environment().shell_execute(*uri);
}

}  // namespace

// The calling thread's environment, filled with the system's on first use.
const Environment& environment() { return environment_slot(); }

// Starts from the system's environment; each member given replaces it, and an empty member, or an
// empty run_key, keeps the system's.
void set_environment_for_thread(Environment given) {
    Environment e = system_environment();
    if (given.data_folder) e.data_folder = std::move(given.data_folder);
    if (given.exe_path) e.exe_path = std::move(given.exe_path);
    if (!given.run_key.empty()) e.run_key = std::move(given.run_key);
    if (given.is_portable) e.is_portable = std::move(given.is_portable);
    if (given.set_portable) e.set_portable = std::move(given.set_portable);
    if (given.portable_target) e.portable_target = std::move(given.portable_target);
    if (given.restart_and_quit) e.restart_and_quit = std::move(given.restart_and_quit);
    if (given.shell_execute) e.shell_execute = std::move(given.shell_execute);
    if (given.pick_folder) e.pick_folder = std::move(given.pick_folder);
    if (given.open_notification_properties) e.open_notification_properties = std::move(given.open_notification_properties);
    // The whole slot is replaced, so parts set by an earlier call and left empty now go back to
    // the system's.
    environment_slot() = std::move(e);
}

// Falls back to the English title when the dictionary has none; a cancelled dialog leaves the
// folder toolbar's path unchanged.
void choose_folder_toolbar(HWND owner) {
    const std::optional<std::string> title = resources::find_string("new_toolbar_title");
    const std::optional<std::string> chosen =
        environment().pick_folder(owner, title.value_or("New Toolbar"), toolbar::folder_toolbar_path());
    if (chosen) toolbar::set_folder_toolbar_path(*chosen);
}

bool is_web_link(std::string_view uri) {
    if (!xaml::lex::starts_with_ci(uri, "https://") || uri.size() <= 8) return false;
    // No blanks or control characters: the text goes to the shell whole.
    return std::none_of(uri.begin(), uri.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '"'; });
}

// Never replaces an existing selection.
void select_item_if_none(const ElementPtr& combo, std::int32_t index) {
    if (!combo || [&] { const Value v = Element::get_value(combo, ids().selector_selected_item); return !v.is_null() && !v.is_unset(); }()) return;
    const xaml::ValueList items = Element::items(combo);
    // A negative index or one past the last item, as with an empty list, selects nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
    // Selects by setting the selected value to the item, not the selected index.
    set_local(combo, ids().selector_selected_value, items[static_cast<std::size_t>(index)]);
}

void fill_profiles(const std::shared_ptr<PropertiesWindow>& window) {
    const ElementPtr combo = Element::lookup_name(window->root, "cboProfiles");
    if (!combo) return;
    // Creates the list attached to the combo box on its first fill; later fills reuse it.
    auto list = Element::attachment_or_default<ProfileList>(combo);
    // User profiles come first, then restore points, each newest first; the items below are the
    // names in the same order.
    list->entries = profiles::entries(environment().data_folder());
    xaml::ValueList items;
    for (const profiles::ProfileEntry& entry : list->entries) items.push_back(Value::string(entry.name));
    const bool any = !items.empty();
    set_local(combo, ids().items_control_items, Value::array(std::move(items)));
    // Selects the first entry, or index -1 when there is none.
    set_local(combo, ids().selector_selected_index, Value::int32(any ? 0 : -1));
}

std::optional<profiles::ProfileEntry> selected_profile(const std::shared_ptr<PropertiesWindow>& window) {
    const ElementPtr combo = Element::lookup_name(window->root, "cboProfiles");
    if (!combo) return std::nullopt;
    // The entry is checked against the attached list, so an index with no list or out of its range
    // gives none, as does -1.
    const auto list = Element::attachment<ProfileList>(combo);
    const std::optional<std::int32_t> index = index_value(Element::get_value(combo, ids().selector_selected_index));
    if (!list || !index || *index < 0 || static_cast<std::size_t>(*index) >= list->entries.size()) return std::nullopt;
    return list->entries[static_cast<std::size_t>(*index)];
}

void show_autostart_state(const std::shared_ptr<PropertiesWindow>& window) {
    const Environment& env = environment();
    if (const ElementPtr box = Element::lookup_name(window->root, "cbAutoStart")) {
        // The state is read from the registry's Run key for this executable each time, not from
        // the settings.
        const autostart::CheckBoxState state = autostart::check_box_state(env.exe_path(), env.run_key);
        set_local(box, ids().toggle_button_is_checked, Value::boolean(state.checked));
        // A null tooltip clears one left from before.
        set_local(box, ids().framework_element_tool_tip, state.tooltip ? Value::string(*state.tooltip) : Value::null());
    }
}

// Called when the window opens: the autostart box, the portable box from the running process, then
// the profile list.
void apply_opening_state(const std::shared_ptr<PropertiesWindow>& window) {
    const Environment& env = environment();
    show_autostart_state(window);
    if (const ElementPtr box = Element::lookup_name(window->root, "cbPortable"))
        set_local(box, ids().toggle_button_is_checked, Value::boolean(env.is_portable()));
    fill_profiles(window);
}

bool run_named_handler(const std::shared_ptr<PropertiesWindow>& window, std::string_view handler,
                       const ElementPtr& sender, xaml::EventArgs& args) {
    // With no window the name counts as handled and nothing runs.
    if (!window) return true;
    // The Win+number combo box is checked before reselection_index, which has no entry for it.
    if (handler == "CboWinNumHotkeysAction_SelectionChanged") {
        choose_win_number_action(window, sender, args);
    } else if (const auto index = reselection_index(handler, zq_settings::get())) {
        select_item_if_none(sender, *index);
    } else if (handler == "OK_OnClick") {
        // SendMessageW closes the host window at once; a window already closing is not sent a
        // second close.
        if (window->window && !window->window->closing()) SendMessageW(owner_of(window), WM_CLOSE, 0, 0);
    } else if (handler == "ResetToDefaults_OnClick") {
        reset_to_defaults(window);
    } else if (handler == "CbAutoStart_OnChecked") {
        const Environment& env = environment();
        // Writes the Run key from the box's new state, checked or not.
        autostart::set_autostart(is_checked(sender), env.exe_path(), env.run_key);
    } else if (handler == "CbPortable_OnChecked") {
        switch_portable(window, sender);
    } else if (handler == "ProfileSave_OnClick") {
        save_profile(window);
    } else if (handler == "ProfileLoad_OnClick") {
        load_profile(window);
    } else if (handler == "ProfileDelete_OnClick") {
        delete_profile(window);
    } else if (handler == "SetQuickLaunchLocation_OnClick") {
        choose_quick_launch_folder(window);
    } else if (handler == "CustomizeNotifications_OnClick") {
        // A missing notification-area window is only logged, at debug level.
        if (!environment().open_notification_properties(window))
            logging::log(logging::debug, "PropertiesWindow: The notification area's window is not there yet");
    } else if (handler == "ClockFormatHelpButton_Click") {
        environment().shell_execute(clock_format_help);
    } else if (handler == "Hyperlink_RequestNavigate") {
        navigate(args);
    } else if (handler == "OpenCustomThemesFolder_OnClick") {
        open_themes_folder();
    } else {
        // Any name not listed above: false, so the caller may run it elsewhere.
        return false;
    }
    return true;
}

}  // namespace properties_window
