/*
 * Keeps the recovery journal of windows hidden for virtual desktops: one line per window with its
 * handle, process id, process creation time and escaped class name, kept in the data folder and
 * written through a temporary file. Reading is bounded: a cut file keeps only whole lines, text
 * that is not UTF-8 is dropped, and lines without three numbers are skipped. An in-memory copy
 * guarded by an atomic flag serves the crash path, which only tries the flag. recover re-reads the
 * journal, keeps asking still-hidden windows to show until they appear or time runs out, and
 * writes back only those left hidden.
 */
#include "app/desktops/journal.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/tasks/tasks.h"

namespace virtual_desktops {

namespace {

// Bumped by each successful write or delete of the journal, so a reader can tell the file changed.
std::atomic<std::uint64_t> generation{0};
// When set, write_journal_file fails at once with test_switch_error and touches no file.
std::atomic<bool> writes_fail{false};
// Counts every byte read_prefix reads, on any thread.
std::atomic<std::uint64_t> bytes_read{0};

// The copy for the crash path, guarded by a flag rather than a mutex: the
// crash path only tries it, also on the thread that may have crashed while
// holding it, and a flag left set by such a crash simply reads as busy.
std::atomic<bool> copy_busy{false};
// Changed only while the flag is held; the crash path reads it only when it wins the flag.
std::vector<JournalEntry> copy_entries;

// Holds the copy's flag, waiting for it (the UI thread and tests only).
class CopyLock {
public:
    CopyLock() {
        bool expected = false;
        // compare_exchange_weak may fail spuriously and overwrites expected with the current
        // value, so expected is reset before each retry; acquire pairs with the release in the
        // destructor.
        while (!copy_busy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
            expected = false;
            std::this_thread::yield();
        }
    }
    ~CopyLock() { copy_busy.store(false, std::memory_order_release); }
    CopyLock(const CopyLock&) = delete;
    CopyLock& operator=(const CopyLock&) = delete;
};

}  // namespace

bool is_white_space(char32_t c) {
    // The Unicode White_Space set: tab through carriage return, space, next line, no-break space,
    // ogham space mark, U+2000 to U+200A, the line and paragraph separators, narrow no-break
    // space, medium mathematical space and ideographic space.
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = std::string_view::npos;
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = tlx::decode_utf8(text, i);
        // When decoding consumes nothing, the index moves on one byte so the loop always advances.
        if (i == at) ++i;
        if (is_white_space(c)) continue;
        if (first == std::string_view::npos) first = at;
        end = i;
    }
    // end lies one past the last non-blank character; "  ab " gives first 2 and end 4, so "ab".
    // Empty or all-blank text gives an empty view.
    return first == std::string_view::npos ? std::string_view() : text.substr(first, end - first);
}

namespace {

// The tokens of a line, split at runs of Unicode white space.
std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    std::size_t start = std::string_view::npos;
    while (i < line.size()) {
        const std::size_t at = i;
        const char32_t c = tlx::decode_utf8(line, i);
        if (i == at) ++i;
        if (is_white_space(c)) {
            // A token ends at the byte where the white space begins.
            if (start != std::string_view::npos) tokens.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = at;
        }
    }
    // The last token runs to the end of the line.
    if (start != std::string_view::npos) tokens.push_back(line.substr(start));
    return tokens;
}

// The TOKEN_USER record of a process's token; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> token_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    // The first call only asks for the size; its own failure is expected and not checked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    // A size of 0 means the query failed outright.
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!ok) return std::nullopt;
    return buffer;
}

// Whether the process runs as the same user as this one.
bool same_user(std::uint32_t process_id) {
    // This process's user is read once and kept; if it could not be read, no process ever counts
    // as the same user.
    static const std::optional<std::vector<std::uint8_t>> own = token_user(GetCurrentProcess());
    if (!own) return false;
    // A process that cannot be opened or queried counts as another user, so its windows are not
    // shown.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return false;
    const auto theirs = token_user(process);
    CloseHandle(process);
    if (!theirs) return false;
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(theirs->data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(own->data())->User.Sid) != FALSE;
}

// The shape of a window the tasks service lists (and so virtual desktops
// may have hidden): top-level, with the styles of a task.
bool has_task_shape(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (style & WS_CHILD) return false;
    // The parent must be the desktop window itself.
    if (GetAncestor(window, GA_PARENT) != GetDesktopWindow()) return false;
    return tasks::has_task_style(window);
}

bool still_hidden(const JournalEntry& entry) {
    const HWND window = window_of(entry);
    // True only for the journaled window, still task-shaped, of the same user and not visible; a
    // window that is gone or shown again drops out.
    return may_show(window, entry) && !IsWindowVisible(window);
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // One leading plus is allowed, as in "+12"; a minus, a blank or empty text gives none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying: from 1844674407370955161 the digit 5 still fits, giving
        // UINT64_MAX 18446744073709551615, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // <= keeps an empty last line: "a\n" gives "a" and "", and empty text gives one empty line.
    while (start <= text.size()) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // Only a CR directly before an LF is dropped; a CR on a last line without LF stays.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    return lines;
}

tlx::Result<Prefix> read_prefix(const std::string& path, std::size_t limit) {
    files::FileHandle file(CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return files::last_error();
    Prefix prefix;
    // One byte past the limit tells whether the file holds more.
    prefix.bytes.resize(limit + 1);
    std::size_t filled = 0;
    while (filled < prefix.bytes.size()) {
        // Read in chunks of at most 1 MiB, as ReadFile takes a 32-bit count.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(prefix.bytes.size() - filled, 1u << 20));
        DWORD read = 0;
        if (!ReadFile(file.get(), prefix.bytes.data() + filled, chunk, &read, nullptr)) return files::last_error();
        // Zero bytes read means the end of the file.
        if (read == 0) break;
        filled += read;
        bytes_read.fetch_add(read);
    }
    // With limit 10, a 15-byte file reads 11 bytes, sets cut and keeps 10; a 10-byte file reads 10
    // and cut stays false.
    prefix.cut = filled > limit;
    prefix.bytes.resize(std::min(filled, limit));
    return prefix;
}

std::uint64_t bytes_read_from_files() {
    return bytes_read.load();
}

std::string read_bounded_text(const std::string& path, std::size_t limit) {
    auto prefix = read_prefix(path, limit);
    if (!prefix) return {};
    std::string text = std::move(prefix->bytes);
    if (prefix->cut) {
        const std::size_t lf = text.rfind('\n');
        // A cut file keeps only the whole lines up to its last LF; with no LF in the prefix
        // nothing is kept.
        text.resize(lf == std::string::npos ? 0 : lf + 1);
    }
    // A read error or invalid UTF-8 gives empty text, which parses to no entries.
    if (!tlx::is_valid_utf8(text)) return {};
    return text;
}

std::string escape_class(std::string_view class_name) {
    // Every character the line's reader splits at is escaped, the blanks
    // beyond ASCII too: a class name cut there would never match its window.
    std::string out;
    std::size_t i = 0;
    while (i < class_name.size()) {
        const std::size_t start = i;
        const char32_t c = tlx::decode_utf8(class_name, i);
        if (i == start) ++i;
        // Escaped: controls and space, DEL, the percent sign itself so decoding stays unambiguous,
        // Unicode white space, and bytes that do not decode.
        const bool escape = c <= 0x20 || c == 0x7F || c == U'%' || is_white_space(c) || c == tlx::invalid_code_point;
        for (std::size_t b = start; b < i; ++b) {
            if (escape)
                out += fmt::format("%{:02X}", static_cast<unsigned char>(class_name[b]));
            else
                out += class_name[b];
        }
    }
    return out;
}

std::string unescape_class(std::string_view token) { return tlx::percent_decode(token); }

std::optional<JournalEntry> parse_journal_line(std::string_view line) {
    std::uint64_t numbers[3] = {};
    std::size_t found = 0;
    const auto tokens = tokens_of(line);
    std::size_t i = 0;
    // The first three tokens that parse as numbers are taken, skipping others before them; the
    // token right after the third, if any, is the class name, and the rest of the line is ignored.
    for (; i < tokens.size() && found < 3; ++i)
        if (const auto number = parse_unsigned(tokens[i])) numbers[found++] = *number;
    if (found < 3) return std::nullopt;
    JournalEntry entry;
    entry.window = numbers[0];
    // The process id is cut to 32 bits.
    entry.process_id = static_cast<std::uint32_t>(numbers[1]);
    entry.process_start = numbers[2];
    if (i < tokens.size()) entry.class_name = unescape_class(tokens[i]);
    return entry;
}

std::vector<JournalEntry> parse_journal(std::string_view text) {
    std::vector<JournalEntry> entries;
    for (const std::string_view line : split_lines(text))
        if (auto entry = parse_journal_line(line)) entries.push_back(std::move(*entry));
    return entries;
}

std::string format_journal(const std::vector<JournalEntry>& entries) {
    std::string text;
    for (const JournalEntry& entry : entries) {
        // Lines are joined by CRLF with none after the last; split_lines drops the CR again.
        if (!text.empty()) text += "\r\n";
        text += fmt::format("{} {} {}", entry.window, entry.process_id, entry.process_start);
        // An empty class name writes no fourth token, and such an entry never passes same_window.
        if (!entry.class_name.empty()) text += " " + escape_class(entry.class_name);
    }
    return text;
}

tlx::Result<void> write_through_temp(const std::string& folder, std::string_view temp_name, std::string_view name,
                                     std::string_view text) {
    return files::write_through_temporary(paths::join(folder, name), paths::join(folder, temp_name), text);
}

std::string journal_path(const std::string& folder) {
    return paths::join(folder, journal_file_name);
}

std::vector<JournalEntry> read_journal(const std::string& folder) {
    return parse_journal(read_bounded_text(journal_path(folder), journal_read_limit));
}

std::vector<JournalEntry> read_journal() {
    return read_journal(paths::data_folder());
}

tlx::Result<void> write_journal_file(const std::string& folder, const std::vector<JournalEntry>& entries) {
    if (writes_fail.load()) return tlx::Error{std::string(test_switch_error)};
    const std::string path = journal_path(folder);
    // An empty list deletes the journal instead of writing an empty file; a file already gone
    // counts as success.
    if (entries.empty()) {
        if (!DeleteFileW(tlx::to_wide(path).c_str())) {
            const tlx::Error error = files::last_error();
            if (!files::is_not_found(error)) return error;
        }
        // A companion left behind by a write that was cut short goes too.
        DeleteFileW(tlx::to_wide(paths::join(folder, journal_temp_name)).c_str());
        generation.fetch_add(1);
        return {};
    }
    if (auto written = write_through_temp(folder, journal_temp_name, journal_file_name, format_journal(entries));
        !written)
        return written;
    // The generation moves only after a write or delete that succeeded.
    generation.fetch_add(1);
    return {};
}

tlx::Result<void> write_journal_file(const std::vector<JournalEntry>& entries) {
    return write_journal_file(paths::data_folder(), entries);
}

std::uint64_t journal_generation() {
    return generation.load();
}

void set_journal_writes_fail(bool fail) {
    writes_fail.store(fail);
}

void replace_journal_copy(std::vector<JournalEntry> entries) {
    const CopyLock lock;
    // The old list leaves with the parameter, after the lock is released.
    copy_entries.swap(entries);
}

std::vector<JournalEntry> journal_copy() {
    const CopyLock lock;
    return copy_entries;
}

void show_journaled_windows_now() {
    bool expected = false;
    // Tries the flag once and returns without showing anything when it is busy, so a crash on a
    // thread that holds it cannot stall here.
    if (!copy_busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
    for (const JournalEntry& entry : copy_entries) {
        const HWND window = window_of(entry);
        // Only the identity check runs here, not may_show's shape and user checks; SW_SHOWNA shows
        // without activating, and the async call does not wait for the window's thread.
        if (same_window(window, entry)) ShowWindowAsync(window, SW_SHOWNA);
    }
    copy_busy.store(false, std::memory_order_release);
}

std::optional<WindowIdentity> window_identity(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    // A process id of 0 means the window is gone.
    if (process_id == 0) return std::nullopt;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!ok) return std::nullopt;
    // The creation FILETIME as one 64-bit value, high half first, the same form as process_start
    // in the journal.
    return WindowIdentity{process_id,
                          (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime};
}

std::string window_class(HWND window) {
    wchar_t name[257] = {};
    // 257 wide characters hold the longest class name, 256, plus the terminator.
    const int length = GetClassNameW(window, name, 257);
    return length > 0 ? tlx::to_utf8(std::wstring_view(name, static_cast<std::size_t>(length))) : std::string();
}

bool same_window(HWND window, const JournalEntry& entry) {
    if (!window || !IsWindow(window)) return false;
    const auto identity = window_identity(window);
    // The process id together with its creation time tells the journaled process from another that
    // reuses the id.
    if (!identity || *identity != WindowIdentity{entry.process_id, entry.process_start}) return false;
    return !entry.class_name.empty() && window_class(window) == entry.class_name;
}

bool may_show(HWND window, const JournalEntry& entry) {
    return same_window(window, entry) && has_task_shape(window) && same_user(entry.process_id);
}

HWND window_of(const JournalEntry& entry) {
    // Inverse of handle_value: the handle goes through 64 bits in the journal and back.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(entry.window));
}

std::uint64_t handle_value(HWND window) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

Recovery recover(const std::string& folder, std::uint32_t limit_ms) {
    Recovery result;
    std::vector<JournalEntry> entries = read_journal(folder);
    // Without a journal there is nothing to do and no file is written.
    if (entries.empty()) return result;
    const DWORD start = GetTickCount();
    bool first = true;
    for (;;) {
        // Drops the windows that are gone, already visible or fail may_show.
        std::erase_if(entries, [](const JournalEntry& entry) { return !still_hidden(entry); });
        // shown counts the windows still hidden at the first pass, the ones recovery asks to show,
        // even those that never appear.
        if (first) result.shown = entries.size();
        first = false;
        if (entries.empty()) break;
        for (const JournalEntry& entry : entries) ShowWindowAsync(window_of(entry), SW_SHOWNA);
        // The unsigned subtraction keeps the elapsed time right across GetTickCount's wrap; at the
        // limit the list is filtered once more, so windows that showed at the last request are not
        // logged.
        if (static_cast<std::uint32_t>(GetTickCount() - start) >= limit_ms) {
            std::erase_if(entries, [](const JournalEntry& entry) { return !still_hidden(entry); });
            break;
        }
        // Polls every 100 ms, asking the remaining windows again each round.
        Sleep(100);
    }
    for (const JournalEntry& entry : entries)
        logging::log(logging::warning,
                     fmt::format("VirtualDesktops: Window {} did not show again; it stays in the recovery journal",
                                 entry.window));
    // The journal keeps only the windows still hidden, or is deleted when none are; a failed write
    // is logged and the result is still returned.
    if (auto written = write_journal_file(folder, entries); !written)
        logging::log(logging::error,
                     fmt::format("VirtualDesktops: Unable to update the recovery journal: {}", written.error().message));
    result.still_hidden = entries.size();
    return result;
}

std::size_t recover_hidden_windows(std::uint32_t limit_ms) {
    return recover(paths::data_folder(), limit_ms).still_hidden;
}

}  // namespace virtual_desktops
