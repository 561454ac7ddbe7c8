// Reordering the task buttons.

#include "app/tasks/task_reorder.h"

#include <algorithm>

#include "app/tasks/task_list.h"

namespace task_reorder {

namespace {

// The index of window in all, or empty when it is absent.
std::optional<std::size_t> position_in(const std::vector<ApplicationWindowPtr>& all, const ApplicationWindowPtr& window) {
    const auto found = std::find(all.begin(), all.end(), window);
    if (found == all.end()) return std::nullopt;
    return static_cast<std::size_t>(found - all.begin());
}

}  // namespace

// l and t index the shown, filtered list and are mapped to positions in the full list. Example:
// all is [A,B,C,D] and shown is [A,C,D], with l 0 and t 2. Then from is 0 and to is D's 3, less
// one for A's removal ahead of it, giving 2.
std::optional<std::pair<std::size_t, std::size_t>> single_move(const std::vector<ApplicationWindowPtr>& shown,
                                                                const std::vector<ApplicationWindowPtr>& all,
                                                                std::size_t l, std::size_t t) {
    if (l >= shown.size()) return std::nullopt;
    const std::size_t from = position_in(all, shown[l]).value_or(0);
    std::size_t to = 0;
    // A target past the end means after the last shown window. That is its position plus one, or 1
    // when it is not found.
    if (t < shown.size())
        to = position_in(all, shown[t]).value_or(0);
    else if (const auto last = position_in(all, shown.back()))
        to = *last + 1;
    else
        to = 1;
    if (from < to) --to;
    // Clamped to the last index of all, or 0 when all is empty.
    to = std::min(to, all.empty() ? std::size_t{0} : all.size() - 1);
    return std::pair{from, to};
}

// Moves block l in front of block t and flattens the blocks. The new order is then written into
// the slots those windows hold in all, so windows outside any block keep their places.
std::optional<std::vector<ApplicationWindowPtr>> block_order(std::vector<std::vector<ApplicationWindowPtr>> blocks,
                                                             const std::vector<ApplicationWindowPtr>& all,
                                                             std::size_t l, std::size_t t) {
    if (l >= blocks.size()) return std::nullopt;
    std::vector<ApplicationWindowPtr> moved = std::move(blocks[l]);
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(l));
    // Removing l shifts later blocks down by one. Example: with three blocks, l 0 and t 3 give
    // min(2, 2), which is 2, the end.
    const std::size_t insert = std::min(t - (l < t ? 1 : 0), blocks.size());
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(insert), std::move(moved));
    std::vector<ApplicationWindowPtr> order;
    for (auto& block : blocks) order.insert(order.end(), block.begin(), block.end());

    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (std::find(order.begin(), order.end(), all[i]) != order.end()) places.push_back(i);
    // A window missing from all, or listed twice, makes the counts differ, and then nothing is
    // reordered.
    if (places.size() != order.size()) return std::nullopt;
    std::vector<ApplicationWindowPtr> result = all;
    for (std::size_t i = 0; i < order.size(); ++i) result[places[i]] = order[i];
    return result;
}

void apply_reorder(const drag_drop::ReorderRequest& request) {
    // The request's owner, cast to a ReorderOwner. Without an owner, or without a resolved move,
    // the drop does nothing.
    const auto owner = std::static_pointer_cast<ReorderOwner>(request.owner);
    if (!owner) return;
    const std::optional<drag_drop::ReorderMove> move = drag_drop::resolve_reorder(request);
    if (!move) return;
    const xaml::ElementPtr list = owner->list.lock();
    const std::shared_ptr<TaskList> record = list ? xaml::Element::attachment<TaskList>(list) : nullptr;
    const std::shared_ptr<TaskListItems> items = record ? record->items : nullptr;
    const std::shared_ptr<TasksService> service = items ? items->service() : nullptr;
    // Every link from owner to service must be present. A closed list or a missing service ends
    // the drop quietly.
    if (!service) return;
    const std::vector<TaskListEntry> entries = items->entries();
    // Without groups each entry is one window, so a single move is enough.
    const bool grouped = std::any_of(entries.begin(), entries.end(), [](const TaskListEntry& e) { return e.is_group(); });
    if (!grouped) {
        if (const auto step = single_move(items->filtered_windows(), service->windows(), move->from, move->to))
            service->move_window(step->first, step->second);
        return;
    }
    std::vector<std::vector<ApplicationWindowPtr>> blocks;
    for (const TaskListEntry& entry : entries)
        blocks.push_back(entry.is_group() ? entry.group->windows() : std::vector<ApplicationWindowPtr>{entry.window});
    if (const auto order = block_order(std::move(blocks), service->windows(), move->from, move->to))
        service->reorder_windows(*order);
}

void wire(const xaml::ElementPtr& list, const xaml::ElementPtr& items_control) {
    // The owner holds the list, which apply_reorder locks at drop time.
    drag_drop::wire_reorder(items_control, std::make_shared<ReorderOwner>(ReorderOwner{list}), &apply_reorder);
    drag_drop::attach_handlers(items_control);
}

}  // namespace task_reorder
