// The combo-box and menu-click scenarios on real windows, their steps'
// timers in the test's hands: a click on the bar's menu reaches its Lock
// item (posted, and with real input), the snip leaves it unclicked, a menu
// still open or missing shows in the report; the properties window's
// language list opens and its second entry is taken (posted and real); and
// each run puts the setting it changed back.

#include <windows.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../presentation/look_fixture.h"
#include "../taskbar/taskbar_test_support.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "app/selftest/clicks.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "manual_timers.h"
#include "settings/store.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"

namespace clicks_tests {

using group_test::MenuClickInput;

using selftest_tests::ManualTimers;

std::vector<std::string> report_lines(const std::string& path) {
    const std::string text = tests::read_file(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto lf = text.find('\n', start);
        lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return lines;
}

bool locked() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; });
}

std::string language() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.language; });
}

// The pointer goes back where it was, away from other tests' windows.
class PointerKept {
public:
    PointerKept() { GetCursorPos(&at_); }
    ~PointerKept() { SetCursorPos(at_.x, at_.y); }

private:
    POINT at_{};
};

TEST(MenuClickInput, RealOrSnipExactlyElsePostedMessages) {
    const struct {
        std::optional<std::wstring> value;
        MenuClickInput input;
    } cases[] = {{L"real", MenuClickInput::real},    {L"snip", MenuClickInput::snip},
                 {L"Real", MenuClickInput::posted},  {L"snip ", MenuClickInput::posted},
                 {L"", MenuClickInput::posted},      {L"1", MenuClickInput::posted},
                 {std::nullopt, MenuClickInput::posted}};
    for (const auto& c : cases)
        EXPECT_EQ(group_test::menu_click_input(c.value), c.input)
            << (c.value ? tlx::to_utf8(*c.value) : std::string("(missing)"));
}

// Neither scenario runs without a window manager: no timer, no report.
TEST(ClickScenarios, DoNothingWithoutAWindowManager) {
    ManualTimers timers;
    const tests::TempDir dir;
    group_test::scenario_combo(dir.file("r"), nullptr);
    group_test::scenario_menuclick(dir.file("r"), nullptr);
    EXPECT_EQ(timers.pending(), 0u);
}

// ---- the bar's menu ----

class MenuClickOnBar : public taskbar_tests::BarTest {
protected:
    void TearDown() override {
        popup::close_context_menus();
        BarTest::TearDown();
    }

    std::shared_ptr<taskbar::Taskbar> shown_bar() {
        const auto bar = open();
        if (!bar) return nullptr;
        settle(bar);
        EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(bar->window()) != FALSE; }, 10000));
        return bar;
    }

    static void set_locked(bool value) {
        edit([value](zq_settings::SettingsEdit& e) { e.set_lock_taskbar(value); });
    }

    static bool menu_open() { return !popup::open_context_menus().empty(); }

    const tests::TempDir dir;
    const std::string name = dir.file("r");
    const std::string report = name + "-menuclick.txt";
};

// Posted or real, the click reaches the Lock item: the setting flips, the
// menu closes, and the run puts the user's value back.
TEST_F(MenuClickOnBar, TheClickReachesTheLockItemAndTheSettingComesBack) {
    for (const MenuClickInput input : {MenuClickInput::posted, MenuClickInput::real}) {
        for (const bool before : {false, true}) {
            SCOPED_TRACE(testing::Message() << (input == MenuClickInput::real ? "real" : "posted") << ", locked "
                                            << before);
            const auto bar = shown_bar();
            ASSERT_TRUE(bar);
            set_locked(before);
            const PointerKept pointer;
            ManualTimers timers;
            group_test::run_menu_click(name, bar->host(), input);
            ASSERT_TRUE(tests::pump_until(&menu_open, 10000)) << "the right click opened the bar's menu";
            ASSERT_TRUE(timers.fire());  // step 1
            if (input == MenuClickInput::real) {
                EXPECT_EQ(timers.pending(), 2u) << "the click 200 ms on, then step 2";
                ASSERT_TRUE(timers.fire());
            }
            EXPECT_TRUE(tests::pump_until([&] { return locked() != before && !menu_open(); }, 10000))
                << "the click reached the item and the menu closed";
            ASSERT_TRUE(timers.fire());  // step 2
            EXPECT_FALSE(timers.fire());
            const std::vector<std::uint32_t> delays =
                input == MenuClickInput::real ? std::vector<std::uint32_t>{500, 200, 500}
                                              : std::vector<std::uint32_t>{500, 500};
            EXPECT_EQ(timers.delays, delays);

            const std::vector<std::string> lines = report_lines(report);
            std::vector<std::string> expected{fmt::format("LockTaskbar before: {}", before)};
            const RECT r = window_rect(bar->window());
            if (input == MenuClickInput::real)
                expected.push_back(fmt::format("real input: right-click at {},{}",
                                               r.left + static_cast<int>((r.right - r.left) * 0.6),
                                               (r.top + r.bottom) / 2));
            expected.push_back("open popups: 1");
            ASSERT_EQ(lines.size(), expected.size() + 4) << tests::read_file(report);
            for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
            std::smatch m;
            const std::string& menu_line = lines[expected.size()];
            ASSERT_TRUE(std::regex_match(menu_line, m,
                                         std::regex(R"(menu window \((-?\d+), (-?\d+), (-?\d+), (-?\d+)\), item at (-?\d+),(-?\d+))")))
                << menu_line;
            // The item's point lies inside the menu's window.
            const int width = std::stoi(m[3]) - std::stoi(m[1]), height = std::stoi(m[4]) - std::stoi(m[2]);
            EXPECT_GT(width, 0);
            EXPECT_TRUE(std::stoi(m[5]) > 0 && std::stoi(m[5]) < width) << menu_line;
            EXPECT_TRUE(std::stoi(m[6]) > 0 && std::stoi(m[6]) < height) << menu_line;
            EXPECT_EQ(lines[expected.size() + 1], "still running");
            EXPECT_EQ(lines[expected.size() + 2], fmt::format("LockTaskbar after: {}", !before));
            EXPECT_EQ(lines[expected.size() + 3], "menus still open: false");
            EXPECT_EQ(locked(), before) << "the user's setting is back";
            bar->close();
            bars.clear();
            tests::pump_pending();
        }
    }
}

// The snip points at the item but never clicks it: the setting stays, and
// the second step waits for the snip's Esc.
TEST_F(MenuClickOnBar, TheSnipLeavesTheItemUnclicked) {
    const auto bar = shown_bar();
    ASSERT_TRUE(bar);
    set_locked(false);
    const PointerKept pointer;
    ManualTimers timers;
    group_test::run_menu_click(name, bar->host(), MenuClickInput::snip);
    ASSERT_TRUE(tests::pump_until(&menu_open, 10000));
    ASSERT_TRUE(timers.fire());  // step 1: the chord's and Esc's timers, then step 2
    ASSERT_EQ(timers.pending(), 3u);
    while (timers.fire()) tests::pump_pending();
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{500, 300, 2300, 3500}));
    const std::vector<std::string> lines = report_lines(report);
    ASSERT_EQ(lines.size(), 7u) << tests::read_file(report);
    EXPECT_EQ(lines[0], "LockTaskbar before: false");
    EXPECT_EQ(lines[1].rfind("real input: right-click at ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "open popups: 1");
    EXPECT_EQ(lines[3].rfind("menu window (", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "still running");
    EXPECT_EQ(lines[5], "LockTaskbar after: false");
    EXPECT_FALSE(locked());
    EXPECT_FALSE(menu_open()) << "the last step closes what is open";
}

// On the user's own data folder (this test program has no "--data-dir")
// neither scenario touches the bar or the properties window, though there
// is a bar to click.
TEST_F(MenuClickOnBar, NeitherRunsOnTheUsersOwnDataFolder) {
    ASSERT_FALSE(group_test::may_change_settings());
    WindowManager::Environment environment;
    environment.all_screens = [] { return std::vector<screens::Screen>{screens::primary_screen()}; };
    environment.primary_screen = [] { return screens::primary_screen(); };
    const auto manager = WindowManager::create(services, environment);
    manager->open_taskbars();
    ASSERT_TRUE(group_test::primary_bar(manager.get()));
    ManualTimers timers;
    group_test::scenario_menuclick(name, manager);
    group_test::scenario_combo(name, manager);
    tests::pump_pending();
    EXPECT_EQ(timers.pending(), 0u);
    EXPECT_FALSE(menu_open());
    EXPECT_FALSE(properties_window::open_window());
    manager->close_taskbars();
}

// Step 1 waits for the menu the right click opens: while nothing was
// dispatched it only looks again; once the menu is open it clicks.
TEST_F(MenuClickOnBar, TheClickWaitsForTheMenuToOpen) {
    const auto bar = shown_bar();
    ASSERT_TRUE(bar);
    set_locked(true);
    ManualTimers timers;
    group_test::run_menu_click(name, bar->host(), MenuClickInput::posted);
    ASSERT_TRUE(timers.fire());  // nothing was dispatched yet: it looks again
    ASSERT_TRUE(timers.fire());
    EXPECT_FALSE(tests::file_exists(report)) << "no report yet";
    ASSERT_TRUE(tests::pump_until(&menu_open, 10000));
    while (timers.fire()) tests::pump_pending();
    EXPECT_EQ(std::vector<std::uint32_t>(timers.delays.begin(), timers.delays.begin() + 2),
              (std::vector<std::uint32_t>{500, group_test::ready_poll_ms}));
    const std::vector<std::string> lines = report_lines(report);
    ASSERT_EQ(lines.size(), 6u) << tests::read_file(report);
    EXPECT_EQ(lines[1], "open popups: 1");
    EXPECT_EQ(lines[4], "LockTaskbar after: false");
    EXPECT_EQ(lines[5], "menus still open: false");
    EXPECT_TRUE(locked()) << "the user's setting is back";
}

// A right click whose menu never opens: step 1 looks until its guard is
// over and reports no popup.
TEST_F(MenuClickOnBar, AMenuThatNeverOpensIsReportedAfterTheGuard) {
    const auto bar = shown_bar();
    ASSERT_TRUE(bar);
    set_locked(true);
    ManualTimers timers;
    group_test::run_menu_click(name, bar->host(), MenuClickInput::posted);
    // Nothing is dispatched: the posted right click stays in the queue.
    while (timers.fire()) {
    }
    EXPECT_EQ(timers.delays.size(), 2 + group_test::ready_limit_ms / group_test::ready_poll_ms);
    EXPECT_EQ(report_lines(report), (std::vector<std::string>{"LockTaskbar before: true", "open popups: 0",
                                                              "still running", "LockTaskbar after: true",
                                                              "menus still open: false"}));
    EXPECT_TRUE(locked());
    // The click, dispatched now, opens a menu nobody closes: the test does.
    tests::pump_pending();
    popup::close_context_menus();
}

// A menu without an item whose header holds "Lock".
class MenuClickWithoutLock : public MenuClickOnBar {
protected:
    std::string view_text() override {
        std::string text = taskbar_tests::fixture_text();
        const std::string from = R"(Header="_Lock the taskbar")";
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, from.size(), R"(Header="_Keep the taskbar")");
        return text;
    }
};

// The last step waits for the menu to close after the click; with nothing
// clicked it stays open, and after the guard the report says so.
TEST_F(MenuClickWithoutLock, SaysSoAndClicksNothing) {
    const auto bar = shown_bar();
    ASSERT_TRUE(bar);
    set_locked(false);
    ManualTimers timers;
    group_test::run_menu_click(name, bar->host(), MenuClickInput::posted);
    ASSERT_TRUE(tests::pump_until(&menu_open, 10000));
    while (timers.fire()) tests::pump_pending();
    EXPECT_EQ(timers.delays.size(), 2 + group_test::ready_limit_ms / group_test::ready_poll_ms);
    EXPECT_EQ(report_lines(report), (std::vector<std::string>{"LockTaskbar before: false", "open popups: 1",
                                                              "no Lock item", "still running",
                                                              "LockTaskbar after: false", "menus still open: true"}));
    EXPECT_FALSE(menu_open()) << "the last step closes what is open";
}

// ---- the properties window's language list ----

class ComboOnProperties : public testing::Test {
protected:
    void TearDown() override {
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
    }

    xaml::ElementPtr open_window() {
        EXPECT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
        const auto window = properties_window::open_window();
        if (!window) return nullptr;
        EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(window->window->host()->hwnd()) != FALSE; }));
        SetForegroundWindow(window->window->host()->hwnd());
        tests::pump_pending();
        return window->root;
    }

    static bool drop_down_open() { return !popup::open_popups().empty(); }

    tests::DesktopLock desktop{tests::DesktopLock::foreground_and_input};
    tests::LookFixture look;
    const tests::TempDir dir;
    const std::string name = dir.file("r");
    const std::string report = name + "-combo.txt";
};

// Posted or real, the list opens, its second entry ("English") is taken and
// the list closes; the user's language comes back at the end. Also from the
// list's last entry, which the open list scrolls to.
TEST_F(ComboOnProperties, TheSecondEntryIsTakenAndTheLanguageComesBack) {
    const struct {
        bool real;
        bool from_last;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.real ? "real" : "posted") << (c.from_last ? ", from the last" : ""));
        // The window opens on another tab than the list's.
        tests::change_settings([](zq_settings::SettingsEdit& e) {
            e.set_language("Deutsch");
            e.set_properties_last_tab(1);
        });
        const xaml::ElementPtr root = open_window();
        ASSERT_TRUE(root);
        const xaml::ElementPtr tabs = properties_window::tab_control(root);
        ASSERT_TRUE(tabs);
        std::string start = "Deutsch";
        if (c.from_last) {
            const xaml::ValueList items = xaml::Element::items(tests::named(root, "cboLanguageSelect"));
            ASSERT_GT(items.size(), 20u);
            ASSERT_TRUE(items.back().as_string());
            start = *items.back().as_string();
            tests::change_settings([&](zq_settings::SettingsEdit& e) { e.set_language(start); });
            tests::pump_pending();
        }
        const PointerKept pointer;
        ManualTimers timers;
        group_test::run_combo(name, root, c.real);
        ASSERT_TRUE(timers.fire());
        EXPECT_TRUE(tests::pump_until(&drop_down_open, 10000)) << "the click opened the list";
        ASSERT_TRUE(timers.fire());
        EXPECT_TRUE(tests::pump_until([] { return language() == "English" && !drop_down_open(); }, 10000))
            << "the click reached the second entry and the list closed";
        ASSERT_TRUE(timers.fire());
        EXPECT_FALSE(timers.fire());
        EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{800, 600, 700}));
        EXPECT_EQ(report_lines(report),
                  (std::vector<std::string>{"Language before: \"" + start + "\"", "open popups: 1",
                                            R"(Language after: "English")", "drop-down still open: false"}));
        EXPECT_EQ(language(), start) << "the user's language is back";
        // And the tab the window showed, which stays the remembered one.
        EXPECT_EQ(xaml::Element::get_value(tabs, xaml::PropertyIds::get().selector_selected_index).as_number(), 1);
        EXPECT_EQ(zq_settings::with([](const zq_settings::Settings& s) { return s.properties_last_tab; }), 1);
    }
}

// Without the list (no window) each step says what it missed; the report is
// written all the same, the language debug-quoted.
TEST(ComboWithoutWindow, SaysWhatItMissedAndQuotesTheLanguage) {
    tests::SettingsScope settings;
    tests::change_settings([](zq_settings::SettingsEdit& e) { e.set_language("Say \"hi\"\\\n"); });
    const tests::TempDir dir;
    ManualTimers timers;
    group_test::run_combo(dir.file("r"), nullptr, false);
    while (timers.fire()) {
    }
    EXPECT_EQ(report_lines(dir.file("r-combo.txt")),
              (std::vector<std::string>{R"(Language before: "Say \"hi\"\\\n")", "no combo", "open popups: 0",
                                        "no second item", R"(Language after: "Say \"hi\"\\\n")",
                                        "drop-down still open: false"}));
}

}  // namespace clicks_tests
