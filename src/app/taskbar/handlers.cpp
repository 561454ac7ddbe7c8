// The handlers the bar's view names: the bar's own reactions and the
// commands of its two context menus; copying the date and time, and
// restarting the program.

#include <windows.h>

#include <fmt/format.h>

#include "app/command_line.h"
#include "app/core/app.h"
#include "app/core/watchdog.h"
#include "app/presentation/datetime_format.h"
#include "app/presentation/datetime_info.h"
#include "app/presentation/message_box.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/taskbar.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/tree/event_args.h"

namespace taskbar {

namespace {

// Unhandled names are only logged at debug level; the user sees nothing.
void not_implemented(std::string_view handler) {
    logging::log(logging::debug, fmt::format("Taskbar: handler {} is not implemented yet", handler));
}

// A program of the system folder, by its full path.
std::string system_program(std::string_view name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A result of 0 means failure, and a result of MAX_PATH or more means the buffer was too
    // small; either way the bare name is returned for the shell to resolve.
    if (length == 0 || length >= MAX_PATH) return std::string(name);
    return paths::join(tlx::to_utf8(std::wstring_view(folder, length)), name);
}

void start_system_program(std::string_view name) {
    environment().shell_execute(system_program(name), "");
}

std::string user_locale_name() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    // The length includes the terminating null, so 1 or less means failure or an empty name, and
    // en-US is used instead.
    if (length <= 1) return "en-US";
    // The terminating null is dropped before conversion.
    return tlx::to_utf8(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
}

}  // namespace

std::string current_date_time_text() {
    const datetime::DateTime now = datetime::DateTime::now();
    const datetime::DateTimeFormat format = datetime::DateTimeFormat::from_locale(user_locale_name());
    // The locale's "D" and "T" patterns are joined with a single space.
    return datetime::format(now, "D", format) + " " + datetime::format(now, "T", format);
}

void Taskbar::run_handler(std::string_view handler) {
    run_handler(handler, xaml::EventArgs{});
}

void Taskbar::run_handler(std::string_view handler, const xaml::EventArgs& args) {
    // Once the bar is closed, every handler is ignored.
    if (closed_) return;
    // Reads one boolean setting, chosen by member pointer, inside a single settings access.
    const auto bool_setting = [](bool zq_settings::Settings::*field) {
        return zq_settings::with([field](const zq_settings::Settings& s) { return s.*field; });
    };
    if (handler == "Taskbar_OnLocationChanged" || handler == "Taskbar_OnSizeChanged") {
        // Only the bar on the primary screen syncs the tray window rectangle.
        if (appbar_->screen().is_primary) sync_tray_window_rect();
        if (const xaml::ElementPtr button = xaml::Element::lookup_name(root_, "StartButton"))
            later::update_start_button_floating_position(button);
    } else if (handler == "Taskbar_OnMouseLeftButtonDown") {
        // A locked bar never installs the drag hook.
        if (!bool_setting(&zq_settings::Settings::lock_taskbar)) {
            // Decided from where the button went down: the pointer may have
            // moved on by the time the handler runs.
            const auto [x, y] = screen_point(args);
            start_mouse_drag_hook(x, y);
        }
    } else if (handler == "Taskbar_MouseMove") {
        // The cursor shape is re-evaluated on each move over the bar.
        update_cursor();
    } else if (handler == "ContextMenu_Opened") {
        // The restart item shows only when Shift is held as the menu opens and show_exit_menu_item
        // is on.
        const bool shown = environment().shift_down() && bool_setting(&zq_settings::Settings::show_exit_menu_item);
        set_element_visible(root_, "RestartMenuItem", shown);
    } else if (handler == "DesktopToolbarMenuItem_OnClick") {
        // The later:: helpers return false when their feature is absent, and the handler then
        // falls back to the debug log.
        if (!later::toggle_known_folder_toolbar("Desktop")) not_implemented(handler);
    } else if (handler == "LinksToolbarMenuItem_OnClick") {
        if (!later::toggle_known_folder_toolbar("Links")) not_implemented(handler);
    } else if (handler == "FolderToolbarMenuItem_OnClick") {
        if (!later::switch_folder_toolbar_off()) not_implemented(handler);
    } else if (handler == "NewToolbarMenuItem_OnClick") {
        if (!later::choose_folder_toolbar(*this)) not_implemented(handler);
    } else if (handler == "FolderToolbarButton_OnClick") {
        const xaml::ElementPtr button = xaml::Element::lookup_name(root_, "FolderToolbarButton");
        // If no button of that name exists, the handler does nothing and logs nothing.
        if (button && !later::show_folder_menu(button, *this)) not_implemented(handler);
    } else if (handler == "SetTimeMenuItem_OnClick") {
        start_system_program("timedate.cpl");
    } else if (handler == "CopyDateTimeMenuItem_OnClick") {
        ShellHelper::set_clipboard_text(environment().date_time_text());
    } else if (handler == "CustomizeNotificationsMenuItem_OnClick") {
        if (!later::open_notification_properties(*this)) not_implemented(handler);
    } else if (handler == "TaskManagerMenuItem_OnClick") {
        start_system_program("taskmgr.exe");
    } else if (handler == "PropertiesMenuItem_OnClick") {
        if (!later::open_properties_window(*this)) not_implemented(handler);
    } else if (handler == "SearchWindowsMenuItem_OnClick") {
        if (!later::show_search_window(services_)) not_implemented(handler);
    } else if (handler == "RestartMenuItem_Click") {
        // The program quits only when the new instance has started; otherwise restart_program has
        // already warned the user and this instance keeps running.
        if (restart_program()) app::quit_once();
    } else if (handler == "ExitMenuItem_OnClick") {
        app::quit_once();
    } else {
        // "UpdateAvailableMenuItem_OnClick" too: no update check runs yet,
        // and nothing shows its item.
        not_implemented(handler);
    }
}

std::wstring restart_command_line(std::string_view exe, const std::optional<std::string>& data_folder) {
    // The executable path is always quoted, and the data folder is quoted by quote_argument when
    // present.
    std::wstring line = L"\"" + tlx::to_wide(exe) + L"\"";
    if (data_folder) line += L" --data-dir " + watchdog::quote_argument(tlx::to_wide(*data_folder));
    return line;
}

std::optional<std::string> start_new_instance(const std::optional<std::string>& data_folder) {
    const std::string exe = paths::exe_path();
    // An empty path means the lookup failed, and GetLastError supplies the reason for the message.
    if (exe.empty())
        return fmt::format("Unable to find Tallowix executable: {}", files::system_error_text(GetLastError()));
    // Without a folder of the caller's, the new instance runs on this run's
    // data folder when one was given.
    const bool given = command_line::option_value(command_line::process_arguments(), "--data-dir").has_value();
    const std::optional<std::string> folder =
        data_folder ? data_folder : given ? std::optional(paths::data_folder()) : std::nullopt;
    const std::wstring line = restart_command_line(exe, folder);
    const std::uint32_t error = environment().start_process(exe, line);
    // A zero result from start_process means success, reported as no message.
    if (error == 0) return std::nullopt;
    return fmt::format("Unable to restart Tallowix: {}", files::system_error_text(error));
}

bool restart_program(const std::optional<std::string>& data_folder) {
    const std::optional<std::string> message = start_new_instance(data_folder);
    // On failure the error is logged and shown in an ownerless warning box, and false tells the
    // caller not to quit.
    if (!message) return true;
    logging::log(logging::error, *message);
    message_box::show(nullptr, *message + "\r\n\r\nTallowix keeps running.", "Tallowix", MB_ICONWARNING);
    return false;
}

}  // namespace taskbar
