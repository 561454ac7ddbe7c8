#include "xaml/render/animation.h"

#include <cmath>
#include <utility>

namespace animation {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double half_pi = 1.5707963267948966;
constexpr const char* table_field = "an element's animations";

thread_local ClockSource clock_source = nullptr;

using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;

// The fraction of the duration that has passed; 0 while the clock reads
// earlier than the start.
double progress(const Animation& animation) {
    const Clock::duration elapsed = now() - animation.start;
    const double seconds = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
    return seconds * 1000.0 / animation.duration_ms;
}

}  // namespace

TimePoint now() { return clock_source ? clock_source() : Clock::now(); }

void set_clock_for_thread(ClockSource source) { clock_source = source; }

double ease(Easing easing, double p) {
    switch (easing) {
    case Easing::SineInOut:
        return (1.0 - std::cos(pi * p)) / 2.0;
    case Easing::SineOut:
        return std::sin(p * half_pi);
    case Easing::SineIn:
        return 1.0 + std::sin(-half_pi * (1.0 - p));
    case Easing::Linear:
        break;
    }
    return p;
}

AnimationTable::~AnimationTable() {
    for (const auto& [property, id] : timers.take(table_field)) dispatcher::kill_timer(id);
}

void start(const ElementPtr& element, PropertyId property, double from, double to, double duration_ms,
           Easing easing, bool release_at_end) {
    stop(element, property);
    Element::set_value(element, property, xaml::layer::current, xaml::Value::number(from));
    // The callback owns the record. The dispatcher keeps a callback alive
    // while it runs, so the record outlives a tick that ends its animation.
    const dispatcher::TimerId id = dispatcher::set_timer(
        tick_interval_ms, true,
        [animation = Animation{now(), element, duration_ms, to, from, property, release_at_end, easing}] {
            tick(animation);
        });
    if (id == 0) return;  // the thread is ending
    dispatcher::TimerId replaced = 0;
    {
        const auto table = Element::attachment_or_default<AnimationTable>(element);
        auto timers = table->timers.borrow_mut(table_field);
        const auto [entry, added] = timers->try_emplace(property, id);
        if (!added) replaced = std::exchange(entry->second, id);
    }
    // A listener of the start value started another animation of the
    // property meanwhile: one of them runs, this one.
    if (replaced != 0) dispatcher::kill_timer(replaced);
}

void stop(const ElementPtr& element, PropertyId property) {
    dispatcher::TimerId id = 0;
    if (const auto table = Element::attachment<AnimationTable>(element)) {
        auto timers = table->timers.borrow_mut(table_field);
        if (const auto found = timers->find(property); found != timers->end()) {
            id = found->second;
            timers->erase(found);
        }
    }
    if (id != 0) dispatcher::kill_timer(id);
    Element::clear_value(element, property, xaml::layer::current);
}

void tick(const Animation& animation) {
    const ElementPtr element = animation.element.lock();
    if (!element) return;
    if (animation.duration_ms > 0) {
        const double p = progress(animation);
        if (p < 1) {
            const double value = (animation.to - animation.from) * ease(animation.easing, p) + animation.from;
            Element::set_value(element, animation.property, xaml::layer::current, xaml::Value::number(value));
            return;
        }
    }
    // The end. Stopping releases the timer's callback and with it the
    // record, so what the end needs is taken first.
    const PropertyId property = animation.property;
    const double to = animation.to;
    const bool release_at_end = animation.release_at_end;
    stop(element, property);
    if (!release_at_end) Element::set_value(element, property, xaml::layer::current, xaml::Value::number(to));
}

std::optional<dispatcher::TimerId> running_timer(const ElementPtr& element, PropertyId property) {
    const auto table = Element::attachment<AnimationTable>(element);
    if (!table) return std::nullopt;
    const auto timers = table->timers.borrow(table_field);
    const auto found = timers->find(property);
    if (found == timers->end()) return std::nullopt;
    return found->second;
}

}  // namespace animation
