#pragma once
// Auto-repeat of RepeatButtons (the arrows and page areas of scroll bars
// and sliders). A held button is clicked at the press (by the mouse input),
// then, after its Delay (ms, 500 by default), a repeating timer of its
// Interval (ms, 33 by default) clicks it on every tick while its IsPressed
// holds: moving off the button pauses the clicks, moving back resumes them.
// The release, the loss of the capture and the button's leaving its window
// stop it. A button whose ClickMode is Hover repeats while the pointer is
// over it.
//
// The timer belongs to the button: its `RepeatState` kills it when the
// repeat stops and when the button itself goes, so a button destroyed while
// it repeats leaves no timer behind.

#include <cstdint>
#include <optional>

#include "shell/runtime/dispatcher.h"
#include "xaml/tree/tree.h"
#include "xaml/types/value.h"

namespace host {

// Attachment of a RepeatButton: its pending timer, the delay's or the
// repeat's. At most one; releasing the record kills it.
class RepeatState {
public:
    RepeatState() = default;
    ~RepeatState() { stop(); }
    RepeatState(const RepeatState&) = delete;
    RepeatState& operator=(const RepeatState&) = delete;

    // Keeps the timer, killing the one kept before.
    void keep(dispatcher::TimerId id);
    // Kills the kept timer, if any.
    void stop();
    std::optional<dispatcher::TimerId> timer() const { return timer_; }

private:
    std::optional<dispatcher::TimerId> timer_;
};

// A Delay or Interval value in whole milliseconds: a number is truncated
// into 1 .. 4294967295 (NaN gives 1); any other value gives the fallback.
std::uint32_t repeat_milliseconds(const xaml::Value& value, std::uint32_t fallback);

// The press: the previous repeat stops and the delay begins.
void start_repeat_button(const xaml::ElementPtr& button);
// Kills the button's timer; a button that never repeated is left as it is.
void stop_repeat_button(const xaml::ElementPtr& button);
// The pointer entered (or left) the element: a Hover-mode RepeatButton
// presses, clicks and repeats while enabled and entered, and stops
// otherwise. Other elements are left alone.
void repeat_button_hover(const xaml::ElementPtr& element, bool entering);

}  // namespace host
