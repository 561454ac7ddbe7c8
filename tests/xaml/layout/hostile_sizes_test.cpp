// Sizes a theme should not give but may: star weights near the largest
// double, infinite stars, lengths, limits and offsets, NaN margins and
// paddings. Whatever they are, layout stores finite numbers, and where a
// sensible reading exists it is the one taken.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../styling/apply_support.h"
#include "layout_support.h"
#include "xaml/layout/grid.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// The grid rules are installed after the base setup so that column and row definitions in markup
// are applied.
class HostileSizes : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        use_rules({&layout::install_grid_rules});
    }
};

// Builds the root from parsed markup. If the parse fails, it records the failure and returns a
// bare Border so the test can go on. It expects no diagnostics, so every hostile value must be
// accepted as written rather than rejected.
ElementPtr view(std::string_view markup) {
    const NodePtr node = parse_view(markup);
    EXPECT_TRUE(node);
    if (!node) return make("Border");
    const ElementPtr root = Element::create(node->type);
    Element::apply_markup(root, node, nullptr);
    EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{}) << "every value was taken";
    return root;
}

bool finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}
bool finite(const Size& s) { return std::isfinite(s.width) && std::isfinite(s.height); }

// Every element whose stored layout holds a number that is not finite.
std::vector<std::string> not_finite(const ElementPtr& root) {
    std::vector<std::string> found;
    Element::visit_subtree(root, [&](const ElementPtr& e) {
        const auto state = Element::layout(e);
        // Five stored values are checked; the clip is optional and only checked when it is
        // present.
        const bool ok = finite(state->layout_bounds) && finite(state->final_rect) && finite(state->render_size) &&
                        finite(state->desired_size) && (!state->layout_clip || finite(*state->layout_clip));
        if (!ok) found.push_back(Element::fmt_display(e));
    });
    return found;
}

std::vector<double> widths(const ElementPtr& parent) {
    std::vector<double> out;
    // Returns each child's slot width, in child order.
    for (const ElementPtr& child : Element::children(parent)) out.push_back(slot(child).width);
    return out;
}

// Equal but for the rounding of the shares.
void expect_near(const std::vector<double>& got, const std::vector<double>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    // The 1e-9 tolerance also treats a share too small to see as 0.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << "item " << i;
}

// The three 1e308 weights add up to more than the largest double, yet each column must still get
// 300 / 3 = 100.
TEST_F(HostileSizes, StarWeightsAsLargeAsADoubleGoesShareInProportion) {
    const ElementPtr grid = view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions>
    <ColumnDefinition Width="1e308*"/><ColumnDefinition Width="1e308*"/><ColumnDefinition Width="1e308*"/>
  </Grid.ColumnDefinitions>
  <Border/><Border Grid.Column="1"/><Border Grid.Column="2"/>
</Grid>)");
    layout::update_layout(grid, 300, 20);
    expect_near(widths(grid), {100, 100, 100});

    const ElementPtr mixed = view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions>
    <ColumnDefinition Width="1.5e308*"/><ColumnDefinition Width="0.5e308*"/><ColumnDefinition Width="1*"/>
  </Grid.ColumnDefinitions>
  <Border/><Border Grid.Column="1"/><Border Grid.Column="2"/>
</Grid>)");
    layout::update_layout(mixed, 400, 20);
    // The weights are in the ratio 3 : 1 : about 1e-308, so out of 400 the columns get 300 and
    // 100, and the 1* column's share is far below the tolerance.
    expect_near(widths(mixed), {300, 100, 0});
}

TEST_F(HostileSizes, LengthsThatAreNoFiniteNumberCountAsNotGiven) {
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <Grid x:Name="rows" Height="60">
    <Grid.RowDefinitions>
      <RowDefinition Height="Infinity*"/><RowDefinition Height="*"/><RowDefinition Height="Infinity"/>
    </Grid.RowDefinitions>
    <Border/><Border Grid.Row="1"/><Border Grid.Row="2"/>
  </Grid>
  <Grid x:Name="limits" Width="100" Height="10">
    <Grid.ColumnDefinitions>
      <ColumnDefinition MinWidth="Infinity"/><ColumnDefinition MaxWidth="NaN"/>
    </Grid.ColumnDefinitions>
    <Border/><Border Grid.Column="1"/>
  </Grid>
  <Border x:Name="min" MinWidth="Infinity" MinHeight="Infinity" Height="5"/>
  <Border x:Name="width" Width="Infinity" Height="-Infinity"/>
  <Border x:Name="margin" Margin="NaN" Height="5"/>
  <Border x:Name="padding" Padding="Infinity,NaN,1,1" BorderThickness="NaN" Height="5">
    <Border Height="3"/>
  </Border>
  <Canvas Height="5">
    <Border x:Name="offset" Canvas.Left="Infinity" Canvas.Right="NaN" Canvas.Top="-Infinity" Width="5" Height="5"/>
  </Canvas>
  <Border x:Name="last" Height="5"/>
</StackPanel>)");
    // Stacked from y 0: rows is 60 high, limits 10, min 5, width 0, margin 5, padding 5 and the
    // canvas 5, so last starts at 90.
    layout::update_layout(root, 300, 200);
    EXPECT_EQ(not_finite(root), std::vector<std::string>{});
    const auto named = [&](const char* name) { return Element::lookup_name(root, name); };

    // An infinite star is one star; an infinite pixel height is none (a star).
    EXPECT_EQ(widths(named("rows")), (std::vector<double>{300, 300, 300}));
    std::vector<double> heights;
    for (const ElementPtr& row : Element::children(named("rows"))) heights.push_back(slot(row).height);
    // Infinity* counts as one star and the pixel Infinity counts as not given, so the three rows
    // split 60 as 20 each.
    EXPECT_EQ(heights, (std::vector<double>{20, 20, 20}));
    // An infinite MinWidth and a NaN MaxWidth are both ignored, leaving two equal star columns of
    // 100 / 2 = 50.
    EXPECT_EQ(widths(named("limits")), (std::vector<double>{50, 50}));
    // Infinite minimums and sizes are not set: the elements take their slot.
    EXPECT_EQ(bounds(named("min")), (Rect{0, 70, 300, 5}));
    // With its Width dropped, this Border stretches to 300; with its height dropped, it has no
    // content and is 0 high. The margin Border below it therefore also starts at 75.
    EXPECT_EQ(bounds(named("width")), (Rect{0, 75, 300, 0}));
    // NaN and infinite sides of margins, paddings and border thickness are 0.
    EXPECT_EQ(bounds(named("margin")), (Rect{0, 75, 300, 5}));
    // The padding becomes 0, 0, 1, 1 and the thickness becomes 0, which leaves 299 by 4. The
    // 3-high child is then centred at (4 - 3) / 2 = 0.5.
    EXPECT_EQ(bounds(Element::children(named("padding")).at(0)), (Rect{0, 0.5, 299, 3}));
    // Offsets that are no finite number are not set.
    EXPECT_EQ(bounds(named("offset")), (Rect{0, 0, 5, 5}));
    EXPECT_EQ(bounds(named("last")), (Rect{0, 90, 300, 5}));
}

// Two 1e308 widths and a 1e308 margin add up to more than any double can hold. The position of
// after must stop at max_extent, and the root's desired width must stay at the 300 offered.
TEST_F(HostileSizes, HugeFiniteSizesAndOverflowingSumsStopAtTheLargestExtent) {
    const ElementPtr root = view(R"(<StackPanel %ns% Orientation="Horizontal">
  <Border Width="1e308" Height="5"/>
  <Border Width="1e308" Height="5"/>
  <Border x:Name="after" Width="10" Height="1e300" Margin="1e308,0,0,0"/>
</StackPanel>)");
    layout::update_layout(root, 300, 200);
    EXPECT_EQ(not_finite(root), std::vector<std::string>{});
    const ElementPtr after = Element::lookup_name(root, "after");
    EXPECT_EQ(bounds(after).x, layout::max_extent);
    EXPECT_EQ(desired(root).width, 300);
    for (const ElementPtr& child : Element::children(root)) {
        // Every child's slot and render height must stay within max_extent, including the one
        // 1e300 high.
        EXPECT_LE(std::fabs(slot(child).x), layout::max_extent);
        EXPECT_LE(Element::layout(child)->render_size.height, layout::max_extent);
    }
}

}  // namespace
