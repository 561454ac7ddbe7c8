#pragma once
// Message loops for tests that need the calling thread to dispatch its
// messages, and a way to run a test body on a fresh thread (with its own
// per-thread state).

#include <cstdint>
#include <functional>

namespace tests {

// Dispatches the calling thread's messages until `done` is true or
// `timeout_ms` passed; returns whether `done` became true.
bool pump_until(const std::function<bool()>& done, std::uint32_t timeout_ms = 30000);

// Checks `done` every `poll_ms` until it is true or `timeout_ms` passed,
// without dispatching messages; returns whether `done` became true.
bool wait_until(const std::function<bool()>& done, std::uint32_t timeout_ms, std::uint32_t poll_ms = 10);

// Dispatches every message already waiting for the calling thread.
void pump_pending();

// Runs `body` on a new thread and waits for it to end.
void run_on_new_thread(const std::function<void()>& body);

// Counts and removes the calling thread's queued messages with this message
// number (any window), dispatching each one.
int dispatch_queued(unsigned message);

}  // namespace tests
