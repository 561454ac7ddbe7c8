#pragma once
// Whether keys sent as input reach low-level keyboard hooks at all, asked
// with a hook of the test's own on a thread of its own, apart from the
// program's hook: a test of the program's hook skips only when this probe
// sees nothing.

#include <atomic>
#include <cstdint>

namespace tests {

// Sends the key 0xE8 (a code no key has) as input and waits, at most
// `timeout_ms`, for a low-level keyboard hook of this process to see it go
// down.
bool injected_keys_reach_hooks(std::uint32_t timeout_ms = 60000);

}  // namespace tests
