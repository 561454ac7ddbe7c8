/*
 * Lexical helpers for markup values in UTF-8. They test for and trim Unicode white space and
 * compare ASCII text without regard to case. read_float parses decimals, accepts infinity and NaN
 * names, and maps out-of-range values to infinity or zero. quote and shortened prepare values for
 * messages, and append_shortest writes a double in fixed notation.
 */
#include "xaml/types/lexical.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/text.h"

namespace xaml::lex {

bool is_white_space(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Returns the byte length of the white-space character at pos, or 0 if there is none.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) return is_white_space(b) ? 1 : 0;
    // In UTF-8, U+0085 and U+00A0 start with 0xC2, U+1680 with 0xE1, U+2000 to U+205F with 0xE2
    // and U+3000 with 0xE3, so any other lead byte is rejected without decoding.
    if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3) return 0;  // no other lead byte starts a space
    std::size_t next = pos;
    const char32_t c = tlx::decode_utf8(text, next);
    return is_white_space(c) ? next - pos : 0;
}

std::size_t white_space_before(std::string_view text, std::size_t end) {
    if (end == 0) return 0;
    const auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) return is_white_space(last) ? 1 : 0;
    // Every non-ASCII white-space character is two or three bytes long.
    for (std::size_t length = 2; length <= 3 && length <= end; ++length)
        if (white_space_at(text, end - length) == length) return length;
    return 0;
}

std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (std::size_t n = white_space_at(text, start)) start += n;
    std::size_t end = text.size();
    // end never passes start, so a text of only white space trims to empty.
    while (end > start) {
        const std::size_t n = white_space_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Control characters and the invisible format characters and separators
// are not printable; quoting writes them as \u{hex}.
bool is_printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    switch (c) {
    case 0xAD: case 0x200B: case 0x200C: case 0x200D: case 0x200E: case 0x200F:
    case 0x2028: case 0x2029: case 0x202A: case 0x202B: case 0x202C: case 0x202D: case 0x202E:
    case 0x2060: case 0x2061: case 0x2062: case 0x2063: case 0x2064: case 0xFEFF:
        return false;
    default:
        return true;
    }
}

// Whether `text` is sign, digits and point, exponent: the decimal syntax.
bool is_decimal_syntax(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == t.size();
}

// For a decimal text that from_chars found out of range: whether its
// magnitude is too large (else it is too small).
bool overflows(std::string_view t) {
    // Decimal exponent of the first significant digit plus the written exponent.
    long long position = 0;  // digits before the point, from the first non-zero one
    bool seen_nonzero = false, after_point = false;
    long long leading_fraction_zeros = 0;
    std::size_t i = 0;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        const char c = t[i];
        if (c == '.') {
            after_point = true;
        } else if (is_digit(c)) {
            if (c != '0') seen_nonzero = true;
            if (!after_point && seen_nonzero) ++position;
            if (after_point && !seen_nonzero) ++leading_fraction_zeros;
        }
    }
    long long exponent = 0;
    if (i < t.size()) {
        ++i;
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        // The exponent is capped at one billion so that a long run of digits cannot overflow; such
        // an exponent is far past any double's range either way.
        for (; i < t.size(); ++i) exponent = std::min<long long>(exponent * 10 + (t[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    // For example, "123.4e306" gives position 3 and magnitude 309, which is too large.
    // "0.0001e-320" gives 3 leading zeros and magnitude -323, which is too small.
    const long long magnitude = position > 0 ? position + exponent : exponent - leading_fraction_zeros;
    return magnitude > 0;
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::optional<double> read_float(std::string_view text) {
    std::string_view t = text;
    bool negative = false;
    // The sign is removed first because from_chars accepts no '+'; it is applied again at the end.
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (iequals(t, "inf") || iequals(t, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (iequals(t, "nan")) return std::numeric_limits<double>::quiet_NaN();
    // The syntax check runs on the full text, so a second sign as in "+-5" fails.
    if (!is_decimal_syntax(text)) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Out-of-range values are not errors: "1e400" reads as infinity and "1e-400" as zero, with the
    // sign applied afterwards.
    if (error == std::errc::result_out_of_range) {
        value = overflows(t) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != t.data() + t.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        char32_t c = tlx::decode_utf8(text, i);
        if (c == tlx::invalid_code_point) c = 0xFFFD;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0: out += "\\0"; break;
        default:
            if (!is_printable(c) || (c == 0xFFFD && text.substr(start, i - start) != "\xEF\xBF\xBD"))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            else
                out.append(text.substr(start, i - start));
        }
    }
    out += '"';
    return out;
}

std::string shortened(std::string_view text) {
    // Head, "..." and tail add up to 100 bytes, the same as the limit. A 150-byte ASCII text keeps
    // bytes 0 to 59 and 113 to 149.
    constexpr std::size_t longest = 100, head = 60, tail = 37;
    if (text.size() <= longest) return std::string(text);
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    std::size_t head_end = head;
    while (head_end > 0 && continuation(head_end)) --head_end;
    std::size_t tail_start = text.size() - tail;
    while (tail_start < text.size() && continuation(tail_start)) ++tail_start;
    std::string out(text.substr(0, head_end));
    out += "...";
    out.append(text.substr(tail_start));
    return out;
}

// Shortening comes first, so the cut is made on the raw text, and the escapes that quote adds can
// make the result longer than 100 bytes.
std::string quoted_value(std::string_view text) { return quote(shortened(text)); }

void append_shortest(std::string& out, double value) {
    char buffer[400];  // the longest fixed form of a double is under 330 characters
    // Without a precision, to_chars writes the shortest fixed-notation digits that read back as
    // the same double: 0.1 gives "0.1" and 1e21 gives "1000000000000000000000".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr);
}

}  // namespace xaml::lex
