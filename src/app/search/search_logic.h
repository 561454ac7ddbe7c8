#pragma once
// The window search's list without its window: which entries match the
// typed words, which page of at most 12 rows shows, and how the keys and
// the wheel move the selection and the page. Pure logic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace search_window {

inline constexpr std::size_t rows_per_page = 12;

// The search text lower-cased (full Unicode) and split at white space,
// without empty pieces.
std::vector<std::string> search_words(std::string_view text);

// The text an entry is matched by: its title and program text, lower-cased.
std::string match_text(std::string_view title, std::string_view program);

// The program text a window is found by: the program's display name, then
// the executable's file stem after a blank when that adds something (not
// empty, and not the same name under ASCII case folding); the display name
// alone for a store app's frame window.
std::string program_text(std::string_view display_name, std::string_view stem, bool frame_host);

// The indices, in order, of the texts (from `match_text`) that contain
// every word; no words match every text.
std::vector<std::size_t> matching_entries(const std::vector<std::string>& texts, const std::vector<std::string>& words);

// The shown page: the first shown match and the selected row in it.
struct Page {
    std::size_t top = 0;
    std::size_t selected = 0;
    bool operator==(const Page&) const = default;
};

// The first shown match clamped to the last full page.
std::size_t clamp_top(std::size_t top, std::size_t matches);
// How many rows the page shows.
std::size_t shown_rows(const Page& page, std::size_t matches);

enum class Move { PageUp, PageDown, Up, Down };
// The page after a move key; none when there are no matches (the key then
// goes to the text box).
std::optional<Page> move(const Page& page, std::size_t matches, Move key);
// The page after a wheel turn (delta in WHEEL_DELTA units of 120, three
// rows per notch); none when nothing moves.
std::optional<Page> wheel(const Page& page, std::size_t matches, int delta);

// The status under the list: none while 1 to 12 matches show; the "none"
// text without matches; the range text ("{0}-{1} of {2}...") beyond.
enum class StatusKind { Hidden, NoMatches, Range };
StatusKind status_kind(std::size_t matches);

}  // namespace search_window
