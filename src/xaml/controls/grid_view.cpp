// Grid views: columns and their widths, the cells of a row, the header
// row, and the layout rules of both presenters.

#include "xaml/controls/grid_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "xaml/controls/controls_internal.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/layout/arrange.h"
#include "xaml/layout/measure.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/layout/track.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"
#include "xaml/types/types.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementList;
using xaml::ElementPtr;
using xaml::Value;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
// Set as the local margin of every cell a row builds.
constexpr xaml::Thickness cell_margin{6, 0, 6, 0};
// The padding header reaches this far past the presenter's right edge.
constexpr double padding_overhang = 2;

// Whether the weak links name exactly these elements, in order.
bool built_for(const std::vector<xaml::ElementWeak>& links, const ElementList& elements) {
    // A count mismatch fails at once; a link to a dead or different element fails its position.
    if (links.size() != elements.size()) return false;
    for (std::size_t i = 0; i < links.size(); ++i)
        if (!links[i].refers_to(elements[i].get())) return false;
    return true;
}

std::vector<xaml::ElementWeak> links_to(const ElementList& elements) {
    // Stored weak links, compared later by `built_for` to tell whether the cells still match the
    // columns.
    return std::vector<xaml::ElementWeak>(elements.begin(), elements.end());
}

// Each child is removed from the parent and then disconnected with its whole subtree.
void tear_down(const ElementPtr& parent, const ElementList& children) {
    for (const ElementPtr& child : children) {
        Element::remove_child(parent, child);
        Element::disconnect_subtree(child);
    }
}

// Copies the templated control's property of the first name onto the
// cell's property of the second, when both types have them.
void copy_alignment(const ElementPtr& from, std::string_view from_name, const ElementPtr& cell,
                    std::string_view cell_name) {
    // Both members are looked up by name on their own types; a missing member, or one that is not
    // a property, skips the copy.
    const auto source = types::find_member(from->type_id(), from_name);
    const auto target = types::find_member(cell->type_id(), cell_name);
    if (!source || !source->is_property() || !target || !target->is_property()) return;
    Element::set_value(cell, target->property, xaml::layer::local, Element::get_value(from, source->property));
}

// A new cell at the end of the row, styled. It joins the row before its
// content is set, so that what its template builds finds the resources
// (implicit styles among them) of the row's ancestors.
ElementPtr make_cell(const ElementPtr& row, const ElementPtr& column, const Value& item,
                     const ElementPtr& row_control) {
    const Value cell_template = Element::get_value(column, ids().grid_view_column_cell_template);
    ElementPtr cell;
    // A column with a cell template shows the item through a ContentPresenter using that template;
    // without one, a TextBlock shows the item's text.
    if (cell_template.is(xaml::ValueKind::FrameworkTemplate)) {
        cell = Element::create_by_type_name("ContentPresenter");
        Element::add_child(row, cell);
        Element::set_value(cell, ids().content_presenter_content, xaml::layer::local, item);
        Element::set_value(cell, ids().content_presenter_content_template, xaml::layer::local, cell_template);
    } else {
        cell = Element::create_by_type_name("TextBlock");
        Element::add_child(row, cell);
        Element::set_value(cell, ids().text_block_text, xaml::layer::local, Value::string(item.to_text()));
    }
    Element::set_value(cell, ids().framework_element_margin, xaml::layer::local, Value::thickness(cell_margin));
    // Without a templated row control the cell keeps its default alignments.
    if (row_control) {
        copy_alignment(row_control, "VerticalContentAlignment", cell, "VerticalAlignment");
        copy_alignment(row_control, "HorizontalContentAlignment", cell, "HorizontalAlignment");
    }
    // Styling runs last, after the margin and alignments are set as local values.
    apply::apply_styling_steps(cell);
    return cell;
}

// Adds a new element of the presenter's to its children at the index and
// styles it.
void insert_styled(const ElementPtr& presenter, std::size_t index, const ElementPtr& element) {
    Element::insert_child(presenter, index, element);
    apply::apply_styling_steps(element);
}

ElementPtr new_header(const ElementPtr& header_row) {
    ElementPtr header = Element::create_by_type_name("GridViewColumnHeader");
    // Only the logical parent is set here; the header joins the row's children later, through
    // `insert_styled`.
    Element::set_logical_parent(header, header_row);
    return header;
}

// std::fmax returns the other operand when one is NaN: larger(NaN, 12) is 12.
double larger(double a, double b) { return std::fmax(a, b); }  // a NaN operand is ignored

// The widths of the columns, in order.
std::vector<double> widths_of(const ElementPtr& list_view, const ElementList& columns) {
    std::vector<double> widths;
    for (std::size_t i = 0; i < columns.size(); ++i) widths.push_back(GridView::column_width(list_view, columns, i));
    return widths;
}

// The width argument is unused. Each cell is measured at its column's width; the row's width is
// the sum of those column widths, not of the cells' desired widths. Widths 80 and 120 with cells
// 16 and 20 high give 200 x 20.
xaml::Size measure_row(const ElementPtr& row, double, double available_height) {
    const ElementPtr list_view = layout::find_list_view(row);
    if (!list_view) return {};
    // The cells are rebuilt first when the item or the columns changed, so the measuring below
    // sees current cells.
    GridViewRowPresenter::build_cells(row, list_view);
    const std::vector<double> widths = widths_of(list_view, GridView::columns(list_view));
    const ElementList cells = Element::attachment_or_default<GridViewRowState>(row)->cells.get();
    xaml::Size size;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // A cell without a matching column width gets width 0.
        const double width = i < widths.size() ? widths[i] : 0;
        const xaml::Size desired = layout::measure(cells[i], width, available_height);
        size.width += width;
        size.height = larger(size.height, desired.height);
    }
    return size;
}

void arrange_row(const ElementPtr& row, double, double height) {
    const ElementPtr list_view = layout::find_list_view(row);
    const std::vector<double> widths =
        list_view ? widths_of(list_view, GridView::columns(list_view)) : std::vector<double>{};
    const ElementList cells = Element::attachment_or_default<GridViewRowState>(row)->cells.get();
    // Cells are placed left to right at a running x: widths 80 and 120 put them at x 0 and x 80,
    // each as high as the row.
    double x = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double width = i < widths.size() ? widths[i] : 0;
        layout::arrange(cells[i], xaml::Rect{x, 0, width, height});
        x += width;
    }
}

xaml::Size measure_header_row(const ElementPtr& header_row, double, double available_height) {
    return GridViewHeaderRowPresenter::measure(header_row, available_height);
}

// How far the headers are shifted left: the horizontal offset of the
// scroll viewer whose template holds them, within its scrollable width.
double header_shift(const ElementPtr& header_row) {
    // Without a ScrollViewer as the templated parent, or without its content presenter, the
    // headers are not shifted.
    const ElementPtr viewer = Element::templated_parent(header_row);
    if (!viewer || !detail::is(viewer, Kind::ScrollViewer)) return 0;
    const ElementPtr presenter = Element::find_descendant(viewer, &is_scroll_content_presenter);
    if (!presenter) return 0;
    const auto state = Element::attachment_or_default<layout::ScrollState>(presenter);
    // The offset is clamped into [0, extent - viewport]: extent 500, viewport 300 and offset 250
    // give a shift of 200.
    const double scrollable = std::fmax(state->extent.width - state->viewport.width, 0.0);
    return std::fmin(std::fmax(state->offset.x, 0.0), scrollable);
}

void arrange_header_row(const ElementPtr& header_row, double width, double height) {
    const ElementPtr list_view = layout::find_list_view(header_row);
    const ElementList columns = list_view ? GridView::columns(list_view) : ElementList{};
    const auto state = Element::attachment_or_default<GridViewHeaderState>(header_row);
    const ElementList headers = state->headers.get();
    // Headers start left of 0 by the shift, so they follow the content's horizontal scrolling.
    double x = -header_shift(header_row);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const double w = i < columns.size() ? GridView::column_width(list_view, columns, i) : 0;
        layout::arrange(headers[i], xaml::Rect{x, 0, w, height});
        // ActualWidth is written only when it differs, so an unchanged arrange writes nothing.
        if (i < columns.size() && Element::get_f64(columns[i], ids().grid_view_column_actual_width) != w)
            Element::set_value(columns[i], ids().grid_view_column_actual_width, xaml::layer::local, Value::number(w));
        x += w;
    }
    // The padding header fills what remains right of the last column, plus the overhang: width 300
    // with x at 200 gives 102, and x past the width gives 2.
    if (const ElementPtr padding = state->padding.get())
        layout::arrange(padding, xaml::Rect{x, 0, std::fmax(0.0, width - x) + padding_overhang, height});
}

}  // namespace

ElementList GridView::columns(const ElementPtr& list_view) {
    ElementList out;
    // Columns come from the list view's View's column array; a View that is no element, a
    // non-array value, or entries that are not elements give no columns.
    const ElementPtr view = Element::get_value(list_view, ids().list_view_view).as_element();
    if (!view) return out;
    const Value columns = Element::get_value(view, ids().grid_view_columns);
    const xaml::ValueList* list = columns.as_array();
    if (!list) return out;
    for (const Value& entry : *list)
        if (ElementPtr column = entry.as_element()) out.push_back(std::move(column));
    return out;
}

void GridView::watch_columns(const ElementPtr& list_view, const ElementList& columns) {
    const auto cache = Element::attachment_or_default<GridViewColumnCache>(list_view);
    {
        // The borrow is scoped so it is released before `take` below. The columns compare by
        // identity and in order; the same list keeps the existing subscriptions.
        const auto watched = cache->watched.borrow("a list view's watched columns");
        const bool same = watched->size() == columns.size() &&
                          std::equal(watched->begin(), watched->end(), columns.begin(),
                                     [](const auto& entry, const ElementPtr& column) { return entry.first == column; });
        if (same) return;
    }
    // Every old subscription is dropped before the new columns are subscribed, so no column is
    // subscribed twice.
    for (const auto& [column, token] : cache->watched.take("a list view's watched columns"))
        Element::unsubscribe(column, token);
    std::vector<std::pair<ElementPtr, std::uint64_t>> now;
    const xaml::ElementWeak weak(list_view);
    for (const ElementPtr& column : columns) {
        const std::uint64_t token =
            Element::subscribe(column, xaml::SubscriptionFilter::every(),
                               [weak](const ElementPtr&, xaml::PropertyId property) { on_column_changed(weak, property); });
        now.emplace_back(column, token);
    }
    cache->watched.set(std::move(now), "a list view's watched columns");
}

void GridView::on_column_changed(const xaml::ElementWeak& weak, xaml::PropertyId property) {
    // Only Width and Header changes matter. Clearing the cached widths makes every auto width be
    // measured again, and every row and header presenter under the list view is invalidated to
    // pick that up.
    if (property != ids().grid_view_column_width && property != ids().grid_view_column_header) return;
    const ElementPtr list_view = weak.lock();
    if (!list_view) return;
    Element::attachment_or_default<GridViewColumnCache>(list_view)->widths.set({}, "a list view's column widths");
    Element::visit_subtree(list_view, &invalidate_grid_view_presenter);
}

double GridView::column_width(const ElementPtr& list_view, const ElementList& columns, std::size_t index) {
    const Value width = Element::get_value(columns[index], ids().grid_view_column_width);
    // An explicit width is clamped at 0 (-5 gives 0); a NaN or non-numeric width falls through to
    // the auto width.
    if (const auto whole = width.as_int()) return static_cast<double>(std::max<std::int64_t>(*whole, 0));
    if (const auto number = width.as_double(); number && !std::isnan(*number)) return std::fmax(*number, 0.0);

    const auto cache = Element::attachment_or_default<GridViewColumnCache>(list_view);
    {
        const auto widths = cache->widths.borrow("a list view's column widths");
        // A cached entry is reused unless it is NaN, which marks a column whose width has not been
        // measured yet.
        if (index < widths->size() && !std::isnan((*widths)[index])) return (*widths)[index];
    }
    // Auto width: the largest unconstrained desired width of this column's cell in each
    // container's row, and of its header. Building the cells and headers here is a side effect of
    // measuring.
    double w = 0;
    for (const ElementPtr& container : ItemsControl::item_containers(list_view)) {
        const ElementPtr row = Element::find_descendant(container, &is_grid_view_row_presenter);
        if (!row) continue;
        GridViewRowPresenter::build_cells(row, list_view);
        const ElementList cells = Element::attachment_or_default<GridViewRowState>(row)->cells.get();
        if (index < cells.size()) w = larger(w, layout::measure(cells[index], infinity, infinity).width);
    }
    if (const ElementPtr header_row = Element::find_descendant(list_view, &is_grid_view_header_row_presenter)) {
        GridViewHeaderRowPresenter::build_headers(header_row, list_view);
        const ElementList headers = Element::attachment_or_default<GridViewHeaderState>(header_row)->headers.get();
        if (index < headers.size()) w = larger(w, layout::measure(headers[index], infinity, infinity).width);
    }
    auto widths = cache->widths.borrow_mut("a list view's column widths");
    // The cache grows to the column count, padded with NaN: computing index 1 of 3 columns leaves
    // [NaN, w, NaN].
    if (widths->size() < columns.size()) widths->resize(columns.size(), std::numeric_limits<double>::quiet_NaN());
    (*widths)[index] = w;
    return w;
}

void GridViewRowPresenter::build_cells(const ElementPtr& row, const ElementPtr& list_view) {
    const ElementList columns = GridView::columns(list_view);
    GridView::watch_columns(list_view, columns);
    // The row's item is its templated parent's DataContext; a row without a templated parent shows
    // a null item.
    const ElementPtr row_control = Element::templated_parent(row);
    const Value item = row_control ? Element::get_value(row_control, ids().framework_element_data_context) : Value::null();
    const auto state = Element::attachment_or_default<GridViewRowState>(row);
    {
        const auto built = state->item.borrow("a row's item");
        // The cells are rebuilt only when nothing was built yet, the item differs by `same_value`,
        // or the column list changed.
        if (*built && detail::same_value(**built, item) && built_for(state->columns.get(), columns)) return;
    }
    // Old cells leave the row and are disconnected before the new ones are made, so only the
    // current cells remain children.
    tear_down(row, state->cells.take("a row's cells"));
    ElementList cells;
    for (const ElementPtr& column : columns) {
        cells.push_back(make_cell(row, column, item, row_control));
    }
    state->cells.set(std::move(cells), "a row's cells");
    state->columns.set(links_to(columns), "a row's columns");
    state->item.set(tree::keep_value(row, item), "a row's item");
}

void GridViewHeaderRowPresenter::build_headers(const ElementPtr& header_row, const ElementPtr& list_view) {
    const ElementList columns = GridView::columns(list_view);
    GridView::watch_columns(list_view, columns);
    const auto state = Element::attachment_or_default<GridViewHeaderState>(header_row);
    // Headers are rebuilt only when the column list changes; their contents are refreshed on every
    // call below.
    if (!built_for(state->columns.get(), columns)) {
        tear_down(header_row, state->headers.take("a header row's headers"));
        ElementList headers;
        for (const ElementPtr& column : columns) {
            const ElementPtr header = new_header(header_row);
            Element::set_value(header, ids().grid_view_column_header_column, xaml::layer::local,
                               Value::from_element(column));
            // Each header is inserted at index 1 when the padding header exists, so the padding
            // header stays the first child.
            insert_styled(header_row, state->padding.get() ? 1 : 0, header);
            headers.push_back(header);
        }
        state->headers.set(std::move(headers), "a header row's headers");
        state->columns.set(links_to(columns), "a header row's columns");
    }
    if (!state->padding.get()) {
        const ElementPtr padding = new_header(header_row);
        // Without the theme resource, the padding header keeps its default template.
        if (const auto padding_template =
                resources::find_theme_resource(xaml::ResourceKey::from_name("GridViewColumnHeaderPadding")))
            Element::set_value(padding, ids().control_template, xaml::layer::local, *padding_template);
        insert_styled(header_row, 0, padding);
        state->padding.set(padding, "a header row's padding header");
    }
    const ElementList headers = state->headers.get();
    for (std::size_t i = 0; i < headers.size() && i < columns.size(); ++i) {
        const Value header = Element::get_value(columns[i], ids().grid_view_column_header);
        // The content is written only when it differs by `same_value`, so a header whose content
        // already holds the same element is left as it is.
        if (!detail::same_value(Element::get_value(headers[i], ids().content_control_content), header))
            Element::set_value(headers[i], ids().content_control_content, xaml::layer::local, header);
    }
}

xaml::Size GridViewHeaderRowPresenter::measure(const ElementPtr& header_row, double available_height) {
    const ElementPtr list_view = layout::find_list_view(header_row);
    if (!list_view) return {};
    build_headers(header_row, list_view);
    const ElementList columns = GridView::columns(list_view);
    const auto state = Element::attachment_or_default<GridViewHeaderState>(header_row);
    const ElementList headers = state->headers.get();
    xaml::Size size;
    for (std::size_t i = 0; i < headers.size() && i < columns.size(); ++i) {
        const double width = GridView::column_width(list_view, columns, i);
        size.height = larger(size.height, layout::measure(headers[i], width, available_height).height);
        size.width += width;
    }
    // The padding header is measured at width 0 and counts toward the height alone.
    if (const ElementPtr padding = state->padding.get())
        size.height = larger(size.height, layout::measure(padding, 0, available_height).height);
    return size;
}

bool is_grid_view_row_presenter(const ElementPtr& element) { return detail::is(element, Kind::GridViewRowPresenter); }

bool is_grid_view_header_row_presenter(const ElementPtr& element) {
    return detail::is(element, Kind::GridViewHeaderRowPresenter);
}

void invalidate_grid_view_presenter(const ElementPtr& element) {
    // Called on every element of a list view's subtree; only row and header row presenters are
    // invalidated.
    if (is_grid_view_row_presenter(element) || is_grid_view_header_row_presenter(element))
        Element::invalidate_measure(element);
}

void install_grid_view_rules(layout::Hooks& hooks) {
    // These four hooks are set and every other hook is left as it is.
    hooks.measure_grid_view_row = &measure_row;
    hooks.arrange_grid_view_row = &arrange_row;
    hooks.measure_grid_view_header = &measure_header_row;
    hooks.arrange_grid_view_header = &arrange_header_row;
}

}  // namespace controls
