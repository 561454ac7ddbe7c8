#pragma once
// Text is UTF-8 inside the program and UTF-16 only at Windows calls.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tlx {

// What decode_utf8 gives for a malformed sequence.
inline constexpr char32_t invalid_code_point = 0xFFFFFFFF;

// Decodes the code point that starts at text[i] (i < text.size()) and moves i
// past it. A malformed sequence (bad lead or continuation byte, truncated,
// overlong, a surrogate, above U+10FFFF) gives invalid_code_point and moves i
// past the bad byte or the truncated sequence.
char32_t decode_utf8(std::string_view text, std::size_t& i);

// UTF-8 to UTF-16. Malformed input becomes U+FFFD per bad sequence.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string to_utf8(std::wstring_view text);

// A zero-filled UTF-16 buffer of `capacity` units, up to its first NUL (or
// all of it when it has none), as UTF-8.
std::string to_utf8_until_nul(const wchar_t* buffer, std::size_t capacity);

// Whether UTF-16 text holds a high surrogate without a low one after it, or a
// low surrogate without a high one before it.
bool has_unpaired_surrogate(std::wstring_view text);

// The UTF-8 byte order mark, and the text without one at its start.
inline constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
std::string_view without_bom(std::string_view text);

// UTF-16 bytes (an odd last byte dropped) to UTF-8. An unpaired surrogate
// becomes U+FFFD.
std::string decode_utf16(std::string_view bytes, bool little_endian);

// Appends the UTF-8 form of one code point (surrogates and values above
// U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t code_point);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Lower-case ASCII letters only; other bytes are kept.
std::string ascii_lower(std::string_view text);

// The text without ASCII white space (blank, tab, CR, LF, VT, FF) at both ends.
std::string_view trim_blanks(std::string_view text);

// An unsigned 32-bit decimal number: digits only, one optional leading "+";
// none for anything else or a value above 4294967295.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// The text with each "%" followed by two hexadecimal digits (either case)
// replaced by the byte they give; a "%" without two such digits stays as it
// is. The result is bytes: it need not be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace tlx
