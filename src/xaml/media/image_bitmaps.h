#pragma once
// Image sources as Direct2D bitmaps for the thread's device context: named
// images from their decoded pixels, in-memory pixels (window and tray icons)
// as they come. Bitmaps are kept per UI thread in the image-bitmap cache
// (32 MiB of pixels, least recently used first) for one device generation;
// an in-memory image's entry lives no longer than its pixels.

#include <optional>

#include "base/com_ptr.h"
#include "xaml/media/image_decode.h"
#include "xaml/types/graphics.h"

struct ID2D1Bitmap;
struct ID2D1DeviceContext;

namespace media {

inline constexpr std::uint64_t bitmap_cache_budget = 32 * 1024 * 1024;

// The source's bitmap, for a named image decoded at the halving level that
// the wanted size (device pixels) allows; none when it cannot be had. An
// in-memory source whose bytes are fewer than width x height x 4 is refused
// with the warning "Image: in-memory pixels of {}x{} need {} bytes but hold {}".
tlx::ComPtr<ID2D1Bitmap> image_bitmap(const xaml::ImageSource& source, ID2D1DeviceContext* context,
                                      std::optional<xaml::Size> wanted);

// The natural size of an image source in logical units: pixels x 96 / DPI;
// none when a named image cannot be read.
std::optional<xaml::Size> image_dip_size(const xaml::ImageSource& source);

// Drops the bitmaps of in-memory images whose pixels are gone (posted after
// a window is destroyed; also done before every store).
void purge_window_caches();

// Empties the bitmap cache (device reset, shutdown of the thread's graphics).
void clear_bitmap_cache();

CacheUse bitmap_cache_use();

// Drops the bitmaps of the file that were made for another stamp.
void drop_stale_bitmaps(std::string_view resolved_path, const ImageStamp& current);

}  // namespace media
