#include "xaml/media/image_decode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "media_support.h"
#include "picture_bytes.h"
#include "support/allocations.h"
#include "support/log_capture.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class ImageDecoding : public MediaTest {};

TEST(HalvingLevel, FitsIn2048PixelsThenFollowsTheWantedSize) {
    struct Case {
        std::uint32_t w, h;
        std::optional<Size> wanted;
        int level;
    } cases[] = {
        {5000, 3000, std::nullopt, 2},      // 1250 x 750
        {2048, 2048, std::nullopt, 0},
        {2049, 10, std::nullopt, 1},        // 1025 x 5: odd sizes round up
        {300, 200, Size{75, 50}, 2},        // 75 x 50
        {300, 200, Size{76, 50}, 1},        // 75 would be too small
        {300, 200, Size{74.2, 49.5}, 2},    // wanted sizes round up
        {2, 2, Size{1, 1}, 1},              // stops at 1 x 1
        {256, 256, Size{16, 16}, 4},
        {256, 256, Size{0, 0}, 8},          // a wanted side below 1 counts as 1
        {256, 256, Size{1e12, 1e12}, 0},
        {4'000'000'000u, 1, std::nullopt, 16},  // beyond 2048 x 2^15: the last level
        {100, 100, Size{std::nan(""), 50}, 1},  // NaN counts as 1
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h);
        EXPECT_EQ(media::halving_level(c.w, c.h, c.wanted), c.level) << what;
    }
    EXPECT_EQ(media::halved(2049, 1), 1025u);
    EXPECT_EQ(media::halved(1, 16), 1u);
    EXPECT_EQ(media::halved(4'294'967'295u, 16), 65536u);
}

TEST_F(ImageDecoding, AHugeImageIsDecodedReducedAndKeepsItsSizeInLogicalUnits) {
    const std::string png = dir_.file("huge.png");
    ASSERT_TRUE(write_png(png, 5000, 3000, 96, [](std::uint32_t x, std::uint32_t) {
        return x < 2500 ? red : blue;
    }));
    const auto source = named_image(png);
    const std::uint64_t before = tests::allocated_bytes();
    const auto bitmap = media::image_bitmap(*source, device_context(), std::nullopt);
    const std::uint64_t allocated = tests::allocated_bytes() - before;
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetPixelSize().width, 1250u);
    EXPECT_EQ(bitmap->GetPixelSize().height, 750u);
    float dpi_x = 0, dpi_y = 0;
    bitmap->GetDpi(&dpi_x, &dpi_y);
    // A quarter of the file's resolution (96 DPI, stored as 3780 pixels a metre).
    EXPECT_NEAR(dpi_x, 24, 0.01);
    EXPECT_NEAR(dpi_y, 24, 0.01);
    const auto natural = media::image_dip_size(*source);
    ASSERT_TRUE(natural);
    EXPECT_NEAR(natural->width, 5000, 1);
    EXPECT_NEAR(bitmap->GetSize().width, natural->width, 0.01);
    EXPECT_NEAR(bitmap->GetSize().height, natural->height, 0.01);
    // Our memory for it is the reduced picture, not the full one (60 MB).
    EXPECT_EQ(media::decoded_cache_use().bytes, 1250u * 750 * 4);
    EXPECT_LT(allocated, 1250u * 750 * 4 + 1024 * 1024);
    EXPECT_EQ(media::counters().decodes, 1u);
}

// 4100 x 4100 takes a little more than 64 MiB at full size: refused at
// every level, even where a halved picture would be small, since a decoder
// may hold the whole picture whatever it is asked for.
TEST_F(ImageDecoding, APictureLargerThan64MiBIsRefusedAtEveryLevel) {
    const std::string png = dir_.file("wide.png");
    ASSERT_TRUE(write_png(png, 4100, 4100, 96, red));
    tests::LogCapture log;
    const std::uint64_t before = tests::allocated_bytes();
    for (const int level : {0, 1, 3}) {
        EXPECT_FALSE(media::decode_image(render::Renderer::current()->wic_factory.get(), png, level)) << level;
        EXPECT_EQ(log.take(), (std::vector<std::string>{"Warning: Image " + png + " is too large to show (4100x4100)"}))
            << level;
    }
    EXPECT_LT(tests::allocated_bytes() - before, 1024u * 1024);
    EXPECT_EQ(media::counters().decoders_made, 0u);
    // The limit itself: 4096 x 4096 fits, a row more does not.
    EXPECT_TRUE(media::fits_to_decode("edge.png", 4096, 4096, 4096u * 4096));
    EXPECT_TRUE(log.take().empty());
    EXPECT_FALSE(media::fits_to_decode("edge.png", 4096, 4097, 4096u * 4097));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"Warning: Image edge.png is too large to show (4096x4097)"}));
}

// Files that only declare huge pictures (the PNG's data is cut short; a
// real one of 30,000 x 30,000 takes 3.5 MB on disk and 3.6 GB decoded):
// their headers refuse them before any decoder is made, once per file, and
// an Image showing one is drawn as nothing.
TEST_F(ImageDecoding, APictureDeclaringTooManyPixelsIsRefusedBeforeAnyDecoderIsMade) {
    namespace picture = xaml::test::picture;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> twenty_frames(20, {1000, 1000});
    struct Case {
        const char* file;
        picture::Bytes bytes;
        const char* size;
    } cases[] = {
        {"huge.png", picture::png(30'000, 30'000), "30000x30000"},
        {"huge.jpg", picture::jpeg(30'000, 30'000), "30000x30000"},
        {"huge.gif", picture::gif(30'000, 30'000, {{1, 1}}), "30000x30000"},
        {"frames.gif", picture::gif(1000, 1000, twenty_frames), "1000x1000"},
        {"huge.bmp", picture::bmp(30'000, -30'000), "30000x30000"},
        {"png.ico", picture::ico(30'000, 30'000, true), "30000x30000"},
        {"bitmap.ico", picture::ico(20'000, 20'000, false), "20000x20000"},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.file(c.file);
        ASSERT_TRUE(tests::write_file(path, picture::text(c.bytes)));
        media::counters() = {};
        tests::LogCapture log;
        const std::uint64_t before = tests::allocated_bytes();

        EXPECT_FALSE(media::image_pixel_size(path).known) << c.file;
        const auto source = named_image(path);
        EXPECT_FALSE(media::image_bitmap(*source, device_context(), Size{100, 100})) << c.file;
        const ElementPtr root = canvas();
        const ElementPtr image = put(root, "Image", 0, 0, 100, 100);
        set(image, "Image", "Source", Value::image_source(source));
        for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(pixel(draw(root, 100, 100), 50, 50), transparent) << c.file;

        EXPECT_EQ(media::counters().decoders_made, 0u) << c.file;
        EXPECT_EQ(media::counters().decodes, 0u) << c.file;
        EXPECT_LT(tests::allocated_bytes() - before, 1024u * 1024) << c.file;
        EXPECT_EQ(log.take(), (std::vector<std::string>{"Warning: Image " + path + " is too large to show (" +
                                                         c.size + ")"}))
            << c.file << ": said once, when its size was read";
    }
}

// Whole files of the formats whose headers are read: their sizes come from
// their decoders as before, and they decode.
TEST_F(ImageDecoding, PicturesOfOrdinarySizesStillDecode) {
    namespace picture = xaml::test::picture;
    const std::string png = dir_.file("icon.png");
    ASSERT_TRUE(write_png(png, 32, 16, 96, green));
    const picture::Bytes png_bytes = [&] {
        const std::string text = tests::read_file(png);
        return picture::Bytes(text.begin(), text.end());
    }();
    // An icon directory in front of the PNG.
    picture::Bytes icon;
    picture::put(icon, {0, 0, 1, 0, 1, 0, 32, 16, 0, 0, 1, 0, 32, 0});
    picture::le32(icon, static_cast<std::uint32_t>(png_bytes.size()));
    picture::le32(icon, 22);
    icon.insert(icon.end(), png_bytes.begin(), png_bytes.end());
    struct Case {
        const char* file;
        picture::Bytes bytes;
        std::uint32_t w, h;
    } cases[] = {
        {"again.png", png_bytes, 32, 16},
        {"pixel.gif", picture::gif_one_pixel(), 1, 1},
        {"square.bmp", picture::bmp(4, 4), 4, 4},
        {"icon.ico", icon, 32, 16},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.file(c.file);
        ASSERT_TRUE(tests::write_file(path, picture::text(c.bytes)));
        const media::ImagePixelInfo size = media::image_pixel_size(path);
        ASSERT_TRUE(size.known) << c.file;
        EXPECT_EQ(size.width, c.w) << c.file;
        EXPECT_EQ(size.height, c.h) << c.file;
        const auto bitmap = media::image_bitmap(*named_image(path), device_context(), std::nullopt);
        ASSERT_TRUE(bitmap) << c.file;
        EXPECT_EQ(bitmap->GetPixelSize().width, c.w) << c.file;
    }
}

TEST_F(ImageDecoding, AnImageIsDecodedOncePerLevelAndTheCacheKeepsToItsBudget) {
    const std::string png = dir_.file("icon.png");
    ASSERT_TRUE(write_png(png, 256, 256, 96, green));
    const auto source = named_image(png);
    // Shown small, decoded small.
    ASSERT_TRUE(media::image_bitmap(*source, device_context(), Size{16, 16}));
    EXPECT_EQ(media::decoded_cache_use().bytes, 16u * 16 * 4);
    ASSERT_TRUE(media::image_bitmap(*source, device_context(), Size{16, 16}));
    EXPECT_EQ(media::counters().decodes, 1u);
    ASSERT_TRUE(media::image_bitmap(*source, device_context(), Size{64, 64}));
    EXPECT_EQ(media::counters().decodes, 2u);
    EXPECT_EQ(media::decoded_cache_use().entries, 2u);
    EXPECT_EQ(media::bitmap_cache_use().entries, 2u);

    // Ten pictures of 4 MiB each: at most 16 MiB stay, the latest ones.
    media::reset_for_tests();
    std::vector<std::shared_ptr<const ImageSource>> sources;
    for (int i = 0; i < 10; ++i) {
        const std::string path = dir_.file("big-" + std::to_string(i) + ".png");
        ASSERT_TRUE(write_png(path, 1024, 1024, 96, red));
        sources.push_back(named_image(path));
        ASSERT_TRUE(media::image_bitmap(*sources.back(), device_context(), std::nullopt));
        EXPECT_LE(media::decoded_cache_use().bytes, media::decoded_cache_budget);
    }
    EXPECT_EQ(media::decoded_cache_use().entries, 4u);
    EXPECT_EQ(media::counters().decodes, 2u + 10);
    // The newest is still there; the oldest was dropped and is decoded again.
    media::clear_bitmap_cache();
    ASSERT_TRUE(media::image_bitmap(*sources.back(), device_context(), std::nullopt));
    EXPECT_EQ(media::counters().decodes, 12u);
    ASSERT_TRUE(media::image_bitmap(*sources.front(), device_context(), std::nullopt));
    EXPECT_EQ(media::counters().decodes, 13u);
}

TEST_F(ImageDecoding, ADeviceResetCostsOnlyNewBitmaps) {
    const std::string png = dir_.file("reset.png");
    ASSERT_TRUE(write_png(png, 40, 30, 96, red));
    const auto source = named_image(png);
    ASSERT_TRUE(media::image_bitmap(*source, device_context(), std::nullopt));
    render::reset_device();
    EXPECT_EQ(media::bitmap_cache_use().entries, 0u);
    ASSERT_TRUE(media::image_bitmap(*source, device_context(), std::nullopt));
    EXPECT_EQ(media::counters().decodes, 1u);
    EXPECT_EQ(media::counters().bitmaps, 2u);
}

TEST_F(ImageDecoding, AFileThatIsNoImageGivesNothingAndIsNotRememberedAsDecoded) {
    const std::string bad = dir_.file("bad.png");
    ASSERT_TRUE(tests::write_file(bad, "not a picture"));
    EXPECT_FALSE(media::image_bitmap(*named_image(bad), device_context(), std::nullopt));
    EXPECT_FALSE(media::decode_image(render::Renderer::current()->wic_factory.get(), bad, 0));
    EXPECT_EQ(media::decoded_cache_use().entries, 0u);
    // Its size failed once and is not read again while its stamp holds.
    EXPECT_FALSE(media::image_bitmap(*named_image(bad), device_context(), std::nullopt));
    EXPECT_EQ(media::counters().sizes_read, 1u);
}

}  // namespace
