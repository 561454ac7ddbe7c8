/*
 * Tests the UTF-8 and UTF-16 conversions in base/text. It covers round trips, including a code
 * point above U+FFFF that becomes a surrogate pair, and the replacement of malformed input by
 * U+FFFD in both directions. It also covers a separate validity check, decoding one code point
 * along with the index it advances to, and single-pass percent decoding.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, RoundTripsEveryPlane) {
    const std::string samples[] = {"", "plain", "Grüße", "タスクバー", "emoji \xF0\x9F\x98\x80 end"};
    for (const auto& s : samples) EXPECT_EQ(tlx::to_utf8(tlx::to_wide(s)), s);
    // The four bytes encode U+1F600 (see the decoding test below), which lies above U+FFFF and so
    // needs the two UTF-16 units D83D DE00.
    EXPECT_EQ(tlx::to_wide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

TEST(Text, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"a\xFF" "b", L"a\xFFFD" L"b"},              // invalid lead byte
        {"\xC3", L"\xFFFD"},                         // truncated sequence
        {"\xC0\xAF", L"\xFFFD"},                     // overlong form
        {"\xED\xA0\x80", L"\xFFFD"},                 // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD"},             // above U+10FFFF
    };
    // Each malformed sequence, whether overlong, surrogate or out of range, yields exactly one
    // U+FFFD for the whole sequence, not one per byte.
    for (const auto& c : cases) EXPECT_EQ(tlx::to_wide(c.utf8), c.wide);
    EXPECT_EQ(tlx::to_utf8(std::wstring(L"x\xD800y")), "x\xEF\xBF\xBDy");  // lone high surrogate
    EXPECT_EQ(tlx::to_utf8(std::wstring(L"\xDC00")), "\xEF\xBF\xBD");      // lone low surrogate
}

TEST(Text, ValidUtf8IsToldFromMalformedInput) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBD", true},          // U+FFFD itself
        {std::string("a\0b", 3), true},
        {"a\xFF", false},
        {"\xC3", false},
        {"\xE2\x82", false},
        {"\x80", false},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xEF\xBF\xBD\xFF", false},
    };
    // The check is stricter than the converters, which repair input: an embedded NUL and U+FFFD
    // itself are valid, but valid text followed by a single bad byte is rejected.
    for (const auto& [text, valid] : cases) EXPECT_EQ(tlx::is_valid_utf8(text), valid) << text;
}

TEST(Text, DecodesOneCodePointAndSaysWhereTheNextBegins) {
    struct Case {
        std::string utf8;
        char32_t code_point;
        std::size_t next;
    } cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9x", U'\u00E9', 2},
        {"\xE2\x82\xAC", U'\u20AC', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xFF" "a", tlx::invalid_code_point, 1},          // invalid lead byte
        {"\xE2\x82" "a", tlx::invalid_code_point, 2},      // cut short: the next character is kept
        {"\xE2\x82", tlx::invalid_code_point, 2},          // cut short by the end
        {"\xC0\xAF", tlx::invalid_code_point, 2},          // overlong
        {"\xED\xA0\x80", tlx::invalid_code_point, 3},      // surrogate
        {"\xF4\x90\x80\x80", tlx::invalid_code_point, 4},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        // i restarts at 0 for each case. decode_utf8 moves it past the bytes it consumed, which
        // for an error is the whole bad sequence, e.g. 4 for the value above U+10FFFF.
        std::size_t i = 0;
        EXPECT_EQ(tlx::decode_utf8(c.utf8, i), c.code_point) << c.utf8;
        EXPECT_EQ(i, c.next) << c.utf8;
    }
}

TEST(Text, PercentEscapesBecomeTheirBytesAndOnlyThey) {
    const struct {
        std::string_view text, bytes;
    } cases[] = {
        {"a%20b", "a b"},
        {"%2f%2F", "//"},               // either case
        {"%E2%82%AC", "\xE2\x82\xAC"},  // bytes, not characters
        {"%", "%"},
        {"50%", "50%"},
        {"%4", "%4"},                   // one digit at the end
        {"%G1%1G", "%G1%1G"},           // not hexadecimal
        {"%%41", "%A"},                 // the first "%" has no digits after it
        {"%2541", "%41"},               // decoded once
        {"", ""},
    };
    // Escapes are decoded in one left-to-right pass, so in "%2541" the "%25" becomes "%" and the
    // "41" after it stays literal.
    for (const auto& c : cases) EXPECT_EQ(tlx::percent_decode(c.text), c.bytes) << c.text;
}

}  // namespace
