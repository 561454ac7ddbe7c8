/*
 * Turns a drag resting over a button into a delayed callback through a shared `DragHoverState`.
 * Arming starts a one-shot timer of the hover time. Cancelling or dropping kills it, and a timer
 * that fires after hovering ended runs nothing.
 */
#include "app/drag/drag_hover.h"

#include <windows.h>

#include <utility>

#include "xaml/window/drop_target.h"

namespace drag_drop {

std::uint32_t mouse_hover_time() {
    UINT hover = 0;
    // Zero becomes 1 ms, so the timer always gets a positive interval.
    if (!SystemParametersInfoW(SPI_GETMOUSEHOVERTIME, 0, &hover, 0)) hover = 400;
    return hover == 0 ? 1 : hover;
}

void arm_hover_timer(const std::shared_ptr<DragHoverState>& state, const xaml::Value& payload) {
    // While already hovering, a second arm leaves the first timer running rather than restarting
    // it.
    if (!state || !payload.downcast_object<dragdrop::DropData>() || state->hovering) return;
    state->hovering = true;
    const std::weak_ptr<DragHoverState> weak = state;
    state->timer = dispatcher::set_timer(mouse_hover_time(), false, [weak] {
        const auto live = weak.lock();
        if (!live) return;
        // The fired timer's id is forgotten first, so a later cancel does not kill a finished
        // timer.
        live->timer.reset();
        if (!live->hovering) return;
        // A copy: the callback may drop the state's.
        if (const auto callback = live->callback) (*callback)();
    });
}

void cancel_hover(const std::shared_ptr<DragHoverState>& state) {
    if (!state || !std::exchange(state->hovering, false)) return;
    if (const auto timer = std::exchange(state->timer, std::nullopt)) dispatcher::kill_timer(*timer);
}

void drop_hover(const std::shared_ptr<DragHoverState>& state) {
    if (!state) return;
    state->hovering = false;
    state->callback.reset();
    if (const auto timer = std::exchange(state->timer, std::nullopt)) dispatcher::kill_timer(*timer);
}

}  // namespace drag_drop
