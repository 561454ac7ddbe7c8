// Taking the recovery files over from the data folder of the other mode.

#include "app/core/recovery_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "app/desktops/journal.h"
#include "base/files.h"
#include "base/text.h"
#include "support/folder_links.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Each test gets a fresh temporary folder and captures the log lines, so the log checks see only
// the lines of that test's calls.
class RecoveryFiles : public testing::Test {
protected:
    std::string other() const { return dir.file("other"); }
    // The data folder lies two levels down and the fixture does not make it, so the first test
    // reads the moved files from folders that the take-over itself created.
    std::string data() const { return dir.file("data\\deeper"); }
    std::string in_other(const char* name) const { return dir.file(std::string("other\\") + name); }
    std::string in_data(const char* name) const { return dir.file(std::string("data\\deeper\\") + name); }

    tests::TempDir dir;
    tests::LogCapture log;
};

TEST_F(RecoveryFiles, MovedIntoTheDataFolderMadeForThem) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(other()).c_str(), nullptr));
    ASSERT_TRUE(tests::write_file(in_other("explorer-taskbar-state"), "2"));
    ASSERT_TRUE(tests::write_file(in_other("hidden-windows"), "journal"));
    ASSERT_TRUE(tests::write_file(in_other("settings.json"), "{}"));

    // The source folder comes first and the target second.
    portable::take_over_recovery_files_from(other(), data());
    EXPECT_EQ(tests::read_file(in_data("explorer-taskbar-state")), "2");
    EXPECT_EQ(tests::read_file(in_data("hidden-windows")), "journal");
    EXPECT_FALSE(tests::file_exists(in_other("explorer-taskbar-state")));
    EXPECT_FALSE(tests::file_exists(in_other("hidden-windows")));
    EXPECT_FALSE(tests::file_exists(in_data("settings.json"))) << "only the recovery files move";
    // The log has one line for each moved file, the state file first and then the journal, each
    // naming the folder it came from.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Portable: took over explorer-taskbar-state from " + other(),
                                                     "Portable: took over hidden-windows from " + other()}));
}

// The state file is kept; journals join (see the recovery's tests), unless
// the other one holds no line that could show a window.
TEST_F(RecoveryFiles, AnExistingTargetIsKept) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(other()).c_str(), nullptr));
    ASSERT_TRUE(tests::write_file(in_other("explorer-taskbar-state"), "0"));
    ASSERT_TRUE(tests::write_file(in_other("hidden-windows"), "older journal"));
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir.file("data")).c_str(), nullptr));
    // CreateDirectoryW makes only one level, so the parent "data" has to be made first.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data()).c_str(), nullptr));
    ASSERT_TRUE(tests::write_file(in_data("explorer-taskbar-state"), "2"));
    ASSERT_TRUE(tests::write_file(in_data("hidden-windows"), "current journal"));

    // Both targets already exist, so neither file moves, the source copies stay as they were, and
    // nothing is logged.
    portable::take_over_recovery_files_from(other(), data());
    EXPECT_EQ(tests::read_file(in_data("explorer-taskbar-state")), "2");
    EXPECT_EQ(tests::read_file(in_other("explorer-taskbar-state")), "0");
    EXPECT_EQ(tests::read_file(in_data("hidden-windows")), "current journal");
    EXPECT_EQ(tests::read_file(in_other("hidden-windows")), "older journal");
    EXPECT_TRUE(log.texts().empty());
}

// The other folder is a link to this one: its journal is this folder's own,
// and taking it over must not delete it.
TEST_F(RecoveryFiles, AnOtherFolderThatLeadsHereTakesNothing) {
    ASSERT_TRUE(files::create_folders(data()));
    ASSERT_TRUE(tests::write_file(in_data("keep.txt"), "keep"));
    // This entry names a window class, so the journal holds a line that could show a window, and
    // it would be joined rather than dropped.
    const std::vector<virtual_desktops::JournalEntry> journal{{0x1234, 88, 99, "TallowixWindow"}};
    ASSERT_TRUE(virtual_desktops::write_journal_file(data(), journal).ok());
    ASSERT_TRUE(tests::write_file(in_data("explorer-taskbar-state"), "2"));
    const tests::MadeLink link = tests::link_folder(other(), data());
    // Making a folder link can fail, for example without the needed privilege, so the test skips
    // and gives the reason.
    if (link.kind == tests::LinkKind::none) GTEST_SKIP() << link.why_none;

    portable::take_over_recovery_files_from(other(), data());
    const auto left = virtual_desktops::read_journal(data());
    tests::drop_link(other());
    // The journal is neither deleted nor doubled by being joined with itself.
    EXPECT_EQ(left, journal);
    EXPECT_EQ(tests::read_file(in_data("explorer-taskbar-state")), "2");
}

TEST_F(RecoveryFiles, NothingWithoutTheOtherFolder) {
    // In this first call the other folder does not exist at all.
    portable::take_over_recovery_files_from(other(), data());
    // A file where the folder would be is no folder either.
    ASSERT_TRUE(tests::write_file(other(), "not a folder"));
    portable::take_over_recovery_files_from(other(), data());
    // Neither call made the target folder, so with no source folder nothing is created.
    EXPECT_FALSE(tests::file_exists(data()));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(RecoveryFiles, ASourceThatCannotBeTakenStaysAndIsReported) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(other()).c_str(), nullptr));
    ASSERT_TRUE(tests::write_file(in_other("hidden-windows"), "journal"));
    // Held open without sharing: it can be neither renamed nor read.
    HANDLE held = CreateFileW(tlx::to_wide(in_other("hidden-windows")).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // While this handle is open, the take-over can neither move the journal nor copy it.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    portable::take_over_recovery_files_from(other(), data());
    // The handle is closed before the checks so that read_file can open the file.
    CloseHandle(held);
    EXPECT_EQ(tests::read_file(in_other("hidden-windows")), "journal");
    EXPECT_FALSE(tests::file_exists(in_data("hidden-windows")));
    const auto texts = log.texts();
    // Exactly one line is logged for the file that failed.
    ASSERT_EQ(texts.size(), 1u);
    // The system's reason follows the colon and varies, so only the start of the line is compared.
    EXPECT_TRUE(texts[0].starts_with("Portable: unable to take over hidden-windows from " + other() + ": "))
        << texts[0];
}

}  // namespace
