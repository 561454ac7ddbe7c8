// The self-tests of the real Tallowix.exe under Wine: a snapshot run alone
// writes one picture and one tree per bar and nothing else; the grouping
// scenario walks a task list that holds a group (two windows of one
// program), and with the hotkey and popup checks of the same run the
// settings it changed are the user's again when it ends.

#include <windows.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/tallowix_run.h"
#include "../tasks/task_test_support.h"
#include "base/paths.h"
#include "base/text.h"

namespace {

using tallowix_run::ScopedVariable;

std::set<std::string> files_in(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(tlx::to_utf8(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

class SelftestRun : public testing::Test {
protected:
    void TearDown() override {
        cap_.lift();
        if (HasFailure()) {
            std::printf("--- the program's log\n%s\n", tallowix_run::log_of(data_).c_str());
            for (const std::string& name : files_in(out_))
                if (name.rfind("r-open-", 0) == 0 && name.ends_with(".txt"))
                    std::printf("--- %s\n%s\n", name.c_str(), tests::read_file(paths::join(out_, name)).c_str());
        }
        if (run_) run_->terminate();
        if (stand_in_) stand_in_->terminate();
    }

    // Starts the program with the settings (besides the System theme and
    // English), the snapshot "<out>\r" and "--exit-after" `seconds` (a run
    // with self-tests ends by itself once they are done: for it only a
    // guard); keeps the size of its bar once it shows.
    void start(const std::string& settings, const std::string& seconds) {
        CreateDirectoryW(tlx::to_wide(data_).c_str(), nullptr);
        CreateDirectoryW(tlx::to_wide(out_).c_str(), nullptr);
        // The pointer, wherever an earlier test left it, rests away from
        // the bar: over a button it would open that button's tooltip, and
        // the snapshot would rightly save it as an open popup.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, 10);
        ASSERT_TRUE(tests::write_file(
            paths::join(data_, "settings.json"),
            "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\",\n  \"Edge\": 3" + settings + "\n}\n"));
        auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--data-dir", data_, "--exit-after", seconds,
                                                                        "--snapshot", paths::join(out_, "r")});
        ASSERT_TRUE(run) << run.error().message;
        run_.emplace(std::move(run).value());
        ASSERT_TRUE(tallowix_run::wait_for_milestone(trace_, "startup: taskbars open"));
        const HWND bar = tallowix_run::wait_for_bar(*run_, data_);
        ASSERT_TRUE(bar);
        const RECT r = tallowix_run::rect_of(bar);
        bar_size_ = {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
    }

    // The run's end, by itself (its timed end, or its self-tests done).
    std::optional<std::uint32_t> finish(const std::string& what) {
        const auto code = tallowix_run::wait_end(*run_, what, data_);
        run_.reset();
        return code;
    }

    nlohmann::json settings() const {
        return nlohmann::json::parse(tests::read_file(paths::join(data_, "settings.json")), nullptr, false);
    }

    tallowix_run::DesktopForTallowix desktop_;
    tests::TempDir dir_;
    const std::string data_ = dir_.file("data");
    const std::string out_ = dir_.file("out");
    const std::string trace_ = dir_.file("trace.txt");
    ScopedVariable trace_variable_{L"TALLOWIN_TRACE", trace_};
    tlx::Result<tests::HelperProcess> stand_in_ = tlx::Error{"not started"};
    std::optional<tests::HelperProcess> run_;
    std::pair<std::uint32_t, std::uint32_t> bar_size_{0, 0};
    tests::TimeCap cap_{120000};
};

TEST_F(SelftestRun, SnapshotAloneWritesOnePictureAndOneTreePerBarAndEndsWithZero) {
    // The plain snapshot run: its snapshot a second before its timed end.
    ASSERT_NO_FATAL_FAILURE(start("", "4"));
    EXPECT_EQ(finish("its timed end"), std::optional<std::uint32_t>(0));
    // Xvfb has one screen: one bar, and no popup was open.
    EXPECT_EQ(files_in(out_), (std::set<std::string>{"r-0.png", "r-0.txt"}));
    EXPECT_EQ(tests::png_size(paths::join(out_, "r-0.png")), std::optional(bar_size_));
    EXPECT_EQ(tests::read_file(paths::join(out_, "r-0.txt")).rfind("Tallowin.Taskbar", 0), 0u);
}

TEST_F(SelftestRun, GroupingWalksTheCasesAndTheRunGivesTheSettingsBack) {
    // The program hears of the windows of the test's own programs only.
    tests::HelperPrograms programs;
    stand_in_ = tests::HelperProcess::start("shell_stand_in", {"--watch", "--only-under", programs.folder().path()});
    ASSERT_TRUE(stand_in_) << stand_in_.error().message;
    auto grouped = tests::TaskWindows::start({"name=g1;title=Gee one", "name=g2;title=Gee two"},
                                             programs.copy("charmap"));
    auto single = tests::TaskWindows::start({"name=s1;title=Single"}, programs.copy("single"));
    ASSERT_TRUE(grouped && single);

    const ScopedVariable grouping(L"TALLOWIN_TEST_GROUPING", "");
    const ScopedVariable bugs(L"TALLOWIN_TEST_BUGS", "1");
    const ScopedVariable popups(L"TALLOWIN_TEST_POPUPS", "");
    ASSERT_NO_FATAL_FAILURE(start(",\n  \"TaskButtonGrouping\": 1,\n  \"ShowTaskIconsOnly\": false,\n"
                                  "  \"WinNumHotkeysAction\": 2",
                                  tallowix_run::guard));
    EXPECT_EQ(finish("its self-tests' reports"), std::optional<std::uint32_t>(0));
    grouped->process().terminate();
    single->process().terminate();

    const std::string report = tests::read_file(paths::join(out_, "r-grp-report.txt"));
    const std::vector<std::string> lines = tallowix_run::lines_of(report);
    ASSERT_EQ(lines.size(), 6u) << report;
    const std::string case_line = R"(: button width [0-9.]+, (\d+) buttons: (.*))";
    const std::regex always("always" + case_line), icons_always("icons-always" + case_line),
        icons_never("icons-never" + case_line), when_full("whenfull" + case_line);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, always)) << lines[0];
    // Grouped always: the two windows of one program are one button.
    EXPECT_NE(m[2].str().find("[group] 2 "), std::string::npos) << lines[0];
    EXPECT_NE(m[2].str().find("Single"), std::string::npos) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(list: \d+ popup\(s\))"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(menu: [1-9]\d* popup\(s\))"))) << lines[2];
    ASSERT_TRUE(std::regex_match(lines[3], m, icons_always)) << lines[3];
    EXPECT_NE(m[2].str().find("[group] "), std::string::npos) << lines[3];
    // Never grouped: each window its own button, by its title.
    ASSERT_TRUE(std::regex_match(lines[4], m, icons_never)) << lines[4];
    EXPECT_EQ(m[2].str().find("[group] "), std::string::npos) << lines[4];
    for (const char* title : {"Gee one", "Gee two", "Single"})
        EXPECT_NE(m[2].str().find(title), std::string::npos) << lines[4];
    EXPECT_TRUE(std::regex_match(lines[5], when_full)) << lines[5];

    // Each case's capture is the bar at its window's size; the right click's
    // menu was saved with its tree.
    for (const char* label : {"always", "icons-always", "icons-never", "whenfull"})
        EXPECT_EQ(tests::png_size(paths::join(out_, std::string("r-grp-") + label + ".png")), std::optional(bar_size_))
            << label;
    EXPECT_TRUE(tests::png_size(paths::join(out_, "r-grp-menu-0.png"))) << "the group's menu";
    EXPECT_FALSE(tests::read_file(paths::join(out_, "r-grp-menu-0.txt")).empty());

    // The hotkey probes: no program holds Win+1 as a registered hotkey (the
    // program's own Win+number keys go through its keyboard hook).
    EXPECT_EQ(tallowix_run::lines_of(tests::read_file(paths::join(out_, "r-bugs.txt"))),
              (std::vector<std::string>{"before: Win+1 free", "Tallowin hotkeys on: Win+1 free",
                                        "Tallowin hotkeys off: Win+1 free"}));
    // The bar's own menu from the probe's right click, once it opened.
    EXPECT_TRUE(tests::png_size(paths::join(out_, "r-taskbarmenu-0.png")));
    // The first task button's menu and tooltip, each with its window's
    // rectangle.
    for (const char* popup : {"r-menu-0", "r-tip-0"}) {
        EXPECT_EQ(tests::read_file(paths::join(out_, std::string(popup) + ".txt")).rfind("rect (", 0), 0u) << popup;
        EXPECT_TRUE(tests::png_size(paths::join(out_, std::string(popup) + ".png"))) << popup;
    }
    EXPECT_FALSE(files_in(out_).contains("r-open-0.txt")) << "no popup was open at the snapshot";

    // What the scenarios changed is as it was.
    const nlohmann::json after = settings();
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after.value("TaskButtonGrouping", -1), 1);
    EXPECT_EQ(after.value("ShowTaskIconsOnly", true), false);
    EXPECT_EQ(after.value("WinNumHotkeysAction", -1), 2);
}

}  // namespace
