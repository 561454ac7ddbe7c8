/*
 * Checks the panel rules: StackPanel, DockPanel, Canvas, WrapPanel and UniformGrid place their
 * children, while VirtualizingPanel, and Grid with no grid rules installed, hold every child over
 * the whole area. Children are Borders pinned by Width and Height, and results are read back as
 * each child's final_rect. Most tests lay the panel out as a root with update_layout. Those that
 * need a measure size different from the arrange size call measure_panel and arrange_panel, or
 * wrap_panel_layout, directly.
 */
#include "xaml/layout/panels.h"

#include <gtest/gtest.h>

#include <vector>

#include "layout_support.h"
#include "xaml/layout/measure.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class Panels : public LayoutTest {};

// Member values of the Orientation enumeration as the tests use them.
constexpr std::uint8_t orientation_horizontal = 0, orientation_vertical = 1;

// Each size becomes a Border pinned by its own Width and Height, so its desired size is that size
// unless the space offered is smaller.
ElementList boxes(std::initializer_list<Size> sizes) {
    ElementList made;
    for (const Size& s : sizes) made.push_back(sized(s.width, s.height));
    return made;
}

// Reads each child's final_rect, the slot its panel gave it in the last arrange.
std::vector<Rect> slots(const ElementList& children) {
    std::vector<Rect> out;
    for (const ElementPtr& child : children) out.push_back(slot(child));
    return out;
}

// The panel laid out as a root of that size.
ElementPtr laid_out(std::string_view type, const ElementList& children, double width, double height,
                    const std::function<void(const ElementPtr&)>& configure = {}) {
    // The configure step runs before the single update_layout, so the properties it sets take part
    // in both measure and arrange.
    const ElementPtr panel = with_children(type, children);
    if (configure) configure(panel);
    layout::update_layout(panel, width, height);
    return panel;
}

// A horizontal stack offers each child unlimited width and the panel's full height, and it wants
// the sum of the widths by the tallest height, 30 x 30. Arranged only 20 high, the 5-high child
// fills the 20 while the 30-high one keeps its 30.
TEST_F(Panels, StackPanelsLineTheirChildrenUp) {
    EXPECT_EQ(layout::measure(make("StackPanel"), 100, 100), (Size{}));

    const ElementList across = boxes({{10, 5}, {20, 30}});
    const ElementPtr row = with_children("StackPanel", across);
    set(row, "StackPanel", "Orientation", enum_value(EnumType::Orientation, orientation_horizontal));
    EXPECT_EQ(layout::measure_panel(row, 100, 100), (Size{30, 30}));
    EXPECT_EQ(Element::layout(across[0])->last_available, (Size{inf, 100}));
    layout::arrange_panel(row, 100, 20);
    EXPECT_EQ(slots(across), (std::vector<Rect>{{0, 0, 10, 20}, {10, 0, 20, 30}}));  // taller than the panel

    // A vertical stack offers 100 x inf. The 120-wide child's desired width is cut to 100 during
    // measure, so both slots are 100 wide.
    const ElementList down = boxes({{10, 5}, {120, 30}});
    laid_out("StackPanel", down, 100, 100);
    EXPECT_EQ(Element::layout(down[0])->last_available, (Size{100, inf}));
    EXPECT_EQ(slots(down), (std::vector<Rect>{{0, 0, 100, 5}, {0, 5, 100, 30}}));

    // An orientation of another enumeration counts as vertical.
    const ElementList odd = boxes({{10, 5}, {20, 30}});
    laid_out("StackPanel", odd, 100, 100, [](const ElementPtr& p) {
        set(p, "StackPanel", "Orientation", enum_value(EnumType::Dock, 0));
    });
    EXPECT_EQ(slot(odd[1]), (Rect{0, 5, 100, 30}));

    // A virtualizing stack panel lays every child out the same way, by its own Orientation.
    const ElementList virtualized = boxes({{10, 5}, {20, 30}});
    laid_out("VirtualizingStackPanel", virtualized, 100, 40, [](const ElementPtr& p) {
        set(p, "VirtualizingStackPanel", "Orientation", enum_value(EnumType::Orientation, orientation_horizontal));
    });
    EXPECT_EQ(slots(virtualized), (std::vector<Rect>{{0, 0, 10, 40}, {10, 0, 20, 40}}));
}

// Without a Dock value children dock left in order: 30 wide, then 40 from x 30, and the last child
// fills the remaining 200 - 70 = 130.
TEST_F(Panels, DockPanelsDockInOrderAndTheLastChildFills) {
    const ElementList children = boxes({{30, 10}, {40, 20}, {5, 5}});
    laid_out("DockPanel", children, 200, 100);
    EXPECT_EQ(slots(children), (std::vector<Rect>{{0, 0, 30, 100}, {30, 0, 40, 100}, {70, 0, 130, 100}}));

    const ElementList sides = boxes({{30, 10}, {20, 20}, {50, 15}, {10, 10}});
    const auto dock = [&](int i, std::uint8_t member) { set(sides[i], "DockPanel", "Dock", enum_value(EnumType::Dock, member)); };
    dock(0, 2);  // Right
    dock(1, 1);  // Top
    dock(2, 3);  // Bottom
    dock(3, 3);  // Bottom, not filling
    // Traced: the right child sits at x 200 - 30 = 170; the top child, 20 high, spans the 170
    // left; the bottom child, 15 high, sits at 100 - 15 = 85, and the next bottom one above it at
    // 75. With LastChildFill false, that last child keeps its height of 10.
    laid_out("DockPanel", sides, 200, 100, [](const ElementPtr& p) {
        set(p, "DockPanel", "LastChildFill", Value::boolean(false));
    });
    EXPECT_EQ(slots(sides),
              (std::vector<Rect>{{170, 0, 30, 100}, {0, 0, 170, 20}, {0, 85, 170, 15}, {0, 75, 170, 10}}));
}

TEST_F(Panels, DockPanelsNeverHandOutNegativeRoom) {
    // Measured wider than it is arranged, so that the docked children overflow.
    const ElementList children = boxes({{150, 10}, {250, 10}, {5, 5}});
    set(children[1], "DockPanel", "Dock", enum_value(EnumType::Dock, 2));  // Right
    const ElementPtr panel = with_children("DockPanel", children);
    // Measured at 400, the first child takes 150, and the right-docked one is offered the 250
    // left.
    layout::measure_panel(panel, 400, 100);
    EXPECT_EQ(Element::layout(children[1])->last_available, (Size{250, 100}));
    // Arranged at only 200, the right-docked child keeps its 250 width at x 0, and the filling
    // child starts at 150 with width 0 rather than 200 - 400.
    layout::arrange_panel(panel, 200, 100);
    EXPECT_EQ(slots(children), (std::vector<Rect>{{0, 0, 150, 100}, {0, 0, 250, 100}, {150, 0, 0, 100}}));
}

// The left child adds 30 to the width and the top child needs its 50 in the remaining space, so
// the width is 80. The height is the larger of the left child's 40 and the top child's 10.
TEST_F(Panels, ADockPanelWantsRoomForEverySide) {
    const ElementList children = boxes({{30, 40}, {50, 10}});
    set(children[1], "DockPanel", "Dock", enum_value(EnumType::Dock, 1));  // Top
    const ElementPtr panel = with_children("DockPanel", children);
    EXPECT_EQ(layout::measure_panel(panel, 200, 100), (Size{80, 40}));
    set(panel, "DockPanel", "LastChildFill", Value::boolean(false));  // plays no part in the measure
    EXPECT_EQ(layout::measure_panel(panel, 200, 100), (Size{80, 40}));
}

// A Canvas offers every child unlimited space and wants nothing itself. Traced on 100 x 50: Right
// 10 puts the 20-wide child at 100 - 10 - 20 = 70; Left wins over Right; an Int32 Left of -7
// counts, and Bottom 0 gives 50 - 10 = 40; a string offset is ignored, leaving 0.
TEST_F(Panels, CanvasesPlaceChildrenByTheirOffsetsAndWantNothing) {
    const ElementList children = boxes({{20, 10}, {20, 10}, {20, 10}, {20, 10}});
    set(children[0], "Canvas", "Right", Value::number(10));
    set(children[1], "Canvas", "Left", Value::number(5));
    set(children[1], "Canvas", "Right", Value::number(10));
    set(children[2], "Canvas", "Left", Value::int32(-7));
    set(children[2], "Canvas", "Bottom", Value::number(0));
    set(children[3], "Canvas", "Top", Value::string("12"));  // not a number: unset
    const ElementPtr canvas = laid_out("Canvas", children, 100, 50);
    EXPECT_EQ(desired(canvas), (Size{}));
    EXPECT_EQ(Element::layout(children[0])->last_available, (Size{inf, inf}));
    EXPECT_EQ(slots(children),
              (std::vector<Rect>{{70, 0, 20, 10}, {5, 0, 20, 10}, {-7, 40, 20, 10}, {0, 0, 20, 10}}));
}

// The panel wants the largest child on each axis, 20 x 30, and gives every child the full 100 x
// 50.
TEST_F(Panels, OtherPanelsHoldTheirChildrenOverTheWholeArea) {
    const ElementList children = boxes({{20, 10}, {10, 30}});
    const ElementPtr panel = laid_out("VirtualizingPanel", children, 100, 50);
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(panel)->size, (Size{20, 30}));
    EXPECT_EQ(slots(children), (std::vector<Rect>{{0, 0, 100, 50}, {0, 0, 100, 50}}));
    // Until grids have rules of their own they are laid out the same way.
    const ElementList cells = boxes({{20, 10}, {10, 30}});
    laid_out("Grid", cells, 100, 50);
    EXPECT_EQ(slots(cells), (std::vector<Rect>{{0, 0, 100, 50}, {0, 0, 100, 50}}));
}

// Each type is arranged at the size it was measured with, and arrange_panel reports that 50 x 60
// even though one child wants 300 x 300.
TEST_F(Panels, ArrangingAPanelReportsTheSizeItWasGiven) {
    for (const char* type : {"StackPanel", "WrapPanel", "DockPanel", "Grid", "UniformGrid", "Canvas", "VirtualizingPanel"}) {
        const ElementPtr panel = with_children(type, boxes({{300, 300}, {1, 1}}));
        layout::measure(panel, 50, 60);
        EXPECT_EQ(layout::arrange_panel(panel, 50, 60), (Size{50, 60})) << type;
    }
}

// Traced at width 100: 40 + 40 = 80 fits, and a third 40 would make 120, so it starts a second
// line at y 20, the height of the tallest child in the first line. The panel wants the widest line
// by the summed line heights, 80 x 30.
TEST_F(Panels, WrapPanelsBreakLines) {
    const ElementList children = boxes({{40, 10}, {40, 20}, {40, 10}});
    const ElementPtr panel = laid_out("WrapPanel", children, 100, 100);
    EXPECT_EQ(slots(children), (std::vector<Rect>{{0, 0, 40, 20}, {40, 0, 40, 20}, {0, 20, 40, 10}}));
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(panel)->size, (Size{80, 30}));

    // Two 50-wide children fill the 100 exactly and stay on one line.
    const ElementList exact = boxes({{50, 10}, {50, 10}});
    laid_out("WrapPanel", exact, 100, 100);
    EXPECT_EQ(slot(exact[1]), (Rect{50, 0, 50, 10}));

    // Measured wider than it is arranged, so that the middle child is longer than a line.
    const ElementList wide = boxes({{30, 10}, {150, 10}, {30, 10}});
    const ElementPtr narrowed = with_children("WrapPanel", wide);
    // Given no arrange size, wrap_panel_layout measures: at 200, 30 + 150 = 180 fits and the next
    // 30 would not, so the result is 180 x 20.
    EXPECT_EQ(layout::wrap_panel_layout(narrowed, 200, 100, std::nullopt), (Size{180, 20}));
    // Arranging at 100 breaks before the 150-wide child, which exceeds the line on its own and so
    // gets a line to itself, making three lines. The size returned is the extent of the lines, 150
    // x 30, not the 100 x 100 given.
    EXPECT_EQ(layout::wrap_panel_layout(narrowed, 100, 100, Size{100, 100}), (Size{150, 30}));
    EXPECT_EQ(slots(wide), (std::vector<Rect>{{0, 0, 30, 10}, {0, 10, 150, 10}, {0, 20, 30, 10}}));

    const ElementPtr unbounded = with_children("WrapPanel", boxes({{40, 10}, {40, 10}, {40, 10}}));
    // With unlimited width nothing breaks, giving 3 x 40 = 120 by 10.
    EXPECT_EQ(layout::wrap_panel_layout(unbounded, inf, 100, std::nullopt), (Size{120, 10}));
    EXPECT_EQ(layout::measure_panel(make("WrapPanel"), 100, 100), (Size{}));
}

// ItemWidth 30 and an Int32 ItemHeight 15 replace each child's size: every child is offered 30 x
// 15 and gets a 30 x 15 slot. Three fit in 100 (90), and the fourth wraps.
TEST_F(Panels, WrapPanelItemSizesOverrideTheChildren) {
    const ElementList children = boxes({{10, 10}, {50, 10}, {20, 10}, {20, 10}});
    laid_out("WrapPanel", children, 100, 100, [](const ElementPtr& p) {
        set(p, "WrapPanel", "ItemWidth", Value::number(30));
        set(p, "WrapPanel", "ItemHeight", Value::int32(15));
    });
    EXPECT_EQ(slots(children),
              (std::vector<Rect>{{0, 0, 30, 15}, {30, 0, 30, 15}, {60, 0, 30, 15}, {0, 15, 30, 15}}));
    EXPECT_EQ(Element::layout(children[0])->last_available, (Size{30, 15}));
}

// A vertical panel stacks down to the height of 100 (40 + 40 = 80; a third would make 120) and
// starts a new column at x 20, the width of the widest child in the first column. It wants 30 x
// 80.
TEST_F(Panels, VerticalWrapPanelsFillColumns) {
    const ElementList children = boxes({{10, 40}, {20, 40}, {10, 40}});
    const ElementPtr panel = laid_out("WrapPanel", children, 100, 100, [](const ElementPtr& p) {
        set(p, "WrapPanel", "Orientation", enum_value(EnumType::Orientation, orientation_vertical));
    });
    EXPECT_EQ(slots(children), (std::vector<Rect>{{0, 0, 20, 40}, {0, 40, 20, 40}, {20, 0, 10, 40}}));
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(panel)->size, (Size{30, 80}));
}

// With neither Rows nor Columns set, five children give 3 columns and 3 rows, each cell 90 / 3 =
// 30 wide, so child 3 lands at row 1, column 0.
TEST_F(Panels, UniformGridsShareTheirAreaOut) {
    const ElementList five = boxes({{10, 10}, {10, 10}, {10, 10}, {10, 10}, {12, 4}});
    laid_out("UniformGrid", five, 90, 90);
    EXPECT_EQ(slot(five[3]), (Rect{0, 30, 30, 30}));  // 3 x 3 cells
    EXPECT_EQ(slot(five[4]), (Rect{30, 30, 30, 30}));
    const ElementPtr measured = with_children("UniformGrid", boxes({{10, 10}, {10, 10}, {10, 10}, {10, 10}, {12, 4}}));
    // When measured, each cell is the largest child on each axis, 12 x 10, times 3 by 3, which
    // gives 36 x 30.
    EXPECT_EQ(layout::measure_panel(measured, 90, 90), (Size{36, 30}));

    ElementList month;
    for (int i = 0; i < 30; ++i) month.push_back(sized(1, 1));
    // Seven columns over 70 give cells 10 wide. FirstColumn 3 leaves three empty cells, so the 33
    // places make 5 rows of 50 / 5 = 10. The last child, in place 3 + 29 = 32, sits at row 4,
    // column 4.
    laid_out("UniformGrid", month, 70, 50, [](const ElementPtr& p) {
        set(p, "UniformGrid", "Columns", Value::int32(7));
        set(p, "UniformGrid", "FirstColumn", Value::int32(3));
    });
    EXPECT_EQ(slot(month[0]), (Rect{30, 0, 10, 10}));   // rows = ceil(33 / 7) = 5
    EXPECT_EQ(slot(month[29]), (Rect{40, 40, 10, 10}));

    const ElementList ignored = boxes({{1, 1}, {1, 1}});
    laid_out("UniformGrid", ignored, 70, 10, [](const ElementPtr& p) {
        set(p, "UniformGrid", "Columns", Value::int32(7));
        set(p, "UniformGrid", "FirstColumn", Value::int32(7));  // not below Columns: 0
    });
    // Two children fill one row of 7 columns: each cell is 70 / 7 = 10 wide and 10 high.
    EXPECT_EQ(slot(ignored[0]), (Rect{0, 0, 10, 10}));

    const ElementList row = boxes({{1, 1}, {1, 1}, {1, 1}, {1, 1}});
    laid_out("UniformGrid", row, 80, 10, [](const ElementPtr& p) {
        set(p, "UniformGrid", "Rows", Value::number(1.9));  // truncated to 1
    });
    // One row for four children gives four columns of 80 / 4 = 20, with the fourth at x 60.
    EXPECT_EQ(slot(row[3]), (Rect{60, 0, 20, 10}));

    // With no children there are no cells, and the result is empty.
    EXPECT_EQ(layout::uniform_grid_layout(make("UniformGrid"), 50, 50, std::nullopt), (Size{}));
}

// The collapsed child is given an empty rect and is skipped when places are counted, so the other
// four fill two rows of two 20 x 20 cells in order.
TEST_F(Panels, CollapsedUniformGridChildrenTakeNoCell) {
    const ElementList children = boxes({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    set(children[1], "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
    laid_out("UniformGrid", children, 40, 40, [](const ElementPtr& p) {
        set(p, "UniformGrid", "Rows", Value::number(-3));  // negative counts as 0: 4 visible give 2 x 2
    });
    EXPECT_EQ(slots(children),
              (std::vector<Rect>{{0, 0, 20, 20}, {0, 0, 0, 0}, {20, 0, 20, 20}, {0, 20, 20, 20}, {20, 20, 20, 20}}));
}

}  // namespace
