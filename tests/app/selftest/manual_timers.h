#pragma once
// The self-tests' one-shot timers in a test's hands: every timer a scenario
// arms on the test's thread waits, with its delay, until the test fires it.
// No test of a scenario waits for time.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "app/selftest/harness.h"

namespace selftest_tests {

class ManualTimers {
public:
    ManualTimers() {
        group_test::set_arm_timer_for_thread([this](std::uint32_t delay, std::function<void()> callback) {
            pending_.push_back({delay, std::move(callback)});
        });
    }
    ~ManualTimers() { group_test::set_arm_timer_for_thread({}); }
    ManualTimers(const ManualTimers&) = delete;
    ManualTimers& operator=(const ManualTimers&) = delete;

    // Fires the oldest pending timer; false when none waits.
    bool fire() {
        if (pending_.empty()) return false;
        auto next = std::move(pending_.front());
        pending_.erase(pending_.begin());
        delays.push_back(next.first);
        next.second();
        return true;
    }
    std::size_t pending() const { return pending_.size(); }
    // The program ends: the timers go with the steps they would run.
    void drop() { pending_.clear(); }
    std::vector<std::uint32_t> delays;  // of the fired timers, in order

private:
    std::vector<std::pair<std::uint32_t, std::function<void()>>> pending_;
};

}  // namespace selftest_tests
