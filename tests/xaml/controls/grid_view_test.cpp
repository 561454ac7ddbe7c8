// Grid views in real windows: the header row and the cells of each row
// built from the columns, fixed and automatic column widths with their
// cache, and headers that follow the horizontal scroll.

#include "xaml/controls/grid_view.h"

#include <gtest/gtest.h>

#include "controls_support.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"

namespace {

using namespace controls_test;

class GridViews : public ControlsTest {
protected:
    // Every text measures 70 x 16.
    void SetUp() override {
        ControlsTest::SetUp();
        use_fake_text({70, 16});
    }
};

// A list view of that width with a fixed, a negative (set by the test) and
// an automatic column; the automatic one shows each number item as a
// Border that number wide. The header row sits above the scrolled rows in
// the template of the list view's scroll viewer.
std::string list_view(int width) {
    return fmt::format(R"(
<Canvas %ns%>
  <Canvas.Resources>{}</Canvas.Resources>
  <ListView x:Name="List" Width="{}">
    <ListView.Template>
      <ControlTemplate TargetType="ListView">
        <ScrollViewer x:Name="Viewer" HorizontalScrollBarVisibility="Hidden" VerticalScrollBarVisibility="Hidden">
          <ScrollViewer.Template>
            <ControlTemplate TargetType="ScrollViewer">
              <DockPanel>
                <GridViewHeaderRowPresenter x:Name="Headers" DockPanel.Dock="Top"/>
                <ScrollContentPresenter/>
              </DockPanel>
            </ControlTemplate>
          </ScrollViewer.Template>
          <ItemsPresenter/>
        </ScrollViewer>
      </ControlTemplate>
    </ListView.Template>
    <ListView.View>
      <GridView>
        <GridViewColumn x:Name="Fixed" Header="Fixed" Width="145"/>
        <GridViewColumn x:Name="Negative" Header="Negative"/>
        <GridViewColumn x:Name="Automatic" Header="Automatic">
          <GridViewColumn.CellTemplate>
            <DataTemplate><Border Width="{{Binding}}" Height="10"/></DataTemplate>
          </GridViewColumn.CellTemplate>
        </GridViewColumn>
      </GridView>
    </ListView.View>
  </ListView>
</Canvas>)",
                       grid_view_row_styles, width);
}

Value numbers(std::initializer_list<double> values) {
    ValueList list;
    for (double v : values) list.push_back(Value::number(v));
    return Value::array(std::move(list));
}

ElementPtr header_row_of(const ElementPtr& list) { return part(part(list, "Viewer"), "Headers"); }

// The GridViewColumnHeader's column, by name; "padding" for none.
std::string column_name(const ElementPtr& header) {
    const ElementPtr column = get(header, "Column").as_element();
    return column ? *Element::name(column) : "padding";
}

ElementPtr row_of(const ElementPtr& list, std::size_t index) {
    return Element::find_descendant(controls::ItemsControl::item_containers(list).at(index),
                                    &controls::is_grid_view_row_presenter);
}

std::vector<double> actual_widths(const ElementPtr& root) {
    std::vector<double> widths;
    for (const char* name : {"Fixed", "Negative", "Automatic"}) widths.push_back(number(find(root, name), "ActualWidth"));
    return widths;
}

TEST_F(GridViews, HeadersAndCellsFollowTheColumns) {
    const ElementPtr root = view(list_view(400));
    const ElementPtr list = find(root, "List");
    set_local(find(root, "Negative"), "Width", Value::number(-10));
    set_local(list, "ItemsSource", numbers({28, 78, 48}));
    const HostWindowPtr window = show(root, 400, 200);

    const ElementList headers = Element::children(header_row_of(list));
    std::vector<std::string> names;
    for (const ElementPtr& h : headers) names.push_back(column_name(h));
    EXPECT_EQ(names, (std::vector<std::string>{"padding", "Automatic", "Negative", "Fixed"})) << dump(list);
    EXPECT_EQ(shown(headers[1], "Content"), "Automatic");

    // Automatic: the widest of 28, 78 and 48 with the cell margins (90),
    // wider than its header's 70.
    EXPECT_EQ(actual_widths(root), (std::vector<double>{145, 0, 90}));
    const ElementList cells = Element::children(row_of(list, 1));
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(types::type_name(cells[0]->type_id()), "TextBlock");
    EXPECT_EQ(shown(cells[0], "Text"), "78");
    EXPECT_EQ(get(cells[0], "Margin").display(), get(cells[2], "Margin").display());
    EXPECT_EQ(get(cells[0], "Margin").as_thickness(), (Thickness{6, 0, 6, 0}));
    EXPECT_EQ(types::type_name(cells[2]->type_id()), "ContentPresenter");
    const std::vector<double> lefts{slot(cells[0]).x, slot(cells[1]).x, slot(cells[2]).x};
    EXPECT_EQ(lefts, (std::vector<double>{0, 145, 145}));
    EXPECT_EQ(slot(cells[2]).width, 90);
    // The padding header takes the rest of the row and 2 more.
    EXPECT_EQ(slot(headers[0]), (Rect{235, 0, 400 - 235 + 2, 16}));

    // A wider row that comes later does not widen the column...
    set_local(list, "ItemsSource", numbers({28, 78, 48, 108}));
    settle(window);
    EXPECT_EQ(actual_widths(root), (std::vector<double>{145, 0, 90}));
    // ... until a column's header or width changes.
    set_local(find(root, "Automatic"), "Header", Value::string("Renamed"));
    settle(window);
    EXPECT_EQ(actual_widths(root), (std::vector<double>{145, 0, 120}));
    EXPECT_EQ(shown(Element::children(header_row_of(list))[1], "Content"), "Renamed");
    set_local(find(root, "Negative"), "Width", Value::int32(30));
    settle(window);
    EXPECT_EQ(actual_widths(root), (std::vector<double>{145, 30, 120}));
    EXPECT_EQ(slot(Element::children(row_of(list, 3))[2]).x, 175);
}

TEST_F(GridViews, CellsAreBuiltAgainOnlyForANewItemOrNewColumns) {
    const ElementPtr root = view(list_view(400));
    const ElementPtr list = find(root, "List");
    set_local(list, "ItemsSource", numbers({28, 78}));
    const HostWindowPtr window = show(root, 400, 200);
    const ElementPtr row = row_of(list, 0);
    const ElementList before = Element::children(row);
    const ElementList headers_before = Element::children(header_row_of(list));

    Element::invalidate_measure(row);
    Element::invalidate_measure(header_row_of(list));
    settle(window);
    EXPECT_EQ(Element::children(row), before);
    EXPECT_EQ(Element::children(header_row_of(list)), headers_before);

    set_local(Element::templated_parent(row), "DataContext", Value::number(50));
    Element::invalidate_measure(row);
    settle(window);
    const ElementList after = Element::children(row);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(shown(after[0], "Text"), "50");
    EXPECT_EQ(Element::children(header_row_of(list)), headers_before);
}

// What a cell template builds takes the implicit styles in scope of the
// list view, in every row and again when a row's cells are built anew.
TEST_F(GridViews, CellsTakeTheImplicitStylesAroundTheList) {
    std::string markup = list_view(400);
    const std::string resources = "<Canvas.Resources>";
    markup.insert(markup.find(resources) + resources.size(),
                  R"(<Style TargetType="Border"><Setter Property="MinHeight" Value="7"/></Style>)");
    const ElementPtr root = view(markup);
    const ElementPtr list = find(root, "List");
    set_local(list, "ItemsSource", numbers({28, 78}));
    const HostWindowPtr window = show(root, 400, 200);
    const auto styled_cell = [&](std::size_t index) {
        const ElementPtr border = Element::find_descendant(
            row_of(list, index), [](const ElementPtr& e) { return types::type_name(e->type_id()) == "Border"; });
        return border ? get(border, "MinHeight").as_double() : std::nullopt;
    };
    EXPECT_EQ(styled_cell(0), std::optional<double>(7));
    EXPECT_EQ(styled_cell(1), std::optional<double>(7));

    set_local(Element::templated_parent(row_of(list, 0)), "DataContext", Value::number(50));
    Element::invalidate_measure(row_of(list, 0));
    settle(window);
    EXPECT_EQ(styled_cell(0), std::optional<double>(7));
}

TEST_F(GridViews, HeadersFollowTheHorizontalScroll) {
    for (const int width : {150, 400}) {
        const ElementPtr root = view(list_view(width));
        const ElementPtr list = find(root, "List");
        set_local(list, "ItemsSource", numbers({28}));
        const HostWindowPtr window = show(root, 400, 200);
        controls::set_scroll_offset(part(list, "Viewer"), false, 50);
        settle(window);
        // Fixed is the last child; it starts the row.
        const double shift = width == 150 ? 50 : 0;
        EXPECT_EQ(slot(Element::children(header_row_of(list)).back()).x, -shift) << width;
        EXPECT_EQ(slot(Element::children(row_of(list, 0))[0]).x, 0) << width;
        // The rows scroll with the content (their first cell has a margin of 6).
        EXPECT_EQ(Element::offset_in_ancestor(Element::children(row_of(list, 0))[0], list)->x, 6 - shift) << width;
    }
}

}  // namespace
