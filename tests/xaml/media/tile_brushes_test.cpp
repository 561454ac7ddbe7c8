#include "xaml/media/tile_brushes.h"

#include <gtest/gtest.h>

#include "media_support.h"
#include "support/log_capture.h"
#include "xaml/render/device.h"
#include "xaml/types/geometry.h"

namespace {

using namespace xaml;
using namespace xaml::test;

constexpr std::uint8_t relative = 0, absolute = 1;
constexpr std::uint8_t tile_none = 0, flip_x = 1, flip_y = 2, flip_xy = 3, tile_tile = 4;
constexpr std::uint8_t fill = 0, no_stretch = 1, uniform = 2, uniform_to_fill = 3;

TileSettings tile(std::uint8_t stretch = fill, std::uint8_t mode = tile_none) {
    TileSettings t;
    t.stretch = stretch;
    t.tile_mode = mode;
    return t;
}

std::shared_ptr<const Geometry> rectangle(Rect r) {
    return std::make_shared<const Geometry>(Geometry{RectangleGeometry{0, 0, r}, nullptr});
}

std::shared_ptr<const Drawing> drawing(DrawingData data) { return std::make_shared<const Drawing>(Drawing{std::move(data)}); }

std::shared_ptr<const Drawing> filled_rect(Rect r, Color colour) {
    return drawing(GeometryDrawing{std::nullopt, Brush::solid(colour), rectangle(r)});
}

TEST(TileTransform, CentresTheScaledViewboxInTheViewport) {
    struct Case {
        double cw, ch;
        TileSettings tile;
        Rect bounds;
        Matrix matrix;
        Rect viewport;
        const char* what;
    } cases[] = {
        {40, 30, tile(), {10, 20, 100, 60}, {2.5, 0, 0, 2, 10, 20}, {10, 20, 100, 60}, "defaults stretch over the bounds"},
        {100, 50, tile(uniform), {0, 0, 200, 200}, {2, 0, 0, 2, 0, 50}, {0, 0, 200, 200}, "Uniform centres"},
        {100, 50, tile(uniform_to_fill), {0, 0, 200, 200}, {4, 0, 0, 4, -100, 0}, {0, 0, 200, 200}, "UniformToFill"},
        {10, 10, tile(no_stretch), {0, 0, 30, 20}, {1, 0, 0, 1, 10, 5}, {0, 0, 30, 20}, "None keeps the size"},
    };
    for (const Case& c : cases) {
        const auto placement = media::tile_transform(c.cw, c.ch, c.tile, c.bounds);
        ASSERT_TRUE(placement) << c.what;
        EXPECT_EQ(placement->matrix, c.matrix) << c.what;
        EXPECT_EQ(placement->viewport, c.viewport) << c.what;
    }

    // The alignment is not applied: Top still centres.
    TileSettings top = tile(uniform);
    top.alignment_y = 0;
    EXPECT_EQ(media::tile_transform(100, 50, top, {0, 0, 200, 200})->matrix.dy, 50);

    // Absolute units: a 2 x 2 viewport at (5, 5) showing the content's (1, 1, 2, 2).
    TileSettings fixed = tile();
    fixed.viewport = {5, 5, 2, 2};
    fixed.viewport_units = absolute;
    fixed.viewbox = {1, 1, 2, 2};
    fixed.viewbox_units = absolute;
    const auto placed = media::tile_transform(10, 10, fixed, {0, 0, 100, 100});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->matrix, (Matrix{1, 0, 0, 1, 4, 4}));

    // No area, no tile.
    TileSettings flat = tile();
    flat.viewport = {0, 0, 0, 1};
    EXPECT_FALSE(media::tile_transform(10, 10, flat, {0, 0, 100, 100}));
    TileSettings empty_box = tile();
    empty_box.viewbox = {0, 0, 1, 0};
    EXPECT_FALSE(media::tile_transform(10, 10, empty_box, {0, 0, 100, 100}));
}

TEST(DrawingBounds, AreThoseOfTheContentWithHalfAPenAround) {
    const auto square = rectangle({10, 10, 20, 20});
    Pen pen;
    pen.thickness = 4;
    EXPECT_EQ(media::drawing_content_bounds(*drawing(GeometryDrawing{pen, nullptr, square})), (Rect{8, 8, 24, 24}))
        << "a Pen without a brush still widens";
    EXPECT_EQ(media::drawing_content_bounds(*drawing(GeometryDrawing{std::nullopt, nullptr, square})),
              (Rect{10, 10, 20, 20}));
    EXPECT_EQ(media::drawing_content_bounds(*drawing(GeometryDrawing{})), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(media::drawing_content_bounds(*drawing(ImageDrawing{nullptr, {1, 2, 3, 4}})), (Rect{1, 2, 3, 4}));
    const auto group = drawing(DrawingGroup{{drawing(ImageDrawing{nullptr, {1, 2, 3, 4}}), filled_rect({-5, 3, 2, 20}, red_colour)},
                                            1,
                                            transform_of(ScaleTransform{10, 10, 0, 0}),
                                            nullptr});
    EXPECT_EQ(media::drawing_content_bounds(*group), (Rect{-5, 2, 9, 21})) << "transforms are not applied";
    EXPECT_EQ(media::drawing_content_bounds(*drawing(DrawingGroup{})), (Rect{0, 0, 0, 0}));

    EXPECT_EQ(media::transform_scale(*transform_of(ScaleTransform{2, 3, 7, 7})), (std::pair{2.0, 3.0}));
    const auto [rx, ry] = media::transform_scale(*transform_of(RotateTransform{90, 0, 0}));
    EXPECT_NEAR(rx, 1, 1e-12);
    EXPECT_NEAR(ry, 1, 1e-12);
}

class TileBrushes : public MediaTest {
protected:
    // A 200 x 200 Border at the origin painted with the brush, at the scale.
    render::RenderedPixels paint(const Value& brush, double w = 200, double h = 200, double scale = 1) {
        const ElementPtr root = canvas();
        const ElementPtr border = put(root, "Border", 0, 0, w, h);
        set(border, "Border", "Background", brush);
        return draw(root, w, h, scale);
    }

    std::shared_ptr<const ImageSource> png(const std::string& name, std::uint32_t w, std::uint32_t h, Bgra colour) {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(write_png(path, w, h, 96, colour));
        return named_image(path);
    }
};

// Whether an image brush shows transparency beyond its image inside its
// source rectangle (Wine 8 clamps the image's edge pixels instead).
bool image_brush_margins_work() {
    const auto p = raw_pixels(8, 8, [](ID2D1DeviceContext* c, ID2D1Brush*) {
        const std::uint32_t opaque[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
        const D2D1_BITMAP_PROPERTIES1 properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96, D2D1_BITMAP_OPTIONS_NONE, nullptr};
        tlx::ComPtr<ID2D1Bitmap1> bitmap;
        tlx::ComPtr<ID2D1ImageBrush> brush;
        if (FAILED(c->CreateBitmap({2, 2}, opaque, 8, properties, bitmap.put())) ||
            FAILED(c->CreateImageBrush(bitmap.get(),
                                       {{-2, -2, 4, 4}, D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP,
                                        D2D1_INTERPOLATION_MODE_NEAREST_NEIGHBOR},
                                       {1, D2D1::Matrix3x2F::Translation(1, 1)}, brush.put())))
            return;
        c->FillRectangle(D2D1::RectF(0, 0, 8, 8), brush.get());
    });
    return p.width == 8 && pixel(p, 3, 3).a == 255 && pixel(p, 7, 7).a == 0;
}

TEST_F(TileBrushes, TheModesChooseHowTheContentRepeats) {
    const auto bitmap = media::image_bitmap(*memory_image(4, 4, red), device_context(), std::nullopt);
    ASSERT_TRUE(bitmap);
    struct Case {
        std::uint8_t mode;
        D2D1_EXTEND_MODE x, y;
    } cases[] = {
        {tile_tile, D2D1_EXTEND_MODE_WRAP, D2D1_EXTEND_MODE_WRAP},
        // Every flip mirrors on both axes.
        {flip_x, D2D1_EXTEND_MODE_MIRROR, D2D1_EXTEND_MODE_MIRROR},
        {flip_y, D2D1_EXTEND_MODE_MIRROR, D2D1_EXTEND_MODE_MIRROR},
        {flip_xy, D2D1_EXTEND_MODE_MIRROR, D2D1_EXTEND_MODE_MIRROR},
        // Shown once over the whole area: the content covers it, plain clamping.
        {tile_none, D2D1_EXTEND_MODE_CLAMP, D2D1_EXTEND_MODE_CLAMP},
    };
    for (const Case& c : cases) {
        const auto brush = media::create_tile_brush(device_context(), bitmap.get(), 4, 4, tile(fill, c.mode),
                                                    {0, 0, 40, 20}, 0.5, true);
        tlx::ComPtr<ID2D1BitmapBrush1> plain;
        ASSERT_TRUE(brush && SUCCEEDED(brush->QueryInterface(__uuidof(ID2D1BitmapBrush1), plain.put_void())));
        EXPECT_EQ(plain->GetExtendModeX(), c.x) << int(c.mode);
        EXPECT_EQ(plain->GetExtendModeY(), c.y) << int(c.mode);
        EXPECT_EQ(plain->GetInterpolationMode1(), D2D1_INTERPOLATION_MODE_LINEAR);
        EXPECT_FLOAT_EQ(plain->GetOpacity(), 0.5f);
        D2D1_MATRIX_3X2_F m;
        plain->GetTransform(&m);
        EXPECT_FLOAT_EQ(m._11, 10);
        EXPECT_FLOAT_EQ(m._22, 5);
    }
}

TEST_F(TileBrushes, ContentShownOnceAndSmallerThanTheAreaIsClampedToATransparentMargin) {
    // A 100 x 50 image, Uniform in 200 x 200: rows 50 to 149 show it.
    const auto image = png("wide.png", 100, 50, red);
    const auto bitmap = media::image_bitmap(*image, device_context(), std::nullopt);
    ASSERT_TRUE(bitmap);
    const auto brush =
        media::create_tile_brush(device_context(), bitmap.get(), 100, 50, tile(uniform), {0, 0, 200, 200}, 1, true);
    tlx::ComPtr<ID2D1ImageBrush> clipped;
    ASSERT_TRUE(brush && SUCCEEDED(brush->QueryInterface(__uuidof(ID2D1ImageBrush), clipped.put_void())))
        << "not the plain brush, whose clamping would smear the edge rows";
    D2D1_RECT_F source;
    clipped->GetSourceRectangle(&source);
    const D2D1_SIZE_F dips = bitmap->GetSize();
    EXPECT_FLOAT_EQ(source.left, -2);
    EXPECT_FLOAT_EQ(source.top, -2);
    EXPECT_FLOAT_EQ(source.right, dips.width + 2);
    EXPECT_FLOAT_EQ(source.bottom, dips.height + 2);
    EXPECT_EQ(clipped->GetExtendModeX(), D2D1_EXTEND_MODE_CLAMP);
    EXPECT_EQ(clipped->GetExtendModeY(), D2D1_EXTEND_MODE_CLAMP);
    D2D1_MATRIX_3X2_F m;
    clipped->GetTransform(&m);
    // The margin's corner (-2, -2) of the content lands 4 units up and left
    // of the placed content's corner (0, 50).
    EXPECT_NEAR(m._31, -4, 0.01);
    EXPECT_NEAR(m._32, 46, 0.01);
}

TEST_F(TileBrushes, AnImageShownOnceUniformlyLeavesTheRowsBesideItClear) {
    if (!image_brush_margins_work()) GTEST_SKIP() << "image brushes clamp their image's edge pixels here (Wine 8)";
    const auto image = png("wide.png", 100, 50, red);
    TileSettings settings = tile(uniform);
    settings.alignment_y = 0;  // Top: not applied
    const auto p = paint(brush_value(ImageBrush{image, settings}));
    for (std::uint32_t y : {0u, 49u, 150u, 199u}) EXPECT_EQ(pixel(p, 100, y), transparent) << y;
    for (std::uint32_t y : {50u, 100u, 149u}) EXPECT_EQ(pixel(p, 100, y), red) << y;
}

TEST_F(TileBrushes, AViewportSmallerThanTheAreaShowsNothingOutsideIt) {
    if (!image_brush_margins_work() || !command_lists_work())
        GTEST_SKIP() << "image brushes clamp their image's edge pixels and command lists cannot be closed here (Wine 8)";
    // The image stretched over the viewport (50, 50, 100, 100) of a 200 x
    // 200 area: it is cut there, not smeared beyond it.
    TileSettings settings = tile();
    settings.viewport = {0.25, 0.25, 0.5, 0.5};
    settings.viewbox = {0.25, 0, 0.5, 1};  // the middle half of the image
    const auto p = paint(brush_value(ImageBrush{png("square.png", 40, 40, red), settings}));
    for (std::uint32_t at : {0u, 49u, 150u, 199u}) {
        EXPECT_EQ(pixel(p, at, 100), transparent) << at;
        EXPECT_EQ(pixel(p, 100, at), transparent) << at;
    }
    EXPECT_EQ(pixel(p, 50, 100), red);
    EXPECT_EQ(pixel(p, 149, 149), red);
}

TEST_F(TileBrushes, AnImageBrushFillsAndIsAskedForAtTheSizeItIsShown) {
    const auto image = png("icon.png", 256, 256, green);
    auto p = paint(brush_value(ImageBrush{image, tile()}), 32, 32);
    EXPECT_EQ(pixel(p, 0, 0), green);
    EXPECT_EQ(pixel(p, 31, 31), green);
    EXPECT_EQ(media::decoded_cache_use().bytes, 32u * 32 * 4) << "decoded at 32 x 32 for a 32 x 32 fill";
    // At twice the scale, twice the pixels.
    paint(brush_value(ImageBrush{image, tile()}), 32, 32, 2);
    EXPECT_EQ(media::decoded_cache_use().bytes, 32u * 32 * 4 + 64u * 64 * 4);
    // A brush Transform that doubles the content asks for more, too.
    media::reset_for_tests();
    paint(brush_value(ImageBrush{image, tile()}, 1, transform_of(ScaleTransform{2, 2, 0, 0})), 32, 32);
    EXPECT_EQ(media::decoded_cache_use().bytes, 64u * 64 * 4);

    // Repeated: a 2 x 2 tile of red and blue columns every 2 units.
    std::vector<std::uint8_t> columns = {0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    const auto pixels = std::make_shared<std::vector<std::uint8_t>>(columns);
    TileSettings repeat = tile(fill, tile_tile);
    repeat.viewport = {0, 0, 2, 2};
    repeat.viewport_units = absolute;
    p = paint(brush_value(ImageBrush{ImageSource::from_pixels(PixelImage{2, 2, 96, pixels}), repeat}), 10, 4);
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(pixel(p, x, 3), x % 2 ? blue : red) << x;

    // Nothing to show, no brush.
    EXPECT_EQ(pixel(paint(brush_value(ImageBrush{named_image(dir_.file("none.png")), tile()}), 8, 8), 4, 4),
              transparent);
}

TEST_F(TileBrushes, ADrawingIsDrawnAtTheResolutionItIsShownAndNoLargerThanTheFill) {
    // Content 10,000 units wide stretched over a 100 x 20 area: drawn at
    // what the area shows, not 4096 pixels wide.
    const auto wide = filled_rect({0, 0, 10000, 10}, red_colour);
    auto p = paint(brush_value(DrawingBrush{wide, tile()}), 100, 20);
    EXPECT_EQ(pixel(p, 50, 10), red);
    EXPECT_EQ(media::counters().drawing_rasters, 1u);
    EXPECT_LE(media::counters().drawing_raster_pixels, 100u * 20);

    // Shown once and unstretched, only the part inside the area is drawn.
    media::counters() = {};
    p = paint(brush_value(DrawingBrush{wide, tile(no_stretch)}), 100, 20);
    EXPECT_LE(media::counters().drawing_raster_pixels, 100u * 20);

    // At scale 1.5 a 10 x 10 drawing over a 10 x 10 area is drawn with 15 x
    // 15 pixels: sharp, not enlarged.
    media::counters() = {};
    const auto halves = drawing(DrawingGroup{{filled_rect({0, 0, 4, 10}, blue_colour), filled_rect({4, 0, 6, 10}, red_colour)}, 1, nullptr, nullptr});
    p = paint(brush_value(DrawingBrush{halves, tile()}), 10, 10, 1.5);
    EXPECT_EQ(media::counters().drawing_raster_pixels, 15u * 15);
    EXPECT_EQ(pixel(p, 5, 7), blue);
    EXPECT_EQ(pixel(p, 6, 7), red);

    // Content at a half-unit offset keeps it: (0.5, 0.5, 10, 10) is drawn
    // into 11 x 11 pixels from the origin.
    media::counters() = {};
    p = paint(brush_value(DrawingBrush{filled_rect({0.5, 0.5, 10, 10}, red_colour), tile()}), 10, 10);
    EXPECT_EQ(media::counters().drawing_raster_pixels, 11u * 11);
    EXPECT_EQ(pixel(p, 5, 5), red);

    // An area wider than 4096 pixels gets a bitmap of 4096, stretched: the
    // content is not cut off.
    media::counters() = {};
    p = paint(brush_value(DrawingBrush{filled_rect({0, 0, 100, 1}, red_colour), tile()}), 5000, 2);
    EXPECT_EQ(media::counters().drawing_raster_pixels, 4096u * 2);
    EXPECT_EQ(pixel(p, 4999, 1), red);

    // Repeated, the whole content is drawn, at most as large as the area.
    media::counters() = {};
    TileSettings repeat = tile(fill, tile_tile);
    repeat.viewport = {0, 0, 0.5, 1};
    p = paint(brush_value(DrawingBrush{wide, repeat}), 100, 20);
    EXPECT_LE(media::counters().drawing_raster_pixels, 100u * 20);
    EXPECT_EQ(pixel(p, 75, 10), red);
}

TEST_F(TileBrushes, ADrawingsImagesAreDecodedAtTheSizeTheyAreShown) {
    const auto image = png("big.png", 256, 256, blue);
    const auto pictured = drawing(ImageDrawing{image, {0, 0, 16, 16}});
    const auto p = paint(brush_value(DrawingBrush{pictured, tile()}), 16, 16);
    EXPECT_EQ(pixel(p, 8, 8), blue);
    EXPECT_EQ(media::decoded_cache_use().bytes, 16u * 16 * 4);
    // A Pen's geometry without a pen brush draws nothing but still counts.
    Pen pen;
    pen.thickness = 4;
    const auto outline = drawing(GeometryDrawing{pen, nullptr, rectangle({0, 0, 10, 10})});
    EXPECT_EQ(pixel(paint(brush_value(DrawingBrush{outline, tile()}), 14, 14), 7, 7), transparent);
}


// A picture of four columns, red, green, blue and white; the Viewbox takes
// the first three, each shown 10 units wide, and the tiles repeat that, not
// the whole picture.
TEST_F(TileBrushes, RepeatedTilesShowWhatTheViewboxSelects) {
    const Bgra white{255, 255, 255, 255};
    const auto columns = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
        0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255});
    const auto image = ImageSource::from_pixels(PixelImage{4, 1, 96, columns});
    struct Case {
        std::uint8_t mode;
        std::vector<Bgra> tiles;  // the column colours from x 0 on
    } cases[] = {
        {tile_tile, {red, green, blue, red, green, blue, red, green, blue}},
        {flip_x, {red, green, blue, blue, green, red, red, green, blue}},
    };
    for (const Case& c : cases) {
        for (const bool relative_viewbox : {false, true}) {
            TileSettings settings = tile(fill, c.mode);
            settings.viewbox = relative_viewbox ? Rect{0, 0, 0.75, 1} : Rect{0, 0, 3, 1};
            settings.viewbox_units = relative_viewbox ? relative : absolute;
            settings.viewport = {0, 0, 30, 10};
            settings.viewport_units = absolute;
            const auto p = paint(brush_value(ImageBrush{image, settings}), 90, 10);
            for (std::uint32_t i = 0; i < c.tiles.size(); ++i) {
                EXPECT_TRUE(close_to(pixel(p, 10 * i + 4, 5), c.tiles[i], 16))
                    << int(c.mode) << " " << relative_viewbox << ": column " << i;
                EXPECT_FALSE(close_to(pixel(p, 10 * i + 5, 5), white, 40)) << int(c.mode) << ": column " << i;
            }
        }
    }
    // A drawing's Viewbox likewise: the left half of a red and blue drawing.
    const auto halves = drawing(DrawingGroup{{filled_rect({0, 0, 10, 10}, red_colour), filled_rect({10, 0, 10, 10}, blue_colour)},
                                            1, nullptr, nullptr});
    TileSettings left = tile(fill, tile_tile);
    left.viewbox = {0, 0, 0.5, 1};
    left.viewport = {0, 0, 10, 10};
    left.viewport_units = absolute;
    const auto p = paint(brush_value(DrawingBrush{halves, left}), 40, 10);
    for (std::uint32_t x : {2u, 7u, 12u, 17u, 25u, 37u}) EXPECT_EQ(pixel(p, x, 5), red) << x;
}

// A drawing of two squares side by side, each painted with the
// DrawingBrush of the level below (the second one `other` in size), down
// to a red square: through resources each level can use the one below
// twice, so drawing it naively takes 2^levels pictures.
std::shared_ptr<const Drawing> nested_brushes(int levels, Rect other = {10, 0, 10, 10}) {
    auto level = filled_rect({0, 0, 10, 10}, red_colour);
    for (int k = 0; k < levels; ++k) {
        auto brush = std::make_shared<Brush>();
        brush->data = DrawingBrush{level, tile()};
        level = drawing(DrawingGroup{{drawing(GeometryDrawing{std::nullopt, brush, rectangle({0, 0, 10, 10})}),
                                      drawing(GeometryDrawing{std::nullopt, brush, rectangle(other)})},
                                     1, nullptr, nullptr});
    }
    return level;
}

// Drawing groups `levels` deep, each holding the one below twice.
std::shared_ptr<const Drawing> doubled_drawing_groups(int levels) {
    auto level = filled_rect({0, 0, 10, 10}, red_colour);
    for (int k = 0; k < levels; ++k) level = drawing(DrawingGroup{{level, level}, 1, nullptr, nullptr});
    return level;
}

// Each nested brush is drawn once in a frame however often its level is
// used, so six levels take seven pictures, not 127.
TEST_F(TileBrushes, ANestedDrawingBrushIsDrawnOncePerFrame) {
    const Value brush = brush_value(DrawingBrush{nested_brushes(6), tile()});
    tests::LogCapture log;
    for (int frame = 1; frame <= 2; ++frame) {
        const auto p = paint(brush, 40, 20);
        EXPECT_EQ(pixel(p, 5, 5), red);
        EXPECT_EQ(pixel(p, 35, 15), red);
        EXPECT_EQ(media::counters().drawing_rasters, 7u * frame);
    }
    // The same brush on ten elements of one frame: one picture.
    media::counters() = {};
    const ElementPtr root = canvas();
    const Value square = brush_value(DrawingBrush{filled_rect({0, 0, 10, 10}, blue_colour), tile()});
    for (int i = 0; i < 10; ++i) set(put(root, "Border", 10 * i, 0, 10, 10), "Border", "Background", square);
    EXPECT_EQ(pixel(draw(root, 100, 10), 95, 5), blue);
    EXPECT_EQ(media::counters().drawing_rasters, 1u);
    EXPECT_TRUE(log.take().empty());
}

// Pictures are drawn on device contexts the renderer keeps, not on a new
// render target each (which under Wine costs more than the drawing): one
// brush's picture drawn in five frames makes one context; a device reset
// lets it go with the renderer.
TEST_F(TileBrushes, PicturesAreDrawnOnContextsKeptAcrossFrames) {
    const ElementPtr root = canvas();
    set(put(root, "Border", 0, 0, 20, 10), "Border", "Background",
        brush_value(DrawingBrush{filled_rect({0, 0, 10, 10}, blue_colour), tile()}));
    render::reset_device();  // none kept from earlier tests
    media::counters() = {};
    for (int frame = 1; frame <= 5; ++frame) EXPECT_EQ(pixel(draw(root, 20, 10), 15, 5), blue) << frame;
    EXPECT_EQ(media::counters().drawing_rasters, 5u);
    EXPECT_EQ(media::counters().picture_contexts, 1u);

    render::reset_device();
    EXPECT_EQ(pixel(draw(root, 20, 10), 15, 5), blue);
    EXPECT_EQ(media::counters().picture_contexts, 2u) << "made again on the new device";

    // Brushes nested seven deep draw seven pictures at once, each on a
    // context of its own; the next frame reuses those kept.
    media::counters() = {};
    const Value nested = brush_value(DrawingBrush{nested_brushes(6), tile()});
    EXPECT_EQ(pixel(paint(nested, 40, 20), 35, 15), red);
    const std::uint64_t first = media::counters().picture_contexts;
    EXPECT_GE(first, 6u);
    EXPECT_EQ(render::Renderer::current()->spare_contexts.size(), 4u) << "at most four kept";
    EXPECT_EQ(pixel(paint(nested, 40, 20), 35, 15), red);
    EXPECT_LT(media::counters().picture_contexts - first, first);
}

// Drawings that would take 2^16 pictures, or 2^40 steps: the work of one
// brush is bounded (brushes nested 8 deep, 64 pictures, 4096 steps), the
// frame ends, and the rest is left out with one warning per drawing.
TEST_F(TileBrushes, TheWorkOfOneDrawingBrushIsBounded) {
    struct Case {
        const char* what;
        std::shared_ptr<const Drawing> content;
    } cases[] = {
        {"brushes nested 16 deep", nested_brushes(16)},
        {"levels of two sizes, which no picture serves twice", nested_brushes(7, {10, 0, 7, 9})},
        {"groups 40 deep, each holding the next twice", doubled_drawing_groups(40)},
    };
    for (const Case& c : cases) {
        media::counters() = {};
        tests::LogCapture log;
        const Value brush = brush_value(DrawingBrush{c.content, tile()});
        for (int frame = 0; frame < 2; ++frame) paint(brush, 40, 20);
        EXPECT_LE(media::counters().drawing_rasters, 2u * 64) << c.what;
        EXPECT_LE(media::counters().drawing_raster_pixels, 2u * 2 * 4096 * 4096) << c.what;
        const auto lines = log.take();
        EXPECT_EQ(lines.size(), 1u) << c.what << ": once for two frames";
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind("Warning: DrawingBrush: a drawing needs more work than one brush may do", 0), 0u)
                << line;
    }
}

// An inner brush drawn into the outer brush's picture at 4 pixels a unit
// is drawn at 4 pixels a unit too, not at the window's 1: a stripe 0.3
// units tall shows as a row of pixels.
TEST_F(TileBrushes, ANestedBrushIsDrawnAtTheResolutionOfThePictureItIsDrawnInto) {
    const auto striped = drawing(DrawingGroup{{filled_rect({0, 0, 10, 10}, red_colour),
                                              filled_rect({0, 0, 10, 0.3}, blue_colour)},
                                             1, nullptr, nullptr});
    auto inner = std::make_shared<Brush>();
    inner->data = DrawingBrush{striped, tile()};
    const auto outer = drawing(GeometryDrawing{std::nullopt, inner, rectangle({0, 0, 10, 10})});
    const auto p = paint(brush_value(DrawingBrush{outer, tile()}), 40, 40);
    EXPECT_EQ(media::counters().drawing_raster_pixels, 40u * 40 + 40u * 40);
    EXPECT_EQ(pixel(p, 20, 0), blue);
    EXPECT_EQ(pixel(p, 20, 2), red);
}

}  // namespace
