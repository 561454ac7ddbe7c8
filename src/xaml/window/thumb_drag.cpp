// Thumb drags, the dispatch of captured moves and releases, and the
// installation of the drags into the host windows.

#include "xaml/window/thumb_drag.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "xaml/layout/scroll_viewer.h"
#include "xaml/layout/track.h"
#include "xaml/tree/event_args.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/window/hooks.h"
#include "xaml/window/host_window.h"
#include "xaml/window/repeat_button.h"
#include "xaml/window/routed_events.h"
#include "xaml/window/text_selection.h"
#include "xaml/window/window_internal.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

// The types a drag tells apart, beside the window area's own kinds.
enum DragKind : unsigned { Track, Slider, ScrollBar, ScrollViewer, GridViewColumnHeader, DragKindCount };
constexpr std::array<std::string_view, DragKindCount> drag_kind_names{"Track", "Slider", "ScrollBar", "ScrollViewer",
                                                                       "GridViewColumnHeader"};

bool is_drag_kind(const ElementPtr& element, DragKind kind) {
    static const types::TypeKinds table(drag_kind_names);
    return element && types::TypeKinds::has(table.of(element->type_id()), kind);
}

using xaml::ids;

// Changes of a range value smaller than this are no change.
constexpr double value_tolerance = 1e-12;

// The window point in the element's own coordinates; the point as it is
// when the element's transform cannot be inverted.
xaml::Point to_local(const ElementPtr& element, double x, double y) {
    const xaml::Point point{x, y};
    const auto inverse = Element::transform_to_root(element).inverse();
    return inverse ? inverse->apply(point) : point;
}

// The range control of the Track that holds the thumb; none for a thumb
// outside a Track or a Track outside a range control's template.
ElementPtr track_of(const ElementPtr& thumb) {
    const ElementPtr parent = Element::parent(thumb);
    return is_drag_kind(parent, Track) ? parent : nullptr;
}

double clamped(const ElementPtr& range, double value) {
    const auto clamp = hooks().range_clamp;
    return clamp ? clamp(range, value) : value;
}

void set_range_value(const ElementPtr& range, double value) {
    if (const auto set = hooks().set_range_value) set(range, value);
}

// The range's value follows the pointer's way from the press along the
// Track, at the Track's value per unit of travel.
void drag_range(const ElementPtr& track, const ThumbDragState& drag, double x, double y) {
    const ElementPtr range = layout::templated_range_base(track);
    if (!range) return;
    const auto state = Element::attachment<layout::TrackState>(track);
    const double density = state ? state->density : 0;
    const layout::TrackRange layout = layout::track_thumb_layout(track);
    const double sign = layout.reversed ? -1 : 1;
    const double distance = layout.vertical ? -(y - drag.start_y) * sign : (x - drag.start_x) * sign;
    // A thumb that cannot travel changes nothing: neither a NaN density nor
    // an infinite one (a thumb as long as its Track) along no distance.
    double change = std::isnan(density) ? 0 : density * distance;
    if (std::isnan(change)) change = 0;
    if (is_drag_kind(range, Slider)) {
        double value = drag.start_value + change;
        if (const auto snap = hooks().snap_to_tick) value = snap(range, value);
        value = clamped(range, value);
        if (std::abs(value - Element::get_f64(range, ids().range_base_value)) > value_tolerance)
            set_range_value(range, value);
    } else if (is_drag_kind(range, ScrollBar)) {
        const double value = clamped(range, drag.start_value + change);
        const ElementPtr viewer = Element::templated_parent(range);
        if (is_drag_kind(viewer, ScrollViewer)) {
            if (const auto scroll = hooks().set_scroll_offset) scroll(viewer, layout.vertical, value);
        } else {
            set_range_value(range, value);
        }
    }
}

// A list-view column's header gripper: the column is as wide as the header
// was at the press plus the pointer's way since, never less than 0.
void drag_column_width(const ElementPtr& thumb, const ThumbDragState& drag, double x) {
    const xaml::SharedText name = Element::name(thumb);
    if (!name || *name != "PART_HeaderGripper") return;
    const ElementPtr header = Element::templated_parent(thumb);
    if (!is_drag_kind(header, GridViewColumnHeader)) return;
    const ElementPtr column = Element::get_value(header, ids().grid_view_column_header_column).as_element();
    if (!column) return;
    const double width = x - drag.start_x + drag.start_width;
    Element::set_value(column, ids().grid_view_column_width, xaml::layer::local, Value::number(width > 0 ? width : 0));
}

void drag_thumb(const ElementPtr& thumb, double x, double y) {
    const auto state = Element::attachment<ThumbDragState>(thumb);
    if (!state || !state->dragging) return;
    const ThumbDragState drag = *state;
    const xaml::Point local = to_local(thumb, x, y);
    const double dx = local.x - drag.start_local_x, dy = local.y - drag.start_local_y;
    if (dx == 0 && dy == 0) return;
    xaml::EventArgs delta;
    delta.name = xaml::make_text("DragDelta");
    delta.source = thumb;
    delta.x = dx;
    delta.y = dy;
    bubble(delta);
    if (const ElementPtr track = track_of(thumb)) return drag_range(track, drag, x, y);
    drag_column_width(thumb, drag, x);
}

}  // namespace

void start_thumb_drag(const ElementPtr& thumb, double x, double y) {
    const auto state = Element::attachment_or_default<ThumbDragState>(thumb);
    state->dragging = true;
    const xaml::Point local = to_local(thumb, x, y);
    state->start_local_x = local.x;
    state->start_local_y = local.y;
    state->start_value = 0;
    if (const ElementPtr track = track_of(thumb))
        if (const ElementPtr range = layout::templated_range_base(track))
            state->start_value = Element::get_f64(range, ids().range_base_value);
    const ElementPtr header = Element::templated_parent(thumb);
    state->start_width = is_drag_kind(header, GridViewColumnHeader) ? Element::layout(header)->render_size.width : 0;
    state->start_x = x;
    state->start_y = y;
    if (const auto window = host_window_of(thumb)) HostWindow::set_capture(*window, thumb);
    Element::set_value(thumb, ids().thumb_is_dragging, xaml::layer::current, Value::boolean(true));
    Element::raise_event(thumb, "DragStarted");
}

void drag_mouse_move(const ElementPtr& capture, double x, double y) {
    if (detail::is(capture, detail::Kind::Thumb)) return drag_thumb(capture, x, y);
    if (detail::is(capture, detail::Kind::TextBox)) extend_text_selection(capture, x, y);
}

void end_thumb_drag(const ElementPtr& capture) {
    if (detail::is(capture, detail::Kind::TextBox)) return end_text_selection(capture);
    if (!detail::is(capture, detail::Kind::Thumb)) return;
    const auto state = Element::attachment<ThumbDragState>(capture);
    if (!state || !std::exchange(state->dragging, false)) return;
    Element::clear_value(capture, ids().thumb_is_dragging, xaml::layer::current);
    Element::raise_event(capture, "DragCompleted");
}

void scroll_by_wheel(const ElementPtr& presenter, double change) {
    Element::attachment_or_default<layout::ScrollState>(presenter)->offset.y += change;
}

void install_drags() {
    Hooks h = hooks();
    h.start_thumb_drag = &start_thumb_drag;
    h.capture_mouse_move = &drag_mouse_move;
    h.end_thumb_drag = &end_thumb_drag;
    h.press_text_box = &press_text_box;
    h.start_repeat_button = &start_repeat_button;
    h.stop_repeat_button = &stop_repeat_button;
    h.repeat_button_hover = &repeat_button_hover;
    h.scroll_vertically = &scroll_by_wheel;
    set_hooks(h);
}

}  // namespace host
