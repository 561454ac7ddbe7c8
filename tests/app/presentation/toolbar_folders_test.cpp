// The toolbars' folder helpers: known folders, folder names and the
// comparison of folder paths.

#include <windows.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include "app/presentation/toolbar_folders.h"

namespace {

// Desktop must resolve to an existing directory. The UTF-8 result is widened by copying each char
// into a wchar_t for GetFileAttributesW.
TEST(ToolbarFolders, KnownFolders) {
    const std::optional<std::string> desktop = toolbar::known_folder_path(FOLDERID_Desktop);
    ASSERT_TRUE(desktop);
    EXPECT_EQ(GetFileAttributesW(std::wstring(desktop->begin(), desktop->end()).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY))
        << *desktop;
    // A GUID that is no known folder yields an empty optional rather than a path.
    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_FALSE(toolbar::known_folder_path(unknown));
}

TEST(ToolbarFolders, NamesAndComparisons) {
    // The name is the last path component once trailing backslashes are dropped. A drive root
    // keeps its letter and colon ("C:\\" gives "C:"), and an empty path or one of only backslashes
    // gives "".
    const std::vector<std::pair<std::string, std::string>> names = {
        {"C:\\Users\\me\\Links", "Links"}, {"C:\\Users\\me\\Links\\\\", "Links"}, {"Links", "Links"},
        {"C:\\", "C:"},                    {"\\\\", ""},                           {"", ""},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(toolbar::folder_name_of_path(path), name) << path;

    // Paths compare equal ignoring ASCII letter case and any number of trailing backslashes, so ""
    // equals "\\". A longer last component ("C:\\ab") does not match its prefix, and "/" is not
    // taken as a separator.
    EXPECT_TRUE(toolbar::same_folder_path("C:\\Users\\Me\\Desktop", "c:\\users\\me\\DESKTOP\\"));
    EXPECT_TRUE(toolbar::same_folder_path("C:\\a\\\\\\", "C:\\a"));
    EXPECT_TRUE(toolbar::same_folder_path("", "\\"));
    EXPECT_FALSE(toolbar::same_folder_path("C:\\a", "C:\\ab"));
    EXPECT_FALSE(toolbar::same_folder_path("C:\\a\\b", "C:\\a/b"));
    // Only ASCII letters fold: "Ä" and "ä" differ.
    EXPECT_FALSE(toolbar::same_folder_path("C:\\\xC3\x84", "C:\\\xC3\xA4"));
}

}  // namespace
