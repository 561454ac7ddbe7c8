// The task button's thumbnail: its size arithmetic, its values, the
// control in a window where composition is off (the title after its delay),
// and the thumbnail in a task button's tooltip while thumbnails are on.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "../tray/tray_fixture.h"
#include "app/tasks/task_thumbnail.h"
#include "base/pixel_rect.h"
#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "task_controls_support.h"
#include "xaml/popup/timer.h"
#include "xaml/popup/tooltip.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace task_thumbnail_tests {

using namespace task_thumbnail;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Each case compares the whole ThumbnailFit: first the optional width and height in units, then
// left, top, right and bottom in pixels. For 1920x1080 (ratio 1.78, wider than the box's 1.5), the
// width stays 180 and the height is 180 / 1.78 ≈ 101. For 600x800 the height stays 120 and the
// width is 120 × 0.75 = 90.
TEST(TaskThumbnailFit, SourcesKeepTheirProportionsInTheBoxOrShowAtTheirOwnSize) {
    struct Case {
        std::int32_t cx, cy;
        double x, y, scale;
        ThumbnailFit fit;
    };
    const Case cases[] = {
        {1920, 1080, 0, 0, 1, {180.0, 101.0, 0, 0, 180, 101}},  // wide: ratio 1.78
        {600, 800, 0, 0, 1, {90.0, 120.0, 0, 0, 90, 120}},      // tall: ratio 0.75
        {1200, 800, 0, 0, 1, {std::nullopt, std::nullopt, 0, 0, 180, 120}},  // exactly 1.5: unchanged
        {150, 100, 0, 0, 1, {150.0, 100.0, 0, 0, 150, 100}},    // fits
        {150, 100, 0, 0, 2, {75.0, 50.0, 0, 0, 150, 100}},      // fits at 200 %: its pixels, half the units
        {1920, 1080, 0, 0, 2, {180.0, 101.0, 0, 0, 360, 202}},
        {400, 0, 0, 0, 1, {180.0, 0.0, 0, 0, 180, 0}},          // no height: the ratio takes 1
        {1920, 1080, 5, 7, 1.5, {180.0, 101.0, 7, 10, 277, 161}},  // placed at its offset in the tooltip
    };
    // In the offset case at scale 1.5, left is 5 × 1.5 = 7.5, truncated to 7, and top is 10. Right
    // is 7 + 180 × 1.5 = 277, and bottom is 10 + 151 = 161.
    for (const Case& c : cases)
        EXPECT_EQ(fit_thumbnail(c.cx, c.cy, c.x, c.y, c.scale), c.fit) << c.cx << "x" << c.cy << " at " << c.scale;
    // Absurd offsets saturate instead of wrapping.
    const ThumbnailFit distant = fit_thumbnail(100, 100, 1e12, -1e12, 1);
    // Left is clamped to the int32 maximum and right, which is left plus the width, stays there.
    // It does not wrap to a negative value.
    EXPECT_EQ(distant.left, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(distant.right, std::numeric_limits<std::int32_t>::max());
    // The negative offset clamps top to the int32 minimum in the same way.
    EXPECT_EQ(distant.top, std::numeric_limits<std::int32_t>::min());
}

// An int32 or a number becomes a handle, with any fraction cut off. NaN, strings and empty values
// give 0, and numbers beyond int64 clamp to its maximum.
TEST(TaskThumbnailValues, HandlesAndDelays) {
    EXPECT_EQ(source_handle(Value::int32(0x1234)), 0x1234);
    EXPECT_EQ(source_handle(Value::number(66000.9)), 66000);
    EXPECT_EQ(source_handle(Value::number(std::nan(""))), 0);
    EXPECT_EQ(source_handle(Value::number(1e30)), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(source_handle(Value::string("1234")), 0);
    EXPECT_EQ(source_handle(Value()), 0);

    // An empty value, a string or a negative value falls back to 400 ms. Zero and numbers below 2
    // become 1, 250.7 becomes 250, and 1e12 clamps to the uint32 maximum.
    EXPECT_EQ(title_delay(Value()), 400u);
    EXPECT_EQ(title_delay(Value::string("10")), 400u);
    EXPECT_EQ(title_delay(Value::int32(-5)), 400u);
    EXPECT_EQ(title_delay(Value::int32(0)), 1u);
    EXPECT_EQ(title_delay(Value::number(1.9)), 1u);
    EXPECT_EQ(title_delay(Value::number(250.7)), 250u);
    EXPECT_EQ(title_delay(Value::number(1e12)), 4294967295u);
    // Values are truncated toward zero, so -2.9 becomes -2. NaN maps to 0 and huge magnitudes
    // clamp at the int32 limits.
    EXPECT_EQ(tlx::truncate_to_pixel(-2.9), -2);
    EXPECT_EQ(tlx::truncate_to_pixel(std::nan("")), 0);
    EXPECT_EQ(tlx::truncate_to_pixel(-1e300), std::numeric_limits<std::int32_t>::min());
}

// Each test hosts one TaskThumbnail control in a popup window of its own. The control type is
// registered in SetUp, after the tray fixture and dispatcher::window() have run.
class TaskThumbnailControl : public tray_app_tests::TrayTest {
protected:
    void SetUp() override {
        TrayTest::SetUp();
        dispatcher::window();
        task_thumbnail::register_type();
    }
    void TearDown() override {
        // The host window is destroyed and pending messages are pumped before the base teardown,
        // so the control's unload work runs first.
        if (window) host::HostWindow::destroy(window);
        window = nullptr;
        tests::pump_pending();
        TrayTest::TearDown();
    }

    // A thumbnail of the window with that title, shown in a window of the test.
    ElementPtr show(HWND source, const char* title, std::optional<Value> delay = std::nullopt) {
        // The control is built by the type name that register_type made available.
        const ElementPtr control = make("Tallowin.Controls.TaskThumbnail");
        // The HWND is carried as a number value: the pointer is cast to an integer and then to a
        // double, which source_handle reads back.
        Element::set_value(control, tray_view_property(control, "SourceWindowHandle"), xaml::layer::local,
                           Value::number(static_cast<double>(reinterpret_cast<std::intptr_t>(source))));
        Element::set_value(control, tray_view_property(control, "Title"), xaml::layer::local, Value::string(title));
        // A delay is set only when one is given. Otherwise the control keeps its 400 ms default,
        // as the first test checks.
        if (delay)
            Element::set_value(control, xaml::PropertyIds::get().tool_tip_service_initial_show_delay,
                               xaml::layer::local, *delay);
        const ElementPtr root = make("Border");
        Element::add_child(root, control);
        // The window is a non-activating popup tool window. The tests expect the title timer to be
        // armed once it is shown and messages are pumped.
        auto made = host::HostWindow::create(root, {nullptr, "Thumbnail test", "TallowixThumbnailTest", WS_POPUP,
                                                    WS_EX_TOOLWINDOW},
                                             false);
        EXPECT_TRUE(made.ok());
        if (made.ok()) window = *made;
        if (window) {
            // A 200x140 window at 200,200 is placed without activating it or changing the z-order.
            SetWindowPos(window->hwnd(), nullptr, 200, 200, 200, 140, SWP_NOZORDER | SWP_NOACTIVATE);
            host::HostWindow::show_no_activate(window);
        }
        tests::pump_pending();
        return control;
    }
    static xaml::PropertyId tray_view_property(const ElementPtr& e, std::string_view name) {
        // The member must exist on that type, because the find result is dereferenced directly.
        return types::find_member(e->type_id(), name)->property;
    }

    // Held for each test's lifetime, so the windows shown and hovered can take the foreground and
    // input.
    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
    host::HostWindowPtr window;
};

TEST_F(TaskThumbnailControl, TheTitleOpensAfterTheDelayWithOrWithoutAPicture) {
    tray_app_tests::RecordingOwner source;
    ShowWindow(source.hwnd(), SW_SHOWNOACTIVATE);
    const ElementPtr control = show(source.hwnd(), "Report.txt - Notepad");
    const auto state = state_of(control);
    // Where the window manager gives no picture (Wine gives none), nothing
    // follows the source.
    EXPECT_EQ(state->update_timer.has_value(), state->thumbnail != 0);
    ASSERT_TRUE(state->title_timer) << "Loaded armed the title";
    EXPECT_EQ(state->title_delay_ms, 400u);
    EXPECT_TRUE(dispatcher::has_timer(*state->title_timer));

    // Firing the timer directly ends the delay at once. The tick clears title_timer and opens the
    // title popup.
    dispatcher::tick(*state->title_timer);
    EXPECT_FALSE(state->title_timer);
    ASSERT_TRUE(state->title_popup);
    // The title is shown through the control's own ToolTip, which must be open and hold a
    // TextBlock with the source's title.
    const ElementPtr tip = Element::get_value(control, xaml::PropertyIds::get().framework_element_tool_tip).as_element();
    ASSERT_TRUE(tip);
    EXPECT_TRUE(Element::get_value(tip, xaml::PropertyIds::get().tool_tip_is_open).is_true());
    const ElementPtr text = Element::find_descendant(tip, [](const ElementPtr& e) {
        return types::is_subtype_named(e->type_id(), "TextBlock");
    });
    ASSERT_TRUE(text);
    EXPECT_EQ(Element::get_value(text, tray_view_property(text, "Text")), Value::string("Report.txt - Notepad"));
    // The popup may have no host window, so its handle is read conditionally and asserted before
    // visibility is checked.
    const HWND popup_window = state->title_popup->host() ? state->title_popup->host()->hwnd() : nullptr;
    ASSERT_TRUE(popup_window);
    EXPECT_TRUE(IsWindowVisible(popup_window));

    // Leaving the tree closes the title.
    Element::remove_child(Element::parent(control), control);
    // Pumping lets the removal's unload run. After it, the popup window is either destroyed or
    // hidden.
    tests::pump_pending();
    EXPECT_FALSE(state->title_popup);
    EXPECT_FALSE(IsWindow(popup_window) && IsWindowVisible(popup_window));
}

// The title of a window whose title is 100,000 characters long stays on one
// line of a sane width, cut with an ellipsis.
TEST_F(TaskThumbnailControl, ALongTitleIsCutToASaneWidth) {
    // The title is built from a repeated phrase until it reaches 100,000 characters. No source
    // window is given, so only the title is shown.
    std::string title;
    while (title.size() < 100000) title += "Long title ";
    const ElementPtr control = show(nullptr, title.c_str());
    const auto state = state_of(control);
    ASSERT_TRUE(state->title_timer);
    dispatcher::tick(*state->title_timer);
    ASSERT_TRUE(state->title_popup && state->title_popup->host());
    RECT rect{};
    GetWindowRect(state->title_popup->host()->hwnd(), &rect);
    // At most 512 pixels wide and under 40 pixels high means a single cut line.
    EXPECT_LE(rect.right - rect.left, 512);
    EXPECT_LT(rect.bottom - rect.top, 40);
}

TEST_F(TaskThumbnailControl, ClosingBeforeTheDelayOpensNoTitle) {
    // The 1500 ms value goes in through the tooltip service's initial show delay and comes out as
    // title_delay_ms.
    const ElementPtr control = show(nullptr, "Untitled", Value::int32(1500));
    const auto state = state_of(control);
    EXPECT_EQ(state->thumbnail, 0) << "no window, no picture";
    ASSERT_TRUE(state->title_timer);
    EXPECT_EQ(state->title_delay_ms, 1500u);
    // The id is copied before unregister clears the optional. That lets the test confirm the
    // dispatcher dropped it and then tick it anyway.
    const auto id = *state->title_timer;
    unregister(control);
    EXPECT_FALSE(state->title_timer);
    EXPECT_FALSE(dispatcher::has_timer(id));
    // Ticking an id that the dispatcher no longer holds must not open the title.
    dispatcher::tick(id);
    EXPECT_FALSE(state->title_popup);
}

}  // namespace task_thumbnail_tests

namespace task_thumbnail_on_button_tests {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The tooltip service's timers, held until the test fires them.
struct HeldTimers {
    // A held timer records its id, the interval it asked for and the callback to run when the test
    // fires it.
    struct Entry {
        dispatcher::TimerId id;
        std::uint32_t interval;
        std::function<void()> callback;
    };
    // The storage is static inline, so the capture-free lambdas in clock() can reach it. SetUp and
    // TearDown clear it.
    static inline std::vector<Entry> pending;
    // Ids count up from 1 and are never reset, so an id from an earlier test cannot match a new
    // timer.
    static inline dispatcher::TimerId next = 0;

    static popup::Clock clock() {
        popup::Clock c;
        // Instead of arming a real timer, set_timer queues the callback and returns its new id.
        c.set_timer = [](std::uint32_t interval, std::function<void()> callback) {
            pending.push_back({++next, interval, std::move(callback)});
            return next;
        };
        // kill_timer drops the entry by id, so a cancelled timer can never fire later.
        c.kill_timer = [](dispatcher::TimerId id) {
            std::erase_if(pending, [id](const Entry& e) { return e.id == id; });
        };
        // Only the timers are held; the time itself still comes from the steady clock.
        c.now = [] { return std::chrono::steady_clock::now(); };
        return c;
    }
    // Fires the oldest one; false when none is pending.
    static bool fire() {
        if (pending.empty()) return false;
        // The callback is moved out and its entry erased before it runs. A callback that sets or
        // kills timers then sees a list without its own entry.
        const std::function<void()> callback = std::move(pending.front().callback);
        pending.erase(pending.begin());
        callback();
        return true;
    }
};

// A bar with one task button whose tooltip the pointer opens, with the
// tooltip service's timers in the test's hand.
class TaskThumbnailOnButton : public tests::TaskControls {
protected:
    void SetUp() override {
        TaskControls::SetUp();
        // Pending timers are cleared before the held clock is installed, so nothing queued earlier
        // can fire in this test.
        HeldTimers::pending.clear();
        popup::set_clock(HeldTimers::clock());
    }
    void TearDown() override {
        // The tooltip is cancelled and pumped while the held clock is still in place. Then the
        // dispatcher clock is restored and thumbnails are switched off again, since a test may
        // have turned them on.
        tooltip::cancel();
        tests::pump_pending();
        HeldTimers::pending.clear();
        popup::set_clock(popup::dispatcher_clock());
        tests::change_settings([](auto& e) { e.set_show_task_thumbnails(false); });
    }

    // The pointer moves onto the button's middle, as the window hears it,
    // and the tooltip service's delay passes.
    static ElementPtr hover(const ElementPtr& button) {
        // Finds the AppButton part, its host window and its offset in that window's root.
        const ElementPtr face = tests::part(button, "AppButton");
        const auto window = host::host_window_of(face);
        EXPECT_TRUE(window);
        if (!window) return nullptr;
        const xaml::Point at = Element::offset_in_ancestor(face, (*window)->root()).value_or(xaml::Point{});
        const xaml::Size size = Element::layout(face)->render_size;
        const double scale = (*window)->state()->scale;
        // The middle point is converted from units to pixels by the window's scale. For example, a
        // 40x30 face at 10,0 with scale 1.5 gives (10 + 20) × 1.5 = 45 and 15 × 1.5 = 22.5, which
        // truncates to 22.
        const int x = static_cast<int>((at.x + size.width / 2) * scale), y = static_cast<int>((at.y + size.height / 2) * scale);
        // SendMessageW handles the move before it returns, so the tooltip service has already
        // queued its single delay timer.
        SendMessageW((*window)->hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
        EXPECT_EQ(HeldTimers::pending.size(), 1u) << "the tooltip waits for its delay";
        // Firing that timer ends the show delay. Pumping then lets the tooltip open before
        // open_tooltip is read.
        EXPECT_TRUE(HeldTimers::fire());
        tests::pump_pending();
        return tooltip::open_tooltip();
    }

    static ElementPtr thumbnail_in(const ElementPtr& tip) {
        // A null tip gives null, so a failed hover shows up in the test's own assertion.
        if (!tip) return nullptr;
        return Element::find_descendant(tip, [](const ElementPtr& e) {
            return types::is_subtype_named(e->type_id(), "Tallowin.Controls.TaskThumbnail");
        });
    }

    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
};

TEST_F(TaskThumbnailOnButton, HoveringShowsTheWindowsThumbnailAndItsTitleAfterTheDelay) {
    tests::change_settings([](auto& e) { e.set_show_task_thumbnails(true); });
    tests::TaskBar bar(look, tests::service_listing({A(1)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);

    const ElementPtr tip = hover(buttons[0]);
    ASSERT_TRUE(tip) << "the button's tooltip opened";
    const ElementPtr thumbnail = thumbnail_in(tip);
    ASSERT_TRUE(thumbnail) << "with thumbnails on, the tooltip holds the window's thumbnail";
    // The expected handle goes through the same integer-to-double conversion that the property
    // value uses.
    EXPECT_EQ(tests::value_of(thumbnail, "SourceWindowHandle").as_number(),
              std::optional<double>(static_cast<double>(reinterpret_cast<std::intptr_t>(A(1)))));
    EXPECT_EQ(tests::value_of(thumbnail, "Title"), Value::string("a1"));
    ElementPtr frame = Element::parent(thumbnail);
    while (frame && frame != tip && !types::is_subtype_named(frame->type_id(), "ContentControl")) frame = Element::parent(frame);
    ASSERT_TRUE(frame && frame != tip) << "the thumbnail sits in the theme's frame";
    EXPECT_EQ(Element::get_value(frame, xaml::PropertyIds::get().framework_element_style),
              Element::find_resource(frame, xaml::ResourceKey::from_name("TaskButtonThumbnail")).value_or(Value()));

    // The title waits for its own delay.
    const auto state = task_thumbnail::state_of(thumbnail);
    ASSERT_TRUE(state->title_timer) << "the thumbnail was loaded in the tooltip";
    // The title's 400 ms delay is armed on the dispatcher, apart from the tooltip service's held
    // timers.
    EXPECT_EQ(dispatcher::armed_interval(*state->title_timer), std::optional<std::uint32_t>(400));
    EXPECT_FALSE(state->title_popup);
    dispatcher::tick(*state->title_timer);
    ASSERT_TRUE(state->title_popup);
    const HWND title_window = state->title_popup->host() ? state->title_popup->host()->hwnd() : nullptr;
    ASSERT_TRUE(title_window);
    EXPECT_TRUE(IsWindowVisible(title_window));
    const ElementPtr title_tip = state->title_popup->content();
    const ElementPtr text = title_tip ? Element::find_descendant(title_tip, [](const ElementPtr& e) {
        return types::is_subtype_named(e->type_id(), "TextBlock");
    })
                                      : nullptr;
    ASSERT_TRUE(text);
    EXPECT_EQ(tests::value_of(text, "Text"), Value::string("a1"));
    EXPECT_EQ(tooltip::open_tooltip(), tip) << "the button's tooltip stays open under the title";

    // The pointer leaves: the tooltip closes and takes the thumbnail's
    // title and timers with it.
    tooltip::cancel();
    tests::pump_pending();
    // Cancelling the tooltip must also clear the thumbnail's title popup and both of its timers.
    EXPECT_FALSE(tooltip::open_tooltip());
    EXPECT_FALSE(state->title_popup);
    EXPECT_FALSE(state->title_timer);
    EXPECT_FALSE(state->update_timer);
    EXPECT_FALSE(IsWindow(title_window) && IsWindowVisible(title_window));
}

TEST_F(TaskThumbnailOnButton, WithThumbnailsOffTheTooltipIsTheTitle) {
    // Thumbnails are not switched on here, so the tooltip's content is the window's title text.
    tests::TaskBar bar(look, tests::service_listing({A(2)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    const ElementPtr tip = hover(buttons[0]);
    ASSERT_TRUE(tip);
    EXPECT_FALSE(thumbnail_in(tip));
    const ElementPtr text = Element::find_descendant(tip, [](const ElementPtr& e) {
        return types::is_subtype_named(e->type_id(), "TextBlock");
    });
    ASSERT_TRUE(text);
    EXPECT_EQ(tests::value_of(text, "Text"), Value::string("a2"));
    tooltip::cancel();

    // Switched on while the bar is up, the next tooltip is the thumbnail.
    tests::change_settings([](auto& e) { e.set_show_task_thumbnails(true); });
    // The same button is hovered again after the setting changes, without rebuilding the bar.
    EXPECT_TRUE(thumbnail_in(hover(buttons[0])));
}

}  // namespace task_thumbnail_on_button_tests
