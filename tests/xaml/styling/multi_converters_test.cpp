/*
 * Tests two multi-value converters, both by calling convert directly and through MultiBindings in
 * markup. The scroll-arrow converter takes a scroll bar visibility, offset, extent and viewport
 * plus an edge parameter, and returns a Visibility. The gap-mask converter takes a header width,
 * border width and border height plus a gap offset, and returns a DrawingBrush of opaque black
 * rectangles. mask_rectangles flattens that brush to text, so each case compares one string. The
 * binding test calls register_engine_converters before building the view, so the resource elements
 * can be created.
 */
#include "xaml/styling/multi_converters.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "binding_support.h"
#include "xaml/layout/layout.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using xaml::test::BindingTest;
using xaml::test::find;
using xaml::test::ids;
using xaml::test::inf;
using xaml::test::nan_value;

// Wraps a Visibility member index as an enumeration Value; the three constants below are the
// members the tests pass as the scroll bar's visibility.
Value visibility(std::uint8_t member) { return Value::enumeration(EnumType::Visibility, member); }
const Value visible = visibility(0);
const Value hidden = visibility(1);
const Value collapsed = visibility(2);

// Runs a fresh converter and compares its result by to_text, so expectations read "Visible" or
// "Collapsed".
std::string arrow(const ValueList& values, const Value& parameter) {
    return MenuScrollingVisibilityConverter().convert(values, parameter).to_text();
}

TEST(MenuScrollingVisibilityConverter, ShowsTheArrowsOfTheEdgesTheContentIsNotScrolledTo) {
    const Value up = Value::string("0");
    const Value down = Value::string("100");
    // Builds the four inputs for a given offset with extent 300 and viewport 100, so the
    // scrollable range is 300 - 100 = 200.
    auto at = [&](double offset) {
        return ValueList{visible, Value::number(offset), Value::number(300), Value::number(100)};
    };
    // Offset 0 is the top, so the "0" edge hides its arrow and the "100" edge shows its own.
    EXPECT_EQ(arrow(at(0), up), "Collapsed");
    EXPECT_EQ(arrow(at(0), down), "Visible");
    // Offset 200 gives position 200 / 200 * 100 = 100, the bottom, so the two arrows swap.
    EXPECT_EQ(arrow(at(200), up), "Visible");
    EXPECT_EQ(arrow(at(200), down), "Collapsed");
    EXPECT_EQ(arrow(at(100), up), "Visible");
    EXPECT_EQ(arrow(at(100), down), "Visible");
    // Past the ends the position is clamped; within 0.01 of the edge counts as at it.
    EXPECT_EQ(arrow(at(-50), up), "Collapsed");
    EXPECT_EQ(arrow(at(900), down), "Collapsed");
    // Offset 0.01 scales to 0.01 / 200 * 100 = 0.005, which is within 0.01 of 0, so the top counts
    // as reached; 0.03 gives 0.015 and does not.
    EXPECT_EQ(arrow(at(0.01), up), "Collapsed");   // position 0.005
    EXPECT_EQ(arrow(at(0.03), up), "Visible");     // position 0.015
    // Numbers, Int32 values and parameters given as numbers or odd texts.
    const ValueList ints{visible, Value::int32(0), Value::int32(300), Value::int32(100)};
    // Int32 inputs are read as numbers just like doubles, and the edge may be given as a number,
    // an Int32 or padded text.
    EXPECT_EQ(arrow(ints, Value::number(0)), "Collapsed");
    EXPECT_EQ(arrow(ints, Value::int32(100)), "Visible");
    EXPECT_EQ(arrow(ints, Value::string(" 0 ")), "Collapsed");
    // Text that is not a number and a null parameter both fall back to edge 0, so they act like
    // the top edge.
    EXPECT_EQ(arrow(ints, Value::string("top")), "Collapsed");  // unreadable: 0
    EXPECT_EQ(arrow(ints, Value::null()), "Collapsed");         // anything else: 0
}

TEST(MenuScrollingVisibilityConverter, CollapsesWithoutAVisibleScrollBarOrUsableNumbers) {
    const Value up = Value::string("0");
    const Value down = Value::string("100");
    // Only the Visibility member Visible passes; the text "Visible", a boolean and an unset value
    // all collapse, whatever the offset or edge.
    for (const Value& bar : {collapsed, hidden, Value::string("Visible"), Value::boolean(true), Value()})
        for (double offset : {0.0, 100.0, 200.0})
            for (const Value& edge : {up, down})
                EXPECT_EQ(arrow({bar, Value::number(offset), Value::number(300), Value::number(100)}, edge), "Collapsed")
                    << bar.display();
    // The content fits.
    EXPECT_EQ(arrow({visible, Value::number(0), Value::number(100), Value::number(100)}, down), "Collapsed");
    // An extent equal to or below the viewport leaves nothing to scroll, so both arrows collapse.
    EXPECT_EQ(arrow({visible, Value::number(0), Value::number(50), Value::number(100)}, down), "Collapsed");
    // Too few values, no numbers, numbers that are not finite.
    EXPECT_EQ(arrow({visible, Value::number(0), Value::number(300)}, down), "Collapsed");
    EXPECT_EQ(arrow({}, down), "Collapsed");
    EXPECT_EQ(arrow({visible, Value::string("0"), Value::number(300), Value::number(100)}, down), "Collapsed");
    EXPECT_EQ(arrow({visible, Value::number(nan_value), Value::number(300), Value::number(100)}, down), "Collapsed");
    EXPECT_EQ(arrow({visible, Value::number(0), Value::number(inf), Value::number(100)}, down), "Collapsed");
    EXPECT_EQ(arrow({visible, Value(), Value::number(300), Value::number(100)}, down), "Collapsed");
}

// The mask's rectangles as "(x, y, w, h)" in order, or the value's display
// form when it is no such mask.
std::string mask_rectangles(const Value& mask) {
    // Each step falls back: a non-brush or a brush that is not a drawing brush returns the value's
    // display form, and a drawing that is not a group returns "no group".
    const Brush* brush = mask.as_brush();
    const auto* drawing_brush = brush ? std::get_if<DrawingBrush>(&brush->data) : nullptr;
    if (!drawing_brush || !drawing_brush->drawing) return mask.display();
    const auto* group = std::get_if<DrawingGroup>(&drawing_brush->drawing->data);
    if (!group) return "no group";
    std::string out;
    for (const auto& child : group->children) {
        const auto* fill = std::get_if<GeometryDrawing>(&child->data);
        const auto* rect = fill && fill->geometry ? std::get_if<RectangleGeometry>(&fill->geometry->data) : nullptr;
        const auto* solid = fill && fill->brush ? std::get_if<SolidBrush>(&fill->brush->data) : nullptr;
        // Any child that is not a pen-less rectangle filled with Color{255, 0, 0, 0} stops the
        // walk, so a wrong mask never prints as a partial list.
        if (!rect || !solid || solid->color != Color{255, 0, 0, 0} || fill->pen) return "not an opaque black rectangle";
        out += fmt::format("({}, {}, {}, {})", rect->rect.x, rect->rect.y, rect->rect.width, rect->rect.height);
    }
    // The viewbox and its units are appended, so the tests also pin the tile the rectangles are
    // drawn in.
    const TileSettings& tile = drawing_brush->tile;
    out += fmt::format(" in ({}, {}, {}, {}) units {}", tile.viewbox.x, tile.viewbox.y, tile.viewbox.width,
                       tile.viewbox.height, tile.viewbox_units);
    return out;
}

std::string gap_mask(const ValueList& values, const Value& parameter) {
    return mask_rectangles(BorderGapMaskConverter().convert(values, parameter));
}

// The Int32 case below shows the clamps: the left width is min(6, 4) = 4, the strip width -5
// becomes 0, and the right part starts at 6 + -5 = 1 with width 4 - 1 = 3.
TEST(BorderGapMaskConverter, CutsTheUpperHalfOfTheHeaderStripOutOfTheBorder) {
    const Value seven = Value::string("7");
    // With header width 50, a 200 by 100 border and gap offset 7, the left part is (0, 0, 7, 100).
    // The header strip covers only its lower half, (7, 50, 50, 50), with y and height both 100 /
    // 2. The right part starts at 7 + 50 = 57 with width 200 - 57 = 143.
    EXPECT_EQ(gap_mask({Value::number(50), Value::number(200), Value::number(100)}, seven),
              "(0, 0, 7, 100)(7, 50, 50, 50)(57, 0, 143, 100) in (0, 0, 200, 100) units 1");
    // A header wider than the border leaves no right part.
    EXPECT_EQ(gap_mask({Value::number(300), Value::number(200), Value::number(100)}, seven),
              "(0, 0, 7, 100)(7, 50, 300, 50)(307, 0, 0, 100) in (0, 0, 200, 100) units 1");
    // A gap offset wider than the border, a negative header width (the right part
    // starts at G + Hw as it is), Int32 numbers.
    EXPECT_EQ(gap_mask({Value::int32(-5), Value::int32(4), Value::int32(10)}, Value::int32(6)),
              "(0, 0, 4, 10)(6, 5, 0, 5)(1, 0, 3, 10) in (0, 0, 4, 10) units 1");
    // An unreadable parameter counts as 0.
    EXPECT_EQ(gap_mask({Value::number(10), Value::number(20), Value::number(10)}, Value::string("seven")),
              "(0, 0, 0, 10)(0, 5, 10, 5)(10, 0, 10, 10) in (0, 0, 20, 10) units 1");
}

// A zero or negative border size, too few inputs, a non-finite number or a number given as text
// all give an unset value, so no mask exists until layout has produced real sizes.
TEST(BorderGapMaskConverter, GivesNothingBeforeTheBorderHasASize) {
    for (const ValueList& values :
         {ValueList{Value::number(50), Value::number(0), Value::number(100)},
          ValueList{Value::number(50), Value::number(200), Value::number(-1)},
          ValueList{Value::number(50), Value::number(200)}, ValueList{},
          ValueList{Value::number(nan_value), Value::number(200), Value::number(100)},
          ValueList{Value::number(50), Value::number(inf), Value::number(100)},
          ValueList{Value::string("50"), Value::number(200), Value::number(100)}})
        EXPECT_TRUE(BorderGapMaskConverter().convert(values, Value::string("7")).is_unset());
}

TEST_F(BindingTest, TheEngineConvertersAreBuiltFromMarkupAndServeMultiBindings) {
    // Registering the engine converters lets the resource dictionary create both converters from
    // their markup elements.
    binding::register_engine_converters();
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <StackPanel.Resources>
    <BorderGapMaskConverter x:Key="gap"/>
    <MenuScrollingVisibilityConverter x:Key="arrows"/>
  </StackPanel.Resources>
  <Border x:Name="Header" Width="50" Height="10" HorizontalAlignment="Left"/>
  <Border x:Name="Frame" Width="200" Height="100" HorizontalAlignment="Left">
    <Border.OpacityMask>
      <MultiBinding Converter="{StaticResource gap}" ConverterParameter="7">
        <Binding ElementName="Header" Path="ActualWidth"/>
        <Binding RelativeSource="{RelativeSource Self}" Path="ActualWidth"/>
        <Binding RelativeSource="{RelativeSource Self}" Path="ActualHeight"/>
      </MultiBinding>
    </Border.OpacityMask>
  </Border>
  <Border x:Name="Arrow">
    <Border.Visibility>
      <MultiBinding Converter="{StaticResource arrows}" ConverterParameter="100">
        <Binding Path="Bar"/><Binding Path="Offset"/><Binding Path="Extent"/><Binding Path="Viewport"/>
      </MultiBinding>
    </Border.Visibility>
  </Border>
</StackPanel>)");
    // An empty diagnostics list means every element, binding and resource in the markup was
    // accepted.
    EXPECT_EQ(xaml::test::taken_diagnostics(), std::vector<std::string>{});
    const ElementPtr frame = find(root, "Frame");
    const PropertyId opacity_mask = xaml::test::prop("UIElement", "OpacityMask");
    // Not arranged yet: no size, no mask.
    EXPECT_TRUE(Element::get_value(frame, opacity_mask).is_null());
    // Layout gives Header a width of 50 and Frame a size of 200 by 100, the same inputs as the
    // direct test, so the same three rectangles come out.
    layout::update_layout(root, 400, 300);
    EXPECT_EQ(mask_rectangles(Element::get_value(frame, opacity_mask)),
              "(0, 0, 7, 100)(7, 50, 50, 50)(57, 0, 143, 100) in (0, 0, 200, 100) units 1");
    // The four bindings read Bar, Offset, Extent and Viewport from this bag once it is the data
    // context; the parameter 100 makes this the bottom arrow.
    const auto scroll = xaml::test::bag_of(
        {{"Bar", visible}, {"Offset", Value::number(0)}, {"Extent", Value::number(300)}, {"Viewport", Value::number(100)}});
    xaml::test::set_data_context(root, scroll);
    const ElementPtr down = find(root, "Arrow");
    EXPECT_EQ(Element::get_value(down, ids().ui_element_visibility).to_text(), "Visible");
    // Changing one bag entry re-evaluates the MultiBinding: offset 200 reaches the bottom, so the
    // arrow collapses.
    scroll->set("Offset", Value::number(200));
    EXPECT_EQ(Element::get_value(down, ids().ui_element_visibility).to_text(), "Collapsed");
}

}  // namespace
