#pragma once
// The timers and the clock of menus and tooltips: one-shot, never slowed by
// power saving, each owned by a `Timer` that kills it when the owner goes.
// They run on the calling thread's dispatcher and read the steady clock
// unless a test put a clock of its own in their place.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "shell/runtime/dispatcher.h"

namespace popup {

using TimePoint = std::chrono::steady_clock::time_point;

// Where the timers and the time come from. Set once, or by a test around
// its own use; a timer is killed by the clock that started it.
struct Clock {
    // Starts a one-shot timer; the id is the clock's own.
    dispatcher::TimerId (*set_timer)(std::uint32_t interval_ms, std::function<void()> callback) = nullptr;
    // Kills a timer; an id that already fired or was killed does nothing.
    void (*kill_timer)(dispatcher::TimerId id) = nullptr;
    TimePoint (*now)() = nullptr;
};

// The dispatcher's one-shot timers and the steady clock.
Clock dispatcher_clock();
void set_clock(const Clock& clock);
const Clock& clock();

// The owner of one pending one-shot timer. Dropping the owner, or giving it
// another timer, kills the timer it held; a timer that fired already is
// left alone by the clock.
class Timer {
public:
    Timer() = default;
    ~Timer() { stop(); }
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    static Timer start(std::uint32_t interval_ms, std::function<void()> callback);

    void stop();
    explicit operator bool() const { return id_.has_value(); }
    std::optional<dispatcher::TimerId> id() const { return id_; }

private:
    std::optional<dispatcher::TimerId> id_;
    void (*kill_)(dispatcher::TimerId id) = nullptr;
};

}  // namespace popup
