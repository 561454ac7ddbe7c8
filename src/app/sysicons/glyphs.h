#pragma once
// The pictures of the volume, network and power icons, drawn by the
// program: white shapes with alpha on a 16 x 16 design grid (x to the
// right, y downwards), turned into pixels of any square size by a 4 x 4
// supersampling rasteriser. Pure: the Windows icon is made from the pixels
// in `glyph_icon`.

#include <cstdint>
#include <vector>

namespace system_icons {

// What one icon shows.
enum class Glyph : std::uint8_t { speaker = 0, wireless = 1, wired = 2, battery = 3 };

// Badges drawn over a glyph's lower right corner.
enum class Badge : std::uint8_t { none = 0, warning = 1, cross = 2, charging = 3 };

struct GlyphPoint {
    float x = 0;
    float y = 0;
};

// One shape of a list. Later shapes override earlier ones where they
// contain a sample point: an erase sets the coverage to 0, an add to its
// opacity.
struct GlyphShape {
    enum class Kind : std::uint8_t { rectangle, circle, ring_sector, polygon };

    bool erase = false;
    float opacity = 1;
    Kind kind = Kind::rectangle;
    // rectangle: x0, y0, x1, y1; circle: cx, cy, radius; ring sector: cx,
    // cy, inner radius, outer radius, first angle, last angle (degrees,
    // counter-clockwise on the screen from the positive x axis).
    float geometry[6] = {};
    std::vector<GlyphPoint> points;  // polygon

    static GlyphShape rectangle(float x0, float y0, float x1, float y1, float opacity = 1);
    static GlyphShape circle(float cx, float cy, float radius, float opacity = 1);
    static GlyphShape ring_sector(float cx, float cy, float inner, float outer, float first, float last,
                                  float opacity = 1);
    static GlyphShape polygon(std::vector<GlyphPoint> points, float opacity = 1);
    // The same shape as an erase.
    GlyphShape erased() &&;

    // Whether the design-space point lies inside the shape: half-open
    // rectangles, closed circles and sectors, polygons by the even-odd rule.
    bool contains(float x, float y) const;
};

using ShapeList = std::vector<GlyphShape>;

// The shapes of a glyph at a level (see `SystemIconState`): the speaker's
// level 0-3 lights that many waves, 4 (muted) and 5 (no device) add the
// cross; the wireless level lights that many bars, the detail's high byte 1
// dims them all and its low byte is the badge; the wired monitor's level is
// its badge (0 none, 1 warning, 2 cross); the battery's fill follows the
// percent and its level is the badge (1 warning, 3 charging bolt).
ShapeList glyph_shapes(Glyph glyph, std::uint8_t level, std::uint16_t detail, std::uint32_t percent);

// Appends the badge's shapes: a transparent ring that parts it from the
// glyph, then its disc with the mark cut out (or the bolt). Unknown values
// add nothing.
void add_badge(ShapeList& shapes, std::uint8_t badge);

// The pixels of the shapes at `size` x `size` (top row first), each
// 0xAARRGGBB with white colour: alpha x 2^24 + 0xFFFFFF.
std::vector<std::uint32_t> rasterize(const ShapeList& shapes, int size);

}  // namespace system_icons
