// Every file the program replaces through a temporary file and a rename
// (the recovery journal, the desktop layout, profiles and restore points,
// Explorer's taskbar state) waits for another program that has it open for
// a moment, as the settings file does: the system refuses to replace an
// open file (Wine even one opened with every sharing).

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/desktops/journal.h"
#include "app/desktops/layout_file.h"
#include "app/properties/profiles.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/tray/explorer.h"
#include "support/temp_dir.h"

namespace {

struct ReplacedFile {
    const char* name;
    // The file, below the folder the writer writes into.
    std::string file;
    std::function<tlx::Result<void>(const std::string& folder)> write;
    std::string written;
};

std::vector<ReplacedFile> replaced_files() {
    return {
        {"the recovery journal", std::string(virtual_desktops::journal_file_name),
         [](const std::string& folder) { return virtual_desktops::write_journal_file(folder, {{1, 2, 3, "C"}}); },
         "1 2 3 C"},
        {"the desktop layout", std::string(virtual_desktops::layout_file_name),
         [](const std::string& folder) { return virtual_desktops::write_layout_file(folder, "1\tkey\ttitle"); },
         "1\tkey\ttitle"},
        {"a profile", "Profiles\\Work.json",
         [](const std::string& folder) {
             return profiles::write_file(paths::join(folder, "Profiles\\Work.json"), "{\"ShowClock\": false}");
         },
         "{\"ShowClock\": false}"},
        {"Explorer's taskbar state", "explorer-taskbar-state",
         [](const std::string& folder) {
             explorer::set_recovery_file_for_thread(paths::join(folder, "explorer-taskbar-state"));
             auto written = explorer::write_recovery_file(3);
             explorer::set_recovery_file_for_thread("");
             return written;
         },
         "3"},
    };
}

// Opened as the C runtime's fopen opens a file to read it.
HANDLE open_to_read(const std::string& path) {
    return CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file as "old", opened by a reader; INVALID_HANDLE_VALUE when either failed.
HANDLE old_file_held_by_a_reader(const std::string& path) {
    if (!files::create_folders(files::parent_folder(path)).ok() || !tests::write_file(path, "old"))
        return INVALID_HANDLE_VALUE;
    return open_to_read(path);
}

TEST(ReplacedFiles, WaitForAReaderToLetGo) {
    for (const ReplacedFile& replaced : replaced_files()) {
        SCOPED_TRACE(replaced.name);
        tests::TempDir dir;
        const std::string path = dir.file(replaced.file);
        HANDLE reader = old_file_held_by_a_reader(path);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        int pauses = 0;
        {
            const files::BusyFileWaitForThread wait({5, [&] {
                                                         if (++pauses == 2) {
                                                             CloseHandle(reader);
                                                             reader = INVALID_HANDLE_VALUE;
                                                         }
                                                     }});
            const auto written = replaced.write(dir.path());
            EXPECT_TRUE(written.ok()) << written.error().message;
        }
        EXPECT_EQ(pauses, 2) << "written as soon as the reader let go";
        EXPECT_EQ(tests::read_file(path), replaced.written);
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    }
}

TEST(ReplacedFiles, AReaderThatHoldsOnKeepsTheFileAsItWas) {
    for (const ReplacedFile& replaced : replaced_files()) {
        SCOPED_TRACE(replaced.name);
        tests::TempDir dir;
        const std::string path = dir.file(replaced.file);
        const files::FileHandle reader(old_file_held_by_a_reader(path));
        ASSERT_TRUE(reader.valid());
        int pauses = 0;
        const files::BusyFileWaitForThread wait({3, [&] { ++pauses; }});
        const auto written = replaced.write(dir.path());
        ASSERT_FALSE(written.ok());
        EXPECT_TRUE(files::is_held_from_replacement(written.error())) << written.error().message;
        EXPECT_EQ(pauses, 3);
        EXPECT_EQ(tests::read_file(path), "old");
    }
}

}  // namespace
