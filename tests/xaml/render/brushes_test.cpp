// Solid and gradient brushes read back as pixels: colours and opacity,
// relative and absolute gradient ends, spread methods and brush transforms.

#include <gtest/gtest.h>

#include "render_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Each paint builds a new canvas holding one Border, so cases share no elements.
class RenderBrushes : public RenderTest {
protected:
    // A 100 x 10 Border at the origin painted with the brush.
    render::RenderedPixels paint(const Value& brush, double w = 100, double h = 10) {
        const ElementPtr root = canvas();
        const ElementPtr border = put(root, "Border", 0, 0, w, h);
        set(border, "Border", "Background", brush);
        return draw(root, w, h);
    }
};

// Builds a two-stop red-to-blue gradient. As the tests use it, mapping 0 places the ends relative
// to the painted box and 1 in absolute units. Spread 0 pads past the ends, 1 reflects and 2
// repeats.
LinearGradientBrush red_to_blue(Point start, Point end, std::uint8_t mapping = 0, std::uint8_t spread = 0) {
    LinearGradientBrush b;
    b.start = start;
    b.end = end;
    b.mapping_mode = mapping;
    b.spread_method = spread;
    b.stops = {{0, red_colour}, {1, blue_colour}};
    return b;
}

// ARGB 128,255,0,0 is half-covered red; premultiplied, it reads B 0, G 0, R 128, A 128. Opaque red
// at brush opacity 0.5 gives the same, within one step of rounding.
TEST_F(RenderBrushes, SolidColoursAndOpacityArePremultiplied) {
    EXPECT_EQ(pixel(paint(solid({128, 255, 0, 0})), 50, 5), (Bgra{0, 0, 128, 128}));
    EXPECT_TRUE(close_to(pixel(paint(brush_value(SolidBrush{red_colour}, 0.5)), 50, 5), Bgra{0, 0, 128, 128}, 1));
}

TEST_F(RenderBrushes, ALinearGradientHasItsEndColoursAtItsEnds) {
    // Relative ends (0,0)–(1,0) span the whole 100-pixel width, so pixel 0 is red and pixel 99 is
    // blue.
    const auto p = paint(brush_value(red_to_blue({0, 0}, {1, 0})));
    EXPECT_TRUE(close_to(pixel(p, 0, 5), red, 8)) << "start";
    EXPECT_TRUE(close_to(pixel(p, 99, 5), blue, 8)) << "end";
    const Bgra middle = pixel(p, 50, 5);
    EXPECT_GT(middle.r, 90);
    EXPECT_GT(middle.b, 90);

    // Absolute (0,0)-(1,1): everything beyond the first logical unit is the
    // end colour.
    const auto absolute = paint(brush_value(red_to_blue({0, 0}, {1, 1}, 1)));
    EXPECT_EQ(pixel(absolute, 50, 5), blue);
}

TEST_F(RenderBrushes, SpreadMethodsPadReflectOrRepeatBeyondTheEnds) {
    if (!gradient_extend_modes_work()) GTEST_SKIP() << "gradients always stop at their end colours here (Wine 8)";
    struct Case {
        std::uint8_t spread;
        Bgra at_10, at_19;  // 1.05 and 1.95 gradient lengths from the start
    } cases[] = {
        {0, blue, blue},  // Pad
        {1, blue, red},   // Reflect: 0.95, 0.05
        {2, red, blue},   // Repeat: 0.05, 0.95
    };
    // The gradient spans 10 absolute pixels. Pixel 10 is sampled at its centre 10.5, which is 1.05
    // lengths from the start, and pixel 19 at 1.95.
    for (const Case& c : cases) {
        const auto p = paint(brush_value(red_to_blue({0, 0}, {10, 0}, 1, c.spread)));
        EXPECT_TRUE(close_to(pixel(p, 10, 5), c.at_10, 40)) << int(c.spread);
        EXPECT_TRUE(close_to(pixel(p, 19, 5), c.at_19, 40)) << int(c.spread);
    }
}

TEST_F(RenderBrushes, ABrushTransformTurnsTheGradient) {
    // A horizontal gradient over a 10 x 10 square turned a quarter about
    // its centre runs from top to bottom.
    const auto p = paint(brush_value(red_to_blue({0, 0}, {1, 0}), 1,
                                     transform_of(RotateTransform{90, 5, 5})),
                         10, 10);
    EXPECT_TRUE(close_to(pixel(p, 5, 0), red, 40)) << "top";
    EXPECT_TRUE(close_to(pixel(p, 5, 9), blue, 40)) << "bottom";
    EXPECT_TRUE(close_to(pixel(p, 0, 5), pixel(p, 9, 5), 4)) << "left and right alike";
}

// The default radial gradient on a 200 × 100 box has radii 100 and 50. Points 50 pixels right of
// the centre and 25 below it are both halfway out, so their colours match.
TEST_F(RenderBrushes, ARadialGradientIsCentredOnItsBounds) {
    RadialGradientBrush b;
    b.stops = {{0, red_colour}, {1, blue_colour}};
    const auto p = paint(brush_value(b), 200, 100);
    EXPECT_TRUE(close_to(pixel(p, 100, 50), red, 8)) << "centre";
    EXPECT_EQ(pixel(p, 0, 0), blue) << "corner, beyond the radii";
    EXPECT_TRUE(close_to(pixel(p, 150, 50), pixel(p, 100, 75), 12)) << "radii half the width and half the height";
}

TEST_F(RenderBrushes, TileBrushesComeFromTheImagesArea) {
    // Static, so the captureless hook can record the bounds it was offered.
    static Rect offered;
    const Value tile = brush_value(ImageBrush{ImageSource::from_path("C:\\tile.png"), {}});
    EXPECT_EQ(pixel(paint(tile, 20, 10), 5, 5), transparent) << "none without the images area";
    render::Hooks hooks;
    hooks.create_tile_brush = [](ID2D1DeviceContext* context, const Brush&, const Rect& bounds) {
        offered = bounds;
        tlx::ComPtr<ID2D1SolidColorBrush> s;
        context->CreateSolidColorBrush(D2D1::ColorF(0, 1, 0, 1), s.put());
        return tlx::ComPtr<ID2D1Brush>::share(s.get());
    };
    // Once set, the hook supplies the tile brush and receives the Border's 20 × 10 box as its
    // bounds.
    render::set_hooks(hooks);
    EXPECT_EQ(pixel(paint(tile, 20, 10), 5, 5), green);
    EXPECT_EQ(offered, (Rect{0, 0, 20, 10}));
}

}  // namespace
