#pragma once
// Pictures of elements outside a window's pass: a root laid out and drawn
// into a bitmap of its own and read back as pixels, PNG files of such
// pixels, and the source a VisualMirror shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "xaml/tree/tree.h"

struct ID2D1Bitmap1;
struct ID2D1DeviceContext;

namespace render {

struct RenderedPixels {
    // Premultiplied BGRA, 4 bytes a pixel, rows top-down without padding.
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Sets the root's host scale (it stays set), lays the root out for width x
// height logical units, draws its frame into a bitmap of ceil(width x
// scale) x ceil(height x scale) device pixels and reads it back. None when
// the bitmap cannot be made, the frame is not drawn (a lost device, a failed
// end of drawing) or the read-back fails.
std::optional<RenderedPixels> render_to_pixels(const xaml::ElementPtr& root, double width, double height,
                                               double scale);

// The pixels of a target bitmap made by `create_target_bitmap`, read through
// a CPU-readable copy on the context; none when a step fails.
std::optional<RenderedPixels> read_pixels(ID2D1DeviceContext* context, ID2D1Bitmap1* target);

// The bytes with premultiplied alpha turned into straight alpha: a pixel
// whose alpha A is 1 to 254 has each colour c become min((c x 255 + A/2) /
// A, 255); fully transparent and opaque pixels stay as they are.
std::vector<std::uint8_t> straight_alpha(const std::vector<std::uint8_t>& premultiplied);

// Writes the pixels as a straight-alpha PNG file (created or replaced). The
// first failing step's error; the file may be left partly written then.
tlx::Result<void> save_png(const RenderedPixels& pixels, const std::string& path);

// Points the mirror at the source (a weak link: a destroyed source shows
// nothing) and asks for a layout pass of the mirror's tree.
void set_mirror_source(const xaml::ElementPtr& mirror, const xaml::ElementPtr& source);

}  // namespace render
