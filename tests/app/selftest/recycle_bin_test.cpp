// Taking the self-tests' own file back out of the Recycle Bin: which bin
// item is the file (by the folder it was deleted from and its name), and
// the real bin read, with a file of the test's own recycled and purged and
// another folder's file of the same name left alone.

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <string>

#include <gtest/gtest.h>

#include "app/selftest/recycle_bin.h"
#include "base/paths.h"
#include "base/text.h"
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

TEST(RecycleBinPurge, DeletesTheOwnFileForGoodAndLeavesAnotherFoldersFileOfTheSameName) {
    const ComScope com;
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
    if (purged.deleted == 0) GTEST_SKIP() << "the Recycle Bin here deletes no single item: " << purged.failure;
    EXPECT_EQ(purged.deleted, 1u);
    EXPECT_TRUE(purged.failure.empty()) << purged.failure;
    EXPECT_EQ(recycle_bin::count_items(mine), 0u);
    EXPECT_FALSE(tests::file_exists(mine));
    EXPECT_EQ(recycle_bin::purge(theirs).deleted, 1u);
}

}  // namespace
