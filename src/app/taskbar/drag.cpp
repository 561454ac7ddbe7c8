// Dragging an unlocked bar to another screen edge, or its grip band to make
// it thicker or thinner. The drag is followed through the UI thread's
// low-level mouse hook; the subscriber only posts work, which writes the
// settings, and the settings reactions of every bar place them.

#include <windows.h>

#include <cmath>

#include "app/taskbar/taskbar.h"
#include "base/logging.h"
#include "settings/store.h"
#include "xaml/tree/event_args.h"
#include "xaml/types/types.h"

namespace taskbar {

namespace {

// Cursor enumeration values that update_cursor sets on the root: the first when not resizing, and
// the other two chosen by whether the bar is horizontal.
constexpr std::uint8_t cursor_arrow = 0;
constexpr std::uint8_t cursor_size_ns = 3;
constexpr std::uint8_t cursor_size_we = 4;

std::pair<std::int32_t, std::int32_t> cursor_position() {
    POINT point{};
    // If the cursor position cannot be read, (0, 0) is returned and is then tested like any other
    // point.
    if (!GetCursorPos(&point)) return {0, 0};
    return {point.x, point.y};
}

bool ends_drag(std::uint32_t message) {
    // Any button press, release or double-click in the left, right, middle or X range ends the
    // drag, including the release of the button that started it.
    return (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) || message == WM_XBUTTONDOWN ||
           message == WM_XBUTTONUP;
}

// Posts a work item that runs on the bar while it is open.
void post_to(const std::weak_ptr<Taskbar>& weak, std::function<void(Taskbar&)> work) {
    dispatcher::post([weak, work = std::move(work)] {
        // The item holds a weak reference, so it never keeps the bar alive; a destroyed or closed
        // bar skips the work.
        if (const auto live = weak.lock(); live && !live->closed()) work(*live);
    });
}

}  // namespace

bool Taskbar::is_on_resize_edge() const {
    const auto [x, y] = cursor_position();
    return is_on_resize_edge_at(x, y);
}

bool Taskbar::is_on_resize_edge_at(std::int32_t x, std::int32_t y) const {
    // The lock flag and the bar scale are read in one settings access.
    const auto [locked, scale] =
        zq_settings::with([](const zq_settings::Settings& s) { return std::pair(s.lock_taskbar, s.taskbar_scale); });
    if (locked) return false;
    // The band is computed from the bar's scale and its DPI, then tested against the appbar's
    // current rectangle.
    const std::int32_t band = grip_band(unlocked_size_, scale, appbar_->scale());
    return in_grip_band(appbar_->edge(), appbar_->position(), band, x, y);
}

std::pair<std::int32_t, std::int32_t> Taskbar::screen_point(const xaml::EventArgs& args) const {
    const double scale = host()->state()->scale;
    // Event coordinates are in device-independent client units; scaling by the host DPI and
    // rounding gives client pixels before conversion to screen pixels.
    POINT point{static_cast<LONG>(std::lround(args.x * scale)), static_cast<LONG>(std::lround(args.y * scale))};
    ClientToScreen(window(), &point);
    return {point.x, point.y};
}

void Taskbar::start_mouse_drag_hook(std::int32_t press_x, std::int32_t press_y) {
    // A drag already in progress keeps its subscriber, so a second press does not add another
    // hook.
    if (drag_.get("the taskbar drag").mode != DragMode::none) return;
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    const auto token = mouse_hook::add_subscriber([weak](const mouse_hook::MouseEvent& event) {
        // The callback captures only a weak pointer, so the hook never keeps a destroyed bar
        // alive.
        if (const auto live = weak.lock()) live->on_drag_mouse_event(event);
        return false;
    });
    // If subscribing fails, no drag state is recorded and the press does nothing.
    if (!token) return;
    TaskbarDrag drag;
    // The mode is fixed once, at the press point: a press in the grip band resizes and any other
    // press moves.
    drag.mode = is_on_resize_edge_at(press_x, press_y) ? DragMode::resize : DragMode::move;
    drag.start_x = press_x;
    drag.start_y = press_y;
    drag.token = *token;
    drag_.set(drag, "the taskbar drag");
    logging::log(logging::debug, "Mouse drag hook started");
}

void Taskbar::on_drag_mouse_event(const mouse_hook::MouseEvent& event) {
    const TaskbarDrag drag = drag_.get("the taskbar drag");
    if (drag.mode == DragMode::none) return;
    const std::weak_ptr<Taskbar> weak = weak_from_this();
    if (ends_drag(event.message)) {
        post_to(weak, [](Taskbar& t) { t.end_drag(); });
        return;
    }
    if (event.message != WM_MOUSEMOVE) return;
    const std::int32_t x = event.x, y = event.y;
    if (drag.mode == DragMode::resize) {
        // Every move during a resize posts a step. The step is computed in the work item, from the
        // bar's state at the moment it runs.
        post_to(weak, [x, y](Taskbar& t) { t.resize_step(x, y); });
        return;
    }
    if (!beyond_move_threshold(drag.start_x, drag.start_y, x, y)) return;
    const Edge target = target_edge(appbar_->screen().bounds, x, y);
    if (target == appbar_->edge()) return;
    // pending_edge_ holds the latest target, with -1 meaning that none is queued. Only the first
    // target since the last apply posts work; later moves just overwrite it, so a burst of moves
    // writes the settings once, with the newest edge.
    const std::int32_t before = std::exchange(pending_edge_, static_cast<std::int32_t>(target));
    if (before == -1) post_to(weak, [](Taskbar& t) { t.apply_pending_edge(); });
}

void Taskbar::apply_pending_edge() {
    const std::int32_t edge = std::exchange(pending_edge_, -1);
    // The bar may already have reached that edge by the time this runs; in that case nothing is
    // written.
    if (edge == -1 || edge == static_cast<std::int32_t>(appbar_->edge())) return;
    zq_settings::SettingsEdit edit;
    edit.set_edge(static_cast<Edge>(edge));
    zq_settings::update(std::move(edit));
}

void Taskbar::resize_step(std::int32_t x, std::int32_t y) {
    ResizeState state;
    state.edge = appbar_->edge();
    state.screen = appbar_->screen().bounds;
    // The appbar's width and height are in device-independent units; multiplying by its scale
    // gives the pixels that the geometry compares with screen coordinates.
    state.thickness_px = (is_horizontal(state.edge) ? appbar_->height() : appbar_->width()) * appbar_->scale();
    state.row_px = row_height_ * appbar_->scale();
    zq_settings::with([&state](const zq_settings::Settings& s) {
        state.row_count = s.row_count;
        state.row_limit = s.row_limit;
        state.width_steps = s.taskbar_width;
        state.width_limit = s.taskbar_width_limit;
        return 0;
    });
    // The qualified name calls the free geometry function, not this member, so it does not
    // recurse.
    const auto change = taskbar::resize_step(state, x, y);
    if (!change) return;
    zq_settings::SettingsEdit edit;
    if (change->setting == zq_settings::SettingId::RowCount)
        edit.set_row_count(change->value);
    else
        edit.set_taskbar_width(change->value);
    zq_settings::update(std::move(edit));
}

void Taskbar::end_drag() {
    // The state is cleared even when no drag was running, so a second end_drag sees none and does
    // not remove the subscriber twice.
    const TaskbarDrag drag = drag_.get("the taskbar drag");
    drag_.set(TaskbarDrag{}, "the taskbar drag");
    if (drag.mode == DragMode::none) return;
    mouse_hook::remove_subscriber(drag.token);
    logging::log(logging::debug, "Mouse drag hook removed");
}

void Taskbar::update_cursor() {
    // When the root's type has no Cursor property, the cursor is left unchanged.
    const auto cursor = types::find_member(root_->type_id(), "Cursor");
    if (!cursor || !cursor->is_property()) return;
    // The sizing cursor stays for the whole resize drag, even after the pointer leaves the band.
    const bool resizing = is_on_resize_edge() || drag_.get("the taskbar drag").mode == DragMode::resize;
    const std::uint8_t shape = !resizing ? cursor_arrow : is_horizontal(appbar_->edge()) ? cursor_size_ns : cursor_size_we;
    xaml::Element::set_value(root_, cursor->property, xaml::layer::local,
                             xaml::Value::enumeration(xaml::EnumType::Cursor, shape));
}

}  // namespace taskbar
