#pragma once
// What a task button's commands act on: the window of a button (for a
// group its active member, else its first), the program of a button, all
// windows of a button; arranging a group's windows; scrolling a button whose
// window became active into view. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/tasks/task_items.h"
#include "xaml/tree/tree.h"

class TaskButton;

namespace shell_bridge {

// The button's window; for a group its first active member, else its first
// member; none for an empty group or an unbound button.
ApplicationWindowPtr target_window_of(const TaskButton& button);
// The program key of the button's window; for a group (or a window without
// one) that of the group's first member, else the group's own key.
std::optional<std::string> program_key_of(const TaskButton& button);
// The button's window alone, or the group's members in order.
std::vector<ApplicationWindowPtr> windows_of(const TaskButton& button);

// 0 active (a member active), 3 flashing (a member flashing, none active),
// else 1; 1 for an unbound button.
std::uint32_t button_state(const TaskButton& button);
// Scrolls the task list so that the button shows when its state is active.
void bring_active_into_view(const xaml::ElementPtr& button_element);

enum class Arrangement : std::uint8_t { cascade = 0, tile_horizontally = 1, tile_vertically = 2 };

struct ArrangeRequest {
    std::vector<void*> windows;  // HWNDs in member order
    Arrangement mode = Arrangement::cascade;
};

// CascadeWindows or TileWindows over the windows, on the whole desktop.
void arrange_group_windows(const ArrangeRequest& request);

// Restores the group's minimised windows and arranges them all: at once,
// or 250 ms later when a window had to be restored (that timer's id).
std::optional<std::uint64_t> arrange_windows(TaskButtonItem& group, Arrangement mode);

}  // namespace shell_bridge
