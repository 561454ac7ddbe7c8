// Profiles and restore points: file names and their escaping (device
// names, trailing dots, lengths near MAX_PATH), the file's bytes, listing,
// reading, loading with its restore point, and the values a profile from
// elsewhere may not set.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/properties/profiles.h"
#include "base/files.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using profiles::ProfileEntry;
using zq_settings::SettingId;

// A settings store and a data folder of the test's own.
class ProfilesTest : public testing::Test {
protected:
    ProfilesTest() { zq_settings::init(data.file("settings.json")); }
    ~ProfilesTest() override { zq_settings::reset_for_tests(); }

    static void change(const std::function<void(zq_settings::SettingsEdit&)>& edit_with) {
        zq_settings::SettingsEdit edit;
        edit_with(edit);
        zq_settings::update(std::move(edit));
    }
    std::string profile_file(std::string_view name) const { return *profiles::file_path(data.path(), name); }
    std::string restore_point(std::string_view name) const {
        return data.file("Profiles\\Automatic\\" + std::string(name) + ".json");
    }
    // Sets a file's last-write time `hours` before now, as if written then.
    static void age(const std::string& path, int hours) {
        HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{};
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart -= static_cast<ULONGLONG>(hours) * 36000000000ULL;
        FILETIME then{t.LowPart, t.HighPart};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
        CloseHandle(file);
    }
    // Writes a file, making its folders.
    static bool put(const std::string& path, std::string_view bytes) {
        return files::create_folders(files::parent_folder(path)).ok() && tests::write_file(path, bytes);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ProfileEntry& entry : profiles::entries(data.path())) out.push_back(entry.name);
        return out;
    }

    tests::TempDir data;
};

TEST(ProfileNames, AreEscapedIntoFileNamesWindowsKeepsAsTheyAre) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"Work", "Work"},
        {"a/b", "a%2Fb"},
        {"50%", "50%25"},
        {"Work.", "Work%2E"},
        {"Work. .", "Work%2E%20%2E"},
        {"a\\b:c*d?e\"f<g>h|i", "a%5Cb%3Ac%2Ad%3Fe%22f%3Cg%3Eh%7Ci"},
        {"tab\there", "tab%09here"},
        {"x\xC2\x85y", "x%C2%85y"},  // U+0085, a control character
        {"Ärger", "Ärger"},
        // Device names, with or without extension, in any case.
        {"con", "%63on"},
        {"Com1.old", "%43om1.old"},
        {"PRN", "%50RN"},
        {"aux.json", "%61ux.json"},
        {"nul", "%6Eul"},
        {"LPT9", "%4CPT9"},
        {"CONIN$", "%43ONIN$"},
        {"conout$.txt", "%63onout$.txt"},
        {"COM\xC2\xB9", "%43OM\xC2\xB9"},
        {"com\xC2\xB2.x", "%63om\xC2\xB2.x"},
        {"LPT\xC2\xB3", "%4CPT\xC2\xB3"},
        {"con .x", "%63on .x"},
        // Not devices.
        {"console", "console"},
        {"COM10", "COM10"},
        {"LPT\xC2\xB4", "LPT\xC2\xB4"},
        {"CONIN", "CONIN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profiles::escape_name(c.name), c.file) << c.name;
        EXPECT_EQ(profiles::unescape_name(profiles::escape_name(c.name)), c.name) << c.name;
    }
    // Names that no file of ours would have still read as something.
    EXPECT_EQ(profiles::unescape_name("100%"), "100%");
    EXPECT_EQ(profiles::unescape_name("%zz%4"), "%zz%4");
    EXPECT_EQ(profiles::unescape_name("%2f%2F"), "//");
    EXPECT_EQ(profiles::unescape_name("a%FFb"), "a\xEF\xBF\xBD" "b");
}

TEST_F(ProfilesTest, NamesAreTrimmedAndMustFitInAPath) {
    EXPECT_EQ(profiles::file_path(data.path(), "  Work \xE3\x80\x80").value_or(""), data.file("Profiles\\Work.json"));
    for (const char* blank : {"", "   ", "\t\xE3\x80\x80"}) {
        const auto path = profiles::file_path(data.path(), blank);
        ASSERT_FALSE(path.ok()) << blank;
        EXPECT_EQ(path.error().message, "The profile needs a name");
    }
    // The longest name whose companion still fits in MAX_PATH, and one more.
    const std::size_t folder = tlx::to_wide(data.file("Profiles\\")).size();
    const std::size_t room = MAX_PATH - 1 - folder - std::string(".json.tmp").size();
    const std::size_t fits = std::min<std::size_t>(room, 255 - 9);
    EXPECT_TRUE(profiles::file_path(data.path(), std::string(fits, 'w')).ok());
    const auto too_long = profiles::file_path(data.path(), std::string(fits + 1, 'w'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().message, "The profile name is too long");
    // Escaping counts: three bytes per escaped character.
    EXPECT_FALSE(profiles::file_path(data.path(), std::string(fits / 3 + 1, '/')).ok());
    // The name at the limit saves and lists as it was.
    ASSERT_TRUE(profiles::save(data.path(), std::string(fits, 'w')).ok());
    EXPECT_EQ(names(), std::vector<std::string>{std::string(fits, 'w')});
    EXPECT_FALSE(profiles::save(data.path(), std::string(fits + 1, 'w')).ok());
}

TEST_F(ProfilesTest, SavedFileIsTheSettingsTextWithTheMarkerFirst) {
    change([](auto& e) { e.set_clock_format("HH:mm"); });
    ASSERT_TRUE(profiles::save(data.path(), "a/b").ok());
    const std::string bytes = tests::read_file(data.file("Profiles\\a%2Fb.json"));
    EXPECT_TRUE(bytes.starts_with("{\n  \"TallowinProfile\": 1,\r\n  \"Language\":")) << bytes.substr(0, 60);
    EXPECT_EQ(bytes, profiles::with_marker(zq_settings::get().to_json()));
    EXPECT_EQ(profiles::with_marker("no brace"), "no brace");
    // Nothing of the companion stays.
    EXPECT_FALSE(tests::file_exists(data.file("Profiles\\a%2Fb.json.tmp")));

    for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
             {"50%", "50%25.json"}, {"Work.", "Work%2E.json"}, {"con", "%63on.json"}, {"CONIN$", "%43ONIN$.json"}}) {
        ASSERT_TRUE(profiles::save(data.path(), name).ok()) << name;
        EXPECT_TRUE(tests::file_exists(data.file("Profiles\\" + file))) << name;
        EXPECT_TRUE(profiles::exists(data.path(), name)) << name;
    }
    EXPECT_FALSE(profiles::exists(data.path(), "Home"));
    EXPECT_FALSE(profiles::exists(data.path(), " "));
}

TEST_F(ProfilesTest, TheListShowsTheNewestFirstThenTheRestorePoints) {
    for (const char* name : {"Work", "a/b", "50%", "Work.", "con"}) ASSERT_TRUE(profiles::save(data.path(), name).ok());
    int hours = 5;
    for (const char* name : {"Work", "a/b", "50%", "Work.", "con"}) age(profile_file(name), hours--);
    ASSERT_TRUE(profiles::save_restore_point(data.path(), profiles::before_reset).ok());
    ASSERT_TRUE(put(data.file("Profiles\\Automatic\\other.json"), "{}"));
    age(restore_point("other"), 1);
    // What is no profile: another extension, a folder, a bare ".json".
    ASSERT_TRUE(put(data.file("Profiles\\Notes.txt"), "{}"));
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data.file("Profiles\\Old.json")).c_str(), nullptr));
    ASSERT_TRUE(put(data.file("Profiles\\.json"), "{}"));
    ASSERT_TRUE(put(data.file("Profiles\\Upper.JSON"), "{}"));
    age(data.file("Profiles\\Upper.JSON"), 10);

    EXPECT_EQ(names(), (std::vector<std::string>{"con", "Work.", "50%", "a/b", "Work", "Upper",
                                                 "Before reset (automatic)", "Before loading a profile (automatic)"}));

    // Saving "Work" again makes it the newest.
    ASSERT_TRUE(profiles::save(data.path(), "Work").ok());
    EXPECT_EQ(names().front(), "Work");
    const auto all = profiles::entries(data.path());
    EXPECT_FALSE(all.front().automatic);
    EXPECT_TRUE(all.back().automatic);
    EXPECT_EQ(all.front().path, profile_file("Work"));

    // A missing folder lists as empty.
    EXPECT_TRUE(profiles::list(data.file("Nothing")).empty());
}

TEST_F(ProfilesTest, ReadingFindsTheMarkerAnywhereAndReportsBadSettings) {
    const auto read = [](std::string_view text) { return profiles::read(text); };
    auto marked_late = read(R"({"Language": "Deutsch", "TallowinProfile": 1})");
    ASSERT_TRUE(marked_late.ok());
    EXPECT_TRUE(marked_late->has_marker);
    EXPECT_EQ(marked_late->settings.language, "Deutsch");

    auto with_bom = read("\xEF\xBB\xBF{\"ShowClock\": false}");
    ASSERT_TRUE(with_bom.ok());
    EXPECT_FALSE(with_bom->has_marker);
    EXPECT_FALSE(with_bom->settings.show_clock);
    // A missing key keeps its default.
    EXPECT_EQ(with_bom->settings.clock_format, zq_settings::Settings::defaults().clock_format);

    auto bad_value = read(R"({"RowCount": "many", "ShowClock": false})");
    ASSERT_TRUE(bad_value.ok());
    EXPECT_EQ(bad_value->ignored.size(), 1u);
    EXPECT_FALSE(bad_value->settings.show_clock);

    auto broken = read("{\n  \"ShowClock\": tru");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().message.find(" at line 2 column"), std::string::npos) << broken.error().message;
    EXPECT_FALSE(read("[1, 2]").ok());
}

TEST_F(ProfilesTest, LoadingKeepsTheSettingsBeforeItAsARestorePointFirst) {
    change([](auto& e) {
        e.set_clock_format("HH:mm");
        e.set_desktop_rules({"rule"});
    });
    ASSERT_TRUE(profiles::save(data.path(), "Mine").ok());
    change([](auto& e) {
        e.set_clock_format("h:mm tt");
        e.set_desktop_rules({"other"});
        e.set_properties_last_tab(2);
    });
    const std::string before = tests::read_file(data.file("settings.json"));
    ASSERT_FALSE(before.empty());

    tests::LogCapture log;
    const ProfileEntry entry = *profiles::user_entry(profile_file("Mine"));
    EXPECT_EQ(entry.name, "Mine");
    ASSERT_TRUE(profiles::load(data.path(), entry, false).ok());
    EXPECT_EQ(tests::read_file(restore_point("before_loading")), before);
    const zq_settings::Settings now = zq_settings::get();
    EXPECT_EQ(now.clock_format, "HH:mm");
    // A profile carries the taskbar setup only.
    EXPECT_EQ(now.desktop_rules, std::vector<std::string>{"other"});
    EXPECT_EQ(now.properties_last_tab, 2);
    EXPECT_EQ(log.texts().back(), "Profiles: Loaded Mine");

    // Loading it again changes nothing and keeps the way back.
    ASSERT_TRUE(profiles::load(data.path(), entry, false).ok());
    EXPECT_EQ(tests::read_file(restore_point("before_loading")), before);
    EXPECT_EQ(zq_settings::get().clock_format, "HH:mm");
    EXPECT_EQ(log.texts().back(), "Profiles: Loaded Mine");

    // The restore point gives every setting back.
    const ProfileEntry restore{"Before loading a profile (automatic)", restore_point("before_loading"), true};
    ASSERT_TRUE(profiles::load(data.path(), restore, true).ok());
    EXPECT_EQ(zq_settings::get().clock_format, "h:mm tt");
    EXPECT_EQ(zq_settings::get().desktop_rules, std::vector<std::string>{"other"});
    EXPECT_EQ(log.texts().back(), "Profiles: Loaded Before loading a profile (automatic) (every setting)");
}

TEST_F(ProfilesTest, ALoadThatCannotKeepTheCurrentSettingsChangesNothing) {
    ASSERT_TRUE(profiles::save(data.path(), "Mine").ok());
    change([](auto& e) { e.set_clock_format("h:mm tt"); });
    // A folder where the restore point's file would go.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data.file("Profiles\\Automatic")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(restore_point("before_loading")).c_str(), nullptr));
    const auto loaded = profiles::load(data.path(), *profiles::user_entry(profile_file("Mine")), false);
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().message.starts_with("\"Before loading a profile\": ")) << loaded.error().message;
    EXPECT_EQ(zq_settings::get().clock_format, "h:mm tt");

    // An unreadable or broken file: no restore point either.
    RemoveDirectoryW(tlx::to_wide(restore_point("before_loading")).c_str());
    ASSERT_TRUE(put(data.file("Profiles\\Broken.json"), "{ nope"));
    EXPECT_FALSE(profiles::load(data.path(), *profiles::user_entry(data.file("Profiles\\Broken.json")), false).ok());
    EXPECT_FALSE(profiles::load(data.path(), *profiles::user_entry(data.file("Profiles\\Gone.json")), false).ok());
    EXPECT_FALSE(tests::file_exists(restore_point("before_loading")));
}

TEST_F(ProfilesTest, AProfileFromElsewhereCannotPointTheBarAtAnotherMachine) {
    const zq_settings::Settings before = zq_settings::get();
    struct Case {
        SettingId id;
        const char* value;
        bool taken;
    };
    const Case cases[] = {
        {SettingId::QuickLaunchPath, "\\\\server\\share\\Quick Launch", false},
        {SettingId::QuickLaunchPath, "//server/share", false},
        {SettingId::QuickLaunchPath, "\\\\?\\C:\\Windows", false},
        {SettingId::QuickLaunchPath, "\\\\.\\PhysicalDrive0", false},
        {SettingId::QuickLaunchPath, "\\??\\C:\\x", false},
        {SettingId::QuickLaunchPath, "relative\\folder", false},
        {SettingId::QuickLaunchPath, "shell:desktop", false},
        {SettingId::QuickLaunchPath, "C:\\Users\\Public\\Quick Launch", true},
        {SettingId::QuickLaunchPath, "%APPDATA%\\Quick Launch", true},
        {SettingId::FolderToolbarPath, "\\\\evil\\share", false},
        {SettingId::FolderToolbarPath, "%TALLOWIX_TEST_UNC%\\x", false},
        {SettingId::FolderToolbarPath, "", true},
        {SettingId::FolderToolbarPath, "D:\\Links", true},
        {SettingId::Language, "..\\..\\Users\\x\\evil", false},
        {SettingId::Language, "C:evil", false},
        {SettingId::Language, "Deutsch", true},
        {SettingId::Theme, "..", false},
        {SettingId::Theme, "Themes/Dark", false},
        {SettingId::Theme, "", false},
        {SettingId::Theme, "Windows 10", true},
    };
    SetEnvironmentVariableW(L"TALLOWIX_TEST_UNC", L"\\\\server\\share");
    for (const Case& c : cases) {
        const auto value = zq_settings::SettingValue::from_string(c.value);
        EXPECT_EQ(!profiles::refused_value(c.id, value), c.taken) << zq_settings::setting_name(c.id) << " " << c.value;
    }
    EXPECT_FALSE(profiles::refused_value(SettingId::ClockFormat, zq_settings::SettingValue::from_string("\\\\x")));

    // Loaded from a file: the refused values keep the current ones and are
    // logged; the rest is taken.
    ASSERT_TRUE(put(data.file("Profiles\\Evil.json"),
                                  R"({"TallowinProfile": 1, "QuickLaunchPath": "\\\\server\\share",
                                      "FolderToolbarPath": "%TALLOWIX_TEST_UNC%\\x", "Language": "..\\evil",
                                      "Theme": "a/b", "ClockFormat": "HH"})"));
    tests::LogCapture log;
    ASSERT_TRUE(profiles::load(data.path(), *profiles::user_entry(data.file("Profiles\\Evil.json")), false).ok());
    SetEnvironmentVariableW(L"TALLOWIX_TEST_UNC", nullptr);
    const zq_settings::Settings now = zq_settings::get();
    EXPECT_EQ(now.quick_launch_path, before.quick_launch_path);
    EXPECT_EQ(now.folder_toolbar_path, before.folder_toolbar_path);
    EXPECT_EQ(now.language, before.language);
    EXPECT_EQ(now.theme, before.theme);
    EXPECT_EQ(now.clock_format, "HH");
    int refused = 0;
    for (const std::string& line : log.texts())
        if (line.starts_with("Profiles: Ignored a setting in Evil: ")) ++refused;
    EXPECT_EQ(refused, 4);
}

TEST_F(ProfilesTest, OldRestorePointsAreProfilesWithoutMarkerWithOtherTraySettings) {
    change([](auto& e) { e.set_icon_only_programs({"a.exe"}); });
    const std::string plain = zq_settings::get().to_json();
    ASSERT_TRUE(put(data.file("Profiles\\Same.json"), plain));
    change([](auto& e) { e.set_icon_only_programs({"b.exe"}); });
    ASSERT_TRUE(put(data.file("Profiles\\Old.json"), plain));
    ASSERT_TRUE(put(data.file("Profiles\\Marked.json"), profiles::with_marker(plain)));
    ASSERT_TRUE(put(data.file("Profiles\\Sub\\Deep.json"), plain));
    const auto entry = [&](const char* file) { return *profiles::user_entry(data.file(file)); };
    EXPECT_TRUE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Old.json")));
    EXPECT_TRUE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Same.json")));
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Marked.json")));
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Sub\\Deep.json")));
    ProfileEntry automatic = entry("Profiles\\Old.json");
    automatic.automatic = true;
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), automatic));
    change([](auto& e) { e.set_icon_only_programs({"a.exe"}); });
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Same.json")));
}

}  // namespace
