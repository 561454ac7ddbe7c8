/*
 * Waits for tests under an optional per-thread time cap: a TimeCap narrows the thread's deadline
 * while it lives, and pump_until and wait_until pass their timeouts through TimeCap::limit so no
 * wait outlasts it; pump_until dispatches messages while it polls, wait_until only sleeps.
 */
#include "support/message_loop.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <thread>

namespace tests {

namespace {
// The calling thread's deadline (GetTickCount64), 0 without a cap.
thread_local ULONGLONG cap_deadline = 0;
thread_local ULONGLONG cap_reported = 0;
}  // namespace

TimeCap::TimeCap(std::uint32_t total_ms) : previous_(cap_deadline), deadline_(GetTickCount64() + total_ms) {
    // Caps nest by only tightening: with an outer deadline at tick 10000, an inner cap of 20000 ms
    // made at tick 1000 keeps 10000.
    if (cap_deadline == 0 || deadline_ < cap_deadline) cap_deadline = deadline_;
}

TimeCap::~TimeCap() { lift(); }

void TimeCap::lift() {
    // Lifting by hand and then in the destructor restores the earlier deadline once.
    if (std::exchange(lifted_, true)) return;
    cap_deadline = previous_;
}

bool TimeCap::ran_out() const { return cap_reported == deadline_; }

std::uint32_t TimeCap::limit(std::uint32_t timeout_ms) {
    if (cap_deadline == 0) return timeout_ms;
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG left = now >= cap_deadline ? 0 : cap_deadline - now;
    if (left >= timeout_ms) return timeout_ms;
    // Printed once per deadline; later waits under it return 0.
    if (left == 0 && cap_reported != cap_deadline) {
        cap_reported = cap_deadline;
        std::fprintf(stderr, "The test's time cap ran out: its waits end at once from here on\n");
    }
    return static_cast<std::uint32_t>(left);
}

void pump_pending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool pump_until(const std::function<bool()>& done, std::uint32_t timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + TimeCap::limit(timeout_ms);
    for (;;) {
        pump_pending();
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        // A last check at the deadline counts a condition met during the final wait.
        if (now >= deadline) return done();
        const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50));
        // Waking at least every 50 ms rechecks done() even when no message arrives.
        MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

bool wait_until(const std::function<bool()>& done, std::uint32_t timeout_ms, std::uint32_t poll_ms) {
    const ULONGLONG deadline = GetTickCount64() + TimeCap::limit(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (GetTickCount64() > deadline) return false;
        Sleep(poll_ms);
    }
}

void run_on_new_thread(const std::function<void()>& body) {
    std::thread(body).join();
}

int dispatch_queued(unsigned message) {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, message, message, PM_REMOVE)) {
        ++count;
        DispatchMessageW(&msg);
    }
    return count;
}

}  // namespace tests
