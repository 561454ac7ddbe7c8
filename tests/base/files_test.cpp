// Whole-file reads and writes, copies, renames and folders.

#include "base/files.h"

#include <windows.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/temp_dir.h"

namespace {

TEST(Files, ParentFolderKeepsTheSeparatorOfARoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\b.json", "C:\\a"}, {"C:\\b.json", "C:\\"}, {"C:/x/y", "C:/x"}, {"\\b", "\\"},
        {"b.json", ""},             {"", ""},               {"a\\b\\", "a\\b"},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(files::parent_folder(path), parent) << path;
}

TEST(Files, WritesReadsCopiesAndReplaces) {
    tests::TempDir dir;
    const std::string folder = dir.file("a\\b\\c");
    ASSERT_TRUE(files::create_folders(folder).ok());
    ASSERT_TRUE(files::create_folders(folder).ok()) << "an existing folder is fine";

    const std::string first = folder + "\\first.bin";
    const std::string second = folder + "\\second.bin";
    const std::string bytes("one\0two\r\n", 9);
    ASSERT_TRUE(files::write_all_flushed(first, bytes).ok());
    ASSERT_TRUE(files::write_all_flushed(second, "old").ok());
    EXPECT_EQ(files::read_all(first).value(), bytes);

    ASSERT_TRUE(files::copy_replacing(first, second).ok());
    EXPECT_EQ(files::read_all(second).value(), bytes);
    ASSERT_TRUE(files::write_all_flushed(first, "new").ok());
    ASSERT_TRUE(files::move_replacing(first, second).ok());
    EXPECT_EQ(files::read_all(second).value(), "new");
    EXPECT_FALSE(tests::file_exists(first));
}

// Files named by the user's themes, settings and lists may be of any size:
// one beyond the bound is refused before anything is read or reserved (a
// file of a terabyte ended the program), one at the bound is read whole.
TEST(Files, ReadAllRefusesFilesBeyondItsBound) {
    tests::TempDir dir;
    const std::string huge = dir.file("huge.bin");
    if (!tests::make_sparse_file(huge, std::uint64_t{1} << 40))
        GTEST_SKIP() << "this file system cannot hold a sparse file of a terabyte";
    const auto refused = files::read_all(huge);
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(files::is_not_found(refused.error()));
    EXPECT_TRUE(files::is_too_large(refused.error()));
    EXPECT_NE(refused.error().message.find("larger than"), std::string::npos) << refused.error().message;

    const std::string small = dir.file("small.txt");
    ASSERT_TRUE(files::write_all_flushed(small, "0123456789").ok());
    EXPECT_EQ(files::read_all(small, 10).value(), "0123456789");
    EXPECT_TRUE(files::is_too_large(files::read_all(small, 9).error()));
    EXPECT_FALSE(files::is_too_large(files::read_all(dir.file("missing.txt"), 9).error()));
}

// A program that reads a file for a moment (an editor, a backup, a virus
// scanner) keeps it from being replaced while it has it open, also when it
// shares reading and writing as the C runtime's fopen does.
HANDLE open_for_a_moment(const std::string& path) {
    return CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(Files, AReplacementWaitsForAReaderAsLongAsItIsTold) {
    tests::TempDir dir;
    const std::string path = dir.file("sub\\target.txt");
    const std::string temporary = dir.file("sub\\target.txt.tmp");
    ASSERT_TRUE(files::create_folders(dir.file("sub")).ok());
    for (const int free_after : {1, 3, 0}) {
        SCOPED_TRACE("free after " + std::to_string(free_after));
        ASSERT_TRUE(tests::write_file(path, "old"));
        HANDLE reader = open_for_a_moment(path);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        int pauses = 0;
        const files::BusyFileWait wait{3, [&] {
                                           if (++pauses == free_after) {
                                               CloseHandle(reader);
                                               reader = INVALID_HANDLE_VALUE;
                                           }
                                       }};
        const auto written = files::write_through_temporary(path, temporary, "new", wait);
        if (free_after > 0) {
            EXPECT_TRUE(written.ok()) << written.error().message;
            EXPECT_EQ(tests::read_file(path), "new");
            EXPECT_FALSE(tests::file_exists(temporary));
            EXPECT_EQ(pauses, free_after) << "tried again at once when the reader let go";
        } else {
            // Held past every try: the file stays as it was, the new text
            // waits in the temporary file.
            ASSERT_FALSE(written.ok());
            EXPECT_TRUE(files::is_held_from_replacement(written.error())) << written.error().message;
            EXPECT_EQ(tests::read_file(path), "old");
            EXPECT_EQ(tests::read_file(temporary), "new");
            EXPECT_EQ(pauses, 3);
        }
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    }
    // The thread's wait stands in for the default one while it lives.
    {
        int pauses = 0;
        const files::BusyFileWaitForThread scoped({2, [&] { ++pauses; }});
        const files::BusyFileWait wait = files::default_busy_file_wait();
        EXPECT_EQ(wait.retries, 2);
        wait.pause();
        EXPECT_EQ(pauses, 1);
    }
    EXPECT_EQ(files::default_busy_file_wait().retries, 10);
}

// A crash between the write of the new text and the replacement leaves the
// old file whole: the new text is complete in the temporary file before the
// file is touched.
TEST(Files, AWriteStoppedBeforeTheReplacementLeavesTheOldFileWhole) {
    tests::TempDir dir;
    const std::string path = dir.file("target.txt");
    const std::string temporary = dir.file("target.tmp");
    ASSERT_TRUE(tests::write_file(path, "the old text"));
    int stops = 0;
    {
        const files::BetweenWriteAndReplace stop([&] {
            ++stops;
            EXPECT_EQ(tests::read_file(path), "the old text");
            EXPECT_EQ(tests::read_file(temporary), "new");
        });
        ASSERT_TRUE(files::write_through_temporary(path, temporary, "new").ok());
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(tests::read_file(path), "new");
}

TEST(Files, InformationTellsSizeTimeAndOnRequestTheFinalPath) {
    tests::TempDir dir;
    const std::string path = dir.file("info.bin");
    ASSERT_TRUE(files::write_all_flushed(path, "twelve bytes").ok());
    const HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME written{0x89ABCDEF, 0x01D00000};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);

    const auto plain = files::file_information(path);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->size, 12u);
    EXPECT_EQ(plain->last_write_time, 0x01D0000089ABCDEFull);
    EXPECT_FALSE(plain->final_path);
    const auto with_path = files::file_information(dir.file(".\\info.bin"), true);
    ASSERT_TRUE(with_path.ok() && with_path->final_path);
    EXPECT_TRUE(with_path->final_path->ends_with("\\info.bin")) << *with_path->final_path;
    EXPECT_EQ(with_path->final_path->find("\\.\\"), std::string::npos) << *with_path->final_path;
    EXPECT_FALSE(files::file_information(dir.file("none.bin"), true).ok());
}

TEST(Files, ErrorsCarryTheSystemsMessageAndCode) {
    tests::TempDir dir;
    const auto missing = files::read_all(dir.file("missing.txt"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(files::is_not_found(missing.error()));
    EXPECT_TRUE(missing.error().message.ends_with(" (os error 2)")) << missing.error().message;
    EXPECT_GT(missing.error().message.size(), std::string(" (os error 2)").size());

    const auto no_folder = files::read_all(dir.file("none\\missing.txt"));
    ASSERT_FALSE(no_folder.ok());
    EXPECT_TRUE(files::is_not_found(no_folder.error()));

    const auto folder = files::read_all(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_FALSE(files::is_not_found(folder.error()));

    // A file where a folder should be.
    ASSERT_TRUE(tests::write_file(dir.file("plain"), "x"));
    EXPECT_FALSE(files::create_folders(dir.file("plain\\sub")).ok());
    EXPECT_FALSE(files::write_all_flushed(dir.path(), "x").ok());
}

}  // namespace
