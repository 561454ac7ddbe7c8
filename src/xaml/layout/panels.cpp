// Panel rules: the dispatch by panel type, stack, dock and canvas panels,
// wrap panels and uniform grids.

#include "xaml/layout/panels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "xaml/layout/arrange.h"
#include "xaml/layout/hooks.h"
#include "xaml/layout/layout_internal.h"
#include "xaml/layout/measure.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace layout {

using detail::has;
using detail::Kind;
using xaml::Element;
using xaml::ElementList;
using xaml::ElementPtr;
using xaml::Rect;
using xaml::Size;

namespace {

using detail::infinity;

// Orientation and Dock members as stored.
constexpr std::uint8_t horizontal = 0, vertical = 1;
// The dock rules treat left and right alike as width-consuming; every member other than left, top
// and right falls to the default branches, which treat it as bottom.
enum Dock : std::uint8_t { dock_left = 0, dock_top = 1, dock_right = 2, dock_bottom = 3 };

// The size the child's last measure stored, so the arrange rules below depend on the panel having
// been measured first.
Size desired_of(const ElementPtr& element) { return Element::layout(element)->desired_size; }

// ---- stack panels ----

bool stacks_horizontally(const ElementPtr& panel, std::uint32_t kinds) {
    // Looked up once, on the first call, and reused by every later call.
    static const xaml::PropertyId virtualizing_orientation =
        types::find_member(types::required_type("VirtualizingStackPanel"), "Orientation")->property;
    // A StackPanel reads its own Orientation; any other kind reaching here reads the
    // VirtualizingStackPanel member.
    const xaml::PropertyId property =
        has(kinds, Kind::StackPanel) ? xaml::PropertyIds::get().stack_panel_orientation : virtualizing_orientation;
    // Vertical is the fallback, so the panel stacks vertically unless the value is Horizontal.
    return detail::enum_member(panel, property, xaml::EnumType::Orientation, vertical) == horizontal;
}

// Each child gets unlimited space along the stacking axis and the panel's available size across
// it; the result sums along and takes the largest across. For example, children of 30 x 10 and 20
// x 40 stacked horizontally give 50 x 40.
Size measure_stack(const ElementPtr& panel, bool across, double aw, double ah) {
    Size total;
    for (const ElementPtr& child : Element::children(panel)) {
        if (across) {
            // A horizontal stack: the width is unlimited, and the available height is passed on.
            const Size d = measure(child, infinity, ah);
            total.width += d.width;
            total.height = detail::max_skipping_nan(total.height, d.height);
        } else {
            const Size d = measure(child, aw, infinity);
            total.height += d.height;
            total.width = detail::max_skipping_nan(total.width, d.width);
        }
    }
    return total;
}

// Each child gets its desired length along the axis at the running offset, and across it the
// larger of its desired size and the panel's final size, so it stretches across but never shrinks
// below what it asked for.
void arrange_stack(const ElementPtr& panel, bool across, double fw, double fh) {
    double offset = 0;
    for (const ElementPtr& child : Element::children(panel)) {
        const Size d = desired_of(child);
        if (across) {
            arrange(child, Rect{offset, 0, d.width, d.height > fh ? d.height : fh});
            offset += d.width;
        } else {
            arrange(child, Rect{0, offset, d.width > fw ? d.width : fw, d.height});
            offset += d.height;
        }
    }
}

// ---- dock panels ----

std::uint8_t dock_of(const ElementPtr& child) {
    return detail::enum_member(child, xaml::PropertyIds::get().dock_panel_dock, xaml::EnumType::Dock, dock_left);
}

// Each child is offered what earlier children left: left and right docks use up width, all others
// use up height. With an available width of 300, a left child of 50 x 100 then a top child of 200
// x 30 give tallest 100 and widest 50 + 200 = 250, so the result is 250 x 100.
Size measure_dock(const ElementPtr& panel, double aw, double ah) {
    double used_w = 0, used_h = 0, widest = 0, tallest = 0;
    for (const ElementPtr& child : Element::children(panel)) {
        // Clamped at zero so that children wider or taller than the available size do not make
        // later offers negative.
        const Size d = measure(child, detail::at_least_zero(aw - used_w), detail::at_least_zero(ah - used_h));
        switch (dock_of(child)) {
        case dock_left:
        case dock_right:
            tallest = std::fmax(tallest, used_h + d.height);
            used_w += d.width;
            break;
        default:
            widest = std::fmax(widest, used_w + d.width);
            used_h += d.height;
            break;
        }
    }
    // The used totals also count, as the last children need not have raised widest or tallest.
    return {std::fmax(widest, used_w), std::fmax(tallest, used_h)};
}

void arrange_dock(const ElementPtr& panel, double fw, double fh) {
    const ElementList children = Element::children(panel);
    // LastChildFill set gives the last child whatever rectangle is left, whatever its dock.
    const bool fill = Element::get_value(panel, xaml::PropertyIds::get().dock_panel_last_child_fill).is_true() &&
                      !children.empty();
    double left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ElementPtr& child = children[i];
        const Size d = desired_of(child);
        // The slot starts as the rectangle the earlier children left; the switch then cuts it down
        // to the child's desired width or height.
        Rect slot{left, top, detail::at_least_zero(fw - (right + left)), detail::at_least_zero(fh - (bottom + top))};
        // The filling last child keeps the whole remaining rectangle and does not consume any
        // edge.
        if (!(fill && i + 1 == children.size())) {
            switch (dock_of(child)) {
            case dock_left:
                slot.width = d.width;
                left += d.width;
                break;
            case dock_top:
                slot.height = d.height;
                top += d.height;
                break;
            // A right dock sits against the far edge: with a final width of 300 and a child 40
            // wide, right becomes 40 and the slot starts at x = 260.
            case dock_right:
                right += d.width;
                slot.x = detail::at_least_zero(fw - right);
                slot.width = d.width;
                break;
            default:
                bottom += d.height;
                slot.y = detail::at_least_zero(fh - bottom);
                slot.height = d.height;
                break;
            }
        }
        arrange(child, slot);
    }
}

// ---- canvas ----

Size measure_canvas(const ElementPtr& panel) {
    // Children get unlimited space and the canvas asks for 0 x 0, so its children never add to the
    // size its parent gives it.
    for (const ElementPtr& child : Element::children(panel)) measure(child, infinity, infinity);
    return {};
}

void arrange_canvas(const ElementPtr& panel, double fw, double fh) {
    const auto& ids = xaml::PropertyIds::get();
    // An offset set on the near side wins; else the far side; else 0.
    const auto place = [](double near_side, double far_side, double extent, double size) {
        if (!std::isnan(near_side)) return near_side;
        if (!std::isnan(far_side)) return extent - far_side - size;
        return 0.0;
    };
    // An offset that is no finite number counts as not set.
    const auto offset = [&](const ElementPtr& child, xaml::PropertyId property) {
        return detail::finite_or_nan(Element::get_f64(child, property));
    };
    for (const ElementPtr& child : Element::children(panel)) {
        const Size d = desired_of(child);
        const double x = place(offset(child, ids.canvas_left), offset(child, ids.canvas_right), fw, d.width);
        const double y = place(offset(child, ids.canvas_top), offset(child, ids.canvas_bottom), fh, d.height);
        // Every child is arranged at its desired size; a canvas never stretches its children.
        arrange(child, Rect{x, y, d.width, d.height});
    }
}

// ---- uniform grids ----

// A count property: a number truncated toward zero, negative and NaN giving
// 0 and large values saturating; anything else 0.
std::uint64_t count_of(const ElementPtr& panel, xaml::PropertyId property) {
    const double v = Element::get_f64(panel, property);
    // The negated comparison sends NaN as well as zero and negatives to 0.
    if (!(v > 0)) return 0;
    constexpr double limit = 4294967295.0;
    // Truncates toward zero, so 2.7 gives 2; values at or above the limit are clamped to it.
    return v >= limit ? static_cast<std::uint64_t>(limit) : static_cast<std::uint64_t>(v);
}

}  // namespace

// The checks run in this order and the first kind found wins; a Grid without an installed grid
// hook falls through to the later checks and ends in measure_children unless another kind matches.
Size measure_panel(const ElementPtr& panel, double aw, double ah) {
    const std::uint32_t kinds = detail::kinds_of(panel->type_id());
    if (has(kinds, Kind::StackPanel) || has(kinds, Kind::VirtualizingStackPanel))
        return measure_stack(panel, stacks_horizontally(panel, kinds), aw, ah);
    // No arrange size selects the measure mode of the shared layout function.
    if (has(kinds, Kind::WrapPanel)) return wrap_panel_layout(panel, aw, ah, std::nullopt);
    if (has(kinds, Kind::DockPanel)) return measure_dock(panel, aw, ah);
    if (has(kinds, Kind::Grid) && hooks().measure_grid) return hooks().measure_grid(panel, aw, ah);
    if (has(kinds, Kind::UniformGrid)) return uniform_grid_layout(panel, aw, ah, std::nullopt);
    if (has(kinds, Kind::Canvas)) return measure_canvas(panel);
    return measure_children(panel, aw, ah);
}

// Uses the same dispatch order as measure_panel so that each panel arranges with the rule it was
// measured with; the returned size is always the final size given.
Size arrange_panel(const ElementPtr& panel, double fw, double fh) {
    const std::uint32_t kinds = detail::kinds_of(panel->type_id());
    if (has(kinds, Kind::StackPanel) || has(kinds, Kind::VirtualizingStackPanel))
        arrange_stack(panel, stacks_horizontally(panel, kinds), fw, fh);
    else if (has(kinds, Kind::WrapPanel))
        wrap_panel_layout(panel, fw, fh, Size{fw, fh});
    else if (has(kinds, Kind::DockPanel))
        arrange_dock(panel, fw, fh);
    else if (has(kinds, Kind::Grid) && hooks().arrange_grid)
        hooks().arrange_grid(panel, fw, fh);
    else if (has(kinds, Kind::UniformGrid))
        uniform_grid_layout(panel, fw, fh, Size{fw, fh});
    else if (has(kinds, Kind::Canvas))
        arrange_canvas(panel, fw, fh);
    else
        arrange_children(panel, Rect{0, 0, fw, fh});
    return {fw, fh};
}

void arrange_children(const ElementPtr& element, const Rect& area) {
    // Every child gets the whole area, so children overlap.
    for (const ElementPtr& child : Element::children(element)) arrange(child, area);
}

// One function serves both passes so that the wrapping is decided the same way in each; ItemWidth
// and ItemHeight count as not set when NaN.
Size wrap_panel_layout(const ElementPtr& panel, double width, double height, std::optional<Size> arrange_size) {
    const auto& ids = xaml::PropertyIds::get();
    const bool flows_down =
        detail::enum_member(panel, ids.wrap_panel_orientation, xaml::EnumType::Orientation, horizontal) == vertical;
    const double item_width = Element::get_f64(panel, ids.wrap_panel_item_width);
    const double item_height = Element::get_f64(panel, ids.wrap_panel_item_height);
    const ElementList children = Element::children(panel);
    // In measure mode each child is offered ItemWidth or ItemHeight where set, else the panel's
    // available size on that axis.
    if (!arrange_size) {
        for (const ElementPtr& child : children)
            measure(child, std::isnan(item_width) ? width : item_width, std::isnan(item_height) ? height : item_height);
    }
    const Size area = arrange_size.value_or(Size{width, height});
    // In measure mode lines wrap at the available size, in arrange mode at the final size, so the
    // two passes can wrap differently.
    const double limit = flows_down ? area.height : area.width;

    // A run of children on one line: its first child's index and count, its summed length along
    // the flow and its largest thickness across.
    struct Line {
        std::size_t first = 0, count = 0;
        double length = 0, thickness = 0;
    };
    // A child's item size along the flow and across it.
    const auto item = [&](const ElementPtr& child) {
        const Size d = desired_of(child);
        const double w = std::isnan(item_width) ? d.width : item_width;
        const double h = std::isnan(item_height) ? d.height : item_height;
        // Swapped for a vertical flow, so width always means along the flow and height across it.
        return flows_down ? Size{h, w} : Size{w, h};
    };
    // Starts with one empty line so that the first child never wraps.
    std::vector<Line> lines(1);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const Size s = item(children[i]);
        // A line breaks only when it already holds a child, so an item longer than the limit sits
        // alone on its own line; the 1e-9 slack keeps an exact fit from wrapping through rounding.
        // With a limit of 100 and items 40, 40 and 30, the third makes 110 and starts a second
        // line.
        if (lines.back().count > 0 && lines.back().length + s.width > limit + 1e-9) lines.push_back(Line{i});
        Line& line = lines.back();
        ++line.count;
        line.length += s.width;
        line.thickness = detail::max_skipping_nan(line.thickness, s.height);
    }

    // The result is the longest line by the summed thickness of all lines.
    double longest = 0, stacked = 0;
    for (const Line& line : lines) {
        longest = detail::max_skipping_nan(longest, line.length);
        stacked += line.thickness;
    }
    if (arrange_size) {
        double across = 0;
        for (const Line& line : lines) {
            double along = 0;
            for (std::size_t i = line.first; i < line.first + line.count; ++i) {
                const Size s = item(children[i]);
                // Each item keeps its own length along the flow and takes the line's thickness
                // across it.
                arrange(children[i], flows_down ? Rect{across, along, line.thickness, s.width}
                                                : Rect{along, across, s.width, line.thickness});
                along += s.width;
            }
            across += line.thickness;
        }
    }
    // Swapped back from flow-relative to width and height.
    return flows_down ? Size{stacked, longest} : Size{longest, stacked};
}

Size uniform_grid_layout(const ElementPtr& panel, double width, double height, std::optional<Size> arrange_size) {
    const auto& ids = xaml::PropertyIds::get();
    const ElementList children = Element::children(panel);
    std::uint64_t visible = 0;
    for (const ElementPtr& child : children)
        if (!detail::collapsed(child)) ++visible;
    // Collapsed children take no cell; counting at least one keeps an empty grid one cell in size.
    const std::uint64_t n = visible == 0 ? 1 : visible;
    const std::uint64_t rows_set = count_of(panel, ids.uniform_grid_rows);
    const std::uint64_t columns_set = count_of(panel, ids.uniform_grid_columns);
    const std::uint64_t first_set = count_of(panel, ids.uniform_grid_first_column);
    // FirstColumn counts only when it is below a set Columns, so without Columns it is 0.
    const std::uint64_t first = first_set < columns_set ? first_set : 0;
    std::uint64_t rows = rows_set, columns = columns_set;
    if (rows_set == 0 && columns_set == 0) {
        // Neither count set: a square grid of the least side that holds n cells, for n = 5
        // floor(sqrt 5) = 2, and 4 < 5 makes it 3 x 3.
        columns = static_cast<std::uint64_t>(std::floor(std::sqrt(static_cast<double>(n))));
        if (columns * columns < n) ++columns;
        rows = columns;
    } else if (rows_set == 0) {
        // Rows derived from Columns, counting the empty leading cells: n = 5, Columns = 3 and
        // FirstColumn = 2 give (5 + 2 + 2) / 3 = 3 rows.
        rows = (n + first + columns - 1) / columns;
    } else if (columns_set == 0) {
        // Columns derived from Rows as a rounded-up n / rows; first is 0 on this path.
        columns = (n + rows - 1) / rows;
    }
    // At least one row and one column, so the divisions below never divide by zero.
    rows = std::max<std::uint64_t>(rows, 1);
    columns = std::max<std::uint64_t>(columns, 1);
    const auto c = static_cast<double>(columns), r = static_cast<double>(rows);

    Size largest;
    if (!arrange_size) {
        for (const ElementPtr& child : children) {
            // Every child, collapsed ones included, is offered one cell; the grid then asks for
            // its largest child times the counts.
            const Size d = measure(child, width / c, height / r);
            largest.width = detail::max_skipping_nan(largest.width, d.width);
            largest.height = detail::max_skipping_nan(largest.height, d.height);
        }
        return {largest.width * c, largest.height * r};
    }
    const double cell_w = arrange_size->width / c, cell_h = arrange_size->height / r;
    // Filling starts at the first column; collapsed children get an empty rectangle and do not
    // move the cell index.
    std::uint64_t k = first;
    for (const ElementPtr& child : children) {
        const Size d = desired_of(child);
        largest.width = detail::max_skipping_nan(largest.width, d.width);
        largest.height = detail::max_skipping_nan(largest.height, d.height);
        if (detail::collapsed(child)) {
            arrange(child, Rect{});
            continue;
        }
        // Cells fill row by row: with 3 columns, index 4 is column 1 of row 1.
        arrange(child, Rect{static_cast<double>(k % columns) * cell_w, static_cast<double>(k / columns) * cell_h,
                            cell_w, cell_h});
        ++k;
    }
    // The arrange pass returns the same product, taken from the stored desired sizes.
    return {largest.width * c, largest.height * r};
}

}  // namespace layout
