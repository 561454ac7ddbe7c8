// The parts drawn for controls: a TextBox's selection and caret (by its
// TextBoxView) and a Slider's TickBar.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

#include "draw_support.h"
#include "xaml/text/draw.h"
#include "xaml/text/hit_test.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/text_positions.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using text::Tick;

// What the controls would keep for the TextBox under test.
struct FakeControls {
    static inline ElementPtr text_box;
    static inline std::optional<text::TextBoxCaret> state;

    static std::optional<text::TextBoxCaret> read(const ElementPtr& box) {
        return box == text_box ? state : std::nullopt;
    }
};

class TextBoxDraw : public TextDrawTest {
protected:
    void SetUp() override {
        TextDrawTest::SetUp();
        text::set_text_box_reader(&FakeControls::read);
    }
    void TearDown() override {
        text::set_text_box_reader(nullptr);
        text::set_widest_drawn_line(text::default_widest_drawn_line);
        FakeControls::text_box = nullptr;
        FakeControls::state.reset();
        TextDrawTest::TearDown();
    }

    // A TextBox at (10, 5) on a canvas, its view inside a TextBoxView with
    // a margin of 2 on the left, showing the text; focused, with a green
    // selection brush and a red caret.
    struct Scene {
        ElementPtr root, text_box, view;
    };
    static Scene scene(std::string_view text) {
        Scene s{make("Canvas"), nullptr, nullptr};
        s.text_box = put(s.root, "TextBox", 10, 5, 200, 24);
        const ElementPtr host = make("TextBoxView");
        Element::add_child(s.text_box, host);
        s.view = text_block(text, 16);
        set_local(s.view, "FrameworkElement", "Margin", Value::thickness({2, 0, 2, 0}));
        set_local(s.view, "TextElement", "Foreground", solid({255, 0, 0, 0}));
        Element::add_child(host, s.view);
        set_local(s.text_box, "TextBox", "Text", Value::string(text));
        set_local(s.text_box, "TextBoxBase", "SelectionBrush", solid(green_colour));
        set_local(s.text_box, "TextBoxBase", "CaretBrush", solid(red_colour));
        Element::set_value(s.text_box, PropertyIds::get().ui_element_is_keyboard_focused, layer::current,
                           Value::boolean(true));
        FakeControls::text_box = s.text_box;
        return s;
    }
    static void select(const Scene& s, std::optional<std::size_t> anchor, std::size_t caret, bool visible) {
        FakeControls::state = text::TextBoxCaret{s.view, anchor, caret, visible};
    }
    // The x of a UTF-16 position of the view's text, in the canvas.
    static double canvas_x(const Scene& s, std::uint32_t position) {
        const auto drawn = text::create_text_layout(s.view);
        EXPECT_TRUE(drawn);
        return drawn ? 10 + 2 + drawn->x + text::position_x(drawn->layout.get(), position).value_or(-100) : -100;
    }
};

TEST_F(TextBoxDraw, TheSelectionCoversItsUtf16RangeAndTheCaretIsOnePixelAtItsFlooredX) {
    // a, b, one character above U+FFFF and c: anchor 1 and caret 3 select
    // the UTF-16 range from 1 of length 3.
    const Scene s = scene("ab\xF0\x9F\x98\x80" "c");
    select(s, 1, 3, true);
    const auto pixels = draw(s.root, 240, 40);
    const double from = canvas_x(s, 1), to = canvas_x(s, 4);
    ASSERT_GT(to - from, 5);

    const Columns selection = ink_columns(pixels, greenish);
    ASSERT_GT(selection.count, 0u);
    EXPECT_NEAR(selection.first, from, 1.0);
    EXPECT_NEAR(selection.last + 1, to, 1.0);
    const Columns caret = ink_columns(pixels, reddish);
    const auto column = static_cast<std::uint32_t>(10 + std::floor(to - 10));
    EXPECT_EQ(caret.first, column);
    EXPECT_EQ(caret.last, column);
    const double height = Element::layout(s.view)->render_size.height;
    EXPECT_EQ(caret.count, static_cast<std::uint32_t>(std::round(height)));
    EXPECT_EQ(pixel(pixels, column, 5), red);
    EXPECT_EQ(pixel(pixels, column, 4), transparent);
}

TEST_F(TextBoxDraw, NothingIsDrawnUnfocusedWithoutASelectionOrInTheCaretsOffPhase) {
    const Scene s = scene("selected");
    select(s, 0, 8, false);
    EXPECT_GT(ink_columns(draw(s.root, 240, 40), greenish).count, 0u);
    EXPECT_EQ(ink_columns(draw(s.root, 240, 40), reddish).count, 0u);

    select(s, 4, 4, true);
    const auto collapsed = draw(s.root, 240, 40);
    EXPECT_EQ(ink_columns(collapsed, greenish).count, 0u);
    EXPECT_GT(ink_columns(collapsed, reddish).count, 0u);

    Element::clear_value(s.text_box, PropertyIds::get().ui_element_is_keyboard_focused, layer::current);
    select(s, 0, 8, true);
    const auto unfocused = draw(s.root, 240, 40);
    EXPECT_EQ(ink_columns(unfocused, greenish).count, 0u);
    EXPECT_EQ(ink_columns(unfocused, reddish).count, 0u);
}

TEST_F(TextBoxDraw, AnEmptyTextHasItsCaretAtTheLayoutsOriginAndAFlatViewDrawsOneUnitHigh) {
    const Scene s = scene("");
    select(s, std::nullopt, 0, true);
    const Columns caret = ink_columns(draw(s.root, 240, 40), reddish);
    EXPECT_EQ(caret.first, 12u);
    EXPECT_EQ(caret.last, 12u);

    // Without a CaretBrush the caret takes the TextBox's Foreground.
    Element::clear_value(s.text_box, prop("TextBoxBase", "CaretBrush"), layer::local);
    set_local(s.text_box, "TextElement", "Foreground", solid(blue_colour));
    const auto pixels = draw(s.root, 240, 40);
    EXPECT_EQ(ink_columns(pixels, reddish).count, 0u);
    EXPECT_EQ(pixel(pixels, 12, 6), blue);

    // A view less than a unit high (a tiny font) still gets a caret one unit high.
    const Scene flat = scene("flat");
    set_local(flat.view, "TextElement", "FontSize", Value::number(0.1));
    set_local(flat.view, "FrameworkElement", "VerticalAlignment", Value::enumeration(EnumType::VerticalAlignment, 1));
    select(flat, std::nullopt, 4, true);
    const auto drawn = draw(flat.root, 240, 40);
    ASSERT_LT(Element::layout(flat.view)->render_size.height, 1.0);
    const Columns caret_only = ink_columns(drawn, reddish);
    EXPECT_EQ(caret_only.count, 1u);
    EXPECT_EQ(ink_columns(drawn, reddish, 0, std::uint32_t(Element::transform_to_root(flat.view).dy) + 1).count, 1u);
}

// A long text (a paste into a search box) is drawn like a short one: its
// start shows where the box is, whatever lies beyond the box's right edge.
TEST_F(TextBoxDraw, ALongTextIsDrawnLikeItsStart) {
    const Scene short_text = scene("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    select(short_text, std::nullopt, 0, false);
    const Columns expected = ink_columns(draw(short_text.root, 240, 40), dark);
    ASSERT_GT(expected.count, 50u);
    for (const std::size_t length : {4000u, 9000u, 20000u, 40000u, 70000u}) {
        const Scene s = scene(std::string(length, 'x'));
        select(s, std::nullopt, 0, false);
        const Columns drawn = ink_columns(draw(s.root, 240, 40), dark);
        EXPECT_EQ(drawn.first, expected.first) << length << " characters";
        EXPECT_EQ(drawn.last, expected.last) << length << " characters";
        EXPECT_EQ(drawn.count, expected.count) << length << " characters";
    }
    // Scrolled far along, the box is as full of the text as at its start.
    const Scene scrolled = scene(std::string(20000, 'x'));
    set_local(scrolled.view, "FrameworkElement", "Margin", Value::thickness({-60000.4, 0, 2, 0}));
    select(scrolled, std::nullopt, 0, false);
    const Columns along = ink_columns(draw(scrolled.root, 240, 40), dark);
    EXPECT_LE(along.first, expected.first);
    EXPECT_EQ(along.last, expected.last);
    EXPECT_GT(along.count, expected.count * 9 / 10);
}

std::string repeated(std::string_view unit, std::size_t characters, std::size_t unit_characters) {
    std::string text;
    for (std::size_t n = 0; n < characters; n += unit_characters) text += unit;
    return text;
}

void flow_right_to_left(const ElementPtr& element) {
    set_local(element, "FrameworkElement", "FlowDirection", Value::enumeration(EnumType::FlowDirection, 1));
}

// The same in a right-to-left text box: an Arabic text, and a Latin one (a
// paste into the box of a right-to-left language) are drawn as a short one.
TEST_F(TextBoxDraw, ALongRightToLeftTextIsDrawnLikeAShortOne) {
    const struct {
        const char* what;
        std::string_view unit;
        std::size_t characters;  // in the unit
    } texts[] = {{"Arabic", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ", 5}, {"Latin", "x", 1}};
    for (const auto& t : texts) {
        const Scene short_text = scene(repeated(t.unit, 64, t.characters));
        flow_right_to_left(short_text.text_box);
        select(short_text, std::nullopt, 0, false);
        const Columns expected = ink_columns(draw(short_text.root, 240, 40), dark);
        ASSERT_GT(expected.count, 50u) << t.what;
        for (const std::size_t length : {4000u, 9000u, 20000u, 40000u}) {
            const Scene s = scene(repeated(t.unit, length, t.characters));
            flow_right_to_left(s.text_box);
            select(s, std::nullopt, 0, false);
            const Columns drawn = ink_columns(draw(s.root, 240, 40), dark);
            EXPECT_EQ(drawn.first, expected.first) << t.what << ", " << length << " characters";
            EXPECT_EQ(drawn.last, expected.last) << t.what << ", " << length << " characters";
            EXPECT_EQ(drawn.count, expected.count) << t.what << ", " << length << " characters";
        }
    }
}

// Drawn as the part the target shows, a line looks as it does drawn whole
// (where Wine draws it whole): the same glyphs at the same pixels, cut on
// both sides, in either direction, with text of both directions, scaled,
// and with an underline and a coloured run.
TEST_F(TextBoxDraw, AVisiblePartIsDrawnAsTheWholeLineIs) {
    const std::string arabic = "\xD8\xB2\xD9\x8A\xD8\xA7\xD8\xB1\xD8\xA9 \xD9\x85\xD9\x88\xD9\x82\xD8\xB9 ";
    const struct {
        const char* what;
        std::string text;
    } texts[] = {{"Latin", repeated("Tallowix bar ", 200, 13)},
                 {"Arabic", repeated(arabic, 200, 11)},
                 {"mixed", repeated(arabic + "Tallowix 2026 ", 200, 25)}};
    const auto both_ways = [](const std::function<render::RenderedPixels()>& paint) {
        text::set_widest_drawn_line(text::default_widest_drawn_line);
        const render::RenderedPixels whole = paint();
        text::set_widest_drawn_line(100);
        const render::RenderedPixels part = paint();
        text::set_widest_drawn_line(text::default_widest_drawn_line);
        return std::pair{whole, part};
    };
    for (const auto& t : texts)
        for (const bool right_to_left : {false, true})
            for (const double margin : {2.0, -700.3})
                for (const double scale : {1.0, 1.5}) {
                    SCOPED_TRACE(std::string(t.what) + (right_to_left ? " right to left" : " left to right") +
                                 ", margin " + std::to_string(margin) + ", scale " + std::to_string(scale));
                    const Scene s = scene(t.text);
                    if (right_to_left) flow_right_to_left(s.text_box);
                    set_local(s.view, "FrameworkElement", "Margin", Value::thickness({margin, 0, 2, 0}));
                    select(s, std::nullopt, 0, false);
                    const auto [whole, part] = both_ways([&] { return draw(s.root, 240, 40, scale); });
                    const Columns ink = ink_columns(whole, dark);
                    ASSERT_GT(ink.count, 200u) << "the line is drawn whole";
                    EXPECT_LT(ink.first, 14 * scale);  // from the box's left
                    EXPECT_GT(ink.last, 200 * scale);  // past its right
                    EXPECT_TRUE(part.bytes == whole.bytes);
                }

    // A line as wide as the default cut draws by parts, which Wine still
    // draws whole.
    for (const bool right_to_left : {false, true}) {
        SCOPED_TRACE(right_to_left ? "wide, right to left" : "wide, left to right");
        const Scene s = scene(repeated(arabic + "Tallowix 2026 ", 1300, 25));
        if (right_to_left) flow_right_to_left(s.text_box);
        set_local(s.view, "FrameworkElement", "Margin", Value::thickness({-5000.3, 0, 2, 0}));
        select(s, std::nullopt, 0, false);
        text::set_widest_drawn_line(1e9);
        const render::RenderedPixels whole = draw(s.root, 240, 40);
        text::set_widest_drawn_line(text::default_widest_drawn_line);
        const double width = Element::layout(s.view)->render_size.width;
        ASSERT_GT(width, text::default_widest_drawn_line);
        ASSERT_LT(width, 16000);
        ASSERT_GT(ink_columns(whole, dark).count, 200u) << "the line is drawn whole";
        EXPECT_TRUE(draw(s.root, 240, 40).bytes == whole.bytes);
    }

    for (const bool right_to_left : {false, true}) {
        SCOPED_TRACE(right_to_left ? "right to left" : "left to right");
        std::string markup = R"(<Canvas %ns%><TextBlock Canvas.Left="-500.3" FontFamily="Tahoma" FontSize="16" )"
                             R"(Foreground="Black" )";
        if (right_to_left) markup += R"(FlowDirection="RightToLeft" )";
        markup += "><Underline>" + texts[2].text + "</Underline><Run Foreground=\"Red\">" + texts[2].text +
                  "</Run></TextBlock></Canvas>";
        const ElementPtr root = from_markup(markup);
        ASSERT_TRUE(root);
        const auto [whole, part] = both_ways([&] { return draw(root, 240, 40); });
        ASSERT_GT(ink_columns(whole, dark).count + ink_columns(whole, reddish).count, 200u) << "the line is drawn whole";
        EXPECT_TRUE(part.bytes == whole.bytes);
    }
}

// Whether any pixel of the column between the rows is dark.
bool dark_column(const render::RenderedPixels& p, std::uint32_t x, std::uint32_t top, std::uint32_t bottom) {
    for (std::uint32_t y = top; y < bottom && y < p.height; ++y)
        if (x < p.width && dark(pixel(p, x, y))) return true;
    return false;
}

// A text of one letter repeated; another letter as wide shows where one
// of its characters is drawn: where the picture changes when it takes that
// character's place.
struct Letters {
    const char* what;
    std::string_view letter;  // one UTF-16 unit, joined to no neighbour
    std::string_view other;   // another as wide
    bool right_to_left;

    std::string text(std::size_t length) const { return repeated(letter, length, 1); }
    std::string changed_at(std::size_t length, std::size_t k) const {
        std::string changed = text(length);
        changed.replace(k * letter.size(), letter.size(), other);
        return changed;
    }
};
constexpr Letters latin_letters{"Latin", "n", "u", false};
constexpr Letters arabic_letters{"Arabic", "\xD8\xAF", "\xD8\xB0", true};

// A click in a text box puts the caret next to the click, between two of the
// glyphs drawn there, in a gap free of ink; the character next to it is
// drawn, and highlighted when selected, from the caret. So in either
// direction, for a text narrower than the box, one wider, and a line too
// long to draw whole, at its start and scrolled along; a click beside a
// short text puts the caret at its end, drawn at the end of its ink.
TEST_F(TextBoxDraw, AClickPutsTheCaretBetweenTheGlyphsDrawnThere) {
    const struct {
        const char* what;
        std::size_t length;
        double margin;  // the view's left margin: below 2 it is scrolled
    } lines[] = {
        {"narrower than the box", 12, 2.0},
        {"wider than the box", 60, 2.0},
        {"wider than the box, scrolled", 60, -200.4},
        {"a long line", 20000, 2.0},
        {"a long line scrolled far along", 20000, -60000.4},
    };
    for (const Letters& letters : {latin_letters, arabic_letters})
        for (const auto& c : lines) {
            SCOPED_TRACE(std::string(letters.what) + ", " + c.what);
            const bool right_to_left = letters.right_to_left;
            // The scene of the text, laid out, without a caret.
            const auto show = [&](const std::string& text) {
                const Scene s = scene(text);
                if (right_to_left) flow_right_to_left(s.text_box);
                set_local(s.view, "FrameworkElement", "Margin", Value::thickness({c.margin, 0, 2, 0}));
                select(s, std::nullopt, 0, false);
                return s;
            };
            const Scene s = show(letters.text(c.length));
            const auto plain = draw(s.root, 240, 40);
            const auto laid = text::create_text_layout(s.view);
            ASSERT_TRUE(laid);
            const double advance = std::abs(text::position_x(laid->layout.get(), std::uint32_t(c.length)).value_or(0) -
                                            text::position_x(laid->layout.get(), 0).value_or(0)) /
                                   double(c.length);
            ASSERT_GT(advance, 5);
            // The box spans 10 to 210; a scrolled text is drawn beyond it too.
            const Columns ink = ink_columns(plain, dark);
            ASSERT_GT(ink.count, 20u) << "the text is drawn";
            const double left = std::max(ink.first, 12u), right = std::min(ink.last, 208u);
            const bool narrow = c.length * advance < 150;
            if (narrow) {
                ASSERT_TRUE(ink.first > 10 && ink.last < 210) << "a short text lies within the box";
                ASSERT_GT(right_to_left ? ink.first : 210 - ink.last, 20u) << "away from the side it starts at";
            }

            std::vector<double> clicks{left + 4.5, std::floor((left + right) / 2) + 0.5, right - 4.5};
            if (narrow) clicks.push_back(right_to_left ? 12.5 : 207.5);  // beside the text
            for (const double click : clicks) {
                SCOPED_TRACE("click at " + std::to_string(click));
                const auto inverse = Element::transform_to_root(s.view).inverse();
                ASSERT_TRUE(inverse);
                const Point local = inverse->apply({click, 15});
                const auto position = host::caret_position_at(s.view, local.x, local.y);
                ASSERT_TRUE(position);
                select(s, std::nullopt, *position, true);
                const Columns caret = ink_columns(draw(s.root, 240, 40), reddish);
                ASSERT_GT(caret.count, 0u) << "the caret is drawn";
                ASSERT_EQ(caret.first, caret.last);
                const std::uint32_t at = caret.first;
                EXPECT_FALSE(dark_column(plain, at, 5, 29)) << "the caret is in a gap between glyphs";
                if (click < left || click > right) {
                    EXPECT_EQ(*position, c.length) << "beside the text, the caret goes to its end";
                    EXPECT_NEAR(at, right_to_left ? ink.first : ink.last + 1, 2.0) << "at the end of its ink";
                } else {
                    EXPECT_NEAR(at, click, advance / 2 + 1);
                }

                // The character after the caret (before it at the end) is
                // drawn next to the caret; selected, it is highlighted from
                // the caret over that glyph.
                const bool after = *position < c.length;
                const std::size_t k = after ? *position : *position - 1;
                const Scene changed = show(letters.changed_at(c.length, k));
                const Columns glyph = changed_columns(plain, draw(changed.root, 240, 40));
                ASSERT_EQ(Element::layout(changed.view)->render_size.width, Element::layout(s.view)->render_size.width);
                ASSERT_GT(glyph.count, 0u) << "the character is drawn";
                FakeControls::text_box = s.text_box;
                EXPECT_LE(std::min(std::abs(double(glyph.first) - at), std::abs(double(glyph.last + 1) - at)), 2.0)
                    << "the character is drawn next to the caret: " << glyph.first << " to " << glyph.last;

                select(s, after ? *position + 1 : *position - 1, *position, false);
                const Columns selection = ink_columns(draw(s.root, 240, 40), greenish);
                ASSERT_GT(selection.count, 0u) << "the selection is drawn";
                EXPECT_LE(selection.first, glyph.first + 1);
                EXPECT_GE(selection.last + 1, glyph.last);
                EXPECT_NEAR(selection.last + 1 - selection.first, advance, 1.0);
                EXPECT_LE(std::min(std::abs(double(selection.first) - at), std::abs(double(selection.last + 1) - at)),
                          1.0)
                    << "the selection reaches from the caret";
            }
        }
}

// ---- Positions in a TextBlock ----

class TextBlockPositions : public TextDrawTest {};

// The windows find a hyperlink under a point, and tell a screen reader
// where one is, from the same places the text is drawn at: in either
// direction, in a block wider than its text, with padding.
TEST_F(TextBlockPositions, TheCharacterUnderAPointAndTheBoxOfARangeAreWhereItIsDrawn) {
    constexpr std::size_t length = 10;
    for (const Letters& letters : {latin_letters, arabic_letters}) {
        SCOPED_TRACE(letters.what);
        const auto show = [&](const std::string& text) {
            const ElementPtr root = make("Canvas");
            const ElementPtr block = text_block(text, 16);
            set_local(block, "TextElement", "Foreground", solid({255, 0, 0, 0}));
            set_local(block, "TextBlock", "Padding", Value::thickness({6, 0, 3, 0}));
            set_size(block, 180, 24);
            set(block, "Canvas", "Left", Value::number(10));
            set(block, "Canvas", "Top", Value::number(5));
            if (letters.right_to_left) flow_right_to_left(block);
            Element::add_child(root, block);
            return std::pair{root, block};
        };
        const auto [root, block] = show(letters.text(length));
        const auto plain = draw(root, 240, 40);
        const Columns ink = ink_columns(plain, dark);
        ASSERT_GT(ink.count, 20u) << "the text is drawn";
        ASSERT_LT(ink.last - ink.first, 120u) << "narrower than the block";
        const Matrix to_root = Element::transform_to_root(block);
        const auto inverse = to_root.inverse();
        ASSERT_TRUE(inverse);
        for (const std::size_t k : {std::size_t{0}, std::size_t{4}, length - 1}) {
            SCOPED_TRACE("character " + std::to_string(k));
            const Columns glyph = changed_columns(plain, draw(show(letters.changed_at(length, k)).first, 240, 40));
            ASSERT_GT(glyph.count, 0u) << "the character is drawn";

            const auto boxes = host::text_range_boxes(block, std::uint32_t(k), 1);
            ASSERT_TRUE(boxes);
            ASSERT_EQ(boxes->size(), 1u);
            const Rect& box = boxes->front();
            const double a = to_root.apply({box.x, 0}).x, b = to_root.apply({box.x + box.width, 0}).x;
            EXPECT_LE(std::min(a, b), glyph.first + 1.0);
            EXPECT_GE(std::max(a, b), glyph.last - 1.0);
            EXPECT_NEAR(std::abs(b - a), glyph.last + 1 - glyph.first, 3.0);

            const Point centre = inverse->apply({(glyph.first + glyph.last + 1) / 2.0, 15});
            EXPECT_EQ(host::text_position_at(block, centre.x, centre.y), std::optional<std::uint32_t>(k));
        }
    }
}

// ---- TickBar ----

std::vector<double> xs(const std::vector<Tick>& ticks) {
    std::vector<double> out;
    for (const Tick& t : ticks) out.push_back(t.x);
    return out;
}

text::TickBarInput slider_ticks(double frequency) {
    text::TickBarInput in;
    in.width = 110;
    in.height = 4;
    in.thumb = 10;
    in.minimum = 0;
    in.maximum = 10;
    in.frequency = frequency;
    return in;
}

TEST(TickMarks, EndTicksFirstThenEveryStepOfTheFrequency) {
    std::vector<Tick> ticks = text::tick_marks(slider_ticks(1));
    EXPECT_EQ(xs(ticks), (std::vector<double>{5, 105, 15, 25, 35, 45, 55, 65, 75, 85, 95}));
    EXPECT_EQ(ticks[0], (Tick{5, 0, 1, 4}));    // Top: full length, rising from the bottom edge
    EXPECT_EQ(ticks[2], (Tick{15, 1, 1, 3}));   // three quarters

    text::TickBarInput in = slider_ticks(1);
    in.reversed = true;
    EXPECT_EQ(xs(text::tick_marks(in)), (std::vector<double>{105, 5, 95, 85, 75, 65, 55, 45, 35, 25, 15}));
    in.reversed = false;
    in.bottom = true;
    ticks = text::tick_marks(in);
    EXPECT_EQ(ticks[0], (Tick{5, 0, 1, 4}));
    EXPECT_EQ(ticks[2], (Tick{15, 0, 1, 3}));  // Bottom: hanging from the top edge

    in = slider_ticks(1);
    in.scale = 1.5;
    ticks = text::tick_marks(in);
    EXPECT_EQ(ticks[2].x, std::floor(15 * 1.5) / 1.5);
    EXPECT_EQ(ticks[2].width, 1 / 1.5);
}

TEST(TickMarks, TicksOnePixelApartEachGetAPixelOfTheirOwn) {
    // A frequency below one unit per pixel becomes one per pixel: 0.1.
    const std::vector<Tick> ticks = text::tick_marks(slider_ticks(0.001));
    ASSERT_EQ(ticks.size(), 2u + 99u);
    std::set<double> columns;
    for (std::size_t i = 2; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].x, static_cast<double>(5 + i - 1)) << i;
        columns.insert(ticks[i].x);
    }
    EXPECT_EQ(columns.size(), 99u);
    EXPECT_EQ(*columns.begin(), 6);
    EXPECT_EQ(*columns.rbegin(), 104);
}

TEST(TickMarks, NoRangeNoRoomOrNoFrequencyLeaveTicksOut) {
    text::TickBarInput in = slider_ticks(1);
    in.maximum = 0;
    EXPECT_TRUE(text::tick_marks(in).empty());
    in = slider_ticks(1);
    in.minimum = std::nan("");
    EXPECT_TRUE(text::tick_marks(in).empty());
    in = slider_ticks(1);
    in.thumb = 110;
    EXPECT_TRUE(text::tick_marks(in).empty());
    for (const double frequency : {0.0, -1.0, std::nan("")}) {
        in = slider_ticks(frequency);
        EXPECT_EQ(xs(text::tick_marks(in)), (std::vector<double>{5, 105})) << frequency;
    }
}

class TickBarDraw : public TextDrawTest {
protected:
    struct Scene {
        ElementPtr root, slider, tick_bar, track;
    };
    static Scene scene(double frequency) {
        Scene s{make("Canvas"), make("Slider"), nullptr, make("Track")};
        set_local(s.slider, "RangeBase", "Minimum", Value::number(0));
        set_local(s.slider, "RangeBase", "Maximum", Value::int32(10));
        set_local(s.slider, "Slider", "TickFrequency", Value::number(frequency));
        const ElementPtr& track = s.track;  // the name scope does not keep it
        Element::register_name(s.slider, "PART_Track", track);
        const ElementPtr thumb = put(s.root, "Border", 0, 10, 10, 4);
        set_local(track, "Track", "Thumb", Value::from_element(thumb));
        s.tick_bar = put(s.root, "TickBar", 0, 0, 110, 4);
        set_local(s.tick_bar, "TickBar", "Fill", solid(red_colour));
        Element::set_templated_parent(s.tick_bar, s.slider);
        return s;
    }
    // The columns of row y that are red.
    static std::vector<std::uint32_t> red_columns(const render::RenderedPixels& p, std::uint32_t y) {
        std::vector<std::uint32_t> out;
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (pixel(p, x, y) == red) out.push_back(x);
        return out;
    }
};

TEST_F(TickBarDraw, ASliderFromZeroToTenWithATenUnitThumbHasElevenTicks) {
    const Scene s = scene(1);
    const auto pixels = draw(s.root, 120, 20);
    EXPECT_EQ(render::counters().fills, 1u) << "the ticks in one fill";
    EXPECT_EQ(red_columns(pixels, 0), (std::vector<std::uint32_t>{5, 105}));
    EXPECT_EQ(red_columns(pixels, 2),
              (std::vector<std::uint32_t>{5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 105}));
}

TEST_F(TickBarDraw, ATinyFrequencyFillsEveryPixelBetweenTheEndsOnce) {
    const Scene s = scene(0.001);
    const auto pixels = draw(s.root, 120, 20);
    EXPECT_EQ(render::counters().fills, 1u) << "however many ticks there are";
    std::vector<std::uint32_t> every;
    for (std::uint32_t x = 5; x <= 105; ++x) every.push_back(x);
    EXPECT_EQ(red_columns(pixels, 2), every);
}

TEST_F(TickBarDraw, SidePlacementsAndTickBarsOutsideASliderDrawNothing) {
    Scene s = scene(1);
    for (const std::uint8_t side : {0, 2}) {
        set_local(s.tick_bar, "TickBar", "Placement", Value::enumeration(EnumType::TickBarPlacement, side));
        EXPECT_EQ(red_columns(draw(s.root, 120, 20), 2), std::vector<std::uint32_t>{}) << int(side);
    }
    s = scene(1);
    const ElementPtr not_a_slider = make("ProgressBar");
    Element::set_templated_parent(s.tick_bar, not_a_slider);
    EXPECT_EQ(red_columns(draw(s.root, 120, 20), 2), std::vector<std::uint32_t>{});
    EXPECT_EQ(render::counters().fills, 0u);
}

}  // namespace
