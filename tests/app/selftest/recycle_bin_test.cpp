// Taking the self-tests' own file back out of the Recycle Bin: which bin
// item is the file (by the folder it was deleted from and its name), and
// the real bin read, with a file of the test's own recycled and purged and
// another folder's file of the same name left alone. Under Wine, where the
// bin keeps what it got, the tests take their own entries back out of the
// host's trash: only those, as the last test shows.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/selftest/recycle_bin.h"
#include "base/com_ptr.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/folder_links.h"
#include "support/host_trash.h"
#include "support/temp_dir.h"

namespace {

TEST(RecycleBinMatch, AnItemIsTheFileOnlyWhenItCameFromThatVeryFolder) {
    const std::string own = R"(C:\Users\u\AppData\Local\Temp\tallowin-ql-test-12)";
    const struct {
        std::string item_folder, item_name;
        bool matches;
    } cases[] = {
        {own, "charmap.lnk", true},
        // Letter case and a trailing backslash in the shown folder.
        {R"(c:\users\U\appdata\local\temp\TALLOWIN-QL-TEST-12\)", "CharMap.LNK", true},
        // The bin shows a shortcut's name without its extension.
        {own, "charmap", true},
        // Another run's folder, and folders that only begin alike.
        {R"(C:\Users\u\AppData\Local\Temp\tallowin-ql-test-13)", "charmap.lnk", false},
        {R"(C:\Users\u\AppData\Local\Temp\tallowin-ql-test-123)", "charmap.lnk", false},
        {R"(C:\Users\u\AppData\Local\Temp\tallowin-ql-test-1)", "charmap.lnk", false},
        // A folder inside the run's, and the one around it.
        {own + R"(\sub)", "charmap.lnk", false},
        {R"(C:\Users\u\AppData\Local\Temp)", "charmap.lnk", false},
        // Other files from the run's folder.
        {own, "other.lnk", false},
        {own, "charmap.lnk.lnk", false},
        {own, "charma", false},
        {own, "charmap.txt", false},
        // An item whose folder or name could not be read.
        {"", "charmap.lnk", false},
        {own, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recycle_bin::is_item_from(c.item_folder, c.item_name, own, "charmap.lnk"), c.matches)
            << c.item_folder << " | " << c.item_name;
    // A file without an extension, and one that is all extension.
    EXPECT_TRUE(recycle_bin::is_item_from(own, "README", own, "README"));
    EXPECT_FALSE(recycle_bin::is_item_from(own, "", own, ".lnk"));
    EXPECT_TRUE(recycle_bin::is_item_from(own, ".lnk", own, ".lnk"));
}

bool recycle(const std::string& path) {
    std::wstring from = tlx::to_wide(path);
    from.append(2, L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
    return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted && !tests::file_exists(path);
}

// COM on this thread for the test, as the program's start gives it.
struct ComScope {
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ~ComScope() {
        if (SUCCEEDED(entered)) CoUninitialize();
    }
};

// Whether the shell deletes a single item at all: a plain file of the
// test's own deleted through IFileOperation, asked apart from the program
// (Wine's IFileOperation deletes nothing).
bool shell_deletes_single_items() {
    const tests::TempDir dir;
    const std::string file = dir.file("probe.txt");
    if (!tests::write_file(file, "probe")) return false;
    tlx::ComPtr<IShellItem> item;
    tlx::ComPtr<IFileOperation> operation;
    HRESULT hr = SHCreateItemFromParsingName(tlx::to_wide(file).c_str(), nullptr, IID_IShellItem, item.put_void());
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOperation,
                              operation.put_void());
    if (SUCCEEDED(hr)) hr = operation->SetOperationFlags(FOF_NO_UI);
    if (SUCCEEDED(hr)) hr = operation->DeleteItem(item.get(), nullptr);
    if (SUCCEEDED(hr)) hr = operation->PerformOperations();
    return SUCCEEDED(hr) && !tests::file_exists(file);
}

TEST(RecycleBinPurge, DeletesTheOwnFileForGoodAndLeavesAnotherFoldersFileOfTheSameName) {
    const ComScope com;
    if (!shell_deletes_single_items()) GTEST_SKIP() << "the shell here deletes no single item";
    const tests::HostTrash trash;
    const tests::TempDir own, other;
    const std::string mine = own.file("probe.lnk"), theirs = other.file("probe.lnk");
    ASSERT_TRUE(tests::write_file(mine, "mine"));
    ASSERT_TRUE(tests::write_file(theirs, "theirs"));
    ASSERT_TRUE(recycle(mine));
    ASSERT_TRUE(recycle(theirs));
    // Each is found by where it came from, and only there.
    ASSERT_EQ(recycle_bin::count_items(mine), 1u);
    ASSERT_EQ(recycle_bin::count_items(theirs), 1u);
    EXPECT_EQ(recycle_bin::count_items(paths::join(own.path(), "probe")), 0u);

    const recycle_bin::PurgeResult purged = recycle_bin::purge(mine);
    EXPECT_EQ(purged.found, 1u);
    EXPECT_EQ(recycle_bin::count_items(theirs), 1u) << "another folder's file stays";
    EXPECT_EQ(purged.deleted, 1u);
    EXPECT_TRUE(purged.failure.empty()) << purged.failure;
    EXPECT_EQ(recycle_bin::count_items(mine), 0u);
    EXPECT_FALSE(tests::file_exists(mine));
    EXPECT_EQ(recycle_bin::purge(theirs).deleted, 1u);
    // Whatever a failure left in the host's trash under Wine.
    EXPECT_EQ(trash.take_back({mine, theirs}).failure, "");
}

// Entries of the host's trash the test writes itself, each named by its
// info file and holding "Path=" as given; removed again when it goes.
struct HandMadeTrashEntries {
    std::string trash;
    std::vector<std::string> names;

    std::string info(const std::string& name) const { return paths::join(trash, "info\\" + name + ".trashinfo"); }
    std::string item(const std::string& name) const { return paths::join(trash, "files\\" + name); }
    bool make(const std::string& name, const std::string& path) {
        names.push_back(name);
        return tests::write_file(item(name), "kept") &&
               tests::write_file(info(name), "[Trash Info]\nPath=" + path + "\nDeletionDate=2026-12-15T12:00:00\n");
    }
    bool intact(const std::string& name) const {
        return tests::read_file(item(name)) == "kept" && tests::file_exists(info(name));
    }
    ~HandMadeTrashEntries() {
        for (const std::string& name : names) {
            DeleteFileW(tlx::to_wide(item(name)).c_str());
            DeleteFileW(tlx::to_wide(info(name)).c_str());
        }
    }
};

// The trash's info files whose text holds `text`.
std::vector<std::string> trash_entries_naming(const std::string& trash, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& name : tests::names_in(paths::join(trash, "info"), "*.trashinfo"))
        if (tests::read_file(paths::join(trash, "info\\" + name)).find(text) != std::string::npos)
            found.push_back(name.substr(0, name.size() - std::string(".trashinfo").size()));
    return found;
}

// A file recycled under Wine is in the host's trash, its "Path=" escaped
// (a blank as %20). Taken back: exactly its entry goes. An entry from
// before naming the very same path stays, and so do new ones naming the
// folder itself, a file beside it, the name in another letter case and a
// folder whose name only begins alike.
TEST(HostTrash, TakesBackOnlyTheNewEntriesOfTheTestsOwnFiles) {
    if (!tests::on_wine()) {
        EXPECT_EQ(tests::HostTrash().take_back({tests::TempDir().file("x.lnk")}).removed, 0u);
        GTEST_SKIP() << "not under Wine: the Recycle Bin is the system's own, no host trash to tidy";
    }
    const ComScope com;
    const tests::TempDir own;
    const std::string folder = tests::unix_path(own.path());
    ASSERT_FALSE(folder.empty());
    const std::string own_name = folder.substr(folder.find_last_of('/') + 1);
    const std::string trash = tests::HostTrash().folder();
    ASSERT_FALSE(trash.empty()) << "the environment names no home";
    for (const char* sub : {"", "\\info", "\\files"}) CreateDirectoryW(tlx::to_wide(trash + sub).c_str(), nullptr);

    const std::string mine = own.file("Args Probe.lnk");
    ASSERT_TRUE(tests::write_file(mine, "mine"));
    HandMadeTrashEntries made{trash, {}};
    const std::string tag = own_name + "-hand-made-";
    const auto escaped = [](std::string path) {
        for (std::size_t at; (at = path.find(' ')) != std::string::npos;) path.replace(at, 1, "%20");
        return path;
    };
    ASSERT_TRUE(made.make(tag + "before", escaped(folder + "/Args Probe.lnk")));
    const tests::HostTrash noted;
    const struct {
        const char* name;
        std::string path;
    } others[] = {
        {"folder", folder},
        {"beside", escaped(folder + "/Args Probe.lnk.old")},
        {"case", escaped(folder + "/args probe.lnk")},
        {"alike", escaped(folder + "-2/Args Probe.lnk")},
    };
    for (const auto& other : others) ASSERT_TRUE(made.make(tag + other.name, other.path)) << other.name;

    ASSERT_TRUE(recycle(mine));
    std::vector<std::string> wines;
    for (const std::string& name : trash_entries_naming(trash, own_name))
        if (name.rfind(tag, 0) != 0) wines.push_back(name);
    if (wines.empty()) GTEST_SKIP() << "the recycled file is not in " << trash << ": nothing to take back";
    ASSERT_EQ(wines.size(), 1u) << testing::PrintToString(wines);
    EXPECT_NE(tests::read_file(made.info(wines[0])).find("Args%20Probe.lnk"), std::string::npos)
        << "Wine escapes the blank";

    const tests::HostTrash::TakenBack taken = noted.take_back({mine});
    EXPECT_EQ(taken.removed, 1u);
    EXPECT_EQ(taken.failure, "");
    EXPECT_FALSE(tests::file_exists(made.info(wines[0])));
    EXPECT_FALSE(tests::file_exists(made.item(wines[0])));
    EXPECT_TRUE(made.intact(tag + "before"));
    for (const auto& other : others) EXPECT_TRUE(made.intact(tag + other.name)) << other.name;
}

}  // namespace
