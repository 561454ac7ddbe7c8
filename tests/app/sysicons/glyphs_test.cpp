// The drawn pictures of the system icons, checked on their pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/sysicons/glyphs.h"

namespace {

using namespace system_icons;

std::uint32_t alpha_at(const std::vector<std::uint32_t>& pixels, int size, int column, int row) {
    return pixels[static_cast<std::size_t>(row * size + column)] >> 24;
}

TEST(GlyphRasteriser, AnEmptyListIsWhiteAndFullyTransparent) {
    for (const int size : {16, 24, 32}) {
        const auto pixels = rasterize({}, size);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
        for (const std::uint32_t pixel : pixels) ASSERT_EQ(pixel, 0x00FFFFFFu) << size;
    }
}

TEST(GlyphRasteriser, LaterShapesOverrideEarlierOnesAndOpacityScalesAlpha) {
    ShapeList shapes{GlyphShape::rectangle(0, 0, 16, 16), GlyphShape::rectangle(0, 0, 8, 16).erased(),
                     GlyphShape::rectangle(0, 0, 4, 16, 0.5f)};
    const auto pixels = rasterize(shapes, 16);
    EXPECT_EQ(alpha_at(pixels, 16, 2, 5), 128u);   // the half-opaque add over the erase
    EXPECT_EQ(alpha_at(pixels, 16, 6, 5), 0u);     // erased
    EXPECT_EQ(alpha_at(pixels, 16, 12, 5), 255u);  // only the first add
    EXPECT_EQ(pixels[5 * 16 + 12], 0xFFFFFFFFu);
}

TEST(GlyphRasteriser, BatteryFillFollowsThePercentAndEndsAtTwelveWhenFull) {
    const int row = 7;  // inside the fill (design y 6 to 10)
    const auto full = rasterize(glyph_shapes(Glyph::battery, 0, 0, 100), 16);
    EXPECT_EQ(alpha_at(full, 16, 0, row), 255u);  // the case's left wall
    EXPECT_EQ(alpha_at(full, 16, 1, row), 0u);    // the gap inside the case
    for (int column = 2; column < 12; ++column) EXPECT_EQ(alpha_at(full, 16, column, row), 255u) << column;
    EXPECT_EQ(alpha_at(full, 16, 12, row), 0u);
    EXPECT_EQ(alpha_at(full, 16, 13, row), 255u);  // the right wall

    // Above 100 % draws as 100 %; at 0 % there is no fill at all.
    EXPECT_EQ(rasterize(glyph_shapes(Glyph::battery, 0, 0, 250), 16), full);
    const auto empty = rasterize(glyph_shapes(Glyph::battery, 0, 0, 0), 16);
    for (int column = 1; column < 13; ++column) EXPECT_EQ(alpha_at(empty, 16, column, row), 0u) << column;
    const auto half = rasterize(glyph_shapes(Glyph::battery, 0, 0, 50), 16);
    EXPECT_EQ(alpha_at(half, 16, 6, row), 255u);
    EXPECT_EQ(alpha_at(half, 16, 7, row), 0u);
}

TEST(GlyphRasteriser, TwentyFourPixelsGiveEdgesPartialAlpha) {
    const auto pixels = rasterize(glyph_shapes(Glyph::battery, 0, 0, 100), 24);
    // Column 1 covers design x 0.67 to 1.33: half the case's wall, half the gap.
    EXPECT_EQ(alpha_at(pixels, 24, 1, 12), 128u);
    EXPECT_EQ(alpha_at(pixels, 24, 0, 12), 255u);
    // At 16 pixels the same wall is whole pixels.
    const auto small = rasterize(glyph_shapes(Glyph::battery, 0, 0, 100), 16);
    EXPECT_EQ(alpha_at(small, 16, 0, 8), 255u);
    EXPECT_EQ(alpha_at(small, 16, 1, 8), 0u);
}

TEST(GlyphRasteriser, BadgesLeaveATransparentGapAroundThemselves) {
    // Design point (9.1, 10.4) lies on the monitor's lower frame and in the
    // ring between the badge's erase (4.6) and its disc (3.6).
    const int size = 64, column = 36, row = 41;
    const auto plain = rasterize(glyph_shapes(Glyph::wired, 0, 0, 0), size);
    EXPECT_EQ(alpha_at(plain, size, column, row), 255u);
    for (const std::uint8_t badge : {1, 2}) {
        const auto badged = rasterize(glyph_shapes(Glyph::wired, badge, 0, 0), size);
        EXPECT_EQ(alpha_at(badged, size, column, row), 0u) << int{badge};
        EXPECT_EQ(alpha_at(badged, size, 44, 50), 255u) << int{badge};  // the disc, between the marks
    }
    // The warning mark and the cross are cut out of the disc.
    const auto warning = rasterize(glyph_shapes(Glyph::wired, 1, 0, 0), 16);
    EXPECT_EQ(alpha_at(warning, 16, 12, 11), 0u);
    const auto cross = rasterize(glyph_shapes(Glyph::wired, 2, 0, 0), 16);
    EXPECT_EQ(alpha_at(cross, 16, 12, 12), 0u);
    // Unknown badges add nothing.
    ShapeList unknown;
    add_badge(unknown, 7);
    EXPECT_TRUE(unknown.empty());
}

TEST(GlyphRasteriser, SpeakerWavesLightWithTheLevelAndMutedShowsTheCross) {
    auto alpha = [](std::uint8_t level, int column, int row) {
        return alpha_at(rasterize(glyph_shapes(Glyph::speaker, level, 0, 0), 32), 32, column, row);
    };
    // At 32 pixels: (21, 10) lies on the first wave, (29, 5) on the third.
    EXPECT_EQ(alpha(0, 21, 10), 77u);  // dimmed: 0.3 of 255
    EXPECT_EQ(alpha(1, 21, 10), 255u);
    EXPECT_EQ(alpha(2, 29, 5), 77u);
    EXPECT_EQ(alpha(3, 29, 5), 255u);
    // Muted and no device: no waves, the cross badge instead, its disc
    // whole between the cross's arms at (25, 20).
    for (const std::uint8_t level : {4, 5}) {
        EXPECT_EQ(alpha(level, 21, 10), 0u) << int{level};
        EXPECT_EQ(alpha(level, 25, 20), 255u) << int{level};
        EXPECT_EQ(alpha(level, 25, 25), 0u) << int{level};  // the cross's middle
    }
    EXPECT_EQ(alpha(3, 25, 20), 0u);
}

TEST(GlyphRasteriser, WirelessBarsLightByLevelAndAllDimWhenDisconnected) {
    // A point on the outer bar straight above the centre (8, 14): radius
    // 9.6 to 11.2, so design y 2.8 to 4.4; at 32 pixels row 7 is y 3.5 to 4.
    auto outer = [](std::uint8_t level, std::uint16_t detail) {
        return alpha_at(rasterize(glyph_shapes(Glyph::wireless, level, detail, 0), 32), 32, 16, 7);
    };
    EXPECT_EQ(outer(3, 0), 255u);
    EXPECT_EQ(outer(2, 0), 77u);
    EXPECT_EQ(outer(3, 0x100), 77u);  // every bar dimmed
    // The dot is dimmed too when all bars are.
    auto dot = [](std::uint16_t detail) {
        return alpha_at(rasterize(glyph_shapes(Glyph::wireless, 0, detail, 0), 32), 32, 16, 27);
    };
    EXPECT_EQ(dot(0), 255u);
    EXPECT_EQ(dot(0x100), 77u);
}

TEST(GlyphShapes, ContainmentRules) {
    const GlyphShape rectangle = GlyphShape::rectangle(1, 1, 3, 3);
    EXPECT_TRUE(rectangle.contains(1, 1));
    EXPECT_FALSE(rectangle.contains(3, 2));  // half-open
    const GlyphShape circle = GlyphShape::circle(5, 5, 2);
    EXPECT_TRUE(circle.contains(7, 5));  // closed
    EXPECT_FALSE(circle.contains(6.5f, 6.5f));
    // Angles count counter-clockwise on the screen: y grows downwards.
    const GlyphShape upper = GlyphShape::ring_sector(8, 8, 2, 4, 45, 135);
    EXPECT_TRUE(upper.contains(8, 5));
    EXPECT_FALSE(upper.contains(8, 11));
    EXPECT_FALSE(upper.contains(8, 7));  // inside the inner radius
    const GlyphShape right = GlyphShape::ring_sector(8, 8, 2, 4, -55, 55);
    EXPECT_TRUE(right.contains(11, 8));
    EXPECT_FALSE(right.contains(5, 8));
    // Even-odd: a bow tie's crossing point region and a concave notch.
    const GlyphShape notch = GlyphShape::polygon({{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}});
    EXPECT_TRUE(notch.contains(2, 2));
    EXPECT_FALSE(notch.contains(5, 8));
    EXPECT_FALSE(GlyphShape::polygon({{0, 0}, {5, 5}}).contains(1, 1));
}

}  // namespace
