// Each element kind's own drawing, read back as pixels: Borders and their
// rounded figures, Panels, drop-shadow chromes, clips, mirrors, Images and
// the kinds other areas draw; and transformed elements where their matrices
// put them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render_support.h"
#include "xaml/render/border_geometry.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Shares the RenderTest fixture from the support header. The tests below reset
// `render::counters()` wherever a count must cover one frame only.
class RenderDraw : public RenderTest {};

TEST_F(RenderDraw, ABorderThickerThanItsBoxIsAllBorder) {
    const ElementPtr root = canvas();
    // Each side is 6 thick on a 10 x 10 box, so left plus right (12) and top plus bottom (12) both
    // exceed the box. No inner area is left for the red background, and every pixel below must be
    // blue.
    const ElementPtr border = swatch(root, 0, 0, 10, 10, red_colour);
    set(border, "Border", "BorderBrush", solid(blue_colour));
    set(border, "Border", "BorderThickness", Value::thickness({6, 6, 6, 6}));
    const auto p = draw(root, 10, 10);
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x) ASSERT_EQ(pixel(p, x, y), blue) << x << ", " << y;
    EXPECT_EQ(render::counters().fills, 2u) << "the empty background, then the top and bottom sides in one fill";
}

// The sides are one fill: where they overlap a see-through brush paints
// once, as it does where they do not.
TEST_F(RenderDraw, OverlappingSidesOfASeeThroughBorderPaintOnce) {
    // A plain Border with no background, so the one fill counted below is the sides alone.
    const ElementPtr root = canvas();
    const ElementPtr border = put(root, "Border", 0, 0, 10, 10);
    set(border, "Border", "BorderBrush", solid({0x80, 0, 0, 0xFF}));
    set(border, "Border", "BorderThickness", Value::thickness({1, 6, 1, 6}));
    // Top and bottom are 6 each on a 10-high box, so rows 4 and 5 lie under both. A half-alpha
    // blue painted twice there would reach about 0xC0 alpha instead of 0x80.
    const auto p = draw(root, 10, 10);
    // Row 0 lies under the top side only, so this pixel is the single-coverage reference.
    const Bgra once = pixel(p, 5, 0);
    EXPECT_TRUE(close_to(once, Bgra{0x80, 0, 0, 0x80})) << "half-covered blue";
    EXPECT_EQ(pixel(p, 5, 5), once) << "where the top and bottom sides overlap";
    EXPECT_EQ(render::counters().fills, 1u);
}

TEST_F(RenderDraw, BorderSidesSurroundTheBackground) {
    const ElementPtr root = canvas();
    // The thickness is given as left 1, top 2, right 3, bottom 4. The pixel checks trace that
    // order: columns 0 and 17..19 are blue on a 20-wide box, and rows 0..1 and 8..11 on a 12-high
    // one.
    const ElementPtr border = swatch(root, 0, 0, 20, 12, red_colour);
    set(border, "Border", "BorderBrush", solid(blue_colour));
    set(border, "Border", "BorderThickness", Value::thickness({1, 2, 3, 4}));
    const auto p = draw(root, 20, 12);
    EXPECT_EQ(pixel(p, 0, 5), blue);
    EXPECT_EQ(pixel(p, 1, 5), red);
    EXPECT_EQ(pixel(p, 16, 5), red);
    EXPECT_EQ(pixel(p, 17, 5), blue);
    EXPECT_EQ(pixel(p, 5, 1), blue);
    EXPECT_EQ(pixel(p, 5, 2), red);
    EXPECT_EQ(pixel(p, 5, 7), red);
    EXPECT_EQ(pixel(p, 5, 8), blue);

    set(border, "Border", "BorderThickness", Value::thickness({0, 0, 0, 0}));
    // Reset so the count below covers only the frame without a border.
    render::counters() = {};
    const auto plain = draw(root, 20, 12);
    EXPECT_EQ(pixel(plain, 0, 0), red) << "no border without thickness";
    EXPECT_EQ(render::counters().fills, 1u);
}

// A Transparent background (what makes an area hit-testable) or border,
// and a brush of opacity 0, could change no pixel: no fill is drawn.
TEST_F(RenderDraw, BrushesThatPaintNothingAreNotFilled) {
    // A copy of a solid red brush whose opacity is forced to 0, so its colour is opaque but
    // nothing can show.
    Brush faded = *Brush::solid(red_colour);
    faded.opacity = 0;
    // Alpha comes first in these colours, so this white has alpha 0: fully transparent.
    const Value clear = solid({0, 255, 255, 255});
    const ElementPtr root = canvas();
    const ElementPtr panel = put(root, "Canvas", 0, 0, 20, 20);
    set(panel, "Panel", "Background", clear);
    const ElementPtr border = put(root, "Border", 0, 0, 20, 20);
    set(border, "Border", "Background", Value::brush(std::make_shared<const Brush>(faded)));
    set(border, "Border", "BorderBrush", clear);
    set(border, "Border", "BorderThickness", Value::thickness({1, 1, 1, 1}));
    // The rounded case takes the figure path rather than rectangle sides. Both drawing paths must
    // skip see-through brushes.
    const ElementPtr round = put(root, "Border", 0, 0, 20, 20);
    set(round, "Border", "CornerRadius", Value::corner_radius({4, 4, 4, 4}));
    set(round, "Border", "Background", clear);
    set(round, "Border", "BorderBrush", clear);
    set(round, "Border", "BorderThickness", Value::thickness({2, 2, 2, 2}));
    const auto p = draw(root, 20, 20);
    EXPECT_EQ(render::counters().fills, 0u);
    EXPECT_EQ(pixel(p, 10, 10), transparent);

    set(round, "Border", "Background", solid(red_colour));
    render::counters() = {};
    // Once one brush can change pixels, only that fill is drawn; the still-transparent ring adds
    // none.
    EXPECT_EQ(pixel(draw(root, 20, 20), 10, 10), red);
    EXPECT_EQ(render::counters().fills, 1u) << "the background alone";
}

TEST_F(RenderDraw, RoundedCornersLeaveTheCornerEmpty) {
    const ElementPtr root = canvas();
    // Corner radii run top-left, top-right, bottom-right, bottom-left. Here the last one is 0,
    // which is why (0, 39) stays square while the other three corners are cut away.
    const ElementPtr border = swatch(root, 0, 0, 40, 40, red_colour);
    set(border, "Border", "CornerRadius", Value::corner_radius({12, 12, 12, 0}));
    set(border, "Border", "BorderBrush", solid(blue_colour));
    set(border, "Border", "BorderThickness", Value::thickness({2, 2, 2, 2}));
    const auto p = draw(root, 40, 40);
    EXPECT_EQ(pixel(p, 0, 0), transparent) << "rounded top-left";
    EXPECT_EQ(pixel(p, 39, 39), transparent) << "rounded bottom-right";
    EXPECT_EQ(pixel(p, 0, 39), blue) << "square bottom-left";
    EXPECT_EQ(pixel(p, 20, 0), blue) << "the ring";
    EXPECT_EQ(pixel(p, 20, 20), red) << "the background inside";
    EXPECT_EQ(render::counters().fills, 2u) << "one background figure and one ring";

    // The smallest rounding still takes the figures: two fills, not a
    // background and four sides.
    set(border, "Border", "CornerRadius", Value::corner_radius({0, 0, 0, 0.001}));
    // Even a radius of 0.001 on a single corner counts as rounded and yields a background figure
    // and a ring.
    render::counters() = {};
    draw(root, 40, 40);
    EXPECT_EQ(render::counters().fills, 2u);
    set(border, "Border", "CornerRadius", Value::corner_radius({0, 0, 0, 0}));
    // With every radius 0 the count is still 2, but made of the rectangle background plus one fill
    // for all four sides.
    render::counters() = {};
    draw(root, 40, 40);
    EXPECT_EQ(render::counters().fills, 2u) << "the background, then the four sides in one fill";
}

// A Border's figures are path geometries; one drawn again unchanged is
// drawn with the geometries made the first time, frame after frame, and a
// changed one makes only its own new ones. Each made geometry costs Wine's
// Direct2D memory it never gives back, so this bounds what a bar that draws
// all day holds.
TEST_F(RenderDraw, AnUnchangedBorderIsDrawnWithTheFiguresMadeBefore) {
    // Clears figures left by earlier tests, so this test's first frame must make every figure it
    // uses.
    render::clear_figure_cache();
    const ElementPtr root = canvas();
    const ElementPtr round = swatch(root, 0, 0, 20, 10, red_colour);
    set(round, "Border", "CornerRadius", Value::corner_radius({3, 3, 3, 3}));
    set(round, "Border", "BorderBrush", solid(blue_colour));
    set(round, "Border", "BorderThickness", Value::thickness({1, 1, 1, 1}));
    // The square border sits beside the rounded one in the same 40 x 10 target, from x 20. A
    // change to one can then be told apart from the other.
    const ElementPtr square = swatch(root, 20, 0, 20, 10, red_colour);
    set(square, "Border", "BorderBrush", solid(blue_colour));
    set(square, "Border", "BorderThickness", Value::thickness({1, 1, 1, 1}));
    draw(root, 40, 10);
    EXPECT_EQ(render::counters().figures_made, 3u) << "the rounded background and ring, the square one's sides";
    for (int frame = 0; frame < 20; ++frame) draw(root, 40, 10);
    EXPECT_EQ(render::counters().figures_made, 3u) << "20 more frames of the same borders";

    set(round, "FrameworkElement", "Width", Value::number(18));
    // Only the rounded border's width changed (20 to 18), so its background and ring are made
    // again. The square one's sides come from the cache, so the count rises by 2, from 3 to 5.
    const auto p = draw(root, 40, 10);
    EXPECT_EQ(render::counters().figures_made, 5u) << "the resized border's two figures, not the other's";
    EXPECT_EQ(pixel(p, 0, 0), transparent) << "rounded corner of the resized border";
    EXPECT_EQ(pixel(p, 9, 5), red) << "its background";
    EXPECT_EQ(pixel(p, 20, 0), blue) << "the square border's side";
}

// The cache keeps the last `figure_cache_limit` figures: a border drawn at
// ever new sizes leaves no more than that, and the sizes drawn last are
// still kept.
TEST_F(RenderDraw, TheFigureCacheHoldsAtMostItsLimit) {
    // Starts from an empty cache so the counts below equal the sizes drawn.
    render::clear_figure_cache();
    const ElementPtr root = canvas();
    const ElementPtr square = swatch(root, 0, 0, 4, 4, red_colour);
    set(square, "Border", "BorderBrush", solid(blue_colour));
    set(square, "Border", "BorderThickness", Value::thickness({1, 1, 1, 1}));
    // One hundred more sizes than the cache holds, each a distinct width (4, 4.125, 4.25, ...).
    // Every one of them is a new key.
    const std::size_t sizes = render::figure_cache_limit + 100;
    // A square border has one figure (its sides), so each distinct width makes exactly one figure.
    for (std::size_t i = 0; i < sizes; ++i) {
        set(square, "FrameworkElement", "Width", Value::number(4 + static_cast<double>(i) / 8));
        draw(root, 40, 4);
    }
    EXPECT_EQ(render::counters().figures_made, sizes);
    EXPECT_EQ(render::cached_figures(), render::figure_cache_limit);
    // Redrawing the last width adds nothing.
    draw(root, 40, 4);
    set(square, "FrameworkElement", "Width", Value::number(4 + static_cast<double>(sizes - 2) / 8));
    // Width index sizes - 2 is among the last `figure_cache_limit` drawn, so it is still cached.
    draw(root, 40, 4);
    EXPECT_EQ(render::counters().figures_made, sizes) << "the last sizes come from the cache";
    set(square, "FrameworkElement", "Width", Value::number(4));
    // Width 4 was the very first size. One hundred newer sizes than the limit have pushed it out,
    // so it must be made again.
    draw(root, 40, 4);
    EXPECT_EQ(render::counters().figures_made, sizes + 1) << "the first size was dropped";
}

TEST(RenderBorderRadii, RadiiFollowTheThicknessAndTheBox) {
    // All sides are 2 thick, so inner radii lose 1 and outer radii gain 1, half the thickness. A 0
    // radius stays 0 either way, and 0.001 - 1 stops at 0 while 0.001 + 1 gives 1.001.
    const CornerRadius radii{4, 0, 0.001, 6};
    const Thickness t{2, 2, 2, 2};
    EXPECT_EQ(render::inner_radii(radii, t), (CornerRadius{3, 0, 0, 5}));
    EXPECT_EQ(render::outer_radii(radii, t), (CornerRadius{5, 0, 1.001, 7}));
    // A 10 x 4 box limits each radius to half its smaller side: 5 becomes 2.
    EXPECT_EQ(render::clamp_radii({5, 5, 5, 5}, 10, 4), (CornerRadius{2, 2, 2, 2}));
    // A NaN width is passed over, so the 6 height caps radii at 3. A negative radius becomes 0,
    // and so does a NaN one.
    EXPECT_EQ(render::clamp_radii({5, -1, 5, NAN}, NAN, 6), (CornerRadius{3, 0, 3, 0}));
}

TEST_F(RenderDraw, ADropShadowChromeDrawsNineSoftRegions) {
    const ElementPtr root = canvas();
    // Colour 0x71 alpha on black, so the centre pixel should carry 0x71 alpha and no colour.
    const ElementPtr chrome = put(root, "SystemDropShadowChrome", 0, 0, 100, 20);
    set(chrome, "SystemDropShadowChrome", "Color", Value::color({0x71, 0, 0, 0}));
    // The target is 10 larger than the chrome each way, leaving room for the shadow moved 5 right
    // and down.
    const auto p = draw(root, 110, 30);
    EXPECT_EQ(render::counters().fills, 9u);
    EXPECT_TRUE(close_to(pixel(p, 50, 15), Bgra{0, 0, 0, 0x71}, 1)) << "the solid centre";
    EXPECT_EQ(pixel(p, 2, 2), transparent) << "moved 5 right and down";
    // Pixels at x 100 and 103 lie in the right edge region past the chrome's own width. Alpha must
    // fall off as x grows, yet stay above 0 at 103.
    EXPECT_GT(pixel(p, 100, 15).a, pixel(p, 103, 15).a) << "the right edge fades outwards from its own left side";
    EXPECT_GT(pixel(p, 103, 15).a, 0);

    // An 8-wide chrome leaves no room between the left and right regions, so three of the nine
    // regions are skipped.
    set_size(chrome, 8, 20);
    render::counters() = {};
    draw(root, 110, 30);
    EXPECT_EQ(render::counters().fills, 6u) << "top, bottom and centre have no width";
    set(chrome, "SystemDropShadowChrome", "Color", Value::color({0, 0, 0, 0}));
    render::counters() = {};
    draw(root, 110, 30);
    EXPECT_EQ(render::counters().fills, 0u) << "a transparent colour draws nothing";
}

// Both elements have a solid background set; only the Panel's shows. The Button's half, x 10..19,
// stays clear.
TEST_F(RenderDraw, PanelsFillTheirBoundsButControlsDoNotDrawTheirBackground) {
    const ElementPtr root = canvas();
    const ElementPtr panel = put(root, "StackPanel", 0, 0, 10, 10);
    set(panel, "Panel", "Background", solid(red_colour));
    const ElementPtr button = put(root, "Button", 10, 0, 10, 10);
    set(button, "Control", "Background", solid(blue_colour));
    const auto p = draw(root, 20, 10);
    EXPECT_EQ(pixel(p, 5, 5), red);
    EXPECT_EQ(pixel(p, 15, 5), transparent);
}

TEST_F(RenderDraw, ClipsKeepChildrenInside) {
    // The same tree is drawn with and without ClipToBounds. The 20-wide child spills past its
    // 10-wide Canvas only when the Canvas does not clip.
    for (const bool clip : {false, true}) {
        const ElementPtr root = canvas();
        const ElementPtr box = put(root, "Canvas", 0, 0, 10, 10);
        if (clip) set(box, "UIElement", "ClipToBounds", Value::boolean(true));
        swatch(box, 0, 0, 20, 10, red_colour);
        const auto p = draw(root, 20, 10);
        EXPECT_EQ(pixel(p, 15, 5), clip ? transparent : red);
        EXPECT_EQ(pixel(p, 5, 5), red);
    }
    // A child larger than the slot its parent gives it is clipped to it.
    const ElementPtr root = canvas();
    // No ClipToBounds is set here. The clip comes from layout giving a 20-wide child a 10-wide
    // slot.
    const ElementPtr slot = put(root, "Border", 0, 0, 10, 10);
    const ElementPtr wide = sized(20, 10);
    set(wide, "Border", "Background", solid(red_colour));
    Element::add_child(slot, wide);
    const auto p = draw(root, 20, 10);
    // Layout must have recorded a clip for the child before the pixel checks mean anything.
    ASSERT_TRUE(clip(wide).has_value());
    EXPECT_EQ(pixel(p, 15, 5), transparent);
    EXPECT_EQ(pixel(p, 5, 5), red);
}

// What the drawing parts of other areas are given.
struct Drawn {
    // Each entry reads "<what> <type name> <width>x<height>", the sizes cut to whole numbers by
    // `int`.
    static inline std::vector<std::string> calls;
    // Keeps the scale of the most recent call only.
    static inline double scale = 0;
    static void record(const char* what, const ElementPtr& e, double w, double h, const render::DrawOptions& o) {
        calls.push_back(std::string(what) + " " + std::string(types::type_name(e->type_id())) + " " +
                        std::to_string(int(w)) + "x" + std::to_string(int(h)));
        scale = o.scale;
    }
};

TEST_F(RenderDraw, KindsOtherAreasDrawAreHandedTheirElement) {
    // Hooks that are not set stay empty. No image hooks are set, so only the four recorded kinds
    // can appear.
    render::Hooks hooks;
    hooks.draw_text = [](ID2D1DeviceContext*, const ElementPtr& e, const Matrix&, double w, double h,
                         const render::DrawOptions& o) { Drawn::record("text", e, w, h, o); };
    hooks.draw_text_box_view = [](ID2D1DeviceContext*, const ElementPtr& e, const Matrix&, double w, double h,
                                  const render::DrawOptions& o) { Drawn::record("text box", e, w, h, o); };
    hooks.draw_tick_bar = [](ID2D1DeviceContext*, const ElementPtr& e, const Matrix&, double w, double h,
                             const render::DrawOptions& o) { Drawn::record("ticks", e, w, h, o); };
    hooks.draw_shape = [](ID2D1DeviceContext*, const ElementPtr& e, const Matrix&, double w, double h,
                          const render::DrawOptions& o) { Drawn::record("shape", e, w, h, o); };
    Drawn::calls.clear();
    const ElementPtr root = canvas();
    // Label is put in too but appears in no expected entry: none of the four hooks is handed it.
    for (const char* type : {"TextBlock", "AccessText", "TextBoxView", "TickBar", "Rectangle", "Ellipse", "Label"})
        put(root, type, 0, 0, 4, 3);
    // The first frame runs before any hooks are installed, so the recorded list must stay empty.
    draw(root, 10, 10, 1.5);
    EXPECT_EQ(Drawn::calls.size(), 0u) << "nothing installed, nothing drawn";
    render::set_hooks(hooks);
    draw(root, 10, 10, 1.5);
    // Entries follow the order the elements were added, each with its 4 x 3 layout size, not a
    // size scaled by 1.5.
    EXPECT_EQ(Drawn::calls, (std::vector<std::string>{"text TextBlock 4x3", "text AccessText 4x3",
                                                       "text box TextBoxView 4x3", "ticks TickBar 4x3",
                                                       "shape Rectangle 4x3", "shape Ellipse 4x3"}));
    EXPECT_EQ(Drawn::scale, 1.5);
}

// The images area in small: every source is one row of the texels given
// (premultiplied BGRA), of the natural size given; the sizes asked for are
// recorded. Images are laid out at `layout_size`.
struct FakeImages {
    static inline std::vector<std::uint32_t> texels;
    static inline std::optional<Size> natural;
    static inline std::vector<std::optional<Size>> wanted;

    // Whatever size is asked for, the bitmap is the texel row, one pixel high and one pixel per
    // texel wide.
    static tlx::ComPtr<ID2D1Bitmap> bitmap(const ImageSource&, ID2D1DeviceContext* context, std::optional<Size> want) {
        wanted.push_back(want);
        const D2D1_BITMAP_PROPERTIES properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96};
        const auto width = static_cast<std::uint32_t>(texels.size());
        tlx::ComPtr<ID2D1Bitmap> made;
        // The row pitch is width * 4 because each B8G8R8A8 texel is four bytes.
        context->CreateBitmap({width, 1}, texels.data(), width * 4, properties, made.put());
        return made;
    }
    static std::optional<Size> size(const ImageSource&) { return natural; }

    static void install(Size layout_size, std::vector<std::uint32_t> row, std::optional<Size> natural_size) {
        // A captureless lambda can still read a static local, so `laid_out` carries the layout
        // size into the hook below.
        static Size laid_out;
        laid_out = layout_size;
        layout::Hooks sizes = layout::hooks();
        sizes.image_natural_size = [](const ElementPtr&) { return laid_out; };
        layout::set_hooks(sizes);
        texels = std::move(row);
        natural = natural_size;
        wanted.clear();
        // A fresh Hooks object replaces every render hook, including any text or shape hooks a
        // previous test installed.
        render::Hooks hooks;
        hooks.image_bitmap = &bitmap;
        hooks.image_dip_size = &size;
        render::set_hooks(hooks);
    }
};

// Stored little-endian as B8G8R8A8, 0xFFFF0000 is opaque red and 0xFF0000FF opaque blue.
constexpr std::uint32_t red_texel = 0xFFFF0000, blue_texel = 0xFF0000FF;

ElementPtr image_on(const ElementPtr& root, double x, double y, double w, double h) {
    const ElementPtr image = put(root, "Image", x, y, w, h);
    set(image, "Image", "Source", Value::image_source(ImageSource::from_path("C:\\icon.png")));
    return image;
}

TEST_F(RenderDraw, AnImageAsksForItsSizeInDevicePixelsAndFillsItsBounds) {
    const ElementPtr root = canvas();
    const ElementPtr image = image_on(root, 2, 2, 4, 4);
    set(image, "UIElement", "RenderTransform", Value::transform(transform_of(ScaleTransform{2, 3, 0, 0})));
    // Installing sets the layout hook too; clearing the render hooks next leaves images laid out
    // at 4 x 4 but with nothing to draw them.
    FakeImages::install({4, 4}, {blue_texel, blue_texel}, std::nullopt);
    render::set_hooks({});
    EXPECT_EQ(pixel(draw(root, 20, 20), 5, 5), transparent) << "no images area, no picture";
    FakeImages::install({4, 4}, {blue_texel, blue_texel}, std::nullopt);
    // The 4 x 4 image is scaled 2 x 3 by its transform and drawn at scale 2. Its bounds therefore
    // span 16 x 24 device pixels from (4, 4).
    const auto p = draw(root, 20, 20, 2);
    ASSERT_EQ(FakeImages::wanted.size(), 1u);
    EXPECT_EQ(FakeImages::wanted[0], (Size{16, 24})) << "4 x 4, scaled 2 x 3, at scale 2";
    EXPECT_EQ(pixel(p, 5, 5), blue);
    EXPECT_EQ(pixel(p, 2, 2), transparent) << "placed at (2, 2) logical units";
}

TEST_F(RenderDraw, AnImageOfItsNaturalSizeIsSampledNearest) {
    const ElementPtr root = canvas();
    image_on(root, 0, 0, 4, 1);
    // A natural width of 4.005 against a laid-out width of 4 still counts as drawn at natural
    // size. The 2-texel row stretched to 4 pixels then gives red, red, blue, blue.
    FakeImages::install({4, 1}, {red_texel, blue_texel}, Size{4.005, 1});
    auto p = draw(root, 4, 1);
    EXPECT_EQ(pixel(p, 1, 0), red) << "nearest: no blending";
    EXPECT_EQ(pixel(p, 2, 0), blue);
    // Without a natural size the image is scaled by linear filtering, so pixels 1 and 2 mix both
    // texels.
    FakeImages::natural = std::nullopt;
    p = draw(root, 4, 1);
    EXPECT_GT(pixel(p, 1, 0).b, 0) << "linear: the colours blend";
    EXPECT_GT(pixel(p, 2, 0).r, 0);
}

TEST_F(RenderDraw, RotatedAndScaledElementsLandWhereTheirMatricesPutThem) {
    const ElementPtr root = canvas();
    const ElementPtr turned = swatch(root, 10, 10, 20, 10, red_colour);
    set(turned, "UIElement", "RenderTransform", Value::transform(transform_of(RotateTransform{90, 0, 0})));
    const ElementPtr grown = swatch(root, 50, 20, 10, 10, blue_colour);
    set(grown, "UIElement", "RenderTransform", Value::transform(transform_of(ScaleTransform{2, 2, 0, 0})));
    set(grown, "UIElement", "RenderTransformOrigin", Value::point({0.5, 0.5}));
    const auto p = draw(root, 80, 40);
    EXPECT_EQ(pixel(p, 5, 25), red) << "turned clockwise about its top-left corner";
    EXPECT_EQ(pixel(p, 25, 15), transparent) << "not where it would lie unturned";
    EXPECT_EQ(pixel(p, 45, 15), blue) << "doubled about its centre: from (45, 15)";
    EXPECT_EQ(pixel(p, 64, 34), blue) << "to (65, 35)";
    EXPECT_EQ(pixel(p, 44, 14), transparent);
    EXPECT_EQ(pixel(p, 65, 35), transparent);
}

TEST_F(RenderDraw, AMirrorShowsItsSourceAtItsOwnPlace) {
    const ElementPtr root = canvas();
    const ElementPtr source = swatch(root, 0, 0, 10, 10, red_colour);
    const ElementPtr mirror = put(root, "VisualMirror", 30, 0, 10, 10);
    // A mirror with no source set draws nothing at its place, x 30..40.
    EXPECT_EQ(pixel(draw(root, 40, 10), 35, 5), transparent) << "no source yet";
    render::set_mirror_source(mirror, source);
    EXPECT_EQ(pixel(draw(root, 40, 10), 35, 5), red);

    // This source is in no tree of its own, so it is laid out by itself before a mirror shows it.
    const ElementPtr other = make("Border");
    set_size(other, 10, 10);
    set(other, "Border", "Background", solid(blue_colour));
    layout::update_layout(other, 10, 10);
    render::set_mirror_source(mirror, other);
    EXPECT_EQ(pixel(draw(root, 40, 10), 35, 5), blue) << "the second source replaces the first";
    // After removal the tree no longer holds the first source; the mirror must still show only the
    // second.
    Element::remove_child(root, source);
    EXPECT_EQ(pixel(draw(root, 40, 10), 35, 5), blue) << "the first source can go";
}

// The floating start button shows the part of a button that sticks out of
// its bar: a mirror draws its source whole, without the slot the source's
// parent clipped it to; what lies inside the source stays clipped.
TEST_F(RenderDraw, AMirrorShowsItsSourceWithoutTheSlotItsParentGaveIt) {
    const ElementPtr root = canvas();
    const ElementPtr slot = put(root, "Border", 0, 0, 10, 10);
    const ElementPtr wide = sized(20, 10);
    set(wide, "Border", "Background", solid(red_colour));
    Element::add_child(slot, wide);
    // The mirror is 20 wide, the full width of the source, so both halves of the wide child can
    // show from x 30.
    const ElementPtr mirror = put(root, "VisualMirror", 30, 0, 20, 10);
    render::set_mirror_source(mirror, wide);
    const auto p = draw(root, 50, 10);
    ASSERT_TRUE(clip(wide).has_value());
    EXPECT_EQ(pixel(p, 15, 5), transparent) << "the source itself stays in its slot";
    EXPECT_EQ(pixel(p, 35, 5), red);
    EXPECT_EQ(pixel(p, 45, 5), red) << "the mirror shows the part outside the slot";

    // Mirroring the slot: the child inside it keeps its clip.
    render::set_mirror_source(mirror, slot);
    const auto q = draw(root, 50, 10);
    EXPECT_EQ(pixel(q, 35, 5), red);
    EXPECT_EQ(pixel(q, 45, 5), transparent) << "a part of the source keeps its own slot";
}

TEST_F(RenderDraw, AMirrorWhoseSourceIsGoneDrawsNothing) {
    const ElementPtr root = canvas();
    // The source below is never added to a tree.
    const ElementPtr mirror = put(root, "VisualMirror", 0, 0, 10, 10);
    {
        // Leaving the block drops the test's pointer to the source. The check after it expects the
        // mirror to show nothing once that happens.
        const ElementPtr source = sized(10, 10);
        set(source, "Border", "Background", solid(red_colour));
        layout::update_layout(source, 10, 10);
        render::set_mirror_source(mirror, source);
    }
    EXPECT_EQ(pixel(draw(root, 10, 10), 5, 5), transparent);
}

TEST_F(RenderDraw, MirrorsThatShowThemselvesDrawOnce) {
    // A mirror inside its own source: the source is drawn, with the mirror
    // in it showing the source once, whose mirror then shows nothing.
    const ElementPtr root = canvas();
    // The red swatch at x 0..10 is what the mirror at x 20 shows again at 20..30.
    swatch(root, 0, 0, 10, 10, red_colour);
    const ElementPtr inner = put(root, "VisualMirror", 20, 0, 40, 10);
    // The mirror's source is the root that contains it. Inside that one drawing, the mirror's own
    // copy would fall at 40..80 and must stay empty.
    render::set_mirror_source(inner, root);
    const auto p = draw(root, 80, 10);
    EXPECT_EQ(pixel(p, 5, 5), red);
    EXPECT_EQ(pixel(p, 25, 5), red) << "the mirror shows the source";
    EXPECT_EQ(pixel(p, 45, 5), transparent) << "but not itself inside it";

    // Two mirrors showing each other.
    const ElementPtr pair = canvas();
    // A and b name each other as source. The frame must still end, and what else is in the tree
    // must still draw.
    const ElementPtr a = put(pair, "VisualMirror", 0, 0, 10, 10);
    const ElementPtr b = put(pair, "VisualMirror", 10, 0, 10, 10);
    swatch(pair, 0, 0, 2, 2, blue_colour);
    render::set_mirror_source(a, b);
    render::set_mirror_source(b, a);
    EXPECT_EQ(pixel(draw(pair, 20, 10), 1, 1), blue);
}

}  // namespace
