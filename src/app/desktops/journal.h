#pragma once
// The recovery journal "hidden-windows": every window that virtual desktops
// hid, or showed and have not yet seen visible, one line each, written
// before the window is hidden. Whoever finds it after this program ended
// (the next start, the watchdog, "--restore-explorer") shows those windows
// again; the crash path shows them from the process-wide copy.
//
// A line is "handle pid start class": the handle, the process id and the
// process creation time (a FILETIME as one number) in decimal, then the
// window's class name with white space (any Unicode blank), controls and
// "%" written as "%XX" byte by byte. A handle alone is never trusted: the
// window must still belong to a process with that id and creation time,
// have that class, belong to this user and be a window the tasks service
// would list.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

typedef struct HWND__* HWND;

namespace virtual_desktops {

struct JournalEntry {
    std::uint64_t window = 0;
    std::uint32_t process_id = 0;
    std::uint64_t process_start = 0;
    // Empty in a line without a class: such a line shows nothing.
    std::string class_name;

    bool operator==(const JournalEntry&) const = default;
    auto operator<=>(const JournalEntry&) const = default;
};

// A window's process identity: (process id, creation time).
struct WindowIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t process_start = 0;
    bool operator==(const WindowIdentity&) const = default;
};

inline constexpr std::string_view journal_file_name = "hidden-windows";
inline constexpr std::string_view journal_temp_name = "hidden-windows.tmp";
// The most a journal read takes from the file; a real journal is far smaller.
inline constexpr std::size_t journal_read_limit = 1u << 20;
inline constexpr std::string_view test_switch_error = "journal writes disabled for a test";

// An unsigned decimal number of at most 64 bits: digits, one leading "+"
// allowed; nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

// Unicode white space, and a text without it at both ends.
bool is_white_space(char32_t c);
std::string_view trim_white_space(std::string_view text);

// The text split at LF, one CR before each LF dropped.
std::vector<std::string_view> split_lines(std::string_view text);

// At most `limit` bytes of the file from its start, and whether it holds
// more. A missing or unreadable file is an error.
struct Prefix {
    std::string bytes;
    bool cut = false;
};
tlx::Result<Prefix> read_prefix(const std::string& path, std::size_t limit);
// How many bytes `read_prefix` has read from files in this process.
std::uint64_t bytes_read_from_files();
// The text of a file read through `read_prefix`: a file cut short loses its
// last, partial line; a file that is not valid UTF-8 reads as empty.
std::string read_bounded_text(const std::string& path, std::size_t limit);

std::string escape_class(std::string_view class_name);
std::string unescape_class(std::string_view token);

std::optional<JournalEntry> parse_journal_line(std::string_view line);
std::vector<JournalEntry> parse_journal(std::string_view text);
std::string format_journal(const std::vector<JournalEntry>& entries);

// Writes the text to `temp_name` in the folder (made when missing), flushes
// it and renames it over `name`: the file is either the old or the new one.
// A program that has the file open for a moment is waited for
// (`files::write_through_temporary`).
tlx::Result<void> write_through_temp(const std::string& folder, std::string_view temp_name, std::string_view name,
                                     std::string_view text);

// The journal of the folder (the data folder when none is given).
std::string journal_path(const std::string& folder);
std::vector<JournalEntry> read_journal(const std::string& folder);
std::vector<JournalEntry> read_journal();

// Writes the entries through "hidden-windows.tmp" (flushed, then renamed
// over the journal); no entries delete the journal (and a temporary file
// that a cut-short write left). Fails while the test
// switch is set. Each success advances the generation.
tlx::Result<void> write_journal_file(const std::string& folder, const std::vector<JournalEntry>& entries);
tlx::Result<void> write_journal_file(const std::vector<JournalEntry>& entries);

// Advanced after every successful write or deletion of the journal by this
// process.
std::uint64_t journal_generation();
// While set, every journal write fails (self-tests and tests only).
void set_journal_writes_fail(bool fail);

// The process-wide copy the crash path shows windows from.
void replace_journal_copy(std::vector<JournalEntry> entries);
std::vector<JournalEntry> journal_copy();
// The crash path: shows the windows of the copy that still belong to the
// same process and class; gives up at once when the copy's lock is held.
void show_journaled_windows_now();

// (process id, creation time) of the window's process; none when either
// cannot be read.
std::optional<WindowIdentity> window_identity(HWND window);
std::string window_class(HWND window);
// Whether a window named by a journal line may be shown: it exists, has the
// line's identity and class, belongs to a process of this user and is a
// window the tasks service would list (top-level, with a task's styles:
// `tasks::has_task_style`).
bool may_show(HWND window, const JournalEntry& entry);
// The same without the shape and owner tests (the program's own copy).
bool same_window(HWND window, const JournalEntry& entry);
HWND window_of(const JournalEntry& entry);
std::uint64_t handle_value(HWND window);

// What a recovery did: windows it found hidden and showed, and those still
// hidden when it ended.
struct Recovery {
    std::size_t shown = 0;
    std::size_t still_hidden = 0;
};
// Shows the journalled windows still hidden, looking again every 100 ms
// until they are visible or the limit has passed, then writes the journal
// with those still hidden (none deletes it).
Recovery recover(const std::string& folder, std::uint32_t limit_ms);
// The data folder's recovery; the number still hidden.
std::size_t recover_hidden_windows(std::uint32_t limit_ms);

}  // namespace virtual_desktops
