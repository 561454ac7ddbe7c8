// The links' colour: the system's hot-track colour where it reads on the
// dialog's face, else the highlight colour, else the text colour.

#include "app/presentation/link_colour.h"

#include <gtest/gtest.h>

namespace {

using xaml::Color;

constexpr Color link_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color{255, r, g, b}; }

TEST(LinkColour, ContrastRatioRunsFromOneToTwentyOne) {
    EXPECT_DOUBLE_EQ(link_colour::contrast_ratio(link_rgb(0, 0, 0), link_rgb(255, 255, 255)), 21.0);
    EXPECT_DOUBLE_EQ(link_colour::contrast_ratio(link_rgb(255, 255, 255), link_rgb(0, 0, 0)), 21.0);
    EXPECT_DOUBLE_EQ(link_colour::contrast_ratio(link_rgb(120, 30, 200), link_rgb(120, 30, 200)), 1.0);
    // Windows' link blue on its dialog grey, and Wine's light grey on its face.
    EXPECT_NEAR(link_colour::contrast_ratio(link_rgb(0, 102, 204), link_rgb(240, 240, 240)), 4.88, 0.01);
    EXPECT_NEAR(link_colour::contrast_ratio(link_rgb(224, 224, 224), link_rgb(245, 245, 245)), 1.21, 0.01);
}

TEST(LinkColour, TheFirstColourThatReadsOnTheFace) {
    const Color text = link_rgb(0, 0, 0);
    struct Case {
        const char* what;
        Color hot_track, highlight, face, wanted;
    } cases[] = {
        {"Windows: the hot-track blue", link_rgb(0, 102, 204), link_rgb(0, 120, 215), link_rgb(240, 240, 240), link_rgb(0, 102, 204)},
        {"classic: navy on grey", link_rgb(0, 0, 128), link_rgb(0, 0, 128), link_rgb(212, 208, 200), link_rgb(0, 0, 128)},
        {"a pale hot-track colour: the highlight", link_rgb(224, 224, 224), link_rgb(0, 120, 215),
         link_rgb(245, 245, 245), link_rgb(0, 120, 215)},
        {"Wine's light scheme, neither reads: the text", link_rgb(224, 224, 224), link_rgb(48, 150, 250),
         link_rgb(245, 245, 245), text},
        {"a dark face: light links read", link_rgb(255, 255, 0), link_rgb(0, 0, 128), link_rgb(30, 30, 30), link_rgb(255, 255, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(link_colour::pick(c.hot_track, c.highlight, text, c.face), c.wanted) << c.what;
}

}  // namespace
