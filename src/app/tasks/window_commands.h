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
// Has the task list bring the button into view after its next layout pass
// when its state is active (task_scrolling.h).
void bring_active_into_view(const xaml::ElementPtr& button_element);

enum class Arrangement : std::uint8_t { cascade = 0, tile_horizontally = 1, tile_vertically = 2 };

struct ArrangeRequest {
    std::vector<void*> windows;  // HWNDs in member order
    Arrangement mode = Arrangement::cascade;
};

// CascadeWindows or TileWindows over the windows, on the whole desktop.
// Where the system arranges none of them (Wine's calls do nothing), the
// windows are placed by `arranged_places` on the work area of the first
// window's screen, without waiting for their programs.
void arrange_group_windows(const ArrangeRequest& request);

struct PlaceRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PlaceRect&) const = default;
};
// The places of `count` windows arranged on a work area: tiled
// horizontally, one below the other across the whole width; vertically,
// side by side over the whole height (the last row or column takes what
// division leaves); cascaded, each two thirds of the area's size and `step`
// further right and down than the one before, starting again at the corner
// where the next would leave the area.
std::vector<PlaceRect> arranged_places(Arrangement mode, const PlaceRect& work, std::size_t count, int step);

// Restores the group's minimised windows and arranges them all: at once,
// or 250 ms later when a window had to be restored (that timer's id).
std::optional<std::uint64_t> arrange_windows(TaskButtonItem& group, Arrangement mode);

}  // namespace shell_bridge
