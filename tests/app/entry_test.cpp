// Tallowix.exe's command line, run as a process.

#include <windows.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "core/tallowix_run.h"

namespace {

// Starts Tallowix.exe with the given arguments in the given working folder and waits for it to
// end, returning its exit code; if the launch fails it records a non-fatal failure and returns
// nullopt, so the caller's comparison with a number fails as well.
std::optional<std::uint32_t> run_tallowix(const std::vector<std::string>& args, const std::string& folder = {}) {
    auto process = tests::HelperProcess::launch(tests::tallowix_exe(), args, folder);
    if (!process) {
        ADD_FAILURE() << process.error().message;
        return std::nullopt;
    }
    return process->wait_exit();
}

// The relative names in list.txt and the report name resolve against the working folder passed to
// run_tallowix, not against the executable's folder.
TEST(TallowixCheckSettings, ChecksFilesRelativeToItsCurrentFolderAndTouchesNoDataFolder) {
    tests::TempDir dir;
    ASSERT_TRUE(tests::write_file(dir.file("good.json"), R"({"ShowClock": false})"));
    ASSERT_TRUE(tests::write_file(dir.file("bad.json"), R"({"ShowClock": "no"})"));
    ASSERT_TRUE(tests::write_file(dir.file("list.txt"), "good.json\r\nbad.json\r\nmissing.json\r\n"));
    const std::string data = dir.file("data");

    // "--data-dir" before the check does not count for it either.
    EXPECT_EQ(run_tallowix({"--data-dir", data, "--check-settings", "list.txt", "report.txt"}, dir.path()), 0u);
    // The report starts with the UTF-8 byte order mark and holds only good.json: bad.json gives
    // ShowClock a string, and missing.json does not exist.
    EXPECT_EQ(tests::read_file(dir.file("report.txt")), "\xEF\xBB\xBFgood.json\r\n");
    EXPECT_FALSE(tests::file_exists(data));
    // The three files written above plus report.txt make four; no data folder is among them.
    EXPECT_EQ(tests::names_in(dir.path()).size(), 4u) << "only the report was added";
}

TEST(TallowixCheckSettings, APathHoldingANulCharacterFails) {
    tests::TempDir dir;
    ASSERT_TRUE(tests::write_file(dir.file("good.json"), R"({"ShowClock": false})"));
    // The system stops reading a path at its first NUL: "good.json" would be
    // checked and a path that names no file reported.
    using namespace std::string_literals;
    // The s suffix builds a std::string, so the embedded NULs are kept; a plain literal would end
    // at the first one. Of the three lines, only the last names a file with no NUL in its path.
    ASSERT_TRUE(tests::write_file(dir.file("list.txt"), "good.json\0junk\r\ngood.json\0\r\ngood.json\r\n"s));
    EXPECT_EQ(run_tallowix({"--check-settings", "list.txt", "report.txt"}, dir.path()), 0u);
    // Neither line with a NUL is reported, only the clean third one.
    EXPECT_EQ(tests::read_file(dir.file("report.txt")), "\xEF\xBB\xBFgood.json\r\n");
}

TEST(TallowixCheckSettings, EndsWithTwoWhenArgumentsOrTheListAreMissing) {
    tests::TempDir dir;
    const std::string data = dir.file("data");
    EXPECT_EQ(run_tallowix({"--check-settings", "list.txt", "--data-dir", data}, dir.path()), 2u)
        << "the option takes the next two arguments, whatever they are";
    // This time the option is followed by only one argument.
    EXPECT_EQ(run_tallowix({"--data-dir", data, "--check-settings", "list.txt"}, dir.path()), 2u);
    EXPECT_EQ(run_tallowix({"--data-dir", data, "--check-settings"}, dir.path()), 2u);
    EXPECT_FALSE(tests::file_exists(data));
    // None of the three runs created a report, a data folder or any other file.
    EXPECT_TRUE(tests::names_in(dir.path()).empty());
}

TEST(TallowixDataDir, ANormalRunLogsIntoTheGivenDataFolder) {
    const tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--data-dir", data, "--exit-after", tallowix_run::guard});
    ASSERT_TRUE(run) << run.error().message;
    // A clean quit must end the run with exit code 0 before its log is read.
    EXPECT_EQ(tallowix_run::quit(*run, data), 0u);
    const std::string logs = paths::join(data, "Logs");
    const auto names = tests::names_in(logs);
    // The run's log and the list of the program's files in the folder.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].ends_with(".log")) << names[0];
    EXPECT_EQ(names[1], "Tallowin files v2.txt");
    const std::string log = tests::read_file(paths::join(logs, names[0]));
    EXPECT_NE(log.find("Tallowix 1.0.0.0 starting"), std::string::npos) << log;
    // The log records the data folder exactly as it was passed, followed by its portable flag.
    EXPECT_NE(log.find("Data folder: " + data + " (portable: "), std::string::npos) << log;
}

}  // namespace
