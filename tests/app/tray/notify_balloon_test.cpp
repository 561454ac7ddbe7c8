// Balloons: one at a time, queued or dropped, their fates told to the
// owners, their placement beside the icon, and a balloon whose control goes
// while it shows.

#include <gtest/gtest.h>

#include "app/tray/notify_balloon.h"
#include "app/tray/notify_icon.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/screen_input.h"
#include "tray_fixture.h"

namespace {

using tray_app_tests::ControlTest;

// The codes a RecordingOwner's messages are compared with: the click test expects click_code for a
// click on the balloon's text and hide_code alone for its close button, and
// OneAtATimeInArrivalOrder expects timeout_code when the 50 ms balloon ends on its own.
constexpr UINT show_code = 0x402, hide_code = 0x403, timeout_code = 0x404, click_code = 0x405;

// Counts the balloons that asked for a sound. SetUp sets it back to zero, so each test counts from
// 0.
int sounds = 0;
void count_sound() {
    ++sounds;
}

class Balloons : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        sounds = 0;
        // Routes this thread's balloon sounds to count_sound, so a shown balloon raises sounds by
        // one instead of playing anything. TearDown puts nullptr back, so no later test calls into
        // this file's counter.
        notify_balloon::set_sound_player_for_thread(&count_sound);
    }
    void TearDown() override {
        // Ends whatever still shows, so that no balloon outlives the test.
        if (const auto current = notify_balloon::current_control()) notify_balloon::close(current);
        // Handles the messages the close above queued before the fixture's own teardown runs.
        tests::pump_pending();
        notify_balloon::set_sound_player_for_thread(nullptr);
        ControlTest::TearDown();
    }

    // Builds a balloon whose title carries the icon's uid, for example "title 2" for uid 2, which
    // the dropped-balloon test finds in the log. Timeout, the real-time bit and the info flags are
    // passed through unchanged.
    static std::shared_ptr<NotificationBalloon> balloon(const std::shared_ptr<NotifyIcon>& icon, std::uint32_t timeout_ms,
                                                        bool realtime = false, std::uint32_t flags = 0) {
        auto b = std::make_shared<NotificationBalloon>();
        b->info = "text";
        b->info_title = "title " + std::to_string(icon->uid());
        b->arrived = tray::now();
        b->icon = icon;
        b->timeout_ms = timeout_ms;
        b->realtime = realtime;
        b->info_flags = flags;
        return b;
    }
    // Returns what on_balloon reports. HiddenIconsKeepTheirBalloonsPending shows false for an icon
    // that is always hidden and for a control on a bar that is not primary.
    static bool offer(const xaml::ElementPtr& control, const std::shared_ptr<NotificationBalloon>& b) {
        return notify_balloon::on_balloon(control, b);
    }
    static std::vector<UINT> codes(const tray_app_tests::RecordingOwner& o) { return o.codes(false); }

    // A real left click at the centre of a part of the shown balloon, once
    // the balloon's window is what lies there.
    static void real_click_on(const xaml::ElementPtr& part) {
        std::optional<tlx::PixelRect> rect;
        // Waits up to 30000 for the part to have a screen rectangle, because the popup is laid out
        // only after messages are pumped.
        ASSERT_TRUE(tests::pump_until([&] { return (rect = notify_icon::screen_rect_of(part)).has_value(); }, 30000))
            << "the balloon laid out on the screen";
        // The centre of the rectangle: left 100, right 140, top 200 and bottom 220 give the point
        // (120, 210).
        const POINT at{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
        const auto window = host::host_window_of(part);
        ASSERT_TRUE(window);
        const HWND there = WindowFromPoint(at);
        // The top-level window under the point must be the balloon's host; otherwise the synthetic
        // click would go to whatever covers it.
        ASSERT_EQ(GetAncestor(there, GA_ROOT), (*window)->hwnd())
            << "another window covers the balloon at " << at.x << "," << at.y << ": " << tests::describe_window(there);
        // Puts the cursor on the point first, so that the press and release below land where the
        // cursor is.
        SetCursorPos(at.x, at.y);
        tests::send_click(at.x, at.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    }
};

TEST_F(Balloons, OneAtATimeInArrivalOrder) {
    tray_app_tests::RecordingOwner second_owner;
    const auto first = add_icon(1);
    const auto second = add_icon(2, 0, nullptr, u"", second_owner.hwnd());
    const auto c1 = show(first);
    const auto c2 = show(second);
    // The first balloon lasts 50 ms and shows at once. The second arrives while the first shows,
    // so it waits in the queue: one queued, its owner hears nothing, and one sound so far.
    ASSERT_TRUE(offer(c1, balloon(first, 50)));
    ASSERT_TRUE(offer(c2, balloon(second, 60000)));
    EXPECT_EQ(codes(owner), (std::vector<UINT>{show_code}));
    EXPECT_TRUE(second_owner.messages.empty());
    EXPECT_EQ(notify_balloon::queued(), 1u);
    EXPECT_EQ(sounds, 1);

    // When the first balloon times out, its owner gets timeout_code, and only then does the queued
    // balloon show and make the second sound.
    ASSERT_TRUE(tests::pump_until([&] { return !second_owner.messages.empty(); }));
    EXPECT_EQ(codes(owner), (std::vector<UINT>{show_code, timeout_code}));
    EXPECT_EQ(codes(second_owner), (std::vector<UINT>{show_code}));
    EXPECT_EQ(sounds, 2);
}

TEST_F(Balloons, RealTimeBalloonWhileAnotherShowsIsDropped) {
    const auto first = add_icon(1);
    const auto other = add_icon(2);
    const auto c1 = show(first);
    const auto c2 = show(other);
    tests::LogCapture log;
    offer(c1, balloon(first, 60000));
    // A real-time balloon is not queued behind a showing one. It is dropped and logged under its
    // title, so the queue stays at 0.
    offer(c2, balloon(other, 60000, true));
    EXPECT_EQ(notify_balloon::queued(), 0u);
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "NotifyIcon: Dropped real-time notification \"title 2\": another one is showing"),
              texts.end());
}

// A real click on the balloon's text tells the owner NIN_BALLOONUSERCLICK;
// a real click on its close button NIN_BALLOONHIDE alone (the button's
// release is no click on the balloon). Either closes it.
TEST_F(Balloons, ClickCloseAndDismissal) {
    // Version 4, so the owner's lparam carries the uid in its high word, as checked below.
    const auto icon = add_icon(1, 4);
    const auto control = show(icon);
    const xaml::ElementPtr balloon_control = xaml::Element::lookup_name(control, "BalloonControl");
    ASSERT_TRUE(balloon_control);
    // The balloon's content is the BalloonPopup's child, which shown_balloon expects to be set
    // once a balloon is offered.
    auto content = [&] {
        const auto popup = xaml::Element::lookup_name(balloon_control, "BalloonPopup");
        return xaml::Element::get_value(popup, xaml::PropertyIds::get().popup_child).as_element();
    };
    const auto shown_balloon = [&] {
        offer(control, balloon(icon, 60000));
        return content();
    };

    ASSERT_TRUE(shown_balloon());
    // Finds the TextBlock whose text is "text", the info that balloon() sets.
    const xaml::ElementPtr text = xaml::Element::find_descendant(content(), [](const xaml::ElementPtr& e) {
        return types::type_name(e->type_id()) == "TextBlock" &&
               xaml::Element::get_value(e, xaml::PropertyIds::get().text_block_text).to_text() == "text";
    });
    ASSERT_TRUE(text);
    real_click_on(text);
    EXPECT_TRUE(tests::pump_until([] { return !notify_balloon::current_control(); }, 30000))
        << "the balloon closes at the click; the owner heard " << testing::PrintToString(owner.codes(true));
    EXPECT_EQ(owner.codes(true), (std::vector<UINT>{show_code, click_code}));
    ASSERT_EQ(owner.messages.size(), 2u);
    // The high word of the click message's lparam is the icon's uid, 1.
    EXPECT_EQ(static_cast<UINT>(owner.messages[1].lparam) >> 16, 1u);

    owner.messages.clear();
    ASSERT_TRUE(shown_balloon());
    // The first Button in the balloon's content is taken as its close button.
    const xaml::ElementPtr close = xaml::Element::find_descendant(content(), [](const xaml::ElementPtr& e) {
        return types::type_name(e->type_id()) == "Button";
    });
    ASSERT_TRUE(close);
    real_click_on(close);
    EXPECT_TRUE(tests::pump_until([] { return !notify_balloon::current_control(); }, 30000))
        << "the balloon closes at the click; the owner heard " << testing::PrintToString(owner.codes(true));
    EXPECT_EQ(owner.codes(true), (std::vector<UINT>{show_code, hide_code}));

    // The owner's empty balloon text: the queued ones go, the shown one
    // closes, and the owner is told nothing more.
    owner.messages.clear();
    const auto other = add_icon(2);
    const auto other_control = show(other);
    // Icon 2's balloon shows first, so icon 1's balloon waits as the one queued entry.
    offer(other_control, balloon(other, 60000));
    offer(control, balloon(icon, 60000));
    EXPECT_EQ(notify_balloon::queued(), 1u);
    // A modify for uid 1 with nif_info set and no info text removes that icon's balloon from the
    // queue.
    tray_tests::Message empty;
    empty.code = tray::nim_modify;
    empty.owner = tray_tests::handle32(owner.hwnd());
    empty.uid = 1;
    empty.flags = tray::nif_info;
    tray_tests::apply_message(*area, empty);
    EXPECT_EQ(notify_balloon::queued(), 0u);
    // Both icons have the same owner, so the only code it hears is the show of icon 2's balloon.
    // Nothing is said about the removed queued one.
    EXPECT_TRUE(owner.codes(true) == (std::vector<UINT>{show_code}));
}

// The bar that shows a balloon closes (a theme or screen change opens it
// again): the owner learns its balloon was hidden and the queued balloon
// shows on the bar that follows.
TEST_F(Balloons, ControlGoingWhileShowingHandsOverToTheNext) {
    tray_app_tests::RecordingOwner second_owner;
    const auto first = add_icon(1);
    const auto second = add_icon(2, 0, nullptr, u"", second_owner.hwnd());
    const auto c1 = show(first);
    const auto c2 = show(second);
    offer(c1, balloon(first, 60000));
    offer(c2, balloon(second, 60000));
    ASSERT_EQ(notify_balloon::queued(), 1u);

    // Tears down the bar's window and visual tree, then builds a fresh root in which the second
    // icon gets a new control.
    host::HostWindow::destroy(window);
    window = nullptr;
    xaml::Element::disconnect_subtree(root);
    root = make("StackPanel");
    show(second);  // the reopened bar
    tests::pump_pending();
    // The first owner hears that its shown balloon was hidden. The second owner's queued balloon
    // then shows on the new control.
    EXPECT_EQ(codes(owner), (std::vector<UINT>{show_code, hide_code}));
    EXPECT_EQ(codes(second_owner), (std::vector<UINT>{show_code}));
}

TEST_F(Balloons, HiddenIconsKeepTheirBalloonsPending) {
    const auto icon = add_icon(1);
    tray_bridge::set_icon_behavior(icon, zq_settings::NotifyIconBehavior::AlwaysHide);
    const auto control = show(icon);
    // An AlwaysHide icon's balloon is refused.
    EXPECT_FALSE(offer(control, balloon(icon, 60000)));
    bar->primary = false;
    tray_bridge::set_icon_behavior(icon, zq_settings::NotifyIconBehavior::AlwaysShow);
    // A shown icon on a bar that is not primary is refused too. Neither refusal sends anything to
    // the owner.
    EXPECT_FALSE(offer(control, balloon(icon, 60000)));  // not on the primary bar
    EXPECT_TRUE(owner.messages.empty());
}

TEST_F(Balloons, NoSoundFlagSilences) {
    const auto icon = add_icon(1);
    const auto control = show(icon);
    // info_flags 0x10 is the no-sound flag: the balloon shows, but the sound player is never
    // called.
    offer(control, balloon(icon, 60000, false, 0x10));
    EXPECT_EQ(sounds, 0);
}

TEST_F(Balloons, Placement) {
    struct Case {
        std::int32_t edge;
        bool rtl;
        notify_balloon::Corner expected;
    };
    // Popup 100 x 50, icon 16 x 20, offsets 3 and 4 at scale 2.
    const Case cases[] = {
        {0, false, {6, 8 - 50}},   {0, true, {6 - 16, 8 - 50}}, {1, false, {6 - 100, 8 + 20}},
        {1, true, {-6, 8 + 20}},   {2, false, {6 - 100, 8 - 50}}, {2, true, {6 - 100, 8 - 50}},
        {3, false, {6 - 100, 8 - 50}}, {3, true, {-6, 8 - 50}},
    };
    for (const Case& c : cases) {
        // The offsets 3 and 4 are scaled by 2 to 6 and 8, while the popup and icon sizes are used
        // as given. Edge 0, left to right: x = 6 and y = 8 - 50 = -42. Edge 1: x = 6 - 100 = -94
        // and y = 8 + 20 = 28.
        const auto corner = notify_balloon::place_balloon(c.edge, c.rtl, 2.0, 100, 50, 16, 20, 3, 4);
        EXPECT_EQ(corner.x, c.expected.x) << c.edge << c.rtl;
        EXPECT_EQ(corner.y, c.expected.y) << c.edge << c.rtl;
    }
    // An offset times 1e300 saturates x at the int32 maximum, and a NaN offset gives y = 0.
    const auto huge = notify_balloon::place_balloon(0, false, 1e300, 0, 0, 0, 0, 1, std::nan(""));
    EXPECT_EQ(huge.x, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(huge.y, 0);
}

}  // namespace
