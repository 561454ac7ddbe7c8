// DirectWrite formats and layouts: families, paragraph settings, run
// formatting, trimming, and the layout an element is drawn with.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/message_loop.h"
#include "text_support.h"
#include "xaml/text/params.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class TextLayouts : public TextTest {};

// Builds parameters for a single paragraph in the shared test font, with an unbounded height;
// tests pass infinity for the width unless they need a bound, which the layout stores as 1,000,000
// (see ParagraphSettingsReachTheLayout).
text::TextParams params_of(std::vector<text::TextRun> runs, double max_width = infinity) {
    text::TextParams p;
    p.runs = std::move(runs);
    p.font_family = test_font;
    p.max_width = max_width;
    p.max_height = infinity;
    return p;
}

// The layout's own format settings (the layout hides the getters without a position).
IDWriteTextFormat* as_format(const tlx::ComPtr<IDWriteTextLayout>& layout) { return layout.get(); }

// Makes a run with default formatting, so a test only sets the fields it checks, such as
// weight_set with weight or style.
text::TextRun run(std::string text) {
    text::TextRun r;
    r.text = std::move(text);
    return r;
}

// The table holds each written list with the family expected from it: surrounding spaces and
// quotes are stripped, and an empty first entry stays empty even when later entries exist.
TEST_F(TextLayouts, OnlyTheFirstFamilyOfAListIsUsed) {
    struct Case {
        const char* written;
        const char* first;
    } cases[] = {
        {"Tahoma, Arial", "Tahoma"},
        {"  Tahoma  ", "Tahoma"},
        {"\"Segoe UI\", Tahoma", "Segoe UI"},
        {" \"\"Odd\" ,x", "Odd"},
        {"", ""},
        {",Tahoma", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::first_family_name(c.written), c.first) << c.written;

    text::TextParams p = params_of({run("Hello")});
    p.font_family = "Tahoma, Arial";
    const auto layout = text::build_text_layout(p);
    ASSERT_TRUE(layout);
    EXPECT_EQ(family_at(layout.get(), 0), "Tahoma");

    // A family that does not exist still lays out (DirectWrite substitutes).
    p.font_family = "No Such Family 12345";
    const auto substituted = text::build_text_layout(p);
    ASSERT_TRUE(substituted);
    EXPECT_GT(metrics(substituted.get()).width, 0);
}

// One paragraph maps every setting and the next checks the defaults and the remaining values, so
// the test covers both sides of each mapping.
TEST_F(TextLayouts, ParagraphSettingsReachTheLayout) {
    text::TextParams p = params_of({run("Paragraph")}, 100);
    p.line_height = 20;
    p.alignment = text::Alignment::Center;
    p.wrapping = text::Wrapping::WrapWithOverflow;
    p.right_to_left = true;
    p.font_size = std::nan("");
    auto layout = text::build_text_layout(p);
    ASSERT_TRUE(layout);
    DWRITE_LINE_SPACING_METHOD method{};
    FLOAT spacing = 0, baseline = 0;
    ASSERT_TRUE(SUCCEEDED(layout->GetLineSpacing(&method, &spacing, &baseline)));
    EXPECT_EQ(method, DWRITE_LINE_SPACING_METHOD_UNIFORM);
    EXPECT_EQ(spacing, 20.0f);
    // A uniform line height of 20 is expected to give a baseline of 16, four fifths of the height.
    EXPECT_EQ(baseline, 16.0f);
    EXPECT_EQ(layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    // WrapWithOverflow maps to DirectWrite's plain WRAP, the only wrapping mode this layout uses.
    EXPECT_EQ(layout->GetWordWrapping(), DWRITE_WORD_WRAPPING_WRAP);
    EXPECT_EQ(layout->GetReadingDirection(), DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    EXPECT_EQ(layout->GetParagraphAlignment(), DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
    // A NaN font size is expected to become 0.1 rather than failing the build.
    EXPECT_EQ(as_format(layout)->GetFontSize(), 0.1f);
    EXPECT_EQ(layout->GetMaxWidth(), 100.0f);
    // An infinite height is stored as 1,000,000, not as infinity.
    EXPECT_EQ(layout->GetMaxHeight(), 1'000'000.0f);

    // Right alignment maps to TRAILING, and a run with no wrapping set is expected to give
    // NO_WRAP.
    p = params_of({run("x")});
    p.alignment = text::Alignment::Right;
    p.font_weight = 700;
    p.font_style = text::style_italic;
    layout = text::build_text_layout(p);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_TRAILING);
    EXPECT_EQ(layout->GetWordWrapping(), DWRITE_WORD_WRAPPING_NO_WRAP);
    EXPECT_EQ(as_format(layout)->GetFontWeight(), DWRITE_FONT_WEIGHT_BOLD);
    EXPECT_EQ(as_format(layout)->GetFontStyle(), DWRITE_FONT_STYLE_ITALIC);
    EXPECT_EQ(layout->GetMaxWidth(), 1'000'000.0f);
}

// The expected positions are UTF-16 offsets: "a" is at 0, the bold pair covers 1 and 2, its "b" is
// at 3, then "i" at 4, "u" at 5 and "o" at 6.
TEST_F(TextLayouts, RunsFormatTheirOwnUtf16Ranges) {
    text::TextRun bold = run("\xF0\x9F\x98\x80" "b");  // U+1F600 takes two units
    bold.weight_set = true;
    bold.weight = 700;
    text::TextRun italic = run("i");
    italic.style = text::style_italic;
    text::TextRun underlined = run("u");
    underlined.underline = true;
    text::TextRun oblique = run("o");
    oblique.style = text::style_oblique;
    const auto layout = text::build_text_layout(params_of({run("a"), bold, italic, underlined, oblique}));
    ASSERT_TRUE(layout);
    struct Expect {
        UINT32 position;
        DWRITE_FONT_WEIGHT weight;
        DWRITE_FONT_STYLE style;
        BOOL underline;
    } expected[] = {
        {0, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL, FALSE},
        {1, DWRITE_FONT_WEIGHT_BOLD, DWRITE_FONT_STYLE_NORMAL, FALSE},
        {3, DWRITE_FONT_WEIGHT_BOLD, DWRITE_FONT_STYLE_NORMAL, FALSE},
        {4, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_ITALIC, FALSE},
        {5, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL, TRUE},
        {6, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_OBLIQUE, FALSE},
    };
    for (const Expect& e : expected) {
        DWRITE_FONT_WEIGHT weight{};
        DWRITE_FONT_STYLE style{};
        BOOL underline = FALSE;
        layout->GetFontWeight(e.position, &weight);
        layout->GetFontStyle(e.position, &style);
        layout->GetUnderline(e.position, &underline);
        EXPECT_EQ(weight, e.weight) << e.position;
        EXPECT_EQ(style, e.style) << e.position;
        EXPECT_EQ(underline, e.underline) << e.position;
    }
}

// How many clusters a layout holds: one per UTF-16 unit of plain letters.
UINT32 clusters(IDWriteTextLayout* layout) {
    UINT32 count = 0;
    layout->GetClusterMetrics(nullptr, 0, &count);
    return count;
}

// Runs on a fresh thread so the once-per-thread note is emitted within this test, and LogCapture
// sees exactly one line even though two texts are cut.
TEST_F(TextLayouts, ALayoutHoldsNoMoreTextThanDirectWriteCanTake) {
    const tests::LogCapture log;
    tests::run_on_new_thread([] {  // the note is made once per thread
        constexpr std::uint32_t limit = text::max_layout_units;
        // Counters are reset so cut_texts counts only the three builds below.
        text::counters() = {};
        // 66,000 letters in a plain and a bold run: the layout holds the
        // first `limit`, formatted as far as they go.
        text::TextRun bold = run(std::string(66000 - 40000, 'b'));
        bold.weight_set = true;
        bold.weight = 700;
        auto layout = text::build_text_layout(params_of({run(std::string(40000, 'a')), bold}, 300));
        ASSERT_TRUE(layout);
        EXPECT_EQ(clusters(layout.get()), limit);
        DWRITE_FONT_WEIGHT weight{};
        ASSERT_TRUE(SUCCEEDED(layout->GetFontWeight(limit - 1, &weight)));
        EXPECT_EQ(weight, DWRITE_FONT_WEIGHT_NORMAL);

        // A character of two units at the limit is left out whole.
        layout = text::build_text_layout(params_of({run(std::string(limit - 1, 'a') + "\xF0\x9F\x98\x80" "b")}));
        ASSERT_TRUE(layout);
        EXPECT_EQ(clusters(layout.get()), limit - 1);
        // Exactly as much is kept whole.
        layout = text::build_text_layout(params_of({run(std::string(limit, 'a'))}));
        ASSERT_TRUE(layout);
        EXPECT_EQ(clusters(layout.get()), limit);
        // Two cuts are counted, the 66,000-unit text and the pair case; the text of exactly limit
        // units is not cut.
        EXPECT_EQ(text::counters().cut_texts, 2u);
    });
    // Only the first cut is logged, naming the full length of 66,000 units.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "TextLayout: a text of 66000 UTF-16 units is shown cut to its first 32767"}));
}

// With an unbounded width no ellipsis sign is created, and the counter stays at 0 until a width of
// 60 is set.
TEST_F(TextLayouts, TrimmingSignsAreMadeOnlyForABoundedWidthAndTheLayoutHoldsTheOnlyReference) {
    text::TextParams p = params_of({run("A title far too long for its button")});
    p.trimming = text::Trimming::CharacterEllipsis;
    auto layout = text::build_text_layout(p);
    ASSERT_TRUE(layout);
    DWRITE_TRIMMING trimming{};
    tlx::ComPtr<IDWriteInlineObject> sign;
    ASSERT_TRUE(SUCCEEDED(layout->GetTrimming(&trimming, sign.put())));
    EXPECT_FALSE(sign);
    EXPECT_EQ(text::counters().trimming_signs, 0u);

    for (const auto kind : {text::Trimming::CharacterEllipsis, text::Trimming::WordEllipsis}) {
        p.trimming = kind;
        p.max_width = 60;
        layout = text::build_text_layout(p);
        ASSERT_TRUE(layout);
        // Each pass asks for the sign again through sign.put(), which fills the same holder that
        // was used in the previous pass.
        ASSERT_TRUE(SUCCEEDED(layout->GetTrimming(&trimming, sign.put())));
        ASSERT_TRUE(sign);
        EXPECT_EQ(trimming.granularity, kind == text::Trimming::WordEllipsis ? DWRITE_TRIMMING_GRANULARITY_WORD
                                                                             : DWRITE_TRIMMING_GRANULARITY_CHARACTER);
        // Width 60 is the bound given, so the trimmed text must fit within it.
        EXPECT_LE(metrics(layout.get()).width, 60.0f);
        // The layout's reference and the one GetTrimming gave us: none leaked.
        EXPECT_EQ(reference_count(sign.get()), 2u);
        layout.reset();
        EXPECT_EQ(reference_count(sign.get()), 1u);
    }
    // One sign for each of the two bounded builds, none for the unbounded one.
    EXPECT_EQ(text::counters().trimming_signs, 2u);
}

// The layout an element is drawn with, and its origin.
class ElementLayouts : public TextTest {
protected:
    // Gives a text block an alignment and a render size of width by 30, so create_text_layout has
    // a box to place the text in.
    static ElementPtr placed(std::string_view text, double width, std::uint8_t alignment) {
        const ElementPtr e = text_block(text);
        set_local(e, "TextBlock", "TextAlignment", Value::enumeration(EnumType::TextAlignment, alignment));
        Element::layout_mut(e)->render_size = {width, 30};
        return e;
    }
    // Sets the formatting mode to 1; in the tests below this is what turns on snapping.
    static void display(const ElementPtr& e) {
        set_local(e, "TextOptions", "TextFormattingMode", Value::enumeration(EnumType::TextFormattingMode, 1));
    }
};

// Padding {3, 4, 5, 6} puts the origin at (3, 4) and leaves 100 - 3 - 5 = 92 as the maximum width;
// alignment 2 is expected to be passed on as CENTER.
TEST_F(ElementLayouts, WithoutSnappingTheLayoutSitsInsideThePadding) {
    const ElementPtr e = placed("Start", 100, 2);
    set_local(e, "TextBlock", "Padding", Value::thickness({3, 4, 5, 6}));
    const auto drawn = text::create_text_layout(e);
    ASSERT_TRUE(drawn);
    EXPECT_FALSE(drawn->snap);
    EXPECT_EQ(drawn->x, 3);
    EXPECT_EQ(drawn->y, 4);
    EXPECT_EQ(drawn->layout->GetMaxWidth(), 92.0f);
    EXPECT_EQ(drawn->layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
}

// For a single snapped line the layout is made LEADING and the offset is applied to the origin
// instead: alignment 1 moves it by the whole free width and alignment 2 by half of it.
TEST_F(ElementLayouts, ASingleSnappedCentredOrRightAlignedLineIsPlacedByItsOrigin) {
    for (const std::uint8_t alignment : {1, 2}) {
        const ElementPtr e = placed("12:45", 100, alignment);
        display(e);
        const auto drawn = text::create_text_layout(e);
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(drawn->snap);
        EXPECT_EQ(drawn->layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_LEADING);
        // The free width is the box width of 100 minus the line width; it must be positive for the
        // offset to apply.
        const double free = 100 - metrics(drawn->layout.get()).width;
        EXPECT_GT(free, 0);
        EXPECT_EQ(drawn->x, alignment == 1 ? free : free / 2) << int(alignment);
        EXPECT_EQ(drawn->y, 0);

        // Drawn again with nothing changed: no layout is built.
        text::counters() = {};
        const auto again = text::create_text_layout(e);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->layout.get(), drawn->layout.get());
        EXPECT_EQ(text::counters().layouts, 0u);
    }

    // Aliased rendering, set on an ancestor, snaps too.
    const ElementPtr parent = make("Border");
    set_local(parent, "TextOptions", "TextRenderingMode", Value::enumeration(EnumType::TextRenderingMode, 1));
    const ElementPtr e = placed("12:45", 100, 2);
    Element::add_child(parent, e);
    const auto drawn = text::create_text_layout(e);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->snap);
    EXPECT_EQ(drawn->layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_LEADING);
}

// When the single-line case does not hold, the origin stays at 0 and DirectWrite's own alignment
// is kept or used.
TEST_F(ElementLayouts, TwoLinesOrATooLongLineKeepDirectWritesAlignment) {
    const ElementPtr two = placed("12:45\nSunday", 100, 2);
    display(two);
    auto drawn = text::create_text_layout(two);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->snap);
    EXPECT_EQ(drawn->layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    EXPECT_EQ(drawn->x, 0);

    // A line wider than the element gets no negative offset.
    const ElementPtr wide = placed("A line much wider than ten", 10, 1);
    display(wide);
    drawn = text::create_text_layout(wide);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_LEADING);
    EXPECT_EQ(drawn->x, 0);

    // Right to left is left to DirectWrite.
    const ElementPtr rtl = placed("abc", 100, 2);
    display(rtl);
    // FlowDirection 1 (right to left) keeps CENTER and x at 0, even on a single snapped line.
    set_local(rtl, "FrameworkElement", "FlowDirection", Value::enumeration(EnumType::FlowDirection, 1));
    drawn = text::create_text_layout(rtl);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->layout->GetTextAlignment(), DWRITE_TEXT_ALIGNMENT_CENTER);
    EXPECT_EQ(drawn->x, 0);
}

}  // namespace
