#pragma once
// Reordering the items of an items control by dragging them with the left
// button, inside one window (no OLE drag): the press, the move past a small
// threshold with a line where the item will land, and the release, which
// hands the owner a request to apply the new order. Also the handlers that
// refuse files dropped on a list, so that such drops end there.
//
// Shared by the bar's lists (the notification area's icons, the task list).
// UI thread only; the owner's drop handler runs later from the dispatcher,
// after the mouse event.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "xaml/render/frame.h"
#include "xaml/tree/tree.h"
#include "xaml/types/value.h"

namespace drag_drop {

// What a finished drag hands to the owner.
struct ReorderRequest {
    xaml::Value dragged;                  // the DataContext of the dragged item
    std::optional<xaml::Value> target;    // the item at the insert index
    std::optional<xaml::Value> previous;  // the item just before it
    xaml::ElementWeak items_control;
    std::shared_ptr<void> owner;          // what the owner attached to its handler
};

using DropHandler = std::function<void(const ReorderRequest& request)>;

// Where a request moves an item among the items shown now: the dragged
// item's index and the index it goes to (before the removal; the number of
// items for the end). None when the items control is gone, the dragged
// item is not shown, or its neighbours given are not shown.
struct ReorderMove {
    std::size_t from = 0;
    std::size_t to = 0;
};
std::optional<ReorderMove> resolve_reorder(const ReorderRequest& request);

// The state of a reorderable items control (its attachment).
struct DragDropState {
    struct Press {
        double x = 0;
        double y = 0;
        std::size_t index = 0;
    };
    std::optional<Press> pressed;
    xaml::BorrowCell<std::optional<xaml::Value>> dragged;
    std::optional<std::size_t> drop_position;
    bool dragging = false;
};

// The first descendant Panel with IsItemsHost set; null when there is none.
xaml::ElementPtr items_host(const xaml::ElementPtr& items_control);
bool is_items_host(const xaml::ElementPtr& element);
// The index of the host panel's child that holds the element.
std::optional<std::size_t> item_index_at(const xaml::ElementPtr& items_control, const xaml::ElementPtr& element);

// An element's rectangle in root coordinates: its corners through the
// transform to the root (a mirrored element's corners swap).
struct RootRect {
    double left = 0, top = 0, width = 0, height = 0;
};
RootRect root_rect(const xaml::ElementPtr& element);

struct DropPosition {
    std::size_t index = 0;
    std::optional<render::DropIndicators::Segment> line;
};
// Where a point (root coordinates) inserts among the host panel's children.
DropPosition drop_position(const xaml::ElementPtr& items_control, double x, double y);

// The three mouse handlers.
void on_preview_mouse_down(const xaml::ElementPtr& items_control, const xaml::EventArgs& args);
void on_preview_mouse_move(const xaml::ElementPtr& items_control, const xaml::EventArgs& args);
void on_preview_mouse_up(const xaml::ElementPtr& items_control, const std::shared_ptr<void>& owner,
                         const DropHandler& handler, xaml::EventArgs& args);
// Adds the three handlers to the items control, each holding a weak link.
void wire_reorder(const xaml::ElementPtr& items_control, std::shared_ptr<void> owner, DropHandler handler);

// Makes the element refuse every OLE drop (DragEnter, DragOver, Drop).
void attach_handlers(const xaml::ElementPtr& element);
void refuse_drop(xaml::EventArgs& args);

// Whether the left button is down; tests replace it for the calling thread
// (null restores GetKeyState).
using ButtonReader = bool (*)();
void set_left_button_reader_for_thread(ButtonReader reader);

}  // namespace drag_drop
