#pragma once
// Images, shapes, geometries and tile brushes: what this area plugs into
// layout (the sizes of Image, Shape and Viewbox) and into drawing (shapes,
// image bitmaps, image and drawing brushes, the image caches' share of
// device resets and shutdown).

#include <cstdint>

namespace media {

// Installs this area's rules into `layout::Hooks` and `render::Hooks`,
// keeping what other areas installed. Done once per process before any
// layout or drawing; doing it again changes nothing.
void install();

// How much work the calling thread's images did; tests and benchmarks read
// and reset them.
struct Counters {
    std::uint64_t stamps_taken = 0;  // looks at the file system (or the embedded store)
    std::uint64_t sizes_read = 0;    // pixel sizes read from a decoder
    std::uint64_t decoders_made = 0;  // WIC decoders asked for (each may decode its whole picture)
    std::uint64_t decodes = 0;       // images decoded into pixels
    std::uint64_t bitmaps = 0;       // Direct2D bitmaps made from pixels
    std::uint64_t geometries_built = 0;    // Direct2D geometries made from geometry values
    std::uint64_t geometries_refused = 0;  // geometries too complex to draw
    std::uint64_t drawing_rasters = 0;      // drawings rendered for a DrawingBrush
    std::uint64_t drawing_raster_pixels = 0;  // their pixels, summed
    std::uint64_t picture_contexts = 0;       // device contexts made to draw such pictures on
    std::uint64_t redraws_posted = 0;  // relayouts posted after an image changed
};
Counters& counters();

// Test support: empties the calling thread's image file cache and its
// decoded-image and bitmap caches.
void reset_for_tests();

}  // namespace media
