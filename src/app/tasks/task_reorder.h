#pragma once
// Reordering the task buttons by dragging one: the list's drop handler
// writes the new order into the tasks service, which owns the order of all
// task windows; the list follows its WindowsChanged. A group moves as one
// block. Windows that the list does not show (other screens, other
// desktops) keep their places in the service.
//
// UI thread only; the handler runs from the dispatcher after the drag.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/drag/drag_drop.h"
#include "app/tasks/task_items.h"

namespace task_reorder {

// What the task list attaches to its drop handler: the list's element,
// whose items (and their service) are those of its binding at the drop.
struct ReorderOwner {
    xaml::ElementWeak list;
};

// Without groups: the service's `move_window` (from, to) that puts the l-th
// shown window at insert index t among the `shown` ones (in service order);
// none when l is out of range.
std::optional<std::pair<std::size_t, std::size_t>> single_move(const std::vector<ApplicationWindowPtr>& shown,
                                                                const std::vector<ApplicationWindowPtr>& all,
                                                                std::size_t l, std::size_t t);

// With groups: the service's whole new order after moving block l (a
// button's windows) to insert index t among the blocks; none when l is out
// of range or the blocks no longer match the service's windows.
std::optional<std::vector<ApplicationWindowPtr>> block_order(std::vector<std::vector<ApplicationWindowPtr>> blocks,
                                                             const std::vector<ApplicationWindowPtr>& all,
                                                             std::size_t l, std::size_t t);

// The task list's drop handler (its owner context a `ReorderOwner`).
void apply_reorder(const drag_drop::ReorderRequest& request);

// Makes the task list's items control reorderable and makes it refuse
// dropped files (so that they end there, not on the taskbar behind).
void wire(const xaml::ElementPtr& list, const xaml::ElementPtr& items_control);

}  // namespace task_reorder
