#pragma once
// Starting with Windows: the value "Tallowin" of the current user's Run key
// holds the quoted path of the executable. The "Start with Windows" check
// box is no setting: its state is read from the registry each time the
// properties window opens and written back when the user changes it.
//
// A value that names another program, or another copy of this one, is never
// deleted: the check box shows it unchecked with a tooltip naming that path.
// Values of the wrong type or longer than 2048 bytes count as absent.

#include <optional>
#include <string>
#include <string_view>

namespace autostart {

// The key under HKEY_CURRENT_USER and the value's name.
inline constexpr std::string_view run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view value_name = "Tallowin";
// The largest value read, in bytes (with its terminating NUL).
inline constexpr std::size_t max_value_bytes = 2048;

// The value's text: a REG_SZ or REG_EXPAND_SZ up to its first NUL; none when
// the key or value is missing, of another type or longer than
// `max_value_bytes`.
std::optional<std::string> read_command(std::string_view key = run_key);

// The program a command starts: the text between its leading quotes (to the
// end without a closing one), else the text up to and including the first
// ".exe" in any letter case, else the whole text with ".exe" appended.
// White space around the command is ignored.
std::string command_program_path(std::string_view command);

// Whether the command starts the executable (both paths made absolute,
// resolved on disk where they exist and compared without case); false when
// the executable's path is unknown (empty).
bool points_here(std::string_view command, std::string_view exe_path);

// Writes "\"<exe_path>\"" (wanted) or deletes the value when it points here
// (not wanted). Writes nothing when the executable's path is unknown. A
// registry failure is logged ("PropertiesWindow: Unable to update registry
// autorun setting"). True when the registry now says what was asked.
bool set_autostart(bool wanted, std::string_view exe_path, std::string_view key = run_key);

// What the check box shows at opening.
struct CheckBoxState {
    bool checked = false;
    // The text "autostart_other_program" with the other program's path, when
    // the value starts something else.
    std::optional<std::string> tooltip;
};
CheckBoxState check_box_state(std::string_view exe_path, std::string_view key = run_key);

}  // namespace autostart
