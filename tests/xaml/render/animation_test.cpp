/*
 * Checks property animations against a clock that moves only when a test advances it, ticking each
 * animation's dispatcher timer by hand. animation::start writes the start value into the element's
 * current layer at once and arms a repeating timer. Each tick eases between the two values by the
 * time elapsed since the start. The last tick either keeps the end value or empties the layer,
 * depending on the release flag. The fixture installs the clock for the thread in SetUp and
 * removes it in TearDown. Timer counts are compared with the number present before each test, so
 * only the timers a test makes are checked.
 */
#include "xaml/render/animation.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "../tree/tree_support.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/types/property_ids.h"

namespace {

using namespace xaml;
using animation::Animation;
using animation::AnimationTable;
using animation::Easing;
using std::chrono::milliseconds;
using xaml::test::make;

// The clock the animations read: it moves only when a test moves it.
animation::TimePoint fake_now;

// A dispatcher tick now, as if the timer had elapsed; the clock stays.
void fire(dispatcher::TimerId id) { dispatcher::tick(id); }

// Reads what the current layer holds for a property. It returns nullopt both when the layer has no
// entry and when the entry holds no value, so tests can tell an emptied layer apart from a stored
// zero.
std::optional<double> current_layer(const ElementPtr& e, PropertyId property) {
    const auto stored = Element::layer_value(e, property, layer::current);
    if (!stored || !stored->value()) return std::nullopt;
    return stored->value()->as_double();
}

class Animations : public testing::Test {
protected:
    void SetUp() override {
        // Every test starts from the same clock reading, and each start reads the clock anew, so
        // all times below count from a start.
        fake_now = animation::TimePoint{} + std::chrono::hours(1);
        animation::set_clock_for_thread([] { return fake_now; });
        // Timers already armed elsewhere are counted here, so every timer count below is relative
        // and unaffected by them.
        timers_before = dispatcher::timer_count();
    }
    // Takes the clock hook off the thread, so later code on this thread no longer reads fake_now.
    void TearDown() override { animation::set_clock_for_thread(nullptr); }

    // A negative step moves the shared clock back, which the last easing case uses.
    static void advance(int ms) { fake_now += milliseconds(ms); }

    const PropertyId width = PropertyIds::get().framework_element_width;
    const PropertyId height = PropertyIds::get().framework_element_height;
    std::size_t timers_before = 0;
};

// Fits SineInOut from 0 to 100 over 250 ms: at 125 ms, (1 − cos(π·0.5))/2·100 = 50. At 249 ms the
// fraction 0.996 gives about 99.996, still an eased value below 100. Only the tick at 250 ms ends
// the run and, with release set, empties the layer so the local 80 shows again.
TEST_F(Animations, SineInOutWidthIsHalfwayAtHalfTimeAndEndsOnTheUnderlyingValue) {
    const ElementPtr e = make("Border");
    Element::set_value(e, width, layer::local, Value::number(80));
    animation::start(e, width, 0, 100, 250, Easing::SineInOut, true);
    EXPECT_EQ(Element::get_f64(e, width), 0) << "the start value shows at once";
    const auto id = animation::running_timer(e, width);
    ASSERT_TRUE(id);
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1);
    // The timer is armed every 15 ms, and power saving stretches it to 2000 ms; power saving is
    // turned off again before ticking.
    EXPECT_EQ(dispatcher::armed_interval(*id), 15u);
    ASSERT_TRUE(dispatcher::set_power_saving(true));
    EXPECT_EQ(dispatcher::armed_interval(*id), 2000u) << "a repeating timer, slowed while power saving";
    dispatcher::set_power_saving(false);

    advance(125);
    fire(*id);
    EXPECT_NEAR(Element::get_f64(e, width), 50, 1e-9);
    advance(124);
    fire(*id);
    ASSERT_TRUE(current_layer(e, width));
    EXPECT_GT(*current_layer(e, width), 99.99);
    EXPECT_LT(*current_layer(e, width), 100) << "the ticks before the end write eased values";

    advance(1);
    fire(*id);
    EXPECT_FALSE(Element::layer_value(e, width, layer::current)) << "the layer is empty at the end";
    EXPECT_EQ(Element::get_f64(e, width), 80);
    EXPECT_FALSE(animation::running_timer(e, width));
    EXPECT_FALSE(dispatcher::has_timer(*id));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    fire(*id);  // a tick that was already queued finds nothing to run
    EXPECT_FALSE(Element::layer_value(e, width, layer::current));
}

// Each case runs a fresh 200 ms animation from 20 to 120 and ticks once at at_ms. For example,
// SineOut at 100 ms gives 20 + 100·sin(π/4) ≈ 90.7107 and SineIn gives 20 + 100·(1 − cos(π/4)) ≈
// 49.2893. SineInOut at 150 ms gives 20 + 100·(1 − cos(0.75π))/2 ≈ 105.3553.
TEST_F(Animations, EasingCurvesThroughTheTicks) {
    struct Case {
        Easing easing;
        int at_ms;  // of 200
        double expected;  // from 20 to 120
    } cases[] = {
        {Easing::Linear, 100, 70},          {Easing::SineOut, 100, 90.7107},  {Easing::SineIn, 100, 49.2893},
        {Easing::SineInOut, 50, 34.6447},   {Easing::SineInOut, 150, 105.3553}, {Easing::SineIn, 0, 20},
        {Easing::SineOut, 150, 112.3880},   {Easing::Linear, -10, 20},  // a clock behind the start reads 0
    };
    for (const Case& c : cases) {
        const std::string what = "easing " + std::to_string(int(c.easing)) + " at " + std::to_string(c.at_ms) + " ms";
        const ElementPtr e = make("Border");
        animation::start(e, width, 20, 120, 200, c.easing, true);
        const auto id = animation::running_timer(e, width);
        ASSERT_TRUE(id) << what;
        // The clock keeps the advances of earlier cases, but only this step counts, because start
        // read the clock just before it.
        advance(c.at_ms);
        fire(*id);
        EXPECT_NEAR(Element::get_f64(e, width), c.expected, 1e-4) << what;
        // Stopping kills the case's timer, so the count after the loop equals the one before it.
        animation::stop(e, width);
    }
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
}

// A kept run leaves 60 in the current layer, which still wins over the local 30 set afterwards. A
// released run empties the layer, so the local value shows. Zero and negative durations end on the
// first tick, even with no time gone.
TEST_F(Animations, TheEndLeavesTheEndValueAboveLaterLocalValuesOrAnEmptyLayer) {
    struct Case {
        double duration;
        int advance_ms;
        bool release;
        std::optional<double> left;
    } cases[] = {
        {250, 300, false, 60.0},
        {0, 0, false, 60.0},  // no duration: the first tick ends it
        {-5, 0, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.duration) + (c.release ? " released" : " kept");
        const ElementPtr e = make("Border");
        animation::start(e, width, 10, 60, c.duration, Easing::SineOut, c.release);
        // The start value sits in the current layer before any tick has run.
        EXPECT_EQ(current_layer(e, width), 10.0) << what;
        const auto id = animation::running_timer(e, width);
        ASSERT_TRUE(id) << what;
        advance(c.advance_ms);
        fire(*id);
        EXPECT_EQ(current_layer(e, width), c.left) << what;
        EXPECT_FALSE(dispatcher::has_timer(*id)) << what;
        Element::set_value(e, width, layer::local, Value::number(30));
        EXPECT_EQ(Element::get_f64(e, width), c.left.value_or(30)) << what;
    }
}

// Linear 0 to 100 over 250 ms reads 40 at 100 ms. The second start replaces the first timer and is
// timed from its own start: 125 ms later it reads 200 + 0.5·100 = 250.
TEST_F(Animations, StartingAgainStopsTheRunningAnimationAndStartsOver) {
    const ElementPtr e = make("Border");
    animation::start(e, width, 0, 100, 250, Easing::Linear, true);
    const auto first = animation::running_timer(e, width);
    ASSERT_TRUE(first);
    advance(100);
    fire(*first);
    EXPECT_NEAR(Element::get_f64(e, width), 40, 1e-9);

    animation::start(e, width, 200, 300, 250, Easing::Linear, true);
    EXPECT_EQ(Element::get_f64(e, width), 200);
    const auto second = animation::running_timer(e, width);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_FALSE(dispatcher::has_timer(*first));
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1);
    fire(*first);
    EXPECT_EQ(Element::get_f64(e, width), 200) << "the first animation writes no more";
    advance(125);
    fire(*second);
    EXPECT_NEAR(Element::get_f64(e, width), 250, 1e-9) << "timed from the second start";
    animation::stop(e, width);
}

// Stop clears the current layer even on an element that was never animated, and it attaches no
// AnimationTable to do so.
TEST_F(Animations, StopEndsTheAnimationAndClearsTheCurrentLayerEvenWithoutOne) {
    const ElementPtr idle = make("Border");
    Element::set_value(idle, width, layer::current, Value::number(5));
    animation::stop(idle, width);
    EXPECT_FALSE(Element::layer_value(idle, width, layer::current));
    EXPECT_FALSE(Element::attachment<AnimationTable>(idle)) << "stopping makes no table";

    const ElementPtr e = make("Border");
    Element::set_value(e, width, layer::local, Value::number(70));
    // Release is false, yet stopping still empties the current layer. The local 70 therefore shows
    // rather than the start value 0.
    animation::start(e, width, 0, 100, 250, Easing::Linear, false);
    animation::start(e, height, 0, 10, 250, Easing::Linear, false);
    const auto id = animation::running_timer(e, width);
    ASSERT_TRUE(id);
    animation::stop(e, width);
    EXPECT_FALSE(dispatcher::has_timer(*id));
    EXPECT_EQ(Element::get_f64(e, width), 70);
    advance(100);
    fire(*id);
    EXPECT_EQ(Element::get_f64(e, width), 70);
    EXPECT_TRUE(animation::running_timer(e, height)) << "another property's animation runs on";
    animation::stop(e, height);
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
}

// A test's stand-in for a timer callback that owns an animation record:
// releasing it spoils the record, as a freed record could read.
struct SpoilOnRelease {
    SpoilOnRelease(Animation& record, PropertyId other_property) : record(&record), other_property(other_property) {}
    SpoilOnRelease(const SpoilOnRelease&) = delete;
    SpoilOnRelease& operator=(const SpoilOnRelease&) = delete;
    // Overwrites the fields an ending tick needs. A tick that read the record after stopping would
    // then write −999, flip its release choice, or touch height instead of width.
    ~SpoilOnRelease() {
        record->to = -999;
        record->release_at_end = !record->release_at_end;
        record->property = other_property;
    }
    // Not owned; it points at a record on the test's stack.
    Animation* record;
    PropertyId other_property;
};

// The record runs from 100 to 100 over 0 ms, so the first tick ends it. Its only owner is the
// lambda of a timer registered under width. Ending stops width, which kills that timer and spoils
// the record. The outcome must still follow the values from before: width keeps 100 or is emptied
// per release, and height stays untouched.
TEST_F(Animations, TheEndingTickDoesNotReadItsRecordAfterStoppingReleasedIt) {
    for (const bool release : {false, true}) {
        const ElementPtr e = make("Border");
        Animation record{animation::now(), e, 100, 100, 0, width, release, Easing::Linear};
        const auto owner = dispatcher::set_timer(
            60000, true, [spoiler = std::make_shared<SpoilOnRelease>(record, height)] {});
        // Registers the timer as width's running animation, as start would, so that stopping width
        // finds it and kills it.
        Element::attachment_or_default<AnimationTable>(e)->timers.set({{width, owner}});
        advance(100);
        animation::tick(record);
        EXPECT_FALSE(dispatcher::has_timer(owner)) << release;
        // An ASSERT, because the checks that follow mean something only if the record really was
        // spoiled.
        ASSERT_EQ(record.to, -999) << "stopping released the record's owner";
        EXPECT_EQ(current_layer(e, width), release ? std::nullopt : std::optional<double>(100)) << release;
        EXPECT_FALSE(Element::layer_value(e, height, layer::current)) << release;
    }
}

// Dropping the last strong pointer and disconnecting the subtree each kill both timers at once,
// and a killed id then ticks nothing.
TEST_F(Animations, AnElementGoneWhileAnimatingTakesItsTimersAlong) {
    for (const bool disconnect : {false, true}) {
        ElementPtr e = make("Border");
        const ElementWeak weak = e;
        animation::start(e, width, 0, 100, 250, Easing::Linear, true);
        animation::start(e, height, 0, 100, 250, Easing::Linear, true);
        const auto ids = std::make_pair(*animation::running_timer(e, width), *animation::running_timer(e, height));
        EXPECT_EQ(dispatcher::timer_count(), timers_before + 2);
        if (disconnect) {
            Element::disconnect_subtree(e);
        } else {
            e.reset();
            EXPECT_TRUE(weak.expired());
        }
        EXPECT_EQ(dispatcher::timer_count(), timers_before) << disconnect;
        EXPECT_FALSE(dispatcher::has_timer(ids.first));
        EXPECT_FALSE(dispatcher::has_timer(ids.second));
        advance(100);
        fire(ids.first);
        if (e) {
            EXPECT_FALSE(Element::layer_value(e, width, layer::current)) << "never written again";
        }
    }
    // A record whose element is gone writes nothing and stops nothing.
    const auto other = dispatcher::set_timer(60000, true, [] {});
    // A record with an empty weak element: its tick writes nothing and leaves the unrelated timer
    // armed.
    animation::tick(Animation{animation::now(), ElementWeak(), 0, 1, 0, width, false, Easing::Linear});
    EXPECT_TRUE(dispatcher::has_timer(other));
    dispatcher::kill_timer(other);
}

// The child is held only by its parent, and its width listener removes it. The tick that writes
// width therefore destroys the element inside its own callback, and afterwards its timer must be
// gone with nothing left over.
TEST_F(Animations, AnElementRemovedByItsOwnTickGoesWithItsTimer) {
    const ElementPtr parent = make("Canvas");
    ElementPtr child = make("Border");
    Element::add_child(parent, child);
    const ElementWeak weak = child;
    animation::start(child, width, 0, 100, 250, Easing::Linear, true);
    const auto id = animation::running_timer(child, width);
    ASSERT_TRUE(id);
    Element::subscribe(child, SubscriptionFilter::one(width),
                       [&parent](const ElementPtr& element, PropertyId) { Element::remove_child(parent, element); });
    child.reset();
    advance(100);
    fire(*id);
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(dispatcher::has_timer(*id));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
}

// Starting width writes the start value, which fires the listener, and the listener starts width
// once more; the exchange lets only its first call do so. The outer start still owns the one
// running timer, and the inner timer is killed. Values follow the outer run: 40 at 100 of 250 ms
// from 0 to 100.
TEST_F(Animations, AListenerStartingTheSamePropertyAgainLeavesOneAnimationRunning) {
    const ElementPtr e = make("Border");
    bool started_inner = false;
    std::optional<dispatcher::TimerId> inner;
    Element::subscribe(e, SubscriptionFilter::one(width), [&](const ElementPtr& element, PropertyId) {
        if (std::exchange(started_inner, true)) return;
        animation::start(element, width, 500, 600, 250, Easing::Linear, true);
        inner = animation::running_timer(element, width);
    });
    animation::start(e, width, 0, 100, 250, Easing::Linear, true);
    ASSERT_TRUE(inner);
    const auto outer = animation::running_timer(e, width);
    ASSERT_TRUE(outer);
    EXPECT_NE(*outer, *inner);
    EXPECT_FALSE(dispatcher::has_timer(*inner));
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1);
    advance(100);
    fire(*outer);
    EXPECT_NEAR(Element::get_f64(e, width), 40, 1e-9);
    animation::stop(e, width);
}

}  // namespace
