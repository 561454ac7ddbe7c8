/*
 * Tests media::read_image_header, which reports a picture's declared kind, width, height and pixel
 * count from bytes it pulls through a read callback, up to a pixel limit. header_of serves a byte
 * vector through that callback and can record, in a Reads, how often it was called and how far it
 * read. The first test checks each format's declared size, and files the reader leaves to a
 * decoder or cannot read. The second covers files whose structure is wrong, and the last checks
 * that a huge GIF is read only as far as the limit needs.
 */
#include "xaml/media/image_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "picture_bytes.h"

namespace {

using media::ImageHeader;
using Kind = ImageHeader::Kind;
namespace picture = xaml::test::picture;

// The default limit for header_of. The countless-frames test expects the pixel count to stop just
// past it.
constexpr std::uint64_t header_limit = 16 * 1024 * 1024;

// calls counts every callback, including those past the end of the bytes. furthest is the end
// offset of the furthest byte copied.
struct Reads {
    std::uint64_t calls = 0;
    std::uint64_t furthest = 0;
};

ImageHeader header_of(const picture::Bytes& bytes, Reads* reads = nullptr, std::uint64_t limit = header_limit) {
    return media::read_image_header(
        [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
            if (reads) ++reads->calls;
            // Returning 0 here also keeps the subtraction below from wrapping when offset is past
            // the size.
            if (offset >= bytes.size()) return 0;
            // A short read at the end: with 10 bytes, offset 6 and a 64-byte buffer, 4 bytes are
            // copied and 4 is returned.
            const std::size_t count = std::min<std::uint64_t>(out.size(), bytes.size() - offset);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, out.begin());
            if (reads) reads->furthest = std::max(reads->furthest, offset + count);
            return count;
        },
        limit);
}

// Keeps at most size bytes. A size beyond the vector leaves it whole.
picture::Bytes cut_to(picture::Bytes bytes, std::size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// The largest PNG expects 0xFFFFFFFF squared, which still fits in 64 bits. The two-frame GIF
// expects 1 + 5000 x 4000 = 20,000,001 and the fifty-frame one 50 x 100 x 100, the frames' areas
// summed. The small icon expects 256 x 256 from its directory entry's 0 x 0, though the PNG inside
// declares 16 x 16. The bitmap icon's header height of 20,000 counts its mask, and 10,000 is
// expected. Cutting the two-segment JPEG at 70,000 lands inside its second 60,000-byte segment.
TEST(ImageHeaders, TheDeclaredSizeOfEachFormat) {
    struct Case {
        const char* what;
        picture::Bytes bytes;
        Kind kind;
        std::uint64_t width, height, pixels;
    } cases[] = {
        {"PNG", picture::png(30'000, 20'000), Kind::declared, 30'000, 20'000, 600'000'000},
        {"PNG of the largest sides", picture::png(0xFFFFFFFFu, 0xFFFFFFFFu), Kind::declared, 0xFFFFFFFFu,
         0xFFFFFFFFu, 0xFFFFFFFE00000001ull},
        {"JPEG", picture::jpeg(4000, 3000), Kind::declared, 4000, 3000, 12'000'000},
        {"JPEG whose frame follows 300 KB of metadata", picture::jpeg(640, 480, 5), Kind::declared, 640, 480, 307'200},
        {"GIF: its screen", picture::gif(30'000, 30'000, {{1, 1}}), Kind::declared, 30'000, 30'000, 900'000'000},
        {"GIF: a frame larger than its screen", picture::gif(10, 10, {{1, 1}, {5000, 4000}}), Kind::declared, 5000,
         4000, 20'000'001},
        {"GIF: every frame counts", picture::gif(100, 100, std::vector<std::pair<std::uint32_t, std::uint32_t>>(50, {100, 100})),
         Kind::declared, 100, 100, 500'000},
        {"whole GIF of one pixel", picture::gif_one_pixel(), Kind::declared, 1, 1, 1},
        {"BMP", picture::bmp(30'000, 30'000), Kind::declared, 30'000, 30'000, 900'000'000},
        {"BMP with rows top-down", picture::bmp(300, -200), Kind::declared, 300, 200, 60'000},
        {"BMP with the oldest header", picture::bmp(64, 32, true), Kind::declared, 64, 32, 2048},
        {"icon holding a PNG", picture::ico(30'000, 30'000, true), Kind::declared, 30'000, 30'000, 900'000'000},
        {"icon holding a bitmap, mask and all", picture::ico(20'000, 10'000, false), Kind::declared, 20'000,
         10'000, 200'000'000},
        {"icon smaller than its directory entry says", picture::ico(16, 16, true), Kind::declared, 256, 256, 65'536},
        {"TIFF: left to its decoder", {'I', 'I', 42, 0, 8, 0, 0, 0}, Kind::other, 0, 0, 0},
        {"no bytes", {}, Kind::other, 0, 0, 0},
        {"text", {'h', 'e', 'l', 'l', 'o'}, Kind::other, 0, 0, 0},
        {"PNG cut inside its header", cut_to(picture::png(10, 10), 20), Kind::unreadable, 0, 0, 0},
        {"JPEG cut before its frame", cut_to(picture::jpeg(10, 10, 2), 70'000), Kind::unreadable, 0, 0, 0},
        {"GIF cut inside its screen", cut_to(picture::gif(10, 10, {}), 9), Kind::unreadable, 0, 0, 0},
        {"BMP cut inside its header", cut_to(picture::bmp(10, 10), 20), Kind::unreadable, 0, 0, 0},
        {"icon pointing past its end", cut_to(picture::ico(16, 16, true), 30), Kind::unreadable, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ImageHeader h = header_of(c.bytes);
        EXPECT_EQ(h.kind, c.kind) << c.what;
        EXPECT_EQ(h.width, c.width) << c.what;
        EXPECT_EQ(h.height, c.height) << c.what;
        EXPECT_EQ(h.pixels, c.pixels) << c.what;
    }
}

// Byte 12 of a PNG is the first letter of its first chunk's type, after the 8-byte signature and
// 4-byte length. Byte 14 of a BMP is the low byte of its bitmap header's size. A JPEG segment
// length of 1 is less than the two bytes the length itself takes.
TEST(ImageHeaders, AFileThatMakesNoSenseIsUnreadable) {
    picture::Bytes png_without_header = picture::png(10, 10);
    png_without_header[12] = 'X';  // another chunk first
    picture::Bytes jpeg_scan_first = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xD9};
    picture::Bytes jpeg_short_length = {0xFF, 0xD8, 0xFF, 0xE0, 0, 1, 0xFF, 0xC0};
    picture::Bytes jpeg_garbage = {0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0x12, 0x34};
    picture::Bytes bmp_odd_header = picture::bmp(10, 10);
    bmp_odd_header[14] = 20;  // a header of 20 bytes does not exist
    picture::Bytes icon_without_pictures = {0, 0, 1, 0, 0, 0};
    for (const auto& [what, bytes] : std::initializer_list<std::pair<const char*, picture::Bytes>>{
             {"PNG whose first chunk is not its header", png_without_header},
             {"JPEG whose scan comes before a frame", jpeg_scan_first},
             {"JPEG segment shorter than its length", jpeg_short_length},
             {"JPEG with bytes where a marker belongs", jpeg_garbage},
             {"BMP with a header of no known size", bmp_odd_header},
             {"icon of no pictures", icon_without_pictures},
         })
        EXPECT_EQ(header_of(bytes).kind, Kind::unreadable) << what;
}

// Each 2000 x 2000 frame adds 4,000,000 pixels. Four give 16,000,000, under the 16,777,216 limit,
// and the fifth passes it, so the count may exceed the limit by at most one frame.
TEST(ImageHeaders, AGifOfCountlessFramesIsReadOnlyUntilItIsTooLarge) {
    // 100,000 frames of 2000 x 2000: past the limit after five.
    const picture::Bytes many =
        picture::gif(2000, 2000, std::vector<std::pair<std::uint32_t, std::uint32_t>>(100'000, {2000, 2000}));
    // The file is large enough that reading all of it would take many 64 KiB blocks.
    ASSERT_GT(many.size(), 2'000'000u);
    Reads reads;
    const ImageHeader h = header_of(many, &reads);
    EXPECT_EQ(h.kind, Kind::declared);
    EXPECT_GT(h.pixels, header_limit);
    EXPECT_LE(h.pixels, header_limit + 4'000'000);
    // A frame takes only a few dozen bytes, so the frames that pass the limit all sit in the first
    // block read.
    EXPECT_EQ(reads.calls, 1u) << "one block of 64 KiB holds the first frames";
    EXPECT_LE(reads.furthest, 64u * 1024);
}

}  // namespace
