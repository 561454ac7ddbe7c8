// Repeat buttons: the times a held button clicks at, pausing off the
// button, Hover mode, the delay and interval values, and the timer's end
// when the button leaves its window or goes.
//
// Time is virtual: the clock below fires the button's pending timer (the
// dispatcher's tick of it) each time the interval it was
// armed with has passed on the clock. The tests send their mouse messages
// and never run the message loop once a timer is armed, so no real timer
// tick can slip in.

#include "xaml/window/repeat_button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "shell/runtime/dispatcher.h"
#include "window_support.h"
#include "xaml/controls/click.h"
#include "xaml/window/thumb_drag.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using dispatcher::TimerId;

std::optional<TimerId> pending_timer(const ElementPtr& button) {
    const auto state = Element::attachment<host::RepeatState>(button);
    return state ? state->timer() : std::nullopt;
}

void fire(TimerId id) { dispatcher::tick(id); }

// Milliseconds since the press, moved only by `advance_to`.
class VirtualClock {
public:
    std::uint64_t now = 0;

    // Fires the button's pending timer whenever its armed interval has
    // passed, up to `end`.
    void advance_to(const ElementPtr& button, std::uint64_t end) {
        for (;;) {
            notice(button);
            if (!last_ || !dispatcher::has_timer(*last_)) break;
            const auto interval = dispatcher::armed_interval(*last_);
            if (!interval || armed_at_ + *interval > end) break;
            now = armed_at_ = armed_at_ + *interval;
            fire(*last_);
        }
        now = end;
    }
    // A timer the clock has not seen is armed now.
    void notice(const ElementPtr& button) {
        const auto id = pending_timer(button);
        if (id == last_) return;
        last_ = id;
        armed_at_ = now;
    }

private:
    std::optional<TimerId> last_;
    std::uint64_t armed_at_ = 0;
};

constexpr std::uint8_t click_mode_hover = 2;

class RepeatButtons : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        host::install_drags();
        change_hooks([](host::Hooks& h) { h.click = &controls::click; });
        ASSERT_FALSE(dispatcher::power_saving());
        timers_before = dispatcher::timer_count();
        root = make("Canvas");
        button = button_on(root, 10, 10, 40, 20, "RepeatButton");
        Element::add_handler(button, "Click", [this](const ElementPtr&, EventArgs&) { clicks.push_back(clock.now); });
    }
    void TearDown() override {
        button = nullptr;
        root = nullptr;
        WindowTest::TearDown();
    }

    HostWindowPtr window_over_scene() {
        const HostWindowPtr window = open(root);
        place_window(window, 0, 0, 100, 50);
        settle(window);
        return window;
    }
    // A left press on the button: it clicks at once and the delay begins.
    void press(const HostWindowPtr& window) {
        mouse(window, WM_LBUTTONDOWN, 20, 20);
        clock.notice(button);
    }

    std::size_t timers_before = 0;
    ElementPtr root, button;
    VirtualClock clock;
    std::vector<std::uint64_t> clicks;
};

using Times = std::vector<std::uint64_t>;

TEST_F(RepeatButtons, AHeldButtonClicksAtThePressThenEveryIntervalAfterTheDelay) {
    const HostWindowPtr window = window_over_scene();
    press(window);
    EXPECT_EQ(clicks, Times{0});
    ASSERT_TRUE(pending_timer(button));
    EXPECT_EQ(dispatcher::armed_interval(*pending_timer(button)), 500u);
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1);

    clock.advance_to(button, 600);
    EXPECT_EQ(clicks, (Times{0, 533, 566, 599})) << "the delay's end starts the repeat without a click";
    ASSERT_TRUE(pending_timer(button));
    EXPECT_EQ(dispatcher::armed_interval(*pending_timer(button)), 33u);
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1) << "one timer at a time";

    // Off the button the ticks go on without clicking; back on, they click.
    mouse(window, WM_MOUSEMOVE, 80, 40);
    EXPECT_FALSE(is_pressed(button));
    clock.advance_to(button, 700);
    EXPECT_EQ(clicks.size(), 4u);
    EXPECT_EQ(dispatcher::timer_count(), timers_before + 1);
    mouse(window, WM_MOUSEMOVE, 20, 20);
    clock.advance_to(button, 770);
    EXPECT_EQ(clicks, (Times{0, 533, 566, 599, 731, 764}));

    mouse(window, WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(clicks.size(), 6u) << "the release does not click a RepeatButton";
    EXPECT_EQ(pending_timer(button), std::nullopt);
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    EXPECT_FALSE(is_pressed(button));
}

TEST_F(RepeatButtons, LosingTheCaptureStopsTheRepeat) {
    const HostWindowPtr window = window_over_scene();
    press(window);
    clock.advance_to(button, 540);
    const HostWindowPtr other = open(make("Canvas"));
    SetCapture(other->hwnd());
    ReleaseCapture();
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    EXPECT_EQ(clicks, (Times{0, 533}));
}

TEST_F(RepeatButtons, DelayAndIntervalValuesInMilliseconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Value value;
        std::uint32_t expected;
    } cases[] = {
        {Value::number(250.9), 250},      {Value::int32(40), 40},
        {Value::number(0), 1},            {Value::number(-7), 1},
        {Value::number(nan), 1},          {Value::number(1e12), 4294967295u},
        {Value::string("soon"), 77},      {Value(), 77},
    };
    for (const Case& c : cases) EXPECT_EQ(host::repeat_milliseconds(c.value, 77), c.expected) << c.value.type_name();

    // Delay 0 waits 1 ms; a Delay that is no number waits 500 ms; the
    // interval is 33 ms unless set.
    const HostWindowPtr window = window_over_scene();
    set(button, "RepeatButton", "Delay", Value::number(0));
    press(window);
    EXPECT_EQ(dispatcher::armed_interval(*pending_timer(button)), 1u);
    clock.advance_to(button, 1);
    EXPECT_EQ(dispatcher::armed_interval(*pending_timer(button)), 33u);
    mouse(window, WM_LBUTTONUP, 20, 20);

    set(button, "RepeatButton", "Delay", Value::string("soon"));
    set(button, "RepeatButton", "Interval", Value::int32(80));
    press(window);
    EXPECT_EQ(dispatcher::armed_interval(*pending_timer(button)), 500u);
    clock.advance_to(button, clock.now + 500);
    EXPECT_EQ(dispatcher::armed_interval(*pending_timer(button)), 80u);
    mouse(window, WM_LBUTTONUP, 20, 20);
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
}

TEST_F(RepeatButtons, AHoverButtonRepeatsWhileThePointerIsOnItUnlessDisabled) {
    set(button, "ButtonBase", "ClickMode", enum_value(EnumType::ClickMode, click_mode_hover));
    const HostWindowPtr window = window_over_scene();
    mouse(window, WM_MOUSEMOVE, 20, 20);
    clock.notice(button);
    EXPECT_TRUE(is_pressed(button));
    EXPECT_EQ(clicks, Times{0});
    clock.advance_to(button, 540);
    EXPECT_EQ(clicks, (Times{0, 533}));
    mouse(window, WM_MOUSEMOVE, 80, 40);
    EXPECT_FALSE(is_pressed(button));
    EXPECT_EQ(Element::layer_value(button, PropertyIds::get().button_base_is_pressed, layer::current), std::nullopt);
    EXPECT_EQ(dispatcher::timer_count(), timers_before);

    set(button, "UIElement", "IsEnabled", Value::boolean(false));
    mouse(window, WM_MOUSEMOVE, 20, 20);
    EXPECT_FALSE(is_pressed(button));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(RepeatButtons, AButtonDestroyedWhileItRepeatsLeavesNoTimer) {
    const HostWindowPtr window = window_over_scene();
    press(window);
    clock.advance_to(button, 540);
    const auto id = pending_timer(button);
    ASSERT_TRUE(id);
    ASSERT_EQ(dispatcher::timer_count(), timers_before + 1);

    const ElementWeak link(button);
    Element::remove_child(root, button);
    button = nullptr;
    ASSERT_TRUE(link.expired());
    EXPECT_FALSE(dispatcher::has_timer(*id));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    fire(*id);
    EXPECT_EQ(clicks, (Times{0, 533}));
}

TEST_F(RepeatButtons, ATickKillsItsOwnTimerWhenTheButtonLeftItsWindowOrWent) {
    // Out of its window (still alive): the tick clears IsPressed and kills
    // the timer whose callback is running; the callback goes on to its end.
    const HostWindowPtr window = window_over_scene();
    press(window);
    clock.advance_to(button, 540);
    const TimerId id = *pending_timer(button);
    std::vector<bool> timer_alive_when_released;
    Element::subscribe(button, SubscriptionFilter::one(PropertyIds::get().button_base_is_pressed),
                       [&](const ElementPtr&, PropertyId) {
                           timer_alive_when_released.push_back(dispatcher::has_timer(id));
                       });
    Element::remove_child(root, button);
    fire(id);
    EXPECT_EQ(timer_alive_when_released, std::vector<bool>{false}) << "killed inside its own tick, which went on";
    EXPECT_FALSE(is_pressed(button));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
    EXPECT_EQ(clicks, (Times{0, 533}));

    // The click of a tick drops the button's last link: the button goes at
    // the end of the tick and takes the running timer with it.
    Element::add_child(root, button);
    settle(window);
    press(window);
    clock.advance_to(button, clock.now + 540);
    ASSERT_EQ(dispatcher::timer_count(), timers_before + 1);
    const TimerId second = *pending_timer(button);
    Element::add_handler(button, "Click", [canvas = ElementWeak(root)](const ElementPtr& self, EventArgs&) {
        if (const ElementPtr parent = canvas.lock()) Element::remove_child(parent, self);
    });
    const ElementWeak link(button);
    button = nullptr;
    fire(second);
    EXPECT_TRUE(link.expired());
    EXPECT_FALSE(dispatcher::has_timer(second));
    EXPECT_EQ(dispatcher::timer_count(), timers_before);
}

}  // namespace
