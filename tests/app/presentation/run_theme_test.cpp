// The real program with a theme that cannot be loaded: it runs on in the
// "System" look, says so in its log and puts the setting back; a name that
// would lead out of the themes folders opens nothing there.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/core/tallowix_run.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace {

using tallowix_run::ScopedVariable;

class TallowixTheme : public testing::Test {
protected:
    // Runs the program with TALLOWIN_TEST_THEME set until it has opened its
    // bars (the theme is applied before), then ends it; its exit code.
    std::optional<std::uint32_t> run_with_theme(const std::string& theme) {
        const ScopedVariable variable(L"TALLOWIN_TEST_THEME", theme);
        auto run =
            tests::HelperProcess::launch(tests::tallowix_exe(), {"--exit-after", tallowix_run::guard, "--data-dir", data});
        EXPECT_TRUE(run) << run.error().message;
        if (!run) return std::nullopt;
        return tallowix_run::quit(*run, data);
    }
    std::string settings_file() const { return tests::read_file(dir.file("data\\settings.json")); }

    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
};

TEST_F(TallowixTheme, MissingThemeFallsBackToSystem) {
    ASSERT_EQ(run_with_theme("NoSuchTheme"), 0u);
    EXPECT_NE(settings_file().find("\"Theme\": \"System\""), std::string::npos) << settings_file();
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(tallowix_run::has_line_ending_with(log, "Error: Theme NoSuchTheme could not be loaded; using System"))
        << log;
}

TEST_F(TallowixTheme, NameLeadingOutOfTheFoldersOpensNothing) {
    // Where "Themes\..\..\Themes\System.xaml" of the data folder leads: a file
    // that, were it read, would fail to load and be named in the log.
    const std::string outside = dir.file("Themes\\System.xaml");
    CreateDirectoryW(tlx::to_wide(dir.file("Themes")).c_str(), nullptr);
    ASSERT_TRUE(tests::write_file(outside, "not a dictionary"));
    ASSERT_EQ(run_with_theme("..\\..\\Themes\\System"), 0u);
    EXPECT_NE(settings_file().find("\"Theme\": \"System\""), std::string::npos) << settings_file();
    const std::string log = tallowix_run::log_of(data);
    EXPECT_TRUE(tallowix_run::has_line_ending_with(
        log, "Error: Theme ..\\..\\Themes\\System could not be loaded; using System"))
        << log;
    EXPECT_EQ(log.find(outside), std::string::npos) << log;
    EXPECT_EQ(log.find("not a dictionary"), std::string::npos) << log;
}

}  // namespace
