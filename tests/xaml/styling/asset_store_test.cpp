/*
 * Tests the store of files embedded in the executable: Windows-style path normalization, lookups
 * that ignore case, separators and "."/".." segments but answer only strictly inside the store's
 * base folder, listings of files directly inside a folder, and StoreCell keeping the first store
 * installed. The first tests use a table built in this file. The last ones compare the build's
 * generated tables byte for byte with the source folders and check the process-wide store under
 * the executable's folder.
 */
#include "xaml/styling/asset_store.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace tests {
// The table the build made from tests/xaml/styling/embedded_fixture.
std::span<const assets::EmbeddedFile> embedded_fixture();
}  // namespace tests

namespace {

using assets::Bytes;
using assets::EmbeddedFile;
using assets::EmbeddedFileStore;
using Names = std::vector<std::string>;

Bytes bytes_of(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

std::string bytes_text(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::string bytes_text(const std::optional<Bytes>& bytes) { return bytes ? bytes_text(*bytes) : "<none>"; }

// The base as a program folder would be written; the store keeps it normalized, so lookups below
// need not match its case or separators.
constexpr std::string_view base = "C:\\Program Files\\Tallowix";

// The store's own table: names as the build stores them, among them
// non-ASCII ones, a nested folder and two names that differ only in case.
const EmbeddedFile test_table[] = {
    {"Languages/English.xaml", bytes_of("english")},
    {"Languages/Lëtzebuergesch.xaml", bytes_of("luxembourgish")},
    {"Languages/中文(简体).xaml", bytes_of("chinese")},
    {"Resources/tallowin.ico", bytes_of("icon")},
    {"Resources/sub/deep.png", bytes_of("deep")},
    {"Themes/Case.xaml", bytes_of("first case")},
    {"Themes/Watercolor.xaml", bytes_of("watercolor")},
    {"Themes/Windows XP Royale.xaml", bytes_of("royale")},
    {"themes/CASE.xaml", bytes_of("second case")},
};

// Normalizing lowercases, non-ASCII letters included and each letter on its own, so a final
// capital sigma becomes σ; it turns "/" into "\" outside verbatim paths, drops "." and empty
// segments and a leading root, and resolves ".." without rising above the drive or share prefix;
// an invalid byte becomes U+FFFD.
TEST(AssetPaths, NormalizeFollowsWindowsPathRules) {
    struct Case {
        std::string_view path, normalized;
    } cases[] = {
        {"C:\\Program Files\\App\\..\\App\\Themes\\X.xaml", "c:\\program files\\app\\themes\\x.xaml"},
        {"Themes/./a/../B.xaml", "themes\\b.xaml"},
        {"\\Temp\\x", "temp\\x"},
        {"a\\\\b//c\\", "a\\b\\c"},
        {"..\\..\\a", "a"},
        {"", ""},
        // ".." never removes the prefix.
        {"C:\\..\\x", "c:\\x"},
        {"C:\\..", "c:"},
        {"C:x\\y", "c:\\x\\y"},
        {"\\\\Server\\Share\\Dir\\..\\F.txt", "\\\\server\\share\\f.txt"},
        {"\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},
        {"//Server/Share/x", "//server/share\\x"},
        // Without a share there is no prefix.
        {"\\\\Server", "server"},
        {"\\\\?\\C:\\A\\.\\B", "\\\\?\\c:\\a\\b"},
        {"\\\\?\\UNC\\Srv\\Shr\\A", "\\\\?\\unc\\srv\\shr\\a"},
        // Verbatim paths take only '\' as separator.
        {"\\\\?\\C:\\a/b", "\\\\?\\c:\\a/b"},
        {"\\\\?\\Volume{X}\\a", "\\\\?\\volume{x}\\a"},
        {"\\\\.\\COM1\\x", "\\\\.\\com1\\x"},
        {"C:\\Languages\\LËTZEBUERGESCH.xaml", "c:\\languages\\lëtzebuergesch.xaml"},
        {"D:\\ΟΔΟΣ\\ΟΔΟΣ.XAML", "d:\\οδος\\οδοσ.xaml"},
        {"C:\\a\\\xFF", "c:\\a\\\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(assets::normalize_path(c.path), c.normalized) << c.path;
}

TEST(EmbeddedFileStore, FindsFilesUnderTheBaseInAnyCaseAndSpelling) {
    // Table names are keyed in normalized form, so the nine entries give eight keys, and a lookup
    // must name a file strictly inside the base.
    const EmbeddedFileStore store(test_table, base);
    EXPECT_EQ(store.base(), "c:\\program files\\tallowix");
    EXPECT_EQ(store.size(), 8u);  // the two case spellings share one key
    struct Case {
        std::string_view path, bytes;
    } cases[] = {
        {"C:\\Program Files\\Tallowix\\THEMES\\watercolor.XAML", "watercolor"},
        {"C:/Program Files/Tallowix/Themes/Watercolor.xaml", "watercolor"},
        {"C:\\Program Files\\Tallowix\\Languages\\..\\Themes\\Watercolor.xaml", "watercolor"},
        {"c:\\program files\\tallowix\\.\\themes\\\\windows xp royale.xaml", "royale"},
        {"C:\\Program Files\\Tallowix\\LANGUAGES\\LËTZEBUERGESCH.XAML", "luxembourgish"},
        {"C:\\Program Files\\Tallowix\\Languages\\中文(简体).xaml", "chinese"},
        {"C:\\Program Files\\Tallowix\\Resources\\sub\\deep.png", "deep"},
        // The later of two equal keys holds.
        {"C:\\Program Files\\Tallowix\\Themes\\case.xaml", "second case"},
        // The folder itself, folders, paths outside it and unknown names.
        {"C:\\Program Files\\Tallowix", "<none>"},
        {"C:\\Program Files\\Tallowix\\", "<none>"},
        {"C:\\Program Files\\Tallowix\\Themes", "<none>"},
        {"C:\\Program Files\\Tallowix2\\Themes\\Watercolor.xaml", "<none>"},
        {"C:\\Program Files\\Themes\\Watercolor.xaml", "<none>"},
        {"D:\\Program Files\\Tallowix\\Themes\\Watercolor.xaml", "<none>"},
        {"Themes\\Watercolor.xaml", "<none>"},
        {"C:\\Program Files\\Tallowix\\Themes\\Missing.xaml", "<none>"},
        {"C:\\Program Files\\Tallowix\\Watercolor.xaml", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes_text(store.get(c.path)), c.bytes) << c.path;
}

// Both spellings return the bytes of test_table[6], the Watercolor entry, at the table's own
// address, so get hands out no copy.
TEST(EmbeddedFileStore, HandsOutTheTablesOwnBytes) {
    const EmbeddedFileStore store(test_table, base);
    const auto first = store.get("C:\\Program Files\\Tallowix\\Themes\\Watercolor.xaml");
    const auto again = store.get("c:\\program files\\tallowix\\themes\\watercolor.xaml");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->data(), test_table[6].bytes.data());
    EXPECT_EQ(again->data(), test_table[6].bytes.data());
    EXPECT_EQ(first->size(), test_table[6].bytes.size());
}

// Names come in their stored spelling, "CASE.xaml" from the later of the two equal keys; only
// direct files are listed, so Resources gives tallowin.ico but not sub's deep.png, and the folder
// path itself is matched in any case.
TEST(EmbeddedFileStore, ListsTheStoredNamesDirectlyInsideAFolder) {
    const EmbeddedFileStore store(test_table, base);
    struct Case {
        std::string_view folder;
        Names names;
    } cases[] = {
        {"C:\\Program Files\\Tallowix\\Themes", {"CASE.xaml", "Watercolor.xaml", "Windows XP Royale.xaml"}},
        {"c:/program files/tallowix/LANGUAGES/", {"English.xaml", "Lëtzebuergesch.xaml", "中文(简体).xaml"}},
        {"C:\\Program Files\\Tallowix\\Resources", {"tallowin.ico"}},
        {"C:\\Program Files\\Tallowix\\Resources\\Sub", {"deep.png"}},
        {"C:\\Program Files\\Tallowix\\Themes\\..\\Resources\\sub", {"deep.png"}},
        // Every file lies in a subfolder of the executable's folder.
        {"C:\\Program Files\\Tallowix", {}},
        {"C:\\Program Files\\Tallowix\\", {}},
        {"C:\\Program Files\\Tallowix\\Nothing", {}},
        {"C:\\Program Files\\Tallowix2\\Themes", {}},
        {"C:\\Program Files", {}},
        {"Themes", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(store.list_folder(c.folder), c.names) << c.folder;
}

// With an empty base nothing lies inside the base, so no path, whether relative, rooted, UNC or on
// a drive, finds a file, and no folder lists any.
TEST(EmbeddedFileStore, AnEmptyBaseFindsNothing) {
    const EmbeddedFileStore store(test_table, "");
    for (const std::string_view path :
         {"Themes\\Watercolor.xaml", "\\Themes\\Watercolor.xaml", "\\\\server\\share\\Themes\\Watercolor.xaml",
          "C:\\Themes\\Watercolor.xaml"})
        EXPECT_FALSE(store.get(path)) << path;
    for (const std::string_view folder : {"Themes", "\\Themes", "", "\\"})
        EXPECT_EQ(store.list_folder(folder), Names{}) << folder;
}

TEST(StoreCell, FindsNothingBeforeInstallAndKeepsTheFirstStore) {
    assets::StoreCell cell;
    const std::string watercolor = "C:\\Program Files\\Tallowix\\Themes\\Watercolor.xaml";
    EXPECT_EQ(cell.store(), nullptr);
    EXPECT_FALSE(cell.get(watercolor));
    EXPECT_EQ(cell.list_folder("C:\\Program Files\\Tallowix\\Themes"), Names{});

    // install succeeds only on an empty cell; the second call returns false and leaves the first
    // store, so paths under the second base find nothing.
    EXPECT_TRUE(cell.install(test_table, base));
    EXPECT_EQ(bytes_text(cell.get(watercolor)), "watercolor");
    EXPECT_EQ(cell.list_folder("C:\\Program Files\\Tallowix\\Resources"), Names{"tallowin.ico"});

    EXPECT_FALSE(cell.install(test_table, "D:\\Elsewhere"));
    EXPECT_EQ(cell.store()->base(), "c:\\program files\\tallowix");
    EXPECT_EQ(bytes_text(cell.get(watercolor)), "watercolor");
    EXPECT_FALSE(cell.get("D:\\Elsewhere\\Themes\\Watercolor.xaml"));
}

// ---- the tables the build makes ----

// The Windows path of a folder of the source tree (Wine maps Z: to /).
std::filesystem::path source_folder(std::string_view relative) {
    return std::filesystem::path(tlx::to_wide(std::string("Z:") + TALLOWIX_SOURCE_DIR + "/" + std::string(relative)));
}

// generic_wstring uses "/" separators, the form the build stores names in.
std::string utf8_of(const std::filesystem::path& path) { return tlx::to_utf8(path.generic_wstring()); }

// Name ('/'-separated, relative to root) -> bytes of every file under the
// given folders of root but the folders' descriptions (README.md).
std::map<std::string, std::string> files_on_disk(const std::filesystem::path& root) {
    std::map<std::string, std::string> found;
    for (const char* folder : {"Languages", "Resources", "Themes"}) {
        // A folder missing from the tree is skipped rather than raising an error from the
        // directory iterator.
        if (!std::filesystem::is_directory(root / folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            // README.md is left out at any depth, as the build leaves it out of the table.
            if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
            // Keys are relative to root with "/" separators, the same form as table names, so the
            // two maps compare directly.
            found[utf8_of(entry.path().lexically_relative(root))] = tests::read_file(utf8_of(entry.path()));
        }
    }
    return found;
}

// Keyed by name, so table order does not matter when comparing with the files on disk.
std::map<std::string, std::string> table_contents(std::span<const EmbeddedFile> table) {
    std::map<std::string, std::string> contents;
    for (const EmbeddedFile& file : table) contents[std::string(file.name)] = bytes_text(file.bytes);
    return contents;
}

TEST(EmbeddedTables, TheBuildStepKeepsNamesAndBytesExactly) {
    const auto table = tests::embedded_fixture();
    Names names;
    for (const EmbeddedFile& file : table) names.emplace_back(file.name);
    // Sorted by bytes; files outside Languages, Resources and Themes and the
    // folders' descriptions (Themes/README.md) left out.
    EXPECT_EQ(names, (Names{"Languages/Lëtzebuergesch.xaml", "Languages/中文(简体).xaml", "Resources/bytes.bin",
                            "Resources/empty.bin", "Resources/sub/nested.txt", "Themes/Windows XP Royale.xaml"}));
    // Names and bytes together must equal the files under the fixture folder, nothing more and
    // nothing less.
    EXPECT_EQ(table_contents(table), files_on_disk(source_folder("tests/xaml/styling/embedded_fixture")));
    // bytes.bin holds each byte value once, 0 to 255 in order, so any byte changed or dropped by
    // the build step shows up as a mismatch.
    const auto bytes = std::find_if(table.begin(), table.end(),
                                    [](const EmbeddedFile& f) { return f.name == "Resources/bytes.bin"; });
    ASSERT_NE(bytes, table.end());
    ASSERT_EQ(bytes->bytes.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(bytes->bytes[i], i);
}

TEST(EmbeddedTables, TheExecutableCarriesTheAssetsFolder) {
    const auto on_disk = files_on_disk(source_folder("assets"));
    // Requiring the icon keeps an empty folder read from passing against an empty table.
    ASSERT_TRUE(on_disk.contains("Resources/tallowin.ico"));
    EXPECT_EQ(table_contents(assets::embedded_table()), on_disk);
}

TEST(EmbeddedTables, TheProcessStoreShowsThemUnderTheExecutablesFolder) {
    // Installs the process store under the executable's folder on first use and returns the same
    // string object on each call.
    const std::string& folder = assets::ensure_installed();
    EXPECT_EQ(folder, paths::exe_folder().first);
    EXPECT_EQ(&assets::ensure_installed(), &folder);
    // Another base does not replace the installed store.
    assets::install("D:\\Elsewhere");

    // Case and separators are ignored here as in the table store.
    const auto icon = assets::get(paths::join(folder, "RESOURCES/Tallowin.ICO"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(bytes_text(*icon), tests::read_file(utf8_of(source_folder("assets/Resources/tallowin.ico"))));
    EXPECT_FALSE(assets::get("D:\\Elsewhere\\Resources\\tallowin.ico"));

    // Expected: the direct files of Resources without README.md, sorted; the base folder itself
    // lists nothing because every file lies in a subfolder.
    Names resources;
    for (const auto& entry : std::filesystem::directory_iterator(source_folder("assets/Resources")))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            resources.push_back(utf8_of(entry.path().filename()));
    std::sort(resources.begin(), resources.end());
    EXPECT_EQ(assets::list_folder(paths::join(folder, "Resources")), resources);
    EXPECT_EQ(assets::list_folder(folder), Names{});
}

}  // namespace
