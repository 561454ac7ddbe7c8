#pragma once
// The right-click menu of a task button (the ContextMenu of the view
// "Controls/TaskButton.xaml"): prepared afresh at every opening from the
// state of the window (Restore, Move, Size, Minimize, Maximize, End task,
// Close) or, for a group, with the group's commands (cascade, tile, minimise
// and close all); then the program's recent documents, the icon-only
// switch, pinning to Quick Launch and, with the program's virtual desktops
// on, "Move to Desktop" and "Always Open On". Also the handlers of its items.
//
// End task ends another program only after the user said yes, and only
// while the window's process is still the one the button was made for: the
// process is opened first and its start time compared on that handle, so a
// process id reused by another program is never ended.
//
// UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tasks/tasks.h"
#include "xaml/tree/tree.h"

namespace task_menu {

// The menu's handlers ("AppButton_OnContextMenuOpening" and the items'
// Click handlers); false for any other name.
bool run_handler(const xaml::ElementPtr& element, std::string_view handler, xaml::EventArgs& args);

// Prepares the menu for its opening.
void prepare(const xaml::ElementPtr& element);

// Collapses the single-window items and shows the group's.
void show_group_menu_items(const xaml::ElementPtr& element);
// Shows the single-window items and collapses the group's.
void show_window_menu_items(const xaml::ElementPtr& element);
// Sets IsEnabled (0 false, 1 true) and the weight (0 normal, 1 bold) of a
// named item; 2 leaves that property as it is.
void set_menu_item(const xaml::ElementPtr& element, std::string_view name, int enabled, int bold);
// Whether a menu item's IsChecked holds true.
bool is_checked(const xaml::ElementPtr& item);
// Whether one of the windows can be minimised now: not minimised, with a
// minimise box, enabled.
bool any_minimizable(const std::vector<ApplicationWindowPtr>& windows);

// What the items of a single window's menu allow, from its show command
// (1 normal, 2 minimised, 3 maximised, 0 unknown) and its style.
struct WindowMenuState {
    bool restore = false;
    bool move = false;
    bool size = false;
    bool minimize = false;
    bool maximize = false;
    bool restore_is_default = false;  // else Close is
    bool operator==(const WindowMenuState&) const = default;
};
WindowMenuState window_menu_state(unsigned show_command, std::uint32_t style, bool can_minimize);

// ---- End task ----

// What a request to end a window's program did.
enum class EndTaskResult : std::uint8_t {
    nothing,     // no process, or the window is no longer the button's
    declined,    // the user said no
    closed,      // the window was asked to close instead
    terminated,  // the process was ended
};

// The process to end: its id and start time (FILETIME ticks) as recorded
// when the button was made.
struct ProcessToEnd {
    std::uint32_t process_id = 0;
    std::uint64_t created = 0;
};

// Ends the process when it is still the one recorded: opened first, its
// start time compared on that handle (so its id cannot pass to another
// process meanwhile), and the window still one of its windows. False when
// it is not, or it could not be opened or ended.
enum class TerminateResult : std::uint8_t { ended, not_same, failed };
TerminateResult terminate_if_same(HWND window, const ProcessToEnd& process);

// The menu's End task: asks the user (a message box "End task" naming the
// program, Yes/No, No the default) and then ends the window's process; the
// program's own windows, and processes that cannot be opened or ended, are
// asked to close instead.
EndTaskResult end_task(ApplicationWindow& window);

}  // namespace task_menu
