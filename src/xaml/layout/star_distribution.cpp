// Star distribution: first the items a bound constrains, then the rest in
// proportion to their weights.

#include "xaml/layout/star_distribution.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "xaml/layout/layout_internal.h"

namespace layout {

namespace {

// The larger of maximum and minimum (a NaN one gives the other).
double effective_maximum(const StarItem& item) { return std::fmax(item.maximum, item.minimum); }

// The items with weights that cannot overflow when added: a NaN weight is
// 0, an infinite one the largest double, and all are scaled by the same
// power of two so that the largest is below 1. The scaling is exact, so the
// shares come out as they would without it wherever the sums did not
// overflow.
std::vector<StarItem> with_summable_weights(std::span<const StarItem> given) {
    std::vector<StarItem> items(given.begin(), given.end());
    double largest = 0;
    for (StarItem& item : items) {
        if (std::isnan(item.weight)) item.weight = 0;
        else if (std::isinf(item.weight)) item.weight = item.weight > 0 ? std::numeric_limits<double>::max() : 0;
        largest = std::max(largest, item.weight);
    }
    if (largest > 0) {
        const int exponent = std::ilogb(largest) + 1;
        for (StarItem& item : items) item.weight = std::scalbn(item.weight, -exponent);
    }
    return items;
}

}  // namespace

std::vector<double> distribute_stars(std::span<const StarItem> given, double available) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const std::vector<StarItem> items = with_summable_weights(given);
    const std::size_t n = items.size();
    std::vector<double> sizes(n, 0.0);
    std::vector<bool> resolved(n, false);

    // Both lists are taken from their end: the item whose minimum is
    // largest for its weight, and the one whose maximum is smallest.
    std::vector<std::size_t> by_minimum, by_maximum;
    for (std::size_t i = 0; i < n; ++i) {
        if (items[i].minimum > 0) by_minimum.push_back(i);
        if (std::isfinite(effective_maximum(items[i]))) by_maximum.push_back(i);
    }
    const auto min_ratio = [&](std::size_t i) { return items[i].weight / items[i].minimum; };
    const auto max_ratio = [&](std::size_t i) { return items[i].weight / effective_maximum(items[i]); };
    std::stable_sort(by_minimum.begin(), by_minimum.end(),
                     [&](std::size_t a, std::size_t b) { return detail::nan_first_less(min_ratio(b), min_ratio(a)); });
    std::stable_sort(by_maximum.begin(), by_maximum.end(),
                     [&](std::size_t a, std::size_t b) { return detail::nan_first_less(max_ratio(a), max_ratio(b)); });

    double taken = 0;
    for (;;) {
        while (!by_minimum.empty() && resolved[by_minimum.back()]) by_minimum.pop_back();
        while (!by_maximum.empty() && resolved[by_maximum.back()]) by_maximum.pop_back();
        if ((by_minimum.empty() && by_maximum.empty()) || available - taken <= 0) break;

        double weights = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (!resolved[i]) weights += items[i].weight;
        const double lower = by_minimum.empty() ? infinity : min_ratio(by_minimum.back());
        const double upper = by_maximum.empty() ? -1.0 : max_ratio(by_maximum.back());
        const double proportion = weights / (available - taken);

        bool take_minimum = false;
        if (proportion > lower && upper > proportion) {
            // Both bounds are broken: fix the one broken by the larger
            // factor, compared on scaled values so that nothing overflows.
            const double f = std::exp2(std::floor((std::floor(std::log2(lower)) + std::floor(std::log2(upper))) * 0.5));
            take_minimum = (proportion / f) * (proportion / f) > (lower / f) * (upper / f);
        } else if (proportion > lower) {
            take_minimum = true;
        } else if (!(upper > proportion)) {
            break;
        }
        std::vector<std::size_t>& list = take_minimum ? by_minimum : by_maximum;
        const std::size_t i = list.back();
        list.pop_back();
        resolved[i] = true;
        sizes[i] = take_minimum ? items[i].minimum : effective_maximum(items[i]);
        taken += sizes[i];
    }

    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < n; ++i)
        if (!resolved[i]) rest.push_back(i);
    std::stable_sort(rest.begin(), rest.end(),
                     [&](std::size_t a, std::size_t b) { return detail::nan_first_less(items[a].weight, items[b].weight); });
    std::vector<double> partial(rest.size());
    double running = 0;
    for (std::size_t k = 0; k < rest.size(); ++k) partial[k] = running += items[rest[k]].weight;
    for (std::size_t k = rest.size(); k-- > 0;) {
        const StarItem& item = items[rest[k]];
        double size = item.weight > 0 ? item.weight / partial[k] * std::fmax(available - taken, 0.0) : 0.0;
        if (!std::isnan(item.maximum)) size = std::min(size, item.maximum);
        if (!std::isnan(item.minimum)) size = std::max(size, item.minimum);
        sizes[rest[k]] = size;
        taken += size;
    }
    return sizes;
}

}  // namespace layout
