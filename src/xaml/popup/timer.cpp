// The timers and the clock of menus and tooltips.

#include "xaml/popup/timer.h"

#include <utility>

namespace popup {

namespace {

// A single function-local Clock is shared by every thread. It starts as the dispatcher clock, and
// set_clock replaces it for all of them.
Clock& installed() {
    // Plain function pointers: safe as a thread-shared static.
    static Clock current = dispatcher_clock();
    return current;
}

}  // namespace

Clock dispatcher_clock() {
    Clock c;
    // The lambdas capture nothing, so they convert to the Clock's plain function pointers.
    c.set_timer = [](std::uint32_t interval_ms, std::function<void()> callback) {
        return dispatcher::set_timer(interval_ms, false, std::move(callback));
    };
    c.kill_timer = &dispatcher::kill_timer;
    c.now = [] { return std::chrono::steady_clock::now(); };
    return c;
}

void set_clock(const Clock& clock) { installed() = clock; }

const Clock& clock() { return installed(); }

// The source is left with no id and no kill function, so its destructor kills nothing.
Timer::Timer(Timer&& other) noexcept
    : id_(std::exchange(other.id_, std::nullopt)), kill_(std::exchange(other.kill_, nullptr)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Assigning over an owner kills the timer it held before taking the new one.
        stop();
        id_ = std::exchange(other.id_, std::nullopt);
        kill_ = std::exchange(other.kill_, nullptr);
    }
    return *this;
}

Timer Timer::start(std::uint32_t interval_ms, std::function<void()> callback) {
    Timer timer;
    const Clock& c = clock();
    timer.id_ = c.set_timer(interval_ms, std::move(callback));
    // The kill function comes from the clock that started the timer, so a later set_clock does not
    // change what kills it.
    timer.kill_ = c.kill_timer;
    return timer;
}

void Timer::stop() {
    // The id is cleared before the kill, so a second stop does nothing and the owner tests false
    // afterwards.
    const auto id = std::exchange(id_, std::nullopt);
    if (id && kill_) kill_(*id);
}

}  // namespace popup
