#pragma once
// "desktops.txt": on which desktop each program's windows were, one line per
// window: the desktop index, a TAB, the program key, a TAB, the title (the
// rest of the line). CR LF between lines, at most 200 lines either way.
// Written as the journal is, through a flushed temporary file renamed over
// it, so that a crash never leaves half a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace virtual_desktops {

struct LayoutEntry {
    std::string program_key;
    std::string title;
    std::uint64_t desktop = 0;
    bool operator==(const LayoutEntry&) const = default;
};

inline constexpr std::string_view layout_file_name = "desktops.txt";
inline constexpr std::string_view layout_temp_name = "desktops.txt.tmp";
inline constexpr std::size_t layout_max_lines = 200;
// The most a read takes from the file: 200 long lines fit well inside.
inline constexpr std::size_t layout_read_limit = 4u << 20;

std::optional<LayoutEntry> parse_layout_line(std::string_view line);
// The first 200 entries of the text's good lines.
std::vector<LayoutEntry> parse_layout(std::string_view text);
// The line of a tracked window: TAB, CR and LF in the title become blanks.
std::string window_layout_line(std::uint64_t desktop, std::string_view program_key, std::string_view title);
// The line of a remembered entry, as it is.
std::string entry_layout_line(const LayoutEntry& entry);
// The first 200 lines joined with CR LF.
std::string join_layout_lines(const std::vector<std::string>& lines);

std::string layout_path(const std::string& folder);
std::vector<LayoutEntry> load_layout(const std::string& folder);
tlx::Result<void> write_layout_file(const std::string& folder, std::string_view text);

}  // namespace virtual_desktops
