/*
 * Reads and writes the desktop layout lines. Parsing takes a desktop number, a program key and a
 * title from each TAB-separated line, and writing builds the same lines and joins them with CR LF.
 * Loading uses the journal's bounded, UTF-8-checked file read, and saving uses its temporary-file
 * rename, so the same size cap and all-or-nothing write hold here.
 */
#include "app/desktops/layout_file.h"

#include <algorithm>

#include "app/desktops/journal.h"
#include "base/paths.h"

namespace virtual_desktops {

std::optional<LayoutEntry> parse_layout_line(std::string_view line) {
    const std::size_t tab = line.find('\t');
    // A line needs a desktop field before its first TAB, so "notepad" or "\tx" yields nothing.
    if (tab == std::string_view::npos || tab == 0) return std::nullopt;
    const auto desktop = parse_unsigned(line.substr(0, tab));
    if (!desktop) return std::nullopt;
    LayoutEntry entry;
    entry.desktop = *desktop;
    const std::string_view rest = line.substr(tab + 1);
    // Only the second TAB splits: "2\tkey\ta\tb" gives desktop 2, key "key" and title "a\tb". With
    // a single TAB the rest is the key and the title is empty.
    const std::size_t second = rest.find('\t');
    if (second == std::string_view::npos) {
        entry.program_key = std::string(rest);
    } else {
        entry.program_key = std::string(rest.substr(0, second));
        entry.title = std::string(rest.substr(second + 1));
    }
    return entry;
}

std::vector<LayoutEntry> parse_layout(std::string_view text) {
    std::vector<LayoutEntry> entries;
    for (const std::string_view line : split_lines(text)) {
        // The cap counts kept entries; skipped bad lines do not use up the 200.
        if (entries.size() >= layout_max_lines) break;
        if (auto entry = parse_layout_line(line)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::string window_layout_line(std::uint64_t desktop, std::string_view program_key, std::string_view title) {
    std::string clean(title);
    // A TAB would shift the title into the next field, and CR or LF would split the line when it
    // is read back.
    std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    return std::to_string(desktop) + "\t" + std::string(program_key) + "\t" + clean;
}

std::string entry_layout_line(const LayoutEntry& entry) {
    // Left unscrubbed: a parsed title can hold TABs but never CR or LF, and TABs after the second
    // one read back unchanged.
    return std::to_string(entry.desktop) + "\t" + entry.program_key + "\t" + entry.title;
}

std::string join_layout_lines(const std::vector<std::string>& lines) {
    std::string text;
    const std::size_t count = std::min(lines.size(), layout_max_lines);
    for (std::size_t i = 0; i < count; ++i) {
        // Separators go only between lines, so the text has no trailing line break.
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::string layout_path(const std::string& folder) {
    return paths::join(folder, layout_file_name);
}

std::vector<LayoutEntry> load_layout(const std::string& folder) {
    return parse_layout(read_bounded_text(layout_path(folder), layout_read_limit));
}

tlx::Result<void> write_layout_file(const std::string& folder, std::string_view text) {
    return write_through_temp(folder, layout_temp_name, layout_file_name, text);
}

}  // namespace virtual_desktops
