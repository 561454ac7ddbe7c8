/*
 * Shares one low-level mouse hook per thread among subscribers. Each thread's HookState, reached
 * through thread_state, holds the subscriber list and the hook handle. add_subscriber installs the
 * hook when there is none, and remove_subscriber unhooks it once the list is empty. The system
 * calls hook_proc for each mouse event, and hook_proc passes the event to a snapshot of the
 * subscribers.
 */
#include "shell/runtime/mouse_hook.h"

#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/per_thread.h"
#include "base/subscriber_list.h"

namespace mouse_hook {

// Ties hook_proc's declaration, written without windows.h types, to HOOKPROC, so it can be passed
// to SetWindowsHookExW unconverted.
static_assert(std::is_same_v<decltype(&hook_proc), HOOKPROC>);

namespace {

struct HookState {
    tlx::SubscriberList<Callback> subscribers;
    HHOOK hook = nullptr;

    // Unhooks when a thread's state is released, so a hook never outlives its thread's
    // subscribers.
    ~HookState() {
        if (hook) UnhookWindowsHookEx(hook);
    }
};

// The calling thread's state, released with every callback when the thread
// ends; none while that happens.
HookState* thread_state() {
    static auto* states = new tlx::PerThread<HookState>();  // lives as long as the process
    return states->get();
}

}  // namespace

std::optional<Token> add_subscriber(Callback callback) {
    HookState* state_ptr = thread_state();
    if (!state_ptr) return std::nullopt;
    HookState& state = *state_ptr;
    const Token token = state.subscribers.add(std::move(callback));
    if (!state.hook) {
        // A low-level hook is called on the installing thread through its message loop, so this
        // thread must keep pumping messages while subscribed.
        HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, hook_proc, GetModuleHandleW(nullptr), 0);
        if (!hook || hook == reinterpret_cast<HHOOK>(-1)) {
            // The subscription is undone, so a failed add leaves the list as it was.
            state.subscribers.remove(token);
            return std::nullopt;
        }
        state.hook = hook;
    }
    return token;
}

void remove_subscriber(Token token) {
    HookState* state_ptr = thread_state();
    if (!state_ptr) return;
    HookState& state = *state_ptr;
    state.subscribers.remove(token);
    if (!state.subscribers.empty()) return;
    if (HHOOK hook = std::exchange(state.hook, nullptr)) UnhookWindowsHookEx(hook);
}

std::intptr_t __stdcall hook_proc(int code, std::uintptr_t wparam, std::intptr_t lparam) {
    HookState* state = thread_state();
    // A negative code must be passed on without processing, as must any event arriving while the
    // thread's state is gone.
    if (code < 0 || !state) return CallNextHookEx(nullptr, code, wparam, lparam);
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    const MouseEvent event{static_cast<std::uint32_t>(wparam), info->pt.x, info->pt.y};

    // A copy, so that a callback may subscribe or unsubscribe while it runs.
    auto callbacks = state->subscribers.snapshot();

    bool swallow = false;
    for (auto& callback : callbacks) {
        if (*callback && (*callback)(event)) swallow = true;
        callback.reset();
    }
    // A nonzero return keeps the event from later hooks and from its target window.
    if (swallow) return 1;
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

void* installed_hook() {
    HookState* state = thread_state();
    return state ? state->hook : nullptr;
}

}  // namespace mouse_hook
