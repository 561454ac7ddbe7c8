/*
 * Lower-cases UTF-8 text. Pure ASCII takes a byte-wise shortcut; anything else is first decoded
 * into code points, and then each point is mapped through sorted tables from the included table
 * file. Two cases are handled by hand: U+0130 expands to two points, and a capital sigma looks at
 * its neighbours to pick its form.
 */
#include "xaml/types/unicode_lower.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/text.h"

namespace unicode {

namespace {

// A strided run of mapped code points: count points starting at first, stride apart, each lowered
// by adding delta. With first 100, stride 2 and count 3, the run covers 100, 102 and 104, while
// 101 and 106 map to themselves.
struct LowerRun {
    char32_t first;
    std::uint8_t stride;
    std::uint16_t count;
    std::int32_t delta;
};

struct CodeRange {
    char32_t first;
    char32_t last;
};

#include "xaml/types/unicode_lower_table.inc"

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t final_sigma = 0x03C2;
constexpr char32_t capital_i_with_dot = 0x0130;
constexpr char32_t combining_dot_above = 0x0307;
constexpr char32_t replacement = 0xFFFD;

// upper_bound finds the first range that starts after c, so only the range before it can hold c.
// The table must be sorted by first with no overlapping ranges, and last is inclusive.
template <std::size_t N>
bool in_ranges(const CodeRange (&table)[N], char32_t c) {
    const auto* it = std::upper_bound(std::begin(table), std::end(table), c,
                                      [](char32_t v, const CodeRange& r) { return v < r.first; });
    return it != std::begin(table) && c <= (it - 1)->last;
}

char32_t lower_simple(char32_t c) {
    const auto* it = std::upper_bound(std::begin(lower_runs), std::end(lower_runs), c,
                                      [](char32_t v, const LowerRun& r) { return v < r.first; });
    if (it == std::begin(lower_runs)) return c;
    const LowerRun& run = *(it - 1);
    const char32_t offset = c - run.first;
    // Tracing the run above with delta 1: c = 104 gives offset 4, and since 4 % 2 = 0 and 4 / 2 =
    // 2 < 3, the result is 105. For c = 106, 6 / 2 = 3 falls outside the run.
    if (offset % run.stride != 0 || offset / run.stride >= run.count) return c;
    // The value is widened to signed 64 bits so that a negative delta subtracts instead of
    // wrapping in unsigned arithmetic.
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

bool ignorable(char32_t c) { return in_ranges(case_ignorable, c); }

// A capital sigma at `at` ends a word: a cased letter comes before it and
// none after it, case-ignorable code points skipped on both sides.
bool ends_word(const std::vector<char32_t>& text, std::size_t at) {
    std::size_t before = at;
    while (before > 0 && ignorable(text[before - 1])) --before;
    if (before == 0 || !in_ranges(cased, text[before - 1])) return false;
    std::size_t after = at + 1;
    while (after < text.size() && ignorable(text[after])) ++after;
    return after == text.size() || !in_ranges(cased, text[after]);
}

}  // namespace

std::string to_lower(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return tlx::ascii_lower(text);
    // The text is decoded up front because the sigma rule must look at points after the current
    // one.
    std::vector<char32_t> points;
    points.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = tlx::decode_utf8(text, i);
        points.push_back(c == tlx::invalid_code_point ? replacement : c);
    }
    std::string out;
    // The output is usually the input's size; U+0130 takes two bytes and becomes three, hence the
    // small slack.
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c == capital_i_with_dot) {
            tlx::append_utf8(out, U'i');
            tlx::append_utf8(out, combining_dot_above);
        } else if (c == capital_sigma && ends_word(points, i)) {
            tlx::append_utf8(out, final_sigma);
        } else {
            tlx::append_utf8(out, lower_simple(c));
        }
    }
    return out;
}

}  // namespace unicode
