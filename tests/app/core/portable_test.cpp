// Portable mode: switching the data folder on and back off keeps every file,
// the replaced folder is kept with its note, failed switches leave both
// folders as they were, and deleting the staging folder never follows a
// link out of it.

#include "app/core/portable.h"

#include <windows.h>

#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/folder_links.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> files_below(const std::string& folder, const std::string& prefix = {}) {
    // Tests moving the program's data between the per-user folder and a portable folder beside the
    // executable. A fixture keeps all three folders inside one temporary directory and points the
    // settings store at the per-user folder. set_portable_in builds the new folder in a staging
    // folder ending in .partial, keeps the folder it replaces as a dated snapshot with a note,
    // writes or removes the portable-off.txt marker, and sends later settings saves to the folder
    // now in use. copy_data_folder is the copy step on its own. Whole-tree maps from files_below
    // are compared before and after, so a failed switch must leave every byte of both folders as
    // it was.
    std::map<std::string, std::string> found;
    WIN32_FIND_DATAW entry;
    // If the search fails, the map is empty, so a missing folder compares equal to an empty one.
    HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(folder, "*")).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::string name = tlx::to_utf8(entry.cFileName);
        if (name == "." || name == "..") continue;
        const std::string path = paths::join(folder, name);
        // Recurses with the folder name and a backslash added to the prefix, giving keys such as
        // Themes\Old\Older.xaml.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (auto& [key, bytes] : files_below(path, prefix + name + "\\")) found[key] = bytes;
        } else {
            found[prefix + name] = tests::read_file(path);
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

// Creates the parent folders first. A failed ASSERT inside this void helper returns only from the
// helper, and the test goes on running.
void put(const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(files::create_folders(files::parent_folder(path)));
    ASSERT_TRUE(tests::write_file(path, bytes));
}

class Portable : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files::create_folders(folders.exe_folder));
        // The running instance's settings, saved in the per-user folder.
        zq_settings::init(paths::join(folders.per_user, "settings.json"));
        set_theme("Vista Aero");
        put(user("Profiles\\Home.json"), "{\"Theme\": \"XP Blue\"}");
        put(user("Themes\\Mine.xaml"), "<ResourceDictionary/>");
        // The explicit length of 9 keeps the embedded NUL and the 0xff byte. The literal alone
        // would stop at the NUL.
        put(user("Themes\\Old\\Older.xaml"), std::string("\0\xff binary", 9));
        // Three logs and the list file. They test that logs are handled apart from the other data.
        for (int i = 1; i <= 3; ++i) put(user("Logs\\2024-01-0" + std::to_string(i) + "_000000001.log"), "log " + std::to_string(i));
        put(user("Logs\\Tallowin files v2.txt"), "list");
    }
    // Resets the store so the next test's init starts from nothing.
    void TearDown() override { zq_settings::reset_for_tests(); }

    // Each call makes the store save to whichever folder it currently uses. The tests read that
    // file to see where saves land.
    static void set_theme(const std::string& theme) {
        zq_settings::SettingsEdit edit;
        edit.set_theme(theme);
        zq_settings::update(std::move(edit));
    }
    std::string user(const std::string& name) const { return paths::join(folders.per_user, name); }
    std::string portable(const std::string& name) const { return paths::join(folders.portable, name); }
    // Returns the snapshot folders next to `name`, matched by the " (replaced " prefix.
    std::vector<std::string> replaced_folders(const std::string& parent, const std::string& name) const {
        std::vector<std::string> found;
        for (const auto& entry : tests::names_in(parent))
            if (entry.starts_with(name + " (replaced ")) found.push_back(entry);
        return found;
    }

    tests::TempDir dir;
    // In order: the executable's folder, the per-user folder, and the portable folder inside the
    // executable's folder.
    portable::Folders folders{dir.file("app"), dir.file("local\\Tallowin"), dir.file("app\\Tallowin Data")};
    tests::LogCapture log;
};

TEST_F(Portable, OnAndOffAgainPutsEveryFileBack) {
    const auto before = files_below(folders.per_user);
    // 8 files: Home.json, Mine.xaml, Older.xaml, three logs, the list file and settings.json.
    ASSERT_EQ(before.size(), 8u);

    // std::nullopt means success. A failure comes back as a message string.
    ASSERT_EQ(portable::set_portable_in(folders, true), std::nullopt);
    auto copied = files_below(folders.portable);
    EXPECT_EQ(copied.count("Logs\\2024-01-01_000000001.log"), 0u) << "the logs stay with their place";
    EXPECT_EQ(copied["Themes\\Old\\Older.xaml"], before.at("Themes\\Old\\Older.xaml"));
    EXPECT_EQ(copied["Profiles\\Home.json"], before.at("Profiles\\Home.json"));
    // settings.json is written from the in-memory settings, not copied from the source file.
    EXPECT_EQ(copied["settings.json"], zq_settings::get().to_json());
    EXPECT_FALSE(tests::file_exists(portable("portable-off.txt")));
    EXPECT_TRUE(paths::portable_in(folders.exe_folder));
    EXPECT_EQ(files_below(folders.per_user), before) << "the source is left alone";
    // The running instance's later saves land in the portable folder.
    set_theme("XP Olive");
    EXPECT_NE(tests::read_file(portable("settings.json")).find("XP Olive"), std::string::npos);
    EXPECT_EQ(files_below(folders.per_user), before);
    // Puts the theme back so that the settings.json copied back on switching off equals the
    // original.
    set_theme("Vista Aero");

    // Switching off copies the portable data back into a new per-user folder and moves the old
    // per-user folder aside as a snapshot.
    ASSERT_EQ(portable::set_portable_in(folders, false), std::nullopt);
    auto after = files_below(folders.per_user);
    // The saves in the portable folder left a backup there, which came along.
    EXPECT_EQ(after.erase("settings.json.bak"), 1u);
    EXPECT_EQ(after, before);
    // The marker is written into the portable folder, and portable_in then reports false.
    EXPECT_EQ(tests::read_file(portable("portable-off.txt")), portable::marker_text());
    EXPECT_FALSE(paths::portable_in(folders.exe_folder));

    // The per-user folder it replaced, kept beside it with its note.
    const auto kept = replaced_folders(dir.file("local"), "Tallowin");
    ASSERT_EQ(kept.size(), 1u);
    // The snapshot is named after the folder with " (replaced " and the date and time with dots in
    // place of colons.
    EXPECT_TRUE(std::regex_match(kept[0], std::regex(R"(Tallowin \(replaced \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\))")))
        << kept[0];
    const std::string snapshot = dir.file("local\\" + kept[0]);
    EXPECT_EQ(tests::read_file(paths::join(snapshot, "Tallowin snapshot.txt")), portable::snapshot_note_text());
    EXPECT_EQ(tests::read_file(paths::join(snapshot, "Profiles\\Home.json")), before.at("Profiles\\Home.json"));
    EXPECT_FALSE(tests::file_exists(paths::join(snapshot, "Logs"))) << "its logs went into the new folder";

    // Later saves of the running instance land in the folder now in use.
    const std::string portable_settings = tests::read_file(portable("settings.json"));
    set_theme("XP Blue");
    EXPECT_NE(tests::read_file(user("settings.json")).find("XP Blue"), std::string::npos);
    // The portable copy of the settings no longer changes.
    EXPECT_EQ(tests::read_file(portable("settings.json")), portable_settings);

    // The switch logs where the data now lives and where the earlier contents were kept.
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Portable: data now kept in " + folders.per_user), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "Portable: the earlier contents of " + folders.per_user + " are kept as " + snapshot),
              texts.end());
}

// An earlier portable folder, already switched off, with a log and a profile of its own.
TEST_F(Portable, OnReplacesAnEarlierPortableFolderAndKeepsItsLogs) {
    put(portable("portable-off.txt"), "off");
    put(portable("Logs\\2023-12-01_000000001.log"), "portable log");
    put(portable("Profiles\\Old.json"), "old");
    ASSERT_EQ(portable::set_portable_in(folders, true), std::nullopt);
    EXPECT_FALSE(tests::file_exists(portable("portable-off.txt")));
    EXPECT_FALSE(tests::file_exists(portable("Profiles\\Old.json")));
    EXPECT_EQ(tests::read_file(portable("Logs\\2023-12-01_000000001.log")), "portable log");
    // The old portable folder is kept next to the new one, still holding its marker and profile.
    const auto kept = replaced_folders(folders.exe_folder, "Tallowin Data");
    ASSERT_EQ(kept.size(), 1u);
    const std::string snapshot = paths::join(folders.exe_folder, kept[0]);
    EXPECT_EQ(tests::read_file(paths::join(snapshot, "portable-off.txt")), "off");
    EXPECT_EQ(tests::read_file(paths::join(snapshot, "Profiles\\Old.json")), "old");
}

// Names are tested for the copy's exclusions.
TEST_F(Portable, WhatIsNeverCopied) {
    put(user("SETTINGS.JSON.tmp"), "x");
    put(user("hidden-windows"), "journal");
    put(user("Explorer-Taskbar-State"), "state");
    put(user("Profiles\\draft.tmp"), "draft");
    put(user("Profiles\\upper.TMP"), "kept");
    put(user("LOGS\\x.log"), "x");
    ASSERT_EQ(portable::copy_data_folder(folders.per_user, folders.portable), std::nullopt);
    // draft.tmp is left out but upper.TMP is copied, while LOGS is skipped in upper case. So the
    // .tmp suffix is matched only in lower case, and the logs folder in any case. settings.json
    // here comes from the store, not from SETTINGS.JSON.tmp.
    EXPECT_EQ(tests::names_in(folders.portable), (std::vector<std::string>{"Profiles", "Themes", "settings.json"}));
    EXPECT_EQ(tests::names_in(portable("Profiles")), (std::vector<std::string>{"Home.json", "upper.TMP"}));
}

TEST_F(Portable, AMissingSourceGivesSettingsOnly) {
    // Joining an empty name gives the portable folder itself. A source that does not exist still
    // yields settings.json from the store.
    ASSERT_EQ(portable::copy_data_folder(dir.file("nowhere"), portable("")), std::nullopt);
    EXPECT_EQ(tests::names_in(folders.portable), (std::vector<std::string>{"settings.json"}));
}

TEST_F(Portable, FoldersInsideOneAnotherAreRefusedBeforeAnythingIsTouched) {
    const auto before = files_below(folders.per_user);
    struct Case {
        std::string from, to;
    };
    // The destination is inside the source, the source is inside the destination, the same folder
    // is written in another letter case or with a slash, dot and dot-dot, and the source is the
    // destination's name plus .partial.
    const Case cases[] = {
        {folders.per_user, user("Tallowin Data")},
        {user("Themes"), folders.per_user},
        {folders.per_user, dir.file("LOCAL\\TALLOWIN")},
        {folders.per_user, dir.file("local/./x/../Tallowin/")},
        {folders.per_user + ".partial", folders.per_user},
    };
    for (const Case& c : cases) {
        const auto failed = portable::copy_data_folder(c.from, c.to);
        ASSERT_TRUE(failed) << c.from << " -> " << c.to;
        EXPECT_TRUE(failed->ends_with(" are inside one another")) << *failed;
    }
    // Every refusal comes before any write: the source is unchanged and nothing new appears beside
    // it.
    EXPECT_EQ(files_below(folders.per_user), before);
    EXPECT_EQ(tests::names_in(dir.file("local")), (std::vector<std::string>{"Tallowin"}));
}

TEST_F(Portable, AFailedCopyLeavesBothFoldersAsTheyWere) {
    put(portable("Profiles\\Old.json"), "old");
    // A file of the source that cannot be read (held by another without
    // sharing) fails the copy half-way.
    const auto before_user = files_below(folders.per_user);
    const auto before_portable = files_below(folders.portable);
    // Share mode 0 stops any other open, including the copy's read, until CloseHandle.
    HANDLE held = CreateFileW(tlx::to_wide(user("Themes\\Mine.xaml")).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto failed = portable::set_portable_in(folders, true);
    CloseHandle(held);
    ASSERT_TRUE(failed);
    // The message starts with the path of the file that could not be read.
    EXPECT_TRUE(failed->starts_with(user("Themes\\Mine.xaml") + ": ")) << *failed;
    EXPECT_EQ(files_below(folders.per_user), before_user);
    EXPECT_EQ(files_below(folders.portable), before_portable);
    // Only the portable folder that put created remains. The staging folder was removed after the
    // failure.
    EXPECT_EQ(tests::names_in(folders.exe_folder), (std::vector<std::string>{"Tallowin Data"})) << "no staging left";
}

TEST_F(Portable, AStaleStagingFolderIsReplaced) {
    // A leftover staging folder from an earlier run.
    put(folders.portable + ".partial\\stale.txt", "stale");
    ASSERT_EQ(portable::set_portable_in(folders, true), std::nullopt);
    // The stale content is not carried into the finished folder, and the staging name is gone.
    EXPECT_FALSE(tests::file_exists(portable("stale.txt")));
    EXPECT_FALSE(tests::file_exists(folders.portable + ".partial"));
}

TEST_F(Portable, AnUnwritableExecutableFolderFailsBeforeAnything) {
    // A file in place of the write test's name's folder cannot be written:
    // the executable's folder given is a file.
    portable::Folders broken = folders;
    // The executable's folder is a file, so nothing can be created inside it.
    broken.exe_folder = dir.file("a file");
    ASSERT_TRUE(tests::write_file(broken.exe_folder, ""));
    broken.portable = paths::join(broken.exe_folder, "Tallowin Data");
    const auto failed = portable::set_portable_in(broken, true);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with(broken.exe_folder + ": ")) << *failed;
    // Nothing was added to the temporary folder beyond its three starting names.
    EXPECT_EQ(tests::names_in(dir.path()), (std::vector<std::string>{"a file", "app", "local"}));
}

TEST_F(Portable, OffWithoutTheMarkerPutsThePerUserFolderBack) {
    ASSERT_EQ(portable::set_portable_in(folders, true), std::nullopt);
    put(user("Profiles\\Later.json"), "later");
    const auto before_user = files_below(folders.per_user);
    const auto before_portable = files_below(folders.portable);
    // The marker's name taken by a folder: it cannot be written.
    ASSERT_TRUE(files::create_folders(portable("portable-off.txt")));
    const auto failed = portable::set_portable_in(folders, false);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->starts_with(portable("portable-off.txt") + ": ")) << *failed;
    // The message does not contain that phrase, which means the per-user folder was restored
    // without trouble.
    EXPECT_EQ(failed->find("could not be put back"), std::string::npos) << *failed;
    EXPECT_EQ(files_below(folders.per_user), before_user) << "logs and all back in place";
    EXPECT_EQ(files_below(folders.portable), before_portable);
    // The per-user folder was moved back, so no snapshot remains.
    EXPECT_TRUE(replaced_folders(dir.file("local"), "Tallowin").empty());
    EXPECT_EQ(tests::names_in(dir.file("local")), (std::vector<std::string>{"Tallowin"}));
    // The running instance keeps saving where it did.
    set_theme("XP Olive");
    EXPECT_NE(tests::read_file(portable("settings.json")).find("XP Olive"), std::string::npos);
}

using tests::make_junction;

TEST_F(Portable, DeletingTheStagingFolderLeavesWhatItsLinksPointAt) {
    tests::TempDir elsewhere;
    put(elsewhere.file("precious\\keep.txt"), "keep");
    const std::string staging = folders.portable + ".partial";
    put(paths::join(staging, "stale.txt"), "stale");
    const std::string link = paths::join(staging, "Linked");
    // True only when the link really reaches the folder, by reading the file through it.
    const auto leads_there = [&] { return tests::read_file(paths::join(link, "keep.txt")) == "keep"; };
    const bool junction = make_junction(link, elsewhere.file("precious"));
    // Tries a junction first and falls back to a directory symbolic link, which Windows may not
    // allow without extra rights. If neither works, the test is skipped rather than failed.
    if (!junction || !leads_there()) {
        RemoveDirectoryW(tlx::to_wide(link).c_str());
        const bool symbolic = CreateSymbolicLinkW(tlx::to_wide(link).c_str(),
                                                  tlx::to_wide(elsewhere.file("precious")).c_str(),
                                                  SYMBOLIC_LINK_FLAG_DIRECTORY);
        if (!symbolic || !leads_there()) {
            RemoveDirectoryW(tlx::to_wide(link).c_str());
            DeleteFileW(tlx::to_wide(link).c_str());
            GTEST_SKIP() << "no link to a folder can be made here (junction made: " << junction
                         << ", symbolic link made: " << symbolic << ", neither leads to the folder)";
        }
    }
    // A link in the source is not copied either.
    const std::string source_link = user("Linked");
    // A link in the per-user folder, used to check that the copy skips it.
    ASSERT_TRUE(make_junction(source_link, elsewhere.file("precious")) ||
                CreateSymbolicLinkW(tlx::to_wide(source_link).c_str(),
                                    tlx::to_wide(elsewhere.file("precious")).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY));

    ASSERT_EQ(portable::set_portable_in(folders, true), std::nullopt);
    // The staging folder and the link inside it are gone, but the file the link pointed at is
    // untouched.
    EXPECT_FALSE(tests::file_exists(staging));
    EXPECT_EQ(tests::read_file(elsewhere.file("precious\\keep.txt")), "keep");
    EXPECT_FALSE(tests::file_exists(portable("Linked")));
    // RemoveDirectoryW removes only the link, not the folder it points to.
    RemoveDirectoryW(tlx::to_wide(source_link).c_str());
}

TEST(PortablePaths, ComparableForms) {
    tests::TempDir dir;
    ASSERT_TRUE(files::create_folders(dir.file("Data\\Inner")));
    const std::string base = portable::comparable_path(dir.file("Data"));
    EXPECT_EQ(portable::comparable_path(dir.file("DATA\\")), base);
    EXPECT_EQ(portable::comparable_path(dir.file("Data/Inner/..")), base);
    EXPECT_EQ(portable::comparable_path("\\\\?\\" + dir.file("Data")), base);
    // A tail that does not exist yet is kept, lowered, after the resolved part.
    EXPECT_EQ(portable::comparable_path(dir.file("data\\Not\\There")), base + "\\not\\there");
    // The base must already equal its own lowercase form, using the system's lowering of wide
    // characters.
    EXPECT_EQ(base, tlx::to_utf8([&] {
                  std::wstring w = tlx::to_wide(base);
                  CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
                  return w;
              }()));
    EXPECT_FALSE(base.ends_with("\\"));
    EXPECT_FALSE(base.starts_with("\\\\?\\"));
}

TEST(PortablePaths, SnapshotName) {
    // The arguments are year, month, day, hour, minute and second. Each one after the year is
    // written in two digits.
    EXPECT_EQ(portable::snapshot_path("C:\\x\\Tallowin Data", 2024, 3, 5, 8, 15, 2),
              "C:\\x\\Tallowin Data (replaced 2024-03-05 08.15.02)");
}

}  // namespace
