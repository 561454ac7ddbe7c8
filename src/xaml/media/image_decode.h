#pragma once
// Named images decoded with WIC into premultiplied BGRA pixels, reduced by
// halving until they fit in 2048 pixels a side and no further than the
// size they are shown at (a picture of more than 64 MiB at full size is
// refused unopened), and kept per UI thread in the decoded-image cache
// (16 MiB of pixels; the least recently used go first). The pixels do not
// depend on the graphics device: after a device loss only the bitmaps are
// made again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "xaml/media/image_files.h"
#include "xaml/types/primitives.h"

struct IWICImagingFactory;

namespace media {

using PixelBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Premultiplied BGRA pixels, top-down rows of width x 4 bytes. The
// resolution keeps the size in logical units (pixels x 96 / DPI) that of
// the full image whatever the halving level.
struct DecodedImage {
    PixelBytes pixels;
    std::uint64_t byte_length = 0;
    double dpi_x = 96;
    double dpi_y = 96;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr int max_halving_level = 16;
inline constexpr std::uint32_t max_decoded_side = 2048;
inline constexpr std::uint64_t decoded_cache_budget = 16 * 1024 * 1024;

// A side of d pixels at halving level n: ceil(d / 2^n).
std::uint32_t halved(std::uint32_t side, int level);

// The level a width x height image is decoded at: the smallest that fits in
// 2048 pixels a side, then further halved while the halved size is still
// at least the wanted size (in device pixels) on both axes and not 1 x 1.
int halving_level(std::uint32_t width, std::uint32_t height, std::optional<xaml::Size> wanted);

// A picture whose full size would take more than 64 MiB of pixels (4 bytes
// each; for a GIF, all its frames) is never decoded, whatever size it is
// shown at: its header is read before any decoder is made, and its first
// frame's size is checked again before any pixels are read.
inline constexpr std::uint64_t max_picture_bytes = 64 * 1024 * 1024;

// Whether a picture of that full size (and pixels in all) may be decoded;
// when not, logs the warning "Image {path} is too large to show ({w}x{h})".
bool fits_to_decode(std::string_view path, std::uint64_t width, std::uint64_t height, std::uint64_t pixels);

// Decodes the named image (opened by its own path text) at the level; none
// when any step fails, and when the picture is too large to show (refused
// with the warning above before a decoder is made when its header says so).
std::optional<DecodedImage> decode_image(IWICImagingFactory* factory, std::string_view path, int level);

// The image's pixels at the level from the calling thread's cache, decoded
// and stored on a miss; none when decoding fails (nothing is remembered, so
// the next request tries again).
std::shared_ptr<const DecodedImage> decoded_image(std::string_view path, const ImageFileInfo& file, int level);

struct CacheUse {
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
};
CacheUse decoded_cache_use();

// Drops the decoded pixels of the file that were made for another stamp.
void drop_stale_decoded(std::string_view resolved_path, const ImageStamp& current);

}  // namespace media
