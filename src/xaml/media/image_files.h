#pragma once
// Named images: which file an image path names (an embedded file of the
// executable's folder first, else a file on disk), a stamp that tells
// whether its content changed, and its pixel size and resolution, kept per
// UI thread in the image file cache.
//
// A path is looked at again at most once every 2 seconds, and only when
// the image is used. When its stamp changed, the decoded pixels and bitmaps
// of the old content are dropped and a posted work item has every tree of
// the thread measured and every window drawn again, so an image edited
// while the program runs shows without a restart.
//
// The cache holds at most 256 paths: once it holds more than 255, the 64
// whose stamps are oldest go before the next entry is stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/com_ptr.h"
#include "xaml/media/image_header.h"

struct IWICBitmapDecoder;
struct IWICImagingFactory;

namespace media {

// The identity of a named image's content.
struct ImageStamp {
    // Found on disk (not embedded, not missing).
    bool on_disk = false;
    // The file's last-write time (a FILETIME); compared only for files on disk.
    std::uint64_t last_write = 0;
    // Bytes: the file's size, the embedded file's length, 0 when missing.
    std::uint64_t length = 0;

    bool operator==(const ImageStamp& other) const {
        return on_disk == other.on_disk && length == other.length && (!on_disk || last_write == other.last_write);
    }
};

struct ImageFileInfo {
    // The path that identifies the file to the decoded-image caches: the
    // file's canonical path on disk, else the path as given.
    std::string resolved_path;
    ImageStamp stamp;
};

struct ImagePixelInfo {
    bool known = false;  // the other fields mean nothing otherwise
    double dpi_x = 96;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double dpi_y = 96;
};

// Refreshes the path's entry (taking a new stamp when the last one is 2
// seconds old or more) and returns its resolved path and stamp. Never fails.
ImageFileInfo load_image(std::string_view path);

// The image's pixel size and resolution, read from its first frame once
// per stamp (a resolution that is not above 0 counts as 96 DPI); unknown
// when the image cannot be read, and when it is too large to show (the
// header declares it so before any decoder is made, or the first frame
// does): such an image is measured as nothing and never decoded.
ImagePixelInfo image_pixel_size(std::string_view path);

// A WIC decoder for the named image: over the embedded bytes when the
// store has the path, else over the file. None when it cannot be made.
tlx::ComPtr<IWICBitmapDecoder> create_image_decoder(IWICImagingFactory* factory, std::string_view path);

// What the named image's header declares (image_header.h), read from the
// embedded bytes when the store has the path, else from the file; a file
// that cannot be opened is of no format read here (its decoder fails too).
ImageHeader image_header(std::string_view path);

// The form in which two paths are compared: separators of either kind,
// repeated separators and "." parts do not count.
std::string path_key(std::string_view path);

// The monotonic clock of the stamps, in nanoseconds; none restores the
// performance counter. For tests, which must not wait 2 seconds.
using ClockSource = std::int64_t (*)();
void set_clock_source(ClockSource source);

// How many paths the calling thread's cache holds.
std::size_t image_file_cache_size();

}  // namespace media
