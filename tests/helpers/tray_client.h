#pragma once
// What the tests and the tray_client helper agree on.

#include <cstdint>
#include <string>

namespace tray_client {

// dwData of the test's WM_COPYDATA requests.
inline constexpr std::uintptr_t request_kind = 0x7C0DE;
// Callback messages the client notes (the tests give icons one of these).
inline constexpr unsigned first_callback = 0x8100;
inline constexpr unsigned last_callback = 0x81FF;

// Posted to the client's window: it stops taking messages (as a hung
// program does) until the wake event is set, at most `sleep_limit_ms`; it
// sets the asleep event first and notes "woke" when it takes messages again.
inline constexpr unsigned sleep = 0x8000 + 7;
inline constexpr unsigned sleep_limit_ms = 30000;
inline std::wstring asleep_event(std::uint32_t pid) {
    return L"Local\\TallowixTrayClientAsleep" + std::to_wstring(pid);
}
inline std::wstring wake_event(std::uint32_t pid) {
    return L"Local\\TallowixTrayClientWake" + std::to_wstring(pid);
}

enum Op : std::uint32_t {
    send_copy_data = 1,
    find_tray = 2,
    find_notify = 3,
    taskbar_created_count = 4,
    alloc_shared_block = 5,
    alloc_section = 6,
    make_icon = 7,
    send_large_copy_data = 8,
};

}  // namespace tray_client
