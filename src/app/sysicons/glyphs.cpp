/*
 * Builds the tray glyphs as lists of shapes and turns them into pixels. The factories store each
 * kind's numbers in `geometry` in the slot order that `contains` reads back. `glyph_shapes` picks
 * shapes by glyph and level, and `add_badge` appends badge shapes after them. `rasterize` takes 16
 * samples per pixel, and the last shape in the list that contains a sample sets that sample's
 * coverage. List order therefore matters: an erase only cuts shapes that come before it, and a
 * later add paints over it again.
 */
#include "app/sysicons/glyphs.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace system_icons {

namespace {

// The opacity of unlit waves and bars, and of the whole wireless glyph when its detail asks for
// dimming.
constexpr float dimmed = 0.3f;

// The opacity passed in is ignored when off, so lit(false, 1) and lit(false, 0.3) both give 0.3.
float lit(bool on, float opacity) {
    return on ? opacity : dimmed;
}

}  // namespace

GlyphShape GlyphShape::rectangle(float x0, float y0, float x1, float y1, float opacity) {
    GlyphShape shape;
    shape.kind = Kind::rectangle;
    shape.opacity = opacity;
    // Slots 0-3 hold the corners that `contains` compares x against slots 0 and 2 and y against
    // slots 1 and 3; slots 4 and 5 stay 0.
    shape.geometry[0] = x0;
    shape.geometry[1] = y0;
    shape.geometry[2] = x1;
    shape.geometry[3] = y1;
    return shape;
}

GlyphShape GlyphShape::circle(float cx, float cy, float radius, float opacity) {
    GlyphShape shape;
    shape.kind = Kind::circle;
    shape.opacity = opacity;
    shape.geometry[0] = cx;
    shape.geometry[1] = cy;
    shape.geometry[2] = radius;
    return shape;
}

GlyphShape GlyphShape::ring_sector(float cx, float cy, float inner, float outer, float first, float last,
                                   float opacity) {
    GlyphShape shape;
    shape.kind = Kind::ring_sector;
    shape.opacity = opacity;
    shape.geometry[0] = cx;
    shape.geometry[1] = cy;
    shape.geometry[2] = inner;
    shape.geometry[3] = outer;
    shape.geometry[4] = first;
    shape.geometry[5] = last;
    return shape;
}

GlyphShape GlyphShape::polygon(std::vector<GlyphPoint> points, float opacity) {
    GlyphShape shape;
    shape.kind = Kind::polygon;
    shape.opacity = opacity;
    shape.points = std::move(points);
    return shape;
}

// Callable only on an rvalue, so it is chained straight onto a factory result, as in
// circle(...).erased().
GlyphShape GlyphShape::erased() && {
    erase = true;
    return std::move(*this);
}

bool GlyphShape::contains(float x, float y) const {
    const float* g = geometry;
    switch (kind) {
        case Kind::rectangle:
            // Half-open: with 0..14 in x, a sample at 13.99 is inside and one at 14 is not.
            return g[0] <= x && x < g[2] && g[1] <= y && y < g[3];
        case Kind::circle: {
            const float dx = x - g[0], dy = y - g[1];
            return dx * dx + dy * dy <= g[2] * g[2];
        }
        case Kind::ring_sector: {
            // dy is taken upwards because the grid's y runs downwards. For centre (8, 14) and
            // point (8, 10): dx 0, dy 4, angle 90, which lies inside 45..135.
            const float dx = x - g[0], dy = g[1] - y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (distance < g[2] || distance > g[3]) return false;
            // atan2 gives -180..180 and the bounds are compared directly, so a sector must lie
            // within that range, as the speaker's -55..55 does.
            const float angle = std::atan2(dy, dx) * 180.0f / std::numbers::pi_v<float>;
            return g[4] <= angle && angle <= g[5];
        }
        case Kind::polygon: {
            bool inside = false;
            const std::size_t n = points.size();
            // Fewer than three points enclose no area.
            if (n < 3) return false;
            // j trails i, so each edge (points[j], points[i]) is visited once, including the
            // closing edge from the last point to the first.
            for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
                const GlyphPoint& a = points[i];
                const GlyphPoint& b = points[j];
                // Skips edges that do not cross the horizontal line at y. This also guarantees a.y
                // != b.y, so the division below never divides by zero.
                if ((a.y > y) == (b.y > y)) continue;
                const float crossing = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
                // Each crossing to the right of x flips the state: an odd count means inside.
                if (x < crossing) inside = !inside;
            }
            return inside;
        }
    }
    return false;
}

void add_badge(ShapeList& shapes, std::uint8_t badge) {
    auto disc = [&] {
        // Centre (12.5, 12.5): the erased radius 4.6 and the drawn radius 3.6 leave a clear band 1
        // unit wide around the disc.
        shapes.push_back(GlyphShape::circle(12.5f, 12.5f, 4.6f).erased());
        shapes.push_back(GlyphShape::circle(12.5f, 12.5f, 3.6f));
    };
    switch (static_cast<Badge>(badge)) {
        case Badge::warning:
            disc();
            // Cuts a vertical bar from 9.9 to 13.1 and a dot from 14 to 15.1 out of the disc.
            shapes.push_back(GlyphShape::rectangle(12, 9.9f, 13, 13.1f).erased());
            shapes.push_back(GlyphShape::rectangle(12, 14, 13, 15.1f).erased());
            return;
        case Badge::cross:
            disc();
            // Two erased quads along the diagonals cut an X out of the disc.
            shapes.push_back(
                GlyphShape::polygon({{10.34f, 11.26f}, {13.74f, 14.66f}, {14.66f, 13.74f}, {11.26f, 10.34f}}).erased());
            shapes.push_back(
                GlyphShape::polygon({{11.26f, 14.66f}, {14.66f, 11.26f}, {13.74f, 10.34f}, {10.34f, 13.74f}}).erased());
            return;
        case Badge::charging:
            // The bolt has no disc: a larger erased bolt clears a margin, then the smaller bolt is
            // drawn inside it.
            shapes.push_back(GlyphShape::polygon({{13.45f, 5.47f},
                                                  {8.52f, 12.87f},
                                                  {11.71f, 12.87f},
                                                  {10.26f, 18.23f},
                                                  {15.77f, 10.55f},
                                                  {12.58f, 10.55f},
                                                  {15.19f, 5.47f}})
                                 .erased());
            shapes.push_back(GlyphShape::polygon(
                {{13, 7.5f}, {9.6f, 12.6f}, {11.8f, 12.6f}, {10.8f, 16.3f}, {14.6f, 11}, {12.4f, 11}, {14.2f, 7.5f}}));
            return;
        case Badge::none:
            return;
    }
}

ShapeList glyph_shapes(Glyph glyph, std::uint8_t level, std::uint16_t detail, std::uint32_t percent) {
    ShapeList shapes;
    switch (glyph) {
        case Glyph::wireless: {
            // A detail high byte of 1 sets m to 0.3, so lit and unlit parts all come out at 0.3.
            const float m = (detail >> 8) == 1 ? dimmed : 1.0f;
            shapes.push_back(GlyphShape::circle(8, 13.6f, 1.6f, m));
            shapes.push_back(GlyphShape::ring_sector(8, 14, 3, 4.6f, 45, 135, lit(level >= 1, m)));
            shapes.push_back(GlyphShape::ring_sector(8, 14, 6.3f, 7.9f, 45, 135, lit(level >= 2, m)));
            shapes.push_back(GlyphShape::ring_sector(8, 14, 9.6f, 11.2f, 45, 135, lit(level >= 3, m)));
            add_badge(shapes, static_cast<std::uint8_t>(detail & 0xFF));
            break;
        }
        case Glyph::wired:
            shapes.push_back(GlyphShape::rectangle(1, 1.5f, 15, 11));
            shapes.push_back(GlyphShape::rectangle(2.5f, 3, 13.5f, 9.5f).erased());
            shapes.push_back(GlyphShape::rectangle(7, 11, 9, 13));
            shapes.push_back(GlyphShape::rectangle(4, 13, 12, 14.5f));
            add_badge(shapes, level);
            break;
        case Glyph::battery: {
            // The fill is up to 10 units wide from x = 2. For 45%, the right edge is 2 + 45 * 10 /
            // 100 = 6.5.
            const std::uint32_t p = std::min<std::uint32_t>(percent, 100);
            shapes.push_back(GlyphShape::rectangle(0, 4, 14, 12));
            shapes.push_back(GlyphShape::rectangle(1, 5, 13, 11).erased());
            shapes.push_back(GlyphShape::rectangle(14, 6, 15.5f, 10));
            // At 0% the rectangle would be empty, so none is added.
            if (p > 0) shapes.push_back(GlyphShape::rectangle(2, 6, 2 + static_cast<float>(p) * 10 / 100, 10));
            add_badge(shapes, level);
            break;
        }
        case Glyph::speaker:
            shapes.push_back(GlyphShape::polygon({{1, 5.8f}, {4.2f, 5.8f}, {8.2f, 2.2f}, {8.2f, 13.8f}, {4.2f, 10.2f}, {1, 10.2f}}));
            // Levels 0-3 show waves, with level 3 lighting all three. Levels 4 and above replace
            // the waves with the cross badge.
            if (level <= 3) {
                shapes.push_back(GlyphShape::ring_sector(8.2f, 8, 3, 4.3f, -55, 55, lit(level >= 1, 1)));
                shapes.push_back(GlyphShape::ring_sector(8.2f, 8, 5.4f, 6.7f, -55, 55, lit(level >= 2, 1)));
                shapes.push_back(GlyphShape::ring_sector(8.2f, 8, 7.8f, 9.1f, -55, 55, lit(level == 3, 1)));
            } else {
                add_badge(shapes, static_cast<std::uint8_t>(Badge::cross));
            }
            break;
    }
    return shapes;
}

std::vector<std::uint32_t> rasterize(const ShapeList& shapes, int size) {
    if (size <= 0) return {};
    // One pixel per cell, in row-major order.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    // Design units per pixel: for size 32, unit is 0.5.
    const double unit = 16.0 / size;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            double sum = 0;
            for (int i = 0; i < 4; ++i) {
                // Samples sit at quarter-pixel centres, at offsets 0.125, 0.375, 0.625 and 0.875
                // of a pixel.
                const auto y = static_cast<float>((row + (i + 0.5) / 4) * unit);
                for (int j = 0; j < 4; ++j) {
                    const auto x = static_cast<float>((column + (j + 0.5) / 4) * unit);
                    float coverage = 0;
                    for (const GlyphShape& shape : shapes)
                        if (shape.contains(x, y)) coverage = shape.erase ? 0 : shape.opacity;
                    sum += coverage;
                }
            }
            // The mean of the 16 samples, scaled to 255. Eight samples at 1 and eight at 0 give
            // 127.5, which rounds to 128.
            const double alpha = std::clamp(std::round(sum / 16 * 255), 0.0, 255.0);
            pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(column)] =
                (static_cast<std::uint32_t>(alpha) << 24) | 0xFFFFFFu;
        }
    }
    return pixels;
}

}  // namespace system_icons
