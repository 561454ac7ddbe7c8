// Positions in text layouts: carets, ranges and points, from DirectWrite's
// hit testing where it works and from measured clusters where it does not.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "text_support.h"
#include "xaml/text/hit_test.h"
#include "xaml/text/params.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// A prefix laid out alone lacks the kerning with the character after it,
// and advances are summed in single precision.
constexpr double tolerance = 0.05;

class TextHitTest : public TextTest {};

// Builds parameters for one run in the test font with the given width bound and alignment, and an
// unbounded height.
text::TextParams line_params(std::string text, double max_width = infinity,
                           text::Alignment alignment = text::Alignment::Left) {
    text::TextParams p;
    text::TextRun run;
    run.text = std::move(text);
    p.runs.push_back(std::move(run));
    p.font_family = test_font;
    p.max_width = max_width;
    p.max_height = infinity;
    p.alignment = alignment;
    return p;
}

// Reports a failed build through EXPECT_TRUE but still returns the empty pointer, so callers must
// check it before use.
tlx::ComPtr<IDWriteTextLayout> layout_of(std::string text, double max_width = infinity,
                                         text::Alignment alignment = text::Alignment::Left, bool rtl = false) {
    text::TextParams p = line_params(std::move(text), max_width, alignment);
    p.right_to_left = rtl;
    auto layout = text::build_text_layout(p);
    EXPECT_TRUE(layout);
    return layout;
}

// The width of the text laid out alone, trailing spaces included.
double width_of(std::string text) {
    // Returns 0 when the build fails, which the failed expectation inside layout_of has already
    // reported.
    const auto layout = layout_of(std::move(text));
    return layout ? metrics(layout.get()).widthIncludingTrailingWhitespace : 0;
}

// Whether this DirectWrite does its own hit testing.
bool hit_testing_works() {
    // Probes HitTestTextPosition on a one-letter layout; a failure means the measured fallback is
    // the only path.
    const auto layout = layout_of("x");
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS m{};
    return layout && SUCCEEDED(layout->HitTestTextPosition(0, FALSE, &x, &y, &m));
}

// Every caret from 0 to 14, the length of the text, is checked against the width of its prefix and
// then against the DirectWrite-based result.
TEST_F(TextHitTest, ACaretOnALeftAlignedLineLiesAfterItsPrefix) {
    const std::string text = "File Edit View";
    const auto layout = layout_of(text);
    ASSERT_TRUE(layout);
    for (std::uint32_t k = 0; k <= text.size(); ++k) {
        const auto measured = text::measured::position_x(layout.get(), k);
        ASSERT_TRUE(measured) << k;
        EXPECT_NEAR(*measured, width_of(text.substr(0, k)), tolerance) << k;
        const auto x = text::position_x(layout.get(), k);
        ASSERT_TRUE(x) << k;
        EXPECT_NEAR(*x, *measured, tolerance) << k;
    }
    // Past the end is the end.
    EXPECT_NEAR(*text::position_x(layout.get(), 99), width_of(text), tolerance);
}

// On a 200-wide line, position 0 is the caret before "Clock" and 5 is after it; with right to
// left, Left puts the start at 200 and Right puts the end at 0.
TEST_F(TextHitTest, AlignmentAndReadingDirectionPlaceTheLine) {
    const double w = width_of("Clock");
    struct Case {
        text::Alignment alignment;
        bool rtl;
        double start;  // the caret before the first character
        double end;    // after the last
    } cases[] = {
        {text::Alignment::Left, false, 0, w},
        {text::Alignment::Center, false, (200 - w) / 2, (200 + w) / 2},
        {text::Alignment::Right, false, 200 - w, 200},
        {text::Alignment::Left, true, 200, 200 - w},
        {text::Alignment::Right, true, w, 0},
        {text::Alignment::Center, true, (200 + w) / 2, (200 - w) / 2},
    };
    for (const Case& c : cases) {
        const auto layout = layout_of("Clock", 200, c.alignment, c.rtl);
        ASSERT_TRUE(layout);
        EXPECT_NEAR(*text::position_x(layout.get(), 0), c.start, tolerance) << int(c.alignment) << c.rtl;
        EXPECT_NEAR(*text::position_x(layout.get(), 5), c.end, tolerance) << int(c.alignment) << c.rtl;
    }
    // Centring leaves trailing spaces out, as DirectWrite does.
    const auto spaced = layout_of("Clock  ", 200, text::Alignment::Center);
    EXPECT_NEAR(*text::position_x(spaced.get(), 0), (200 - w) / 2, tolerance);
}

// In "ab\ncd" position 2 is after "b" on the first line, 3 is before "c" at the second line's left
// edge and 4 is after "c".
TEST_F(TextHitTest, PositionsOnLaterLinesStartAtTheirOwnEdge) {
    const auto layout = layout_of("ab\ncd");
    ASSERT_TRUE(layout);
    const double ab = width_of("ab");
    EXPECT_NEAR(*text::position_x(layout.get(), 2), ab, tolerance);
    EXPECT_NEAR(*text::position_x(layout.get(), 3), 0, tolerance);
    EXPECT_NEAR(*text::position_x(layout.get(), 4), width_of("c"), tolerance);

    // A selection over the line break has one piece per line.
    const auto extents = text::range_extents(layout.get(), 1, 3);
    ASSERT_TRUE(extents);
    ASSERT_EQ(extents->size(), 2u);
    const double line = metrics(layout_of("ab").get()).height;
    EXPECT_NEAR((*extents)[0].left, width_of("a"), tolerance);
    EXPECT_NEAR((*extents)[0].left + (*extents)[0].width, ab, 0.5);  // the line break's own advance, if any
    EXPECT_NEAR((*extents)[0].top, 0, tolerance);
    EXPECT_NEAR((*extents)[1].left, 0, tolerance);
    EXPECT_NEAR((*extents)[1].width, width_of("c"), tolerance);
    EXPECT_NEAR((*extents)[1].top, line, tolerance);
    EXPECT_NEAR((*extents)[1].height, line, tolerance);
}

// Position 1 is before the pair and 2 falls between its units, so both give the width of "a"; 3 is
// after the pair, which is the width of "a" and the pair's four UTF-8 bytes.
TEST_F(TextHitTest, APositionInsideASurrogatePairIsAtThePairsLeadingEdge) {
    const std::string text = "a\xF0\x9F\x98\x80" "b";
    const auto layout = layout_of(text);
    ASSERT_TRUE(layout);
    const double a = width_of("a");
    EXPECT_NEAR(*text::measured::position_x(layout.get(), 1), a, tolerance);
    EXPECT_NEAR(*text::measured::position_x(layout.get(), 2), a, tolerance);
    EXPECT_GT(*text::measured::position_x(layout.get(), 3), a);
    EXPECT_NEAR(*text::measured::position_x(layout.get(), 3), width_of(text.substr(0, 5)), tolerance);
}

// A point on the leading half of a cluster gives the caret before it and one on the trailing half
// gives the caret after it; points beyond the line or below the text still resolve but are marked
// not inside.
TEST_F(TextHitTest, APointFindsTheClusterUnderItAndWhichHalf) {
    const auto layout = layout_of("ab\ncd");
    ASSERT_TRUE(layout);
    const double a = width_of("a"), ab = width_of("ab");
    const double line = metrics(layout_of("ab").get()).height;
    struct Case {
        double x, y;
        std::uint32_t caret;
        bool inside;
    } cases[] = {
        {a * 0.25, line / 2, 0, true},
        {a * 0.75, line / 2, 1, true},
        {a + (ab - a) * 0.25, line / 2, 1, true},
        {a + (ab - a) * 0.75, line / 2, 2, true},
        {ab + 30, line / 2, 2, false},
        {-5, line / 2, 0, false},
        {1, line * 1.5, 3, true},
        {1, line * 5, 3, false},
    };
    for (const Case& c : cases) {
        // Each point is checked with both the measured path and the DirectWrite path, which must
        // agree.
        for (const bool measured : {true, false}) {
            const auto hit = measured ? text::measured::position_at(layout.get(), c.x, c.y)
                                      : text::position_at(layout.get(), c.x, c.y);
            ASSERT_TRUE(hit) << c.x << "," << c.y;
            EXPECT_EQ(hit->caret(), c.caret) << c.x << "," << c.y << (measured ? " measured" : "");
            EXPECT_EQ(hit->inside, c.inside) << c.x << "," << c.y << (measured ? " measured" : "");
        }
    }
}

TEST_F(TextHitTest, DirectWritesHitTestingAndTheMeasuredFallbackAgree) {
    // Under Wine hit testing fails, so comparing the two paths would only compare the fallback
    // with itself.
    if (!hit_testing_works()) GTEST_SKIP() << "this DirectWrite has no hit testing (Wine): only the fallback runs";
    for (const auto alignment : {text::Alignment::Left, text::Alignment::Center, text::Alignment::Right}) {
        const auto layout = layout_of("Start menu\nSearch", 150, alignment);
        // 17 is the unit length of "Start menu\nSearch", so every caret on both lines is compared
        // for each alignment.
        for (std::uint32_t k = 0; k <= 17; ++k)
            EXPECT_NEAR(*text::position_x(layout.get(), k), *text::measured::position_x(layout.get(), k), 0.05)
                << k << " " << int(alignment);
    }
}

// The caret x is expected in the coordinates of the view's parent: the view's placed x of 2, plus
// its left padding of 1, plus the width of the text before the caret.
TEST_F(TextHitTest, ATextBoxCaretIsPlacedInTheTextViewsParent) {
    const ElementPtr text_box = make("TextBox");
    const ElementPtr view = text_block("ab\xF0\x9F\x98\x80" "c");
    set_local(text_box, "TextBox", "Text", Value::string("ab\xF0\x9F\x98\x80" "c"));
    set_local(view, "TextBlock", "Padding", Value::thickness({1, 0, 0, 0}));
    place(view, 2, 3, 100, 20);
    // The expected prefix treats each index as a whole character: 2 is before the pair, 3 after
    // it, 4 after "c", and 5, past the end, stays at the end.
    for (std::size_t index = 0; index <= 5; ++index) {
        const auto x = text::caret_x(text_box, view, index);
        ASSERT_TRUE(x) << index;
        const std::string prefix = std::string("ab\xF0\x9F\x98\x80" "c").substr(0, index <= 2 ? index : index == 3 ? 6 : 7);
        EXPECT_NEAR(*x, 2 + 1 + width_of(prefix), tolerance) << index;
    }
}

}  // namespace
