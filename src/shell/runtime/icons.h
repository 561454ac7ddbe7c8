#pragma once
// Turns the icons and bitmaps that Windows hands out into premultiplied BGRA
// pixels that the renderer draws and that may travel between threads. This
// is the one place that decides how alpha is derived when an icon has none,
// how masks are honoured and how colours are premultiplied.
//
// Icons come from other programs: anything wider than 1024 pixels or taller
// than 1024 rows is refused before any buffer is allocated.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

typedef struct HICON__* HICON;
typedef struct HBITMAP__* HBITMAP;

namespace icons {

// Premultiplied BGRA pixels, rows top-down without gaps. The pixel array is
// immutable and shared, so copies are cheap and may move to other threads.
struct IconBitmap {
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::size_t length = 0;  // width * height * 4
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    const std::uint8_t* data() const { return pixels ? pixels->data() : nullptr; }
};

inline constexpr std::uint32_t max_icon_side = 1024;

// A bitmap's pixels as 32-bit top-down BGRA, as GetDIBits gives them.
struct RawBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// None when the bitmap cannot be read, copies no rows, or is wider than
// `max_icon_side` or taller than `max_height`.
std::optional<RawBitmap> read_bitmap(HBITMAP bitmap, std::uint32_t max_height = max_icon_side);

// The caller keeps the icon. An icon without alpha takes it from its mask.
std::optional<IconBitmap> icon_to_bgra(HICON icon);
// The caller keeps the bitmap. Pixels whose colours never exceed their alpha
// are taken as premultiplied already.
std::optional<IconBitmap> bitmap_to_bgra(HBITMAP bitmap);

// The shell's icon of a file, folder or drive (COM initialised by the caller).
std::optional<IconBitmap> file_icon(std::string_view path, bool small);
// The shell's icon of a file, folder or drive at `side` x `side` pixels: taken
// from its icon location at that size, else the shell's small (up to 16) or
// large icon scaled to it. None for a path the shell does not know.
std::optional<IconBitmap> file_icon_at(std::string_view path, std::uint32_t side);

// The picture scaled to width x height, each pixel the average of the area
// it covers (the pixels are premultiplied, so averaging them is exact).
// None for an empty picture or size, or one beyond `max_icon_side`.
std::optional<IconBitmap> resized(const IconBitmap& picture, std::uint32_t width, std::uint32_t height);

// Sizes by index: 0 = 32, 1 = 16, 2 = 24, 3 = 48, 4 = 256 pixels square.
std::optional<std::uint16_t> image_size(std::uint8_t size_index);
// An installed application's image from the shell's applications folder, by
// its bare AppUserModelID (COM initialised by the caller).
std::optional<IconBitmap> shell_item_image(std::string_view app_user_model_id,
                                           std::uint8_t size_index);

// (c * a + 127) / 255: a colour byte premultiplied by its alpha, rounded.
inline std::uint8_t premultiply_channel(std::uint8_t colour, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((unsigned(colour) * alpha + 127) / 255);
}
// Premultiplies every BGRA pixel in place.
void premultiply(std::vector<std::uint8_t>& pixels);

}  // namespace icons
