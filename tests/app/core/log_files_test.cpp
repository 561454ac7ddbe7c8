// The run's log file, the list of the program's files and the clean-up of
// old log files and crash dumps.

#include "app/core/log_files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "../../shell/settings_scope.h"

namespace {

// Tests how the logger handles its files: naming each run's log file and writing its header,
// reading and updating the list file that records each created log file and crash dump with its
// id, and deleting old files from a folder. The helpers write files with a chosen last-write time,
// measured back from the fixture's `now`, and build small minidumps, so delete_old_files can be
// run against exactly that `now`. The cases show a file going only when a list that starts with
// the header names it, the file's own content carries the same id, and age or the crash-dump count
// allows it. The list is then pruned to match. One day here is 86400 seconds of 10,000,000
// hundred-nanosecond ticks, the unit of Windows file times.
constexpr std::uint64_t day = 86400ULL * 10000000ULL;
const std::string id_a = "0123456789abcdef0123456789abcdef";
const std::string id_b = "fedcba9876543210fedcba9876543210";

// Builds list text the way the program writes it: the header line, then each given line, every
// line ending in CR LF. Pruned lists are compared against this form.
std::string list_with(const std::vector<std::string>& lines) {
    std::string text = std::string(logger::list_header) + "\r\n";
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// Opens the file with only FILE_WRITE_ATTRIBUTES, which is enough for SetFileTime. The 64-bit tick
// count is split into the low and high DWORDs of a FILETIME. The null creation and access
// arguments leave those two times as they are. Returns false if the file cannot be opened or its
// time cannot be set.
bool set_last_write(const std::string& path, std::uint64_t time) {
    HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const FILETIME t{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    const bool set = SetFileTime(file, nullptr, nullptr, &t) != FALSE;
    CloseHandle(file);
    return set;
}

// Stores the value in native byte order. The string is first grown with NULs when needed, so
// fields can be written in any order, even past the current end.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    if (bytes.size() < at + 4) bytes.resize(at + 4, '\0');
    std::memcpy(bytes.data() + at, &value, 4);
}

// A minidump with a memory stream and, unless `comment` is empty, a comment
// stream (type 10) holding the text and a NUL.
std::string minidump(const std::string& comment) {
    std::string bytes = "MDMP";
    put32(bytes, 4, 0xA793);
    // The count says how many 12-byte directory entries (type, size, offset) start at offset 32.
    // The first entry points at the four zero bytes at offset 64. The optional second entry at 44
    // gives type 10, the text's size including its NUL, and offset 80.
    const std::uint32_t streams = comment.empty() ? 1 : 2;
    put32(bytes, 8, streams);
    put32(bytes, 12, 32);  // directory
    put32(bytes, 32, 5);   // a thread list stream, empty
    put32(bytes, 36, 4);
    put32(bytes, 40, 64);
    put32(bytes, 64, 0);
    if (!comment.empty()) {
        put32(bytes, 44, 10);
        put32(bytes, 48, static_cast<std::uint32_t>(comment.size() + 1));
        put32(bytes, 52, 80);
        // Pads to offset 80 so the text starts where the second entry says. For example, a
        // 40-character comment gives a size of 41 and a 121-byte dump.
        bytes.resize(80, '\0');
        bytes += comment;
        bytes += '\0';
    }
    return bytes;
}

// Produces a finished log file: the header for `id`, one log line and a blank line.
// delete_old_files reads the id back from this header.
std::string log_text(const std::string& id) {
    return logger::log_header(id) + "[1/2/2024 3:04:05 AM] Info: Tallowix exiting\r\n\r\n";
}

// Each test gets a fresh temporary folder. `now` is read once at construction, so the ages given
// to put and the cutoff passed to delete_old_files refer to the same instant.
class LogFolder : public testing::Test {
protected:
    std::string file(const std::string& name) const { return paths::join(dir.path(), name); }
    // Writes the file with its last-write time `age` before now.
    void put(const std::string& name, const std::string& bytes, std::uint64_t age) {
        ASSERT_TRUE(tests::write_file(file(name), bytes));
        ASSERT_TRUE(set_last_write(file(name), now - age));
    }
    // Writes the list file with the header and the given lines, replacing any earlier list.
    void put_list(const std::vector<std::string>& lines) {
        ASSERT_TRUE(tests::write_file(file(std::string(logger::list_file_name)), list_with(lines)));
    }
    std::string list() const { return tests::read_file(file(std::string(logger::list_file_name))); }
    bool exists(const std::string& name) const { return tests::file_exists(file(name)); }

    tests::TempDir dir;
    const std::uint64_t now = logger::system_time_now();
};

// The cases show that a list line is a file name, one tab and a 32-digit hex id. Extensions and
// hex digits match in any letter case, and whitespace around the line, including a trailing CR, is
// trimmed. A space before the tab, a one-digit month, another extension, or a crash suffix that is
// empty or not all digits is rejected.
TEST(LogFileNames, ListLines) {
    struct Case {
        std::string line;
        bool parses;
    };
    const Case cases[] = {
        {"2024-03-05_081502007.log\t" + id_a, true},
        {"2024-03-05_081502007.LOG\tFEDCBA9876543210FEDCBA9876543210", true},
        {"  2024-03-05_081502007.log\t" + id_a + " \r", true},
        {"crash_2024-03-05_081502007_4711.dmp\t" + id_a, true},
        {"CRASH_2024-03-05_081502007_1.DMP\t" + id_a, true},
        {"2024-03-05_081502007.log\t" + id_a.substr(1), false},
        {"2024-03-05_081502007.log\t" + id_a + "0", false},
        {"2024-03-05_081502007.log\t0123456789abcdeg0123456789abcdef", false},
        {"2024-3-05_081502007.log\t" + id_a, false},
        {"2024-03-05_081502007.log \t" + id_a, false},
        {"2024-03-05_081502007.txt\t" + id_a, false},
        {"crash_2024-03-05_081502007_.dmp\t" + id_a, false},
        {"crash_2024-03-05_081502007_12a.dmp\t" + id_a, false},
        {"2024-03-05_081502007.log " + id_a, false},
        {std::string(logger::list_header), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(logger::parse_list_line(c.line).has_value(), c.parses) << c.line;
    // Tabs at both ends are trimmed as well, and the entry keeps the name and the id exactly as
    // written.
    EXPECT_EQ(logger::parse_list_line("\t2024-03-05_081502007.log\t" + id_a + "\t"),
              (logger::FileListEntry{"2024-03-05_081502007.log", id_a}));
}

TEST(LogFileNames, NamesAndHeaderLine) {
    // Trace: 2024, 3, 5, 8, 15, 2 and 7 become 2024-03-05_081502007, with month, day, hour, minute
    // and second in two digits and milliseconds in three. The third field, 2, does not appear in
    // the name.
    const logging::LocalTime t{2024, 3, 2, 5, 8, 15, 2, 7};
    EXPECT_EQ(logger::log_file_name(t), "2024-03-05_081502007.log");
    EXPECT_EQ(logger::log_header(id_a), "Tallowin log, kept for 7 days. Version 1.0.0, id " + id_a + "\r\n\r\n");
    // Ids are 32 lowercase hex digits, and two calls are expected to give different ids.
    const std::string id = logger::new_file_id();
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_NE(id, logger::new_file_id());
}

// The header must open the file, after at most one UTF-8 byte order mark, and must be complete.
// Any text may follow it.
TEST_F(LogFolder, ListHeaderAfterAtMostOneByteOrderMark) {
    const std::string header(logger::list_header);
    const struct {
        const char* name;
        std::string bytes;
        bool has_header;
    } cases[] = {
        {"plain", header, true},
        {"with lines", header + "\r\nmore", true},
        {"one mark", "\xEF\xBB\xBF" + header, true},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + header, false},
        {"cut short", header.substr(0, header.size() - 1), false},
        {"other text", "Somebody's list of files", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(tests::write_file(file(c.name), c.bytes));
        EXPECT_EQ(logger::has_list_header(file(c.name)), c.has_header) << c.name;
    }
    // A missing file counts as having no header, not as an error.
    EXPECT_FALSE(logger::has_list_header(file("missing")));
    // read_file_head returns at most the first n bytes, and an empty string for a missing file.
    EXPECT_EQ(logger::read_file_head(file("with lines"), 4), "Tall");
    EXPECT_EQ(logger::read_file_head(file("missing"), 4), "");
}

// A log file is deleted only when the list names it with the id its first
// line carries and it is older than 7 days.
TEST_F(LogFolder, OldLogFilesOfTheListGo) {
    put("2024-01-01_000000001.log", log_text(id_a), 9 * day);                   // listed, its id: goes
    put("2024-01-01_000000002.log", log_text(id_b), 9 * day);                   // listed with another id
    put("2024-01-01_000000003.log", log_text(id_a), 9 * day);                   // not listed
    put("2024-01-01_000000004.log", log_text(id_a), 6 * day);                   // young
    // seven_days is the cutoff. A file exactly that old stays and one tick older goes, so the age
    // must be strictly greater than the cutoff.
    put("2024-01-01_000000005.log", log_text(id_a), logger::seven_days);        // exactly 7 days: stays
    put("2024-01-01_000000006.log", log_text(id_a), logger::seven_days + 1);    // 100 ns more: goes
    // A byte order mark before the header does not stop the id from being read, so this file goes.
    put("2024-01-01_000000007.log", "\xEF\xBB\xBF" + log_text(id_a), 9 * day);  // a mark before the header
    // A line break cuts the header before the id, so the id sits only on the second line. As
    // checked below, the file stays.
    put("2024-01-01_000000008.log", "Tallowin log, kept\r\nid " + id_a, 9 * day);
    // `0 - 9 * day` wraps around in unsigned arithmetic, so put sets `now` plus 9 days. A
    // last-write time in the future is not treated as old.
    put("2024-01-01_000000009.log", log_text(id_a), 0 - 9 * day);               // in the future
    // The sixth file is listed with an upper-case extension, which still matches the file on disk.
    // The third file is left out of the list on purpose.
    put_list({"2024-01-01_000000001.log\t" + id_a, "2024-01-01_000000002.log\t" + id_a,
              "2024-01-01_000000004.log\t" + id_a, "2024-01-01_000000005.log\t" + id_a,
              "2024-01-01_000000006.LOG\t" + tlx::ascii_lower(id_a), "2024-01-01_000000007.log\t" + id_a,
              "2024-01-01_000000008.log\t" + id_a, "2024-01-01_000000009.log\t" + id_a});
    logger::delete_old_files(dir.path(), now);

    // Only the first, sixth and seventh files meet every rule: listed, same id, and more than
    // seven days old.
    EXPECT_FALSE(exists("2024-01-01_000000001.log"));
    EXPECT_TRUE(exists("2024-01-01_000000002.log"));
    EXPECT_TRUE(exists("2024-01-01_000000003.log"));
    EXPECT_TRUE(exists("2024-01-01_000000004.log"));
    EXPECT_TRUE(exists("2024-01-01_000000005.log"));
    EXPECT_FALSE(exists("2024-01-01_000000006.log"));
    EXPECT_FALSE(exists("2024-01-01_000000007.log"));
    EXPECT_TRUE(exists("2024-01-01_000000008.log"));
    EXPECT_TRUE(exists("2024-01-01_000000009.log"));
    // The lines of the files that went are dropped, the others stay in order.
    EXPECT_EQ(list(), list_with({"2024-01-01_000000002.log\t" + id_a, "2024-01-01_000000004.log\t" + id_a,
                                 "2024-01-01_000000005.log\t" + id_a, "2024-01-01_000000008.log\t" + id_a,
                                 "2024-01-01_000000009.log\t" + id_a}));
}

// The first line is not the program's header, so the whole list is ignored and the listed file
// stays.
TEST_F(LogFolder, AListWithoutTheHeaderIsNotTheProgramsAndNothingGoes) {
    put("2024-01-01_000000001.log", log_text(id_a), 9 * day);
    const std::string foreign = "Somebody's list\r\n2024-01-01_000000001.log\t" + id_a + "\r\n";
    ASSERT_TRUE(tests::write_file(file(std::string(logger::list_file_name)), foreign));
    logger::delete_old_files(dir.path(), now);
    EXPECT_TRUE(exists("2024-01-01_000000001.log"));
    EXPECT_EQ(list(), foreign);

    // record_created_file also checks for the header before appending, so it leaves the foreign
    // list untouched.
    logger::record_created_file(file("2024-01-02_000000001.log"), id_b);
    EXPECT_EQ(list(), foreign) << "a foreign list is never written to";
}

// read_list keeps only the first entry for a name, matching names in any case. That entry carries
// id_a while the file carries id_b, so the file stays even though the second line would match.
TEST_F(LogFolder, TheFirstOfTwoLinesOfOneNameCounts) {
    put("2024-01-01_000000001.log", log_text(id_b), 9 * day);
    put_list({"2024-01-01_000000001.LOG\t" + id_a, "2024-01-01_000000001.log\t" + id_b});
    const std::string before = list();
    EXPECT_EQ(logger::read_list(dir.path()), (std::vector<logger::FileListEntry>{{"2024-01-01_000000001.LOG", id_a}}));
    logger::delete_old_files(dir.path(), now);
    EXPECT_TRUE(exists("2024-01-01_000000001.log"));
    EXPECT_EQ(list(), before) << "both lines stay while the file exists";
}

// Six verified dumps are aged one day plus i ticks, so the sixth is the oldest. None is more than
// seven days old, so only the limit of five newest removes one. The four unverified dumps are 30
// days old and still stay, so age alone does not delete a dump that cannot be checked.
TEST_F(LogFolder, CrashDumpsBeyondTheFiveNewestAndOldOnesGo) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "crash_2024-01-01_00000000" + std::to_string(i) + "_100.dmp";
        put(name, minidump("Tallowin crash dump, id " + id_a), day + static_cast<std::uint64_t>(i));
        lines.push_back(name + "\t" + id_a);
    }
    // Not verified: another id, no comment stream, no minidump, a folder.
    put("crash_2024-01-02_000000001_100.dmp", minidump("Tallowin crash dump, id " + id_b), 30 * day);
    put("crash_2024-01-02_000000002_100.dmp", minidump(""), 30 * day);
    put("crash_2024-01-02_000000003_100.dmp", "MDMP but nothing else", 30 * day);
    // A folder carrying a dump's name is never read as a dump.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(file("crash_2024-01-02_000000004_100.dmp")).c_str(), nullptr));
    // All four are listed with id_a, which the first one's comment stream does not carry.
    for (int i = 1; i <= 4; ++i) lines.push_back("crash_2024-01-02_00000000" + std::to_string(i) + "_100.dmp\t" + id_a);
    put_list(lines);

    // Only the six dumps whose comment stream holds the id the list gives for them are counted.
    EXPECT_EQ(logger::listed_crash_dumps(logger::read_list(dir.path()), dir.path()).size(), 6u);
    logger::delete_old_files(dir.path(), now);
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(exists("crash_2024-01-01_00000000" + std::to_string(i) + "_100.dmp")) << i;
    EXPECT_FALSE(exists("crash_2024-01-01_000000006_100.dmp")) << "the oldest of six";
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(exists("crash_2024-01-02_00000000" + std::to_string(i) + "_100.dmp")) << i;
}

// At 8 days each dump is past the seven-day limit, so it goes even though there are fewer than
// five dumps.
TEST_F(LogFolder, OldCrashDumpsGoEvenAmongTheFiveNewest) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "crash_2024-01-01_00000000" + std::to_string(i) + "_7.dmp";
        put(name, minidump("Tallowin crash dump, id " + id_a), 8 * day);
        lines.push_back(name + "\t" + id_a);
    }
    put_list(lines);
    logger::delete_old_files(dir.path(), now);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(exists("crash_2024-01-01_00000000" + std::to_string(i) + "_7.dmp"));
    EXPECT_FALSE(exists(std::string(logger::list_file_name))) << "a list whose files all went goes too";
}

TEST_F(LogFolder, PruningKeepsWhatItDoesNotDrop) {
    // Nothing dropped: the file stays byte for byte, blank lines and all.
    put("2024-01-01_000000001.log", log_text(id_a), day);
    // Blank lines, a whitespace-only line and a line that is not an entry. Since nothing is
    // dropped, the file is not rewritten.
    const std::string untouched = list_with({"", "2024-01-01_000000001.log\t" + id_a, "  ", "a note"});
    ASSERT_TRUE(tests::write_file(file(std::string(logger::list_file_name)), untouched));
    logger::delete_old_files(dir.path(), now);
    EXPECT_EQ(list(), untouched);

    // A line dropped, text left: rewritten with CR LF line ends.
    put_list({"2024-01-01_000000009.log\t" + id_a, "a note", "2024-01-01_000000001.log\t" + id_a});
    logger::delete_old_files(dir.path(), now);
    EXPECT_EQ(list(), list_with({"a note", "2024-01-01_000000001.log\t" + id_a}));

    // A line dropped and only blank lines left: the list goes.
    put_list({"", "2024-01-01_000000009.log\t" + id_a, " \t"});
    logger::delete_old_files(dir.path(), now);
    EXPECT_FALSE(exists(std::string(logger::list_file_name)));
}

TEST_F(LogFolder, RecordingCreatedFiles) {
    // With no list in the folder, the first record creates it with the header.
    logger::record_created_file(file("2024-01-01_000000001.log"), id_a);
    EXPECT_EQ(list(), list_with({"2024-01-01_000000001.log\t" + id_a}));

    // A list without a final line end: the next entry starts on a new line.
    ASSERT_TRUE(tests::write_file(file(std::string(logger::list_file_name)),
                                  std::string(logger::list_header) + "\r\nhand-made line"));
    logger::record_created_file(file("crash_2024-01-01_000000002_9.dmp"), id_b);
    // The hand-made line stays, and a CR LF is added before the new entry.
    EXPECT_EQ(list(), list_with({"hand-made line", "crash_2024-01-01_000000002_9.dmp\t" + id_b}));

    // A path without a folder records nothing.
    const auto before = list();
    // A bare file name gives no folder to keep a list in.
    logger::record_created_file("2024-01-01_000000003.log", id_a);
    EXPECT_EQ(list(), before);
}

TEST_F(LogFolder, OpeningTheRunsLogFile) {
    tests::SettingsScope settings;
    tests::LogCapture capture;
    const logging::LocalTime t{2024, 3, 2, 5, 8, 15, 2, 7};
    const std::string logs = file("Logs");
    // open_log_files_in creates the Logs folder, names the file from `t`, writes the header with a
    // new id and records the file in the list. The returned sink must be attached, because the
    // next log call writes through it.
    const auto sink = logger::open_log_files_in(logs, now, t);
    ASSERT_TRUE(sink);
    logging::log(logging::info, "written through the sink");
    // Detaches the sink so that no later log line reaches the file while it is read and compared.
    logging::remove_sink(*sink);

    const std::string text = tests::read_file(paths::join(logs, "2024-03-05_081502007.log"));
    std::smatch m;
    // Captures the id from the header, so the list entry can be checked against the same id.
    ASSERT_TRUE(std::regex_search(text, m,
                                  std::regex("^Tallowin log, kept for 7 days\\. Version 1\\.0\\.0, id ([0-9a-f]{32})\r\n\r\n")))
        << text;
    EXPECT_NE(text.find("Info: written through the sink\r\n\r\n"), std::string::npos) << text;
    EXPECT_EQ(tests::read_file(paths::join(logs, std::string(logger::list_file_name))),
              list_with({"2024-03-05_081502007.log\t" + m[1].str()}));

    // A second start in the same millisecond appends, without header or entry.
    const auto again = logger::open_log_files_in(logs, now, t);
    ASSERT_TRUE(again);
    logging::log(logging::info, "second run");
    logging::remove_sink(*again);
    const std::string appended = tests::read_file(paths::join(logs, "2024-03-05_081502007.log"));
    // Searching from offset 1 skips the header at the start of the file, so a second header
    // anywhere else would be found.
    EXPECT_EQ(appended.find("Tallowin log", 1), std::string::npos);
    EXPECT_NE(appended.find("second run"), std::string::npos);
    // The second open added no entry, so the list still holds one line.
    EXPECT_EQ(logger::read_list(logs).size(), 1u);
}

TEST_F(LogFolder, ALogFileThatCannotBeOpenedLeavesNoSink) {
    tests::SettingsScope settings;
    tests::LogCapture capture;
    // "Logs" is a file: the folder cannot be made.
    ASSERT_TRUE(tests::write_file(file("Logs"), "in the way"));
    EXPECT_FALSE(logger::open_log_files_in(file("Logs"), now, logging::LocalTime{2024, 3, 2, 5, 8, 15, 2, 7}));
    const auto texts = capture.texts();
    ASSERT_FALSE(texts.empty());
    // The failure is reported through logging. The last captured text carries this prefix followed
    // by the reason.
    EXPECT_TRUE(texts.back().starts_with("Unable to open and attach file logger: ")) << texts.back();
}

// Debug is chosen when either argument is true. Info is chosen only when both are false.
TEST(LogLevel, DebugWithTheSettingOrTheVariable) {
    EXPECT_EQ(logger::min_level_for(false, false), logging::info);
    EXPECT_EQ(logger::min_level_for(true, false), logging::debug);
    EXPECT_EQ(logger::min_level_for(false, true), logging::debug);
    EXPECT_EQ(logger::min_level_for(true, true), logging::debug);
}

}  // namespace
