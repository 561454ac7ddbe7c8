#pragma once
// A drag resting on a button: DragEnter arms a one-shot timer of the
// system's mouse-hover time, DragLeave cancels it, and when it fires while
// the drag still rests there the button's callback runs (the start button
// opens the menu, the show-desktop button shows the desktop). Only drags
// that the program's own drop target reports count.
//
// UI thread only. The timer holds a weak link to the state; a state whose
// button is gone (or whose callback was dropped) runs nothing.

#include <functional>
#include <memory>
#include <optional>

#include "shell/runtime/dispatcher.h"
#include "xaml/types/value.h"

namespace drag_drop {

struct DragHoverState {
    std::optional<dispatcher::TimerId> timer;
    std::shared_ptr<const std::function<void()>> callback;
    bool hovering = false;
};

// The hover time: SPI_GETMOUSEHOVERTIME, 400 ms when the call fails, at
// least 1 ms.
std::uint32_t mouse_hover_time();

// Starts hovering with the drag event's payload: nothing without a payload
// of the program's drop target or while the state already hovers.
void arm_hover_timer(const std::shared_ptr<DragHoverState>& state, const xaml::Value& payload);
// Clears hovering and kills a pending timer (DragLeave); nothing when the
// state was not hovering.
void cancel_hover(const std::shared_ptr<DragHoverState>& state);
// Kills a pending timer and drops the callback (the button unloads).
void drop_hover(const std::shared_ptr<DragHoverState>& state);

}  // namespace drag_drop
