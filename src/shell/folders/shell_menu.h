#pragma once
// The shell's context menu of a folder item, with the program's own entries
// appended, or the item's default command run without a menu. The chosen
// command's verb goes to the caller first; what the caller does not handle
// is carried out by the shell. Owner-drawn and cascading entries of shell
// extensions work through a hidden owner window ("Tallowin_ShellMenuOwner")
// that passes the menu messages on to the menu's IContextMenu2/3.
//
// User-interface thread only; `show` returns once the menu has closed and
// the command, if any, has been handed on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/folders/shell_folder.h"

struct IContextMenu;
typedef struct HWND__* HWND;
typedef struct HMENU__* HMENU;

// One entry the caller appends to the shell's menu. Ids of text entries lie
// above `ShellItemContextMenu::last_shell_id`.
struct ShellMenuEntry {
    std::string text;
    std::uint32_t flags = 0;  // AppendMenuW's uFlags
    std::uint32_t id = 0;
};

// Gets the verb of the chosen command ("open", or the decimal id of a
// command that has no verb, such as one of the caller's entries) and answers
// whether the caller handled the command itself.
using ShellMenuVerbHandler = std::function<bool(const std::string& verb)>;

struct MenuPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

class ShellItemContextMenu {
public:
    // The shell's commands get the ids 1 to 30000.
    static constexpr std::uint32_t first_shell_id = 1;
    static constexpr std::uint32_t last_shell_id = 30000;

    // show_menu false: runs the item's default command without showing
    // anything (the caller's entries are appended all the same); where the
    // menu names no default command, the item itself runs (`run_item`). The folder
    // and the item are held until the call returns: the menu's modal loop
    // runs the thread's other work, which may drop every other link to them.
    static void show(std::shared_ptr<ShellFolder> folder, std::shared_ptr<ShellItem> item, bool show_menu,
                     const std::vector<ShellMenuEntry>& entries, const ShellMenuVerbHandler& handler);

    // The rest of `show` once the item's menu is at hand: fills it, appends
    // the entries, shows it at `point` (or takes its default command), hands
    // the chosen command's verb to the handler and, when the handler leaves
    // it, a command of the shell's to the menu, with the folder of the item
    // at `item_path` as working folder.
    static void run(IContextMenu* menu, bool show_menu, const std::vector<ShellMenuEntry>& entries,
                    const ShellMenuVerbHandler& handler, std::string_view item_path, MenuPoint point);

    // Runs the item at `path` as the shell's double click does, its verb
    // left to the system, in `directory`; a failure is logged
    // ("ShellItemContextMenu: Unable to run <path>: <reason>").
    static bool run_item(std::string_view path, const std::optional<std::string>& directory);

    // Appends the entries in order (failures ignored); answers their number.
    static std::size_t append_entries(HMENU menu, const std::vector<ShellMenuEntry>& entries);

    // The owner window's procedure.
    static std::intptr_t owner_window_proc(HWND window, unsigned message, std::uintptr_t wparam,
                                           std::intptr_t lparam);

    // Hands the command at `offset` to the shell, with the working folder
    // in UTF-16; failures are ignored.
    static void invoke_command(IContextMenu* menu, std::uint32_t offset,
                               const std::optional<std::string>& directory, MenuPoint point);
};

namespace shell_folder {

// The flags for QueryContextMenu: CMF_EXPLORE | CMF_ITEMMENU, plus
// CMF_EXTENDEDVERBS with Shift down, plus CMF_DEFAULTONLY without a menu.
std::uint32_t query_menu_flags(bool show_menu, bool shift_down);
// The fMask of CMINVOKECOMMANDINFOEX for the keys held.
std::uint32_t invoke_mask(bool shift_down, bool control_down);

// The verb of the shell command with the id: GCS_VERBW, else GCS_VERBA
// (UTF-8), else the id in decimal.
std::string command_verb(IContextMenu* menu, std::uint32_t id);

// The folder that holds the item at a parsing path (C:\dir\file gives
// C:\dir, C:\file gives C:\); none for a root or a path without a parent.
std::optional<std::string> parent_directory(std::string_view path);

// An owned copy of a path (unpaired surrogates become U+FFFD).
std::string path_to_owned_string(std::string_view path);

}  // namespace shell_folder
