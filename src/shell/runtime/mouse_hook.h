#pragma once
// One low-level mouse hook per thread, shared by everyone who must see mouse
// input not addressed to their windows (a dragged taskbar, open popups and
// menus, drop-down lists). The hook is in only while at least one subscriber
// listens; a subscriber can swallow an event.

#include <cstdint>
#include <functional>
#include <optional>

namespace mouse_hook {

using Token = std::uint64_t;

struct MouseEvent {
    std::uint32_t message = 0;  // WM_MOUSEMOVE, WM_LBUTTONDOWN, ...
    std::int32_t x = 0;         // screen pixels
    std::int32_t y = 0;
};

// Returns true to swallow the event.
using Callback = std::function<bool(const MouseEvent&)>;

// Subscribes on the calling thread, installing the thread's hook for the
// first subscriber. None when the hook cannot be installed (the subscription
// is not kept then). Tokens start at 1 per thread and are never reused.
std::optional<Token> add_subscriber(Callback callback);

// Removes the subscription; the hook goes with the last subscriber.
void remove_subscriber(Token token);

// The LowLevelMouseProc of the hook: calls every subscriber in order and
// swallows the event when any of them asked to.
std::intptr_t __stdcall hook_proc(int code, std::uintptr_t wparam, std::intptr_t lparam);

// The calling thread's installed hook (an HHOOK), or null.
void* installed_hook();

}  // namespace mouse_hook
