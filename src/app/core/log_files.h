#pragma once
// The run's log file in "Logs" of the data folder, and the clean-up of the
// program's own old files there.
//
// Every log file and crash dump the program creates is entered in the list
// file "Tallowin files v2.txt" together with a random id that the file also
// carries (in the log file's first line, in the crash dump's comment). Only
// files that the list names and that carry the listed id are ever deleted:
// log files and crash dumps older than 7 days, and every crash dump beyond
// the five newest. A list without the program's header is never read or
// written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"

namespace logger {

inline constexpr std::string_view list_file_name = "Tallowin files v2.txt";
inline constexpr std::string_view list_header =
    "Tallowin's list of the logs and crash dumps it created (version 2): name, tab, id. "
    "Tallowin deletes them after 7 days.";
// The log file's first line up to the version; the line goes on with
// " 1.0.0, id " and the file's id.
inline constexpr std::string_view log_header_start = "Tallowin log, kept for 7 days. Version";
inline constexpr std::string_view crash_comment_start = "Tallowin crash dump, id ";
// A FILETIME difference of 7 days (604,800 s in 100 ns units).
inline constexpr std::uint64_t seven_days = 604800ULL * 10000000ULL;
inline constexpr std::size_t kept_crash_dumps = 5;

// One line of the list: a file name (no folder) and its id.
struct FileListEntry {
    std::string name;
    std::string id;
    bool operator==(const FileListEntry&) const = default;
};

// The minimum log level: Debug when `DebugLogging` is on or the environment
// variable "TALLOWIN_DEBUG_LOG" exists (any value), else Info.
logging::LogLevel min_level_for(bool debug_logging, bool debug_variable_set);
// Stores that level in the log, from the thread's settings and the process
// environment.
void min_log_level();

// 32 lower-case hexadecimal digits from two random 64-bit values.
std::string new_file_id();
// "2024-03-05_081502007": the local time as the names of log files and crash
// dumps carry it.
std::string time_stamp(const logging::LocalTime& time);
// time_stamp + ".log".
std::string log_file_name(const logging::LocalTime& time);
// "Tallowin log, kept for 7 days. Version 1.0.0, id <id>" and CR LF CR LF.
std::string log_header(std::string_view id);

// "0000-00-00_000000000.log" with any digit for each 0, the rest equal
// ignoring ASCII case.
bool is_log_name(std::string_view name);
// "crash_0000-00-00_000000000_" in the same way, one or more digits, ".dmp".
bool is_crash_dump_name(std::string_view name);
// A list line with blanks around it removed, split at its first TAB: a log
// or crash dump name, then exactly 32 hexadecimal digits (either case).
std::optional<FileListEntry> parse_list_line(std::string_view line);

// The first `limit` bytes of a file (fewer when it is shorter); empty when it
// cannot be opened; after a read error, the bytes read until then.
std::string read_file_head(const std::string& path, std::size_t limit);
// Whether the file begins with the list header (after at most one UTF-8
// byte-order mark, since only 121 bytes are read).
bool has_list_header(const std::string& path);

// The entries of the list file in the folder, in file order, without a later
// entry whose name repeats an earlier one's (ASCII case ignored); none when
// the file lacks the header or is no valid UTF-8.
std::vector<FileListEntry> read_list(const std::string& logs_folder);

struct ListedDump {
    std::uint64_t last_write = 0;  // a FILETIME
    std::string path;
    bool operator==(const ListedDump&) const = default;
};
// The entries that are crash dumps of this program: an existing file with a
// crash dump name whose minidump comment is "Tallowin crash dump, id <id>",
// with its last-write time, in list order.
std::vector<ListedDump> listed_crash_dumps(const std::vector<FileListEntry>& entries,
                                           const std::string& logs_folder);

// Deletes the listed crash dumps and log files that are old (`now` is the
// system time as a FILETIME; more than 7 days before it is old, a time in
// the future never is) and every listed crash dump beyond the five newest,
// then drops the lines of files that are gone from the list. Nothing happens
// without the list header.
void delete_old_files(const std::string& logs_folder, std::uint64_t now);
// Before a new crash dump: the listed crash dumps are thinned out (the old
// ones and all but the four newest deleted) so that, with the new one, at
// most five stay; the list drops the lines of files that are gone.
void make_room_for_crash_dump(const std::string& logs_folder);

// Enters a file just created in the list file of its folder: the list is
// made (with its header) when missing; a list without the header is left
// alone. Every failure is silent.
void record_created_file(const std::string& path, std::string_view id);

// The run's log file: minimum level, clean-up, a new file named after the
// local time (with its header and list entry; a file of that name that
// exists already is appended to as it is), attached as a file sink without
// replay. The sink's id, or none when the file cannot be opened (logged).
std::optional<logging::SinkId> open_log_files();
// The same in the given folder at the given times, for tests.
std::optional<logging::SinkId> open_log_files_in(const std::string& logs_folder, std::uint64_t now,
                                                 const logging::LocalTime& local_now);

// The current system time as a FILETIME.
std::uint64_t system_time_now();

}  // namespace logger
