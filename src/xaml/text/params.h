#pragma once
// What decides the layout of a text element (a TextBlock or an AccessText):
// its text as runs of equally formatted characters, its font, its paragraph
// settings and the DPI scale, gathered into one value. Two equal `TextParams`
// give the same DirectWrite layout, which is what the layout caches rely on.
//
// A TextBlock is any text element that is not an AccessText: it shows its
// Inlines when it has any and its Text otherwise. An AccessText shows its
// text without the access-key marker, with the key underlined while its
// window shows keyboard cues.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xaml/tree/tree.h"
#include "xaml/types/primitives.h"
#include "xaml/types/value.h"

namespace text {

// FontStyle members, and the style of a run that has none of its own.
inline constexpr std::uint8_t style_normal = 0;
inline constexpr std::uint8_t style_italic = 1;
inline constexpr std::uint8_t style_oblique = 2;
inline constexpr std::uint8_t style_unset = 255;

// TextTrimming, TextWrapping and TextAlignment members.
enum class Trimming : std::uint8_t { None = 0, CharacterEllipsis = 1, WordEllipsis = 2 };
enum class Wrapping : std::uint8_t { NoWrap = 0, Wrap = 1, WrapWithOverflow = 2 };
enum class Alignment : std::uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

// One run of equally formatted text; a LineBreak is the single character
// U+000A. Fields that are not set are compared all the same, so they stay 0.
struct TextRun {
    std::string text;
    bool weight_set = false;
    std::uint16_t weight = 0;
    bool underline = false;
    bool colour_set = false;
    xaml::Color colour;
    std::uint8_t style = style_unset;

    bool operator==(const TextRun&) const = default;
};

// Doubles compare with ==, so a NaN anywhere never matches.
struct TextParams {
    std::optional<double> line_height;
    std::vector<TextRun> runs;
    std::string font_family = "Segoe UI";
    double font_size = 12;
    double max_width = 0;
    double max_height = 0;
    double scale = 1;
    std::uint16_t font_weight = 400;
    bool display_formatting = false;
    bool right_to_left = false;
    std::uint8_t font_style = style_normal;
    Trimming trimming = Trimming::None;
    Wrapping wrapping = Wrapping::NoWrap;
    Alignment alignment = Alignment::Left;

    bool operator==(const TextParams&) const = default;
};

// The formatting an inline element passes on to what it holds.
struct InlineFormat {
    bool weight_set = false;
    std::uint16_t weight = 0;
    std::uint8_t style = style_unset;
    bool underline = false;
    bool colour_set = false;
    xaml::Color colour;
};

// Everything that decides the element's layout at that max width (which may
// be +infinity); the max height is always +infinity.
TextParams text_params(const xaml::ElementPtr& element, double max_width);

// The element's text as runs, in text order.
std::vector<TextRun> collect_inlines(const xaml::ElementPtr& element);

// Appends the runs of one inline value (a String, or an Object holding an
// inline element) with the formatting it inherits.
void collect_runs(const xaml::Value& item, std::vector<TextRun>& runs, const InlineFormat& inherited);

// The text an AccessText shows: "__" stands for "_", the first single "_"
// (the access-key marker) is dropped, later ones are kept; a "_" at the very
// end is dropped unless a marker came before it.
std::string parse_access_text(std::string_view text);

// The index, in code points of the shown text, of the character that the
// first access-key marker of the text marks; none without one.
std::optional<std::size_t> access_key_index(std::string_view text);

// TextBlock.Padding when it is a Thickness (a side that is no finite number
// as 0); 0 on every side otherwise and for an AccessText.
xaml::Thickness text_padding(const xaml::ElementPtr& element);

// Whether the element is an AccessText (every other text element is read as
// a TextBlock).
bool is_access_text(const xaml::ElementPtr& element);

// The paragraph settings of a text element, read by its type.
Trimming trimming_of(const xaml::ElementPtr& element);
Wrapping wrapping_of(const xaml::ElementPtr& element);
Alignment alignment_of(const xaml::ElementPtr& element);

// Whether the environment variable "TEXTDEBUG" exists (with any value, also
// empty) when this is first asked; the answer is kept for the process.
bool text_debug_enabled();

// The length of UTF-8 text in UTF-16 code units, as the layout counts it
// (a malformed sequence counts as the one U+FFFD it becomes).
std::uint32_t utf16_length(std::string_view text);

// The UTF-16 position of the character (Unicode scalar value) with that index
// in UTF-8 text; an index past the end gives the text's UTF-16 length.
std::uint32_t utf16_position(std::string_view text, std::size_t char_index);

}  // namespace text
