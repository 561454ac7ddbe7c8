/*
 * Tests layout::distribute_stars, which shares an available length among items in proportion to
 * their weights while holding each item inside its own minimum and maximum. Each StarItem is
 * written as {weight, minimum, maximum}. The tables pair a list of items and an available length
 * with the sizes expected back, in item order. The cases cover NaN and infinite bounds and
 * weights, weights too large to add up, and the order in which broken bounds are fixed.
 */
#include "xaml/layout/star_distribution.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "../types/test_values.h"

namespace {

using layout::StarItem;

using xaml::test::inf;
// Used as a bound or a weight to check that NaN is taken as no bound or as no weight.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One table row: the items, the length to share, the sizes expected in item order, and a label
// printed when the row fails.
struct Case {
    std::vector<StarItem> items;
    double available;
    std::vector<double> sizes;
    const char* what;
};

TEST(StarDistribution, SharesByWeightWithinEachItemsBounds) {
    // Example from "bounds on both sides": weights 2, 1 and 1 split 200 as 100, 50 and 50. The
    // first item's maximum fixes it at 30. The other two split the remaining 170 as 85 each, the
    // second is raised to its minimum of 100, and the third gets the remaining 70.
    const Case cases[] = {
        {{{1, 0, inf}, {2, 0, inf}}, 240, {80, 160}, "by weight"},
        {{{1, 150, inf}, {1, 0, inf}}, 200, {150, 50}, "a minimum above the share is kept"},
        {{{1, 0, 20}, {1, 0, inf}}, 200, {20, 180}, "a maximum below the share is kept"},
        {{{1, 10, inf}, {1, 0, 30}}, 200, {170, 30}, "a minimum below the share does not count"},
        {{{0, 10, inf}, {1, 0, inf}}, 100, {10, 90}, "a weightless item gets its minimum first"},
        {{{0, 5, inf}, {0, 0, inf}}, 100, {5, 0}, "without weight nothing is shared out"},
        {{{1, 0, inf}, {1, 7, inf}}, 0, {0, 7}, "nothing available: the minimums"},
        {{{1, 0, inf}, {3, 4, 50}}, -10, {0, 4}, "less than nothing"},
        {{{2, 0, 30}, {1, 100, inf}, {1, 0, inf}}, 200, {30, 100, 70}, "bounds on both sides"},
        {{{1, 0, 5}, {1, 0, 5}}, 100, {5, 5}, "maximums leave room unused"},
        // The maximum counts as the minimum when it is lower or NaN.
        {{{1, 40, 10}, {1, 0, inf}}, 100, {40, 60}, "a maximum below the minimum"},
        {{{1, 20, nan}, {1, 0, inf}}, 100, {20, 80}, "a NaN maximum with a minimum"},
        {{{1, 0, nan}, {1, 0, inf}}, 100, {0, 100}, "a NaN maximum with a minimum of 0"},
        {{{1, nan, inf}, {1, 0, inf}}, 100, {50, 50}, "a NaN minimum does not bound"},
        {{}, 100, {}, "no items"},
    };
    // Exact comparison is enough here because every expected size is an exact result of the shown
    // arithmetic.
    for (const Case& c : cases) EXPECT_EQ(layout::distribute_stars(c.items, c.available), c.sizes) << c.what;
}

TEST(StarDistribution, TheBoundBrokenFurthestIsFixedFirst) {
    // The proportion is 3 / 300. The first item's minimum breaks it by a
    // factor of 1.4, the second one's maximum by 100: the maximum is fixed
    // first, after which the minimum no longer binds.
    const std::vector<StarItem> items{{1, 140, inf}, {1, 0, 1}, {1, 0, inf}};
    // Once the 1 is fixed, 299 is left for two equal weights, which gives 149.5 each. That is
    // above 140, so the minimum is never applied.
    EXPECT_EQ(layout::distribute_stars(items, 300), (std::vector<double>{149.5, 1, 149.5}));
    // A minimum broken by 2.9 goes before a maximum broken by 1.11, which
    // then binds no more either.
    const std::vector<StarItem> other{{1, 290, inf}, {1, 0, 90}, {1, 0, inf}};
    // Once 290 is fixed, 10 is left for the last two items, which gives 5 each. That is under 90,
    // so the maximum is never applied.
    EXPECT_EQ(layout::distribute_stars(other, 300), (std::vector<double>{290, 5, 5}));
}

TEST(StarDistribution, WeightsOfAnySizeShareInProportion) {
    // Three of these add up past the largest double, so the shares cannot come from dividing by a
    // plain sum of the weights.
    constexpr double huge = 1e308;
    const Case cases[] = {
        {{{huge, 0, inf}, {huge, 0, inf}, {huge, 0, inf}}, 300, {100, 100, 100}, "weights whose sum overflows"},
        {{{huge, 0, inf}, {huge, 150, inf}, {huge, 0, inf}}, 300, {75, 150, 75}, "and a minimum"},
        {{{huge, 0, 30}, {huge, 0, inf}}, 100, {30, 70}, "and a maximum"},
        {{{inf, 0, inf}, {1, 0, inf}}, 100, {100, 0}, "an infinite weight is the largest there is"},
        {{{inf, 0, inf}, {inf, 0, inf}}, 100, {50, 50}, "two of them share alike"},
        {{{nan, 0, inf}, {1, 0, inf}}, 100, {0, 100}, "a NaN weight is none"},
        {{{-inf, 5, inf}, {1, 0, inf}}, 100, {5, 95}, "a negative infinite weight is none"},
    };
    for (const Case& c : cases) {
        const std::vector<double> sizes = layout::distribute_stars(c.items, c.available);
        ASSERT_EQ(sizes.size(), c.sizes.size()) << c.what;
        // Compared with a 1e-9 tolerance because shares computed from such weights need not come
        // out exact.
        for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_NEAR(sizes[i], c.sizes[i], 1e-9) << c.what << ", item " << i;
    }
}

}  // namespace
