#include "xaml/media/image_bitmaps.h"

#include <gtest/gtest.h>

#include "media_support.h"
#include "support/log_capture.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class ImageBitmaps : public MediaTest {};

TEST_F(ImageBitmaps, InMemoryPixelsTooShortForTheirSizeAreRefusedAndLogged) {
    struct Case {
        std::uint32_t w, h;
        std::size_t bytes;
        bool shown;
    } cases[] = {
        {16, 16, 16 * 16 * 4, true},
        {16, 16, 16 * 16 * 4 + 7, true},  // a longer record is fine
        {16, 16, 16 * 16 * 4 - 1, false},
        {16, 16, 0, false},
        {0x40000000u, 1, 64, false},           // a pitch beyond 32 bits
        {0xFFFFFFFFu, 0xFFFFFFFFu, 64, false},  // a product beyond 64 bits
    };
    for (const Case& c : cases) {
        tests::LogCapture log;
        const auto source = memory_image(c.w, c.h, red, c.bytes);
        const auto bitmap = media::image_bitmap(*source, device_context(), std::nullopt);
        EXPECT_EQ(bool(bitmap), c.shown) << c.w << " x " << c.h << " in " << c.bytes << " bytes";
        if (c.shown) {
            EXPECT_TRUE(log.take().empty());
        } else {
            const auto lines = log.take();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("Warning: ImageBitmapCache: in-memory pixels of " + std::to_string(c.w) + "x" +
                                         std::to_string(c.h) + " need ",
                                     0),
                      0u)
                << lines[0];
            // The same record asked for again is refused without another line.
            EXPECT_FALSE(media::image_bitmap(*source, device_context(), std::nullopt));
            EXPECT_TRUE(log.take().empty());
        }
    }
}

TEST_F(ImageBitmaps, InMemoryPixelsAreMadeABitmapOnceAndDroppedWithTheirSource) {
    auto source = memory_image(16, 16, red);
    const auto first = media::image_bitmap(*source, device_context(), std::nullopt);
    const auto again = media::image_bitmap(*source, device_context(), Size{64, 64});
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(media::counters().bitmaps, 1u);
    EXPECT_EQ(media::bitmap_cache_use().bytes, 16u * 16 * 4);

    // A copy of the source with the same bytes shares the bitmap.
    auto copy = ImageSource::from_pixels(std::get<PixelImage>(source->data));
    EXPECT_EQ(media::image_bitmap(*copy, device_context(), std::nullopt).get(), first.get());

    // The source goes: the purge after a window's destruction drops its bitmap.
    source.reset();
    EXPECT_EQ(media::bitmap_cache_use().entries, 1u);
    render::purge_window_caches();
    EXPECT_EQ(media::bitmap_cache_use().entries, 1u) << "the copy still holds the bytes";
    copy.reset();
    render::purge_window_caches();
    EXPECT_EQ(media::bitmap_cache_use().entries, 0u);
    EXPECT_EQ(media::bitmap_cache_use().bytes, 0u);
}

TEST_F(ImageBitmaps, ABitmapIsNotServedForPixelsThatAreGone) {
    // Pixels at some address, then gone, then new pixels perhaps at the same
    // address: the new ones get a new bitmap either way.
    auto first = memory_image(4, 4, red);
    ASSERT_TRUE(media::image_bitmap(*first, device_context(), std::nullopt));
    const std::weak_ptr<const std::vector<std::uint8_t>> gone = std::get<PixelImage>(first->data).bgra;
    first.reset();
    ASSERT_TRUE(gone.expired());
    auto reused = std::make_shared<std::vector<std::uint8_t>>(4 * 4 * 4, 0x80);
    const auto second = ImageSource::from_pixels(PixelImage{4, 4, 96, reused});
    ASSERT_TRUE(media::image_bitmap(*second, device_context(), std::nullopt));
    EXPECT_EQ(media::counters().bitmaps, 2u);
    // The dead entry went before the store (or was replaced by it).
    EXPECT_EQ(media::bitmap_cache_use().entries, 1u);
}

TEST_F(ImageBitmaps, ManyInMemoryIconsStayWithinTheBudget) {
    // 200 live sources of 256 x 256 pixels (256 KiB each, 50 MiB together).
    std::vector<std::shared_ptr<const ImageSource>> sources;
    for (int i = 0; i < 200; ++i) {
        sources.push_back(memory_image(256, 256, blue));
        ASSERT_TRUE(media::image_bitmap(*sources.back(), device_context(), std::nullopt));
        ASSERT_LE(media::bitmap_cache_use().bytes, media::bitmap_cache_budget);
    }
    EXPECT_EQ(media::bitmap_cache_use().entries, 128u);
    // A single picture larger than the budget is still kept, alone.
    const auto big = memory_image(4096, 2100, blue);
    ASSERT_TRUE(media::image_bitmap(*big, device_context(), std::nullopt));
    EXPECT_EQ(media::bitmap_cache_use().entries, 1u);
    EXPECT_EQ(media::bitmap_cache_use().bytes, 4096u * 2100 * 4);
}

TEST_F(ImageBitmaps, AnInvertedImageOfPixelsDrawsEachColourAsAlphaMinusIt) {
    // Opaque red, half-transparent white and clear, premultiplied.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(
        std::vector<std::uint8_t>{0, 0, 255, 255, 128, 128, 128, 128, 0, 0, 0, 0});
    const auto source = ImageSource::from_pixels(PixelImage{3, 1, 96, bytes});
    const ElementPtr root = canvas();
    const ElementPtr image = put(root, "Image", 0, 0, 3, 1);
    set(image, "Image", "Source", Value::image_source(source));
    set(image, "UIElement", "Effect", Value::effect(std::make_shared<const Effect>(Effect{NamedEffect{"Invert"}})));
    render::counters() = {};
    const auto p = draw(root, 3, 1);
    // Drawn by the image itself, so also where effects cannot be made.
    EXPECT_EQ(render::counters().command_lists, 0u);
    EXPECT_EQ(pixel(p, 0, 0), (Bgra{255, 255, 0, 255})) << "red becomes cyan";
    EXPECT_TRUE(close_to(pixel(p, 1, 0), Bgra{0, 0, 0, 128}, 1)) << "white becomes black, alpha kept";
    EXPECT_EQ(pixel(p, 2, 0), transparent);
    EXPECT_EQ((*bytes)[2], 255) << "the source's own pixels stay";

    // The next frame draws the same inverted bitmap; new pixels are inverted
    // anew; without the effect the image is drawn as it is.
    const auto made = media::counters().bitmaps;
    (void)draw(root, 3, 1);
    EXPECT_EQ(media::counters().bitmaps, made);
    set(image, "Image", "Source", Value::image_source(memory_image(3, 1, blue)));
    EXPECT_EQ(pixel(draw(root, 3, 1), 0, 0), (Bgra{0, 255, 255, 255})) << "blue becomes yellow";
    set(image, "UIElement", "Effect", Value::null());
    EXPECT_EQ(pixel(draw(root, 3, 1), 0, 0), blue);
}

TEST_F(ImageBitmaps, NaturalSizesInLogicalUnits) {
    EXPECT_EQ(media::image_dip_size(*memory_image(32, 16, red, std::nullopt, 192)), (Size{16, 8}));
    EXPECT_EQ(media::image_dip_size(*memory_image(32, 16, red)), (Size{32, 16}));
    EXPECT_FALSE(media::image_dip_size(*named_image(dir_.file("none.png"))));
    const std::string png = dir_.file("sized.png");
    ASSERT_TRUE(write_png(png, 30, 20, 144, red));
    const auto size = media::image_dip_size(*named_image(png));
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width, 20, 0.01);
    EXPECT_NEAR(size->height, 13.33, 0.01);
}

}  // namespace

namespace {

using namespace xaml;
using namespace xaml::test;

// Without a suite-wide device: the thread makes and ends its own graphics.
class ImageBitmapOwner : public LayoutTest {};

TEST_F(ImageBitmapOwner, TheThreadsGraphicsTakeTheBitmapsWithThem) {
    const render::Hooks saved = render::hooks();
    media::install();
    on_new_thread([] {
        const auto source = memory_image(8, 8, red);
        {
            const render::ThreadGraphics graphics;
            ASSERT_TRUE(media::image_bitmap(*source, render::Renderer::current()->context.get(), std::nullopt));
            EXPECT_EQ(media::bitmap_cache_use().entries, 1u);
        }
        EXPECT_EQ(media::bitmap_cache_use().entries, 0u);
        EXPECT_EQ(media::bitmap_cache_use().bytes, 0u);
    });
    render::set_hooks(saved);
}

}  // namespace
