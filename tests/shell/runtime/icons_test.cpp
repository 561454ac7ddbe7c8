/*
 * Tests the icons module's conversion of Windows icons and bitmaps to 32-bit BGRA pixels, with its
 * rounding, size limits, resizing and shell lookups. Helpers build images in memory: make_mono
 * packs monochrome masks, make_colour_icon and make_monochrome_icon assemble icons from them and
 * from DIBs, and bytes_of checks a result's length before copying its pixels for comparison. Shell
 * tests run on a fresh thread that enters a single-threaded COM apartment before asking for icons
 * and leaves it afterwards.
 */
#include "shell/runtime/icons.h"

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "support/message_loop.h"
#include "../test_bitmaps.h"

namespace {

using Pixels = std::vector<std::uint8_t>;

// Fields follow the byte order of a 32-bit DIB pixel, so to_bytes can flatten a list straight into
// the bytes the module reads and returns.
struct Bgra {
    std::uint8_t b, g, r, a;
};

Pixels to_bytes(const std::vector<Bgra>& pixels) {
    Pixels out;
    for (const auto& p : pixels) out.insert(out.end(), {p.b, p.g, p.r, p.a});
    return out;
}

using tests::make_dib;

// A monochrome bitmap; rows are padded to 16 bits as CreateBitmap expects.
HBITMAP make_mono(int width, int height, const std::vector<bool>& set) {
    // Bytes per row, rounded up to a whole 16-bit word: width 3 gives 2, width 17 gives 4, width
    // 32 gives 4.
    const int stride = ((width + 15) / 16) * 2;
    std::vector<std::uint8_t> bits(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (set[size_t(y) * width + x]) bits[size_t(y) * stride + x / 8] |= 0x80 >> (x % 8);
    return CreateBitmap(width, height, 1, 1, bits.data());
}

// Destroys the icon when the scope ends, including when an ASSERT returns early.
struct IconHandle {
    HICON icon = nullptr;
    ~IconHandle() {
        if (icon) DestroyIcon(icon);
    }
};

HICON make_colour_icon(int width, int height, const Pixels& bgra, const std::vector<bool>& mask) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = make_dib(width, height, bgra);
    info.hbmMask = make_mono(width, height, mask);
    // The icon keeps its own copies of the bitmaps, so the ones made here are deleted at once.
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return icon;
}

HICON make_monochrome_icon(int width, int height, const std::vector<bool>& and_mask,
                           const std::vector<bool>& xor_mask) {
    // With no colour bitmap the mask is twice the icon's height, AND half on top and XOR half
    // below, so the vectors are joined in that order.
    std::vector<bool> both = and_mask;
    both.insert(both.end(), xor_mask.begin(), xor_mask.end());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = make_mono(width, height * 2, both);
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    return icon;
}

Pixels bytes_of(const icons::IconBitmap& bitmap) {
    // Every result must report four bytes per pixel; a missing pixel buffer compares as empty.
    EXPECT_EQ(bitmap.length, size_t{bitmap.width} * bitmap.height * 4);
    return bitmap.pixels ? *bitmap.pixels : Pixels{};
}

TEST(IconConversion, PremultiplyRoundsToNearest) {
    struct Case {
        std::uint8_t colour, alpha, expected;
    };
    // Rounded to nearest: 255 at 128 is exactly 128, 1 at 128 is 0.502 and rounds up, 1 at 127 is
    // 0.498 and rounds down, 100 at 51 is exactly 20.
    const Case cases[] = {{255, 128, 128}, {255, 1, 1}, {1, 128, 1}, {1, 127, 0},
                          {255, 255, 255}, {200, 0, 0}, {0, 200, 0},  {100, 51, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(icons::premultiply_channel(c.colour, c.alpha), c.expected)
            << int(c.colour) << " at alpha " << int(c.alpha);
    // The same as the multiply-and-shift form for every pair.
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned a = 0; a < 256; ++a)
            ASSERT_EQ(icons::premultiply_channel(std::uint8_t(c), std::uint8_t(a)),
                      ((c * a + 127) * 0x8081u) >> 23)
                << c << " " << a;
}

TEST(IconConversion, IconWithAlphaIsPremultiplied) {
    const std::vector<Bgra> in = {{255, 255, 255, 128}, {255, 0, 1, 1},     {1, 1, 1, 128},
                                  {10, 20, 30, 255},    {200, 100, 50, 0},  {0, 0, 0, 0}};
    // Each channel is multiplied by its pixel's alpha: {255, 0, 1} at alpha 1 becomes {1, 0, 0},
    // and any pixel with alpha 0 becomes all zero.
    const std::vector<Bgra> out = {{128, 128, 128, 128}, {1, 0, 0, 1},      {1, 1, 1, 128},
                                   {10, 20, 30, 255},    {0, 0, 0, 0},      {0, 0, 0, 0}};
    // The mask is ignored when the colours carry alpha.
    IconHandle icon{make_colour_icon(3, 2, to_bytes(in), {true, false, true, false, true, false})};
    ASSERT_NE(icon.icon, nullptr);
    const auto converted = icons::icon_to_bgra(icon.icon);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width, 3u);
    EXPECT_EQ(converted->height, 2u);
    EXPECT_EQ(bytes_of(*converted), to_bytes(out));
}

TEST(IconConversion, IconWithoutAlphaTakesItFromItsMask) {
    const std::vector<Bgra> in = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {1, 2, 3, 0}};
    struct Case {
        const char* what;
        std::vector<bool> mask;
        std::vector<Bgra> out;
    };
    // All alphas are zero, so the mask decides: a clear bit keeps the colour at alpha 255, a set
    // bit zeroes the whole pixel.
    const Case cases[] = {
        {"clear mask: opaque", {false, false, false, false},
         {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {1, 2, 3, 255}}},
        {"mask bits: transparent", {false, true, true, false},
         {{10, 20, 30, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IconHandle icon{make_colour_icon(2, 2, to_bytes(in), c.mask)};
        ASSERT_NE(icon.icon, nullptr);
        const auto converted = icons::icon_to_bgra(icon.icon);
        ASSERT_TRUE(converted);
        EXPECT_EQ(bytes_of(*converted), to_bytes(c.out));
    }
}

TEST(IconConversion, MonochromeIconUsesTheHalvesOfItsMask) {
    // 32x32 icon: a 32x64 mask. Pixels 0..3 cover the four AND/XOR pairs.
    std::vector<bool> and_mask(32 * 32, true), xor_mask(32 * 32, false);
    and_mask[0] = false, xor_mask[0] = false;  // black
    and_mask[1] = false, xor_mask[1] = true;   // white
    and_mask[2] = true, xor_mask[2] = false;   // transparent
    and_mask[3] = true, xor_mask[3] = true;    // inverting: transparent
    IconHandle icon{make_monochrome_icon(32, 32, and_mask, xor_mask)};
    ASSERT_NE(icon.icon, nullptr);
    // GetIconInfo hands back bitmaps the caller must delete; the check ensures the icon has no
    // colour bitmap, so the mask-only path is what gets tested.
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon.icon, &info));
    EXPECT_EQ(info.hbmColor, nullptr) << "the test needs a monochrome icon";
    DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);

    const auto converted = icons::icon_to_bgra(icon.icon);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->width, 32u);
    EXPECT_EQ(converted->height, 32u);
    const Pixels bytes = bytes_of(*converted);
    ASSERT_EQ(bytes.size(), 32u * 32 * 4);
    // Only the first four pixels, 16 bytes, differ; every other pixel has AND set and XOR clear,
    // so all its bytes are zero.
    EXPECT_EQ(Pixels(bytes.begin(), bytes.begin() + 16),
              to_bytes({{0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    for (size_t i = 16; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(IconConversion, BitmapPremultipliesOnlyWhenAColourExceedsItsAlpha) {
    struct Case {
        const char* what;
        std::vector<Bgra> in;
        std::vector<Bgra> out;
    };
    // The choice is made for the whole bitmap: {1, 0, 1, 1} fits its alpha, but once {255, 0, 1,
    // 1} exceeds it every pixel is premultiplied, 128 at 128 becoming 64; alpha zero everywhere is
    // read as opaque.
    const Case cases[] = {
        {"premultiplied already: unchanged",
         {{128, 128, 128, 128}, {1, 0, 1, 1}, {0, 0, 0, 0}},
         {{128, 128, 128, 128}, {1, 0, 1, 1}, {0, 0, 0, 0}}},
        {"one colour above its alpha: all premultiplied",
         {{128, 128, 128, 128}, {255, 0, 1, 1}, {0, 0, 0, 0}},
         {{64, 64, 64, 128}, {1, 0, 0, 1}, {0, 0, 0, 0}}},
        {"no alpha at all: opaque",
         {{10, 20, 30, 0}, {40, 50, 60, 0}, {0, 0, 0, 0}},
         {{10, 20, 30, 255}, {40, 50, 60, 255}, {0, 0, 0, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP bitmap = make_dib(3, 1, to_bytes(c.in));
        ASSERT_NE(bitmap, nullptr);
        const auto converted = icons::bitmap_to_bgra(bitmap);
        DeleteObject(bitmap);
        ASSERT_TRUE(converted);
        EXPECT_EQ(bytes_of(*converted), to_bytes(c.out));
    }
}

TEST(IconConversion, OversizedIconsAreRefused) {
    struct Case {
        int width, height;
        bool accepted;
    };
    // 1024 per side is accepted and one more on either side is refused, checked for bitmaps and
    // icons alike.
    const Case cases[] = {{1024, 1024, true}, {1025, 1, false}, {1, 1025, false}, {3000, 3000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        HBITMAP bitmap = make_dib(c.width, c.height, {});
        ASSERT_NE(bitmap, nullptr);
        const auto converted = icons::bitmap_to_bgra(bitmap);
        DeleteObject(bitmap);
        EXPECT_EQ(converted.has_value(), c.accepted);
        if (converted) {
            EXPECT_EQ(converted->length, size_t(c.width) * c.height * 4);
        }

        IconHandle icon{make_colour_icon(c.width, c.height, {}, std::vector<bool>(size_t(c.width) * c.height))};
        ASSERT_NE(icon.icon, nullptr);
        EXPECT_EQ(icons::icon_to_bgra(icon.icon).has_value(), c.accepted);
    }
    // A monochrome icon's mask is twice as tall as the icon.
    IconHandle large_mono{make_monochrome_icon(1024, 1024, std::vector<bool>(1024 * 1024),
                                               std::vector<bool>(1024 * 1024))};
    ASSERT_NE(large_mono.icon, nullptr);
    // The mask here is 1024x2048, yet the icon is accepted: the limit applies to the icon's
    // height, half the mask's.
    const auto mono = icons::icon_to_bgra(large_mono.icon);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->height, 1024u);
}

TEST(IconConversion, InvalidHandlesGiveNone) {
    EXPECT_FALSE(icons::icon_to_bgra(nullptr));
    // Neither a null handle nor a made-up handle value gives a result.
    EXPECT_FALSE(icons::icon_to_bgra(reinterpret_cast<HICON>(0x7ff00123)));
    EXPECT_FALSE(icons::bitmap_to_bgra(nullptr));
    EXPECT_FALSE(icons::bitmap_to_bgra(reinterpret_cast<HBITMAP>(0x7ff00123)));
}

TEST(IconConversion, ResultMayBeReadOnAnotherThread) {
    HBITMAP bitmap = make_dib(2, 1, to_bytes({{1, 2, 3, 255}, {4, 5, 6, 255}}));
    auto converted = icons::bitmap_to_bgra(bitmap);
    DeleteObject(bitmap);
    ASSERT_TRUE(converted);
    Pixels seen;
    // The result is moved into the lambda and its pixels read on another thread after the source
    // bitmap was deleted.
    std::thread([&seen, moved = std::move(*converted)] { seen = *moved.pixels; }).join();
    EXPECT_EQ(seen, to_bytes({{1, 2, 3, 255}, {4, 5, 6, 255}}));
}

// The Windows folder (an ASCII path).
std::string windows_folder() {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::string folder;
    // Each UTF-16 unit is cut to one byte, which is only right for an ASCII path.
    for (const wchar_t* c = windows; *c; ++c) folder += char(*c);
    return folder;
}

TEST(ShellIcons, FileIconsAtBothSizes) {
    tests::run_on_new_thread([] {
        // COM is entered on this fresh thread and left before it ends, so the test runner's own
        // thread is untouched.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::string folder = windows_folder();

        // The second argument picks the small size, whose width must match the system's small-icon
        // metric; false gives the large one.
        const auto small = icons::file_icon(folder, true);
        const auto large = icons::file_icon(folder, false);
        ASSERT_TRUE(small);
        ASSERT_TRUE(large);
        EXPECT_EQ(small->width, std::uint32_t(GetSystemMetrics(SM_CXSMICON)));
        EXPECT_EQ(large->width, std::uint32_t(GetSystemMetrics(SM_CXICON)));
        Pixels bytes = bytes_of(*large);
        bool visible = false;
        // Alpha is byte 3 of each pixel; one non-zero alpha is enough to count the icon as
        // visible.
        for (size_t i = 3; i < bytes.size(); i += 4) visible = visible || bytes[i] != 0;
        EXPECT_TRUE(visible);

        EXPECT_FALSE(icons::file_icon(folder + "\\no such folder\\no such file.xyz", true));
        CoUninitialize();
    });
}

icons::IconBitmap picture_of(std::uint32_t width, std::uint32_t height, const std::vector<Bgra>& pixels) {
    icons::IconBitmap picture;
    picture.width = width;
    picture.height = height;
    // length comes from the pixels given, not from width and height, so a picture can claim more
    // pixels than it holds.
    picture.length = pixels.size() * 4;
    picture.pixels = std::make_shared<const Pixels>(to_bytes(pixels));
    return picture;
}

// Each pixel of the result is the average of the area it covers, whole
// pixels and parts of pixels alike; what cannot be scaled gives none.
TEST(IconConversion, ResizedAveragesTheAreaEachPixelCovers) {
    const Bgra w{255, 255, 255, 255}, k{0, 0, 0, 255}, clear{0, 0, 0, 0}, half{0, 0, 128, 128};
    struct Case {
        const char* label;
        icons::IconBitmap from;
        std::uint32_t width, height;
        std::vector<Bgra> expected;
    };
    // 2x2 to 1x1 averages 255, 0, 0, 255 to 127.5, rounded to 128. In 3x1 to 2x1 each output
    // covers 1.5 inputs: the left takes w and half of k, 255 / 1.5 = 170 at alpha 255; the right
    // takes half of k and clear, alpha 127.5 / 1.5 = 85 with colour 0.
    const Case cases[] = {
        {"2x2 to 1x1", picture_of(2, 2, {w, k, k, w}), 1, 1, {{128, 128, 128, 255}}},
        {"the same size", picture_of(2, 1, {w, half}), 2, 1, {w, half}},
        {"1x1 to 2x2", picture_of(1, 1, {half}), 2, 2, {half, half, half, half}},
        // 3 to 2: each covers one whole pixel and half of the middle one.
        {"3x1 to 2x1", picture_of(3, 1, {w, k, clear}), 2, 1, {{170, 170, 170, 255}, {0, 0, 0, 85}}},
        {"transparent stays transparent", picture_of(2, 2, {clear, clear, clear, clear}), 3, 3,
         std::vector<Bgra>(9, clear)},
    };
    for (const auto& c : cases) {
        const auto out = icons::resized(c.from, c.width, c.height);
        ASSERT_TRUE(out) << c.label;
        EXPECT_EQ(out->width, c.width) << c.label;
        EXPECT_EQ(out->height, c.height) << c.label;
        EXPECT_EQ(bytes_of(*out), to_bytes(c.expected)) << c.label;
    }
    const auto one = picture_of(1, 1, {w});
    // Zero size, a side over max_icon_side, an empty bitmap and one with fewer pixels than its
    // size claims all give nothing.
    EXPECT_FALSE(icons::resized(one, 0, 4));
    EXPECT_FALSE(icons::resized(one, 4, icons::max_icon_side + 1));
    EXPECT_FALSE(icons::resized(icons::IconBitmap{}, 4, 4));
    icons::IconBitmap short_of_pixels = picture_of(2, 2, {w});  // claims 2x2, holds one pixel
    EXPECT_FALSE(icons::resized(short_of_pixels, 4, 4));
}

// The shell's icon of a folder at any size asked: that many pixels square,
// and a picture (not one colour all over).
TEST(ShellIcons, FileIconAtAnySize) {
    tests::run_on_new_thread([] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::string folder = windows_folder();
        for (const std::uint32_t side : {16u, 20u, 24u, 32u, 40u, 48u}) {
            const auto icon = icons::file_icon_at(folder, side);
            ASSERT_TRUE(icon) << side;
            EXPECT_EQ(icon->width, side);
            EXPECT_EQ(icon->height, side);
            const Pixels bytes = bytes_of(*icon);
            std::vector<std::uint32_t> colours;
            // Each pixel's four bytes are read as one 32-bit value, and distinct values are
            // collected until the count can be checked.
            for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
                std::uint32_t value;
                std::memcpy(&value, &bytes[i], 4);
                if (std::find(colours.begin(), colours.end(), value) == colours.end()) colours.push_back(value);
            }
            EXPECT_GE(colours.size(), 3u) << side << ": one colour all over";
        }
        EXPECT_FALSE(icons::file_icon_at(folder + "\\no such folder\\no such file.xyz", 16));
        // A side of 0 is refused.
        EXPECT_FALSE(icons::file_icon_at(folder, 0));
        CoUninitialize();
    });
}

TEST(ShellIcons, ImageSizes) {
    // Indexes 0 to 4 map to these sides; index 5 is past the table and gives none.
    const std::optional<std::uint16_t> expected[] = {32, 16, 24, 48, 256, std::nullopt};
    for (std::uint8_t index = 0; index < std::size(expected); ++index)
        EXPECT_EQ(icons::image_size(index), expected[index]) << int(index);

    tests::run_on_new_thread([] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // An index outside the table asks the shell for nothing.
        EXPECT_FALSE(icons::shell_item_image("Microsoft.WindowsCalculator_8wekyb3d8bbwe!App", 5));
        CoUninitialize();
    });
}

}  // namespace
