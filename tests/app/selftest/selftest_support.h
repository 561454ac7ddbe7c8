#pragma once
// What the self-test tests share: timers the test fires by hand, and the
// size of a PNG file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/selftest/harness.h"
#include "support/temp_dir.h"

namespace selftest_tests {

// Timers the test fires by hand, oldest first: each armed one waits with
// its delay.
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
    std::vector<std::uint32_t> delays;  // of the fired timers, in order

private:
    std::vector<std::pair<std::uint32_t, std::function<void()>>> pending_;
};

// Width and height of a PNG file; none when it is no PNG.
inline std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::string& path) {
    const std::string bytes = tests::read_file(path);
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return std::nullopt;
    const auto number = [&](std::size_t at) {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
        return n;
    };
    return std::pair{number(16), number(20)};
}

}  // namespace selftest_tests
