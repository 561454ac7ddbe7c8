#pragma once
// Small text helpers shared by the schema reader and the conversions:
// Unicode white space on UTF-8 text, ASCII case folding, the standard
// reading of decimal numbers and the quoted form of texts in messages.

#include <optional>
#include <string>
#include <string_view>

namespace xaml::lex {

// Unicode White_Space: TAB, LF, VT, FF, CR, blank, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// The byte length of the white-space character that starts at `pos`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos);
// The byte length of the white-space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end);

std::string_view trim(std::string_view text);

// Equal lengths and equal bytes after ASCII lower-casing.
bool iequals(std::string_view a, std::string_view b);
bool starts_with_ci(std::string_view text, std::string_view prefix);

// The standard reading of a decimal floating-point text: an optional sign,
// digits with at most one '.', at least one digit, an optional exponent;
// also "inf", "infinity" and "nan" in any letter case with an optional sign.
// No white space. Correctly rounded; a magnitude too large gives an infinity
// and one too small gives zero.
std::optional<double> read_float(std::string_view text);

// The text between double quotes with '"' and '\' escaped by a backslash,
// TAB, CR, LF and NUL as \t, \r, \n, \0 and other control characters,
// invisible format characters and malformed bytes as \u{hex}.
std::string quote(std::string_view text);

// A name or URI for a message: as it is when it has at most 100 bytes,
// else its first 60 and last 37 bytes or so (whole characters) with "..."
// between them. Markup names a long URI once and uses it everywhere; its
// messages must not repeat it whole.
std::string shortened(std::string_view text);

// A value for a message: `quote` of the text `shortened`, so that its
// beginning and end show and a long value does not make a long message.
std::string quoted_value(std::string_view text);

// The shortest decimal text that reads back as the same double, never in
// exponent form ("1", "0.5", "-0"); only for finite values.
void append_shortest(std::string& out, double value);

}  // namespace xaml::lex
