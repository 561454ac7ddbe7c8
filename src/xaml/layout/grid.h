#pragma once
// The Grid panel: columns and rows sized Pixel, Auto or star, each child in
// the block of cells that Grid.Column, Grid.Row and their spans give it.
//
// Measure works out a minimum size for every column and row from the
// children's desired sizes, in an order that lets Auto and star columns and
// rows depend on each other (a child in an Auto column and a star row
// together with one in a star column and an Auto row is measured round by
// round, at most six times), keeps those minimums on the Grid (`GridState`)
// and wants their sums. Arrange takes the minimums back, shares what is left
// among the star columns and rows (star_distribution.h), snaps the sizes to
// device pixels when UseLayoutRounding is on, so that they still add up to
// the Grid's size, and arranges each child in its block.
//
// A Grid with neither column nor row definitions lays its children over the
// whole area, as large as the largest. ShowGridLines, IsSharedSizeScope and
// SharedSizeGroup play no part.

#include <cstdint>
#include <span>
#include <vector>

#include "xaml/layout/hooks.h"
#include "xaml/styling/apply.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace layout {

// Attachment: the column and row minimum sizes of the Grid's last measure,
// which its arrange starts from.
struct GridState {
    xaml::BorrowCell<std::vector<double>> column_minimums;
    xaml::BorrowCell<std::vector<double>> row_minimums;
};

// How a column or row takes part in a measure: a star one counts as Auto
// while the Grid is measured without limit along its direction.
enum class GridSizeType : std::uint8_t { Pixel = 0, Auto = 1, Star = 2 };

// The working state of one column or row during one measure or arrange.
struct GridTrack {
    xaml::GridUnit kind = xaml::GridUnit::Star;
    double value = 1;  // the pixel size or the star weight
    double user_maximum = 0;
    double minimum_size = 0;  // the lower bound found so far; never lowered by a measure
    double measure_size = 0;  // offered to children; star sharing rewrites it
    double final_size = 0;
    GridSizeType size_type = GridSizeType::Star;
};

// The definitions a Grid.ColumnDefinitions or Grid.RowDefinitions value
// holds, in order; a value that is no list gives none.
std::vector<xaml::GridDefinition> read_grid_definitions(const xaml::ElementPtr& grid, xaml::PropertyId property);

// The state of each definition before any child is measured. A Pixel or
// Star length that is no finite number makes a one-star track (as no length
// does), a minimum that is no finite number 0 and a NaN maximum no limit.
std::vector<GridTrack> grid_tracks(std::span<const xaml::GridDefinition> definitions, bool star_as_auto);

// Sets the final size of every column (or row) for the Grid's size: Pixel
// and Auto ones first, star ones share the rest. With rounding the sizes
// are snapped to the scale's pixels, and the error that snapping adds up
// to is taken back one pixel at a time from the sizes that were rounded
// furthest (never below their minimum), so that a size of whole pixels is
// filled exactly.
void grid_final_sizes(std::span<GridTrack> tracks, double size, bool rounding, double scale);

xaml::Size measure_grid(const xaml::ElementPtr& grid, double available_width, double available_height);
void arrange_grid(const xaml::ElementPtr& grid, double width, double height);

// Puts the Grid's rules into the hooks.
void install_grid_rules(Hooks& hooks);

}  // namespace layout
