// Grid: definitions, cells and their groups, the measure order, requests of
// children that span several columns or rows, final sizes and rounding.

#include "xaml/layout/grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "xaml/layout/arrange.h"
#include "xaml/layout/layout.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/measure.h"
#include "xaml/layout/panels.h"
#include "xaml/layout/star_distribution.h"
#include "xaml/types/property_ids.h"

namespace layout {

using xaml::Element;
using xaml::ElementPtr;
using xaml::GridUnit;
using xaml::Rect;
using xaml::Size;

namespace {

using detail::infinity;

using Tracks = std::vector<GridTrack>;

// A child with the block of cells it covers. U is the column direction, V
// the row direction.
struct Cell {
    std::size_t column = 0, column_span = 1, row = 0, row_span = 1;
    ElementPtr child;
    bool star_u = false, auto_u = false, star_v = false, auto_v = false;
};

using Group = std::vector<std::size_t>;  // indices into the cells, in child order

// The columns or rows a child covers.
struct Block {
    std::size_t first, span;
};

// A non-negative number truncated toward zero, saturating.
std::size_t truncated(double v) {
    return v >= 1.8446744073709552e19 ? SIZE_MAX : static_cast<std::size_t>(v);
}

// A Grid.Column or Grid.Row value as an index below `count`, or a span
// that fits after `first`: a number raised to at least 0 (an index) or 1 (a
// span), NaN giving that bound, truncated toward zero with saturation.
std::size_t index_of(double v, std::size_t count) { return std::min(truncated(v > 0 ? v : 0), count - 1); }

std::size_t span_of(double v, std::size_t first, std::size_t count) {
    return std::min(truncated(v >= 1 ? v : 1), count - first);
}

bool block_has(const Tracks& tracks, const Block& block, GridSizeType type) {
    for (std::size_t i = block.first; i < block.first + block.span; ++i)
        if (tracks[i].size_type == type) return true;
    return false;
}

std::vector<Cell> grid_cells(const ElementPtr& grid, const Tracks& columns, const Tracks& rows) {
    const auto& ids = xaml::PropertyIds::get();
    std::vector<Cell> cells;
    for (const ElementPtr& child : Element::children(grid)) {
        Cell cell;
        cell.column = index_of(Element::get_f64(child, ids.grid_column), columns.size());
        cell.column_span = span_of(Element::get_f64(child, ids.grid_column_span), cell.column, columns.size());
        cell.row = index_of(Element::get_f64(child, ids.grid_row), rows.size());
        cell.row_span = span_of(Element::get_f64(child, ids.grid_row_span), cell.row, rows.size());
        cell.child = child;
        const Block u{cell.column, cell.column_span}, v{cell.row, cell.row_span};
        cell.star_u = block_has(columns, u, GridSizeType::Star);
        cell.auto_u = block_has(columns, u, GridSizeType::Auto);
        cell.star_v = block_has(rows, v, GridSizeType::Star);
        cell.auto_v = block_has(rows, v, GridSizeType::Auto);
        cells.push_back(std::move(cell));
    }
    return cells;
}

// The column and row definitions of a Grid. When it has them along one
// direction only, the other direction gets a single star one.
struct Definitions {
    std::vector<xaml::GridDefinition> columns, rows;
    bool none = false;  // neither: the Grid lays out as a plain panel
};

Definitions definitions_of(const ElementPtr& grid) {
    const auto& ids = xaml::PropertyIds::get();
    Definitions d{read_grid_definitions(grid, ids.grid_column_definitions),
                  read_grid_definitions(grid, ids.grid_row_definitions)};
    d.none = d.columns.empty() && d.rows.empty();
    if (d.columns.empty()) d.columns.emplace_back();
    if (d.rows.empty()) d.rows.emplace_back();
    return d;
}

// The size a block offers its child along one direction: Auto tracks offer
// what they hold so far, the others their measure size.
double offered(const Tracks& tracks, const Block& block) {
    double sum = 0;
    for (std::size_t i = block.first; i < block.first + block.span; ++i)
        sum += tracks[i].size_type == GridSizeType::Auto ? tracks[i].minimum_size : tracks[i].measure_size;
    return sum;
}

void raise_minimum(GridTrack& track, double size) {
    const double limited = std::fmin(size, track.user_maximum);
    if (limited > track.minimum_size) track.minimum_size = limited;
}

// Makes the tracks of a block at least `size` together.
void distribute_span(Tracks& tracks, std::size_t first, std::size_t count, double size) {
    if (std::fabs(size) < 1e-5) return;
    const auto range = std::span<GridTrack>(tracks).subspan(first, count);
    double sum_min = 0, sum_preferred = 0, sum_max = 0, largest_max = 0;
    std::size_t auto_count = 0;
    std::vector<double> preferred(count);
    for (std::size_t i = 0; i < count; ++i) {
        GridTrack& t = range[i];
        const double m = t.minimum_size;
        preferred[i] = t.size_type == GridSizeType::Auto ? m : (m < t.measure_size ? t.measure_size : m);
        t.final_size = std::fmax(t.user_maximum, m);  // the track's maximum for this request
        sum_min += m;
        sum_preferred += preferred[i];
        sum_max += t.final_size;
        largest_max = i == 0 ? t.final_size : std::max(largest_max, t.final_size);
        if (t.kind == GridUnit::Auto) ++auto_count;
    }
    if (!(size > sum_min)) return;

    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    const auto is_auto = [&](std::size_t i) { return range[i].kind == GridUnit::Auto; };
    if (size <= sum_preferred) {
        // Auto tracks first, by what they hold; then the others by preference.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (is_auto(a) != is_auto(b)) return is_auto(a);
            return is_auto(a) ? detail::nan_first_less(range[a].minimum_size, range[b].minimum_size)
                              : detail::nan_first_less(preferred[a], preferred[b]);
        });
        double amount = size;
        std::size_t k = 0;
        for (; k < auto_count; ++k) amount -= range[order[k]].minimum_size;
        for (; k < count; ++k) {
            GridTrack& t = range[order[k]];
            const double grown = std::min(amount / static_cast<double>(count - k), preferred[order[k]]);
            if (t.minimum_size < grown) t.minimum_size = grown;
            amount -= grown;
        }
    } else if (size <= sum_max) {
        // Up to their maximum: the other tracks first, Auto ones last, each
        // part by maximum.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (is_auto(a) != is_auto(b)) return is_auto(b);
            return detail::nan_first_less(range[a].final_size, range[b].final_size);
        });
        double amount = size - sum_preferred;
        const std::size_t others = count - auto_count;
        for (std::size_t k = 0; k < count; ++k) {
            GridTrack& t = range[order[k]];
            const double base = k < others ? preferred[order[k]] : t.minimum_size;
            const double share = k < others ? amount / static_cast<double>(others - k)
                                            : amount / static_cast<double>(count - k);
            t.minimum_size = std::fmax(t.minimum_size, std::fmin(base + share, t.final_size));
            amount -= t.minimum_size - base;
        }
    } else {
        // Beyond every maximum: the tracks grow towards the largest maximum
        // first, then all alike.
        const double equal = size / static_cast<double>(count);
        if (largest_max > equal && !detail::close(equal, largest_max)) {
            const double spare = static_cast<double>(count) * largest_max - sum_max;
            for (GridTrack& t : range)
                t.minimum_size = std::fmax(
                    t.minimum_size, t.final_size + (largest_max - t.final_size) * (size - sum_max) / spare);
        } else {
            for (GridTrack& t : range) t.minimum_size = std::fmax(t.minimum_size, equal);
        }
    }
}

// A request of a child that spans several tracks.
struct SpanKey {
    std::size_t span, first;
    bool rows;
    auto operator<=>(const SpanKey&) const = default;
};

// Measures the cells of a group and raises the minimum sizes they need.
// Returns whether a child's desired width changed.
bool measure_cells_group(const std::vector<Cell>& cells, const Group& group, Tracks& columns, Tracks& rows,
                         bool ignore_desired_width, bool force_infinite_height) {
    bool changed = false;
    // Ordered by span, then first index; the two directions never meet.
    std::map<SpanKey, double> requests;
    const auto request = [&](SpanKey key, double size) {
        const auto [at, added] = requests.try_emplace(key, size);
        if (!added) at->second = std::fmax(at->second, size);
    };
    for (const std::size_t index : group) {
        const Cell& cell = cells[index];
        const Block u{cell.column, cell.column_span}, v{cell.row, cell.row_span};
        const double width = cell.auto_u && !cell.star_u ? infinity : offered(columns, u);
        const double height = force_infinite_height || (cell.auto_v && !cell.star_v) ? infinity : offered(rows, v);
        const double old_width = Element::layout(cell.child)->desired_size.width;
        const Size desired = measure(cell.child, width, height);
        if (!detail::close(old_width, desired.width)) changed = true;
        if (!ignore_desired_width) {
            if (u.span == 1) raise_minimum(columns[u.first], desired.width);
            else request({u.span, u.first, false}, desired.width);
        }
        if (!force_infinite_height) {
            if (v.span == 1) raise_minimum(rows[v.first], desired.height);
            else request({v.span, v.first, true}, desired.height);
        }
    }
    for (const auto& [key, size] : requests) distribute_span(key.rows ? rows : columns, key.first, key.span, size);
    return changed;
}

// Sets the measure size of every star track from what the others take.
void resolve_star_measure_sizes(Tracks& tracks, double available) {
    double taken = 0;
    std::vector<StarItem> items;
    for (const GridTrack& t : tracks) {
        switch (t.size_type) {
        case GridSizeType::Pixel: taken += t.measure_size; break;
        case GridSizeType::Auto: taken += t.minimum_size; break;
        case GridSizeType::Star:
            items.push_back({t.kind == GridUnit::Star ? detail::at_least_zero(t.value) : 0.0, t.minimum_size,
                             t.user_maximum});
            break;
        }
    }
    const std::vector<double> sizes = distribute_stars(items, available - taken);
    std::size_t k = 0;
    for (GridTrack& t : tracks)
        if (t.size_type == GridSizeType::Star) t.measure_size = sizes[k++];
}

using MinimumCache = std::vector<std::optional<double>>;

// The minimum size of the first track of each cell of the group, by index.
MinimumCache cache_min_sizes(const std::vector<Cell>& cells, const Group& group, const Tracks& tracks, bool rows) {
    MinimumCache cache(tracks.size());
    for (const std::size_t index : group) {
        const std::size_t first = rows ? cells[index].row : cells[index].column;
        cache[first] = tracks[first].minimum_size;
    }
    return cache;
}

void restore_min_sizes(Tracks& tracks, const MinimumCache& cache) {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (cache[i]) tracks[i].minimum_size = *cache[i];
}

double sum_of_minimums(const Tracks& tracks) {
    double sum = 0;
    for (const GridTrack& t : tracks) sum += t.minimum_size;
    return sum;
}

std::vector<double> minimums(const Tracks& tracks) {
    std::vector<double> out;
    out.reserve(tracks.size());
    for (const GridTrack& t : tracks) out.push_back(t.minimum_size);
    return out;
}

}  // namespace

std::vector<xaml::GridDefinition> read_grid_definitions(const ElementPtr& grid, xaml::PropertyId property) {
    std::vector<xaml::GridDefinition> definitions;
    const xaml::Value value = Element::get_value(grid, property);
    if (const xaml::ValueList* items = value.as_array()) {
        for (const xaml::Value& item : *items)
            if (const auto definition = item.downcast_object<const xaml::GridDefinition>())
                definitions.push_back(*definition);
    }
    return definitions;
}

std::vector<GridTrack> grid_tracks(std::span<const xaml::GridDefinition> definitions, bool star_as_auto) {
    std::vector<GridTrack> tracks;
    tracks.reserve(definitions.size());
    for (const xaml::GridDefinition& d : definitions) {
        GridTrack t;
        t.kind = d.size.unit;
        t.value = d.size.value;
        // A length that is no finite number is no length: such a track is
        // one star wide, as when none is given. A minimum that is no finite
        // number is 0, a maximum that is NaN no limit.
        if (t.kind != GridUnit::Auto && !std::isfinite(t.value)) {
            t.kind = GridUnit::Star;
            t.value = 1;
        }
        const double minimum = std::isfinite(d.minimum) ? d.minimum : 0;
        const double maximum = std::isnan(d.maximum) ? infinity : d.maximum;
        t.user_maximum = maximum;
        const bool pixel = t.kind == GridUnit::Pixel;
        t.minimum_size = pixel ? std::fmax(minimum, std::fmin(t.value, maximum)) : minimum;
        t.measure_size = std::fmax(t.minimum_size, std::fmin(pixel ? t.value : infinity, maximum));
        if (pixel) t.size_type = GridSizeType::Pixel;
        else if (t.kind == GridUnit::Auto || star_as_auto) t.size_type = GridSizeType::Auto;
        else t.size_type = GridSizeType::Star;
        tracks.push_back(t);
    }
    return tracks;
}

void grid_final_sizes(std::span<GridTrack> tracks, double size, bool rounding, double scale) {
    double taken = 0;
    std::vector<StarItem> items;
    for (GridTrack& t : tracks) {
        if (t.kind == GridUnit::Star) {
            items.push_back({detail::at_least_zero(t.value), t.minimum_size, t.user_maximum});
            continue;
        }
        const double wanted = t.kind == GridUnit::Pixel ? t.value : t.minimum_size;
        t.final_size = std::fmax(t.minimum_size, std::fmin(wanted, t.user_maximum));
        taken += t.final_size;
    }
    const std::vector<double> stars = distribute_stars(items, size - taken);
    std::size_t k = 0;
    for (GridTrack& t : tracks)
        if (t.kind == GridUnit::Star) t.final_size = stars[k++];
    if (!rounding || tracks.empty()) return;

    // The sizes are counted in device pixels: whole numbers, which add up
    // without error, so that the total hits the size exactly however many
    // tracks take a pixel back.
    const double per_unit = std::fabs(scale - 1) < 2.220446049250313e-16 ? 1.0 : scale;
    std::vector<double> errors(tracks.size(), 0.0), pixels(tracks.size());
    double total = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const double f = tracks[i].final_size;
        if (std::isfinite(f)) {
            const double r = round_layout(f, scale);
            errors[i] = r - f;
            tracks[i].final_size = r;
        }
        pixels[i] = std::rint(tracks[i].final_size * per_unit);
        total += pixels[i];
    }
    const double target = size * per_unit;
    if (total == target || detail::close(total, target)) return;
    std::vector<std::size_t> order(tracks.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return detail::nan_first_less(errors[a], errors[b]); });
    // One pixel less or more, but never below the track's minimum; the
    // total follows what the track really changed by.
    const auto resize = [&](std::size_t i, double wanted_pixels) {
        GridTrack& t = tracks[i];
        const double on_pixels = wanted_pixels / per_unit;
        const double resized = std::fmax(on_pixels, t.minimum_size);
        const double now_pixels = resized == on_pixels ? wanted_pixels : resized * per_unit;
        total += now_pixels - pixels[i];
        pixels[i] = now_pixels;
        t.final_size = resized;
    };
    if (total > target) {
        for (std::size_t k = order.size(); k-- > 0 && total > target && !detail::close(total, target);)
            resize(order[k], pixels[order[k]] - 1);
    } else if (total < target) {
        for (std::size_t k = 0; k < order.size() && total < target && !detail::close(total, target); ++k)
            resize(order[k], pixels[order[k]] + 1);
    }
}

Size measure_grid(const ElementPtr& grid, double aw, double ah) {
    const Definitions definitions = definitions_of(grid);
    if (definitions.none) return measure_children(grid, aw, ah);
    Tracks columns = grid_tracks(definitions.columns, std::isinf(aw));
    Tracks rows = grid_tracks(definitions.rows, std::isinf(ah));
    const std::vector<Cell> cells = grid_cells(grid, columns, rows);

    Group groups[4];
    bool star_cells_u = false, star_cells_v = false, group3_in_auto_rows = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        star_cells_u = star_cells_u || c.star_u;
        star_cells_v = star_cells_v || c.star_v;
        if (!c.star_v && !c.star_u) {
            groups[0].push_back(i);
        } else if (c.star_v && c.auto_u && !c.star_u) {
            groups[1].push_back(i);
        } else if (!c.star_v && c.star_u) {
            groups[2].push_back(i);
            group3_in_auto_rows = group3_in_auto_rows || c.auto_v;
        } else {
            groups[3].push_back(i);
        }
    }
    const auto resolve_columns = [&] {
        if (star_cells_u) resolve_star_measure_sizes(columns, aw);
    };
    const auto resolve_rows = [&] {
        if (star_cells_v) resolve_star_measure_sizes(rows, ah);
    };

    measure_cells_group(cells, groups[0], columns, rows, false, false);
    if (!group3_in_auto_rows) {
        resolve_rows();
        measure_cells_group(cells, groups[1], columns, rows, false, false);
        resolve_columns();
        measure_cells_group(cells, groups[2], columns, rows, false, false);
    } else if (groups[1].empty()) {
        resolve_columns();
        measure_cells_group(cells, groups[2], columns, rows, false, false);
        resolve_rows();
    } else {
        // Auto columns hold star rows' children and Auto rows star columns'
        // children: go round until the widths settle, at most six times,
        // the last time without raising the columns any more.
        const MinimumCache column_cache = cache_min_sizes(cells, groups[1], columns, false);
        const MinimumCache row_cache = cache_min_sizes(cells, groups[2], rows, true);
        measure_cells_group(cells, groups[1], columns, rows, false, true);
        constexpr int max_rounds = 6;
        bool changed = false;
        int round = 0;
        do {
            if (round > 0) restore_min_sizes(rows, row_cache);
            resolve_columns();
            measure_cells_group(cells, groups[2], columns, rows, false, false);
            restore_min_sizes(columns, column_cache);
            resolve_rows();
            changed = measure_cells_group(cells, groups[1], columns, rows, round == max_rounds - 1, false);
            ++round;
        } while (changed && round < max_rounds);
    }
    measure_cells_group(cells, groups[3], columns, rows, false, false);

    const auto state = Element::attachment_or_default<GridState>(grid);
    state->column_minimums.set(minimums(columns), "the grid's column minimums");
    state->row_minimums.set(minimums(rows), "the grid's row minimums");
    return {sum_of_minimums(columns), sum_of_minimums(rows)};
}

void arrange_grid(const ElementPtr& grid, double fw, double fh) {
    const Definitions definitions = definitions_of(grid);
    if (definitions.none) {
        arrange_children(grid, Rect{0, 0, fw, fh});
        return;
    }
    Tracks columns = grid_tracks(definitions.columns, false);
    Tracks rows = grid_tracks(definitions.rows, false);

    if (const auto state = Element::attachment<GridState>(grid)) {
        const auto take_back = [](Tracks& tracks, const xaml::BorrowCell<std::vector<double>>& stored,
                                  const char* what) {
            const auto list = stored.borrow(what);
            if (list->size() != tracks.size()) return;
            for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i].minimum_size = (*list)[i];
        };
        take_back(columns, state->column_minimums, "the grid's column minimums");
        take_back(rows, state->row_minimums, "the grid's row minimums");
    }
    const detail::Settings settings = detail::settings_of(grid, detail::thread_layout());
    const bool rounding = settings.rounding;
    const double scale = rounding ? settings.scale : 1.0;
    grid_final_sizes(columns, fw, rounding, scale);
    grid_final_sizes(rows, fh, rounding, scale);

    const auto offsets = [](const Tracks& tracks) {
        std::vector<double> out(tracks.size() + 1, 0.0);
        for (std::size_t i = 0; i < tracks.size(); ++i) out[i + 1] = out[i] + tracks[i].final_size;
        return out;
    };
    const std::vector<double> x = offsets(columns), y = offsets(rows);
    for (const Cell& cell : grid_cells(grid, columns, rows)) {
        const std::size_t right = cell.column + cell.column_span, bottom = cell.row + cell.row_span;
        arrange(cell.child, Rect{x[cell.column], y[cell.row], x[right] - x[cell.column], y[bottom] - y[cell.row]});
    }
}

void install_grid_rules(Hooks& hooks) {
    hooks.measure_grid = &measure_grid;
    hooks.arrange_grid = &arrange_grid;
}

}  // namespace layout
