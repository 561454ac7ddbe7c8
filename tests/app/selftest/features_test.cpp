// The features and input-language self-tests: the pin lines over a real
// task button of a program named charmap.exe, the folder of the run's own
// that is removed without following a link out of it (and never when it was
// there before), the report's list form, and a real run of Tallowix.exe
// with a stand-in Character Map that writes both reports and gives the
// settings and the temporary folder back as they were.

#include <windows.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/tallowix_run.h"
#include "../presentation/look_fixture.h"
#include "../tasks/task_controls_support.h"
#include "app/presentation/message_box.h"
#include "app/selftest/harness.h"
#include "app/selftest/recycle_bin.h"
#include "app/selftest/scenarios.h"
#include "app/toolbars/quick_launch.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/host_trash.h"
#include "support/temp_dir.h"
#include "xaml/popup/context_menu.h"

namespace features_tests {

using tallowix_run::ScopedVariable;

std::vector<std::string> entries_of(const std::string& folder) {
    return tests::names_in(folder);
}

void set_quick_launch_folder(const std::string& folder) {
    zq_settings::SettingsEdit edit;
    edit.set_quick_launch_path(folder);
    zq_settings::update(std::move(edit));
}

// Message boxes of this thread answered at once and kept.
struct QuietBoxes {
    std::shared_ptr<std::vector<std::string>> shown = std::make_shared<std::vector<std::string>>();
    QuietBoxes() {
        message_box::set_presenter([shown = shown](HWND, const std::wstring& text, const std::wstring&, std::uint32_t) {
            shown->push_back(tlx::to_utf8(text));
            return IDOK;
        });
    }
    ~QuietBoxes() { message_box::set_presenter(nullptr); }
};

}  // namespace features_tests

namespace {

using namespace features_tests;

TEST(FeaturesReport, ListsTextsInTheirQuotedForm) {
    const struct {
        std::vector<std::string> texts;
        std::string shown;
    } cases[] = {
        {{}, "[]"},
        {{"Character Map"}, R"(["Character Map"])"},
        {{"a \"b\"", "c\\d"}, R"(["a \"b\"", "c\\d"])"},
        {{"tab\there", "two\r\nlines", std::string("nul\0!", 5)}, R"(["tab\there", "two\r\nlines", "nul\0!"])"},
        {{"bell\x07", "\xC3\xA9t\xC3\xA9", "zero\xE2\x80\x8Bwidth"}, R"(["bell\u{7}", "été", "zero\u{200b}width"])"},
    };
    for (const auto& c : cases) EXPECT_EQ(group_test::quoted_list(c.texts), c.shown) << c.shown;
}

// The pin lines over a bar whose one task button is a window of a program
// named charmap.exe, with the Quick Launch folder the test's.
class FeaturesPin : public testing::Test {
protected:
    void SetUp() override {
        auto helper = tests::TaskWindows::start({"name=cm;title=Character Map"}, programs.copy("charmap"));
        ASSERT_TRUE(helper);
        charmap.emplace(std::move(*helper));
        service = tests::service_listing({charmap->window("cm")});
        set_quick_launch_folder(folder.path());
    }
    void TearDown() override {
        popup::close_context_menus();
        set_quick_launch_folder("");
    }

    std::vector<std::string> pin_lines(const xaml::ElementPtr& root, const std::string& counted) {
        const group_test::ScenarioLog log = group_test::make_log();
        recycled = group_test::pin_test(service->windows(), root, counted, log);
        return *log;
    }
    // The shortcut unpinning recycled, out of the Recycle Bin again (and
    // out of the host's trash, where Wine's bin keeps it).
    void give_back(const std::string& shortcut) {
        recycle_bin::purge(shortcut);
        EXPECT_EQ(trash.take_back({shortcut}).failure, "");
    }

    tests::LookFixture look;
    tests::HelperPrograms programs;
    const tests::HostTrash trash;
    std::optional<tests::TaskWindows> charmap;
    std::shared_ptr<TasksService> service;
    tests::TempDir folder;
    QuietBoxes boxes;
    std::optional<std::string> recycled = "not run";
};

TEST_F(FeaturesPin, PinsTheProgramShowsTheMenuTurnAndUnpinsItAgain) {
    tests::TaskBar bar(look, service);
    const std::vector<std::string> lines = pin_lines(bar.taskbar()->root(), folder.path());
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "pin: menu before: _Pin to Quick Launch");
    const std::regex created("pin: created (.+\\.lnk) \\(exists true\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, created)) << lines[1];
    EXPECT_EQ(quick_launch::normalize_folder_path(files::parent_folder(m[1].str())),
              quick_launch::normalize_folder_path(folder.path()));
    EXPECT_EQ(lines[2], "pin: found pinned: true");
    EXPECT_EQ(lines[3], "pin: menu after: Un_pin from Quick Launch");
    EXPECT_EQ(lines[4], "pin: unpin ok: true, file gone: true");
    EXPECT_EQ(lines[5], "pin: files left in folder: 0");
    EXPECT_TRUE(entries_of(folder.path()).empty());
    EXPECT_TRUE(boxes.shown->empty()) << boxes.shown->front();
    // The shortcut went to the Recycle Bin: its path is handed back.
    EXPECT_EQ(recycled, std::optional<std::string>(m[1].str()));
    EXPECT_EQ(recycle_bin::count_items(m[1].str()), 1u);
    give_back(m[1].str());
}

TEST_F(FeaturesPin, TheMenuLinesSayWhatIsMissing) {
    // A bar without a Character Map button: the shortcut is still made.
    const auto other = tests::TaskWindows::start({"name=o;title=Other"}, programs.copy("other"));
    ASSERT_TRUE(other);
    tests::TaskBar bar(look, tests::service_listing({other->window("o")}));
    const std::vector<std::string> lines = pin_lines(bar.taskbar()->root(), folder.path());
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "pin: menu before: no button");
    EXPECT_EQ(lines[3], "pin: menu after: no button");
    EXPECT_EQ(lines[5], "pin: files left in folder: 0");
    ASSERT_TRUE(recycled);
    give_back(*recycled);

    // No Character Map among the windows: one line, nothing written.
    const group_test::ScenarioLog log = group_test::make_log();
    EXPECT_EQ(group_test::pin_test(tests::service_listing({other->window("o")})->windows(), bar.taskbar()->root(),
                                   folder.path(), log),
              std::nullopt);
    EXPECT_EQ(*log, std::vector<std::string>{"pin: no Character Map window"});
    EXPECT_TRUE(entries_of(folder.path()).empty());
}

TEST_F(FeaturesPin, AFailedPinIsReportedWithItsReason) {
    tests::TaskBar bar(look, service);
    // A file where the Quick Launch folder should be: no shortcut can go in.
    const std::string blocked = folder.file("not a folder");
    ASSERT_TRUE(tests::write_file(blocked, "x"));
    set_quick_launch_folder(blocked);
    const std::vector<std::string> lines = pin_lines(bar.taskbar()->root(), blocked);
    ASSERT_EQ(lines.size(), 5u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("pin: menu before: ", 0), 0u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("pin: failed .+"))) << lines[1];
    EXPECT_EQ(lines[2], "pin: found pinned: false");
    EXPECT_EQ(lines[4], "pin: files left in folder: 0");
    EXPECT_EQ(recycled, std::nullopt) << "nothing went to the Recycle Bin";
}

// A run of the real program with one scenario switched on, in a data
// folder of its own with the settings given, and a stand-in Character Map
// open; what it leaves is looked at after it ended.
class FeaturesScenarioRun : public testing::Test {
protected:
    void run(const wchar_t* variable, const nlohmann::json& settings) {
        ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data).c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(out).c_str(), nullptr));
        ASSERT_TRUE(tests::write_file(paths::join(data, "settings.json"), settings.dump()));
        // The program hears of the windows of the test's own programs only.
        auto stand_in =
            tests::HelperProcess::start("shell_stand_in", {"--watch", "--only-under", programs.folder().path()});
        ASSERT_TRUE(stand_in) << stand_in.error().message;
        auto charmap = tests::TaskWindows::start({"name=cm;title=Character Map"}, programs.copy("charmap"));
        ASSERT_TRUE(charmap);
        const ScopedVariable trace_variable(L"TALLOWIN_TRACE", dir.file("trace.txt"));
        const ScopedVariable scenario(variable, "");
        // The run ends by itself once its scenario is done.
        auto started = tests::HelperProcess::launch(tests::tallowix_exe(), {"--data-dir", data, "--exit-after",
                                                                            tallowix_run::guard, "--snapshot",
                                                                            paths::join(out, "r")});
        ASSERT_TRUE(started) << started.error().message;
        pid = started->pid();
        const auto code = tallowix_run::wait_end(*started, "its scenario's report", data, 240000);
        charmap->process().terminate();
        stand_in->terminate();
        ASSERT_EQ(code, std::optional<std::uint32_t>(0));
    }

    void TearDown() override {
        if (HasFailure())
            std::printf("--- files written: %s\n--- the program's log\n%s\n",
                        testing::PrintToString(tests::names_in(out)).c_str(), tallowix_run::log_of(data).c_str());
        // The program's purge leaves its shortcut in the host's trash under Wine.
        if (!recycled.empty()) EXPECT_EQ(trash.take_back({recycled}).failure, "");
    }

    nlohmann::json settings_after() const {
        return nlohmann::json::parse(tests::read_file(paths::join(data, "settings.json")), nullptr, false);
    }
    std::vector<std::string> report(const std::string& suffix) const {
        return tallowix_run::lines_of(tests::read_file(paths::join(out, "r-" + suffix)));
    }

    tallowix_run::DesktopForTallowix desktop;
    const tests::HostTrash trash;
    tests::TempDir dir;
    tests::HelperPrograms programs;
    const std::string data = dir.file("data"), out = dir.file("out");
    std::uint32_t pid = 0;
    std::string recycled;  // the shortcut the run unpinned, once known
};

// Pinned and unpinned in the run's own folder, the tray menu, the search
// typed into and chosen from; then the user's Quick Launch folder is back
// and the run's folder is gone from %TEMP%.
TEST_F(FeaturesScenarioRun, FeaturesWriteTheirReportAndGiveQuickLaunchAndTheTemporaryFolderBack) {
    const nlohmann::json before = {{"Theme", "System"}, {"Language", "English"}, {"Edge", 3},
                                   {"QuickLaunchPath", dir.file("Quick Launch")}};
    ASSERT_NO_FATAL_FAILURE(run(L"TALLOWIN_TEST_FEATURES", before));
    const std::vector<std::string> lines = report("feat-report.txt");
    ASSERT_EQ(lines.size(), 11u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "pin: menu before: _Pin to Quick Launch");
    const std::string own_folder = paths::join(tests::temp_folder(), "tallowin-ql-test-" + std::to_string(pid));
    const std::regex created("pin: created ((.+)\\\\[^\\\\]+\\.lnk) \\(exists true\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, created)) << lines[1];
    EXPECT_EQ(quick_launch::normalize_folder_path(m[2].str()), quick_launch::normalize_folder_path(own_folder));
    const std::string shortcut = m[1].str();
    recycled = shortcut;
    EXPECT_EQ(lines[2], "pin: found pinned: true");
    EXPECT_EQ(lines[3], "pin: menu after: Un_pin from Quick Launch");
    EXPECT_EQ(lines[4], "pin: unpin ok: true, file gone: true");
    EXPECT_EQ(lines[5], "pin: files left in folder: 0");
    // The bar's own icons (volume, network) are tray icons with a menu.
    EXPECT_EQ(lines[6], "tray: menu opened: true");
    EXPECT_EQ(lines[7], "traymenu: 1 popup(s)");
    EXPECT_TRUE(tests::file_exists(paths::join(out, "r-grp-traymenu-0.png")));
    EXPECT_TRUE(std::regex_match(lines[8], std::regex("search: [1-9]\\d* windows listed at first"))) << lines[8];
    EXPECT_EQ(lines[9], R"(search: typed character, lists ["Character Map"])");
    EXPECT_EQ(lines[10], R"(search: foreground after Enter: "Character Map"; search window still open: false)");
    EXPECT_TRUE(tests::file_exists(paths::join(out, "r-feat-search.png")));

    const nlohmann::json after = settings_after();
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after["QuickLaunchPath"], before["QuickLaunchPath"]);
    EXPECT_FALSE(tests::file_exists(own_folder));

    // The run took its shortcut out of the Recycle Bin again (it lists the
    // bin again to say so). Where the bin deletes no single item (Wine; see
    // RecycleBinPurge), its log says that it found its item there and why it
    // stayed; a process id comes again, so an earlier run's item may be there
    // too.
    const std::string log = tallowix_run::log_of(data);
    if (log.find("SelfTest: Deleted " + shortcut + " from the Recycle Bin") == std::string::npos) {
        const std::regex found(R"( left in the Recycle Bin: [1-9]\d* item\(s\) still in the Recycle Bin \()");
        EXPECT_NE(log.find("SelfTest: " + shortcut + " left in the Recycle Bin: "), std::string::npos) << log;
        EXPECT_TRUE(std::regex_search(log, found)) << log;
    }
}

// The indicator's layout menu among the open popups, saved at its window's
// size; the indicator the user had on stays on.
TEST_F(FeaturesScenarioRun, LanguageRecordsTheLayoutMenuAndPutsTheIndicatorBack) {
    const nlohmann::json before = {{"Theme", "System"}, {"Language", "English"}, {"Edge", 3},
                                   {"ShowInputLanguage", true}};
    ASSERT_NO_FATAL_FAILURE(run(L"TALLOWIN_TEST_LANGUAGE", before));
    const std::vector<std::string> lines = report("lang-report.txt");
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(button text: ".*")"))) << lines[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, std::regex(R"(popup (\d+) x (\d+) \(ContextMenu\))"))) << lines[1];
    EXPECT_EQ(lines[2], "lang: 1 popup(s)");
    const std::string bytes = tests::read_file(paths::join(out, "r-grp-lang-0.png"));
    ASSERT_GE(bytes.size(), 24u);
    const auto number = [&](std::size_t at) {
        return std::to_string(static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
                              static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
    };
    EXPECT_EQ(number(16) + " x " + number(20), m[1].str() + " x " + m[2].str()) << "the menu's picture";
    EXPECT_NE(tests::read_file(paths::join(out, "r-grp-lang-0.txt")).find("InputLanguageMenuItem"), std::string::npos);

    const nlohmann::json after = settings_after();
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after["ShowInputLanguage"], true);
}

}  // namespace
