// Offscreen frames: their pixel size, straight alpha and PNG files, and
// mirror sources asking for a pass.

#include <gtest/gtest.h>

#include "render_support.h"
#include "support/temp_dir.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Each test inherits the suite's thread graphics from RenderTest and starts with no drawing hooks
// installed and zeroed render counters.
class RenderOffscreen : public RenderTest {};

// Each side is multiplied by the scale and rounded up: 100.3 x 1.5 = 150.45 gives 151, and 10 x
// 1.25 = 12.5 gives 13. The zero-wide case still comes out one pixel wide.
TEST_F(RenderOffscreen, PixelSizesAreTheLogicalSizeTimesTheScaleRoundedUp) {
    struct Case {
        double w, h, scale;
        std::uint32_t pw, ph;
    } cases[] = {
        {100.3, 20, 1.5, 151, 30},
        {0, 20, 1, 1, 20},
        {10, 10, 1.25, 13, 13},
    };
    for (const Case& c : cases) {
        const ElementPtr root = make("Border");
        set(root, "Border", "Background", solid(red_colour));
        const auto p = draw(root, c.w, c.h, c.scale);
        EXPECT_EQ(p.width, c.pw) << c.w << " x " << c.scale;
        EXPECT_EQ(p.height, c.ph) << c.h << " x " << c.scale;
        // The frame holds four bytes per pixel and no row padding, so a 151 x 30 frame takes 18120
        // bytes.
        EXPECT_EQ(p.bytes.size(), std::size_t(c.pw) * c.ph * 4);
        // Drawing leaves the scale it used set on the root, where layout can read it back.
        EXPECT_EQ(layout::dpi_scale(root), c.scale) << "the scale stays set";
    }
}

// Each colour channel c becomes (c x 255 + a / 2) / a in integer arithmetic. For the
// half-transparent pixel, (64 x 255 + 64) / 128 = 128. Alpha 0 and alpha 255 leave the colours
// untouched.
TEST(RenderStraightAlpha, ColoursAreDividedByAlphaRoundingToNearest) {
    const std::vector<std::uint8_t> premultiplied{
        64, 0, 128, 128,   // half transparent
        10, 20, 30, 0,     // fully transparent: kept
        1, 2, 3, 255,      // opaque: kept
        1, 1, 1, 1,        // (255 + 0) / 1 = 255
        3, 0, 2, 3,        // (765 + 1) / 3 = 255, (510 + 1) / 3 = 170
    };
    EXPECT_EQ(render::straight_alpha(premultiplied), (std::vector<std::uint8_t>{
                                                         128, 0, 255, 128,  //
                                                         10, 20, 30, 0,     //
                                                         1, 2, 3, 255,      //
                                                         255, 255, 255, 1,  //
                                                         255, 0, 170, 3}));
}

// The input is premultiplied, and decode_png returns straight alpha. So the file must hold the
// straight-alpha form of the input: three pixels per row, two rows, 24 bytes.
TEST_F(RenderOffscreen, APngDecodesToTheSameStraightAlphaColours) {
    tests::TempDir dir;
    render::RenderedPixels pixels;
    pixels.width = 3;
    pixels.height = 2;
    pixels.bytes = {64, 0, 128, 128, 0, 0, 0, 0,   255, 0, 0, 255,  //
                    10, 20, 30, 40,  0, 0, 255, 255, 1, 1, 1, 2};
    const std::string path = dir.file("frame.png");
    const auto saved = render::save_png(pixels, path);
    ASSERT_TRUE(saved) << saved.error().message;
    const auto decoded = decode_png(path);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->bytes, render::straight_alpha(pixels.bytes));
}

// The first case fails inside a WIC step and is reported with that step's name and a nonzero
// HRESULT. The second is refused before any file is opened.
TEST_F(RenderOffscreen, SavingFailsWithTheFailingStep) {
    tests::TempDir dir;
    render::RenderedPixels pixels{{0, 0, 0, 0}, 1, 1};
    const auto missing_folder = render::save_png(pixels, dir.file("no such folder\\frame.png"));
    ASSERT_FALSE(missing_folder);
    // A match found by rfind at position 0 means the message starts with the step's name.
    EXPECT_EQ(missing_folder.error().message.rfind("InitializeFromFilename: HRESULT(0x", 0), 0u)
        << missing_folder.error().message;
    EXPECT_NE(missing_folder.error().code, 0u);

    // Four bytes cannot fill a 2 x 2 frame, which needs 16.
    const render::RenderedPixels short_record{{0, 0, 0, 0}, 2, 2};
    const auto refused = render::save_png(short_record, dir.file("short.png"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the pixels do not fill 2 x 2");
    // A refused save leaves no file behind.
    EXPECT_FALSE(tests::file_exists(dir.file("short.png")));
}

// The root host's layout request callback counts the requests, and setting the mirror's source
// must raise exactly one.
TEST_F(RenderOffscreen, PointingAMirrorAtASourceAsksForOnePass) {
    const ElementPtr root = make("Canvas");
    const ElementPtr mirror = make("VisualMirror");
    Element::add_child(root, mirror);
    int requests = 0;
    auto host = Element::attachment_or_default<RootHostInfo>(root);
    host->layout_request_callback.set(std::make_shared<const Action>([&] { ++requests; }));
    render::set_mirror_source(mirror, make("Border"));
    EXPECT_EQ(requests, 1);
}

}  // namespace
