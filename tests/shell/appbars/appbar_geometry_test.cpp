// The rectangle arithmetic of bars, as tables.

#include "shell/appbars/appbar_geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using appbar::bar_thickness;
using tlx::PixelRect;
using E = AppBarEdge;

// Halves go to the nearest even integer in both directions, so 2.5 gives 2 and 3.5 gives 4. Values
// just off the half, 2.4999 and 2.5001, round normally.
TEST(AppBarGeometry, RoundingGoesHalfToEven) {
    const std::pair<double, double> cases[] = {{0.5, 0.0}, {1.5, 2.0},  {2.5, 2.0},   {3.5, 4.0},   {2.4999, 2.0},
                                               {2.5001, 3.0}, {-0.5, 0.0}, {-1.5, -2.0}, {-2.5, -2.0}, {7.0, 7.0}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(appbar::round_half_even(value), expected) << value;
}

TEST(AppBarGeometry, ThicknessFromSizeAndScale) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double size, scale;
        std::int64_t span;
        std::int32_t expected;
    };
    // The thickness is size times scale rounded half to even, raised to at least 1. It is capped
    // at half the span rounded toward zero, and that cap is itself at least 1. For example 30 ×
    // 1.5 = 45 stays 45, and 2.5 rounds down to 2. A non-finite product gives 1, and a cap beyond
    // the int32 range saturates at its maximum.
    const Case cases[] = {
        {30, 1.0, 1080, 30},    {30, 1.25, 1080, 38},   // 37.5 goes to the even 38
        {30, 1.5, 1080, 45},    {40, 1.75, 1080, 70},  {0.5, 1.0, 1080, 1},  // rounds to 0, then at least 1
        {2.5, 1.0, 1080, 2},    {3.5, 1.0, 1080, 4},   {0, 2.0, 1080, 1},    {-20, 1.0, 1080, 1},
        {900, 1.0, 1080, 540},  // half the screen at most
        {900, 1.0, 1081, 540},  // the half rounds toward zero
        {30, 1.0, 1, 1},        {30, 1.0, 0, 1},       {30, 1.0, -50, 1},    // the limit is at least 1
        {NAN, 1.0, 1080, 1},    {inf, 1.0, 1080, 1},   {30, inf, 1080, 1},   {-inf, 2.0, 1080, 1},
        {1e12, 1.0, 1LL << 40, std::numeric_limits<std::int32_t>::max()},  // saturating
    };
    for (const auto& c : cases)
        EXPECT_EQ(bar_thickness(c.size, c.scale, c.span), c.expected) << c.size << " x " << c.scale << " on " << c.span;
}

TEST(AppBarGeometry, DesiredRectanglePerEdgeScaleAndThickness) {
    const PixelRect screen{0, 0, 1920, 1080};
    // The negative top shows the rectangle is placed from the bounds' own coordinates and not from
    // the origin.
    const PixelRect second{1920, -200, 3200, 824};  // 1280 x 1024 right of it, higher up
    struct Case {
        PixelRect bounds;
        E edge;
        double size, scale;
        PixelRect expected;
    };
    // The bar spans the whole bounds along its edge. Its thickness comes from bar_thickness,
    // capped by the height for Top and Bottom or the width for Left and Right. For example Bottom
    // with 30 × 1.5 gives a top of 1080 − 45 = 1035. 1000 on the 1280-wide second monitor is
    // capped at 640, so its left side is 3200 − 640 = 2560.
    const Case cases[] = {
        {screen, E::Bottom, 30, 1.0, {0, 1050, 1920, 1080}},
        {screen, E::Top, 30, 1.0, {0, 0, 1920, 30}},
        {screen, E::Left, 62, 1.0, {0, 0, 62, 1080}},
        {screen, E::Right, 62, 1.0, {1858, 0, 1920, 1080}},
        {screen, E::Bottom, 30, 1.5, {0, 1035, 1920, 1080}},
        {screen, E::Top, 30, 1.25, {0, 0, 1920, 38}},
        {screen, E::Left, 62, 2.0, {0, 0, 124, 1080}},
        {screen, E::Right, 62, 1.25, {1842, 0, 1920, 1080}},  // 77.5 -> 78
        {screen, E::Bottom, 0.5, 1.0, {0, 1079, 1920, 1080}},
        {screen, E::Bottom, 2000, 1.0, {0, 540, 1920, 1080}},   // half the height
        {screen, E::Right, 2000, 1.0, {960, 0, 1920, 1080}},    // half the width
        {second, E::Bottom, 40, 1.0, {1920, 784, 3200, 824}},
        {second, E::Top, 40, 1.0, {1920, -200, 3200, -160}},
        {second, E::Left, 40, 1.0, {1920, -200, 1960, 824}},
        {second, E::Right, 1000, 1.0, {2560, -200, 3200, 824}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appbar::desired_rect(c.bounds, c.edge, c.size, c.scale), c.expected)
            << appbar::edge_name(c.edge) << " " << c.size << " x " << c.scale << " on " << tlx::to_string(c.bounds);
}

TEST(AppBarGeometry, InsetOfTheShellsOffer) {
    const PixelRect desired_bottom{0, 1050, 1920, 1080};
    const PixelRect desired_left{0, 0, 62, 1080};
    const PixelRect desired_right{1858, 0, 1920, 1080};
    const PixelRect desired_top{0, 0, 1920, 30};
    struct Case {
        E edge;
        PixelRect desired, offered;
        std::int32_t expected;
    };
    // The inset is how far the offered outer side lies inward from the desired one: for Bottom
    // 1080 − 1040 = 40, for Right 1920 − 1862 = 58, and for Top and Left the offered top or left.
    // An offer past the edge gives a negative inset: 1080 − 1085 = −5.
    const Case cases[] = {
        {E::Bottom, desired_bottom, desired_bottom, 0},
        {E::Bottom, desired_bottom, {0, 1010, 1920, 1040}, 40},
        {E::Top, desired_top, {0, 40, 1920, 70}, 40},
        {E::Left, desired_left, {48, 0, 110, 1080}, 48},
        {E::Right, desired_right, {1800, 0, 1862, 1080}, 58},
        {E::Bottom, desired_bottom, {0, 1055, 1920, 1085}, -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appbar::inset(c.edge, c.desired, c.offered), c.expected) << appbar::edge_name(c.edge);
}

TEST(AppBarGeometry, TaskbarRectanglesThatExplainAnInset) {
    const PixelRect s{0, 0, 1920, 1080};
    struct Case {
        E edge;
        PixelRect rect;
        std::int32_t inset;
        bool expected;
    };
    // A taskbar explains an inset when it overlaps the screen along the edge with a positive
    // length, its outer side is within 2 pixels of the screen's edge, and its thickness plus 2
    // reaches the inset. For example the left bar 50 thick gives 52, short of 53, and the top bar
    // starting at 3 is too far off the edge.
    const Case cases[] = {
        {E::Bottom, {0, 1040, 1920, 1080}, 40, true},
        {E::Bottom, {0, 1042, 1920, 1080}, 40, true},   // 38 + 2 slack
        {E::Bottom, {0, 1043, 1920, 1080}, 40, false},  // too thin
        {E::Bottom, {0, 1000, 1920, 1078}, 40, true},   // within 2 of the edge
        {E::Bottom, {0, 1000, 1920, 1077}, 40, false},
        {E::Bottom, {1920, 1040, 3840, 1080}, 40, false},  // another screen
        {E::Bottom, {0, 0, 1920, 40}, 40, false},          // the other edge
        {E::Top, {0, 0, 1920, 40}, 40, true},
        {E::Top, {0, 3, 1920, 40}, 30, false},
        {E::Top, {-1920, 0, 0, 40}, 40, false},
        {E::Left, {0, 0, 60, 1080}, 60, true},
        {E::Left, {2, 0, 60, 1080}, 50, true},
        {E::Left, {0, 1080, 60, 2160}, 60, false},  // below the screen
        {E::Left, {0, 0, 50, 1080}, 53, false},
        {E::Right, {1860, 0, 1920, 1080}, 60, true},
        {E::Right, {1860, 0, 1918, 1080}, 60, true},
        {E::Right, {1860, 0, 1917, 1080}, 50, false},
        {E::Right, {1860, -1080, 1920, 0}, 60, false},  // above the screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(appbar::explains_inset(c.edge, s, c.rect, c.inset), c.expected)
            << appbar::edge_name(c.edge) << " " << tlx::to_string(c.rect) << " inset " << c.inset;
}

TEST(AppBarGeometry, OuterSideAndThicknessTakenFromTheDesiredRectangle) {
    struct Case {
        E edge;
        PixelRect rect, desired, outer, thick;
    };
    // with_outer_side_of moves the outer side to the desired one and keeps the inner side, as the
    // Bottom case grows from 1040 to 1080. with_thickness_of keeps the outer side and takes the
    // desired thickness, so the Right case from 1700 to 1862 becomes 1862 − 62 = 1800 to 1862.
    const Case cases[] = {
        {E::Bottom, {0, 1010, 1920, 1040}, {0, 1050, 1920, 1080}, {0, 1010, 1920, 1080}, {0, 1010, 1920, 1040}},
        {E::Top, {0, 40, 1920, 60}, {0, 0, 1920, 30}, {0, 0, 1920, 60}, {0, 40, 1920, 70}},
        {E::Left, {48, 0, 100, 1080}, {0, 0, 62, 1080}, {0, 0, 100, 1080}, {48, 0, 110, 1080}},
        {E::Right, {1800, 0, 1862, 1080}, {1858, 0, 1920, 1080}, {1800, 0, 1920, 1080}, {1800, 0, 1862, 1080}},
        {E::Right, {1700, 0, 1862, 1080}, {1858, 0, 1920, 1080}, {1700, 0, 1920, 1080}, {1800, 0, 1862, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(appbar::with_outer_side_of(c.edge, c.rect, c.desired), c.outer) << appbar::edge_name(c.edge);
        EXPECT_EQ(appbar::with_thickness_of(c.edge, c.rect, c.desired), c.thick) << appbar::edge_name(c.edge);
    }
}

TEST(AppBarGeometry, WorkAreaBesideTheBars) {
    const PixelRect s{0, 0, 1920, 1080};
    using Bars = std::vector<std::pair<E, PixelRect>>;
    struct Case {
        Bars bars;
        PixelRect expected;
    };
    // Each bar pushes the work area's side on its edge in to the bar's inner side, so stacked bars
    // add up. The bottom bars bring the bottom to 1010, and the left bar, ending at 62, then moves
    // the left side.
    const Case cases[] = {
        {{}, s},
        {{{E::Bottom, {0, 1050, 1920, 1080}}}, {0, 0, 1920, 1050}},
        {{{E::Bottom, {0, 1050, 1920, 1080}}, {E::Bottom, {0, 1010, 1920, 1050}}, {E::Left, {0, 0, 62, 1010}}},
         {62, 0, 1920, 1010}},
        {{{E::Top, {0, 0, 1920, 30}}, {E::Right, {1858, 30, 1920, 1080}}}, {0, 30, 1858, 1080}},
    };
    for (const auto& c : cases) EXPECT_EQ(appbar::work_area_beside(s, c.bars), c.expected) << c.bars.size();
}

TEST(AppBarGeometry, WorkAreaMadeToEndAtTheBar) {
    struct Case {
        E edge;
        PixelRect work, position;
        std::optional<PixelRect> expected;
    };
    // A work area side that stops short of the bar is moved to the bar's inner side, so a bottom
    // of 1000 becomes 1040. When it already meets or overlaps the bar, the result is nullopt and
    // the work area is left as it is.
    const Case cases[] = {
        {E::Bottom, {0, 0, 1920, 1000}, {0, 1040, 1920, 1080}, PixelRect{0, 0, 1920, 1040}},
        {E::Bottom, {0, 0, 1920, 1040}, {0, 1040, 1920, 1080}, std::nullopt},  // ends at the bar
        {E::Bottom, {0, 0, 1920, 1080}, {0, 1040, 1920, 1080}, std::nullopt},  // overlaps it
        {E::Top, {0, 70, 1920, 1080}, {0, 0, 1920, 30}, PixelRect{0, 30, 1920, 1080}},
        {E::Top, {0, 30, 1920, 1080}, {0, 0, 1920, 30}, std::nullopt},
        {E::Left, {110, 0, 1920, 1080}, {0, 0, 62, 1080}, PixelRect{62, 0, 1920, 1080}},
        {E::Left, {62, 0, 1920, 1080}, {0, 0, 62, 1080}, std::nullopt},
        {E::Right, {0, 0, 1800, 1080}, {1858, 0, 1920, 1080}, PixelRect{0, 0, 1858, 1080}},
        {E::Right, {0, 0, 1858, 1080}, {1858, 0, 1920, 1080}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appbar::work_area_ending_at_bar(c.edge, c.work, c.position), c.expected)
            << appbar::edge_name(c.edge) << " " << tlx::to_string(c.work);
}

// These names are the ones the failure messages in the tables above print beside each case.
TEST(AppBarGeometry, EdgeNames) {
    EXPECT_EQ(appbar::edge_name(E::Left), "Left");
    EXPECT_EQ(appbar::edge_name(E::Top), "Top");
    EXPECT_EQ(appbar::edge_name(E::Right), "Right");
    EXPECT_EQ(appbar::edge_name(E::Bottom), "Bottom");
}

}  // namespace
