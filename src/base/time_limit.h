#pragma once
// A time limit for waiting on another program that may not answer (a hung
// window, a sleeping Explorer). It holds its production value; tests of such
// a program shorten it for their duration so that they do not wait seconds
// for a time-out, and tests that need a slow machine to still get its answer
// lengthen it.

#include <atomic>
#include <cstdint>

namespace tlx {

class TimeLimit {
public:
    constexpr explicit TimeLimit(std::uint32_t milliseconds) : production_(milliseconds), current_(milliseconds) {}
    TimeLimit(const TimeLimit&) = delete;
    TimeLimit& operator=(const TimeLimit&) = delete;

    // The limit now, read from any thread.
    std::uint32_t milliseconds() const { return current_.load(std::memory_order_relaxed); }
    std::uint32_t production_milliseconds() const { return production_; }

    // Tests only: another limit until restore().
    void set_for_tests(std::uint32_t milliseconds) { current_.store(milliseconds, std::memory_order_relaxed); }
    void restore() { current_.store(production_, std::memory_order_relaxed); }

private:
    const std::uint32_t production_;
    std::atomic<std::uint32_t> current_;
};

}  // namespace tlx
