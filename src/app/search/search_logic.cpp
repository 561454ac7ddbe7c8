/*
 * Turns typed text into lower-cased words, builds the lower-cased text each window is matched
 * against, and filters entries that contain every word. The page functions treat `top` as the
 * index of the first shown match and `selected` as an offset in the page, so the selected match is
 * `top + selected`. Keys and the wheel produce a new page, or none when nothing should change. No
 * state is kept between calls.
 */
#include "app/search/search_logic.h"

#include <algorithm>

#include "base/text.h"
#include "xaml/types/unicode_lower.h"

namespace search_window {

namespace {

// Unicode white space (White_Space property).
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::vector<std::string> search_words(std::string_view text) {
    // Lowering before splitting makes the words compare in the same case as `match_text`, which
    // lowers too.
    const std::string lower = unicode::to_lower(text);
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i < lower.size();) {
        const std::size_t at = i;
        // Advances `i` past one whole code point while `at` keeps its start, so a multi-byte space
        // such as U+3000 is cut out whole.
        const char32_t c = tlx::decode_utf8(lower, i);
        if (!is_space(c)) continue;
        // Adjacent spaces give `at == start`, so no empty word is added.
        if (at > start) words.emplace_back(lower.substr(start, at - start));
        start = i;
    }
    if (start < lower.size()) words.emplace_back(lower.substr(start));
    return words;
}

std::string match_text(std::string_view title, std::string_view program) {
    std::string text;
    text.reserve(title.size() + 1 + program.size());
    text.append(title).append(" ").append(program);
    return unicode::to_lower(text);
}

std::string program_text(std::string_view display_name, std::string_view stem, bool frame_host) {
    std::string text(display_name);
    if (frame_host || stem.empty()) return text;
    // Example: "Notepad" with stem "notepad" stays "Notepad"; "Paint" with stem "mspaint" becomes
    // "Paint mspaint".
    if (stem.size() == display_name.size() && tlx::ascii_lower(stem) == tlx::ascii_lower(display_name)) return text;
    text.append(" ").append(stem);
    return text;
}

std::vector<std::size_t> matching_entries(const std::vector<std::string>& texts, const std::vector<std::string>& words) {
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        // No words makes `all_of` true, so every index matches; a word matches anywhere inside the
        // text, so "note" finds "notepad".
        if (std::all_of(words.begin(), words.end(),
                        [&](const std::string& word) { return text.find(word) != std::string::npos; }))
            matches.push_back(i);
    }
    return matches;
}

std::size_t clamp_top(std::size_t top, std::size_t matches) {
    // Example: 20 matches gives last 8, so top 15 becomes 8; 12 or fewer matches always give 0.
    const std::size_t last = matches > rows_per_page ? matches - rows_per_page : 0;
    return std::min(top, last);
}

std::size_t shown_rows(const Page& page, std::size_t matches) {
    const std::size_t top = clamp_top(page.top, matches);
    return std::min(top + rows_per_page, matches) - top;
}

std::optional<Page> move(const Page& page, std::size_t matches, Move key) {
    if (matches == 0) return std::nullopt;
    const std::size_t a = page.top + page.selected;
    std::size_t g = a;
    switch (key) {
    case Move::PageUp: g = a >= rows_per_page ? a - rows_per_page : 0; break;
    // Page keys stop at the ends, while Up and Down wrap around.
    case Move::PageDown: g = std::min(a + rows_per_page, matches - 1); break;
    case Move::Up: g = (a + matches - 1) % matches; break;
    case Move::Down: g = (a + 1) % matches; break;
    }
    // Scrolls only as far as needed. Example: 20 matches, top 0, selected 0, Up gives g 19, t 8
    // and selected 11.
    std::size_t t = page.top;
    if (g < page.top)
        t = g;
    else if (g >= page.top + rows_per_page)
        t = g - (rows_per_page - 1);
    return Page{t, g - t};
}

std::optional<Page> wheel(const Page& page, std::size_t matches, int delta) {
    if (matches <= rows_per_page) return std::nullopt;
    const long long last = static_cast<long long>(matches - rows_per_page);
    // The integer division drops a partial notch (|delta| < 120). A positive delta moves toward
    // the first match.
    const long long wanted = static_cast<long long>(page.top) - 3LL * (delta / 120);
    const std::size_t t = static_cast<std::size_t>(std::clamp(wanted, 0LL, last));
    if (t == page.top) return std::nullopt;
    const std::size_t a = page.top + page.selected;
    // The same match stays selected while it is still on the page; otherwise the row nearest to it
    // is selected. Example: 30 matches, top 10, selected 0, delta -120 gives t 13 and selected 0.
    const std::size_t selected = a < t ? 0 : std::min(a, t + rows_per_page - 1) - t;
    return Page{t, selected};
}

StatusKind status_kind(std::size_t matches) {
    if (matches == 0) return StatusKind::NoMatches;
    if (matches <= rows_per_page) return StatusKind::Hidden;
    return StatusKind::Range;
}

}  // namespace search_window
