#include "xaml/layout/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "../styling/apply_support.h"
#include "layout_support.h"
#include "xaml/layout/arrange.h"
#include "xaml/layout/measure.h"
#include "xaml/layout/panels.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class GridLayout : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        use_rules({&layout::install_grid_rules});
    }
};

// A Grid built from markup ("%ns%" stands for the namespaces).
ElementPtr grid_view(std::string_view markup) {
    const ElementPtr grid = make("Grid");
    Element::apply_markup(grid, parse_view(markup), nullptr);
    EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
    return grid;
}

std::vector<Rect> child_slots(const ElementPtr& parent) {
    std::vector<Rect> out;
    for (const ElementPtr& child : Element::children(parent)) out.push_back(slot(child));
    return out;
}

std::vector<double> column_minimums(const ElementPtr& grid) {
    return Element::attachment<layout::GridState>(grid)->column_minimums.get();
}

TEST_F(GridLayout, AutoColumnsTakeTheirChildrenAndStarColumnsShareTheRest) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions>
    <ColumnDefinition Width="Auto"/><ColumnDefinition Width="*"/><ColumnDefinition Width="2*"/>
  </Grid.ColumnDefinitions>
  <Border Width="60" Height="10"/>
  <Border Grid.Column="1" Height="20"/>
  <Border Grid.Column="2"/>
</Grid>)");
    layout::update_layout(grid, 300, 40);
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 60, 40}, {60, 0, 80, 40}, {140, 0, 160, 40}}));
    // One star row over the whole height; it wants its tallest child.
    EXPECT_EQ(desired(grid), (Size{60, 20}));
    EXPECT_EQ(Element::attachment<layout::GridState>(grid)->row_minimums.get(), (std::vector<double>{20}));
}

TEST_F(GridLayout, WithoutDefinitionsEveryChildTakesTheWholeArea) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Border Width="30" Height="10"/>
  <Border Width="20" Height="40" Grid.Column="3" Grid.Row="2"/>
</Grid>)");
    layout::update_layout(grid, 100, 50);
    EXPECT_EQ(desired(grid), (Size{30, 40}));
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 100, 50}, {0, 0, 100, 50}}));
    EXPECT_EQ(Element::attachment<layout::GridState>(grid), nullptr);

    // Definitions along one direction only: one star row fills the height.
    const ElementPtr columns = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="40"/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Border Height="10"/>
  <Border Grid.Column="1" Grid.Row="1"/>
</Grid>)");
    layout::update_layout(columns, 100, 50);
    EXPECT_EQ(child_slots(columns), (std::vector<Rect>{{0, 0, 40, 50}, {40, 0, 60, 50}}));
}

TEST_F(GridLayout, IndicesAndSpansAreKeptInsideTheGrid) {
    struct Case {
        Value column, span;
        Rect slot;
        const char* what;
    } cases[] = {
        {Value::int32(5), Value(), {100, 0, 50, 10}, "a column past the end lands in the last"},
        {Value::int32(-2), Value(), {0, 0, 100, 10}, "a negative column is the first"},
        {Value::number(1.9), Value(), {100, 0, 50, 10}, "a fractional column is truncated"},
        {Value::number(nan_value), Value(), {0, 0, 100, 10}, "a NaN column is the first"},
        {Value(), Value::int32(0), {0, 0, 100, 10}, "a span of 0 covers one column"},
        {Value(), Value::int32(-4), {0, 0, 100, 10}, "a negative span covers one column"},
        {Value(), Value::int32(2), {0, 0, 150, 10}, "a span covers the columns"},
        {Value::int32(1), Value::int32(3), {100, 0, 50, 10}, "a span from the last column covers one"},
        {Value::number(1), Value::number(1e30), {100, 0, 50, 10}, "a huge span saturates"},
    };
    for (const Case& c : cases) {
        const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="100"/><ColumnDefinition Width="50"/></Grid.ColumnDefinitions>
  <Border/>
</Grid>)");
        const ElementPtr child = Element::children(grid).front();
        if (!c.column.is_unset()) set(child, "Grid", "Column", c.column);
        if (!c.span.is_unset()) set(child, "Grid", "ColumnSpan", c.span);
        layout::update_layout(grid, 150, 10);
        EXPECT_EQ(slot(child), c.slot) << c.what;
    }
}

TEST_F(GridLayout, DefinitionLimitsBoundPixelAndStarSizes) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions>
    <ColumnDefinition Width="50" MinWidth="80"/>
    <ColumnDefinition Width="50" MaxWidth="30"/>
    <ColumnDefinition Width="50" MaxWidth="30" MinWidth="40"/>
    <ColumnDefinition MaxWidth="20"/>
    <ColumnDefinition MinWidth="150"/>
  </Grid.ColumnDefinitions>
  <Border/><Border Grid.Column="1"/><Border Grid.Column="2"/><Border Grid.Column="3"/><Border Grid.Column="4"/>
</Grid>)");
    layout::update_layout(grid, 400, 10);
    // 400 - 150 of pixel columns leaves 250 for the stars: the first is
    // capped at 20, the second has at least 150 and takes the rest.
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 80, 10},
                                                    {80, 0, 30, 10},
                                                    {110, 0, 40, 10},
                                                    {150, 0, 20, 10},
                                                    {170, 0, 230, 10}}));
    EXPECT_EQ(desired(grid).width, 80 + 30 + 40 + 0 + 150);
}

TEST_F(GridLayout, StarColumnsSizeToTheirChildrenWhenTheWidthIsUnlimited) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition/><ColumnDefinition Width="3*"/></Grid.ColumnDefinitions>
  <Border Width="30"/>
  <Border Width="10" Grid.Column="1"/>
</Grid>)");
    EXPECT_EQ(layout::measure(grid, inf, 10), (Size{40, 0}));
    EXPECT_EQ(column_minimums(grid), (std::vector<double>{30, 10}));
    // A finite width shares out by weight again, from those minimums.
    layout::arrange(grid, Rect{0, 0, 200, 10});
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 50, 10}, {50, 0, 150, 10}}));
    layout::arrange(grid, Rect{0, 0, 60, 10});
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 30, 10}, {30, 0, 30, 10}}));
}

TEST_F(GridLayout, AChildSpanningAutoColumnsIsSharedOutOverThem) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition Width="Auto"/></Grid.ColumnDefinitions>
  <Border Width="100" Grid.ColumnSpan="2"/>
</Grid>)");
    EXPECT_EQ(layout::measure(grid, 300, 10).width, 100);
    EXPECT_EQ(column_minimums(grid), (std::vector<double>{50, 50}));

    // A request that small changes nothing.
    const ElementPtr tiny = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition Width="Auto"/></Grid.ColumnDefinitions>
  <Border Width="0.000009" Grid.ColumnSpan="2"/>
</Grid>)");
    layout::measure(tiny, 300, 10);
    EXPECT_EQ(column_minimums(tiny), (std::vector<double>{0, 0}));
}

TEST_F(GridLayout, RowsMakeRoomForChildrenThatSpanThem) {
    // A child 20 high in the first row, one 100 high over both rows, and
    // an empty one in the second row, in a Grid 300 high.
    struct Case {
        const char* rows;
        std::vector<double> minimums;
        double first_row, second_row;
        const char* what;
    } cases[] = {
        // The first row holds 20 already; the rest is shared over both as
        // far as each needs.
        {R"(<RowDefinition Height="Auto"/><RowDefinition Height="Auto"/>)", {60, 40}, 60, 40, "two Auto rows"},
        // Up to their maximums, other rows grow before Auto rows.
        {R"(<RowDefinition Height="30"/><RowDefinition Height="Auto"/>)", {100, 0}, 100, 0, "a pixel and an Auto row"},
        {R"(<RowDefinition Height="Auto" MaxHeight="25"/><RowDefinition Height="Auto"/>)", {25, 75}, 25, 75,
         "a capped row"},
        // Beyond every maximum the rows grow towards the largest one.
        {R"(<RowDefinition Height="Auto" MaxHeight="10"/><RowDefinition Height="Auto" MaxHeight="80"/>)", {20, 80},
         20, 80, "both capped"},
        // Star rows offer 150 each: the request is shared out evenly
        // below that, and the rows are star-sized in the end.
        {R"(<RowDefinition/><RowDefinition/>)", {50, 50}, 150, 150, "two star rows"},
        // What the Auto row holds counts; the star row is raised by the rest.
        {R"(<RowDefinition Height="Auto" MinHeight="60"/><RowDefinition/>)", {60, 40}, 60, 240, "an Auto and a star row"},
    };
    for (const Case& c : cases) {
        const ElementPtr grid = grid_view(std::string(R"(<Grid %ns%><Grid.RowDefinitions>)") + c.rows +
                                          R"(</Grid.RowDefinitions>
  <Border Height="20"/>
  <Border Height="100" Grid.RowSpan="2"/>
  <Border Grid.Row="1"/>
</Grid>)");
        layout::update_layout(grid, 50, 300);
        const ElementList children = Element::children(grid);
        EXPECT_EQ(Element::attachment<layout::GridState>(grid)->row_minimums.get(), c.minimums) << c.what;
        EXPECT_EQ(desired(grid).height, c.minimums[0] + c.minimums[1]) << c.what;
        EXPECT_EQ(slot(children[0]), (Rect{0, 0, 50, c.first_row})) << c.what;
        EXPECT_EQ(slot(children[2]), (Rect{0, c.first_row, 50, c.second_row})) << c.what;
    }
}

TEST_F(GridLayout, CollapsedChildrenKeepTheirCellsButRaiseNothing) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Border Width="70" Visibility="Collapsed"/>
  <Border Width="10" Grid.Column="1"/>
</Grid>)");
    layout::update_layout(grid, 100, 10);
    EXPECT_EQ(column_minimums(grid), (std::vector<double>{0, 10}));
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 0, 10}, {0, 0, 100, 10}}));
}

TEST_F(GridLayout, GridLinesAndSharedSizesChangeNothing) {
    const char* markup = R"(<Grid %ns% ShowGridLines="{}" Grid.IsSharedSizeScope="True">
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto" SharedSizeGroup="A"/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Border Width="25"/>
  <Border Grid.Column="1"/>
</Grid>)";
    std::vector<std::vector<Rect>> seen;
    for (const char* lines : {"False", "True"}) {
        std::string text = markup;
        text.replace(text.find("{}"), 2, lines);
        const ElementPtr grid = grid_view(text);
        layout::update_layout(grid, 90, 10);
        seen.push_back(child_slots(grid));
    }
    EXPECT_EQ(seen[0], (std::vector<Rect>{{0, 0, 25, 10}, {25, 0, 65, 10}}));
    EXPECT_EQ(seen[1], seen[0]);
}

// A TextBlock or AccessText whose desired size a test function decides.
struct Sizer {
    static inline std::map<const Element*, std::function<Size(double, double)>> rules;
    static Size measure(const ElementPtr& element, double width, double height) {
        const auto rule = rules.find(element.get());
        return rule == rules.end() ? Size{} : rule->second(width, height);
    }
};

TEST_F(GridLayout, AutoAndStarDependingOnEachOtherAreMeasuredAtMostSixRoundsMore) {
    layout::Hooks h = layout::hooks();
    h.text_desired_size = &Sizer::measure;
    layout::set_hooks(h);
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto"/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Grid.RowDefinitions><RowDefinition Height="Auto"/><RowDefinition/></Grid.RowDefinitions>
  <TextBlock Grid.Row="1"/>
  <AccessText Grid.Column="1"/>
</Grid>)");
    const ElementList children = Element::children(grid);
    // The first child, in an Auto column and a star row, grows wider at
    // every measure; the second, in a star column and an Auto row, is as
    // high as a tenth of the width it is offered, which is what the first
    // leaves. So the widths never settle.
    int measured = 0;
    std::vector<double> heights_offered;
    Sizer::rules[children[0].get()] = [&](double, double height) {
        heights_offered.push_back(height);
        return Size{10.0 * ++measured, 10};
    };
    Sizer::rules[children[1].get()] = [](double width, double) { return Size{0, width / 10}; };
    const Size desired = layout::measure(grid, 200, 200);
    Sizer::rules.clear();

    // Once with unlimited height, then six rounds; each round offers the
    // height the star row has left beside the second child.
    EXPECT_EQ(measured, 7);
    EXPECT_EQ(heights_offered, (std::vector<double>{inf, 181, 182, 183, 184, 185, 186}));
    // The last round no longer raised the Auto column.
    EXPECT_EQ(column_minimums(grid), (std::vector<double>{0, 0}));
    EXPECT_EQ(desired, (Size{0, 14 + 10}));
}

// Whether v x scale is a whole number of device pixels, but for rounding.
bool on_pixels(double v, double scale) { return std::fabs(v * scale - std::rint(v * scale)) < 1e-9; }

TEST_F(GridLayout, RoundedStarColumnsFillTheGridExactly) {
    struct Case {
        double scale, width;
        std::vector<double> widths;
    } cases[] = {
        // 33.33 rounds to 33.6 three times, 0.8 too much: the column
        // rounded furthest (the last, by a hair) gives a pixel back.
        {1.25, 100, {33.6, 33.6, 32.8}},
        {1.5, 100, {100.0 / 3, 100.0 / 3, 100.0 / 3}},
        // 33.07 rounds down to 32.8 three times: one pixel short.
        {1.25, 99.2, {33.6, 32.8, 32.8}},
    };
    for (const Case& c : cases) {
        const ElementPtr grid = grid_view(R"(<Grid %ns% UseLayoutRounding="True">
  <Grid.ColumnDefinitions><ColumnDefinition/><ColumnDefinition/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Border/><Border Grid.Column="1"/><Border Grid.Column="2"/>
</Grid>)");
        set_scale(grid, c.scale);
        layout::update_layout(grid, c.width, 10);
        double right = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const Rect s = slot(Element::children(grid)[i]);
            EXPECT_NEAR(s.width, c.widths[i], 1e-12) << c.scale << " column " << i;
            EXPECT_TRUE(on_pixels(s.width, c.scale)) << c.scale << " column " << i;
            EXPECT_EQ(s.x, right);
            right = s.x + s.width;
        }
        EXPECT_NEAR(right, c.width, 1e-12) << c.scale;
    }
}

TEST_F(GridLayout, RoundedSizesAddUpToEveryWholePixelSize) {
    // Snapped to the pixels, the sizes must still add up to the Grid's
    // size, for any number of equal stars in any whole number of pixels.
    for (const double scale : {1.25, 1.5}) {
        for (std::size_t count = 1; count <= 24; ++count) {
            for (int pixels = 1; pixels <= 400; ++pixels) {
                std::vector<layout::GridTrack> tracks(count);
                for (layout::GridTrack& t : tracks) t.user_maximum = inf;
                const double size = pixels / scale;
                layout::grid_final_sizes(tracks, size, true, scale);
                double total = 0;
                bool snapped = true;
                for (const layout::GridTrack& t : tracks) {
                    total += t.final_size;
                    snapped = snapped && on_pixels(t.final_size, scale);
                }
                ASSERT_TRUE(snapped) << scale << " " << count << " in " << pixels;
                ASSERT_NEAR(total * scale, pixels, 1e-9) << scale << " " << count << " in " << pixels;
            }
        }
    }
}

TEST_F(GridLayout, RoundingIsOffUnlessUseLayoutRoundingIsTrue) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition/><ColumnDefinition/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Border/><Border Grid.Column="1"/><Border Grid.Column="2"/>
</Grid>)");
    set_scale(grid, 1.25);
    layout::update_layout(grid, 100, 10);
    for (const ElementPtr& child : Element::children(grid)) EXPECT_NEAR(slot(child).width, 100.0 / 3, 1e-12);
}

TEST_F(GridLayout, ArrangeStartsFromTheMinimumsOfTheLastMeasure) {
    const ElementPtr grid = grid_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition Width="Auto" MinWidth="5"/><ColumnDefinition/></Grid.ColumnDefinitions>
  <Border Width="40"/>
  <Border Grid.Column="1"/>
</Grid>)");
    layout::measure(grid, 100, 10);
    layout::arrange_panel(grid, 100, 10);
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 40, 10}, {40, 0, 60, 10}}));
    // Minimums of another shape are not taken: the user minimum is.
    Element::attachment<layout::GridState>(grid)->column_minimums.set({40, 0, 0});
    layout::arrange_panel(grid, 100, 10);
    EXPECT_EQ(child_slots(grid), (std::vector<Rect>{{0, 0, 5, 10}, {5, 0, 95, 10}}));
}

}  // namespace
