// Scrolling the task list by rows, the active window's button into view,
// and tooltips that follow their buttons.

#include "app/tasks/task_scrolling.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "app/tasks/task_list.h"
#include "app/tasks/window_commands.h"
#include "base/pixel_rect.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/controls/scrolling.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/popup/tooltip.h"
#include "xaml/styling/item_containers.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/presentation.h"

namespace task_scrolling {

using xaml::Element;
using xaml::ElementPtr;

namespace {

// Attachment of a bound task list.
struct ScrollWatch {
    xaml::ElementWeak viewer;
    std::uint64_t offset_token = 0;
    xaml::ElementWeak root;
    std::uint64_t layout_handler = 0;
    // The offset the last scroll ended at.
    double settled = 0;
    bool active_into_view = false;
    // The button whose tooltip is open, and where it was when it opened.
    xaml::ElementWeak tip_owner;
    std::optional<tlx::PixelRect> tip_rect;
};

struct Row {
    double top = 0;
    double bottom = 0;
};

// What scrolling the list works with, found anew each time.
struct View {
    ElementPtr presenter;
    std::shared_ptr<layout::ScrollState> state;
    std::vector<ElementPtr> containers;
};

std::optional<View> view_of(const ElementPtr& list, const ScrollWatch& watch) {
    const ElementPtr viewer = watch.viewer.lock();
    const ElementPtr tasks_list = Element::lookup_name(list, "TasksList");
    if (!viewer || !tasks_list) return std::nullopt;
    View view;
    view.presenter = Element::find_descendant(viewer, &controls::is_scroll_content_presenter);
    if (!view.presenter) return std::nullopt;
    view.state = Element::attachment_or_default<layout::ScrollState>(view.presenter);
    view.containers = containers_of(tasks_list);
    return view;
}

// The container's place in the scrolled content.
std::optional<Row> row_of(const ElementPtr& container, const View& view) {
    const std::optional<xaml::Point> at = Element::offset_in_ancestor(container, view.presenter);
    if (!at) return std::nullopt;
    const double top = at->y + view.state->arranged_offset.y;
    return Row{top, top + Element::layout(container)->render_size.height};
}

std::vector<double> stops_of(const View& view) {
    std::vector<double> tops;
    tops.reserve(view.containers.size());
    for (const ElementPtr& container : view.containers)
        if (const std::optional<Row> row = row_of(container, view)) tops.push_back(row->top);
    return stops(std::move(tops), view.state->extent.height - view.state->viewport.height);
}

void scroll_to(ScrollWatch& watch, const View& view, double target) {
    watch.settled = target;
    if (std::fabs(target - view.state->offset.y) <= near_stop) return;
    view.state->offset.y = target;
    Element::invalidate_arrange(view.presenter);
}

// The viewer arranged its content at a new offset (inside the layout
// pass): an offset between rows moves on to a row at once, in the same pass.
void on_offset_changed(const ElementPtr& list) {
    const auto watch = Element::attachment<ScrollWatch>(list);
    if (!watch) return;
    const std::optional<View> view = view_of(list, *watch);
    if (!view) return;
    scroll_to(*watch, *view, snap(stops_of(*view), watch->settled, view->state->offset.y));
}

// The active window's button, as a row of the content; none when no button
// is active.
std::optional<Row> active_row(const View& view) {
    const xaml::TypeId button_type = types::required_type("Tallowin.Controls.TaskButton");
    for (const ElementPtr& container : view.containers) {
        const ElementPtr button = container->type_id() == button_type
                                      ? container
                                      : Element::find_descendant(container, [button_type](const ElementPtr& e) {
                                            return e->type_id() == button_type;
                                        });
        const auto record = button ? Element::attachment<TaskButton>(button) : nullptr;
        if (record && shell_bridge::button_state(*record) == 0) return row_of(container, view);
    }
    return std::nullopt;
}

// An open tooltip of a button that moved since it opened is opened again,
// placed at its button.
void follow_tooltip(ScrollWatch& watch) {
    const ElementPtr owner = watch.tip_owner.lock();
    if (!owner || !watch.tip_rect) return;
    const ElementPtr tip = tooltip::open_tooltip();
    if (!tip || Element::get_value(tip, xaml::PropertyIds::get().tool_tip_placement_target).as_element() != owner) {
        watch.tip_owner.reset();
        watch.tip_rect.reset();
        return;
    }
    const std::optional<tlx::PixelRect> now = host::element_screen_rect(owner);
    if (!now || *now == *watch.tip_rect) return;
    watch.tip_rect = now;
    // Not inside the pass: the tooltip lays out its own window.
    dispatcher::post([weak = xaml::ElementWeak(owner)] {
        const ElementPtr alive = weak.lock();
        const ElementPtr tip = tooltip::open_tooltip();
        if (alive && tip &&
            Element::get_value(tip, xaml::PropertyIds::get().tool_tip_placement_target).as_element() == alive)
            tooltip::open(alive);
    });
}

// Sets the element's own Height and VerticalAlignment (Top), or clears
// them; whether anything changed.
bool set_own_height(const ElementPtr& element, std::optional<double> height) {
    const auto& ids = xaml::PropertyIds::get();
    const std::optional<xaml::StoredValue> stored =
        Element::layer_value(element, ids.framework_element_height, xaml::layer::local);
    const std::optional<double> now =
        stored && stored->is_value() ? stored->value()->as_number() : std::optional<double>();
    if (now == height) return false;
    if (height) {
        Element::set_value(element, ids.framework_element_height, xaml::layer::local, xaml::Value::number(*height));
        Element::set_value(element, ids.framework_element_vertical_alignment, xaml::layer::local,
                           xaml::Value::enumeration(xaml::EnumType::VerticalAlignment, 1));
    } else {
        Element::clear_value(element, ids.framework_element_height, xaml::layer::local);
        Element::clear_value(element, ids.framework_element_vertical_alignment, xaml::layer::local);
    }
    return true;
}

bool horizontal_bar(const ElementPtr& list) {
    const std::shared_ptr<TaskHost> host = task_host::find(list);
    if (!host || !host->alive()) return false;
    const zq_settings::AppBarEdge edge = host->edge();
    return edge == zq_settings::AppBarEdge::Top || edge == zq_settings::AppBarEdge::Bottom;
}

// What `fit_rows` does; whether it changed the viewport. Only the viewer's
// content presenter (the viewport) is cut to the rows: the viewer and its
// scroll bar keep the list's height, so that the bar's arrows keep their
// room.
bool fit_viewport(const ElementPtr& list, bool scrollable) {
    const ElementPtr viewer = Element::lookup_name(list, "TasksScrollViewer");
    const ElementPtr tasks_list = Element::lookup_name(list, "TasksList");
    if (!viewer || !tasks_list) return false;
    const ElementPtr presenter = Element::find_descendant(
        viewer, [&viewer](const ElementPtr& e) { return layout::is_own_scroll_content(viewer, e); });
    if (!presenter) return false;
    std::optional<double> height;
    if (scrollable && horizontal_bar(list)) {
        double row = 0;
        for (const ElementPtr& container : containers_of(tasks_list))
            if (const double h = Element::layout(container)->render_size.height; h > 0) {
                row = h;
                break;
            }
        const double room = Element::layout(viewer)->render_size.height;
        if (row > 0 && room > 0) {
            const double rows = std::max(1.0, std::floor((room + near_stop) / row));
            if (rows * row < room - near_stop) height = rows * row;
        }
    }
    return set_own_height(presenter, height);
}

// After each layout pass of the bar: the offset stays on a row when the rows
// changed under it (the buttons wrapped anew), and the active button comes
// into view when that was asked for.
void on_layout_updated(const ElementPtr& list) {
    const auto watch = Element::attachment<ScrollWatch>(list);
    if (!watch) return;
    follow_tooltip(*watch);
    const auto record = Element::attachment<TaskList>(list);
    if (!record || !record->scrollable) {
        if (record) fit_viewport(list, false);
        // The sizing still to come may make the list scroll.
        if (!record || !record->layout_posted) watch->active_into_view = false;
        return;
    }
    // The next pass goes on with the viewport's new height.
    if (fit_viewport(list, true)) return;
    const std::optional<View> view = view_of(list, *watch);
    if (!view) return;
    const std::vector<double> where = stops_of(*view);
    double target = snap(where, view->state->offset.y, view->state->offset.y);
    if (std::exchange(watch->active_into_view, false))
        if (const std::optional<Row> row = active_row(*view))
            target = showing(where, target, view->state->viewport.height, row->top, row->bottom);
    scroll_to(*watch, *view, target);
}

// Runs `on_layout_updated` after the passes of the tree the list is in now:
// a list may be bound before its bar's tree holds it.
void watch_passes(const ElementPtr& list, ScrollWatch& watch) {
    const ElementPtr root = Element::visual_root(list);
    const ElementPtr watched = watch.root.lock();
    if (root == watched) return;
    if (watched && watch.layout_handler) layout::remove_layout_updated_handler(watched, watch.layout_handler);
    watch.root = root;
    watch.layout_handler = 0;
    if (!root) return;
    watch.layout_handler = layout::add_layout_updated_handler(root, [weak = xaml::ElementWeak(list)] {
        if (const ElementPtr alive = weak.lock()) on_layout_updated(alive);
    });
}

}  // namespace

std::vector<double> stops(std::vector<double> row_tops, double scrollable) {
    if (!(scrollable > 0) || !std::isfinite(scrollable)) scrollable = 0;
    std::sort(row_tops.begin(), row_tops.end());
    std::vector<double> out{0};
    for (const double top : row_tops) {
        if (!std::isfinite(top) || top <= out.back() + near_stop) continue;
        if (top > scrollable + near_stop) break;
        out.push_back(top);
    }
    if (scrollable > out.back() + near_stop) out.push_back(scrollable);
    return out;
}

double snap(const std::vector<double>& stops, double settled, double requested) {
    if (stops.empty() || !std::isfinite(requested)) return requested;
    for (const double stop : stops)
        if (std::fabs(stop - requested) <= near_stop) return requested;
    if (requested > settled) {
        std::optional<double> passed;
        for (const double stop : stops)
            if (stop > settled + near_stop && stop <= requested) passed = stop;
        if (passed) return *passed;
        for (const double stop : stops)
            if (stop > settled + near_stop) return stop;
        return stops.back();
    }
    if (requested < settled) {
        std::optional<double> passed;
        for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop)
            if (*stop < settled - near_stop && *stop >= requested) passed = *stop;
        if (passed) return *passed;
        for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop)
            if (*stop < settled - near_stop) return *stop;
        return stops.front();
    }
    double nearest = stops.front();
    for (const double stop : stops)
        if (std::fabs(stop - requested) < std::fabs(nearest - requested)) nearest = stop;
    return nearest;
}

double showing(const std::vector<double>& stops, double offset, double viewport, double top, double bottom) {
    if (stops.empty()) return offset;
    // The row's own stop: its top, or the end when its top lies beyond it.
    double own = stops.front();
    for (const double stop : stops)
        if (stop <= top + near_stop) own = stop;
    if (top < offset - near_stop) return own;
    if (bottom <= offset + viewport + near_stop) return offset;
    for (const double stop : stops)
        if (stop >= bottom - viewport - near_stop) return std::min(stop, own);
    return own;
}

std::vector<ElementPtr> containers_of(const ElementPtr& items_control) {
    std::vector<ElementPtr> containers;
    const auto generated = Element::attachment<xaml::GeneratedItems>(items_control);
    if (!generated) return containers;
    for (const xaml::GeneratedContainer& entry : generated->containers.get("the task list's containers"))
        containers.push_back(entry.container);
    return containers;
}

void fit_rows(const ElementPtr& list, bool scrollable) {
    if (const auto watch = Element::attachment<ScrollWatch>(list)) watch_passes(list, *watch);
    fit_viewport(list, scrollable);
}

void attach(const ElementPtr& list) {
    detach(list);
    const auto watch = Element::attachment_or_default<ScrollWatch>(list);
    const xaml::ElementWeak weak = list;
    if (const ElementPtr viewer = Element::lookup_name(list, "TasksScrollViewer")) {
        watch->viewer = viewer;
        watch->offset_token = Element::subscribe(
            viewer, xaml::SubscriptionFilter::one(xaml::PropertyIds::get().scroll_viewer_vertical_offset),
            [weak](const ElementPtr&, xaml::PropertyId) {
                if (const ElementPtr alive = weak.lock()) on_offset_changed(alive);
            });
    }
    watch_passes(list, *watch);
}

void detach(const ElementPtr& list) {
    const auto watch = Element::attachment<ScrollWatch>(list);
    if (!watch) return;
    if (const ElementPtr viewer = watch->viewer.lock(); viewer && watch->offset_token)
        Element::unsubscribe(viewer, watch->offset_token);
    if (const ElementPtr root = watch->root.lock(); root && watch->layout_handler)
        layout::remove_layout_updated_handler(root, watch->layout_handler);
    *watch = ScrollWatch{};
}

void request_active_into_view(const ElementPtr& list) {
    const auto watch = list ? Element::attachment<ScrollWatch>(list) : nullptr;
    if (!watch) return;
    watch_passes(list, *watch);
    watch->active_into_view = true;
    layout::request_pass(list);
}

void note_tooltip_opened(const ElementPtr& list, const ElementPtr& owner) {
    const auto watch = list ? Element::attachment<ScrollWatch>(list) : nullptr;
    if (!watch || !owner) return;
    watch_passes(list, *watch);
    watch->tip_owner = owner;
    watch->tip_rect = host::element_screen_rect(owner);
}

}  // namespace task_scrolling
