#pragma once
// What the tests and the tray_client helper agree on.

#include <cstdint>

namespace tray_client {

// dwData of the test's WM_COPYDATA requests.
inline constexpr std::uintptr_t request_kind = 0x7C0DE;
// Callback messages the client notes (the tests give icons one of these).
inline constexpr unsigned first_callback = 0x8100;
inline constexpr unsigned last_callback = 0x81FF;

enum Op : std::uint32_t {
    send_copy_data = 1,
    find_tray = 2,
    find_notify = 3,
    taskbar_created_count = 4,
    alloc_shared_block = 5,
    alloc_section = 6,
};

}  // namespace tray_client
