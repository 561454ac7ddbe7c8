/*
 * Checks screen enumeration on a display expected to have exactly one monitor. Also covers lookup
 * of an unknown monitor handle and the text form of rectangles.
 */
#include "shell/runtime/screens.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(Screens, TheDisplayIsOnePrimaryScreen) {
    const auto all = screens::all_screens();
    // On a single-monitor setup the primary screen's bounds start at the origin and span the
    // system's screen metrics.
    ASSERT_EQ(all.size(), 1u);
    const auto& screen = all[0];
    EXPECT_TRUE(screen.is_primary);
    EXPECT_FALSE(screen.device_name.empty());
    EXPECT_LE(screen.device_name.size(), 32u);
    EXPECT_EQ(screen.bounds, (tlx::PixelRect{0, 0, GetSystemMetrics(SM_CXSCREEN),
                                             GetSystemMetrics(SM_CYSCREEN)}));
    EXPECT_GT(screen.bounds.width(), 0);
    EXPECT_GE(screen.work_area.left, screen.bounds.left);
    EXPECT_LE(screen.work_area.bottom, screen.bounds.bottom);
    EXPECT_EQ(screen.monitor, MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

TEST(Screens, UnknownMonitorGivesNone) {
    // A made-up handle gives no Screen at all rather than a default one.
    EXPECT_FALSE(screens::Screen::from_monitor(reinterpret_cast<HMONITOR>(0x7fff1234)).has_value());
}

TEST(Screens, RectangleTexts) {
    const tlx::PixelRect r{0, 770, 1280, 800};
    EXPECT_EQ(tlx::to_string(r), "PixelRect { left: 0, top: 770, right: 1280, bottom: 800 }");
    EXPECT_EQ(tlx::to_string(std::optional<tlx::PixelRect>(tlx::PixelRect{-1, 2, 3, 4})),
              "Some(PixelRect { left: -1, top: 2, right: 3, bottom: 4 })");
    EXPECT_EQ(tlx::to_string(std::optional<tlx::PixelRect>()), "None");
}

}  // namespace
