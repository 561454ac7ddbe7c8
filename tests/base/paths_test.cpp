#include "base/paths.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace {

TEST(PathsJoin, FollowsWindowsRules) {
    struct Case {
        const char* first;
        const char* second;
        const char* joined;
    } cases[] = {
        {"C:\\data", "settings.json", "C:\\data\\settings.json"},
        {"C:\\data\\", "settings.json", "C:\\data\\settings.json"},
        {"C:\\data", "D:\\other", "D:\\other"},
        {"C:\\data", "\\\\server\\share", "\\\\server\\share"},
        {"relative", "Logs", "relative\\Logs"},
        {"", "Tallowin", "Tallowin"},
    };
    for (const auto& c : cases) EXPECT_EQ(paths::join(c.first, c.second), c.joined) << c.first << " + " << c.second;
}

// Paths from the settings and profiles that would reach a device or
// another namespace than the file system's folders, and their near misses.
TEST(PathsDevices, DevicesAndNamespacesAreKnownWhereverTheyStand) {
    const char* devices[] = {
        "\\\\.\\COM1",
        "\\\\.\\pipe\\x",
        "\\\\.\\PhysicalDrive0",
        "\\\\.",
        "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x",
        "\\\\?\\C:\\Windows",
        "\\\\?",
        "\\??\\C:\\x",
        "//./COM1",
        "/\\?\\C:\\x",
        "\\/.\\pipe\\x",
        "/??/C:/x",
        "CON",
        "nul",
        "NUL.txt",
        "NUL.",
        "NUL ",
        "nul .txt",
        "NUL. .",
        "COM1",
        "com9.log",
        "LPT1",
        "LPT1:",
        "con:stream",
        "CONIN$",
        "conout$.txt",
        "COM\xC2\xB9",
        "lpt\xC2\xB3.x",
        "AUX.h",
        "prn",
        "C:\\x\\CON",
        "C:\\x\\aux.h",
        "C:\\x\\NUL\\y",
        "C:\\x\\CON\\",
        "C:/x/lpt9.tar.gz",
        "C:\\x\\..\\..\\CON",
        // ".." that climbs out of a folder into the device root.
        "C:\\x\\..\\..\\..\\\\.\\COM1",
    };
    for (const char* path : devices) EXPECT_TRUE(paths::is_device_path(path)) << path;
    // The system stops at a NUL: what it opens is what counts.
    EXPECT_TRUE(paths::is_device_path(std::string_view("C:\\x\\NUL\0\\ok", 12)));
    EXPECT_FALSE(paths::is_device_path(std::string_view("C:\\ok\0\\NUL", 10)));

    const char* files[] = {
        "",
        "C:\\Users\\Public\\Quick Launch",
        "C:\\console",
        "COM10",
        "COM",
        "LPT",
        "LPT\xC2\xB4",
        "CONSOLE.txt",
        "CONIN",
        "C:\\x\\nullable",
        "C:\\x\\NUL_",
        "C:\\x\\_CON",
        "C:\\Con Man\\x",
        "C:\\x\\..\\y",
        "\\\\server\\share\\x",
        "relative\\folder",
        "C:\\a.b\\c",
        "%APPDATA%\\Quick Launch",
        "Windows 95-98",
    };
    for (const char* path : files) EXPECT_FALSE(paths::is_device_path(path)) << path;
}

TEST(PathsNames, OnlyPlainNamesStayInTheirFolder) {
    for (const char* name : {"x.json", "Work", "a.b.c", "Ärger.json", "COM10.json", "con_x.json", ".hidden"})
        EXPECT_TRUE(paths::is_plain_file_name(name)) << name;
    for (const char* name : {"", ".", "..", "..\\..\\x.json", "a\\b.json", "a/b.json", "x:y.json", "C:x.json",
                             "CON.json", "NUL", "con .json", "COM1", "a*b.json", "a?.json", "a\"b", "a<b", "a>b",
                             "a|b", "tab\there", "x.json.", "x.json "})
        EXPECT_FALSE(paths::is_plain_file_name(name)) << name;
    EXPECT_FALSE(paths::is_plain_file_name(std::string_view("x\0.json", 7)));
}

// The portable rule on prepared folders: "Tallowin Data" as a folder, with
// and without the marker (file or folder), and as a file.
TEST(PathsPortable, RuleOnPreparedFolders) {
    tests::TempDir dir;
    EXPECT_FALSE(paths::portable_in(dir.path()));

    const std::wstring data = tlx::to_wide(dir.file("Tallowin Data"));
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
    EXPECT_TRUE(paths::portable_in(dir.path()));

    ASSERT_TRUE(tests::write_file(dir.file("Tallowin Data\\portable-off.txt"), ""));
    EXPECT_FALSE(paths::portable_in(dir.path()));
    ASSERT_TRUE(DeleteFileW((data + L"\\portable-off.txt").c_str()));
    ASSERT_TRUE(CreateDirectoryW((data + L"\\portable-off.txt").c_str(), nullptr));
    EXPECT_FALSE(paths::portable_in(dir.path()));

    tests::TempDir other;
    ASSERT_TRUE(tests::write_file(other.file("Tallowin Data"), "a file"));
    EXPECT_FALSE(paths::portable_in(other.path()));
}

TEST(PathsDataFile, EmptySecondNameIsIgnored) {
    EXPECT_EQ(paths::data_file_path("Logs", ""), paths::data_file_path("Logs"));
    EXPECT_EQ(paths::data_file_path("Profiles", "a.json"),
              paths::join(paths::join(paths::data_folder(), "Profiles"), "a.json"));
}

// The data folder a program would use in a given place: a copy of the probe
// program runs from a prepared folder.
class DataFolderChoice : public testing::Test {
protected:
    void SetUp() override {
        exe_ = dir_.file("paths_probe.exe");
        const std::wstring source =
            tlx::to_wide(paths::join(tests::test_program_folder(), "paths_probe.exe"));
        ASSERT_TRUE(CopyFileW(source.c_str(), tlx::to_wide(exe_).c_str(), FALSE));
    }
    tests::HelperProcess run(const std::vector<std::string>& args = {}) {
        auto probe = tests::HelperProcess::start_program(exe_, args);
        EXPECT_TRUE(probe.ok()) << (probe.ok() ? "" : probe.error().message);
        return std::move(probe).value();
    }
    tests::TempDir dir_;
    std::string exe_;
};

TEST_F(DataFolderChoice, PerUserWhenNotPortable) {
    auto probe = run();
    EXPECT_EQ(probe.value("portable"), "0");
    const std::string local = *probe.value("local_app_data");
    EXPECT_TRUE(local.ends_with("\\Tallowin")) << local;
    EXPECT_TRUE(paths::is_absolute(local)) << local;
    EXPECT_EQ(probe.value("data_folder"), local);
}

TEST_F(DataFolderChoice, PortableFolderNextToTheProgram) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir_.file("Tallowin Data")).c_str(), nullptr));
    auto probe = run();
    EXPECT_EQ(probe.value("portable"), "1");
    EXPECT_EQ(probe.value("exe_folder"), dir_.path());
    EXPECT_EQ(probe.value("data_folder"), dir_.file("Tallowin Data"));
}

TEST_F(DataFolderChoice, MarkerSwitchesPortableOff) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir_.file("Tallowin Data")).c_str(), nullptr));
    ASSERT_TRUE(tests::write_file(dir_.file("Tallowin Data\\portable-off.txt"), ""));
    auto probe = run();
    EXPECT_EQ(probe.value("portable"), "0");
    EXPECT_EQ(probe.value("data_folder"), probe.value("local_app_data"));
}

TEST_F(DataFolderChoice, OverrideWinsOverPortableAndStaysAsGiven) {
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(dir_.file("Tallowin Data")).c_str(), nullptr));
    auto probe = run({"--data-dir", "relative\\data dir", "--data-dir", "ignored"});
    EXPECT_EQ(probe.value("data_folder"), "relative\\data dir");
}

}  // namespace
