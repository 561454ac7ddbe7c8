#pragma once
// Sharing a length among star-sized Grid columns or rows in proportion to
// their weights, within each one's minimum and maximum. Items whose share
// would break a bound are fixed at it first, one at a time, always the one
// whose bound departs furthest (as a ratio) from the current proportion;
// the rest is shared proportionally, largest weight first. An item fixed at
// a bound keeps it even when the others end up with more or less room.

#include <span>
#include <vector>

namespace layout {

struct StarItem {
    double weight = 0;  // at least 0
    double minimum = 0;
    double maximum = 0;  // below the minimum it counts as the minimum
};

// One size per item, in item order. The available length may be 0 or
// negative: every item then gets its minimum (or 0). Weights may be as
// large as a double goes (an infinite one counts as the largest double, a
// NaN one as 0): they are shared in proportion all the same. Reads nothing
// but its arguments.
std::vector<double> distribute_stars(std::span<const StarItem> items, double available);

}  // namespace layout
