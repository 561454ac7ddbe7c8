// The journal and layout files: their lines, their durable writes, reads
// that stay bounded whatever lies in the data folder, and the recovery that
// shows only windows of this user that are still the same window of the
// same program and class, also from the copy a fatal error shows.

#include <windows.h>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "app/core/entry.h"
#include "app/core/recovery_files.h"
#include "app/desktops/journal.h"
#include "app/desktops/layout_file.h"
#include "app/presentation/message_box.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktops_fixture.h"
#include "hung_windows.h"
#include "helpers/task_windows_protocol.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace desktops_tests {
namespace {

using virtual_desktops::JournalEntry;
using virtual_desktops::LayoutEntry;

TEST(JournalLines, TheFirstThreeNumbersAndTheClass) {
    struct Case {
        const char* line;
        std::optional<JournalEntry> entry;
    };
    const Case cases[] = {
        {"1 2 3", JournalEntry{1, 2, 3, ""}},
        {"1 2 3 Notepad", JournalEntry{1, 2, 3, "Notepad"}},
        {"word 1 2 3", JournalEntry{1, 2, 3, ""}},
        {"1\t2\xC2\xA0\xE3\x80\x80" "3", JournalEntry{1, 2, 3, ""}},  // no-break and ideographic spaces
        {"+4 + - 5 x6 6 Cls%20A", JournalEntry{4, 5, 6, "Cls A"}},
        {"1 2", std::nullopt},
        {"", std::nullopt},
        {"- + 1 2", std::nullopt},
        {"18446744073709551616 1 2 3", JournalEntry{1, 2, 3, ""}},
        {"18446744073709551615 4294967297 3 C", JournalEntry{18446744073709551615ull, 1, 3, "C"}},
        {"\xFF\xFE 1 2 3", JournalEntry{1, 2, 3, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(virtual_desktops::parse_journal_line(c.line), c.entry) << c.line;
}

TEST(JournalLines, WhatIsWrittenReadsBackTheSame) {
    const std::vector<JournalEntry> entries{
        {0xFFFFFFFF80001234ull, 7, 133'000'000'000'000'000ull, "Class with blanks\tand %25 and \x01"},
        {42, 4294967295u, 0, "Plain"},
        // Every blank the reader splits lines at, also those beyond ASCII:
        // no-break, next-line, ogham, en quad, line and paragraph separators,
        // narrow no-break, medium mathematical and ideographic spaces.
        {43, 8, 9,
         "A\xC2\xA0" "B\xC2\x85" "C\xE1\x9A\x80" "D\xE2\x80\x80" "E\xE2\x80\xA8" "F\xE2\x80\xA9"
         "G\xE2\x80\xAF" "H\xE2\x81\x9F" "I\xE3\x80\x80" "J"},
        // Other characters beyond ASCII stay as they are.
        {44, 8, 9, "Kla\xC3\x9F\xE2\x80\x8B\xF0\x9F\x98\x80"},
    };
    const std::string text = virtual_desktops::format_journal(entries);
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(virtual_desktops::parse_journal(text), entries);
    EXPECT_TRUE(text.starts_with("18446744071562072628 7 133000000000000000 Class%20with%20blanks%09and%20%2525"));
    EXPECT_TRUE(text.ends_with("44 8 9 Kla\xC3\x9F\xE2\x80\x8B\xF0\x9F\x98\x80"));
}

TEST(JournalFile, WrittenThroughATemporaryFileAndDeletedWhenEmpty) {
    tests::TempDir dir;
    const std::string folder = dir.file("data\\nested");
    const std::uint64_t before = virtual_desktops::journal_generation();
    ASSERT_TRUE(virtual_desktops::write_journal_file(folder, {{1, 2, 3, "C"}}).ok());
    EXPECT_EQ(tests::read_file(virtual_desktops::journal_path(folder)), "1 2 3 C");
    EXPECT_FALSE(tests::file_exists(paths::join(folder, "hidden-windows.tmp")));
    EXPECT_EQ(virtual_desktops::journal_generation(), before + 1);
    // A write cut short by a kill left its temporary file: it goes too.
    ASSERT_TRUE(tests::write_file(paths::join(folder, "hidden-windows.tmp"), "1 2"));
    ASSERT_TRUE(virtual_desktops::write_journal_file(folder, {}).ok());
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(folder)));
    EXPECT_FALSE(tests::file_exists(paths::join(folder, "hidden-windows.tmp")));
    ASSERT_TRUE(virtual_desktops::write_journal_file(folder, {}).ok()) << "deleting what is not there succeeds";
    EXPECT_EQ(virtual_desktops::journal_generation(), before + 3);

    virtual_desktops::set_journal_writes_fail(true);
    const auto failed = virtual_desktops::write_journal_file(folder, {{1, 2, 3, "C"}});
    virtual_desktops::set_journal_writes_fail(false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "journal writes disabled for a test");
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(folder)));
}

TEST(JournalFile, AFailedWriteLeavesTheJournalAsItWas) {
    tests::TempDir dir;
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {{1, 2, 3, "C"}}).ok());
    // A folder in the temporary file's place: the write cannot even begin.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("hidden-windows.tmp")).c_str(), nullptr));
    const std::uint64_t before = virtual_desktops::journal_generation();
    const auto failed = virtual_desktops::write_journal_file(dir.path(), {{4, 5, 6, "C"}});
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(virtual_desktops::journal_generation(), before);
    EXPECT_EQ(tests::read_file(virtual_desktops::journal_path(dir.path())), "1 2 3 C");
}

// A file of `size` bytes that starts with `head`, made without writing the
// rest (the file system keeps the tail sparse).
void make_large_file(const std::string& path, std::string_view head, std::uint64_t size) {
    ASSERT_TRUE(tests::write_file(path, head));
    HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

TEST(BoundedReads, AHugeFileIsReadOnlyUpToTheLimit) {
    tests::TempDir dir;
    const std::string path = dir.file("huge");
    make_large_file(path, "1 2 3 C\r\n4 5 6 D\r\n", 1ull << 30);
    const auto prefix = virtual_desktops::read_prefix(path, 4096);
    ASSERT_TRUE(prefix.ok());
    EXPECT_EQ(prefix->bytes.size(), 4096u);
    EXPECT_TRUE(prefix->cut);
    // The journal of a 1 GB file: its good lines within the limit, nothing more.
    make_large_file(virtual_desktops::journal_path(dir.path()), "1 2 3 C\r\n4 5 6 D\r\n", 1ull << 30);
    std::uint64_t before = virtual_desktops::bytes_read_from_files();
    EXPECT_EQ(virtual_desktops::read_journal(dir.path()),
              (std::vector<JournalEntry>{{1, 2, 3, "C"}, {4, 5, 6, "D"}}));
    EXPECT_LE(virtual_desktops::bytes_read_from_files() - before, virtual_desktops::journal_read_limit + 1);
    make_large_file(virtual_desktops::layout_path(dir.path()), "1\tkey\ttitle\r\n", 1ull << 30);
    before = virtual_desktops::bytes_read_from_files();
    EXPECT_EQ(virtual_desktops::load_layout(dir.path()), (std::vector<LayoutEntry>{{"key", "title", 1}}));
    EXPECT_LE(virtual_desktops::bytes_read_from_files() - before, virtual_desktops::layout_read_limit + 1);
}

TEST(BoundedReads, ALineCutByTheLimitIsDropped) {
    tests::TempDir dir;
    const std::string path = dir.file("cut");
    ASSERT_TRUE(tests::write_file(path, "1 2 3 C\r\n4 5 66666"));
    EXPECT_EQ(virtual_desktops::read_bounded_text(path, 15), "1 2 3 C\r\n");
    EXPECT_EQ(virtual_desktops::read_bounded_text(path, 200), "1 2 3 C\r\n4 5 66666");
    EXPECT_EQ(virtual_desktops::read_bounded_text(dir.file("missing"), 200), "");
}

TEST(BoundedReads, DamagedFilesReadAsEmptyOrTheirGoodLines) {
    tests::TempDir dir;
    const std::string journal = virtual_desktops::journal_path(dir.path());
    const std::string layout = virtual_desktops::layout_path(dir.path());
    const std::string garbage("\x01\x02 garbage \x00 + - ++ -- 1 2\r\n\r\n\n\n", 32);
    ASSERT_TRUE(tests::write_file(journal, garbage + "7 8 9 E"));
    EXPECT_EQ(virtual_desktops::read_journal(dir.path()), (std::vector<JournalEntry>{{7, 8, 9, "E"}}));
    ASSERT_TRUE(tests::write_file(journal, "1 2 3 C\r\n\xC3\x28 4 5 6"));
    EXPECT_TRUE(virtual_desktops::read_journal(dir.path()).empty()) << "not UTF-8";
    ASSERT_TRUE(tests::write_file(layout, "+\tk\tt\r\n-\tk\tt\r\n\tk\r\nnotab\r\n\xC3\x28\tk"));
    EXPECT_TRUE(virtual_desktops::load_layout(dir.path()).empty());
}

TEST(LayoutLines, Parsing) {
    struct Case {
        const char* line;
        std::optional<LayoutEntry> entry;
    };
    const Case cases[] = {
        {"1\tc:\\tools\\editor.exe\tnotes.txt - Editor", LayoutEntry{"c:\\tools\\editor.exe", "notes.txt - Editor", 1}},
        {"3\tkey", LayoutEntry{"key", "", 3}},
        {"+2\tkey\ttitle\twith\ttabs", LayoutEntry{"key", "title\twith\ttabs", 2}},
        {"2\t\t", LayoutEntry{"", "", 2}},
        {"a\tkey\ttitle", std::nullopt},
        {"+\tkey\ttitle", std::nullopt},
        {"-1\tkey\ttitle", std::nullopt},
        {"\tkey\ttitle", std::nullopt},
        {"no tab at all", std::nullopt},
        {"18446744073709551616\tkey", std::nullopt},
        {"18446744073709551615\tkey", LayoutEntry{"key", "", 18446744073709551615ull}},
    };
    for (const Case& c : cases) EXPECT_EQ(virtual_desktops::parse_layout_line(c.line), c.entry) << c.line;
}

TEST(LayoutLines, TitlesStayOnOneLineAndAtMostTwoHundredLinesCount) {
    EXPECT_EQ(virtual_desktops::window_layout_line(2, "key", "a\tb\r\nc"), "2\tkey\ta b  c");
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 300; ++i) {
        lines.push_back(std::to_string(i) + "\tkey\ttitle");
        text += lines.back() + "\r\n";
    }
    const std::string joined = virtual_desktops::join_layout_lines(lines);
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 199);
    const auto read = virtual_desktops::parse_layout(text);
    ASSERT_EQ(read.size(), 200u);
    EXPECT_EQ(read.back().desktop, 199u);
}

TEST(LayoutFile, WrittenThroughATemporaryFile) {
    tests::TempDir dir;
    ASSERT_TRUE(virtual_desktops::write_layout_file(dir.path(), "1\tk\tt").ok());
    EXPECT_EQ(tests::read_file(virtual_desktops::layout_path(dir.path())), "1\tk\tt");
    EXPECT_FALSE(tests::file_exists(dir.file("desktops.txt.tmp")));

    // A write that cannot finish leaves the file as it was.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("desktops.txt.tmp")).c_str(), nullptr));
    EXPECT_FALSE(virtual_desktops::write_layout_file(dir.path(), "2\tk\tt").ok());
    EXPECT_EQ(tests::read_file(virtual_desktops::layout_path(dir.path())), "1\tk\tt");
}

// Wine's X11 driver waits about 2 s for the withdrawal of a window it hides
// when no window manager runs; windows outside the screen are never mapped
// and skip that wait. The helper's windows start hidden, as if the program
// had hidden them.
void move_off_screen(HWND window) {
    SetWindowPos(window, nullptr, -3000, -3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Windows of another program (helpers/task_windows), hidden as virtual
// desktops hide them, and the journal lines that name them.
class Recovery : public testing::Test {
protected:
    void SetUp() override {
        auto started = tests::HelperProcess::start(
            "task_windows", {"--window", "name=a;hidden;class=TallowixRecoveryA", "--window",
                             "name=b;hidden;class=TallowixRecoveryB", "--window", "name=tool;hidden;ex=80", "--window",
                             "name=owned;hidden;owner=a", "--window", "name=owned_app;hidden;owner=a;ex=40000",
                             "--window", "name=owned_app_tool;hidden;owner=a;ex=40080", "--window",
                             "name=spaced;hidden;class=Tallowix\xC2\xA0Recovery\xE3\x80\x80" "C"});
        ASSERT_TRUE(started.ok()) << started.error().message;
        helper.emplace(std::move(*started));
        for (const char* name : {"a", "b", "tool", "owned", "owned_app", "owned_app_tool", "spaced"}) {
            const HWND window = helper->window(name);
            ASSERT_TRUE(window) << name;
            ASSERT_FALSE(IsWindowVisible(window));
            move_off_screen(window);
        }
    }
    JournalEntry entry_of(const char* name) const {
        const HWND window = helper->window(name);
        const auto identity = virtual_desktops::window_identity(window);
        EXPECT_TRUE(identity);
        return {virtual_desktops::handle_value(window), identity ? identity->process_id : 0,
                identity ? identity->process_start : 0, virtual_desktops::window_class(window)};
    }
    bool visible(const char* name) const { return IsWindowVisible(helper->window(name)) != FALSE; }

    tests::TempDir dir;
    std::optional<tests::HelperProcess> helper;
};

TEST_F(Recovery, ShowsTheJournalledWindowsAndDeletesTheJournal) {
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {entry_of("a"), entry_of("b")}).ok());
    const auto recovery = virtual_desktops::recover(dir.path(), 5000);
    EXPECT_EQ(recovery.shown, 2u);
    EXPECT_EQ(recovery.still_hidden, 0u);
    EXPECT_TRUE(visible("a"));
    EXPECT_TRUE(visible("b"));
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(dir.path())));

    // Everything visible: nothing shown, no wait, the journal deleted.
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {entry_of("a")}).ok());
    const auto again = virtual_desktops::recover(dir.path(), 5000);
    EXPECT_EQ(again.shown, 0u);
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(dir.path())));
}

// A class name with blanks beyond ASCII (a no-break and an ideographic
// space) reads back whole from the file, so its window shows again.
TEST_F(Recovery, AWindowWhoseClassHoldsUnicodeBlanksShowsAgain) {
    ASSERT_EQ(entry_of("spaced").class_name, "Tallowix\xC2\xA0Recovery\xE3\x80\x80" "C");
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {entry_of("spaced")}).ok());
    EXPECT_EQ(virtual_desktops::read_journal(dir.path()), std::vector<JournalEntry>{entry_of("spaced")});
    const auto recovery = virtual_desktops::recover(dir.path(), 5000);
    EXPECT_EQ(recovery.shown, 1u);
    EXPECT_EQ(recovery.still_hidden, 0u);
    EXPECT_TRUE(visible("spaced"));
}

// An owned window that asks for a button of its own (WS_EX_APPWINDOW) is a
// task the bar lists, and so one that virtual desktops hide: it shows again
// like any other.
TEST_F(Recovery, AnOwnedWindowWithItsOwnButtonShowsAgain) {
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {entry_of("owned_app")}).ok());
    const auto recovery = virtual_desktops::recover(dir.path(), 5000);
    EXPECT_EQ(recovery.shown, 1u);
    EXPECT_EQ(recovery.still_hidden, 0u);
    EXPECT_TRUE(visible("owned_app"));
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(dir.path())));
}

// Both data folders hold a journal (two runs, one in each mode, ended with
// windows still hidden): the start takes the other folder's lines over too,
// so that its recovery shows those windows as well. A journal that cannot be
// read stays where it is.
TEST_F(Recovery, TheOtherDataFoldersJournalJoinsThisOnesAtTheStart) {
    const std::string data = dir.file("data");
    const std::string other = dir.file("other");
    ASSERT_TRUE(virtual_desktops::write_journal_file(data, {entry_of("a")}).ok());
    ASSERT_TRUE(virtual_desktops::write_journal_file(other, {entry_of("a"), entry_of("b")}).ok());
    portable::take_over_recovery_files_from(other, data);
    EXPECT_EQ(virtual_desktops::read_journal(data), (std::vector<JournalEntry>{entry_of("a"), entry_of("b")}));
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(other)));
    const auto recovery = virtual_desktops::recover(data, 5000);
    EXPECT_EQ(recovery.shown, 2u);
    EXPECT_TRUE(visible("a"));
    EXPECT_TRUE(visible("b"));

    ShowWindow(helper->window("a"), SW_HIDE);
    ASSERT_TRUE(virtual_desktops::write_journal_file(data, {entry_of("spaced")}).ok());
    ASSERT_TRUE(virtual_desktops::write_journal_file(other, {entry_of("a")}).ok());
    {
        const files::FileHandle held(CreateFileW(tlx::to_wide(virtual_desktops::journal_path(other)).c_str(),
                                                 GENERIC_READ, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        portable::take_over_recovery_files_from(other, data);
    }
    EXPECT_EQ(virtual_desktops::read_journal(data), std::vector<JournalEntry>{entry_of("spaced")});
    EXPECT_EQ(virtual_desktops::read_journal(other), std::vector<JournalEntry>{entry_of("a")});
}

TEST_F(Recovery, LinesThatDoNotNameTheSameWindowShowNothing) {
    JournalEntry other_class = entry_of("a");
    other_class.class_name = "TallowixRecoveryB";
    JournalEntry no_class = entry_of("a");
    no_class.class_name.clear();
    JournalEntry other_start = entry_of("b");
    other_start.process_start += 1;
    JournalEntry other_process = entry_of("b");
    other_process.process_id = GetCurrentProcessId();
    ASSERT_TRUE(virtual_desktops::write_journal_file(
                    dir.path(), {other_class, no_class, other_start, other_process, entry_of("tool"), entry_of("owned"),
                                 entry_of("owned_app_tool")})
                    .ok());
    const auto recovery = virtual_desktops::recover(dir.path(), 300);
    EXPECT_EQ(recovery.shown, 0u);
    EXPECT_EQ(recovery.still_hidden, 0u);
    for (const char* name : {"a", "b", "tool", "owned", "owned_app_tool"}) EXPECT_FALSE(visible(name)) << name;
    EXPECT_FALSE(tests::file_exists(virtual_desktops::journal_path(dir.path())));
}

TEST_F(Recovery, AWindowThatNeverShowsStaysInTheJournal) {
    if (system_shows_hung_windows()) GTEST_SKIP() << "this system shows a hung program's window";
    // The helper stops answering: its windows can no longer be shown.
    ASSERT_TRUE(hang_helper_window(helper->window("b"))) << "the helper did not stop answering";
    tests::LogCapture log;
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {entry_of("b")}).ok());
    const auto recovery = virtual_desktops::recover(dir.path(), 300);
    EXPECT_FALSE(visible("b"));
    EXPECT_EQ(recovery.still_hidden, 1u);
    EXPECT_EQ(virtual_desktops::read_journal(dir.path()), std::vector<JournalEntry>{entry_of("b")});
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        fmt::format("VirtualDesktops: Window {} did not show again; it stays in the recovery journal",
                                    entry_of("b").window)),
              texts.end());
}

TEST_F(Recovery, AJournalThatCannotBeRewrittenIsLoggedAndTheWindowsStillShow) {
    ASSERT_TRUE(virtual_desktops::write_journal_file(dir.path(), {entry_of("a")}).ok());
    const std::string before = tests::read_file(virtual_desktops::journal_path(dir.path()));
    tests::LogCapture log;
    virtual_desktops::set_journal_writes_fail(true);
    const auto recovery = virtual_desktops::recover(dir.path(), 5000);
    virtual_desktops::set_journal_writes_fail(false);
    EXPECT_EQ(recovery.shown, 1u);
    EXPECT_EQ(recovery.still_hidden, 0u);
    EXPECT_TRUE(visible("a"));
    // The journal stays as it was: whoever reads it next finds the window
    // visible and deletes it.
    EXPECT_EQ(tests::read_file(virtual_desktops::journal_path(dir.path())), before);
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        std::string("VirtualDesktops: Unable to update the recovery journal: ") +
                            std::string(virtual_desktops::test_switch_error)),
              texts.end());
}

TEST_F(Recovery, TheCrashPathShowsOnlyTheSameWindows) {
    JournalEntry other_class = entry_of("a");
    other_class.class_name = "Other";
    virtual_desktops::replace_journal_copy({other_class, entry_of("b")});
    virtual_desktops::show_journaled_windows_now();
    EXPECT_TRUE(tests::wait_until([&] { return visible("b"); }, 10000));
    // The windows are shown in the journal's order, each asked of the
    // helper's one thread: had "a" been asked to show, it would show by the
    // time "b" (listed after it) does.
    EXPECT_FALSE(visible("a"));
    virtual_desktops::replace_journal_copy({});
}

// A fatal error shows the journalled windows before the process ends. The
// death test's process runs this test again from its start: it finds the
// window's handle in the environment instead of starting its own helper.
TEST(CrashPath, AFatalErrorShowsTheJournalledWindowsBeforeTheEnd) {
    constexpr const wchar_t* variable = L"TALLOWIX_FATAL_TEST_WINDOW";
    const auto passed = paths::environment_variable(variable);
    std::optional<tests::HelperProcess> helper;
    std::optional<tallowix_run::ScopedVariable> pass_on;
    HWND window = nullptr;
    if (passed) {
        window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(tlx::to_utf8(*passed), nullptr, 16)));
    } else {
        auto started = tests::HelperProcess::start("task_windows", {"--window", "name=w;hidden;class=TallowixFatal"});
        ASSERT_TRUE(started.ok()) << started.error().message;
        helper.emplace(std::move(*started));
        window = helper->window("w");
        ASSERT_TRUE(window);
        move_off_screen(window);
        pass_on.emplace(variable, fmt::format("{:x}", virtual_desktops::handle_value(window)));
    }
    const auto identity = virtual_desktops::window_identity(window);
    ASSERT_TRUE(identity);
    const JournalEntry entry{virtual_desktops::handle_value(window), identity->process_id, identity->process_start,
                             virtual_desktops::window_class(window)};
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            virtual_desktops::replace_journal_copy({entry});
            // The restart question answered No.
            message_box::set_presenter([](HWND, const std::wstring&, const std::wstring&, std::uint32_t) {
                return IDNO;
            });
            entry::install_fatal_handler();
            fatal::fatal_error("desktops");
        },
        testing::ExitedWithCode(1), "");
    if (passed) return;
    EXPECT_TRUE(tests::wait_until([&] { return IsWindowVisible(window) != FALSE; }, 10000));
}

}  // namespace
}  // namespace desktops_tests
