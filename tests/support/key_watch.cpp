#include "support/key_watch.h"

#include <windows.h>

#include <thread>

#include "support/message_loop.h"

namespace tests {

namespace {

constexpr DWORD probe_key = 0xE8;
std::atomic<bool> probe_seen{false};

LRESULT CALLBACK watch_keys(int code, WPARAM message, LPARAM key) {
    if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) &&
        reinterpret_cast<const KBDLLHOOKSTRUCT*>(key)->vkCode == probe_key)
        probe_seen = true;
    return CallNextHookEx(nullptr, code, message, key);
}

}  // namespace

bool injected_keys_reach_hooks(std::uint32_t timeout_ms) {
    probe_seen = false;
    std::atomic<DWORD> thread_id{0};
    std::atomic<bool> hooked{false};
    // The hook's thread keeps taking its messages: a hook thread that does
    // not would hold up every program's keyboard input.
    std::thread watcher([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, &watch_keys, GetModuleHandleW(nullptr), 0);
        hooked = hook != nullptr;
        thread_id = GetCurrentThreadId();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (hook) UnhookWindowsHookEx(hook);
    });
    wait_until([&] { return thread_id.load() != 0; }, timeout_ms);
    bool seen = false;
    if (hooked) {
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = static_cast<WORD>(probe_key);
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
        seen = wait_until([] { return probe_seen.load(); }, timeout_ms);
    }
    // A thread that started late still has to be told to end.
    while (thread_id.load() == 0) wait_until([&] { return thread_id.load() != 0; }, timeout_ms);
    PostThreadMessageW(thread_id.load(), WM_QUIT, 0, 0);
    watcher.join();
    return seen;
}

}  // namespace tests
