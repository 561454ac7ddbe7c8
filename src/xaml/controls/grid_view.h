#pragma once
// Grid views: a ListView whose View is a GridView shows each item as a row
// of cells under a row of column headers. The templates provide the
// places, a GridViewRowPresenter in each ListViewItem and a
// GridViewHeaderRowPresenter above the items; this builds their cells and
// headers from GridView.Columns and works out each column's width: its
// Width when that is a number (at least 0), else the widest of its cells
// among the generated rows and its header, worked out once and kept until
// a column's Width or Header changes. The layout pass measures and
// arranges the two presenters through the rules `install_grid_view_rules`
// puts into `layout::Hooks`.
//
// Cell i belongs to column i. A column with a CellTemplate shows the row
// item through a ContentPresenter with that template, any other the item's
// text in a TextBlock; every cell has the margin 6, 0, 6, 0. The header row
// holds a padding header first (made once, with the theme's
// "GridViewColumnHeaderPadding" template when there is one, arranged 2
// wider than the room after the last column), then one GridViewColumnHeader
// per column in reverse column order. Headers follow the horizontal scroll
// of the scroll viewer whose template holds them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "xaml/layout/hooks.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace controls {

// Attachment of a ListView.
struct GridViewColumnCache {
    // The automatic width per column; NaN (or a missing entry) while not
    // worked out.
    xaml::BorrowCell<std::vector<double>> widths;
    // The columns the list view watches, in order, with their tokens.
    xaml::BorrowCell<std::vector<std::pair<xaml::ElementPtr, std::uint64_t>>> watched;
};

// Attachment of a GridViewRowPresenter.
struct GridViewRowState {
    xaml::BorrowCell<xaml::ElementList> cells;
    xaml::BorrowCell<std::vector<xaml::ElementWeak>> columns;  // the columns the cells were built for
    xaml::BorrowCell<std::optional<xaml::Value>> item;         // the row item they were built for
};

// Attachment of a GridViewHeaderRowPresenter.
struct GridViewHeaderState {
    xaml::BorrowCell<xaml::ElementList> headers;  // in column order
    xaml::BorrowCell<std::vector<xaml::ElementWeak>> columns;
    xaml::BorrowCell<xaml::ElementPtr> padding;
};

struct GridView {
    // The GridViewColumn elements of the list view's GridView, in order;
    // empty without one.
    static xaml::ElementList columns(const xaml::ElementPtr& list_view);
    // Keeps the list view subscribed to exactly these columns.
    static void watch_columns(const xaml::ElementPtr& list_view, const xaml::ElementList& columns);
    // A column's Width or Header changed: the automatic widths are
    // forgotten and every row and header row below the list view measures
    // again.
    static void on_column_changed(const xaml::ElementWeak& list_view, xaml::PropertyId property);
    // The width of column `index` (below the column count).
    static double column_width(const xaml::ElementPtr& list_view, const xaml::ElementList& columns,
                               std::size_t index);
};

struct GridViewRowPresenter {
    // Builds the row's cells anew when its columns or its item changed.
    static void build_cells(const xaml::ElementPtr& row, const xaml::ElementPtr& list_view);
};

struct GridViewHeaderRowPresenter {
    // Builds the headers anew when the columns changed, makes the padding
    // header once and brings each header's content in line with its column.
    static void build_headers(const xaml::ElementPtr& header_row, const xaml::ElementPtr& list_view);
    // The headers at their column widths: the sum of the widths and the
    // tallest header.
    static xaml::Size measure(const xaml::ElementPtr& header_row, double available_height);
};

bool is_grid_view_row_presenter(const xaml::ElementPtr& element);
bool is_grid_view_header_row_presenter(const xaml::ElementPtr& element);
// Invalidates the measure of either presenter; other elements are left.
void invalidate_grid_view_presenter(const xaml::ElementPtr& element);

// Puts the measure and arrange rules of both presenters into the hooks.
void install_grid_view_rules(layout::Hooks& hooks);

}  // namespace controls
