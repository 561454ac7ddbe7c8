// The notification area's room on a real bar: with more icons than the bar
// has room for the clock keeps its place and the icons take only the room
// beside it; the calendar of a tall bar covers no icon.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "app/clock/calendar.h"
#include "app/clock/clock.h"
#include "app/start/start_controls.h"
#include "settings/store.h"
#include "xaml/popup/popup_element.h"
#include "xaml/window/host_window.h"
#include "tray_bar_fixture.h"

namespace tray_fit_tests {

using tray_bar_tests::TrayOnTheBar;
using tray_screen::inside;

bool rects_meet(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// 70 icons of 16 pixels and their spacing need more than the 1280 pixels
// of the test screen.
TEST_F(TrayOnTheBar, SeventyIconsWithoutCollapsingLeaveTheClockOnTheBar) {
    tray_clock::register_type();
    start_controls::register_all();
    zq_settings::SettingsEdit edit;
    edit.set_collapse_notify_icons(false);
    zq_settings::update(std::move(edit));
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    constexpr std::uint32_t count = 70;
    for (std::uint32_t uid = 1; uid <= count; ++uid) send_add(owner, uid, u"Icon");
    settle();
    ASSERT_EQ(icon_controls(bar).size(), count);

    RECT bar_rect{};
    GetWindowRect(bar->window(), &bar_rect);
    const RECT clock = rect_of(xaml::Element::lookup_name(bar->root(), "Clock"));
    EXPECT_GT(clock.right - clock.left, 10) << "the clock shows its time";
    EXPECT_TRUE(inside(clock, bar_rect)) << "clock " << clock.left << ".." << clock.right << " on a bar "
                                         << bar_rect.left << ".." << bar_rect.right;
    const RECT tray = rect_of(xaml::Element::lookup_name(bar->root(), "TrayGroup"));
    EXPECT_TRUE(inside(clock, tray));
    // The icons' area ends where the clock begins.
    const RECT icons = rect_of(list_of(bar));
    EXPECT_FALSE(rects_meet(icons, clock)) << "icons " << icons.left << ".." << icons.right << ", clock "
                                           << clock.left << ".." << clock.right;
    EXPECT_TRUE(inside(icons, bar_rect));
    // The start button is still there, in front of them.
    const RECT start = rect_of(xaml::Element::lookup_name(bar->root(), "StartButton"));
    EXPECT_TRUE(inside(start, bar_rect));
    EXPECT_FALSE(rects_meet(start, icons));
}

}  // namespace tray_fit_tests

namespace tray_fit_tests {

// On a bar of three rows the icons stand in three rows beside the clock:
// the calendar opens above the bar, over none of them.
TEST_F(TrayOnTheBar, TheCalendarOfAThreeRowBarCoversNoIcon) {
    tray_clock::register_type();
    zq_settings::SettingsEdit edit;
    edit.set_collapse_notify_icons(false);
    edit.set_row_count(3);
    zq_settings::update(std::move(edit));
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    for (std::uint32_t uid = 1; uid <= 9; ++uid) send_add(owner, uid, u"Icon");
    settle();
    const auto controls = icon_controls(bar);
    ASSERT_EQ(controls.size(), 9u);
    RECT bar_rect{};
    GetWindowRect(bar->window(), &bar_rect);
    ASSERT_GT(bar_rect.bottom - bar_rect.top, 60) << "three rows";

    const xaml::ElementPtr clock = xaml::Element::lookup_name(bar->root(), "Clock");
    ASSERT_TRUE(clock);
    calendar::toggle(clock);
    ASSERT_TRUE(calendar::is_open());
    const auto window = popup::window_of_popup(calendar::popup());
    ASSERT_TRUE(window);
    RECT calendar_rect{};
    GetWindowRect(window->hwnd(), &calendar_rect);
    EXPECT_LE(calendar_rect.bottom, bar_rect.top) << "above the bar";
    for (const auto& control : controls) {
        const RECT image = rect_of(xaml::Element::lookup_name(control, "NotifyIconImage"));
        EXPECT_FALSE(rects_meet(image, calendar_rect))
            << "an icon at " << image.left << "," << image.top << " under a calendar reaching down to "
            << calendar_rect.bottom;
    }
    calendar::close(false);
}

}  // namespace tray_fit_tests
