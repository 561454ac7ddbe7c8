// The notification area's room and looks on a real bar: with more icons
// than the bar has room for the clock keeps its place and the icons take
// only the room beside it; the calendar of a tall bar covers no icon; in a
// right-to-left language the pictures change ends without being mirrored.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/clock/calendar.h"
#include "app/clock/clock.h"
#include "app/start/start_controls.h"
#include "settings/store.h"
#include "xaml/popup/popup_element.h"
#include "xaml/window/host_window.h"
#include "app/presentation/look_fixture.h"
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
    // More than one program shows; here one owner stands for them all.
    area->set_icon_bounds({count, count});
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

namespace tray_fit_tests {

// The part of a picture in a box (min and max of its corners, whole pixels).
struct PictureCut {
    long left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::uint8_t> bytes;
};
PictureCut cut_of(const render::RenderedPixels& p, const tests::RootBox& box) {
    PictureCut c;
    c.left = std::lround(std::min(box.top_left.x, box.bottom_right.x));
    c.right = std::lround(std::max(box.top_left.x, box.bottom_right.x));
    c.top = std::lround(std::min(box.top_left.y, box.bottom_right.y));
    c.bottom = std::lround(std::max(box.top_left.y, box.bottom_right.y));
    for (long y = c.top; y < c.bottom; ++y)
        for (long x = c.left; x < c.right; ++x)
            for (int b = 0; b < 4; ++b)
                c.bytes.push_back(p.bytes[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4 + b]);
    return c;
}
xaml::ElementPtr first_image_in(const xaml::ElementPtr& element) {
    xaml::ElementPtr found;
    xaml::Element::visit_subtree(element, [&](const xaml::ElementPtr& e) {
        if (!found && types::type_name(e->type_id()) == "Image") found = e;
    });
    return found;
}

// In a right-to-left language the bar is mirrored: the start button and the
// icons change ends, but the start flag and a tray icon show the same
// pixels as in a left-to-right one (the icon here is the picture the tray
// shows for an icon it cannot read, whose title bar is on its left).
TEST_F(TrayOnTheBar, RightToLeftMovesTheFlagAndTheIconsButDoesNotMirrorThem) {
    start_controls::register_all();
    const auto bar = open_bar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(add_icon(owner, 1, u"Icon", 0, 0x00FF00));
    const auto controls = icon_controls(bar);
    ASSERT_EQ(controls.size(), 1u);
    const xaml::ElementPtr icon = xaml::Element::lookup_name(controls[0], "NotifyIconImage");
    const xaml::ElementPtr flag = first_image_in(xaml::Element::lookup_name(bar->root(), "StartButton"));
    ASSERT_TRUE(icon && flag);
    RECT bar_rect{};
    GetWindowRect(bar->window(), &bar_rect);
    const double width = bar_rect.right - bar_rect.left, height = bar_rect.bottom - bar_rect.top;

    const auto ltr = tests::LookFixture::draw(bar->root(), width, height, 1);
    ASSERT_TRUE(ltr);
    const PictureCut flag_ltr = cut_of(*ltr, tests::box_in_root(flag));
    const PictureCut icon_ltr = cut_of(*ltr, tests::box_in_root(icon));
    ASSERT_EQ(flag_ltr.right - flag_ltr.left, 16);
    ASSERT_EQ(icon_ltr.right - icon_ltr.left, 16);

    xaml::Element::set_value(bar->root(), xaml::PropertyIds::get().framework_element_flow_direction,
                             xaml::layer::local, xaml::Value::enumeration(xaml::EnumType::FlowDirection, 1));
    const auto rtl = tests::LookFixture::draw(bar->root(), width, height, 1);
    ASSERT_TRUE(rtl);
    const PictureCut flag_rtl = cut_of(*rtl, tests::box_in_root(flag));
    const PictureCut icon_rtl = cut_of(*rtl, tests::box_in_root(icon));
    EXPECT_EQ(flag_rtl.left, static_cast<long>(width) - flag_ltr.right) << "the flag moved to the other end";
    EXPECT_EQ(icon_rtl.left, static_cast<long>(width) - icon_ltr.right) << "the icon moved to the other end";
    EXPECT_TRUE(flag_rtl.bytes == flag_ltr.bytes) << "the start flag is not mirrored";
    EXPECT_TRUE(icon_rtl.bytes == icon_ltr.bytes) << "the tray icon is not mirrored";
    xaml::Element::clear_value(bar->root(), xaml::PropertyIds::get().framework_element_flow_direction,
                               xaml::layer::local);
}

}  // namespace tray_fit_tests
