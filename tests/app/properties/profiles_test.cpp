// Profiles and restore points: file names and their escaping (device
// names, trailing dots, lengths near MAX_PATH), the file's bytes, listing,
// reading, loading with its restore point, and the values a profile from
// elsewhere may not set.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/properties/profiles.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/settings_file.h"
#include "settings/store.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace {

using profiles::ProfileEntry;
using zq_settings::SettingId;

// A settings store and a data folder of the test's own.
class ProfilesTest : public testing::Test {
protected:
    // Each test gets a settings store tied to settings.json in its own temporary folder, and the
    // destructor resets that store when the test ends.
    ProfilesTest() { zq_settings::init(data.file("settings.json")); }
    ~ProfilesTest() override { zq_settings::reset_for_tests(); }

    // Builds one SettingsEdit, lets the caller fill it and hands it to update as a single change,
    // as in change([](auto& e) { e.set_clock_format("HH:mm"); }).
    static void change(const std::function<void(zq_settings::SettingsEdit&)>& edit_with) {
        zq_settings::SettingsEdit edit;
        edit_with(edit);
        zq_settings::update(std::move(edit));
    }
    // The result of file_path is dereferenced without a check, so callers pass only names that are
    // not blank and that fit; "a/b" gives the data folder's Profiles\a%2Fb.json.
    std::string profile_file(std::string_view name) const { return *profiles::file_path(data.path(), name); }
    // Restore points live in Profiles\Automatic under a plain file name such as "before_loading"
    // or "before_reset", with no escaping.
    std::string restore_point(std::string_view name) const {
        return data.file("Profiles\\Automatic\\" + std::string(name) + ".json");
    }
    // Sets a file's last-write time `hours` before now, as if written then.
    static void age(const std::string& path, int hours) {
        // FILE_WRITE_ATTRIBUTES is the only access SetFileTime needs, and OPEN_EXISTING keeps a
        // wrong path from creating a file.
        HANDLE file = CreateFileW(tlx::to_wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t{};
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        // A FILETIME counts 100-nanosecond units: 3600 s × 10,000,000 gives 36,000,000,000 per
        // hour, so age(path, 5) subtracts 180,000,000,000. The subtraction is done on QuadPart so
        // that a borrow crosses from the low half into the high half.
        t.QuadPart -= static_cast<ULONGLONG>(hours) * 36000000000ULL;
        FILETIME then{t.LowPart, t.HighPart};
        // Only the last-write time is passed; the null creation and access times leave those
        // unchanged.
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
        CloseHandle(file);
    }
    // Writes a file, making its folders.
    static bool put(const std::string& path, std::string_view bytes) {
        // The && short-circuits, so no write is tried when the folders cannot be made.
        return files::create_folders(files::parent_folder(path)).ok() && tests::write_file(path, bytes);
    }
    // Keeps the order that entries returns, which the listing test expects to be newest first.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const ProfileEntry& entry : profiles::entries(data.path())) out.push_back(entry.name);
        return out;
    }

    tests::TempDir data;
};

// Escaping writes %XX in upper-case hex. A '%' becomes %25 so that unescaping is unambiguous, a
// trailing run of dots and spaces is escaped throughout ("Work. ." becomes Work%2E%20%2E), and the
// UTF-8 bytes of other letters such as Ä stay as they are.
TEST(ProfileNames, AreEscapedIntoFileNamesWindowsKeepsAsTheyAre) {
    struct Case {
        const char* name;
        const char* file;
    };
    // For a device name, only the first character is escaped ('c' is 0x63, so "con" becomes
    // %63on). The superscript digits ¹, ² and ³ count as COM and LPT numbers but ⁴ does not, and a
    // space before the dot ("con .x") still counts as a device.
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
    // Each case is checked both ways: the name escapes to the expected file name, and that file
    // name unescapes back to the name.
    for (const Case& c : cases) {
        EXPECT_EQ(profiles::escape_name(c.name), c.file) << c.name;
        EXPECT_EQ(profiles::unescape_name(profiles::escape_name(c.name)), c.name) << c.name;
    }
    // Names that no file of ours would have still read as something.
    EXPECT_EQ(profiles::unescape_name("100%"), "100%");
    // Percent signs that do not start two hex digits ("%zz", or "%4" at the end) are kept as
    // literal text.
    EXPECT_EQ(profiles::unescape_name("%zz%4"), "%zz%4");
    // Lower-case hex is read as well, although escape_name always writes upper case.
    EXPECT_EQ(profiles::unescape_name("%2f%2F"), "//");
    // %FF decodes to the byte 0xFF, which is not valid UTF-8, and reads as EF BF BD, the
    // replacement character U+FFFD.
    EXPECT_EQ(profiles::unescape_name("a%FFb"), "a\xEF\xBF\xBD" "b");
}

TEST_F(ProfilesTest, NamesAreTrimmedAndMustFitInAPath) {
    // Trimming removes ASCII spaces and also U+3000, the ideographic space whose UTF-8 bytes are
    // E3 80 80.
    EXPECT_EQ(profiles::file_path(data.path(), "  Work \xE3\x80\x80").value_or(""), data.file("Profiles\\Work.json"));
    // Each of these is empty once trimmed, so file_path fails with the same message for all three.
    for (const char* blank : {"", "   ", "\t\xE3\x80\x80"}) {
        const auto path = profiles::file_path(data.path(), blank);
        ASSERT_FALSE(path.ok()) << blank;
        EXPECT_EQ(path.error().message, "The profile needs a name");
    }
    // The longest name whose companion still fits in MAX_PATH, and one more.
    const std::size_t folder = tlx::to_wide(data.file("Profiles\\")).size();
    // One unit is kept for the terminating null, and nine for ".json.tmp", the companion file that
    // save writes first. A folder of 100 units leaves 260 - 1 - 100 - 9 = 150.
    const std::size_t room = MAX_PATH - 1 - folder - std::string(".json.tmp").size();
    // A single name in a folder is limited to 255 characters, and the companion's name adds 9 of
    // them, so no name may be longer than 246.
    const std::size_t fits = std::min<std::size_t>(room, 255 - 9);
    EXPECT_TRUE(profiles::file_path(data.path(), std::string(fits, 'w')).ok());
    const auto too_long = profiles::file_path(data.path(), std::string(fits + 1, 'w'));
    ASSERT_FALSE(too_long.ok());
    EXPECT_EQ(too_long.error().message, "The profile name is too long");
    // Escaping counts: three bytes per escaped character.
    EXPECT_FALSE(profiles::file_path(data.path(), std::string(fits / 3 + 1, '/')).ok());
    // The name at the limit saves and lists as it was.
    ASSERT_TRUE(profiles::save(data.path(), std::string(fits, 'w')).ok());
    // The folder is new, so the single save is the only name listed, and it comes back unescaped.
    EXPECT_EQ(names(), std::vector<std::string>{std::string(fits, 'w')});
    EXPECT_FALSE(profiles::save(data.path(), std::string(fits + 1, 'w')).ok());
}

TEST_F(ProfilesTest, SavedFileIsTheSettingsTextWithTheMarkerFirst) {
    change([](auto& e) { e.set_clock_format("HH:mm"); });
    ASSERT_TRUE(profiles::save(data.path(), "a/b").ok());
    const std::string bytes = tests::read_file(data.file("Profiles\\a%2Fb.json"));
    // The marker goes right after the opening brace, on its own line, ahead of the first settings
    // key "Language".
    EXPECT_TRUE(bytes.starts_with("{\n  \"TallowinProfile\": 1,\r\n  \"Language\":")) << bytes.substr(0, 60);
    // The whole file equals with_marker applied to the current settings text, so save writes
    // nothing beyond these bytes.
    EXPECT_EQ(bytes, profiles::with_marker(zq_settings::get().to_json()));
    // Text with no opening brace gives with_marker nowhere to put the marker, so it comes back
    // unchanged.
    EXPECT_EQ(profiles::with_marker("no brace"), "no brace");
    // Nothing of the companion stays.
    EXPECT_FALSE(tests::file_exists(data.file("Profiles\\a%2Fb.json.tmp")));

    // Names that need escaping are saved under their escaped file names, while exists looks them
    // up by the name as the user typed it.
    for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
             {"50%", "50%25.json"}, {"Work.", "Work%2E.json"}, {"con", "%63on.json"}, {"CONIN$", "%43ONIN$.json"}}) {
        ASSERT_TRUE(profiles::save(data.path(), name).ok()) << name;
        EXPECT_TRUE(tests::file_exists(data.file("Profiles\\" + file))) << name;
        EXPECT_TRUE(profiles::exists(data.path(), name)) << name;
    }
    EXPECT_FALSE(profiles::exists(data.path(), "Home"));
    // A blank name reports false here, whereas file_path returns an error for it.
    EXPECT_FALSE(profiles::exists(data.path(), " "));
}

TEST_F(ProfilesTest, TheListShowsTheNewestFirstThenTheRestorePoints) {
    for (const char* name : {"Work", "a/b", "50%", "Work.", "con"}) ASSERT_TRUE(profiles::save(data.path(), name).ok());
    int hours = 5;
    // The ages run from 5 hours down to 1, so "con" is the newest and "Work" the oldest.
    for (const char* name : {"Work", "a/b", "50%", "Work.", "con"}) age(profile_file(name), hours--);
    ASSERT_TRUE(profiles::save_restore_point(data.path(), profiles::before_reset).ok());
    // Restore points come after every profile, whatever their age, and are ordered newest first
    // among themselves: before_reset is written now, while other.json is aged one hour.
    ASSERT_TRUE(put(data.file("Profiles\\Automatic\\other.json"), "{}"));
    age(restore_point("other"), 1);
    // What is no profile: another extension, a folder, a bare ".json".
    ASSERT_TRUE(put(data.file("Profiles\\Notes.txt"), "{}"));
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data.file("Profiles\\Old.json")).c_str(), nullptr));
    ASSERT_TRUE(put(data.file("Profiles\\.json"), "{}"));
    // The extension is matched without regard to case, so Upper.JSON lists as "Upper". Its age of
    // 10 hours puts it last among the profiles.
    ASSERT_TRUE(put(data.file("Profiles\\Upper.JSON"), "{}"));
    age(data.file("Profiles\\Upper.JSON"), 10);

    EXPECT_EQ(names(), (std::vector<std::string>{"con", "Work.", "50%", "a/b", "Work", "Upper",
                                                 "Before reset (automatic)", "Before loading a profile (automatic)"}));

    // Saving "Work" again makes it the newest.
    ASSERT_TRUE(profiles::save(data.path(), "Work").ok());
    // Saving again writes a new last-write time, which moves "Work" to the front.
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
    // The marker is found at any position among the keys, not only first.
    auto marked_late = read(R"({"Language": "Deutsch", "TallowinProfile": 1})");
    ASSERT_TRUE(marked_late.ok());
    EXPECT_TRUE(marked_late->has_marker);
    EXPECT_EQ(marked_late->settings.language, "Deutsch");

    // The UTF-8 byte order mark before the brace is skipped before the JSON is parsed.
    auto with_bom = read("\xEF\xBB\xBF{\"ShowClock\": false}");
    ASSERT_TRUE(with_bom.ok());
    EXPECT_FALSE(with_bom->has_marker);
    EXPECT_FALSE(with_bom->settings.show_clock);
    // A missing key keeps its default.
    EXPECT_EQ(with_bom->settings.clock_format, zq_settings::Settings::defaults().clock_format);

    // A value of the wrong type goes into ignored without failing the read, and the other keys are
    // still applied.
    auto bad_value = read(R"({"RowCount": "many", "ShowClock": false})");
    ASSERT_TRUE(bad_value.ok());
    EXPECT_EQ(bad_value->ignored.size(), 1u);
    EXPECT_FALSE(bad_value->settings.show_clock);

    auto broken = read("{\n  \"ShowClock\": tru");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().message.find(" at line 2 column"), std::string::npos) << broken.error().message;
    // The top level must be a JSON object, so an array fails.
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
    // The exact bytes of settings.json before the load, which the restore point must match.
    const std::string before = tests::read_file(data.file("settings.json"));
    ASSERT_FALSE(before.empty());

    tests::LogCapture log;
    // user_entry derives the profile's name from the file name, without the .json extension.
    const ProfileEntry entry = *profiles::user_entry(profile_file("Mine"));
    EXPECT_EQ(entry.name, "Mine");
    // With false, only the profile part is taken from the file: desktop_rules and
    // properties_last_tab keep their current values.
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
    // With true, every setting is taken from the file, so the clock format goes back to "h:mm tt".
    ASSERT_TRUE(profiles::load(data.path(), restore, true).ok());
    EXPECT_EQ(zq_settings::get().clock_format, "h:mm tt");
    EXPECT_EQ(zq_settings::get().desktop_rules, std::vector<std::string>{"other"});
    // A load with true adds " (every setting)" to the log line.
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
    // The error carries the restore point's label as a prefix, and the settings are unchanged, so
    // the restore point is written before any setting is applied.
    EXPECT_TRUE(loaded.error().message.starts_with("\"Before loading a profile\": ")) << loaded.error().message;
    EXPECT_EQ(zq_settings::get().clock_format, "h:mm tt");

    // An unreadable or broken file: no restore point either.
    RemoveDirectoryW(tlx::to_wide(restore_point("before_loading")).c_str());
    ASSERT_TRUE(put(data.file("Profiles\\Broken.json"), "{ nope"));
    // A file that does not parse, and a file that does not exist, both fail before any restore
    // point is written.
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
        // Devices, wherever they stand in the final text.
        {SettingId::Theme, "CON", false},
        {SettingId::Language, "nul.x", false},
        {SettingId::QuickLaunchPath, "C:\\Users\\NUL", false},
        {SettingId::QuickLaunchPath, "%TALLOWIX_TEST_DEVICE%\\x", false},
        {SettingId::FolderToolbarPath, "C:\\x\\..\\..\\..\\\\.\\COM1", false},
        {SettingId::FolderToolbarPath, "C:\\Users\\COM1.old\\x", false},
        {SettingId::FolderToolbarPath, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", false},
    };
    // These variables feed the cases that use them, so values are judged after expansion:
    // %TALLOWIX_TEST_UNC%\x is refused because it expands to a network path.
    SetEnvironmentVariableW(L"TALLOWIX_TEST_DEVICE", L"\\\\.\\pipe");
    SetEnvironmentVariableW(L"TALLOWIX_TEST_UNC", L"\\\\server\\share");
    for (const Case& c : cases) {
        const auto value = zq_settings::SettingValue::from_string(c.value);
        EXPECT_EQ(!profiles::refused_value(c.id, value), c.taken) << zq_settings::setting_name(c.id) << " " << c.value;
    }
    // Only the path-like settings are checked, so a clock format may begin with backslashes.
    EXPECT_FALSE(profiles::refused_value(SettingId::ClockFormat, zq_settings::SettingValue::from_string("\\\\x")));

    // Loaded from a file: the refused values keep the current ones and are
    // logged; the rest is taken.
    ASSERT_TRUE(put(data.file("Profiles\\Evil.json"),
                                  R"({"TallowinProfile": 1, "QuickLaunchPath": "\\\\server\\share",
                                      "FolderToolbarPath": "%TALLOWIX_TEST_UNC%\\x", "Language": "..\\evil",
                                      "Theme": "a/b", "ClockFormat": "HH"})"));
    tests::LogCapture log;
    // The load still succeeds: refused values are skipped rather than failing it.
    ASSERT_TRUE(profiles::load(data.path(), *profiles::user_entry(data.file("Profiles\\Evil.json")), false).ok());
    // A null value deletes the variable, so it does not reach later tests.
    SetEnvironmentVariableW(L"TALLOWIX_TEST_UNC", nullptr);
    SetEnvironmentVariableW(L"TALLOWIX_TEST_DEVICE", nullptr);
    const zq_settings::Settings now = zq_settings::get();
    EXPECT_EQ(now.quick_launch_path, before.quick_launch_path);
    EXPECT_EQ(now.folder_toolbar_path, before.folder_toolbar_path);
    EXPECT_EQ(now.language, before.language);
    EXPECT_EQ(now.theme, before.theme);
    EXPECT_EQ(now.clock_format, "HH");
    int refused = 0;
    for (const std::string& line : log.texts())
        if (line.starts_with("Profiles: Ignored a setting in Evil: ")) ++refused;
    // Four keys are refused (QuickLaunchPath, FolderToolbarPath, Language, Theme), and ClockFormat
    // "HH" is the only one taken.
    EXPECT_EQ(refused, 4);
}

// Files with names Windows cannot make ("a\\b.json", "..\\x.json",
// "x:y.json", "CON.json"), as a folder shared by another system or Wine's
// view of a Unix folder lists them: made through the host system where there
// is one (under Wine, the host's own programs on the folder's Unix path),
// and removed the same way when the object goes (by their Windows names they
// cannot be).
class HostFiles {
public:
    // wine_get_unix_file_name is exported by kernel32 only under Wine. Elsewhere unix_folder_
    // stays empty, and make reports that.
    explicit HostFiles(const std::string& folder) : folder_(folder) {
        using UnixName = char*(__cdecl*)(const wchar_t*);
        const auto unix_name = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (!unix_name) return;
        if (char* path = unix_name(tlx::to_wide(folder).c_str())) {
            unix_folder_ = path;
            // The returned path is copied into a std::string first, then its buffer is released
            // with HeapFree on the process heap.
            HeapFree(GetProcessHeap(), 0, path);
        }
    }
    // Each file that was made is removed by the host's rm, then its name is awaited, for up to
    // 60000 ms, until it leaves the listing.
    ~HostFiles() {
        for (const std::string& name : made_) {
            // Under Wine, Z: maps to the Unix root by default, which makes Z:\bin\rm the host's
            // rm.
            start("Z:\\bin\\rm", unix_folder_ + "/" + name);
            EXPECT_TRUE(tests::wait_until([&] { return !listed(name); }, 60000))
                << "waited a minute for the host to remove " << name;
        }
    }
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    // Empty when the file was made and is listed under that very name; else
    // what went wrong. (Wine gives no handle of a host program that tells
    // when it ended: the file's arrival is waited for.)
    std::string make(const std::string& name) {
        if (unix_folder_.empty()) return "no host system gives this folder's path";
        if (std::string failed = start("Z:\\bin\\touch", unix_folder_ + "/" + name); !failed.empty()) return failed;
        // The name is recorded before the wait, so the destructor removes the file even when the
        // wait times out.
        made_.push_back(name);
        if (!tests::wait_until([&] { return listed(name); }, 60000))
            return "waited a minute for the folder to list " + name;
        return {};
    }

private:
    // Kept until the object goes: what the host does is waited for by its
    // outcome.
    std::string start(const std::string& program, const std::string& path) {
        // The helper's handle is kept in started_ rather than waited on, since the outcome is
        // judged by the folder's listing.
        auto process = tests::HelperProcess::launch(program, {path});
        if (!process.ok()) return program + " did not start: " + process.error().message;
        started_.push_back(std::move(process).value());
        return {};
    }
    // An exact match is required, so a file that the host stored under a different name does not
    // count as made.
    bool listed(const std::string& name) const {
        const std::vector<std::string> names = tests::names_in(folder_);
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    std::string folder_;
    std::string unix_folder_;
    std::vector<std::string> made_;
    std::vector<tests::HelperProcess> started_;
};

// A name a folder lists that is no plain file name of it is not listed as a
// profile, and neither Delete nor Load reaches the file it would name.
TEST(ProfileFiles, NamesThatLeaveTheFolderAreNotListedAndNeverTouched) {
    tests::TempDir root;
    const std::string data = root.file("data");
    // "x.json" sits in the temporary root, which "..\..\x.json" reaches from data\Profiles.
    const std::string folder = profiles::profiles_folder(data);
    ASSERT_TRUE(files::create_folders(folder).ok());
    // The files those names would reach, two folders above "Profiles" and beside it.
    const std::string outside = root.file("x.json");
    ASSERT_TRUE(tests::write_file(outside, "{}"));
    ASSERT_TRUE(tests::write_file(paths::join(folder, "good.json"), "{}"));
    HostFiles host(folder);
    // Only a host that can store a backslash in a file name can make these files, so the test is
    // skipped everywhere else.
    if (const std::string failed = host.make("a\\b.json"); !failed.empty())
        GTEST_SKIP() << "this system cannot make a file whose name holds a backslash (" << failed << ")";
    const char* hostile[] = {"a\\b.json", "..\\..\\x.json", "x:y.json",  "C:x.json", "CON.json",
                             "con .json", "NUL",            "nul.json", "COM1.json", "a*b.json"};
    for (const char* name : hostile)
        if (std::string_view(name) != "a\\b.json") ASSERT_EQ(host.make(name), "") << name;

    // Of all the names in the folder, only good.json is taken as a profile.
    const auto listed = profiles::entries(data);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "good");
    EXPECT_EQ(profiles::list(folder).size(), 1u);

    // An entry naming one of them, forged by hand, is refused too.
    tests::LogCapture log;
    // Each forged entry is refused by is_listed_file, delete_file and load alike, so that neither
    // the file beyond its name nor the outside file is reached.
    for (const char* name : hostile) {
        const ProfileEntry forged{"x", paths::join(folder, name), false};
        EXPECT_FALSE(profiles::is_listed_file(data, forged)) << name;
        EXPECT_FALSE(profiles::delete_file(data, forged).ok()) << name;
        EXPECT_FALSE(profiles::load(data, forged, false).ok()) << name;
    }
    EXPECT_EQ(tests::read_file(outside), "{}");
}

// Entries made by hand (a path of another folder, a climbing path, a
// restore point said to be a profile) are neither loaded nor deleted.
TEST_F(ProfilesTest, OnlyFilesDirectlyInTheirFolderAreLoadedOrDeleted) {
    ASSERT_TRUE(profiles::save(data.path(), "Mine").ok());
    ASSERT_TRUE(profiles::save_restore_point(data.path(), profiles::before_reset).ok());
    // A valid marked profile outside the Profiles folder, so that its refusal cannot come from its
    // content.
    ASSERT_TRUE(put(data.file("elsewhere.json"), profiles::with_marker(zq_settings::get().to_json())));
    ASSERT_TRUE(put(data.file("Profiles\\Sub\\deep.json"), "{}"));
    const std::string mine = profile_file("Mine");
    struct Case {
        const char* name;
        ProfileEntry entry;
        bool listed;
    };
    // An entry is listed only when its path lies directly in the folder that its automatic flag
    // names: Profiles for profiles, Profiles\Automatic for restore points.
    const Case cases[] = {
        {"a profile", {"Mine", mine, false}, true},
        {"a restore point", {"r", restore_point("before_reset"), true}, true},
        {"a restore point said to be a profile", {"r", restore_point("before_reset"), false}, false},
        {"a profile said to be a restore point", {"Mine", mine, true}, false},
        {"the data folder", {"e", data.file("elsewhere.json"), false}, false},
        {"climbing out", {"e", data.file("Profiles\\..\\elsewhere.json"), false}, false},
        {"climbing with slashes", {"e", data.file("Profiles/../elsewhere.json"), false}, false},
        {"a folder below", {"d", data.file("Profiles\\Sub\\deep.json"), false}, false},
        {"a device", {"n", data.file("Profiles\\NUL.json"), false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(profiles::is_listed_file(data.path(), c.entry), c.listed) << c.name;

    for (const Case& c : cases) {
        if (c.listed) continue;
        SCOPED_TRACE(c.name);
        // Even a load with true, which takes every setting, is refused with the path in the
        // message.
        const auto loaded = profiles::load(data.path(), c.entry, true);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().message, c.entry.path + " is no file of the profiles folder");
        EXPECT_FALSE(profiles::delete_file(data.path(), c.entry).ok());
    }
    EXPECT_TRUE(tests::file_exists(data.file("elsewhere.json")));
    EXPECT_TRUE(tests::file_exists(data.file("Profiles\\Sub\\deep.json")));
    EXPECT_TRUE(tests::file_exists(mine));
    EXPECT_TRUE(tests::file_exists(restore_point("before_reset")));
    // A true entry is still deleted, so the refusals above come from the path checks.
    ASSERT_TRUE(profiles::delete_file(data.path(), {"Mine", mine, false}).ok());
    EXPECT_FALSE(tests::file_exists(mine));
}

// A profile beyond the settings file's bound is refused unread; one whose
// clock format is a million characters loads all but that text, so that the
// settings file stays of its usual size.
TEST_F(ProfilesTest, OversizedProfilesAndTextsAreRefused) {
    std::string big = profiles::with_marker(zq_settings::get().to_json());
    // Spaces inserted after the opening brace pad the text to exactly max_file_bytes + 1 bytes. A
    // 2,000-byte text gets 1,046,577 of them, and the message gives the bound as 1048576.
    big.insert(1, zq_settings::max_file_bytes + 1 - big.size(), ' ');
    ASSERT_TRUE(put(data.file("Profiles\\Big.json"), big));
    const std::string huge_text = R"({"TallowinProfile": 1, "ShowClock": false, "ClockFormat": ")" +
                                  std::string(1000000, 'h') + R"("})";
    // The huge text stays within the size bound, so what refuses it is the length of the clock
    // format.
    ASSERT_LE(huge_text.size(), zq_settings::max_file_bytes);
    ASSERT_TRUE(put(data.file("Profiles\\Huge.json"), huge_text));
    const zq_settings::Settings before = zq_settings::get();
    tests::LogCapture log;

    const auto refused = profiles::load(data.path(), *profiles::user_entry(data.file("Profiles\\Big.json")), false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, data.file("Profiles\\Big.json") + " is larger than 1048576 bytes");
    // Nothing changes, no restore point is written, the file is untouched and nothing is logged,
    // so the size check comes before the file is read.
    EXPECT_EQ(zq_settings::get(), before);
    EXPECT_FALSE(tests::file_exists(restore_point("before_loading")));
    EXPECT_EQ(tests::read_file(data.file("Profiles\\Big.json")), big);
    EXPECT_TRUE(log.texts().empty());

    ASSERT_TRUE(profiles::load(data.path(), *profiles::user_entry(data.file("Profiles\\Huge.json")), false).ok());
    EXPECT_FALSE(zq_settings::get().show_clock);
    // Only the overlong clock format is dropped, while ShowClock from the same file is applied.
    EXPECT_EQ(zq_settings::get().clock_format, before.clock_format);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Profiles: Ignored a setting in Huge: The text of ClockFormat is longer than 255 characters.",
                               "Profiles: Loaded Huge"}));
    // Keeping the long text out keeps settings.json under 4096 bytes.
    EXPECT_LT(tests::read_file(data.file("settings.json")).size(), 4096u);
}

TEST_F(ProfilesTest, OldRestorePointsAreProfilesWithoutMarkerWithOtherTraySettings) {
    change([](auto& e) { e.set_icon_only_programs({"a.exe"}); });
    // The settings text without the marker, holding "a.exe" as the icon-only program list.
    const std::string plain = zq_settings::get().to_json();
    ASSERT_TRUE(put(data.file("Profiles\\Same.json"), plain));
    change([](auto& e) { e.set_icon_only_programs({"b.exe"}); });
    ASSERT_TRUE(put(data.file("Profiles\\Old.json"), plain));
    ASSERT_TRUE(put(data.file("Profiles\\Marked.json"), profiles::with_marker(plain)));
    ASSERT_TRUE(put(data.file("Profiles\\Sub\\Deep.json"), plain));
    const auto entry = [&](const char* file) { return *profiles::user_entry(data.file(file)); };
    // When the current list is "b.exe", both unmarked files that hold "a.exe" count as old restore
    // points.
    EXPECT_TRUE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Old.json")));
    EXPECT_TRUE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Same.json")));
    // A marked file, a file in a subfolder and an entry flagged automatic never count as old
    // restore points.
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Marked.json")));
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Sub\\Deep.json")));
    ProfileEntry automatic = entry("Profiles\\Old.json");
    automatic.automatic = true;
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), automatic));
    change([](auto& e) { e.set_icon_only_programs({"a.exe"}); });
    // Once the current list matches the file's list again, Same.json no longer counts.
    EXPECT_FALSE(profiles::is_old_restore_point(data.path(), entry("Profiles\\Same.json")));
}

}  // namespace
