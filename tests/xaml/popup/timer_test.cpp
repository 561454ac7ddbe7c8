// The popups' timers on the thread's dispatcher: a callback may drop or
// replace the owner of its own timer (the submenu and tooltip timers do)
// and still runs to its end with everything it holds, and an owner that goes
// takes its pending timer along.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "shell/runtime/dispatcher.h"
#include "support/message_loop.h"
#include "xaml/popup/timer.h"

namespace {

// Says when the callback's captured state is released.
struct Held {
    bool* alive = nullptr;
    ~Held() {
        if (alive) *alive = false;
    }
};

TEST(PopupTimer, ACallbackThatDropsItsOwnTimerKeepsWhatItHoldsUntilItReturns) {
    popup::set_clock(popup::dispatcher_clock());
    const std::size_t before = dispatcher::timer_count();
    bool alive = true;
    std::optional<bool> alive_after_drop;
    bool ran = false;
    auto owner = std::make_unique<popup::Timer>();
    {
        auto held = std::make_shared<Held>();
        held->alive = &alive;
        *owner = popup::Timer::start(1, [held, &owner, &alive, &alive_after_drop, &ran] {
            owner.reset();  // kills the running timer's id
            alive_after_drop = alive && held->alive == &alive;
            ran = true;
        });
    }
    ASSERT_TRUE(*owner);
    ASSERT_TRUE(tests::pump_until([&] { return ran; }));
    EXPECT_EQ(alive_after_drop, std::optional<bool>(true)) << "the running callback was released under itself";
    EXPECT_FALSE(alive) << "released once it returned";
    EXPECT_EQ(dispatcher::timer_count(), before);
}

TEST(PopupTimer, ACallbackThatRestartsItsOwnTimerLeavesTheNewOnePending) {
    popup::set_clock(popup::dispatcher_clock());
    const std::size_t before = dispatcher::timer_count();
    popup::Timer owner;
    int first = 0, second = 0;
    owner = popup::Timer::start(1, [&] {
        ++first;
        // As a menu's highlight moving from a fired timer's callback does.
        owner = popup::Timer::start(1, [&] { ++second; });
    });
    ASSERT_TRUE(tests::pump_until([&] { return first == 1; }));
    ASSERT_TRUE(owner.id().has_value());
    EXPECT_TRUE(dispatcher::has_timer(*owner.id())) << "the new timer was killed with the old one";
    ASSERT_TRUE(tests::pump_until([&] { return second == 1; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(dispatcher::timer_count(), before);
}

TEST(PopupTimer, AnOwnerThatGoesKillsItsPendingTimer) {
    popup::set_clock(popup::dispatcher_clock());
    const std::size_t before = dispatcher::timer_count();
    bool fired = false;
    std::optional<dispatcher::TimerId> id;
    {
        popup::Timer owner = popup::Timer::start(1, [&] { fired = true; });
        id = owner.id();
        ASSERT_TRUE(id && dispatcher::has_timer(*id));
        popup::Timer moved = std::move(owner);
        EXPECT_FALSE(owner);
        EXPECT_TRUE(dispatcher::has_timer(*id)) << "a move keeps the timer";
    }
    EXPECT_FALSE(dispatcher::has_timer(*id));
    EXPECT_EQ(dispatcher::timer_count(), before);
    tests::pump_pending();
    EXPECT_FALSE(fired);
}

}  // namespace
