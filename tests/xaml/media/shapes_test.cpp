/*
 * Tests how Rectangle, Ellipse, Path and Viewbox are measured and drawn, on the MediaTest fixture.
 * Measurement tests call media::measure_shape and media::measure_viewbox directly, and once go
 * through layout::measure. Drawing tests put shapes on a canvas, render it and check single pixels
 * and render::counters(). path_data, stretch and stroke build the property values these tests
 * share. The dash test first asks Direct2D whether it leaves gaps between dashes and skips when it
 * does not.
 */
#include "xaml/media/shapes.h"

#include <gtest/gtest.h>

#include <limits>

#include "media_support.h"
#include "xaml/layout/measure.h"
#include "xaml/media/measures.h"
#include "xaml/types/geometry.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// A markup that fails to parse fails the test but still yields an empty PathData, so the
// expectations that follow keep running.
Value path_data(std::string_view markup) {
    auto data = geometry::parse_path_markup(markup);
    EXPECT_TRUE(data.ok()) << markup;
    return Value::geometry(std::make_shared<const Geometry>(Geometry{data.value_or(PathData{}), nullptr}));
}

Value stretch(std::uint8_t member) { return enum_value(EnumType::Stretch, member); }
// The Stretch members as these tests number them. stretch() passes them to enum_value unchecked.
constexpr std::uint8_t stretch_fill = 0, stretch_none = 1, stretch_uniform = 2;

// Sets both the brush and the thickness: the tests below expect no stroke when either is missing
// or the thickness is 0.
void stroke(const ElementPtr& shape, Color colour, double thickness) {
    set(shape, "Shape", "Stroke", solid(colour));
    set(shape, "Shape", "StrokeThickness", Value::number(thickness));
}

// Any alpha above zero counts, so antialiased edge pixels count as painted.
bool painted(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t y) { return pixel(p, x, y).a > 0; }

class ShapeMeasure : public MediaTest {};

TEST_F(ShapeMeasure, RectanglesAndEllipsesWantTheirStrokePathsTheirDataBounds) {
    const ElementPtr rectangle = make("Rectangle");
    EXPECT_EQ(media::measure_shape(rectangle, 100, 100), (Size{0, 0}));
    stroke(rectangle, red_colour, 2);
    EXPECT_EQ(media::measure_shape(rectangle, 100, 100), (Size{2, 2}));
    const ElementPtr ellipse = make("Ellipse");
    set(ellipse, "Shape", "StrokeThickness", Value::number(5));
    EXPECT_EQ(media::measure_shape(ellipse, 100, 100), (Size{0, 0})) << "no Stroke, no thickness";

    // Worked case for Uniform with thickness 4 in 104 x 100: the stroke comes off to leave 100 x
    // 96. The factors are 100 / 50 = 2 and 96 / 25 = 3.84, the smaller 2 gives 100 x 50, and the
    // stroke back on gives 104 x 54. With an infinite width only 40 / 25 = 1.6 applies, giving 80
    // x 40.
    struct Case {
        const char* data;
        std::uint8_t stretch;
        double thickness;  // with a Stroke when above 0
        Size available;
        Size desired;
        const char* what;
    } cases[] = {
        {"M 10,10 L 50,30", stretch_none, 0, {100, 100}, {50, 30}, "Stretch None wants the bounds' far corner"},
        {"M 10,10 L 50,30", stretch_none, 4, {100, 100}, {52, 32}, "plus half the stroke"},
        {"M 0,0 L 50,25", stretch_fill, 0, {100, 100}, {100, 100}, "Fill stretches each axis"},
        {"M 0,0 L 50,25", stretch_fill, 2, {100, 100}, {100, 100}, "the stroke within the space"},
        {"M 0,0 L 50,25", stretch_uniform, 4, {104, 100}, {104, 54}, "the stroke comes off before the factors"},
        {"M 0,0 L 50,25", stretch_uniform, 0, {100, 100}, {100, 50}, "Uniform keeps the proportions"},
        {"M 0,0 L 50,25", stretch_uniform, 0, {inf, 40}, {80, 40}, "an infinite side takes the other's factor"},
        {"M 0,0 L 50,25", stretch_uniform, 0, {inf, inf}, {50, 25}, "both infinite: the bounds' size"},
        {"M 0,5 L 40,5", stretch_fill, 0, {100, 100}, {100, 0}, "a flat line has no height to stretch"},
    };
    for (const Case& c : cases) {
        const ElementPtr path = make("Path");
        set(path, "Path", "Data", path_data(c.data));
        set(path, "Shape", "Stretch", stretch(c.stretch));
        // Cases of thickness 0 still get a thickness of 4 but no brush, so their expected sizes
        // also show that a thickness without a Stroke adds nothing.
        if (c.thickness > 0) stroke(path, red_colour, c.thickness);
        else set(path, "Shape", "StrokeThickness", Value::number(4));  // ignored without a Stroke
        EXPECT_EQ(media::measure_shape(path, c.available.width, c.available.height), c.desired) << c.what;
    }
    EXPECT_EQ(media::measure_shape(make("Path"), 100, 100), (Size{0, 0})) << "no Data";
}

// A 200 x 100 child in 100 x 100 under the default Stretch: the factor 0.5 gives 100 x 50. Through
// layout, Uniform in 300 x 60 picks the smaller of 1.5 and 0.6, giving 120 x 60.
TEST_F(ShapeMeasure, AViewboxWantsItsChildStretchedIntoTheSpace) {
    const ElementPtr viewbox = make("Viewbox");
    EXPECT_EQ(media::measure_viewbox(viewbox, 100, 100), (Size{0, 0}));
    Element::add_child(viewbox, sized(200, 100));
    EXPECT_EQ(media::measure_viewbox(viewbox, 100, 100), (Size{100, 50}));
    set(viewbox, "Viewbox", "Stretch", stretch(stretch_none));
    EXPECT_EQ(media::measure_viewbox(viewbox, 100, 100), (Size{200, 100}));
    set(viewbox, "Viewbox", "Stretch", stretch(stretch_fill));
    EXPECT_EQ(media::measure_viewbox(viewbox, 100, 100), (Size{100, 100}));
    // Through layout, with the arrange that keeps the scale for drawing.
    set(viewbox, "Viewbox", "Stretch", stretch(stretch_uniform));
    EXPECT_EQ(layout::measure(viewbox, 300, 60), (Size{120, 60}));
}

class ShapeDrawing : public MediaTest {};

TEST_F(ShapeDrawing, ARectanglesStrokeStaysInsideItsBoxAndRoundsItsCorners) {
    const ElementPtr root = canvas();
    const ElementPtr r = put(root, "Rectangle", 10, 10, 40, 40);
    set(r, "Shape", "Fill", solid(red_colour));
    set(r, "Rectangle", "RadiusX", Value::number(10));
    set(r, "Rectangle", "RadiusY", Value::number(10));
    // The framed box spans x 60 to 89 and y 10 to 29, so its 4-wide stroke covers columns 60 to 63
    // and 86 to 89 and rows 26 to 29.
    const ElementPtr framed = put(root, "Rectangle", 60, 10, 30, 20);
    stroke(framed, blue_colour, 4);
    const auto p = draw(root, 100, 60);

    const struct {
        std::uint32_t x, y;
        Bgra colour;
        const char* what;
    } expected[] = {
        // Rounded corners: the corner pixels are cut away, the sides reach the box.
        {10, 10, transparent, "corner"},
        {11, 11, transparent, "inside the corner's cut"},
        {49, 49, transparent, "opposite corner"},
        {30, 10, red, "top side"},
        {10, 30, red, "left side"},
        {49, 30, red, "right side"},
        {14, 14, red, "inside the corner's arc"},
        {9, 30, transparent, "left of the box"},
        {50, 30, transparent, "right of the box"},
        // A 4-wide stroke inside the 30 x 20 box: its outer edge on the box.
        {60, 20, blue, "left stroke, outer pixel"},
        {63, 20, blue, "left stroke, inner pixel"},
        {64, 20, transparent, "no fill"},
        {89, 20, blue, "right stroke"},
        {75, 29, blue, "bottom stroke"},
        {59, 20, transparent, "left of the framed box"},
        {90, 20, transparent, "right of the framed box"},
        {75, 30, transparent, "below the framed box"},
        {75, 9, transparent, "above the framed box"},
    };
    for (const auto& e : expected) EXPECT_EQ(pixel(p, e.x, e.y), e.colour) << e.what;
}

TEST_F(ShapeDrawing, AnEllipseReachesTheEdgesOfItsBoxAndNoFurther) {
    const ElementPtr root = canvas();
    const ElementPtr e = put(root, "Ellipse", 5, 5, 20, 10);
    set(e, "Shape", "Fill", solid(red_colour));
    stroke(e, blue_colour, 2);
    const auto p = draw(root, 30, 20);
    // Radii (9, 4) about (15, 10): the stroke's outer edge is the box.
    EXPECT_TRUE(painted(p, 5, 9));
    EXPECT_TRUE(painted(p, 24, 9));
    EXPECT_TRUE(painted(p, 14, 5));
    EXPECT_TRUE(painted(p, 14, 14));
    EXPECT_EQ(pixel(p, 15, 10), red);
    // The columns and rows just outside the 20 x 10 box at (5, 5) must stay clear, so the stroke
    // cannot spill past it.
    for (std::uint32_t y = 0; y < 20; ++y) {
        EXPECT_FALSE(painted(p, 4, y)) << y;
        EXPECT_FALSE(painted(p, 25, y)) << y;
    }
    for (std::uint32_t x = 0; x < 30; ++x) {
        EXPECT_FALSE(painted(p, x, 4)) << x;
        EXPECT_FALSE(painted(p, x, 15)) << x;
    }
    EXPECT_FALSE(painted(p, 5, 5)) << "the box's corner is outside the ellipse";
}

TEST_F(ShapeDrawing, APathStretchedUniformlyKeepsItselfAndItsStrokeInsideItsBox) {
    const ElementPtr root = canvas();
    const ElementPtr path = put(root, "Path", 10, 10, 100, 100);
    // A 20 x 10 rectangle scaled by 4.9 both ways (the smaller of 98 / 20
    // and 98 / 10), its top-left corner at (1, 1).
    set(path, "Path", "Data", path_data("M 10,10 L 30,10 L 30,20 L 10,20 Z"));
    set(path, "Shape", "Stretch", stretch(stretch_uniform));
    set(path, "Shape", "Fill", solid(red_colour));
    stroke(path, blue_colour, 2);
    const auto p = draw(root, 130, 130);
    EXPECT_TRUE(painted(p, 10, 11));    // the stroke at the box's left edge
    EXPECT_TRUE(painted(p, 109, 30));   // and at its right edge
    EXPECT_EQ(pixel(p, 100, 30), red);  // inside
    // The box spans 10 to 109 on both axes. Columns 9 and 110 and row 9 lie just outside it.
    for (std::uint32_t y = 0; y < 130; ++y) {
        EXPECT_FALSE(painted(p, 9, y)) << y;
        EXPECT_FALSE(painted(p, 110, y)) << y;
    }
    for (std::uint32_t x = 0; x < 130; ++x) {
        EXPECT_FALSE(painted(p, x, 9)) << x;
        EXPECT_FALSE(painted(p, x, 61)) << x;  // 1 + 10 x 4.9 + 1 = 51 high
    }
}

// thin has a brush but thickness 0, and filled has a thickness but no Stroke. Neither draws a
// stroke, and filled's fill still reaches its box's far corner (29, 9).
TEST_F(ShapeDrawing, AStrokeNeedsABrushAndAThicknessAndAFillWithoutOneCoversTheBox) {
    const ElementPtr root = canvas();
    const ElementPtr thin = put(root, "Rectangle", 0, 0, 10, 10);
    stroke(thin, blue_colour, 0);
    const ElementPtr filled = put(root, "Rectangle", 20, 0, 10, 10);
    set(filled, "Shape", "Fill", solid(red_colour));
    set(filled, "Shape", "StrokeThickness", Value::number(5));
    const auto p = draw(root, 30, 10);
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_FALSE(painted(p, x, 0)) << x;
    // One fill in all: thin has no Fill set, so only filled's fill is drawn.
    EXPECT_EQ(render::counters().fills, 1u);
    EXPECT_EQ(pixel(p, 20, 0), red);
    EXPECT_EQ(pixel(p, 29, 9), red);
}

// Fills that could change no pixel are not drawn: a Transparent fill, a
// brush of opacity 0, and a rectangle or ellipse with no area inside its
// stroke. The stroke of a flat rectangle still shows.
TEST_F(ShapeDrawing, FillsThatPaintNothingAreLeftOut) {
    Brush faded = *Brush::solid(red_colour);
    faded.opacity = 0;
    const ElementPtr root = canvas();
    put(root, "Rectangle", 0, 0, 10, 10);
    set(put(root, "Rectangle", 0, 0, 10, 10), "Shape", "Fill", solid({0, 255, 0, 0}));
    set(put(root, "Ellipse", 0, 0, 10, 10), "Shape", "Fill", Value::brush(std::make_shared<const Brush>(faded)));
    set(put(root, "Rectangle", 0, 0, 0, 0), "Shape", "Fill", solid(red_colour));
    set(put(root, "Ellipse", 0, 0, 10, 0), "Shape", "Fill", solid(red_colour));
    // A 2-wide stroke inside a 2-wide box leaves no area for the fill, so the fill is skipped
    // while the stroke paints the whole box.
    const ElementPtr outlined = put(root, "Rectangle", 0, 0, 2, 6);
    set(outlined, "Shape", "Fill", solid(red_colour));
    stroke(outlined, blue_colour, 2);
    const auto p = draw(root, 10, 10);
    EXPECT_EQ(render::counters().fills, 0u);
    EXPECT_EQ(pixel(p, 1, 3), blue) << "the stroke of a rectangle its stroke fills";
    EXPECT_EQ(pixel(p, 6, 6), transparent);
}

// Whether Direct2D leaves gaps between dashes (Wine 8 draws solid lines).
bool dashes_work() {
    const auto factory = render::Renderer::current()->factory;
    const float dashes[] = {1, 1};
    D2D1_STROKE_STYLE_PROPERTIES1 properties{};
    properties.dashStyle = D2D1_DASH_STYLE_CUSTOM;
    properties.miterLimit = 10;
    tlx::ComPtr<ID2D1StrokeStyle1> style;
    // A stroke style that cannot be made counts as not working, so the test skips rather than
    // fails.
    if (FAILED(factory->CreateStrokeStyle(properties, dashes, 2, style.put()))) return false;
    const auto p = raw_pixels(8, 4, [&](ID2D1DeviceContext* c, ID2D1Brush* brush) {
        c->DrawLine({0, 2}, {8, 2}, brush, 2, style.get());
    });
    // The width check guards against an empty result from raw_pixels before any pixel is read.
    return p.width == 8 && pixel(p, 0, 2).a == 255 && pixel(p, 2, 2).a == 0;
}

// With dash {2, 1} at thickness 3, columns 0 to 5 and 9 to 14 are painted and 6 to 8 and 15 to 17
// are clear. The columns checked are each run's ends and the start of the third dash at 18.
TEST_F(ShapeDrawing, DashesAreCountedInStrokeWidths) {
    if (!dashes_work()) GTEST_SKIP() << "dashed strokes are drawn solid here (Wine 8)";
    const ElementPtr root = canvas();
    const ElementPtr line = put(root, "Path", 0, 0, 40, 10);
    set(line, "Path", "Data", path_data("M 0,5 L 40,5"));
    stroke(line, blue_colour, 3);
    set(line, "Shape", "StrokeDashArray", Value::double_collection(DoubleCollection::from_list({2, 1})));
    set(line, "Shape", "StrokeDashOffset", Value::number(-1));  // counts as 0
    const auto p = draw(root, 40, 10);
    // Dashes 6 long, gaps 3 long, from x = 0.
    for (std::uint32_t x : {0u, 5u, 9u, 14u, 18u}) EXPECT_TRUE(painted(p, x, 5)) << x;
    for (std::uint32_t x : {6u, 8u, 15u, 17u}) EXPECT_FALSE(painted(p, x, 5)) << x;
}

}  // namespace
