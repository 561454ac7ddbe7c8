/*
 * Drag-reordering for an items control in one window, without OLE. State lives in the control's
 * `DragDropState` attachment. A left-button press over an item records the point, the item's index
 * and its DataContext. Moves past the threshold start the drag, take capture and draw the insert
 * line. The release posts a `ReorderRequest` to the owner's handler through the dispatcher.
 * `resolve_reorder`, called from that handler, maps the request back to indices among the items
 * shown at that later time. Separate handlers refuse OLE drops.
 */
#include "app/drag/drag_drop.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

#include "shell/runtime/dispatcher.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/drop_target.h"
#include "xaml/window/host_window.h"

namespace drag_drop {

namespace {

using xaml::Element;
using xaml::ElementPtr;

// A drag starts once the pointer moves 4 or more from the press on either axis; a move under 4 on
// both axes is still a click.
constexpr double threshold = 4;
// The control's rectangle is widened by 6 on each side, both for showing a line and for accepting
// a release. For example, a control at left 100 with width 200 accepts x from 94 to 306.
constexpr double margin = 6;

// Thread-local, so a test's reader affects only its own thread; null falls back to GetKeyState.
thread_local ButtonReader button_reader = nullptr;

bool left_button_down() {
    if (button_reader) return button_reader();
    // GetKeyState returns a negative value when the high bit is set, which means the button is
    // down as of the message being handled.
    return GetKeyState(VK_LBUTTON) < 0;
}

// All four bounds are inclusive, so a point exactly on the widened edge counts as inside.
bool inside_widened(const ElementPtr& items_control, double x, double y) {
    const RootRect r = root_rect(items_control);
    return x >= r.left - margin && x <= r.left + r.width + margin && y >= r.top - margin &&
           y <= r.top + r.height + margin;
}

// Does no bounds check; every caller first compares the index with the list's size.
xaml::Value data_context_at(const xaml::ElementList& children, std::size_t index) {
    return Element::get_value(children[index], xaml::PropertyIds::get().framework_element_data_context);
}

}  // namespace

// Both corners go through the root transform, and min and abs keep the width positive under
// mirroring. For example, a.x 300 and b.x 100 give left 100 and width 200.
RootRect root_rect(const ElementPtr& element) {
    const xaml::Size size = Element::layout(element)->render_size;
    const xaml::Matrix transform = Element::transform_to_root(element);
    const xaml::Point a = transform.apply({0, 0});
    const xaml::Point b = transform.apply({size.width, size.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

void set_left_button_reader_for_thread(ButtonReader reader) {
    button_reader = reader;
}

// Null, or any element that is not a Panel subtype, is not a host.
bool is_items_host(const ElementPtr& element) {
    return element && types::is_subtype_named(element->type_id(), "Panel") &&
           Element::get_bool(element, xaml::PropertyIds::get().panel_is_items_host);
}

ElementPtr items_host(const ElementPtr& items_control) {
    return Element::find_descendant(items_control, [](const ElementPtr& e) { return is_items_host(e); });
}

// Walks from the element up through its parents, stopping at the items control. The first of them
// that is a direct child of the host gives the index. An element outside the control walks to the
// root and yields none.
std::optional<std::size_t> item_index_at(const ElementPtr& items_control, const ElementPtr& element) {
    const ElementPtr host = items_host(items_control);
    if (!host) return std::nullopt;
    const xaml::ElementList children = Element::children(host);
    for (ElementPtr e = element; e && !(e == items_control); e = Element::parent(e)) {
        const auto found = std::find(children.begin(), children.end(), e);
        if (found != children.end()) return static_cast<std::size_t>(found - children.begin());
    }
    return std::nullopt;
}

DropPosition drop_position(const ElementPtr& items_control, double x, double y) {
    const ElementPtr host = items_host(items_control);
    if (!host) return {};
    const xaml::ElementList children = Element::children(host);
    if (children.empty()) return {};
    const auto& ids = xaml::PropertyIds::get();
    // Orientation is looked up by member name on the host's type, so a panel without such a
    // property counts as horizontal.
    const auto orientation = types::find_member(host->type_id(), "Orientation");
    bool vertical = false;
    if (orientation && orientation->is_property())
        vertical = Element::get_value(host, orientation->property).to_text() == "Vertical";
    // Flow direction is read from the items control, not from the host panel.
    const bool rtl = Element::get_value(items_control, ids.framework_element_flow_direction).to_text() == "RightToLeft";

    // Picks the child nearest to the point by squared distance to its rectangle, with 0 when the
    // point is inside. Only a strictly smaller distance replaces the choice, so ties keep the
    // earlier child.
    std::size_t nearest = 0;
    double best = 0;
    RootRect best_rect;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const RootRect r = root_rect(children[i]);
        // For example, a rectangle with left 100 and width 40 gives dx 50 for x 50, dx 20 for x
        // 160, and 0 for x between 100 and 140.
        const double dx = x < r.left ? r.left - x : (x > r.left + r.width ? x - r.left - r.width : 0);
        const double dy = y < r.top ? r.top - y : (y > r.top + r.height ? y - r.top - r.height : 0);
        const double distance = dx * dx + dy * dy;
        if (i == 0 || distance < best) {
            best = distance;
            nearest = i;
            best_rect = r;
        }
    }
    const RootRect& r = best_rect;
    DropPosition out;
    if (vertical) {
        // Below the vertical middle inserts after the item, and the line runs across its bottom
        // edge; otherwise the line runs across its top edge.
        const bool after = y > r.top + r.height / 2;
        out.index = nearest + (after ? 1 : 0);
        const double e = after ? r.top + r.height : r.top;
        out.line = render::DropIndicators::Segment{r.left, e, r.left + r.width, e};
    } else {
        const bool after = x > r.left + r.width / 2;
        // Right-to-left flips which half means after in list order. For a nearest item 2 with the
        // pointer in its right half, the index is 3 left-to-right but 2 right-to-left. The line
        // stays on the right edge in both cases.
        out.index = nearest + ((after != rtl) ? 1 : 0);
        const double e = after ? r.left + r.width : r.left;
        out.line = render::DropIndicators::Segment{e, r.top, e, r.top + r.height};
    }
    return out;
}

// A press outside every item clears `pressed`, so later moves and the release do nothing.
void on_preview_mouse_down(const ElementPtr& items_control, const xaml::EventArgs& args) {
    const auto state = Element::attachment_or_default<DragDropState>(items_control);
    const auto index = item_index_at(items_control, args.source);
    std::optional<xaml::Value> dragged;
    if (index) {
        state->pressed = DragDropState::Press{args.x, args.y, *index};
        if (const ElementPtr host = items_host(items_control)) {
            const xaml::ElementList children = Element::children(host);
            if (*index < children.size()) dragged = data_context_at(children, *index);
        }
    } else {
        state->pressed.reset();
    }
    // The item's DataContext is captured at the press, and any value left from an earlier press is
    // replaced.
    state->dragged.set(std::move(dragged));
    state->dragging = false;
}

void on_preview_mouse_move(const ElementPtr& items_control, const xaml::EventArgs& args) {
    const auto state = Element::attachment_or_default<DragDropState>(items_control);
    if (!state->pressed) return;
    // A release that this control never saw: only a drag that actually started has a line, a
    // dragged value and capture to undo.
    if (!left_button_down()) {
        // The release went elsewhere: the drag ends here, with its line and
        // its capture, and moves nothing.
        state->pressed.reset();
        if (std::exchange(state->dragging, false)) {
            state->dragged.take();
            state->drop_position.reset();
            dragdrop::set_drop_indicators(items_control, {});
            if (const auto window = host::host_window_of(items_control)) host::HostWindow::release_capture(*window);
        }
        return;
    }
    if (!state->dragging) {
        // For example, a press at (10,10) and a move to (13,12) stays a click, while a move to
        // (14,10) starts the drag.
        if (std::abs(args.x - state->pressed->x) < threshold && std::abs(args.y - state->pressed->y) < threshold)
            return;
        state->dragging = true;
        if (const auto window = host::host_window_of(items_control)) {
            host::HostWindow::clear_pressed(*window);
            // Capture sends later moves and the release to the items control even after the
            // pointer leaves it.
            host::HostWindow::set_capture(*window, items_control);
        }
    }
    std::vector<render::DropIndicators::Segment> lines;
    // Outside the widened rectangle there is no drop position, so a release there moves nothing.
    if (inside_widened(items_control, args.x, args.y)) {
        const DropPosition position = drop_position(items_control, args.x, args.y);
        state->drop_position = position.index;
        if (position.line) lines.push_back(*position.line);
    } else {
        state->drop_position.reset();
    }
    // Set on every move; an empty list clears the line.
    dragdrop::set_drop_indicators(items_control, std::move(lines));
}

void on_preview_mouse_up(const ElementPtr& items_control, const std::shared_ptr<void>& owner,
                         const DropHandler& handler, xaml::EventArgs& args) {
    const auto state = Element::attachment_or_default<DragDropState>(items_control);
    // Both fields are reset before any return below, so each release ends the press.
    const auto pressed = std::exchange(state->pressed, std::nullopt);
    const bool dragging = std::exchange(state->dragging, false);
    // A release without a drag is left unhandled, so an ordinary click reaches the item.
    if (!dragging) return;
    dragdrop::set_drop_indicators(items_control, {});
    // Once a drag took place, the release is consumed even when nothing drops.
    args.handled = true;
    const std::optional<xaml::Value> dragged = state->dragged.take();
    const auto position = std::exchange(state->drop_position, std::nullopt);
    if (!pressed || !position || !dragged || !inside_widened(items_control, args.x, args.y)) return;

    ReorderRequest request;
    request.dragged = *dragged;
    if (const ElementPtr host = items_host(items_control)) {
        const xaml::ElementList children = Element::children(host);
        // The target is the item at the insert index and the previous is the item before it. With
        // 3 items, position 3 gives no target and previous item 2; position 0 gives target item 0
        // and no previous.
        if (*position < children.size()) request.target = data_context_at(children, *position);
        if (*position > 0 && *position - 1 < children.size()) request.previous = data_context_at(children, *position - 1);
    }
    request.items_control = items_control;
    request.owner = owner;
    // Posted so that the owner changes its list after the mouse event has finished, not during it.
    dispatcher::post([handler, request = std::move(request)] { handler(request); });
}

// Matching is by DataContext equality against the items shown now, since the list may have changed
// since the release.
std::optional<ReorderMove> resolve_reorder(const ReorderRequest& request) {
    const ElementPtr items_control = request.items_control.lock();
    if (!items_control) return std::nullopt;
    std::vector<xaml::Value> contexts;
    if (const ElementPtr host = items_host(items_control))
        for (const ElementPtr& child : Element::children(host))
            contexts.push_back(Element::get_value(child, xaml::PropertyIds::get().framework_element_data_context));
    auto index_of = [&](const xaml::Value& value) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < contexts.size(); ++i)
            if (xaml::Value::equals(contexts[i], value)) return i;
        return std::nullopt;
    };
    const auto from = index_of(request.dragged);
    if (!from) return std::nullopt;
    // The target wins, then previous plus one, then the end when neither was given. With A B C,
    // dragging A with only previous C gives from 0, to 3. A neighbour that was given but is no
    // longer found yields none.
    if (request.target && index_of(*request.target)) return ReorderMove{*from, *index_of(*request.target)};
    if (request.previous && index_of(*request.previous)) return ReorderMove{*from, *index_of(*request.previous) + 1};
    if (!request.target && !request.previous) return ReorderMove{*from, contexts.size()};
    return std::nullopt;
}

// The handlers hold the control weakly. Only the release handler owns the owner and the drop
// handler.
void wire_reorder(const ElementPtr& items_control, std::shared_ptr<void> owner, DropHandler handler) {
    const xaml::ElementWeak weak = items_control;
    Element::add_handler(items_control, "PreviewMouseLeftButtonDown", [weak](const ElementPtr&, xaml::EventArgs& args) {
        if (const ElementPtr live = weak.lock()) on_preview_mouse_down(live, args);
    });
    Element::add_handler(items_control, "PreviewMouseMove", [weak](const ElementPtr&, xaml::EventArgs& args) {
        if (const ElementPtr live = weak.lock()) on_preview_mouse_move(live, args);
    });
    Element::add_handler(items_control, "PreviewMouseLeftButtonUp",
                         [weak, owner = std::move(owner), handler = std::move(handler)](const ElementPtr&,
                                                                                        xaml::EventArgs& args) {
                             if (const ElementPtr live = weak.lock()) on_preview_mouse_up(live, owner, handler, args);
                         });
}

void refuse_drop(xaml::EventArgs& args) {
    // Effect 0 refuses the drop when the payload is the program's DropData; the event is marked
    // handled either way.
    if (const auto data = args.payload.downcast_object<dragdrop::DropData>()) data->effect = 0;
    args.handled = true;
}

void attach_handlers(const ElementPtr& element) {
    for (const char* event : {"DragEnter", "DragOver", "Drop"})
        Element::add_handler(element, event, [](const ElementPtr&, xaml::EventArgs& args) { refuse_drop(args); });
}

}  // namespace drag_drop
