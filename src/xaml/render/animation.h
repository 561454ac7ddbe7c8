#pragma once
// Animation of one Double property of an element from code: from one value
// to another over a duration along an easing curve, ticked by a repeating
// 15 ms dispatcher timer (slowed with the dispatcher's other short timers
// while power saving is on). The animated value lives in the element's
// current-value layer, above styles, templates and local values, so the
// element re-lays itself out and redraws through the ordinary change path.
// When the animation ends that layer keeps the end value or is cleared, so
// the value underneath shows again.
//
// At most one animation runs per element and property: starting another
// one stops the first. The element's `AnimationTable` lists the timers of
// its running animations and kills them when it goes with the element, so
// no timer outlives its element. UI thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "shell/runtime/dispatcher.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace animation {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// The monotonic clock the animations of the calling thread read. Tests
// replace it (a null source restores the steady clock).
TimePoint now();
using ClockSource = TimePoint (*)();
void set_clock_for_thread(ClockSource source);

// How the way from the start value to the end value is covered over time.
enum class Easing : std::uint8_t {
    Linear = 0,
    SineInOut = 1,  // slow start, slow end
    SineOut = 2,    // fast start, slow end
    SineIn = 3,     // slow start, fast end
};

// The eased fraction of the way for the fraction `p` (0 to 1) of the time.
double ease(Easing easing, double p);

// The period of the ticks.
inline constexpr std::uint32_t tick_interval_ms = 15;

// One running animation; its timer's callback owns it.
struct Animation {
    TimePoint start;
    xaml::ElementWeak element;
    double duration_ms = 0;
    double to = 0;
    double from = 0;
    xaml::PropertyId property = 0;
    // Clears the current-value layer at the end instead of leaving `to` there.
    bool release_at_end = false;
    Easing easing = Easing::Linear;
};

// The element's attachment: the timer of each property's running animation.
// Dropping it (with the element) kills the timers it still lists.
struct AnimationTable {
    AnimationTable() = default;
    AnimationTable(const AnimationTable&) = delete;
    AnimationTable& operator=(const AnimationTable&) = delete;
    ~AnimationTable();

    xaml::BorrowCell<std::unordered_map<xaml::PropertyId, dispatcher::TimerId>> timers;
};

// Stops a running animation of the property, shows `from` at once and
// animates to `to` over `duration_ms`.
void start(const xaml::ElementPtr& element, xaml::PropertyId property, double from, double to,
           double duration_ms, Easing easing, bool release_at_end);

// Ends the property's animation, if any, and clears the property's
// current-value layer in every case.
void stop(const xaml::ElementPtr& element, xaml::PropertyId property);

// One tick of the animation (its timer's callback): writes the eased value,
// or, once the duration has passed, ends the animation with its exact end.
// Ending it releases the record, which the tick does not read afterwards.
void tick(const Animation& animation);

// The timer of the property's running animation, if any.
std::optional<dispatcher::TimerId> running_timer(const xaml::ElementPtr& element, xaml::PropertyId property);

}  // namespace animation
