// Text content and parameters: the runs of TextBlocks and AccessTexts,
// access keys, the font and paragraph settings, and the trace switch.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "text_support.h"
#include "xaml/text/params.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// A run as "'text'" followed by its own formatting: wN (weight), style
// (italic, oblique), u (underline), #AARRGGBB (colour).
std::string described(const text::TextRun& run) {
    // Builds a fixed-order key for one run: the quoted text, then weight, style, underline and
    // colour, each only when set. A bold italic run reads 'b' w700 italic, so expected strings in
    // the cases must keep that order.
    std::string out = "'" + run.text + "'";
    // Weight shows only when weight_set is true, so a run left at its default weight prints none
    // while a Light span prints w300.
    if (run.weight_set) out += fmt::format(" w{}", run.weight);
    if (run.style == text::style_italic) out += " italic";
    if (run.style == text::style_oblique) out += " oblique";
    if (run.underline) out += " u";
    // Colour prints alpha first, as two upper-case hex digits per channel, so opaque red reads
    // #FFFF0000.
    if (run.colour_set) out += fmt::format(" #{:02X}{:02X}{:02X}{:02X}", run.colour.a, run.colour.r, run.colour.g, run.colour.b);
    return out;
}

// Flattens everything collect_inlines yields for the element into descriptions, so a whole element
// compares against one expected vector.
std::vector<std::string> runs_of(const ElementPtr& element) {
    std::vector<std::string> out;
    for (const text::TextRun& run : text::collect_inlines(element)) out.push_back(described(run));
    return out;
}

using Runs = std::vector<std::string>;

class TextContent : public TextTest {};

TEST_F(TextContent, InlinesCarryTheirFormattingDownToTheirRuns) {
    struct Case {
        const char* markup;
        Runs runs;
    } cases[] = {
        {R"(<TextBlock %ns% Text="plain"/>)", {"'plain'"}},
        {R"(<TextBlock %ns% Text="hidden"><Run Text="shown"/></TextBlock>)", {"'shown'"}},
        {R"(<TextBlock %ns%>one <Bold>two</Bold><LineBreak/>three</TextBlock>)",
         {"'one '", "'two' w700", "'\n'", "'three'"}},
        {R"(<TextBlock %ns%><Bold><Run Text="a"/><Italic><Run Text="b"/></Italic></Bold></TextBlock>)",
         {"'a' w700", "'b' w700 italic"}},
        {R"(<TextBlock %ns%><Bold>a</Bold><Italic>b</Italic></TextBlock>)", {"'a' w700", "'b' italic"}},
        {R"(<TextBlock %ns%><Bold FontWeight="Light">thin</Bold></TextBlock>)", {"'thin' w300"}},
        {R"(<TextBlock %ns%><Underline><Span TextDecorations="None">kept</Span></Underline></TextBlock>)",
         {"'kept' u"}},
        {R"(<TextBlock %ns%><Span TextDecorations="Underline, Strikethrough">a</Span><Span TextDecorations="underline">b</Span></TextBlock>)",
         {"'a' u", "'b'"}},
        {R"(<TextBlock %ns%><Hyperlink>link</Hyperlink></TextBlock>)", {"'link'"}},
        {R"(<TextBlock %ns% Foreground="Black">a<Run Foreground="Red">b</Run></TextBlock>)",
         {"'a'", "'b' #FFFF0000"}},
        // A colour is handed down, and a Run that has no brush of its own
        // reads the one it inherits.
        {R"(<TextBlock %ns%><Span Foreground="#FF00FF00">x<Run>y</Run></Span></TextBlock>)",
         {"'x' #FF00FF00", "'y' #FF00FF00"}},
        // A brush that is not a solid colour keeps the colour state.
        {R"(<TextBlock %ns%><Run Text="g"><Run.Foreground><LinearGradientBrush/></Run.Foreground></Run></TextBlock>)",
         {"'g'"}},
        {R"(<TextBlock %ns%><Span Foreground="Blue"><Run Text="g"><Run.Foreground><LinearGradientBrush/></Run.Foreground></Run></Span></TextBlock>)",
         {"'g' #FF0000FF"}},
        // Elements that are no text add nothing.
        {R"(<TextBlock %ns%>a<InlineUIContainer/>b</TextBlock>)", {"'a'", "'b'"}},
    };
    // The cases show several rules. Inlines hide the Text attribute, and a LineBreak becomes a
    // newline run. Nested Bold and Italic combine, and an explicit FontWeight beats Bold.
    // TextDecorations None does not lift an outer underline, and a lower-case underline is not
    // read. The TextBlock's own Foreground marks no run, while a Span's colour is handed down.
    for (const Case& c : cases) {
        const ElementPtr element = from_markup(c.markup);
        // ASSERT stops at markup that fails to parse, since runs_of would otherwise be handed a
        // null element.
        ASSERT_TRUE(element) << c.markup;
        EXPECT_EQ(runs_of(element), c.runs) << c.markup;
    }
}

TEST_F(TextContent, AnEmptyInlinesCollectionShowsTheText) {
    const ElementPtr element = text_block("fallback");
    // An empty Inlines array counts as no inlines, so the Text is shown as one run.
    set_local(element, "TextBlock", "Inlines", Value::array(ValueList{}));
    EXPECT_EQ(runs_of(element), Runs{"'fallback'"});
    // A Text that is not a string reads as empty, still giving one empty run rather than none.
    set_local(element, "TextBlock", "Text", Value::int32(5));
    EXPECT_EQ(runs_of(element), Runs{"''"});
}

TEST_F(TextContent, AccessTextShowsItsTextWithoutMarkersAndUnderlinesTheKeyWhileCuesAreShown) {
    struct Case {
        const char* written;
        const char* shown;
        std::optional<std::size_t> key;
        Runs with_cues;
    } cases[] = {
        {"_Open", "Open", 0, {"''", "'O' u", "'pen'"}},
        {"Save _As", "Save As", 5, {"'Save '", "'A' u", "'s'"}},
        {"A__B", "A_B", std::nullopt, {"'A_B'"}},
        {"A__B_c", "A_Bc", 3, {"'A_B'", "'c' u", "''"}},
        {"A_b_c", "Ab_c", 1, {"'A'", "'b' u", "'_c'"}},
        {"end_", "end", std::nullopt, {"'end'"}},
        {"_a_", "a_", 0, {"''", "'a' u", "'_'"}},
        {"_\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", 0, {"''", "'\xC3\xA9' u", "'t\xC3\xA9'"}},
        {"\xC3\xA9_t", "\xC3\xA9t", 1, {"'\xC3\xA9'", "'t' u", "''"}},
        {"", "", std::nullopt, {"''"}},
    };
    // The key index counts Unicode scalars of the shown text, not bytes: in "é_t" the é takes two
    // bytes, yet the key t is at 1. A double underscore stands for one literal underscore, only
    // the first single underscore marks a key, and a trailing one is dropped.
    for (const Case& c : cases) {
        EXPECT_EQ(text::parse_access_text(c.written), c.shown) << c.written;
        EXPECT_EQ(text::access_key_index(c.written), c.key) << c.written;

        // The AccessText sits under a Border so that focus cues can be switched on at that root. A
        // fresh root each pass starts with the cues off.
        const ElementPtr root = make("Border");
        const ElementPtr access = make("AccessText");
        Element::add_child(root, access);
        set_local(access, "AccessText", "Text", Value::string(c.written));
        EXPECT_EQ(runs_of(access), Runs{"'" + std::string(c.shown) + "'"}) << c.written;
        // With cues shown, the text splits into before, key and after runs, keeping empty ones,
        // and only the key run is underlined. Text with no key stays one run.
        Element::attachment_or_default<FocusState>(root)->show_focus_cues = true;
        EXPECT_EQ(runs_of(access), c.with_cues) << c.written;
    }
}

// max_width comes from the argument and max_height is unbounded; every other field checked here is
// its default when nothing is set.
TEST_F(TextContent, ParametersFallBackToTheirDefaultsForMissingOrWrongValues) {
    const ElementPtr element = make("TextBlock");
    text::TextParams p = text::text_params(element, 80);
    EXPECT_EQ(p.font_family, "Segoe UI");
    EXPECT_EQ(p.font_size, 12);
    EXPECT_EQ(p.font_weight, 400);
    EXPECT_EQ(p.font_style, text::style_normal);
    EXPECT_EQ(p.line_height, std::nullopt);
    EXPECT_EQ(p.max_width, 80);
    EXPECT_EQ(p.max_height, std::numeric_limits<double>::infinity());
    EXPECT_EQ(p.scale, 1);
    EXPECT_FALSE(p.display_formatting);
    EXPECT_FALSE(p.right_to_left);
    EXPECT_EQ(p.trimming, text::Trimming::None);
    EXPECT_EQ(p.wrapping, text::Wrapping::NoWrap);
    EXPECT_EQ(p.alignment, text::Alignment::Left);

    // Each value here has the wrong type: FontSize as a string, FontWeight as a plain int32, and
    // TextTrimming as a member of the TextWrapping enumeration. All three fall back to their
    // defaults below.
    set_local(element, "TextElement", "FontSize", Value::string("abc"));
    set_local(element, "TextElement", "FontWeight", Value::int32(700));
    set_local(element, "TextBlock", "TextTrimming", Value::enumeration(EnumType::TextWrapping, 1));
    // Zero, negative and infinite line heights all read as no line height. p is reassigned each
    // pass, so the checks after the loop see the last one.
    for (const double height : {0.0, -5.0, std::numeric_limits<double>::infinity()}) {
        set_local(element, "TextBlock", "LineHeight", Value::number(height));
        p = text::text_params(element, 80);
        EXPECT_EQ(p.line_height, std::nullopt) << height;
    }
    EXPECT_EQ(p.font_size, 12);
    EXPECT_EQ(p.font_weight, 400);
    EXPECT_EQ(p.trimming, text::Trimming::None);

    // An int32 is accepted for LineHeight and FontSize, though not for FontWeight. Each
    // enumeration member set here is paired with the field checked below, and the scale is read
    // from the RootHostInfo record on the element itself.
    set_local(element, "TextBlock", "LineHeight", Value::int32(20));
    set_local(element, "TextElement", "FontSize", Value::int32(15));
    set_local(element, "TextElement", "FontFamily", Value::string("Tahoma, Arial"));
    set_local(element, "TextElement", "FontStyle", Value::enumeration(EnumType::FontStyle, 2));
    set_local(element, "TextBlock", "TextAlignment", Value::enumeration(EnumType::TextAlignment, 2));
    set_local(element, "TextBlock", "TextWrapping", Value::enumeration(EnumType::TextWrapping, 2));
    set_local(element, "TextBlock", "TextTrimming", Value::enumeration(EnumType::TextTrimming, 2));
    set_local(element, "TextOptions", "TextFormattingMode", Value::enumeration(EnumType::TextFormattingMode, 1));
    set_local(element, "FrameworkElement", "FlowDirection", Value::enumeration(EnumType::FlowDirection, 1));
    Element::attachment_or_default<RootHostInfo>(element)->scale = 1.25;
    p = text::text_params(element, 80);
    EXPECT_EQ(p.line_height, std::optional<double>(20));
    EXPECT_EQ(p.font_size, 15);
    EXPECT_EQ(p.font_family, "Tahoma, Arial");
    EXPECT_EQ(p.font_style, text::style_oblique);
    EXPECT_EQ(p.alignment, text::Alignment::Center);
    EXPECT_EQ(p.wrapping, text::Wrapping::WrapWithOverflow);
    EXPECT_EQ(p.trimming, text::Trimming::WordEllipsis);
    EXPECT_TRUE(p.display_formatting);
    EXPECT_TRUE(p.right_to_left);
    EXPECT_EQ(p.scale, 1.25);
}

TEST_F(TextContent, AnAccessTextReadsItsOwnParagraphPropertiesAndHasNoPadding) {
    // The AccessText owner's TextTrimming, TextWrapping and TextAlignment are read here, not the
    // TextBlock ones.
    const ElementPtr access = make("AccessText");
    set_local(access, "AccessText", "TextTrimming", Value::enumeration(EnumType::TextTrimming, 1));
    set_local(access, "AccessText", "TextWrapping", Value::enumeration(EnumType::TextWrapping, 1));
    set_local(access, "AccessText", "TextAlignment", Value::enumeration(EnumType::TextAlignment, 1));
    const text::TextParams p = text::text_params(access, 10);
    EXPECT_EQ(p.trimming, text::Trimming::CharacterEllipsis);
    EXPECT_EQ(p.wrapping, text::Wrapping::Wrap);
    EXPECT_EQ(p.alignment, text::Alignment::Right);
    // An AccessText has no padding at all. A TextBlock's Padding counts only when it is a
    // thickness, so a plain number gives none.
    EXPECT_EQ(text::text_padding(access), Thickness{});

    const ElementPtr block = make("TextBlock");
    set_local(block, "TextBlock", "Padding", Value::thickness({1, 2, 3, 4}));
    EXPECT_EQ(text::text_padding(block), (Thickness{1, 2, 3, 4}));
    set_local(block, "TextBlock", "Padding", Value::number(3));
    EXPECT_EQ(text::text_padding(block), Thickness{});
    // Sides that are no finite number are none.
    set_local(block, "TextBlock", "Padding", Value::thickness({nan_value, inf, -inf, 4}));
    EXPECT_EQ(text::text_padding(block), (Thickness{0, 0, 0, 4}));
}

TEST_F(TextContent, EqualParametersMeanTheSameLayoutAndNaNNeverMatches) {
    const ElementPtr element = text_block("same");
    // Equality compares the fields, so the same element at widths 50 and 51 differs.
    EXPECT_EQ(text::text_params(element, 50), text::text_params(element, 50));
    EXPECT_NE(text::text_params(element, 50), text::text_params(element, 51));
    // With a NaN font size, two reads of the same element compare unequal, as NaN never equals
    // itself.
    set_local(element, "TextElement", "FontSize", Value::number(std::nan("")));
    EXPECT_NE(text::text_params(element, 50), text::text_params(element, 50));

    // text_block gives one run, so runs[0] exists. b starts as a copy, and each change is undone
    // before the next.
    text::TextParams a = text::text_params(text_block("x"), 50), b = a;
    b.runs[0].colour_set = true;
    EXPECT_NE(a, b);
    b = a;
    b.line_height = 20;
    EXPECT_NE(a, b);
}

TEST_F(TextContent, UnicodeScalarIndicesBecomeUtf16Positions) {
    const std::string text = "ab\xF0\x9F\x98\x80" "c";  // a, b, U+1F600, c
    // U+1F600 needs a surrogate pair, so the length is a and b (2), the emoji (2) and c (1), 5 in
    // all. A scalar index maps to the UTF-16 offset before it: index 3, the c, is at 4; index 4,
    // the end, is at 5; anything past the end clamps to 5.
    EXPECT_EQ(text::utf16_length(text), 5u);
    EXPECT_EQ(text::utf16_position(text, 0), 0u);
    EXPECT_EQ(text::utf16_position(text, 2), 2u);
    EXPECT_EQ(text::utf16_position(text, 3), 4u);
    EXPECT_EQ(text::utf16_position(text, 4), 5u);
    EXPECT_EQ(text::utf16_position(text, 99), 5u);
    EXPECT_EQ(text::utf16_length("\xFF" "a"), 2u);  // a bad byte is one U+FFFD
}

TEST_F(TextContent, TheTraceSwitchIsReadOnceAndKept) {
    // The variable is put into whichever state the first read did not see (present but empty, or
    // removed). The second read must still agree, and the variable is then returned to being
    // present or absent as before.
    const bool first = text::text_debug_enabled();
    SetEnvironmentVariableW(L"TEXTDEBUG", first ? nullptr : L"");
    const bool later = text::text_debug_enabled();
    SetEnvironmentVariableW(L"TEXTDEBUG", first ? L"" : nullptr);
    EXPECT_EQ(later, first);
}

}  // namespace
