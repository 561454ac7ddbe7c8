// The per-thread store: the start-up load, edits and their subscribers,
// saving, and the misuses that are fatal.

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "settings/store.h"
#include "base/text.h"
#include "support/fatal_trap.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using namespace zq_settings;
using namespace std::string_literals;
using tests::LoggedLine;

// Tests the per-thread settings store. init loads the settings file once per thread, falling back
// to the backup or to the defaults and logging which, and it keeps an unreadable copy of a file
// that fails the strict parse. Edits committed with update are saved first and then delivered to
// subscribers id by id; save_to_file decides what becomes the backup, and misuse ends in a fatal
// error. Each test starts and ends with reset_for_tests, checks the captured log lines, and may
// keep the file open through the holder handle the way another program would. These two strings
// are the exact fatal messages that the misuse tests expect.
const std::string not_initialised = "zq_settings::init was not called on this thread";
const std::string in_use = "zq_settings: the settings store is in use on this thread";

// Each test gets a temporary folder with settings.json in it and a log capture; SetUp clears any
// store left on this thread, and TearDown closes the holder before the reset so no handle outlives
// the test.
class SettingsStore : public testing::Test {
public:
    void SetUp() override { reset_for_tests(); }
    void TearDown() override {
        release_holder();
        reset_for_tests();
    }

    // Sibling files of the settings file: the backup, the temporary file a save writes first, and
    // the copy kept of a file that could not be parsed.
    std::string bak() const { return path + ".bak"; }
    std::string tmp() const { return path + ".tmp"; }
    std::string unreadable() const { return path + ".unreadable"; }
    std::string read(const std::string& file) const { return tests::read_file(file); }
    void write(const std::string& file, std::string_view bytes) const { ASSERT_TRUE(tests::write_file(file, bytes)); }
    // The exact bytes a save writes for a record, so a file can be compared with the settings it
    // must hold.
    static std::string file_of(const Settings& s) { return s.to_json(); }

    // A committed edit; `change` fills it.
    static void commit(const std::function<void(SettingsEdit&)>& change) {
        // A default SettingsEdit needs a store on this thread and is fatal without one; update
        // then commits it to that store.
        SettingsEdit edit;
        change(edit);
        update(std::move(edit));
    }

    void release_holder() {
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        holder = INVALID_HANDLE_VALUE;
    }

    tests::TempDir dir;
    // path is built from dir, so dir must stay declared above it for the member initialisation
    // order.
    const std::string path = dir.file("settings.json");
    tests::LogCapture log;
    HANDLE holder = INVALID_HANDLE_VALUE;
};

// ---- The start-up load ----

struct StartupCase {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> backup;
    // Expected lines; "{file}", "{bak}" and "{unreadable}" stand for the paths.
    std::vector<LoggedLine> lines;
    // Applied to the defaults to give the settings that init must end with.
    std::function<void(Settings&)> change;
};

TEST_F(SettingsStore, StartupLoadChoosesFileBackupOrDefaults) {
    // The messages that the strict and lenient parses give for the bad settings below.
    const std::string out_of_range = "The value 25 is out of range for RowCount.";
    const std::string huge_scale = "The value Infinity is out of range for TaskbarScale.";
    const std::string bad_file = R"({"RowCount": 25, "ShowClock": false})";
    const std::string backup = R"({"Theme": "From backup"})";
    const auto from_backup = [](Settings& s) { s.theme = "From backup"; };
    // In the bad-setting cases the strict parse fails, the file is kept as the unreadable copy and
    // then read leniently: each bad setting is skipped with a warning, and the backup is not used,
    // so ShowClock false survives RowCount 25. A file that is no object, or has more after a NUL,
    // gives way to the backup or, without one, to the defaults. A good file logs nothing, and a
    // number past the double range is reported as Infinity.
    const StartupCase cases[] = {
        {"no file, no backup", std::nullopt, std::nullopt,
         {{logging::info, "SettingsManager: Using default settings"}}, [](Settings&) {}},
        {"no file, a good backup", std::nullopt, backup,
         {{logging::info, "SettingsManager: Using the last good settings from {bak}"}}, from_backup},
        {"no file, a bad backup", std::nullopt, bad_file,
         {{logging::info, "SettingsManager: Using default settings"}}, [](Settings&) {}},
        {"a good file", R"({"ShowClock": false})", backup, {}, [](Settings& s) { s.show_clock = false; }},
        {"a file with a bad setting", bad_file, backup,
         {{logging::error, "SettingsManager: Error loading settings file: " + out_of_range},
          {logging::info, "SettingsManager: Kept the unreadable settings file as {unreadable}"},
          {logging::warning, "SettingsManager: Ignored a setting: " + out_of_range}},
         [](Settings& s) { s.show_clock = false; }},
        {"a file with a number beyond the double range", R"({"TaskbarScale": 1e400, "ShowClock": false})", backup,
         {{logging::error, "SettingsManager: Error loading settings file: " + huge_scale},
          {logging::info, "SettingsManager: Kept the unreadable settings file as {unreadable}"},
          {logging::warning, "SettingsManager: Ignored a setting: " + huge_scale}},
         [](Settings& s) { s.show_clock = false; }},
        {"a file that is no object, a good backup", "[1, 2]", backup,
         {{logging::error,
           "SettingsManager: Error loading settings file: The JSON value could not be converted to "
           "Tallowin.Utilities.Settings. Path: $."},
          {logging::info, "SettingsManager: Kept the unreadable settings file as {unreadable}"},
          {logging::info, "SettingsManager: Using the last good settings from {bak}"}},
         from_backup},
        {"a file that is no object, no backup", "null", std::nullopt,
         {{logging::error, "SettingsManager: Error loading settings file: Object reference not set to an instance of an object."},
          {logging::info, "SettingsManager: Kept the unreadable settings file as {unreadable}"},
          {logging::info, "SettingsManager: Using default settings"}},
         [](Settings&) {}},
        {"a file with more after a NUL, a good backup", "{\"ShowClock\": false}\0{\"ShowClock\": true}"s, backup,
         {{logging::error, "SettingsManager: Error loading settings file: Unexpected NUL character at line 1 column 21"},
          {logging::info, "SettingsManager: Kept the unreadable settings file as {unreadable}"},
          {logging::info, "SettingsManager: Using the last good settings from {bak}"}},
         from_backup},
        {"a UTF-16 file", "\xFF\xFE{\0\"\0T\0h\0e\0m\0e\0\"\0:\0\"\0x\0\"\0}\0"s, std::nullopt, {},
         [](Settings& s) { s.theme = "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // init runs once per thread, so each case resets the store and removes the files the last
        // case left.
        reset_for_tests();
        for (const auto& file : {path, bak(), unreadable()}) DeleteFileW(tlx::to_wide(file).c_str());
        if (c.file) write(path, *c.file);
        if (c.backup) write(bak(), *c.backup);
        log.clear();

        init(path);

        Settings expected = Settings::defaults();
        c.change(expected);
        EXPECT_EQ(get(), expected);
        std::vector<LoggedLine> lines = c.lines;
        // Puts the real paths in place of the placeholders before comparing the log.
        for (auto& line : lines) {
            for (const auto& [name, value] : {std::pair{"{bak}", bak()}, {"{unreadable}", unreadable()}}) {
                if (const auto at = line.text.find(name); at != std::string::npos)
                    line.text.replace(at, std::string_view(name).size(), value);
            }
        }
        EXPECT_EQ(log.lines(), lines);
        // Nothing is written but the unreadable copy, which keeps the bad file.
        EXPECT_EQ(tests::file_exists(path), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(read(path), *c.file);
        }
        if (c.backup) {
            EXPECT_EQ(read(bak()), *c.backup);
        }
        // An unreadable copy exists exactly when the first expected line is an error, and it holds
        // the file's bytes unchanged.
        const bool kept = !c.lines.empty() && c.lines[0].level == logging::error;
        EXPECT_EQ(tests::file_exists(unreadable()), kept);
        if (kept) {
            EXPECT_EQ(read(unreadable()), *c.file);
        }
    }
}

// A settings file beyond the bound (one of 100 MiB took minutes to read)
// is refused unread, with one line that says why, and treated as an
// unreadable file: the start runs on the backup, and the first save keeps
// the user's file as the unreadable copy before it writes its own.
TEST_F(SettingsStore, AFileBeyondTheBoundIsRefusedUnreadAndKept) {
    const std::string backup = R"({"Theme": "From backup"})";
    // Pads the 20-byte file with spaces after its opening brace to exactly size bytes, so
    // padded(max_file_bytes + 1) is one byte over the bound and still valid JSON.
    const auto padded = [](std::uint64_t size) {
        std::string text = R"({"ShowClock": false})";
        text.insert(1, size - text.size(), ' ');
        return text;
    };
    struct Case {
        const char* name;
        std::string file;
        bool refused;
    };
    const Case cases[] = {
        {"one byte beyond", padded(max_file_bytes + 1), true},
        {"at the bound", padded(max_file_bytes), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_for_tests();
        for (const auto& file : {path, bak(), unreadable()}) DeleteFileW(tlx::to_wide(file).c_str());
        write(path, c.file);
        write(bak(), backup);
        log.clear();

        init(path);

        // At the bound the file is read whole and logs nothing.
        if (!c.refused) {
            EXPECT_FALSE(get().show_clock);
            EXPECT_EQ(log.lines(), std::vector<LoggedLine>{});
            continue;
        }
        EXPECT_EQ(get().theme, "From backup");
        EXPECT_TRUE(get().show_clock) << "nothing of the file was taken";
        EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                                   {logging::error, "SettingsManager: Error loading settings file: " + path +
                                                        " is larger than 1048576 bytes"},
                                   {logging::info, "SettingsManager: Using the last good settings from " + bak()}}));
        EXPECT_EQ(read(path), c.file) << "the start writes nothing";
        log.clear();

        // The first save copies the refused file to the unreadable copy before replacing it, and
        // it leaves the backup as it was.
        commit([](SettingsEdit& e) { e.set_row_count(2); });
        EXPECT_EQ(read(unreadable()), c.file);
        EXPECT_EQ(read(bak()), backup);
        EXPECT_EQ(read(path), file_of(get()));
        EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                                   {logging::info, "SettingsManager: Kept the unreadable settings file as " + unreadable()}}));
    }

    // A sparse file of a terabyte is refused as fast: nothing of it is read.
    reset_for_tests();
    DeleteFileW(tlx::to_wide(path).c_str());
    // The backup written by the last case is still in place, so reaching it shows the terabyte
    // file was refused by its size alone.
    if (!tests::make_sparse_file(path, std::uint64_t{1} << 40))
        GTEST_SKIP() << "this file system cannot hold a sparse file of a terabyte";
    init(path);
    EXPECT_EQ(get().theme, "From backup");
}

// A text beyond its setting's longest (a clock format of a million
// characters in a file of a megabyte) is refused alone: the file is kept as
// the unreadable copy, the rest of it is read, and one line names the text.
TEST_F(SettingsStore, ATextBeyondItsLongestIsRefusedAloneAndTheFileKept) {
    // ASSERT_LE keeps the whole file within the size bound, so the refusal comes from the text
    // limit of ClockFormat, not from the file size.
    const std::string file = R"({"ShowClock": false, "ClockFormat": ")" + std::string(1000000, 'h') + R"("})";
    ASSERT_LE(file.size(), max_file_bytes);
    write(path, file);
    init(path);
    EXPECT_FALSE(get().show_clock);
    // Only ClockFormat falls back to its default; the file's other settings are taken.
    EXPECT_EQ(get().clock_format, Settings::defaults().clock_format);
    const std::string message = "The text of ClockFormat is longer than 255 characters.";
    EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                               {logging::error, "SettingsManager: Error loading settings file: " + message},
                               {logging::info, "SettingsManager: Kept the unreadable settings file as " + unreadable()},
                               {logging::warning, "SettingsManager: Ignored a setting: " + message}}));
    EXPECT_EQ(read(unreadable()), file);
    commit([](SettingsEdit& e) { e.set_row_count(2); });
    // The long text never entered the record, so the save writes a file of ordinary size.
    EXPECT_LT(read(path).size(), 4096u) << "the next save writes a file of the usual size";
}

// A folder in the file's place makes the read fail with a system error, logged with its message
// and code; the start then runs on the backup.
TEST_F(SettingsStore, AFileThatCannotBeReadIsAnErrorAndTheBackupServes) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(path).c_str(), nullptr));
    write(bak(), R"({"ShowClock": false})");
    init(path);
    EXPECT_FALSE(get().show_clock);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, logging::error);
    EXPECT_TRUE(lines[0].text.starts_with("SettingsManager: Error loading settings file: ")) << lines[0].text;
    EXPECT_TRUE(lines[0].text.ends_with(")")) << "the system's message and code: " << lines[0].text;
    EXPECT_EQ(lines[1].text, "SettingsManager: Using the last good settings from " + bak());
}

// Another program holds the settings file for a moment (an antivirus
// scanning it): opened without sharing reads, or with its bytes locked.
struct Holder {
    const char* name;
    // Opens the file in its own way and returns the handle, or INVALID_HANDLE_VALUE when it
    // cannot.
    HANDLE (*hold)(const std::string& path);
};

// Lets gtest print a parameter by its name.
void PrintTo(const Holder& holder, std::ostream* out) {
    *out << holder.name;
}

// A share mode of 0 refuses every other open of the file while this handle lives.
HANDLE open_unshared(const std::string& path) {
    return CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

HANDLE open_locked(const std::string& path) {
    HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED whole{};
    // Shares reading and writing but takes an exclusive lock over the whole byte range, with both
    // length halves at MAXDWORD; LOCKFILE_FAIL_IMMEDIATELY makes a busy lock fail instead of
    // waiting, and then the handle is closed so the caller sees INVALID_HANDLE_VALUE.
    if (file != INVALID_HANDLE_VALUE &&
        !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Runs each test once per Holder, so a file opened without sharing and a locked file must take the
// same paths.
class HeldSettingsFile : public SettingsStore, public testing::WithParamInterface<Holder> {
protected:
    // Writes the file and its backup (none when empty) and lets the holder
    // take the file.
    void hold(const std::string& file = users_file, const std::string& backup = R"({"Theme": "From backup"})") {
        write(path, file);
        // The backup is removed first, so an empty backup argument leaves none.
        DeleteFileW(tlx::to_wide(bak()).c_str());
        if (!backup.empty()) write(bak(), backup);
        holder = GetParam().hold(path);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        log.clear();
    }
    // Whether the holder keeps a reader out, as it does on Windows.
    bool keeps_readers_out() const { return tests::read_file(path).empty(); }

    static inline const std::string users_file = R"({"ShowClock": false})";
};

// Wine takes byte-range locks but does not refuse reads of locked bytes.
constexpr const char* locks_not_enforced = "the system does not refuse reads of locked bytes (Wine)";

TEST_P(HeldSettingsFile, IsReadWhenItIsFreeAgain) {
    // The hold ends at the first or at the fourth pause; with four pauses allowed, the load must
    // succeed in both.
    for (const int free_after : {1, 4}) {
        SCOPED_TRACE("free after " + std::to_string(free_after));
        hold();
        if (!keeps_readers_out()) GTEST_SKIP() << locks_not_enforced;

        int pauses = 0;
        // The second argument bounds the pauses between read attempts and runs the function at
        // each one; here the function ends the hold.
        const StartupLoad loaded = load_at_startup(path, {4, [&] {
                                                             if (++pauses == free_after) release_holder();
                                                         }});

        EXPECT_FALSE(loaded.settings.show_clock) << "the file was read";
        EXPECT_EQ(loaded.settings.theme, Settings::defaults().theme);
        // The file was read in the end, so it is the one a save may copy to the backup.
        EXPECT_EQ(loaded.backup_rule, BackupRule::KeepGoodFile);
        EXPECT_EQ(pauses, free_after);
        EXPECT_EQ(log.lines(), std::vector<LoggedLine>{});
        release_holder();
    }
}

// Held through all three pauses, the load gives up, logs the failure and runs on the backup;
// KeepUnreadFile records that the file on disk was never read.
TEST_P(HeldSettingsFile, HeldPastTheRetriesFallsBackToTheBackup) {
    hold();
    if (!keeps_readers_out()) GTEST_SKIP() << locks_not_enforced;

    int pauses = 0;
    const StartupLoad loaded = load_at_startup(path, {3, [&] { ++pauses; }});

    EXPECT_EQ(loaded.settings.theme, "From backup");
    EXPECT_EQ(loaded.backup_rule, BackupRule::KeepUnreadFile);
    EXPECT_EQ(pauses, 3);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, logging::error);
    EXPECT_TRUE(lines[0].text.starts_with("SettingsManager: Error loading settings file: ")) << lines[0].text;
    EXPECT_EQ(lines[1].text, "SettingsManager: Using the last good settings from " + bak());
}

// The program ran on the backup or the defaults; the user's file is read
// again only by the next run. Until then no save may lose it.
TEST_P(HeldSettingsFile, SavesAfterAFallbackKeepTheUsersFileAsTheBackup) {
    // Runs once after a fallback to the backup and once after a fallback to the defaults.
    for (const bool with_backup : {true, false}) {
        SCOPED_TRACE(with_backup ? "ran on the backup" : "ran on the defaults");
        reset_for_tests();
        // An empty backup makes hold delete it, so the start falls back to the defaults.
        hold(users_file, with_backup ? R"({"Theme": "From backup"})" : "");
        if (!keeps_readers_out()) GTEST_SKIP() << locks_not_enforced;
        // Two pauses with nothing ending the hold, so the start must fall back.
        init(path, {2, [] {}});
        EXPECT_EQ(get().theme, with_backup ? "From backup" : Settings::defaults().theme);
        release_holder();

        // Every save of this run keeps the unread user's file as the backup, never a file that a
        // save wrote.
        for (const int rows : {2, 3, 4}) {
            commit([&](SettingsEdit& e) { e.set_row_count(rows); });
            EXPECT_EQ(read(path), file_of(get())) << rows;
            EXPECT_EQ(read(bak()), users_file) << "after the save of " << rows << " rows";
        }

        // The next run reads its own file, and the backup follows the saves again.
        reset_for_tests();
        init(path, {2, [] {}});
        const std::string last = read(path);
        commit([](SettingsEdit& e) { e.set_row_count(5); });
        EXPECT_EQ(read(bak()), last);
    }
}

TEST_P(HeldSettingsFile, AFirstSaveWhileStillHeldLosesNothing) {
    hold();
    if (!keeps_readers_out()) GTEST_SKIP() << locks_not_enforced;
    init(path, {2, [] {}});
    // The file cannot be replaced while it is held: the save fails and the
    // next one, when the file is free, still keeps it.
    commit([](SettingsEdit& e) { e.set_row_count(2); });
    release_holder();
    // The failed save left the user's file untouched.
    ASSERT_EQ(read(path), users_file);
    commit([](SettingsEdit& e) { e.set_row_count(3); });
    commit([](SettingsEdit& e) { e.set_row_count(4); });
    EXPECT_EQ(read(bak()), users_file);
    EXPECT_EQ(read(path), file_of(get()));
}

// The held file could not be parsed at the start; the first save after the hold ends finds that it
// fails the strict parse and keeps it as the unreadable copy, while the backup stays. Only one
// Kept line appears over the two saves.
TEST_P(HeldSettingsFile, AnUnreadFileThatFailsTheStrictParseIsKeptAsTheUnreadableCopy) {
    const std::string bad_file = R"({"RowCount": 25, "ShowClock": false})";
    const std::string backup = R"({"Theme": "From backup"})";
    hold(bad_file, backup);
    if (!keeps_readers_out()) GTEST_SKIP() << locks_not_enforced;
    init(path, {2, [] {}});
    release_holder();
    log.clear();

    commit([](SettingsEdit& e) { e.set_row_count(2); });
    commit([](SettingsEdit& e) { e.set_row_count(3); });

    EXPECT_EQ(read(unreadable()), bad_file);
    EXPECT_EQ(read(bak()), backup);
    EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                               {logging::info, "SettingsManager: Kept the unreadable settings file as " + unreadable()}}));
}

// Names each instance after its holder in the test names that gtest prints.
INSTANTIATE_TEST_SUITE_P(Holders, HeldSettingsFile,
                         testing::Values(Holder{"OpenedWithoutSharing", open_unshared}, Holder{"Locked", open_locked}),
                         [](const testing::TestParamInfo<Holder>& info) { return std::string(info.param.name); });

// Programs that read a file for a moment (an editor, a backup, a virus
// scanner) keep it from being replaced while they have it open, also when
// they share reading and writing, as the C runtime's fopen does.
HANDLE open_as_a_reader(const std::string& path) {
    // Shares reading and writing but not deletion, so the file cannot be replaced while this
    // handle is open.
    return CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A setting changed while another program reads the file (a tray icon
// dragged while a backup reads it) is in the file once the reader lets go.
TEST_F(SettingsStore, ASaveWaitsForAProgramThatHasTheFileOpen) {
    // Covers a plain reader as well as the two holders of the start-up tests.
    const Holder holders[] = {{"a reader", open_as_a_reader}, {"opened without sharing", open_unshared},
                              {"locked", open_locked}};
    for (const Holder& h : holders) {
        for (const int free_after : {1, 4}) {
            SCOPED_TRACE(std::string(h.name) + ", free after " + std::to_string(free_after));
            reset_for_tests();
            write(path, file_of(Settings::defaults()));
            int pauses = 0;
            // The pause count given to init also bounds the waits of a save: the hold ends at the
            // first or fourth pause, and the save then goes through.
            init(path, {4, [&] {
                             if (++pauses == free_after) release_holder();
                         }});
            std::vector<std::string> told;
            set_save_error_handler([&](const std::string& message) { told.push_back(message); });
            // The hold starts after init, so only the save meets it.
            holder = h.hold(path);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
            log.clear();

            commit([](SettingsEdit& e) { e.set_row_count(3); });

            EXPECT_EQ(read(path), file_of(get())) << "the change is in the file";
            EXPECT_EQ(pauses, free_after);
            // A save that succeeds after waiting logs nothing and does not call the error handler.
            EXPECT_EQ(log.lines(), std::vector<LoggedLine>{});
            EXPECT_EQ(told, std::vector<std::string>{});
            release_holder();
        }
    }
}

// Only a file held by another program is retried: a missing file and a folder in its place fall
// back to the backup without a single pause.
TEST_F(SettingsStore, OtherReadFailuresAreNotRetried) {
    write(bak(), R"({"Theme": "From backup"})");
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in the file's place" : "no file");
        if (folder) {
            ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(path).c_str(), nullptr));
        }
        int pauses = 0;
        const StartupLoad loaded = load_at_startup(path, {3, [&] { ++pauses; }});
        EXPECT_EQ(loaded.settings.theme, "From backup");
        EXPECT_EQ(pauses, 0);
        // A file that is there but cannot be read is still the user's.
        EXPECT_EQ(loaded.backup_rule, folder ? BackupRule::KeepUnreadFile : BackupRule::KeepGoodFile);
    }
}

// The unreadable copy's path is a folder, so keeping the copy fails and is logged, yet the file is
// still read leniently: ShowClock is taken and Edge "top" is skipped with a warning.
TEST_F(SettingsStore, AFailedUnreadableCopyIsLoggedAndTheFileStillReadLeniently) {
    write(path, R"({"ShowClock": false, "Edge": "top"})");
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(unreadable()).c_str(), nullptr));
    init(path);
    EXPECT_FALSE(get().show_clock);
    const auto lines = log.lines();
    // The first of the three lines is not checked here.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].level, logging::error);
    EXPECT_TRUE(lines[1].text.starts_with("SettingsManager: Unable to keep a copy of the settings file: "))
        << lines[1].text;
    EXPECT_EQ(lines[2].text, "SettingsManager: Ignored a setting: The JSON value could not be converted to "
                             "Tallowin.Utilities.AppBarEdge. Path: $.Edge");
}

// A file that passes the strict parse but holds a legacy key is rewritten by init in the current
// form: MiddleMouseToClose true becomes TaskMiddleClickAction CloseTask, the unknown key is
// dropped, and the old bytes move to the backup, all without a log line.
TEST_F(SettingsStore, ALegacyKeyRewritesTheFileAtOnce) {
    const std::string legacy = R"({"MiddleMouseToClose": true, "Unknown": 1, "ShowClock": false})";
    write(path, legacy);
    init(path);
    Settings expected = Settings::defaults();
    expected.task_middle_click_action = TaskMiddleClickOption::CloseTask;
    expected.show_clock = false;
    const std::string rewritten = read(path);
    EXPECT_EQ(rewritten, file_of(expected));
    EXPECT_EQ(rewritten.find("MiddleMouseToClose"), std::string::npos);
    EXPECT_EQ(rewritten.find("Unknown"), std::string::npos);
    EXPECT_EQ(read(bak()), legacy) << "the legacy file passed the strict parse, so it is the backup";
    EXPECT_TRUE(log.lines().empty());
}

// When the file also fails the strict parse, init still honours the legacy key but writes nothing:
// the file stays as it was and no backup is made.
TEST_F(SettingsStore, AFileReadLenientlyIsNotRewrittenEvenWithALegacyKey) {
    const std::string bad = R"({"MiddleMouseToClose": true, "RowCount": 0})";
    write(path, bad);
    init(path);
    EXPECT_EQ(get().task_middle_click_action, TaskMiddleClickOption::CloseTask);
    EXPECT_EQ(read(path), bad);
    EXPECT_FALSE(tests::file_exists(bak()));
}

// Later init calls on the same thread, with or without a path, change neither the settings nor the
// path, even though the file has changed on disk.
TEST_F(SettingsStore, InitRunsOncePerThread) {
    init(path);
    write(path, R"({"ShowClock": false})");
    init(path);
    init();
    EXPECT_TRUE(get().show_clock);
    EXPECT_EQ(settings_path(), path);
}

// ---- Updates and subscribers ----

TEST_F(SettingsStore, SubscribersAreCalledPerCodeInOrderAfterTheFileIsSaved) {
    init(path);
    std::vector<std::string> calls;
    // Builds a subscriber that records its name and the index of each id it receives.
    const auto subscriber = [&](const char* name) {
        // name is copied because the outer lambda's parameter is gone by the time the subscriber
        // runs; calls is taken by reference.
        return [&, name](SettingId id) {
            calls.push_back(name + std::to_string(setting_index(id)));
            // The file and the store hold the new settings already.
            EXPECT_EQ(read(path), file_of(get()));
            EXPECT_EQ(get().theme, "System");
        };
    };
    // Tokens are handed out from 1 upward.
    EXPECT_EQ(subscribe(subscriber("A")), 1u);
    EXPECT_EQ(subscribe(subscriber("B")), 2u);
    commit([](SettingsEdit& e) {
        e.set_show_clock(false);
        e.set_theme("System");
    });
    // Delivery goes id by id in edit order and, for each id, to every subscriber in subscription
    // order: ShowClock, index 3, reaches A and B before Theme, index 1.
    EXPECT_EQ(calls, (std::vector<std::string>{"A3", "B3", "A1", "B1"}));
    EXPECT_FALSE(get().show_clock);
    EXPECT_TRUE(theme_is_system());
    // The temporary file the save writes through is gone once the save completes.
    EXPECT_FALSE(tests::file_exists(tmp()));
    EXPECT_EQ(log.lines().size(), 1u) << "only the start-up line";
}

TEST_F(SettingsStore, AnEditWithoutChangesWritesNothingAndCallsNobody) {
    init(path);
    int calls = 0;
    subscribe([&](SettingId) { ++calls; });
    // No call here changes anything: true and 1 equal the defaults, 99 is out of range, and the
    // theme is the default one, so update writes no file, not even a first one, and calls nobody.
    commit([](SettingsEdit& e) {
        e.set_show_clock(true);
        e.set_row_count(1);
        e.set_row_count(99);
        e.set_theme("Windows 95-98");
    });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(tests::file_exists(path));
    EXPECT_FALSE(tests::file_exists(tmp()));
}

TEST_F(SettingsStore, AListSetTwiceIsDeliveredTwice) {
    init(path);
    std::vector<SettingId> a, b;
    subscribe([&](SettingId id) { a.push_back(id); });
    subscribe([&](SettingId id) { b.push_back(id); });
    // List setters record every call, so the same list set twice reaches each subscriber twice.
    commit([](SettingsEdit& e) {
        e.set_desktop_rules({"x"});
        e.set_desktop_rules({"x"});
    });
    const std::vector<SettingId> twice{SettingId::DesktopRules, SettingId::DesktopRules};
    EXPECT_EQ(a, twice);
    EXPECT_EQ(b, twice);
}

TEST_F(SettingsStore, SubscriptionsMadeOrEndedDuringACallApplyFromTheNextUpdate) {
    init(path);
    std::vector<std::string> calls;
    // self is captured by reference and assigned before any update runs, so the subscriber can end
    // its own subscription.
    std::uint64_t self = 0;
    self = subscribe([&](SettingId id) {
        calls.push_back("self" + std::to_string(setting_index(id)));
        // Ending the subscription inside the call takes effect from the next update, so this
        // subscriber still gets the second id of this one.
        unsubscribe(self);
    });
    bool added = false;
    subscribe([&](SettingId id) {
        calls.push_back("adder" + std::to_string(setting_index(id)));
        if (!added) {
            added = true;
            // Tokens keep rising, so the third subscription gets 3; it receives nothing from the
            // update in progress.
            EXPECT_EQ(subscribe([&](SettingId later) { calls.push_back("late" + std::to_string(setting_index(later))); }),
                      3u);
        }
    });
    commit([](SettingsEdit& e) {
        e.set_show_clock(false);
        e.set_auto_hide(true);
    });
    // AutoHide is index 31 and LockTaskbar index 32.
    EXPECT_EQ(calls, (std::vector<std::string>{"self3", "adder3", "self31", "adder31"}));
    calls.clear();
    commit([](SettingsEdit& e) { e.set_lock_taskbar(true); });
    EXPECT_EQ(calls, (std::vector<std::string>{"adder32", "late32"}));
}

TEST_F(SettingsStore, ANestedUpdateIsDeliveredBeforeTheOuterOneGoesOn) {
    init(path);
    std::vector<std::string> calls;
    // The flag keeps the nested update from starting again when it reaches A itself.
    bool nested = false;
    subscribe([&](SettingId id) {
        calls.push_back("A" + std::to_string(setting_index(id)));
        if (!nested) {
            nested = true;
            commit([](SettingsEdit& e) { e.set_edge(AppBarEdge::Top); });
        }
    });
    subscribe([&](SettingId id) { calls.push_back("B" + std::to_string(setting_index(id))); });
    commit([](SettingsEdit& e) {
        e.set_show_clock(false);
        e.set_theme("System");
    });
    // The nested Edge update, index 21, goes to every subscriber before B receives ShowClock from
    // the outer one, which then goes on with Theme.
    EXPECT_EQ(calls, (std::vector<std::string>{"A3", "A21", "B21", "B3", "A1", "B1"}));
    const Settings now = get();
    EXPECT_EQ(now.edge, AppBarEdge::Top);
    EXPECT_FALSE(now.show_clock);
    // The file ends with both updates in it.
    EXPECT_EQ(read(path), file_of(now));
}

TEST_F(SettingsStore, UnknownTokensChangeNothing) {
    // Unsubscribing needs no store and ignores tokens it never handed out, including 0.
    unsubscribe(1);  // no store yet
    init(path);
    int calls = 0;
    const auto token = subscribe([&](SettingId) { ++calls; });
    unsubscribe(token + 1);
    unsubscribe(0);
    commit([](SettingsEdit& e) { e.set_auto_hide(true); });
    EXPECT_EQ(calls, 1);
    unsubscribe(token);
    commit([](SettingsEdit& e) { e.set_auto_hide(false); });
    EXPECT_EQ(calls, 1);
}

TEST_F(SettingsStore, ThemeIsSystemLooksAtTheFirstSixBytes) {
    init(path);
    // Only an exact, case-sensitive "System" prefix counts; anything shorter, or with a leading
    // space, does not.
    const std::pair<const char*, bool> cases[] = {
        {"System", true}, {"System Vista", true}, {"SystemX", true}, {"system", false},
        {"Syste", false}, {"", false},            {" System", false},
    };
    for (const auto& [theme, expected] : cases) {
        // Each theme differs from the one before, so every commit is a real change.
        commit([&](SettingsEdit& e) { e.set_theme(theme); });
        EXPECT_EQ(theme_is_system(), expected) << theme;
    }
}

// ---- Misuse ----

TEST_F(SettingsStore, OperationsWithoutAStoreAreFatal) {
    // Every reading or changing operation needs a store on this thread and ends in the
    // not_initialised error without one.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"get", [] { (void)get(); }},
        {"with", [] { (void)with([](const Settings& s) { return s.row_count; }); }},
        {"read_edge", [] { (void)read_edge(); }},
        {"edit", [] { SettingsEdit edit; }},
        {"subscribe", [] { (void)subscribe([](SettingId) {}); }},
        {"update", [] {
             // Building an edit over given settings needs no store, as the last lines of the test
             // show.
             SettingsEdit edit(Settings::defaults());
             edit.set_auto_hide(true);
             update(std::move(edit));
         }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FATAL_ERROR(operation(), not_initialised);
    }
    // These need no store.
    unsubscribe(1);
    set_save_error_handler([](const std::string&) {});
    // An edit with no change needs no store either.
    update(SettingsEdit(Settings::defaults()));
}

TEST_F(SettingsStore, ChangingTheStoreWhileReadingIsFatal) {
    init(path);
    // While with() runs its reader the store is in use, and each of these changes ends in the
    // in_use error.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"subscribe", [] { (void)subscribe([](SettingId) {}); }},
        {"unsubscribe", [] { unsubscribe(1); }},
        {"update", [] { commit([](SettingsEdit& e) { e.set_auto_hide(true); }); }},
    };
    for (const auto& [name, operation] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FATAL_ERROR(with([&](const Settings&) {
                               operation();
                               return 0;
                           }),
                           in_use);
    }
    // Reading inside a reader and an empty update are fine, and the store is
    // free again afterwards.
    EXPECT_EQ(with([](const Settings&) {
                  // Reading inside the reader and an update with no change are allowed; the inner
                  // with returns the default row count, 1.
                  update(SettingsEdit(get()));
                  return with([](const Settings& inner) { return inner.row_count; });
              }),
              1);
    commit([](SettingsEdit& e) { e.set_auto_hide(true); });
    EXPECT_TRUE(get().auto_hide);
}

// Each thread has its own store: the other thread's get is fatal until it runs its own init on its
// own file, and it then sees the default auto_hide false while this thread's store goes on
// unchanged.
TEST_F(SettingsStore, EachThreadHasItsOwnStoreReleasedWhenTheThreadEnds) {
    init(path);
    struct Flag {
        bool* released;
        ~Flag() { *released = true; }
    };
    bool released = false;
    std::string other_error;
    bool other_auto_hide = true;
    std::thread other([&] {
        try {
            (void)get();
        } catch (const tests::FatalErrorRaised& e) {
            other_error = e.what();
        }
        init(dir.file("other.json"));
        other_auto_hide = get().auto_hide;
        auto flag = std::make_shared<Flag>(Flag{&released});
        subscribe([flag](SettingId) {});
    });
    other.join();
    EXPECT_EQ(other_error, not_initialised);
    EXPECT_FALSE(other_auto_hide);
    EXPECT_TRUE(released) << "the other thread's subscribers went with it";
    commit([](SettingsEdit& e) { e.set_auto_hide(true); });
    EXPECT_TRUE(get().auto_hide);
}

// ---- Saving ----

TEST_F(SettingsStore, TheBackupKeepsTheLastFileThatPassedTheStrictParse) {
    init(path);
    // No file yet: the save creates it and makes no backup.
    commit([](SettingsEdit& e) { e.set_row_count(2); });
    const std::string first = read(path);
    EXPECT_EQ(first, file_of(get()));
    EXPECT_FALSE(tests::file_exists(bak()));

    // A good file becomes the backup.
    commit([](SettingsEdit& e) { e.set_row_count(3); });
    // The first file passed the strict parse, so the second save moved it to the backup.
    EXPECT_EQ(read(bak()), first);
    EXPECT_EQ(read(path), file_of(get()));

    // A file that fails the strict parse is not copied over the backup.
    write(path, R"({"RowCount": 99})");
    commit([](SettingsEdit& e) { e.set_row_count(4); });
    EXPECT_EQ(read(bak()), first);
    // The save that refused the hand-written file as the backup still replaced it.
    EXPECT_EQ(get().row_count, 4);
    EXPECT_EQ(read(path), file_of(get()));
}

// What a power cut or a full disk leaves of a file (nothing, its first
// half, zeros, bytes of no text) costs neither the last good settings nor
// the damaged bytes: the start runs on the backup and keeps the file as the
// unreadable copy, and the saves that follow keep the backup.
TEST_F(SettingsStore, ADamagedFileCostsNeitherTheBackupNorItsBytes) {
    // good is the backup's content and newer the file that would have followed it, so no damaged
    // copy of newer may beat good.
    Settings good = Settings::defaults();
    good.theme = "Kept";
    good.row_count = 3;
    const std::string backup_file = file_of(good);
    Settings newer = good;
    newer.show_clock = false;
    const std::string newer_file = file_of(newer);
    // The damaged contents: nothing, the first half of newer's file, zeros of the same length, and
    // the bytes of the "no text" case.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut in half", newer_file.substr(0, newer_file.size() / 2)},
        {"zeros", std::string(newer_file.size(), '\0')},
        {"no text", "\xFF\xD8\xFF\xE0\x00\x10JFIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_for_tests();
        // Only the unreadable copy is cleared between cases; the file and the backup are written
        // anew.
        DeleteFileW(tlx::to_wide(unreadable()).c_str());
        write(path, c.bytes);
        write(bak(), backup_file);

        init(path);
        EXPECT_EQ(get(), good);
        // The start ran on the backup and kept the damaged bytes as they were.
        EXPECT_EQ(read(unreadable()), c.bytes);

        // The first save replaces the damaged file and keeps the backup; the
        // second makes the first one's file, a good one, the backup.
        commit([](SettingsEdit& e) { e.set_row_count(4); });
        const std::string first = read(path);
        EXPECT_EQ(first, file_of(get()));
        EXPECT_EQ(read(bak()), backup_file);
        commit([](SettingsEdit& e) { e.set_row_count(5); });
        EXPECT_EQ(read(path), file_of(get()));
        EXPECT_EQ(read(bak()), first);
        EXPECT_EQ(read(unreadable()), c.bytes);

        // The next start reads the file the saves wrote.
        reset_for_tests();
        init(path);
        EXPECT_EQ(get().row_count, 5);
        EXPECT_EQ(get().theme, "Kept");
    }
}

// A file the user edited by hand while the program ran, and broke: the save
// that replaces it keeps it as the unreadable copy first, whatever the save
// may keep as the backup, and leaves the backup alone.
TEST_F(SettingsStore, AFileThatFailsTheStrictParseIsKeptBeforeASaveReplacesIt) {
    const std::string good = file_of(Settings::defaults());
    const std::string edited = R"({"ShowClock": false, "RowCount": 25 )";
    // Whatever rule the start left, the broken file is kept as the unreadable copy and the good
    // backup stays, because the broken file fails the strict parse.
    const std::pair<const char*, BackupRule> rules[] = {
        {"a file read at the start", BackupRule::KeepGoodFile},
        {"a file the start could not read", BackupRule::KeepUnreadFile},
        {"the backup holds a file the start could not read", BackupRule::KeepBackup},
    };
    for (const auto& [name, start_rule] : rules) {
        SCOPED_TRACE(name);
        for (const auto& file : {path, bak(), unreadable()}) DeleteFileW(tlx::to_wide(file).c_str());
        write(path, edited);
        write(bak(), good);
        log.clear();

        // A local copy of the rule is passed, so each case starts from its own rule.
        BackupRule rule = start_rule;
        Settings next = Settings::defaults();
        next.row_count = 3;
        // No pauses, and so no function to run at them.
        save_to_file(path, next, rule, {0, nullptr});

        EXPECT_EQ(read(unreadable()), edited);
        EXPECT_EQ(read(bak()), good);
        EXPECT_EQ(read(path), file_of(next));
        EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{
                                   {logging::info, "SettingsManager: Kept the unreadable settings file as " + unreadable()}}));
    }

    // Through the store: a good file read at the start, broken by hand.
    reset_for_tests();
    for (const auto& file : {path, bak(), unreadable()}) DeleteFileW(tlx::to_wide(file).c_str());
    write(path, good);
    init(path);
    // The file is broken after init has read it cleanly, so only the save finds it.
    write(path, edited);
    commit([](SettingsEdit& e) { e.set_row_count(4); });
    EXPECT_EQ(read(unreadable()), edited);
    EXPECT_EQ(read(path), file_of(get()));
}

// When the user's broken file cannot be kept, the save fails and leaves it
// in place: the settings stay in force and the user is told.
TEST_F(SettingsStore, ASaveThatCannotKeepTheUsersFileLeavesIt) {
    const std::string edited = R"({"ShowClock": false, "RowCount": 25 )";
    init(path);
    write(path, edited);
    // A folder at the unreadable copy's path makes keeping the copy fail, so the save stops before
    // it touches the file.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(unreadable()).c_str(), nullptr));
    std::vector<std::string> told;
    set_save_error_handler([&](const std::string& message) { told.push_back(message); });
    log.clear();

    commit([](SettingsEdit& e) { e.set_row_count(4); });

    EXPECT_EQ(read(path), edited);
    EXPECT_EQ(get().row_count, 4);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, logging::error);
    EXPECT_TRUE(lines[0].text.starts_with(
        "SettingsManager: Error saving settings file: Unable to keep a copy of the settings file: "))
        << lines[0].text;
    // The handler is told the same text the log holds.
    EXPECT_EQ(told, std::vector<std::string>{lines[0].text});
}

TEST_F(SettingsStore, SavingCreatesMissingFolders) {
    // Neither folder below the temporary folder exists yet; the save creates them.
    const std::string nested = dir.file("a\\b\\settings.json");
    init(nested);
    commit([](SettingsEdit& e) { e.set_show_clock(false); });
    EXPECT_EQ(read(nested), file_of(get()));
}

// prepare makes the save fail, tmp_stays says whether the temporary file is left with the new
// bytes, and waits is the number of pauses the save must spend.
struct SaveFailure {
    const char* name;
    std::function<void(SettingsStore&)> prepare;
    bool tmp_stays;
    int waits;
};

TEST_F(SettingsStore, AFailedSaveKeepsTheFileAndBackupAndTellsTheHandler) {
    // A folder at the temporary path fails at once with no waits; a handle sharing only reading
    // lets the start read the file but keeps the save from replacing it, so the save spends all
    // three pauses and leaves its temporary file.
    const SaveFailure cases[] = {
        {"the temporary file cannot be created",
         [](SettingsStore& t) { ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(t.tmp()).c_str(), nullptr)); }, false, 0},
        // Another program holds the file open and does not share its removal.
        {"the settings file cannot be replaced",
         [](SettingsStore& t) {
             t.holder = CreateFileW(tlx::to_wide(t.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             ASSERT_NE(t.holder, INVALID_HANDLE_VALUE);
         },
         true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_for_tests();
        // Clears the temporary path, whether the case before left a folder or a file there.
        RemoveDirectoryW(tlx::to_wide(tmp()).c_str());
        DeleteFileW(tlx::to_wide(tmp()).c_str());

        Settings previous = Settings::defaults();
        previous.theme = "Previous";
        const std::string previous_file = file_of(previous);
        write(path, previous_file);
        write(bak(), previous_file);
        // prepare runs before init; the holder shares reading, so the start still reads the file.
        c.prepare(*this);

        int pauses = 0;
        // The same three pauses bound how long the save waits on the holder.
        init(path, {3, [&] { ++pauses; }});
        std::vector<std::string> told;
        set_save_error_handler([&](const std::string& message) { told.push_back(message); });
        std::vector<SettingId> delivered;
        subscribe([&](SettingId id) { delivered.push_back(id); });
        log.clear();

        commit([](SettingsEdit& e) { e.set_theme("Changed"); });

        EXPECT_EQ(read(path), previous_file);
        EXPECT_EQ(read(bak()), previous_file);
        EXPECT_EQ(get().theme, "Changed") << "the new settings stay in force";
        // Subscribers still receive the change after a failed save.
        EXPECT_EQ(delivered, std::vector<SettingId>{SettingId::Theme});
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, logging::error);
        EXPECT_TRUE(lines[0].text.starts_with("SettingsManager: Error saving settings file: ")) << lines[0].text;
        EXPECT_TRUE(lines[0].text.ends_with(")")) << "the system's message and code: " << lines[0].text;
        EXPECT_EQ(told, std::vector<std::string>{lines[0].text});
        if (c.tmp_stays) {
            EXPECT_EQ(read(tmp()), file_of(get()));
        }
        EXPECT_EQ(pauses, c.waits) << "a program's hold is waited for, for as long as the store says; nothing else is";
        release_holder();
    }
}

// Replacing the handler with nullptr removes it, so the failed save is logged after the start-up
// line and nobody else is told.
TEST_F(SettingsStore, WithoutAHandlerAFailedSaveIsOnlyLogged) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(tmp()).c_str(), nullptr));
    init(path);
    set_save_error_handler([](const std::string&) { ADD_FAILURE() << "the handler was replaced"; });
    set_save_error_handler(nullptr);
    commit([](SettingsEdit& e) { e.set_theme("Changed"); });
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[1].text.starts_with("SettingsManager: Error saving settings file: "));
}

}  // namespace
