/*
 * Keeps the run's log file in the logs folder and removes the program's own older files there.
 * open_log_files_in sets the minimum level and runs the clean-up. It then creates a log file named
 * after the local time, whose first line carries a fresh random id, enters name and id in the list
 * file through record_created_file, and attaches a file sink. The clean-up reads the list and
 * deletes listed log files that are old, and crash dumps that are old or surplus, but only when
 * the file itself carries the listed id. prune_list then drops the lines of vanished files.
 */
#include "app/core/log_files.h"

#include <windows.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "app/core/version.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"

namespace logger {

namespace {

using Handle = files::FileHandle;

// Sharing write and delete lets a file still open for writing elsewhere be read; OPEN_EXISTING
// makes a missing file fail instead of being created.
HANDLE open_for_reading(const std::string& path) {
    return CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to `count` bytes at `offset`; fewer at the end of the file or
// after an error.
std::string read_at(HANDLE file, std::uint64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        // Each read names its own position in the OVERLAPPED structure, so the file pointer plays
        // no part; on a handle not opened for overlapped I/O the call still completes before
        // returning.
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        // The 64-bit position is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD read = 0;
        // A failed call or a zero-byte read at end of file stops the loop; a 10-byte file read for
        // 16 bytes at offset 0 gives 10 bytes.
        if (!ReadFile(file, bytes.data() + done, static_cast<DWORD>(count - done), &read, &at) || read == 0) break;
        done += read;
    }
    bytes.resize(done);
    return bytes;
}

// Four bytes little-endian: 01 02 00 00 gives 0x201, that is 513; the caller must hold at least at
// + 4 bytes.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string decode_lenient(std::string_view bytes) {
    // The replacement happens in the conversion to UTF-16; converting back yields valid UTF-8.
    return tlx::to_utf8(tlx::to_wide(bytes));
}

std::string_view without_boms(std::string_view text) {
    while (text.starts_with(tlx::utf8_bom)) text.remove_prefix(tlx::utf8_bom.size());
    return text;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Each 0 of the pattern stands for any ASCII digit; every other character
// must be equal ignoring ASCII case.
bool matches_pattern(std::string_view name, std::string_view pattern) {
    // Unequal lengths fail at once, so only 24-character names can match the log pattern.
    if (name.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = name[i];
        // A 0 in the pattern accepts only '0' to '9'; elsewhere 'L' matches 'l', and a digit
        // matches only itself.
        if (pattern[i] == '0' ? (c < '0' || c > '9') : lower(c) != lower(pattern[i])) return false;
    }
    return true;
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The lines of a text split at LF, each without a CR before its LF; text
// after the last LF is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // Only a CR right before an LF goes: a, CR, LF, b gives the lines a and b; a last line
        // ending in CR without LF keeps the CR, and two LFs in a row yield an empty line between
        // them.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

std::optional<std::string> read_valid_utf8(const std::string& path) {
    auto text = files::read_all(path);
    if (!text || !tlx::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// The file's information when it is an existing file (links followed), not
// a folder.
std::optional<files::FileInformation> existing_file(const std::string& path) {
    auto information = files::file_information(path);
    // Folders are refused, so an entry naming a folder is never treated as a file to delete.
    if (!information || (information->attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return *information;
}

bool is_old(std::uint64_t last_write, std::uint64_t now) {
    // The first test keeps the unsigned subtraction from wrapping for a future time; a file
    // written 8 days ago differs by 6,912,000,000,000 units, above seven_days at
    // 6,048,000,000,000, while exactly 7 days is not old.
    return last_write < now && now - last_write > seven_days;
}

// The comment of a minidump of this program, or none.
std::optional<std::string> crash_dump_comment(const std::string& path) {
    Handle file(open_for_reading(path));
    if (!file.valid()) return std::nullopt;
    // A minidump begins with 16 bytes: "MDMP" first, the stream count at offset 8 and the
    // directory's file offset at 12.
    const std::string head = read_at(file.get(), 0, 16);
    if (head.size() < 16 || !head.starts_with("MDMP")) return std::nullopt;
    const std::uint32_t streams = u32_at(head, 8);
    // Bounding the count to 1..4096 caps the directory read at 49,152 bytes.
    if (streams < 1 || streams > 4096) return std::nullopt;
    const std::string directory = read_at(file.get(), u32_at(head, 12), std::size_t{streams} * 12);
    if (directory.size() < std::size_t{streams} * 12) return std::nullopt;
    for (std::uint32_t i = 0; i < streams; ++i) {
        // Each directory entry is 12 bytes: type, size, file offset; only the first entry of type
        // 10 is examined, and what it holds decides the result.
        if (u32_at(directory, i * 12) != 10) continue;
        const std::uint32_t size = u32_at(directory, i * 12 + 4);
        // A size outside 1..4096 or a short read rejects the file, so a malformed size cannot
        // cause a large read.
        if (size < 1 || size > 4096) return std::nullopt;
        const std::string bytes = read_at(file.get(), u32_at(directory, i * 12 + 8), size);
        if (bytes.size() < size) return std::nullopt;
        std::string comment = decode_lenient(bytes);
        while (!comment.empty() && comment.back() == '\0') comment.pop_back();
        return comment;
    }
    return std::nullopt;
}

// Whether the file is a log file of this program with this id: its first
// line begins with the header and ends with the id.
bool is_own_log_file(const std::string& path, std::string_view id) {
    // When no LF falls within the 200 bytes, the whole decoded head counts as the first line.
    const std::string head = decode_lenient(read_file_head(path, 200));
    std::string_view line = without_boms(head);
    if (const auto lf = line.find('\n'); lf != std::string_view::npos) {
        line = line.substr(0, lf);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    // The id must be the one the list gives, so a different file under a listed name, without this
    // header or id, is kept.
    return line.size() >= log_header_start.size() && line.starts_with(log_header_start) &&
           line.ends_with(fmt::format("id {}", id));
}

// Deletes the old ones and every one beyond the `keep` newest.
void delete_crash_dumps(const std::vector<FileListEntry>& entries, const std::string& logs_folder,
                        std::uint64_t now, std::size_t keep) {
    auto dumps = listed_crash_dumps(entries, logs_folder);
    // Newest first; the stable sort keeps list order among equal times. With keep 5 and seven
    // dumps, indexes 5 and 6 go, plus any old ones among the first five.
    std::stable_sort(dumps.begin(), dumps.end(),
                     [](const ListedDump& a, const ListedDump& b) { return a.last_write > b.last_write; });
    for (std::size_t i = 0; i < dumps.size(); ++i)
        if (i >= keep || is_old(dumps[i].last_write, now)) DeleteFileW(tlx::to_wide(dumps[i].path).c_str());
}

void delete_log_files(const std::vector<FileListEntry>& entries, const std::string& logs_folder,
                      std::uint64_t now) {
    for (const auto& entry : entries) {
        // Crash dump entries are skipped here; delete_crash_dumps handles them.
        if (!is_log_name(entry.name)) continue;
        const std::string path = paths::join(logs_folder, entry.name);
        const auto information = existing_file(path);
        // A file is deleted only when it exists, carries this entry's id in its first line and is
        // old; any failing check leaves it.
        if (!information || !is_own_log_file(path, entry.id) || !is_old(information->last_write_time, now))
            continue;
        // A failed delete is only logged at debug level, and the remaining entries are still
        // tried.
        if (!DeleteFileW(tlx::to_wide(path).c_str()))
            logging::log(logging::debug,
                         fmt::format("Unable to delete old log files: {}", files::system_error_text(GetLastError())));
    }
}

// Drops the lines of files that are gone; deletes the list when nothing but
// its header and blank lines is left.
void prune_list(const std::string& logs_folder) {
    const std::string list = paths::join(logs_folder, list_file_name);
    if (!has_list_header(list)) return;
    const auto text = read_valid_utf8(list);
    if (!text) return;
    const auto lines = split_lines(*text);
    std::vector<std::string_view> kept;
    bool dropped = false;
    bool worth_keeping = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line is the header, already checked by has_list_header; it is kept with any
        // byte-order mark it carries, so a rewrite keeps the mark.
        if (i == 0) {
            kept.push_back(lines[i]);
            continue;
        }
        // Only lines that parse as entries and whose file no longer exists are dropped; unparsable
        // lines stay as they are.
        const auto entry = parse_list_line(lines[i]);
        if (entry && GetFileAttributesW(tlx::to_wide(paths::join(logs_folder, entry->name)).c_str()) ==
                         INVALID_FILE_ATTRIBUTES) {
            dropped = true;
            continue;
        }
        kept.push_back(lines[i]);
        // Any kept entry or non-blank line after the header makes the list worth keeping.
        if (entry || !tlx::trim_blanks(lines[i]).empty()) worth_keeping = true;
    }
    // An unchanged list is not rewritten, so its bytes and line endings stay as they are.
    if (!dropped) return;
    if (!worth_keeping) {
        DeleteFileW(tlx::to_wide(list).c_str());
        return;
    }
    // Every kept line is written back with CR LF, including a last line that had none.
    std::string rewritten;
    for (const auto line : kept) {
        rewritten += line;
        rewritten += "\r\n";
    }
    (void)files::write_all_flushed(list, rewritten);
}

}  // namespace

logging::LogLevel min_level_for(bool debug_logging, bool debug_variable_set) {
    return debug_logging || debug_variable_set ? logging::debug : logging::info;
}

void min_log_level() {
    const bool debug_logging = zq_settings::with([](const zq_settings::Settings& s) { return s.debug_logging; });
    logging::set_min_level(
        min_level_for(debug_logging, paths::environment_variable(L"TALLOWIN_DEBUG_LOG").has_value()));
}

std::string new_file_id() {
    std::random_device source;
    // Two 32-bit draws make one 64-bit value: high 0x1234 and low 0xabcd give 0x000012340000abcd.
    auto draw = [&] { return static_cast<std::uint64_t>(source()) << 32 | source(); };
    // The 16-digit padding of each half gives every id the 32 hex digits that parse_list_line
    // requires.
    return fmt::format("{:016x}{:016x}", draw(), draw());
}

std::string time_stamp(const logging::LocalTime& t) {
    // Zero padding fixes the stamp at 20 characters, so with ".log" the name has the 24 characters
    // that is_log_name needs.
    return fmt::format("{:04}-{:02}-{:02}_{:02}{:02}{:02}{:03}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second, t.milliseconds);
}

std::string log_file_name(const logging::LocalTime& time) {
    return time_stamp(time) + ".log";
}

std::string log_header(std::string_view id) {
    // The id ends the first line, which is what is_own_log_file checks with ends_with.
    return fmt::format("{} {}, id {}\r\n\r\n", log_header_start, app::short_version, id);
}

bool is_log_name(std::string_view name) {
    return matches_pattern(name, "0000-00-00_000000000.log");
}

bool is_crash_dump_name(std::string_view name) {
    constexpr std::string_view start = "crash_0000-00-00_000000000_";
    // The 27-character prefix, at least one digit and ".dmp" make at least 32 characters, which
    // also keeps the suffix cut below in range.
    if (name.size() < 32 || !matches_pattern(name.substr(0, start.size()), start)) return false;
    std::string_view rest = name.substr(start.size());
    if (!matches_pattern(rest.substr(rest.size() - 4), ".dmp")) return false;
    rest.remove_suffix(4);
    // What lies between prefix and extension must be digits: crash_0000-00-00_000000000_12.dmp
    // leaves 12 and passes.
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<FileListEntry> parse_list_line(std::string_view line) {
    line = tlx::trim_blanks(line);
    // A second TAB ends up in the id, which then fails the 32-character test.
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, tab);
    const std::string_view id = line.substr(tab + 1);
    if (id.size() != 32 || !std::all_of(id.begin(), id.end(), is_hex_digit)) return std::nullopt;
    if (!is_log_name(name) && !is_crash_dump_name(name)) return std::nullopt;
    return FileListEntry{std::string(name), std::string(id)};
}

std::string read_file_head(const std::string& path, std::size_t limit) {
    Handle file(open_for_reading(path));
    if (!file.valid()) return {};
    return read_at(file.get(), 0, limit);
}

bool has_list_header(const std::string& path) {
    // The read covers the header length plus one BOM's three bytes, so two marks in front push the
    // header past the bytes read.
    const std::string head = decode_lenient(read_file_head(path, list_header.size() + tlx::utf8_bom.size()));
    std::string_view text = without_boms(head);
    return text.size() >= list_header.size() && text.substr(0, list_header.size()) == list_header;
}

std::vector<FileListEntry> read_list(const std::string& logs_folder) {
    std::vector<FileListEntry> entries;
    const std::string list = paths::join(logs_folder, list_file_name);
    // No header or invalid UTF-8 gives an empty list, which makes every clean-up step do nothing.
    if (!has_list_header(list)) return entries;
    const auto text = read_valid_utf8(list);
    if (!text) return entries;
    for (const auto line : split_lines(*text)) {
        auto entry = parse_list_line(line);
        if (!entry) continue;
        const std::string lower = tlx::ascii_lower(entry->name);
        // A later line repeating a name, ASCII case ignored, is dropped, so the first line's id
        // decides for that file.
        const bool repeated = std::any_of(entries.begin(), entries.end(), [&](const FileListEntry& earlier) {
            return tlx::ascii_lower(earlier.name) == lower;
        });
        if (!repeated) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<ListedDump> listed_crash_dumps(const std::vector<FileListEntry>& entries,
                                           const std::string& logs_folder) {
    std::vector<ListedDump> dumps;
    for (const auto& entry : entries) {
        const std::string path = paths::join(logs_folder, entry.name);
        // Existence and the name pattern are checked before the file is opened for its comment.
        if (!existing_file(path) || !is_crash_dump_name(entry.name)) continue;
        const auto comment = crash_dump_comment(path);
        // The comment must equal the prefix plus this entry's id exactly.
        if (!comment || *comment != fmt::format("{}{}", crash_comment_start, entry.id)) continue;
        // The information is fetched again for the last-write time that the newest-first sort
        // uses.
        if (const auto information = existing_file(path))
            dumps.push_back(ListedDump{information->last_write_time, path});
    }
    return dumps;
}

void delete_old_files(const std::string& logs_folder, std::uint64_t now) {
    // Without the list's header there are no entries and nothing to prune.
    const auto entries = read_list(logs_folder);
    // Dumps and logs are deleted first, so that prune_list, run last, finds their files gone and
    // drops their lines.
    delete_crash_dumps(entries, logs_folder, now, kept_crash_dumps);
    delete_log_files(entries, logs_folder, now);
    prune_list(logs_folder);
}

void make_room_for_crash_dump(const std::string& logs_folder) {
    // Keeping four lets the dump about to be written be the fifth; the current time still removes
    // old ones.
    delete_crash_dumps(read_list(logs_folder), logs_folder, system_time_now(), kept_crash_dumps - 1);
    prune_list(logs_folder);
}

void record_created_file(const std::string& path, std::string_view id) {
    const std::string folder = files::parent_folder(path);
    // When there is no separator, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = path.substr(std::min(path.size(), path.find_last_of("\\/") + 1));
    if (folder.empty() || name.empty()) return;
    const std::string list = paths::join(folder, list_file_name);

    bool is_new = false;
    bool owes_line_end = false;
    if (GetFileAttributesW(tlx::to_wide(list).c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Any other failure, such as denied access, abandons the entry rather than creating a
        // list.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return;
        is_new = true;
    } else {
        if (!has_list_header(list)) return;  // not ours: never written to
        const auto text = files::read_all(list);
        if (!text) return;
        // A list whose last byte is not LF gets CR LF first, so the new entry starts its own line.
        owes_line_end = !text->empty() && text->back() != '\n';
    }

    // A new list must not turn up meanwhile under our header; an old one is
    // only appended to.
    Handle file(CreateFileW(tlx::to_wide(list).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            is_new ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return;
    std::string bytes;
    // A new list gets its header line first; FILE_APPEND_DATA puts everything at the end even if
    // the list grew after it was read.
    if (is_new) bytes = fmt::format("{}\r\n", list_header);
    if (owes_line_end) bytes += "\r\n";
    bytes += fmt::format("{}\t{}\r\n", name, id);
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::optional<logging::SinkId> open_log_files_in(const std::string& logs_folder, std::uint64_t now,
                                                 const logging::LocalTime& local_now) {
    // The level is set before the clean-up, so the clean-up's debug messages follow this run's
    // setting.
    min_log_level();
    delete_old_files(logs_folder, now);

    const std::string path = paths::join(logs_folder, log_file_name(local_now));
    // A file already of this name gets no new header or list entry; the sink below appends to it.
    if (GetFileAttributesW(tlx::to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
        (void)files::create_folders(logs_folder);
        const std::string id = new_file_id();
        // The handle closes when this block ends, before the sink opens the same path.
        Handle file(CreateFileW(tlx::to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid()) {
            const std::string header = log_header(id);
            DWORD written = 0;
            // The file is listed only after its whole header is written, so a listed log file
            // carries its id in its first line.
            if (WriteFile(file.get(), header.data(), static_cast<DWORD>(header.size()), &written, nullptr) &&
                written == header.size())
                record_created_file(path, id);
        }
    }

    if (auto made = files::create_folders(logs_folder); !made) {
        logging::log(logging::error, fmt::format("Unable to open and attach file logger: {}", made.error().message));
        return std::nullopt;
    }
    auto sink = std::make_shared<logging::FileLogSink>(path);
    // A sink that fails to open is logged and dropped; the log file created above stays.
    if (!sink->is_open()) {
        logging::log(logging::error, fmt::format("Unable to open and attach file logger: {}", sink->open_error()));
        return std::nullopt;
    }
    return logging::add_sink(std::move(sink), false);
}

std::uint64_t system_time_now() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A FILETIME counts 100 ns units since 1601; the two halves join into the 64-bit count that
    // seven_days is measured in.
    return static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

std::optional<logging::SinkId> open_log_files() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    const logging::LocalTime local{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                   t.wMilliseconds};
    return open_log_files_in(paths::data_file_path("Logs"), system_time_now(), local);
}

}  // namespace logger
