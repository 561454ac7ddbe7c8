// The taskbar's arithmetic: thickness, the edge a drag goes to, the size
// step of a dragged grip band, the grip band and the auto-hide slide.

#include "app/taskbar/bar_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using taskbar::Edge;
using zq_settings::SettingId;

// The four numbers as the cases below read them: 6 is added to both width and height when the bar
// is unlocked, 22 is one row or one width step, 62 is the base width and 30 the base height; every
// term is multiplied by the scale.
constexpr taskbar::ThemeSizes theme{6, 22, 62, 30};

// One row of the thickness table: a label for the trace, the settings in the order scale, rows,
// width steps and the unlocked flag, and the width and height the theme above must give.
struct SizeCase {
    const char* name;
    taskbar::SizeSettings settings;
    double width;
    double height;
};

TEST(BarGeometry, ThicknessFromTheThemeAndTheSettings) {
    // Traced for "two rows, scale 2": height (30 + 22 + 6) x 2 = 116, width (62 + 6) x 2 = 136;
    // for "three width steps" each step past the first adds 22, so 62 + 2 x 22 = 106.
    const SizeCase cases[] = {
        {"one row, locked", {1, 1, 1, false}, 62, 30},
        {"one row, unlocked", {1, 1, 1, true}, 68, 36},
        {"two rows, locked", {1, 2, 1, false}, 62, 52},
        {"two rows, unlocked", {1, 2, 1, true}, 68, 58},
        {"two rows, scale 2: every term doubles", {2, 2, 1, true}, 136, 116},
        {"three width steps", {1, 1, 3, false}, 62 + 44, 30},
        {"three width steps, unlocked", {1, 1, 3, true}, 62 + 44 + 6, 36},
        {"scale 1.5", {1.5, 1, 1, false}, 93, 45},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const taskbar::BarSizes sizes = taskbar::bar_sizes(theme, c.settings);
        EXPECT_DOUBLE_EQ(sizes.width, c.width);
        EXPECT_DOUBLE_EQ(sizes.height, c.height);
        EXPECT_DOUBLE_EQ(sizes.row_height, 22 * c.settings.scale);
        EXPECT_DOUBLE_EQ(sizes.unlocked_size, 6 * c.settings.scale);
        // Bottom and Top bars take their thickness from the height, Left and Right from the width,
        // whatever the rows or width steps.
        EXPECT_DOUBLE_EQ(taskbar::thickness(sizes, Edge::Bottom), sizes.height);
        EXPECT_DOUBLE_EQ(taskbar::thickness(sizes, Edge::Right), sizes.width);
    }
    // A theme without sizes gives nothing to add but rows.
    EXPECT_DOUBLE_EQ(taskbar::bar_sizes({}, {1, 3, 1, true}).height, 0);
}

// A pointer position and the edge a bar dropped there must go to.
struct EdgeCase {
    std::int32_t x, y;
    Edge edge;
};

TEST(BarGeometry, ADraggedBarGoesToTheNearestEdge) {
    const tlx::PixelRect screen{0, 0, 1000, 800};
    // Each point is compared as a fraction of the screen's width and of its height: {10, 10} is
    // 0.01 across and 0.0125 down, so Left wins over Top. The exact centre resolves to Right, and
    // points off the screen still map to the side they lie beyond.
    const EdgeCase cases[] = {
        {500, 400, Edge::Right},   // the exact centre
        {100, 400, Edge::Left},    {900, 400, Edge::Right}, {500, 50, Edge::Top},   {500, 780, Edge::Bottom},
        {10, 10, Edge::Left},      // px 0.01 below py 0.0125
        {200, 100, Edge::Top},     {100, 200, Edge::Left},  {900, 10, Edge::Top},   {990, 20, Edge::Right},
        {20, 790, Edge::Bottom},   {50, 700, Edge::Left},   {950, 790, Edge::Bottom}, {990, 700, Edge::Right},
        {-300, 400, Edge::Left},   {2000, 400, Edge::Right}, {500, -50, Edge::Top}, {500, 5000, Edge::Bottom},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The last check uses a screen whose left is 1000, so x 1100 is 100 px into it and the
        // result must come from the screen's own bounds, not from 0.
        EXPECT_EQ(taskbar::target_edge(screen, c.x, c.y), c.edge);
    }
    // A screen away from the origin.
    EXPECT_EQ(taskbar::target_edge({1000, 0, 2000, 800}, 1100, 400), Edge::Left);
}

TEST(BarGeometry, AMoveStartsBeyondFourPixels) {
    // Both axes 4 px away (a sum of 8, a diagonal of about 5.7) is still no move, so only the
    // larger of the two distances counts and it must exceed 4; 5 px on one axis is enough. The
    // last pair spans the whole int32 range, whose difference does not fit in 32 bits, and must
    // still count as a move.
    EXPECT_FALSE(taskbar::beyond_move_threshold(100, 100, 103, 97));
    EXPECT_FALSE(taskbar::beyond_move_threshold(100, 100, 104, 96));
    EXPECT_TRUE(taskbar::beyond_move_threshold(100, 100, 105, 100));
    EXPECT_TRUE(taskbar::beyond_move_threshold(100, 100, 100, 95));
    EXPECT_TRUE(taskbar::beyond_move_threshold(std::numeric_limits<std::int32_t>::min(), 0,
                                               std::numeric_limits<std::int32_t>::max(), 0));
}

// Current rows and their limit, current width steps and their limit, the pointer, and the one
// setting change expected, or none.
struct ResizeCase {
    const char* name;
    Edge edge;
    std::int32_t rows, row_limit, width, width_limit;
    std::int32_t x, y;
    std::optional<taskbar::ResizeChange> change;
};

TEST(BarGeometry, AGripDragStepsOneRowOrWidthAtATime) {
    // A 1000 x 800 screen, a bar 40 px thick, a row 30 px.
    const auto state = [](const ResizeCase& c) {
        // Every case shares a 1000 x 800 screen, a bar 40 px thick and 30 px rows, so the inner
        // edge lies at 760 for Bottom, 40 for Top and Left and 960 for Right.
        taskbar::ResizeState s;
        s.edge = c.edge;
        s.screen = {0, 0, 1000, 800};
        s.thickness_px = 40;
        s.row_px = 30;
        s.row_count = c.rows;
        s.row_limit = c.row_limit;
        s.width_steps = c.width;
        s.width_limit = c.width_limit;
        return s;
    };
    using C = taskbar::ResizeChange;
    // Traced: Bottom y 725 is 35 px above 760, a full row, so rows go 1 to 2; y 731 is only 29.
    // Going down takes a row away only more than 4 px past the inner edge (765 yes, 764 no) and
    // never below one row. Left x 71 is 31 px out and widens while x 70 at 30 px does not. The
    // last case holds 20 rows with a limit of 40 and still gets no change.
    const ResizeCase cases[] = {
        // Bottom: inner edge at 760.
        {"bottom, up a row and a bit", Edge::Bottom, 1, 3, 1, 7, 500, 725, C{SettingId::RowCount, 2}},
        {"bottom, up less than a row", Edge::Bottom, 1, 3, 1, 7, 500, 731, std::nullopt},
        {"bottom, at the limit", Edge::Bottom, 3, 3, 1, 7, 500, 600, std::nullopt},
        {"bottom, 5 px down with two rows", Edge::Bottom, 2, 3, 1, 7, 500, 765, C{SettingId::RowCount, 1}},
        {"bottom, 4 px down", Edge::Bottom, 2, 3, 1, 7, 500, 764, std::nullopt},
        {"bottom, down with one row", Edge::Bottom, 1, 3, 1, 7, 500, 790, std::nullopt},
        // Top: inner edge at 40.
        {"top, down a row", Edge::Top, 1, 3, 1, 7, 500, 70, C{SettingId::RowCount, 2}},
        {"top, up with two rows", Edge::Top, 2, 3, 1, 7, 500, 35, C{SettingId::RowCount, 1}},
        // Left: inner edge at 40.
        {"left, wider", Edge::Left, 1, 3, 1, 7, 71, 400, C{SettingId::TaskbarWidth, 2}},
        {"left, not quite a step", Edge::Left, 1, 3, 1, 7, 70, 400, std::nullopt},
        {"left, narrower", Edge::Left, 1, 3, 2, 7, 35, 400, C{SettingId::TaskbarWidth, 1}},
        // Right: inner edge at 960.
        {"right, wider", Edge::Right, 1, 3, 1, 7, 929, 400, C{SettingId::TaskbarWidth, 2}},
        {"right, at the width limit", Edge::Right, 1, 3, 7, 7, 100, 400, std::nullopt},
        {"right, narrower", Edge::Right, 1, 3, 3, 7, 965, 400, C{SettingId::TaskbarWidth, 2}},
        // Never beyond 20, whatever the limit says.
        {"bottom, limit above 20", Edge::Bottom, 20, 40, 1, 7, 500, 100, std::nullopt},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto change = taskbar::resize_step(state(c), c.x, c.y);
        // The setting and value are compared only when both sides hold a change; a mismatch in
        // presence stops the case here.
        ASSERT_EQ(change.has_value(), c.change.has_value());
        if (!change) continue;
        EXPECT_EQ(change->setting, c.change->setting);
        EXPECT_EQ(change->value, c.change->value);
    }
}

TEST(BarGeometry, TheGripBandLiesAlongTheInnerSide) {
    // Read together: a positive unlocked size times the third argument, otherwise 4 times the
    // second; the result is truncated toward zero, a result that is not a number gives 0, and
    // results beyond 32 bits clamp to the int32 limits.
    EXPECT_EQ(taskbar::grip_band(6, 1, 1), 6);
    EXPECT_EQ(taskbar::grip_band(6, 1, 1.5), 9);
    EXPECT_EQ(taskbar::grip_band(0, 2, 1), 8) << "4 x the bar's scale without an unlocked size";
    EXPECT_EQ(taskbar::grip_band(2.9, 1, 1), 2) << "truncated";
    EXPECT_EQ(taskbar::grip_band(6, 1, std::nan("")), 0);
    EXPECT_EQ(taskbar::grip_band(std::nan(""), 1, 1), 4) << "an unlocked size that is no number is not above 0";
    EXPECT_EQ(taskbar::grip_band(1e300, 1, 1), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(taskbar::grip_band(0, -1e300, 1), std::numeric_limits<std::int32_t>::min());

    // The band is measured inward from the bar's inner side and includes its far line: a bottom
    // bar whose top is 764 with a 6 px band takes y 770 and not 771; the top, left and right bars
    // mirror this at 30, 62 and 1218.
    const tlx::PixelRect bottom{0, 764, 1280, 800};
    EXPECT_TRUE(taskbar::in_grip_band(Edge::Bottom, bottom, 6, 10, 770));
    EXPECT_FALSE(taskbar::in_grip_band(Edge::Bottom, bottom, 6, 10, 771));
    const tlx::PixelRect top{0, 0, 1280, 36};
    EXPECT_TRUE(taskbar::in_grip_band(Edge::Top, top, 6, 10, 30));
    EXPECT_FALSE(taskbar::in_grip_band(Edge::Top, top, 6, 10, 29));
    const tlx::PixelRect left{0, 0, 68, 800};
    EXPECT_TRUE(taskbar::in_grip_band(Edge::Left, left, 6, 62, 10));
    EXPECT_FALSE(taskbar::in_grip_band(Edge::Left, left, 6, 61, 10));
    const tlx::PixelRect right{1212, 0, 1280, 800};
    EXPECT_TRUE(taskbar::in_grip_band(Edge::Right, right, 6, 1218, 10));
    EXPECT_FALSE(taskbar::in_grip_band(Edge::Right, right, 6, 1219, 10));
    // A band too deep to compute in 32 bits still compares.
    EXPECT_TRUE(taskbar::in_grip_band(Edge::Bottom, bottom, std::numeric_limits<std::int32_t>::max(), 10,
                                      std::numeric_limits<std::int32_t>::max()));
}

TEST(BarGeometry, TheHiddenContentKeepsTwoUnitsOnScreen) {
    // Two units of a 40 unit bar stay on screen, so the content slides by 38: positive toward
    // Bottom and Right, negative toward Top and Left. Mirrored coordinates swap the sign only for
    // Left and Right; Top keeps -38.
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Bottom, 40, false), 38);
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Top, 40, false), -38);
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Left, 40, false), -38);
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Left, 40, true), 38) << "in mirrored coordinates";
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Right, 40, false), 38);
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Right, 40, true), -38);
    EXPECT_DOUBLE_EQ(taskbar::hidden_offset(Edge::Top, 40, true), -38);
}

TEST(BarGeometry, TheSlideStartsFastAndSlowsDown) {
    // Elapsed time over duration, clamped to 0 to 1; elapsed that is not a number gives 0, and a
    // zero duration gives 1 at once.
    EXPECT_DOUBLE_EQ(taskbar::slide_progress(-5, 300), 0);
    EXPECT_DOUBLE_EQ(taskbar::slide_progress(150, 300), 0.5);
    EXPECT_DOUBLE_EQ(taskbar::slide_progress(301, 300), 1);
    EXPECT_DOUBLE_EQ(taskbar::slide_progress(std::nan(""), 300), 0);
    EXPECT_DOUBLE_EQ(taskbar::slide_progress(5, 0), 1);

    EXPECT_DOUBLE_EQ(taskbar::slide_offset(0, 38, 0), 0);
    EXPECT_DOUBLE_EQ(taskbar::slide_offset(0, 38, 1), 38);
    // At progress 0.5 the offset is the sine of a quarter turn's half, about 26.87 of 38, well
    // past the halfway line of 19.
    EXPECT_NEAR(taskbar::slide_offset(0, 38, 0.5), 38 * std::sin(std::numbers::pi / 4), 1e-12);
    // Equal steps of time: each covers less ground than the one before.
    double before = 0, last_step = 1e9;
    // Ten equal steps of progress must each add less distance than the step before.
    for (int i = 1; i <= 10; ++i) {
        const double at = taskbar::slide_offset(0, 38, i / 10.0);
        EXPECT_LT(at - before, last_step);
        last_step = at - before;
        before = at;
    }
    // The same curve runs back from a hidden offset to 0; from 10 at 0.5 the bar is about 2.93
    // from home.
    EXPECT_DOUBLE_EQ(taskbar::slide_offset(38, 0, 1), 0);
    EXPECT_NEAR(taskbar::slide_offset(10, 0, 0.5), 10 - 10 * std::sin(std::numbers::pi / 4), 1e-12);
}

}  // namespace
