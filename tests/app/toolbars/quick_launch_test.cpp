// Pinning to Quick Launch: the folder the setting names (a full local path
// only), what a window's program is pinned as, finding its shortcut,
// writing one under a free name, and unpinning only what lies directly in
// the folder.

#include <gtest/gtest.h>

#include "app/presentation/message_box.h"
#include "app/selftest/recycle_bin.h"
#include "shell/tasks/tasks.h"
#include "support/helper_process.h"
#include "support/host_trash.h"
#include "support/log_capture.h"
#include "toolbar_fixture.h"
#include "../../shell/settings_scope.h"

namespace {

using toolbar_tests::exists;
using toolbar_tests::write_link;

// Each test points the Quick Launch setting at a "Quick Launch" folder inside its own temp folder
// and records message boxes instead of showing them. The folder is not created here: the pin test
// writes its first shortcut without creating it, while tests that write shortcuts themselves
// create it first.
class Pinning : public testing::Test {
protected:
    void SetUp() override {
        folder = dir.file("Quick Launch");
        set_path(folder);
        // Each box is recorded as "caption|text|flags" and answered with IDOK, so no real window
        // blocks the test; the refusal tests compare these exact strings.
        message_box::set_presenter([this](HWND, const std::wstring& text, const std::wstring& caption, std::uint32_t flags) {
            boxes.push_back(tlx::to_utf8(caption) + "|" + tlx::to_utf8(text) + "|" + std::to_string(flags));
            return IDOK;
        });
    }
    // The presenter captures this fixture, so it must be removed before the fixture is destroyed,
    // or a later box would call into a dead object.
    void TearDown() override { message_box::set_presenter(nullptr); }

    // Goes through a settings edit and update, so the quick_launch functions called afterwards
    // read the new path back.
    static void set_path(const std::string& path) {
        zq_settings::SettingsEdit edit;
        edit.set_quick_launch_path(path);
        zq_settings::update(std::move(edit));
    }
    static std::string program() { return paths::join(tests::test_program_folder(), "args_probe.exe"); }
    static std::string program_folder() { return tests::test_program_folder(); }
    // No app id, so a pin is identified by its display name and program path alone.
    static quick_launch::PinTarget target(const std::string& name, const std::string& path) {
        return {name, path, std::nullopt};
    }

    // Declared first, so it is destroyed last, after the settings scope and the temp folder.
    toolbar_tests::OleScope ole;
    tests::SettingsScope settings;
    tests::TempDir dir;
    std::string folder;
    std::vector<std::string> boxes;
};

// Only an absolute path on a drive letter is accepted. Shell names, GUID paths, device prefixes,
// UNC paths, relative paths, rooted paths and drive-relative paths are all refused, while ".." and
// forward slashes are allowed.
TEST_F(Pinning, OnlyAFullLocalFolderIsTheQuickLaunchFolder) {
    const struct {
        std::string setting;
        bool usable;
    } cases[] = {
        {"", false},
        {"   ", false},
        {"shell:Quick Launch", false},
        {"SHELL:quick launch", false},
        {"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", false},
        {"\\\\?\\C:\\QL", false},
        {"\\\\.\\C:\\QL", false},
        {"\\??\\C:\\QL", false},
        {"\\\\server\\share\\QL", false},
        {"//server/share/QL", false},
        {"relative\\QL", false},
        {"\\rooted\\QL", false},
        {"C:relative", false},
        {"C:\\QL\\..\\Other", true},
        {"C:/QL", true},
    };
    for (const auto& c : cases) {
        set_path(c.setting);
        EXPECT_EQ(quick_launch::folder_path().has_value(), c.usable) << c.setting;
    }
    // ".." removes "QL" and "." is dropped, so "C:\QL\..\Other\.\x" becomes "C:\Other\x".
    set_path("C:\\QL\\..\\Other\\.\\x");
    EXPECT_EQ(quick_launch::folder_path(), std::optional<std::string>("C:\\Other\\x"));
    // Variables are expanded before the check, so "%TALLOWIX_QL_TEST%\Sub" becomes the fixture's
    // folder followed by "\Sub".
    SetEnvironmentVariableW(L"TALLOWIX_QL_TEST", tlx::to_wide(folder).c_str());
    set_path("%TALLOWIX_QL_TEST%\\Sub");
    EXPECT_EQ(quick_launch::folder_path(), std::optional<std::string>(folder + "\\Sub"));
    // A variable that expands to a network path is refused as well.
    SetEnvironmentVariableW(L"TALLOWIX_QL_TEST", L"\\\\server\\share");
    EXPECT_FALSE(quick_launch::folder_path());
    // Cleared so the variable does not leak into later tests in the same process.
    SetEnvironmentVariableW(L"TALLOWIX_QL_TEST", nullptr);

    // Without a folder nothing is pinned, found or removed.
    set_path("shell:Quick Launch");
    const auto result = quick_launch::pin(target("Probe", program()));
    EXPECT_FALSE(result);
    // A failed pin still carries a failure code alongside its false value.
    EXPECT_EQ(static_cast<std::uint32_t>(result.code), 0x80070057u);
    EXPECT_FALSE(quick_launch::find_shortcut(target("Probe", program())));
    EXPECT_FALSE(quick_launch::unpin(dir.file("x.lnk")));
}

// Keys are lower-cased, including non-ASCII letters. Trailing backslashes are dropped, except the
// one after a drive letter, so "C:\\\" becomes "c:\". An empty path and "\\" both become a single
// backslash.
TEST(QuickLaunchPaths, NormalizedFolderPaths) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"C:\\Program Files\\App\\", "c:\\program files\\app"},
        {"C:\\", "c:\\"},
        {"C:\\\\\\", "c:\\"},
        {"C:", "c:"},
        {"\\\\", "\\"},
        {"", "\\"},
        {"D:\\ÄÖ\\Ω", "d:\\äö\\ω"},
    };
    for (const auto& c : cases) EXPECT_EQ(quick_launch::normalize_folder_path(c.path), c.key) << c.path;
}

// Each character a file name cannot hold, and each control character such as tab or 0x7f, becomes
// a space. That is why "Time: Zones" keeps two spaces. Trailing dots and spaces are trimmed, and a
// name with nothing left becomes "Program".
TEST(QuickLaunchPaths, ShortcutNamesFromDisplayNames) {
    const struct {
        const char* display;
        const char* name;
    } cases[] = {
        {"Notepad", "Notepad"},
        {"Time: Zones", "Time  Zones"},
        {"a\\b/c*d?e\"f<g>h|i", "a b c d e f g h i"},
        {" . . ", "Program"},
        {"", "Program"},
        {"Name...  ", "Name"},
        {"Tab\there\x7f", "Tab here"},
    };
    for (const auto& c : cases) EXPECT_EQ(quick_launch::shortcut_name(c.display), c.name) << c.display;
}

TEST_F(Pinning, PinWritesANamedShortcutThatIsFoundAndUnpinRemovesIt) {
    // Unpinning moves the shortcut to the Recycle Bin, so the host's trash is watched and the
    // shortcut taken back out at the end.
    const tests::HostTrash trash;
    tests::LogCapture log;
    const auto probe = target("Args Probe", program());
    EXPECT_FALSE(quick_launch::find_shortcut(probe));
    const auto pinned = quick_launch::pin(probe);
    ASSERT_TRUE(pinned) << shortcuts::describe(pinned.code);
    EXPECT_EQ(pinned.path, folder + "\\Args Probe.lnk");
    EXPECT_EQ(quick_launch::find_shortcut(probe), std::optional<std::string>(pinned.path));
    // In another letter case the program is the same.
    EXPECT_EQ(quick_launch::find_shortcut(target("x", quick_launch::lower(program()))),
              std::optional<std::string>(pinned.path));

    // Another program of the same name gets the next free name.
    const auto other = quick_launch::pin(target("Args Probe", paths::join(program_folder(), "message_sender.exe")));
    // Names are taken in turn: the first pin is bare, the second gets " (2)" and the third " (3)",
    // all under the same display name.
    ASSERT_TRUE(other);
    EXPECT_EQ(other.path, folder + "\\Args Probe (2).lnk");
    const auto third = quick_launch::pin(target("Args Probe", paths::join(program_folder(), "window_owner.exe")));
    EXPECT_EQ(third.path, folder + "\\Args Probe (3).lnk");

    EXPECT_TRUE(quick_launch::unpin(pinned.path));
    EXPECT_FALSE(exists(pinned.path));
    // Unpinning recycled it: out of the Recycle Bin (and the host's trash) again.
    recycle_bin::purge(pinned.path);
    // An empty failure means the recycled shortcut was found in the host's trash and taken back.
    EXPECT_EQ(trash.take_back({pinned.path}).failure, "");
    EXPECT_FALSE(quick_launch::find_shortcut(probe));
    // Neither a successful pin nor a successful unpin shows a box.
    EXPECT_TRUE(boxes.empty());
    const auto lines = log.texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "QuickLaunch: Pinned Args Probe as " + pinned.path), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "QuickLaunch: Unpinned " + pinned.path), lines.end());
}

TEST_F(Pinning, AShortcutCountsAsThePinByTargetArgumentsAndWorkingFolder) {
    // Created here because write_link writes straight into the folder, with no pin to create it
    // first.
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(folder).c_str(), nullptr));
    const std::string parent = program_folder();
    // An all-capitals copy of the program's folder, for the letter-case case.
    std::string upper = parent;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        const char* label;
        std::string arguments;
        std::string directory;
        bool found;
    } cases[] = {
        {"no working folder", "", "", true},
        {"trailing backslash", "", parent + "\\", true},
        {"other letter case", "", upper, true},
        {"in quotes", "", "\"" + parent + "\"", true},
        {"another folder", "", dir.path(), false},
        {"with arguments", "--flag", "", false},
        {"blank arguments", "   ", "", true},
    };
    // A shortcut matches only with no arguments, or blank ones, and a working folder that is empty
    // or equal to the program's own. That comparison ignores letter case, a trailing backslash and
    // surrounding quotes. Each case's shortcut is deleted before the next case writes its own.
    for (const auto& c : cases) {
        const std::string link = write_link(folder, "case", program(), c.arguments, c.directory);
        EXPECT_EQ(quick_launch::find_shortcut(target("x", program())).has_value(), c.found) << c.label;
        DeleteFileW(tlx::to_wide(link).c_str());
    }
    // A shortcut in a subfolder is not the pin.
    const std::string sub = folder + "\\sub";
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(sub).c_str(), nullptr));
    write_link(sub, "deep", program());
    EXPECT_FALSE(quick_launch::find_shortcut(target("x", program())));
}

TEST_F(Pinning, UnpinRefusesWhatIsNotDirectlyInTheFolder) {
    const auto pinned = quick_launch::pin(target("Args Probe", program()));
    ASSERT_TRUE(pinned);
    const std::string sub = folder + "\\sub";
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(sub).c_str(), nullptr));
    const std::string deep = write_link(sub, "deep", program());
    const std::string outside = write_link(dir.path(), "outside", program());
    tests::LogCapture log;
    const std::string refused[] = {
        deep,                                   // in a subfolder
        "Quick Launch\\Args Probe.lnk",         // relative
        sub + "\\..\\Args Probe.lnk",           // a lying path back into the folder
        folder + "\\sub\\..\\..\\outside.lnk",  // a lying path out of it
        sub,                                    // a folder, not a file
        "\\\\server\\share\\x.lnk",
    };
    // Boxes are cleared on each pass, so each refused path must show exactly one box of its own.
    for (const std::string& path : refused) {
        boxes.clear();
        EXPECT_FALSE(quick_launch::unpin(path)) << path;
        ASSERT_EQ(boxes.size(), 1u) << path;
        EXPECT_EQ(boxes[0], "Quick Launch|" + path + " is not in the Quick Launch folder, so it was not removed.|48");
    }
    // The pinned shortcut survives, even though "sub\..\Args Probe.lnk" names it once resolved:
    // such paths are refused rather than resolved.
    EXPECT_TRUE(exists(deep));
    EXPECT_TRUE(exists(outside));
    EXPECT_TRUE(exists(sub));
    EXPECT_TRUE(exists(pinned.path));
    const auto lines = log.texts();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "QuickLaunch: Not removing " + deep + ": not a shortcut in the Quick Launch folder"),
              lines.end());

    // A shortcut that is already gone cannot be moved: the user is told.
    boxes.clear();
    const std::string missing = folder + "\\missing.lnk";
    // The box for a missing shortcut names only the file, not its full path as the refusal box
    // does.
    EXPECT_FALSE(quick_launch::unpin(missing));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Quick Launch|missing.lnk could not be moved to the Recycle Bin.|48");
}

// The pin target of a window of this very process: its program, named by
// its file.
TEST_F(Pinning, AWindowIsPinnedAsItsProgram) {
    // A real window of this process, so its pin target resolves to the test executable itself.
    const HWND window = CreateWindowExW(0, L"STATIC", L"pin me", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    const auto record = ApplicationWindow::create({}, window);
    const auto pinned_as = quick_launch::pin_target_of(*record);
    // Destroyed before the assertion, so a failed check does not leave the window behind.
    DestroyWindow(window);
    ASSERT_TRUE(pinned_as);
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    // Both sides are lower-cased, since the two reported paths may differ in letter case.
    EXPECT_EQ(quick_launch::lower(*pinned_as->path), quick_launch::lower(tlx::to_utf8(own)));
    EXPECT_FALSE(pinned_as->app_id);
    EXPECT_EQ(pinned_as->display_name, "tests_app");
    // Only the last extension is removed, so the inner dot of "Some.Tool" stays.
    EXPECT_EQ(quick_launch::program_display_name("C:\\nowhere\\Some.Tool.exe"), "Some.Tool");
}

}  // namespace
