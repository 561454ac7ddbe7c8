// Text measurement: desired sizes, wrapping and trimming, and what the
// layout caches save, counted in DirectWrite layouts built.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text_support.h"
#include "xaml/text/params.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class TextMeasure : public TextTest {};

// The width and height of the text alone, from a layout of its own.
Size natural_size(const ElementPtr& element) {
    text::TextParams params = text::text_params(element, infinity);
    const auto layout = text::build_text_layout(params);
    EXPECT_TRUE(layout);
    if (!layout) return {};
    const DWRITE_TEXT_METRICS m = metrics(layout.get());
    return {m.widthIncludingTrailingWhitespace, m.height};
}

// The label is wider than 80 and does not wrap, so widths 50, 80 and unbounded all give the same
// size from one cached layout.
TEST_F(TextMeasure, ANoWrapLabelMeasuredAtThreeWidthsBuildsOneLayout) {
    const ElementPtr label = text_block("Untitled - Notepad");
    const Size first = text::desired_size(label, 50, 20);
    const Size second = text::desired_size(label, 80, 20);
    const Size third = text::desired_size(label, infinity, infinity);
    EXPECT_EQ(text::counters().layouts, 1u);
    EXPECT_GT(first.width, 80);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_GT(first.height, 0);

    // The same holds through layout passes at three widths.
    const ElementPtr root = make("StackPanel");
    const ElementPtr child = text_block("Untitled - Notepad");
    Element::add_child(root, child);
    text::counters() = {};
    // The layout pass clamps the desired width to the width offered, yet the text layout is still
    // built only once.
    for (const double width : {50.0, 80.0, 200.0}) {
        layout::update_layout(root, width, 30);
        EXPECT_EQ(Element::layout(child)->desired_size.width, std::min(first.width, width)) << width;
    }
    EXPECT_EQ(text::counters().layouts, 1u);
}

// Trailing spaces are counted in the unbounded width; changing the alignment to 2 gives the same
// size without building a new layout.
TEST_F(TextMeasure, TheUnboundedWidthIncludesTrailingSpacesAndIgnoresAlignment) {
    const ElementPtr plain = text_block("Clock");
    const ElementPtr spaced = text_block("Clock   ");
    EXPECT_GT(text::desired_size(spaced, infinity, infinity).width, text::desired_size(plain, infinity, infinity).width);
    const Size left = text::desired_size(plain, 300, 20);
    set_local(plain, "TextBlock", "TextAlignment", Value::enumeration(EnumType::TextAlignment, 2));
    text::counters() = {};
    EXPECT_EQ(text::desired_size(plain, 300, 20), left);
    EXPECT_EQ(text::counters().layouts, 0u);
}

TEST_F(TextMeasure, WrappedTextTakesTheAvailableWidthAndTheWrappedHeight) {
    const ElementPtr element = text_block("Extraordinarily long words wrap");
    const Size one_line = natural_size(element);
    // Wrapping value 1 turns on wrapping for the measurements below.
    set_local(element, "TextBlock", "TextWrapping", Value::enumeration(EnumType::TextWrapping, 1));
    // The longest word is wider than 40, but the desired width is clamped to 40, and the text
    // takes at least three lines.
    const Size wrapped = text::desired_size(element, 40, 10);
    EXPECT_EQ(wrapped.width, 40);  // the longest word is wider: clamped
    EXPECT_GE(wrapped.height, 3 * one_line.height);
    // A width the text fits in gives its own width.
    EXPECT_EQ(text::desired_size(element, 1000, 10), one_line);
}

TEST_F(TextMeasure, TrimmedTextStaysWithinTheWidthWithItsPadding) {
    // Both trimming values 1 and 2 must keep the width within 36, padding of 2 + 4 included, while
    // leaving more than the 6 of padding alone.
    for (const std::uint8_t trimming : {1, 2}) {
        const ElementPtr element = text_block("Inbox - Mail - 3 unread messages");
        set_local(element, "TextBlock", "TextTrimming", Value::enumeration(EnumType::TextTrimming, trimming));
        set_local(element, "TextBlock", "Padding", Value::thickness({2, 3, 4, 5}));
        const Size size = text::desired_size(element, 36, 40);
        EXPECT_LE(size.width, 36.0) << int(trimming);
        EXPECT_GT(size.width, 6.0) << int(trimming);
        // The height is one unwrapped line plus the vertical padding of 3 + 5 = 8.
        EXPECT_EQ(size.height, natural_size(element).height + 8) << int(trimming);
    }
}

// Empty text still measures one line tall, so padding {2, 3, 4, 5} gives 6 wide and 8 plus a line
// high.
TEST_F(TextMeasure, PaddingAroundEmptyTextLeavesOneEmptyLine) {
    const ElementPtr element = text_block("");
    set_local(element, "TextBlock", "Padding", Value::thickness({2, 3, 4, 5}));
    const Size size = text::desired_size(element, 100, 100);
    const double line = natural_size(text_block("")).height;
    EXPECT_GT(line, 5);
    EXPECT_EQ(size, (Size{6, 8 + line}));
    // Padding wider than the space offered leaves a zero inner width.
    set_local(element, "TextBlock", "TextWrapping", Value::enumeration(EnumType::TextWrapping, 1));
    EXPECT_EQ(text::desired_size(element, 3, 3), (Size{6, 8 + line}));
}

// Each change below must build a new layout, and repeating a call with nothing changed must not.
TEST_F(TextMeasure, EveryInputOfTheLayoutIsPartOfTheCacheKey) {
    const ElementPtr element = from_markup(R"(<TextBlock %ns% FontFamily="Tahoma">a<Run Foreground="Red">b</Run></TextBlock>)");
    ASSERT_TRUE(element);
    text::desired_size(element, 100, 20);
    ASSERT_EQ(text::counters().layouts, 1u);

    // A colour cannot change the size, but colours are part of the runs.
    const ElementPtr run = Element::get_value(element, prop("TextBlock", "Inlines")).as_array()->at(1).as_element();
    ASSERT_TRUE(run);
    set_local(run, "TextElement", "Foreground", Value::brush(Brush::solid({255, 0, 0, 255})));
    text::desired_size(element, 100, 20);
    EXPECT_EQ(text::counters().layouts, 2u);

    // The scale of the tree is part of the key too.
    Element::attachment_or_default<RootHostInfo>(element)->scale = 1.5;
    text::desired_size(element, 100, 20);
    EXPECT_EQ(text::counters().layouts, 3u);
    text::desired_size(element, 100, 20);
    EXPECT_EQ(text::counters().layouts, 3u);
}

// Each of three calls at the same width builds one more layout, so a NaN size is never served from
// the cache.
TEST_F(TextMeasure, ANaNFontSizeIsMeasuredAnewEveryTime) {
    const ElementPtr element = text_block("nan");
    set_local(element, "TextElement", "FontSize", Value::number(std::nan("")));
    for (int i = 1; i <= 3; ++i) {
        const Size size = text::desired_size(element, 100, 20);
        EXPECT_GT(size.height, 0);  // laid out at 0.1
        EXPECT_EQ(text::counters().layouts, static_cast<std::uint64_t>(i));
    }
}

// One layout is kept per width: 60 is reused, 61 builds another, and an unbounded width is stored
// as 1,000,000, three builds in all.
TEST_F(TextMeasure, MeasureTextKeepsOneLayoutPerWidth) {
    const ElementPtr element = text_block("layout");
    const auto first = text::measure_text(element, 60);
    ASSERT_TRUE(first);
    EXPECT_EQ(text::measure_text(element, 60).get(), first.get());
    EXPECT_EQ(text::counters().layouts, 1u);
    const auto other = text::measure_text(element, 61);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(other->GetMaxWidth(), 61.0f);
    EXPECT_EQ(text::measure_text(element, infinity)->GetMaxWidth(), 1'000'000.0f);
    EXPECT_EQ(text::counters().layouts, 3u);
    // The replaced layout is released by the cache: only our reference is left.
    EXPECT_EQ(reference_count(first.get()), 1u);
}

}  // namespace
