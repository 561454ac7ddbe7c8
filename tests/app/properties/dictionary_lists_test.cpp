// The theme and language lists: which files give a name, each name once
// whatever its letter case, the program's own dictionaries first and the
// user's files after them in the order of their names, and the theme list
// brought up to date while the window is open.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/properties/dictionary_lists.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "support/temp_dir.h"

namespace {

using properties_window::add_dictionary_names;
using properties_window::dictionary_names;
using properties_window::dictionary_stem;
using properties_window::merge_theme_list;
using Names = std::vector<std::string>;

TEST(DictionaryLists, AFileGivesItsStemOnlyWhenItIsAXamlFile) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Watercolor.xaml", "Watercolor"},
        {"theme.XAML", "theme"},
        {"My Theme.xaml", "My Theme"},
        {"a.b.xaml", "a.b"},
        {"C:\\x\\Themes\\Dark.xaml", "Dark"},
        {"notes.txt", std::nullopt},
        {".xaml", std::nullopt},
        {"x.xaml.bak", std::nullopt},
        {"x.xam", std::nullopt},
        {"x.xamll", std::nullopt},
        {"..", std::nullopt},
        {"xaml", std::nullopt},
    };
    for (const auto& [file, stem] : cases) EXPECT_EQ(dictionary_stem(file), stem) << file;
}

TEST(DictionaryLists, KeepsTheFirstOfNamesThatDifferOnlyInTheCaseOfAToZ) {
    Names list{"System"};
    EXPECT_FALSE(properties_window::add_name(list, "SYSTEM"));
    EXPECT_TRUE(properties_window::add_name(list, "Ελληνικά"));
    // Only A to Z fold: other letters must match exactly.
    EXPECT_TRUE(properties_window::add_name(list, "ΕΛΛΗΝΙΚΆ"));
    EXPECT_TRUE(properties_window::add_name(list, "ελληνικά"));
    EXPECT_FALSE(properties_window::add_name(list, "system"));
    EXPECT_EQ(list, (Names{"System", "Ελληνικά", "ΕΛΛΗΝΙΚΆ", "ελληνικά"}));
}

TEST(DictionaryLists, TheProgramsThemesComeFirstInTheOrderOfTheirNames) {
    const Names themes = dictionary_names("System", "Themes");
    const Names embedded = {"System",
                            "System Vista",
                            "System XP",
                            "Watercolor",
                            "Windows 2000",
                            "Windows 95-98",
                            "Windows Longhorn Aero",
                            "Windows Me",
                            "Windows Vista Aero",
                            "Windows Vista Basic",
                            "Windows Vista Classic",
                            "Windows XP Blue",
                            "Windows XP Classic",
                            "Windows XP Embedded Style",
                            "Windows XP Olive Green",
                            "Windows XP Royale",
                            "Windows XP Royale Noir",
                            "Windows XP Silver",
                            "Windows XP Zune Style"};
    ASSERT_GE(themes.size(), embedded.size());
    EXPECT_EQ(Names(themes.begin(), themes.begin() + static_cast<std::ptrdiff_t>(embedded.size())), embedded);

    const Names languages = dictionary_names("English", "Languages");
    ASSERT_GE(languages.size(), 2u);
    EXPECT_EQ(languages[0], "English");
    EXPECT_EQ(std::count(languages.begin(), languages.end(), "English"), 1) << "the embedded English is the default";
    EXPECT_NE(std::find(languages.begin(), languages.end(), "Deutsch"), languages.end());
}

// The languages follow the user's order of letters: a name that starts in
// lower case or with a letter beyond A to Z stands among the others.
TEST(DictionaryLists, TheLanguagesSortInTheUsersOrderOfLetters) {
    const Names languages = dictionary_names("English", "Languages");
    const auto at = [&](const std::string& name) {
        return std::find(languages.begin(), languages.end(), name) - languages.begin();
    };
    const std::vector<std::string> in_order = {"català", "Cymraeg", "dansk", "Deutsch", "español", "français",
                                               "íslenska", "Malti", "Türkçe", "ελληνικά", "русский"};
    for (const std::string& name : in_order) ASSERT_LT(at(name), std::ssize(languages)) << name;
    for (std::size_t i = 1; i < in_order.size(); ++i)
        EXPECT_LT(at(in_order[i - 1]), at(in_order[i])) << in_order[i - 1] << " before " << in_order[i];

    // Of names that differ only in case, the same one is kept whatever
    // order the folder lists them in.
    Names list{"System"};
    properties_window::add_sorted_names(list, {"b", "B", "a", "A", "system"});
    Names again{"System"};
    properties_window::add_sorted_names(again, {"A", "system", "a", "B", "b"});
    EXPECT_EQ(list, again);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[1] == "a" || list[1] == "A") << list[1];
    EXPECT_TRUE(list[2] == "b" || list[2] == "B") << list[2];
}

TEST(DictionaryLists, TheUsersFilesFollowByNameWithoutRepeatingAName) {
    tests::TempDir dir;
    for (const char* name :
         {"zeta.xaml", "Windows 95-98.xaml", "alpha.xaml", "Beta.xaml", "notes.txt", ".xaml", "x.xaml.bak", "theme.XAML"})
        ASSERT_TRUE(files::write_all_flushed(dir.file(name), "<ResourceDictionary/>").ok()) << name;
    // A name met before in other letter case stays as it was met.
    Names list = {"System", "windows 95-98"};
    add_dictionary_names(list, dir.path());
    // In the user's order of letters, whatever their case.
    EXPECT_EQ(list, (Names{"System", "windows 95-98", "alpha", "Beta", "theme", "zeta"}));

    Names missing = {"System"};
    add_dictionary_names(missing, dir.file("no such folder"));
    EXPECT_EQ(missing, Names{"System"});
}

TEST(DictionaryLists, AChangedFolderKeepsTheComboBoxOrderAndFallsBackWhenTheSelectedThemeIsGone) {
    struct Case {
        const char* what;
        Names current;
        std::optional<std::string> selected;
        Names listed;
        Names items;
        bool select_first;
    };
    const Case cases[] = {
        {"a theme added", {"System", "A"}, "A", {"System", "A", "My Theme"}, {"System", "A", "My Theme"}, false},
        {"the selected theme deleted", {"System", "A", "My Theme"}, "My Theme", {"System", "A"}, {"System", "A"}, true},
        {"another theme deleted", {"System", "A", "B"}, "B", {"System", "B"}, {"System", "B"}, false},
        {"only the listing order changed", {"System", "B", "A"}, "A", {"System", "A", "B"}, {"System", "B", "A"},
         false},
        {"nothing selected", {"System", "A"}, std::nullopt, {"System"}, {"System"}, false},
    };
    for (const Case& c : cases) {
        const auto merged = merge_theme_list(c.current, c.selected, c.listed);
        EXPECT_EQ(merged.items, c.items) << c.what;
        EXPECT_EQ(merged.select_first, c.select_first) << c.what;
    }
}

}  // namespace
