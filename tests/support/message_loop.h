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

// A cap on the total time of a test that runs real programs: while it
// lives, every wait of the calling thread (pump_until, wait_until, a helper's
// start or exit) ends by its deadline, so that a failing test gives up within
// the cap and frees the desktop's locks instead of waiting for minutes. The
// first wait it cuts short says so on the error stream. Caps nest (the
// earlier deadline holds); `lift` takes it away early, for the diagnostics a
// failed test gathers at its end.
class TimeCap {
public:
    explicit TimeCap(std::uint32_t total_ms);
    ~TimeCap();
    TimeCap(const TimeCap&) = delete;
    TimeCap& operator=(const TimeCap&) = delete;
    void lift();
    // Whether a wait found the deadline passed.
    bool ran_out() const;

    // A wait's time-out, shortened to the calling thread's cap.
    static std::uint32_t limit(std::uint32_t timeout_ms);

private:
    std::uint64_t previous_ = 0;
    std::uint64_t deadline_ = 0;
    bool lifted_ = false;
};

// Dispatches every message already waiting for the calling thread.
void pump_pending();

// Runs `body` on a new thread and waits for it to end.
void run_on_new_thread(const std::function<void()>& body);

// Counts and removes the calling thread's queued messages with this message
// number (any window), dispatching each one.
int dispatch_queued(unsigned message);

}  // namespace tests
