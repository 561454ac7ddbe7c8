/*
 * Tests the cache of image file information: how paths are keyed, when the file system is asked
 * for a file's stamp, and what a changed stamp drops and schedules. A fake clock drives the
 * two-second window between stamps, and the fixture counts redraw requests through the render hook
 * that schedules a full render. The tests tell when the disk was touched from the counts of stamps
 * taken, sizes read and redraws posted. Missing files, embedded assets and the bound on the number
 * of cached paths are covered too.
 */
#include "xaml/media/image_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/paths.h"
#include "media_support.h"
#include "shell/runtime/dispatcher.h"
#include "support/message_loop.h"
#include "xaml/media/image_decode.h"
#include "xaml/layout/measure.h"
#include "xaml/media/measures.h"
#include "xaml/styling/asset_store.h"
#include "xaml/tree/tree.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class ImageFiles : public MediaTest {
protected:
    // Static so that the captureless hook lambda can reach it; SetUp sets it back to zero so each
    // test counts only its own redraws.
    static inline int redraws = 0;
    void SetUp() override {
        MediaTest::SetUp();
        redraws = 0;
        // The current hooks are copied and only the render-all hook is replaced, so any other
        // hooks the base fixture installed stay in place.
        render::Hooks h = render::hooks();
        h.schedule_render_all = [] { ++redraws; };
        render::set_hooks(h);
    }

    // Sets the file's last-write time (in FILETIME units).
    static bool set_write_time(const std::string& path, std::uint64_t time) {
        // Write-attributes access is all SetFileTime needs, and sharing reads lets the file stay
        // readable while it is open.
        const HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        // FILETIME holds the 64-bit count as a low and a high 32-bit half. Passing null for the
        // creation and access times leaves them unchanged.
        const FILETIME t{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
        const bool ok = SetFileTime(file, nullptr, nullptr, &t);
        CloseHandle(file);
        return ok;
    }
};

TEST_F(ImageFiles, PathsCompareByTheirPartsNotTheirSeparators) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Themes\\a.png", "C:/Themes/a.png", true},
        {"C:\\Themes\\\\a.png", "C:\\Themes\\a.png", true},
        {"C:\\Themes\\.\\a.png", "C:\\Themes\\a.png", true},
        {"C:\\Themes\\a.png\\", "C:\\Themes\\a.png", true},
        {"C:\\Themes\\..\\a.png", "C:\\a.png", false},    // ".." is a part of its own
        {"C:\\Themes\\A.png", "C:\\Themes\\a.png", false},  // case counts
        {"C:\\a.png", "C:a.png", false},                    // rooted or not
        {"\\\\server\\share\\a.png", "\\server\\share\\a.png", false},
        {"\\\\.\\C:\\a.png", "\\\\C:\\a.png", false},  // a device path keeps its "."
    };
    // Only the equality of the two keys is checked, never their contents.
    for (const Case& c : cases)
        EXPECT_EQ(media::path_key(c.a) == media::path_key(c.b), c.same) << c.a << " against " << c.b;

    // Both spellings share one entry.
    const std::string png = dir_.file("one.png");
    ASSERT_TRUE(write_png(png, 4, 4, 96, red));
    std::string slashes = png;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    // Both spellings give one entry and one stamp: the second call falls within the two-second
    // window of the first and uses the same key.
    media::load_image(png);
    media::load_image(slashes);
    EXPECT_EQ(media::image_file_cache_size(), 1u);
    EXPECT_EQ(media::counters().stamps_taken, 1u);
}

TEST_F(ImageFiles, TheFileSystemIsAskedAtMostOnceEveryTwoSecondsAndOnlyWhenTheImageIsUsed) {
    const std::string png = dir_.file("a.png");
    ASSERT_TRUE(write_png(png, 4, 4, 96, red));
    const media::ImageFileInfo first = media::load_image(png);
    EXPECT_TRUE(first.stamp.on_disk);
    EXPECT_GT(first.stamp.length, 0u);
    EXPECT_EQ(media::counters().stamps_taken, 1u);

    // 1999 ms is still inside the window, so neither the load nor the size query goes to the disk.
    FakeClock::advance_ms(1999);
    media::load_image(png);
    media::image_pixel_size(png);
    EXPECT_EQ(media::counters().stamps_taken, 1u);

    // Exactly 2000 ms after the stamp counts as stale, so the window's end is inclusive.
    FakeClock::advance_ms(1);  // 2 seconds after the stamp
    media::load_image(png);
    EXPECT_EQ(media::counters().stamps_taken, 2u);

    // A clock that went back does not count as time passed.
    FakeClock::advance_ms(-10'000);
    // The clock now stands 8 seconds before the stamp; a negative elapsed time must not be taken
    // as two seconds passed.
    media::load_image(png);
    EXPECT_EQ(media::counters().stamps_taken, 2u);
}

TEST_F(ImageFiles, AFileReplacedOnDiskShowsAtTheFirstUseTwoSecondsAfterItsStamp) {
    const std::string png = dir_.file("glyph.png");
    ASSERT_TRUE(write_png(png, 10, 10, 96, red));
    // A fixed write time lets the replacement get a strictly later one, so its stamp is sure to
    // differ even if the file length stayed the same.
    ASSERT_TRUE(set_write_time(png, 130'000'000'000'000'000ull));
    const auto source = named_image(png);
    ASSERT_TRUE(media::image_bitmap(*source, device_context(), std::nullopt));
    EXPECT_EQ(media::image_pixel_size(png).width, 10u);
    EXPECT_EQ(media::decoded_cache_use().entries, 1u);
    EXPECT_EQ(media::bitmap_cache_use().entries, 1u);

    // A laid-out root that the redraw must measure again.
    const ElementPtr root = make("Border");
    // Registered and laid out so that the posted redraw has a valid measure it can invalidate.
    tree::register_root(root);
    layout::update_layout(root, 50, 50);
    ASSERT_TRUE(Element::layout(root)->measure_valid);

    // Replaced by a picture of another size and a later time.
    ASSERT_TRUE(write_png(png, 20, 12, 96, blue));
    ASSERT_TRUE(set_write_time(png, 130'000'000'100'000'000ull));
    // 1500 ms: still inside the window, so the old size and caches are served.
    FakeClock::advance_ms(1500);
    EXPECT_EQ(media::image_pixel_size(png).width, 10u) << "within 2 seconds the old stamp holds";
    EXPECT_EQ(media::counters().redraws_posted, 0u);

    // 1500 + 500 = 2000 ms: a new stamp is taken, it differs, the old pixels and bitmap are
    // dropped and one redraw is posted.
    FakeClock::advance_ms(500);
    const media::ImagePixelInfo size = media::image_pixel_size(png);
    EXPECT_EQ(size.width, 20u);
    EXPECT_EQ(size.height, 12u);
    EXPECT_EQ(media::counters().redraws_posted, 1u);
    // The pixels and bitmap of the old content are gone.
    EXPECT_EQ(media::decoded_cache_use().entries, 0u);
    EXPECT_EQ(media::bitmap_cache_use().entries, 0u);
    // The redraw is posted, not run inside the pass that noticed the change.
    EXPECT_TRUE(Element::layout(root)->measure_valid);
    EXPECT_EQ(redraws, 0);
    // Running the posted work invalidates the root's measure and calls the render-all hook once.
    tests::pump_pending();
    EXPECT_FALSE(Element::layout(root)->measure_valid);
    EXPECT_EQ(redraws, 1);

    const auto bitmap = media::image_bitmap(*source, device_context(), std::nullopt);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetPixelSize().width, 20u);
}

TEST_F(ImageFiles, AFileTouchedWithoutChangingItsSizeOrTimeChangesNothing) {
    const std::string png = dir_.file("same.png");
    ASSERT_TRUE(write_png(png, 8, 8, 96, red));
    ASSERT_TRUE(set_write_time(png, 130'000'000'000'000'000ull));
    ASSERT_TRUE(media::image_bitmap(*named_image(png), device_context(), std::nullopt));
    // Same bytes written again, the time put back.
    ASSERT_TRUE(write_png(png, 8, 8, 96, red));
    // Same bytes give the same length and the time is put back, so the new stamp equals the old
    // one.
    ASSERT_TRUE(set_write_time(png, 130'000'000'000'000'000ull));
    FakeClock::advance_ms(5000);
    media::load_image(png);
    // The stamp is taken again after 5 seconds, but nothing is dropped or redrawn because it
    // compares equal.
    EXPECT_EQ(media::counters().stamps_taken, 2u);
    EXPECT_EQ(media::counters().redraws_posted, 0u);
    EXPECT_EQ(media::decoded_cache_use().entries, 1u);
    EXPECT_EQ(media::bitmap_cache_use().entries, 1u);
}

TEST_F(ImageFiles, AMissingFileHasNoSizeUntilItIsCreated) {
    const std::string png = dir_.file("later.png");
    const media::ImageFileInfo missing = media::load_image(png);
    EXPECT_EQ(missing.resolved_path, png);
    // A missing file gets an empty stamp rather than failing, keeping the path as given.
    EXPECT_EQ(missing.stamp, (media::ImageStamp{false, 0, 0}));
    EXPECT_FALSE(media::image_pixel_size(png).known);
    EXPECT_EQ(media::counters().sizes_read, 1u);

    ASSERT_TRUE(write_png(png, 6, 3, 96, red));
    // At 1000 ms the remembered failure still holds even though the file now exists.
    FakeClock::advance_ms(1000);
    EXPECT_FALSE(media::image_pixel_size(png).known) << "a failure is kept while the stamp holds";
    EXPECT_EQ(media::counters().sizes_read, 1u);
    // At 2000 ms the new stamp differs from the empty one, so the size is read and a redraw is
    // posted.
    FakeClock::advance_ms(1000);
    const media::ImagePixelInfo size = media::image_pixel_size(png);
    EXPECT_TRUE(size.known);
    EXPECT_EQ(size.width, 6u);
    EXPECT_EQ(media::counters().redraws_posted, 1u);
}

TEST_F(ImageFiles, TheResolutionComesFromTheFileAndAMissingOneCountsAs96) {
    const std::string fine = dir_.file("fine.png"), zero = dir_.file("zero.png");
    ASSERT_TRUE(write_png(fine, 200, 100, 192, red));
    // A resolution of 0 written to the file is read back as 96.
    ASSERT_TRUE(write_png(zero, 200, 100, 0, red));
    const media::ImagePixelInfo a = media::image_pixel_size(fine), b = media::image_pixel_size(zero);
    EXPECT_NEAR(a.dpi_x, 192, 0.01);
    EXPECT_NEAR(a.dpi_y, 192, 0.01);
    EXPECT_EQ(b.dpi_x, 96);
    EXPECT_EQ(b.dpi_y, 96);
    // Read once per stamp.
    media::image_pixel_size(fine);
    // The second query of the first file is within its stamp, so only the two first reads count.
    EXPECT_EQ(media::counters().sizes_read, 2u);
}

TEST_F(ImageFiles, AnImageOf192DpiMeasuresHalfItsPixels) {
    const std::string png = dir_.file("hidpi.png");
    ASSERT_TRUE(write_png(png, 200, 100, 192, red));
    const ElementPtr image = make("Image");
    set(image, "Image", "Source", Value::image_source(named_image(png)));
    // 200 x 100 pixels at 192 DPI: 200 * 96 / 192 = 100 and 100 * 96 / 192 = 50 logical units.
    const Size natural = media::image_natural_size(image);
    EXPECT_NEAR(natural.width, 100, 0.01);
    EXPECT_NEAR(natural.height, 50, 0.01);
    // Through layout: Stretch None keeps the natural size.
    set(image, "Image", "Stretch", enum_value(EnumType::Stretch, 1));
    // Measured with room to spare (1000 x 1000), so the desired size is the natural size itself.
    const Size desired = layout::measure(image, 1000, 1000);
    EXPECT_NEAR(desired.width, 100, 0.01);
    EXPECT_NEAR(desired.height, 50, 0.01);

    const ElementPtr unreadable = make("Image");
    set(unreadable, "Image", "Source", Value::image_source(named_image(dir_.file("none.png"))));
    // An unreadable file measures as zero rather than failing.
    EXPECT_EQ(media::image_natural_size(unreadable), (Size{0, 0}));
    const ElementPtr in_memory = make("Image");
    set(in_memory, "Image", "Source", Value::image_source(memory_image(32, 16, red, std::nullopt, 192)));
    EXPECT_EQ(media::image_natural_size(in_memory), (Size{16, 8}));
}

TEST_F(ImageFiles, TheCacheKeepsAtMost256PathsAndDropsTheOldestStampsFirst) {
    // 256 paths stamped one millisecond apart.
    for (int i = 0; i < 256; ++i) {
        media::load_image(dir_.file("missing-" + std::to_string(i) + ".png"));
        FakeClock::advance_ms(1);
    }
    EXPECT_EQ(media::image_file_cache_size(), 256u);

    // Refreshing the newest, stale, entry evicts the 64 oldest and keeps it.
    FakeClock::advance_ms(5000);
    // The 64 oldest, missing-0 to missing-63, go: 256 - 64 = 192, and missing-255 stays with a
    // fresh stamp.
    media::load_image(dir_.file("missing-255.png"));
    EXPECT_EQ(media::image_file_cache_size(), 192u);
    media::load_image(dir_.file("missing-64.png"));  // kept
    EXPECT_EQ(media::image_file_cache_size(), 192u);
    media::load_image(dir_.file("missing-63.png"));  // evicted: a new entry
    EXPECT_EQ(media::image_file_cache_size(), 193u);

    // However many paths pass through, the cache stays bounded.
    for (int i = 0; i < 2000; ++i) {
        media::load_image(dir_.file("many-" + std::to_string(i) + ".png"));
        ASSERT_LE(media::image_file_cache_size(), 256u);
    }
}

TEST_F(ImageFiles, AnEmbeddedImageHidesAFileOfTheSamePath) {
    // The installed asset folder gives a real path under which an embedded asset is found.
    const std::string& folder = assets::ensure_installed();
    ASSERT_FALSE(folder.empty());
    const std::string path = paths::join(folder, "Resources\\tallowin.ico");
    const auto embedded = assets::get(path);
    ASSERT_TRUE(embedded);
    // A different picture on disk under the same name.
    const std::string resources = paths::join(folder, "Resources");
    // Remembers whether the folder was made here so that only such a folder is removed afterwards.
    const bool made_folder = CreateDirectoryW(tlx::to_wide(resources).c_str(), nullptr) != 0;
    ASSERT_TRUE(write_png(path, 3, 5, 96, red));
    const media::ImageFileInfo info = media::load_image(path);
    const media::ImagePixelInfo size = media::image_pixel_size(path);
    // The file is deleted and the folder removed before the checks, so a failed assertion leaves
    // nothing behind on disk.
    DeleteFileW(tlx::to_wide(path).c_str());
    if (made_folder) RemoveDirectoryW(tlx::to_wide(resources).c_str());

    // The stamp describes the embedded asset: not on disk, and its length is the asset's byte
    // count.
    EXPECT_FALSE(info.stamp.on_disk);
    EXPECT_EQ(info.stamp.length, embedded->size());
    ASSERT_TRUE(size.known);
    EXPECT_NE(size.width, 3u) << "the embedded icon is read, not the file";
    // Its stamp never changes, so it is never redrawn for a change.
    FakeClock::advance_ms(10'000);
    // After 10 seconds the stamp is taken again and equals the old one, so no redraw is posted.
    EXPECT_EQ(media::load_image(path).stamp, info.stamp);
    EXPECT_EQ(media::counters().redraws_posted, 0u);
}

}  // namespace
