#pragma once
// The pixel size a picture file declares in its header, read from its bytes
// without a decoder. Some decoders (Wine's PNG, JPEG and GIF decoders, and
// its icon decoder for the picture it opens) decode the whole picture as
// soon as they are made, so a file that merely declares a huge picture
// would cost its full size in memory and time before anything could refuse
// it; with the header read first, such a file is refused unopened.
//
// Read: PNG (the first chunk's size), JPEG (the first frame header), GIF
// (the screen and every frame: its decoder reads them all), BMP, and ICO
// and CUR (their first picture, which is what is shown, as its directory
// entry and its own PNG or bitmap header declare it). Other formats are
// left to their decoders. Pure logic: bytes come through a reader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace media {

struct ImageHeader {
    enum class Kind : std::uint8_t {
        // Not a format read here: the decoder is asked.
        other,
        // A format read here, whose header says how large it is.
        declared,
        // A format read here whose header is cut short or makes no sense:
        // it is not handed to a decoder.
        unreadable,
    };
    Kind kind = Kind::other;
    // The largest width and height declared (screen or frame).
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // The pixels the decoder would make: the picture's, or for GIF those of
    // all its frames, at least the screen's. Reading stops once it passes
    // `enough`, so a huge count is only known to be at least that.
    std::uint64_t pixels = 0;
};

// Reads up to `out.size()` bytes at `offset`; gives the count read (fewer at
// the end of the bytes, 0 past it or on failure).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;

// The header of the bytes the reader gives. A GIF's frames are counted
// until their pixels pass `enough`. The bytes are read from the start in
// order, in blocks of at most 64 KiB.
ImageHeader read_image_header(const ReadAt& read, std::uint64_t enough);

}  // namespace media
