// The virtual-desktop scenario on a real bar of the test's thread (the
// program's view, its task list and task-button menus) with two Character
// Map windows and one other window of programs in other processes, its
// steps fired by the test's own timers: the state lines of the main run
// (the refused move and switch while the journal cannot be written, the
// window hidden and shown), its captures and menu, the rule run, the hidden
// window of the "hide" run and its way back, also through the crash path of
// the "crash" run; the desktop settings are the user's again afterwards.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/tallowix_run.h"
#include "../tasks/task_controls_support.h"
#include "../tasks/task_test_support.h"
#include "../tray/tray_bar_fixture.h"
#include "app/desktops/journal.h"
#include "app/desktops/virtual_desktops.h"
#include "manual_timers.h"
#include "app/selftest/desktops.h"
#include "app/selftest/harness.h"
#include "app/tasks/task_list.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/settings_file.h"
#include "settings/store.h"
#include "support/message_loop.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"

namespace desktops_selftest {

TEST(DesktopsRunValue, OnlyTheExactWordsPickARun) {
    using group_test::DesktopsRun;
    const struct {
        std::optional<std::wstring> value;
        DesktopsRun run;
    } cases[] = {{L"hide", DesktopsRun::hide},     {L"crash", DesktopsRun::crash},
                 {L"rule", DesktopsRun::rule},     {L"Hide", DesktopsRun::main},
                 {L"CRASH", DesktopsRun::main},    {L"hide ", DesktopsRun::main},
                 {L" rule", DesktopsRun::main},    {L"", DesktopsRun::main},
                 {L"1", DesktopsRun::main},        {std::wstring(L"hid\xD800"), DesktopsRun::main},
                 {std::nullopt, DesktopsRun::main}};
    for (const auto& c : cases)
        EXPECT_EQ(group_test::desktops_run_of(c.value), c.run)
            << (c.value ? tlx::to_utf8(*c.value) : std::string("(missing)"));
}

TEST(QuotedText, EscapesQuotesBackslashesControlsAndInvisibleCharacters) {
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", R"("")"},
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\data\\charmap.exe", R"("C:\\data\\charmap.exe")"},
        {"0\tkey\tTitle\r\n1\tkey\tOther", R"("0\tkey\tTitle\r\n1\tkey\tOther")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"bell\x07 esc\x1b del\x7f", R"("bell\u{7} esc\u{1b} del\u{7f}")"},
        // Letters of any script print as they are; invisible ones do not.
        {"Zeichentabelle \xC3\xA4 \xE6\x96\x87", "\"Zeichentabelle \xC3\xA4 \xE6\x96\x87\""},
        {"a\xE2\x80\x8B" "b\xE2\x80\xA8" "c\xC2\x85", R"("a\u{200b}b\u{2028}c\u{85}")"},
    };
    for (const auto& c : cases) EXPECT_EQ(group_test::quoted_text(c.text), c.quoted) << c.quoted;
}

// Timers the test fires by hand, one at a time.
using StepTimers = selftest_tests::ManualTimers;

std::string hex(HWND window) {
    return group_test::hex_handle(reinterpret_cast<std::uintptr_t>(window));
}

bool file_there(const std::string& path) {
    return GetFileAttributesW(tlx::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t picture_word(const std::string& bytes, std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_size(const std::string& path) {
    const std::string bytes = tests::read_file(path);
    if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return std::nullopt;
    return std::pair{picture_word(bytes, 16), picture_word(bytes, 20)};
}

class DesktopsScenario : public tray_bar_tests::TrayOnTheBar {
protected:
    void SetUp() override {
        TrayOnTheBar::SetUp();
        if (HasFatalFailure()) return;
        task_controls::register_types();
        virtual_desktops::set_journal_writes_fail(false);
        charmaps = tests::start_program(programs.copy("charmap"), 2);
        other = tests::start_program(programs.copy("notes"), 1);
        ASSERT_EQ(charmaps.windows.size(), 2u);
        ASSERT_EQ(other.windows.size(), 1u);
        // The tasks service's order: a Character Map window, the other
        // program, the second Character Map window.
        services->tasks = tests::service_listing({charmaps[0], other[0], charmaps[1]});
        virtual_desktops::VirtualDesktops::Options options;
        options.data_folder = data.path();
        services->virtual_desktops = virtual_desktops::VirtualDesktops::create(services->tasks, options);
        bar = open_bar();
        ASSERT_TRUE(bar);
        ASSERT_TRUE(settle_until([&] { return buttons() == 3; })) << buttons() << " task buttons";
        out = dir.file("r");
        settings_before = tests::read_file(zq_settings::settings_path());
    }

    void TearDown() override {
        popup::close_context_menus();
        virtual_desktops::set_journal_writes_fail(false);
        if (services && services->virtual_desktops) services->virtual_desktops->shutdown();
        bar.reset();
        TrayOnTheBar::TearDown();
        DeleteFileW(tlx::to_wide(group_test::hidden_window_file()).c_str());
    }

    std::size_t buttons() const {
        const auto list = group_test::find_first(bar->root(), group_test::is_task_list);
        return list ? TaskList::current_items(list).size() : 0;
    }

    bool settle_until(const std::function<bool()>& done) {
        return tests::pump_until([&] {
            settle();
            return done();
        });
    }

    // Every listed window shows exactly when its desktop is the current one (or
    // the feature is off), the desktops have seen it so (their refresh
    // ended), and the bar shows a button for each of those.
    bool desktops_settled() const {
        const auto& desktops = *services->virtual_desktops;
        if (desktops.refresh_scheduled()) return false;
        std::size_t shown = 0;
        for (const ApplicationWindowPtr& listed : services->tasks->windows()) {
            const HWND window = listed->handle();
            const bool wanted = desktops.is_visible_on_current(window);
            if ((IsWindowVisible(window) != FALSE) != wanted) return false;
            shown += wanted ? 1 : 0;
        }
        return buttons() == shown;
    }

    // Fires the next step once what the one before did has settled: the
    // program's fixed waits become waits for the state they wait for.
    void fire_settled() {
        ASSERT_TRUE(settle_until([&] { return desktops_settled(); })) << "the desktops did not settle";
        ASSERT_TRUE(timers.fire());
    }
    void run_all() {
        while (timers.pending() > 0) ASSERT_NO_FATAL_FAILURE(fire_settled());
        ASSERT_TRUE(settle_until([&] { return desktops_settled(); }));
    }

    std::string item(HWND window, const std::string& desktop, bool visible) const {
        return hex(window) + " desktop " + desktop + " visible " + (visible ? "true" : "false");
    }

    static void edit(const std::function<void(zq_settings::SettingsEdit&)>& change) {
        zq_settings::SettingsEdit e;
        change(e);
        zq_settings::update(std::move(e));
    }
    static zq_settings::Settings settings() { return zq_settings::get(); }
    static nlohmann::json file_settings() {
        return nlohmann::json::parse(tests::read_file(zq_settings::settings_path()), nullptr, false);
    }
    std::string key() const { return tests::key_of(charmaps.path); }

    tests::HelperPrograms programs;
    tests::Program charmaps;
    tests::Program other;
    tests::TempDir data;
    std::shared_ptr<taskbar::Taskbar> bar;
    StepTimers timers;
    std::string out;
    std::string settings_before;
};

TEST_F(DesktopsScenario, MainRunRecordsEachStepAndGivesTheSettingsBack) {
    edit([](auto& e) { e.set_virtual_desktop_count(5); });
    group_test::start_desktops_run(group_test::DesktopsRun::main, out, bar, nullptr);
    const HWND first = charmaps[0], second = charmaps[1];
    ASSERT_NO_FATAL_FAILURE(run_all());
    EXPECT_EQ(timers.delays,
              (std::vector<std::uint32_t>{100, 800, 100, 500, 500, 100, 800, 100, 800, 100, 300, 800, 100, 800}));

    const std::string report = tests::read_file(out + "-vd-report.txt");
    const std::vector<std::string> lines = tallowix_run::lines_of(report);
    ASSERT_EQ(lines.size(), 10u) << report;
    const auto both = [&](const std::string& a, const std::string& b) { return a + "; " + b; };
    EXPECT_EQ(lines[0], "before: active false current 1 counts [0, 0, 0, 0, 0] buttons 3 | " +
                            both(item(first, "None", true), item(second, "None", true)));
    EXPECT_EQ(lines[1], "enabled: active true current 1 counts [3, 0, 0] buttons 3 | " +
                            both(item(first, "Some(1)", true), item(second, "Some(1)", true)));
    // While the journal cannot be written, nothing is hidden: the window
    // stays on desktop 1 and visible, and desktop 1 stays current.
    for (std::size_t i : {2u, 3u})
        EXPECT_EQ(lines[i].substr(lines[i].find(": ")),
                  ": active true current 1 counts [3, 0, 0] buttons 3 | " +
                      both(item(first, "Some(1)", true), item(second, "Some(1)", true)))
            << lines[i];
    EXPECT_EQ(lines[2].rfind("journal failing, after a move to desktop 2: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("journal failing, after a switch to desktop 2: ", 0), 0u) << lines[3];
    // Only the first Character Map window moves.
    EXPECT_EQ(lines[4], "moved first to desktop 2: active true current 1 counts [2, 1, 0] buttons 2 | " +
                            both(item(first, "Some(2)", false), item(second, "Some(1)", true)));
    EXPECT_EQ(lines[5], "switched to desktop 2: active true current 2 counts [2, 1, 0] buttons 1 | " +
                            both(item(first, "Some(2)", true), item(second, "Some(1)", false)));
    // The task button's menu was open, and saved with its tree.
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(vdmenu: [1-9]\d* popup\(s\))"))) << lines[6];
    EXPECT_TRUE(picture_size(out + "-grp-vdmenu-0.png"));
    EXPECT_FALSE(tests::read_file(out + "-grp-vdmenu-0.txt").empty());
    EXPECT_TRUE(popup::open_popups().empty()) << "the menu closes again";
    EXPECT_EQ(lines[7], "back on desktop 1: active true current 1 counts [2, 1, 0] buttons 2 | " +
                            both(item(first, "Some(2)", false), item(second, "Some(1)", true)));
    // The layout file as the desktops left it when switched off: the first
    // window on desktop 2 (index 1), quoted.
    std::string escaped_key;
    for (const char c : key()) escaped_key += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(lines[8].rfind("desktops.txt: Some(\"", 0), 0u) << lines[8];
    EXPECT_NE(lines[8].find("1\\t" + escaped_key + "\\t"), std::string::npos) << lines[8];
    EXPECT_NE(lines[8].find("\\r\\n"), std::string::npos) << lines[8];
    EXPECT_EQ(lines[9], "disabled: active false current 1 counts [0, 0, 0] buttons 3 | " +
                            both(item(first, "None", true), item(second, "None", true)));

    // The bar with the feature on, and on desktop 2, at the bar's size.
    RECT r{};
    GetWindowRect(bar->window(), &r);
    const std::pair<std::uint32_t, std::uint32_t> size{r.right - r.left, r.bottom - r.top};
    EXPECT_EQ(picture_size(out + "-vd-on.png"), std::optional(size));
    EXPECT_EQ(picture_size(out + "-vd-desktop2.png"), std::optional(size));

    // The desktop settings are the user's again; no window is left hidden.
    EXPECT_EQ(settings().virtual_desktop_count, 5);
    EXPECT_FALSE(settings().enable_virtual_desktops);
    EXPECT_EQ(file_settings().value("VirtualDesktopCount", 0), 5);
    EXPECT_TRUE(IsWindowVisible(first) && IsWindowVisible(second) && IsWindowVisible(other[0]));
    EXPECT_TRUE(tests::pump_until([&] { return !file_there(virtual_desktops::journal_path(data.path())); }))
        << "nothing is left to recover";
}

HWND handle_of(const ApplicationWindowPtr& window) {
    return window ? window->handle() : nullptr;
}

// The scenarios' Character Map window: the first of the list whose program
// is "charmap.exe", wherever it stands, described with its desktop.
TEST_F(DesktopsScenario, TheCharacterMapWindowIsTheFirstOfThatProgramInTheList) {
    std::vector<ApplicationWindowPtr> windows = services->tasks->windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(handle_of(group_test::find_charmap_window(windows)), charmaps[0]);
    EXPECT_EQ(group_test::describe_charmap_window(windows, nullptr), item(charmaps[0], "None", true));
    windows.erase(windows.begin());
    EXPECT_EQ(handle_of(group_test::find_charmap_window(windows)), charmaps[1]) << "after the other program's window";
    edit([](auto& e) { e.set_enable_virtual_desktops(true); });
    services->virtual_desktops->move_windows({charmaps[1]}, 2);
    ASSERT_TRUE(settle_until([&] { return desktops_settled(); }));
    EXPECT_EQ(group_test::describe_charmap_window(windows, services->virtual_desktops.get()),
              item(charmaps[1], "Some(3)", false));
    windows.pop_back();
    EXPECT_EQ(group_test::describe_charmap_window(windows, services->virtual_desktops.get()), std::nullopt);
}

// Cut short by "--exit-after" while the window is hidden on desktop 2:
// the program's end shows it, and the settings file never held the run's
// desktop settings after a step.
TEST_F(DesktopsScenario, ARunCutShortLeavesNoWindowHiddenAndTheSettingsFileAsItWas) {
    group_test::start_desktops_run(group_test::DesktopsRun::main, out, bar, nullptr);
    for (int step = 1; step <= 6; ++step) {
        ASSERT_NO_FATAL_FAILURE(fire_settled());
        const nlohmann::json file = file_settings();
        EXPECT_EQ(file.value("EnableVirtualDesktops", true), false) << "after step " << step;
        EXPECT_EQ(file.value("VirtualDesktopCount", 0), 4) << "after step " << step;
    }
    ASSERT_TRUE(settle_until([&] { return desktops_settled(); }));
    ASSERT_FALSE(IsWindowVisible(charmaps[0])) << "moved to desktop 2";
    // The running program holds the run's settings.
    EXPECT_TRUE(settings().enable_virtual_desktops);
    EXPECT_EQ(settings().virtual_desktop_count, 3);
    timers.drop();
    services->virtual_desktops->shutdown();
    EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(charmaps[0]) != FALSE; }));
    EXPECT_FALSE(file_there(out + "-vd-report.txt"));
}

// A state line waits for the windows: while the window moved to desktop 2
// still shows, its line is put off by 100 ms at a time.
TEST_F(DesktopsScenario, AStateLineWaitsUntilTheWindowsShowAsTheirDesktopsSay) {
    group_test::start_desktops_run(group_test::DesktopsRun::main, out, bar, nullptr);
    for (int step = 1; step <= 6; ++step) ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_TRUE(settle_until([&] { return desktops_settled(); }));
    // Shown behind the desktops' back, as a slow hide would leave it.
    ShowWindowAsync(charmaps[0], SW_SHOWNA);
    ASSERT_TRUE(tests::wait_until([&] { return IsWindowVisible(charmaps[0]) != FALSE; }, 30000));
    ASSERT_TRUE(timers.fire());
    ASSERT_TRUE(timers.fire());
    EXPECT_EQ(timers.delays.back(), 100u);
    ASSERT_EQ(timers.pending(), 1u);
    EXPECT_FALSE(file_there(out + "-vd-report.txt"));
    ShowWindowAsync(charmaps[0], SW_HIDE);
    ASSERT_TRUE(tests::wait_until([&] { return !IsWindowVisible(charmaps[0]); }, 30000));
    // The line, then the next step after its own wait.
    ASSERT_TRUE(timers.fire());
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{100, 800, 100, 500, 500, 100, 800, 100, 100}));
    ASSERT_NO_FATAL_FAILURE(run_all());
    const std::vector<std::string> lines = tallowix_run::lines_of(tests::read_file(out + "-vd-report.txt"));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[4].rfind("moved first to desktop 2: active true current 1 counts [2, 1, 0] buttons 2 | " +
                                 item(charmaps[0], "Some(2)", false),
                             0),
              0u)
        << lines[4];
}

TEST_F(DesktopsScenario, WithoutCharacterMapWindowsTheLinesHaveNoWindowsAndNothingMoves) {
    services->tasks->remove_window(charmaps[0]);
    services->tasks->remove_window(charmaps[1]);
    ASSERT_TRUE(settle_until([&] { return buttons() == 1; }));
    group_test::start_desktops_run(group_test::DesktopsRun::main, out, bar, nullptr);
    ASSERT_NO_FATAL_FAILURE(run_all());
    const std::vector<std::string> lines = tallowix_run::lines_of(tests::read_file(out + "-vd-report.txt"));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[4], "moved first to desktop 2: active true current 1 counts [1, 0, 0] buttons 1 | ");
    // The switch still happens: the other program's window is hidden there.
    EXPECT_EQ(lines[5], "switched to desktop 2: active true current 2 counts [1, 0, 0] buttons 0 | ");
    EXPECT_EQ(lines[6], "no task button");
    EXPECT_TRUE(IsWindowVisible(other[0]));
}

TEST_F(DesktopsScenario, HideRunHidesTheFirstWindowThenShowsItAndPutsTheSettingsBack) {
    group_test::start_desktops_run(group_test::DesktopsRun::hide, out, bar, nullptr);
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_TRUE(settle_until([&] { return desktops_settled(); }));
    // Hidden, journalled first, its handle left for the driver, its
    // program's buttons as icons only.
    EXPECT_FALSE(IsWindowVisible(charmaps[0]));
    EXPECT_TRUE(IsWindowVisible(charmaps[1]));
    const auto journalled = virtual_desktops::read_journal(data.path());
    ASSERT_EQ(journalled.size(), 1u);
    EXPECT_EQ(journalled[0].window, virtual_desktops::handle_value(charmaps[0]));
    EXPECT_EQ(tests::read_file(group_test::hidden_window_file()),
              std::to_string(reinterpret_cast<std::intptr_t>(charmaps[0])));
    EXPECT_EQ(settings().icon_only_programs, std::vector<std::string>{key()});
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    EXPECT_EQ(picture_size(out + "-vd-iconprog.png").has_value(), true);
    ASSERT_NO_FATAL_FAILURE(run_all());
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{100, 800, 800, 300}));

    EXPECT_TRUE(IsWindowVisible(charmaps[0]));
    EXPECT_EQ(tests::read_file(zq_settings::settings_path()), settings_before);
    EXPECT_FALSE(settings().enable_virtual_desktops);
    EXPECT_TRUE(settings().icon_only_programs.empty());
}

TEST_F(DesktopsScenario, CrashRunLeavesTheSettingsFileAsItWasAndTheCrashPathShowsTheWindow) {
    bool crashed = false;
    group_test::start_desktops_run(group_test::DesktopsRun::crash, out, bar, [&] {
        crashed = true;
        // What the settings file and the desktops hold at the fault.
        EXPECT_EQ(tests::read_file(zq_settings::settings_path()).find("charmap.exe"), std::string::npos);
        const nlohmann::json file = file_settings();
        EXPECT_EQ(file.value("EnableVirtualDesktops", true), false);
        EXPECT_TRUE(file.value("IconOnlyPrograms", nlohmann::json::array({"x"})).empty());
        EXPECT_FALSE(IsWindowVisible(charmaps[0])) << "the running program still hides it";
        // The first thing the unhandled-exception filter does.
        virtual_desktops::show_journaled_windows_now();
    });
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_TRUE(settle_until([&] { return desktops_settled(); }));
    EXPECT_TRUE(settings().enable_virtual_desktops);
    EXPECT_EQ(settings().icon_only_programs, std::vector<std::string>{key()});
    ASSERT_TRUE(timers.fire());
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{100, 800, 800, 300}));
    EXPECT_TRUE(crashed);
    EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(charmaps[0]) != FALSE; }));
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(DesktopsScenario, RuleRunTiesTheProgramToDesktop2AndRewritesItsReportEachLine) {
    group_test::start_desktops_run(group_test::DesktopsRun::rule, out, bar, nullptr);
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    EXPECT_EQ(tallowix_run::lines_of(tests::read_file(out + "-rule-report.txt")),
              std::vector<std::string>{"enabled: current 1 buttons 3 | " + item(charmaps[0], "Some(1)", true) +
                                       "; " + item(charmaps[1], "Some(1)", true)});
    EXPECT_EQ(settings().desktop_rules, std::vector<std::string>{"1|" + key()});
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    // Both windows of the program went to desktop 2.
    const std::string moved = "rule set (open window moved): current 1 buttons 1 | " +
                              item(charmaps[0], "Some(2)", false) + "; " + item(charmaps[1], "Some(2)", false);
    EXPECT_EQ(tallowix_run::lines_of(tests::read_file(out + "-rule-report.txt")).back(), moved);
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    // The driver opens another Character Map window: the rule places it on
    // desktop 2, hidden.
    tests::Program later = tests::start_program(charmaps.path, 1);
    ASSERT_EQ(later.windows.size(), 1u);
    services->tasks->add_window(later[0], ApplicationWindowState::Inactive, false);
    ASSERT_NO_FATAL_FAILURE(fire_settled());
    EXPECT_EQ(tallowix_run::lines_of(tests::read_file(out + "-rule-report.txt")).back(),
              "new window opened about 1 s ago: current 1 buttons 1 | " + item(charmaps[0], "Some(2)", false) + "; " +
                  item(charmaps[1], "Some(2)", false) + "; " + item(later[0], "Some(2)", false));
    ASSERT_NO_FATAL_FAILURE(run_all());
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{100, 800, 1000, 2500, 1500, 3000, 3000, 4500, 100}));
    const std::vector<std::string> lines = tallowix_run::lines_of(tests::read_file(out + "-rule-report.txt"));
    ASSERT_EQ(lines.size(), 8u);
    // Written as the feature goes off, while the windows are being shown.
    const std::string shown_or_showing = " desktop (Some\\(2\\)|None) visible (true|false)";
    EXPECT_TRUE(std::regex_match(lines[7], std::regex("disabled: current 1 buttons \\d+ \\| " + hex(charmaps[0]) +
                                                      shown_or_showing + "; " + hex(charmaps[1]) + shown_or_showing +
                                                      "; " + hex(later[0]) + shown_or_showing)))
        << lines[7];
    EXPECT_TRUE(tests::pump_until([&] {
        return IsWindowVisible(charmaps[0]) && IsWindowVisible(charmaps[1]) && IsWindowVisible(later[0]);
    }));
    EXPECT_TRUE(settings().desktop_rules.empty());
    EXPECT_EQ(tests::read_file(zq_settings::settings_path()), settings_before);
}

// The crash run of the real program: the window it hid comes back when the
// crash ends it (no watchdog runs beside "--exit-after": the crash path
// itself shows it), and the settings file holds the user's settings.
TEST(DesktopsRealRun, TheCrashRunsHiddenWindowIsShownAgainAndTheSettingsAreKept) {
    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data"), out = dir.file("out");
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(data).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(tlx::to_wide(out).c_str(), nullptr));
    const std::string settings = "{\"Theme\": \"System\", \"Language\": \"English\", \"EnableVirtualDesktops\": false, "
        "\"SaveCrashReports\": false}";
    ASSERT_TRUE(tests::write_file(paths::join(data, "settings.json"), settings));
    // The program hears of the windows of the test's own programs only.
    tests::HelperPrograms programs;
    auto stand_in =
        tests::HelperProcess::start("shell_stand_in", {"--watch", "--only-under", programs.folder().path()});
    ASSERT_TRUE(stand_in) << stand_in.error().message;
    auto charmap = tests::TaskWindows::start({"name=c1;title=Character Map"}, programs.copy("charmap"));
    ASSERT_TRUE(charmap);
    const HWND window = charmap->window("c1");
    ASSERT_TRUE(IsWindowVisible(window));

    const tallowix_run::ScopedVariable scenario(L"TALLOWIN_TEST_DESKTOPS", "crash");
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--data-dir", data, "--exit-after",
                                                                    tallowix_run::guard, "--snapshot",
                                                                    paths::join(out, "r")});
    ASSERT_TRUE(run) << run.error().message;
    const auto code = tallowix_run::wait_end(*run, "the crash", data, 240000);
    ASSERT_TRUE(code);
    EXPECT_NE(*code, 0u) << "the run crashed";
    // Hidden through the journal (the crash path leaves the file), then
    // shown again.
    const auto journalled = virtual_desktops::read_journal(data);
    ASSERT_EQ(journalled.size(), 1u) << tallowix_run::log_of(data);
    EXPECT_EQ(journalled[0].window, virtual_desktops::handle_value(window));
    EXPECT_TRUE(tests::wait_until([&] { return IsWindowVisible(window) != FALSE; }, 30000))
        << tallowix_run::log_of(data);
    EXPECT_EQ(tests::read_file(group_test::hidden_window_file()),
              std::to_string(reinterpret_cast<std::intptr_t>(window)));
    EXPECT_TRUE(picture_size(paths::join(out, "r-vd-iconprog.png")));
    const auto after = nlohmann::json::parse(tests::read_file(paths::join(data, "settings.json")), nullptr, false);
    ASSERT_TRUE(after.is_object());
    EXPECT_EQ(after.value("EnableVirtualDesktops", true), false);
    EXPECT_TRUE(after.value("IconOnlyPrograms", nlohmann::json::array({"x"})).empty());
    DeleteFileW(tlx::to_wide(group_test::hidden_window_file()).c_str());
    charmap->process().terminate();
    stand_in->terminate();
}

}  // namespace desktops_selftest
