// The interaction check against a real properties window on the test's
// desktop, with its time in the test's hands: each step's input is handled
// before the next step looks, and the report holds the 23 lines a good run
// writes (the lock toggled back to where it began, the third list item
// picked and the Up key after it, the clock format typed into once it is
// enabled, the slider moved by keys and by its thumb, the tab header's
// arrow key); the settings the steps moved are the user's again at the
// end. In another language the texts are not found and nothing is
// clicked through them. On the user's own data folder the check does not
// even open the window. Then the texts the lines use.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../taskbar/taskbar_test_support.h"
#include "app/presentation/look_fixture.h"
#include "app/properties/properties_window.h"
#include "app/selftest/scenarios.h"
#include "app/selftest/harness.h"
#include "settings/store.h"
#include "shell/runtime/screens.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace interact_tests {

using zq_settings::InvertIconsOption;

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The settings the steps move, as one comparable record.
struct Moved {
    bool lock;
    InvertIconsOption invert;
    bool override_format;
    std::string format;
    double scale;
    std::int32_t last_tab;
    bool operator==(const Moved&) const = default;
};

void PrintTo(const Moved& m, std::ostream* out) {
    *out << "lock " << m.lock << ", invert " << ui_test::invert_mode_text(m.invert) << ", override "
         << m.override_format << ", format " << m.format << ", scale " << m.scale << ", last tab " << m.last_tab;
}

Moved moved_of(const zq_settings::Settings& s) {
    return Moved{s.lock_taskbar, s.invert_icons_mode, s.override_clock_format,
                 s.clock_format, s.taskbar_scale,     s.properties_last_tab};
}

Moved moved_settings() { return zq_settings::with(moved_of); }

class InteractionRun : public testing::Test {
protected:
    InteractionRun() {
        group_test::set_arm_timer_for_thread([this](std::uint32_t delay, std::function<void()> callback) {
            armed_.push_back({delay, std::move(callback)});
        });
        tests::change_settings([](zq_settings::SettingsEdit& edit) {
            edit.set_lock_taskbar(false);
            edit.set_invert_icons_mode(InvertIconsOption::WhenNeededByTheme);
            edit.set_override_clock_format(false);
            edit.set_clock_format("HH:mm");
            edit.set_taskbar_scale(1);
            edit.set_properties_last_tab(0);
        });
    }
    ~InteractionRun() override {
        group_test::set_arm_timer_for_thread({});
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
    }

    std::shared_ptr<PropertiesWindow> open() {
        EXPECT_TRUE(properties_window::open_or_raise(nullptr, screens::primary_screen(), 1.0));
        const auto window = properties_window::open_window();
        if (window)
            EXPECT_TRUE(tests::pump_until([&] { return IsWindowVisible(window->window->host()->hwnd()) != FALSE; }));
        tests::pump_pending();
        return window;
    }

    // Fires the armed timers in turn, each once the window has handled what
    // the step before posted (and what that posted in turn).
    void run_timers() {
        while (!armed_.empty()) {
            for (int i = 0; i < 3; ++i) tests::pump_pending();
            auto next = std::move(armed_.front());
            armed_.erase(armed_.begin());
            delays.push_back(next.first);
            next.second();
        }
    }

    // The run's report, its lines.
    std::vector<std::string> run(const std::shared_ptr<PropertiesWindow>& window) {
        ui_test::start_interaction_steps(dir.file("r"), window->root);
        run_timers();
        const std::string report = dir.file("r-interact.txt");
        EXPECT_TRUE(tests::file_exists(report));
        return split_lines(tests::read_file(report));
    }

    std::vector<std::uint32_t> delays;
    const tests::TempDir dir;

private:
    std::vector<std::pair<std::uint32_t, std::function<void()>>> armed_;
    tests::DesktopLock desktop_{tests::DesktopLock::foreground_and_input};
    tests::LookFixture look_;
};

TEST_F(InteractionRun, EachStepsInputReachesItsControlAndTheSettingsComeBack) {
    const auto window = open();
    ASSERT_TRUE(window);
    const Moved before = moved_settings();
    const std::vector<std::string> lines = run(window);
    EXPECT_EQ(delays, std::vector<std::uint32_t>(20, 200));

    // Exact where the outcome is fixed; a pattern where it is geometry.
    const std::vector<std::string> expected = {
        "start: focused=none lock=false",
        "after click: lock=true focused=CheckBox#cbLockTaskbar",
        "after second click: lock=false",
        "after space: lock=true",
        "after second space: lock=false",
        "tab 1: focused=CheckBox#cbAutoHide",
        "tab 2: focused=CheckBox#cbAutoHideTransparent",
        // G is the access key of a list on a tab not shown: nothing takes it.
        "alt+g: focused=CheckBox#cbAutoHideTransparent cues=true",
        "invert before: WhenNeededByTheme index=0",
        "tab shown: combo width=193.0",
        "drop-down open=true",
        "toggle checked=true pressed=false popup open=true",
        "items=3",
        R"(item host=true bounds=Rect \{ x: \d+(\.\d+)?, y: \d+(\.\d+)?, width: [1-9]\d*(\.\d+)?, height: [1-9]\d*(\.\d+)? \} root=Tallowin\.PropertiesWindow hit=Some\(\S+\))",
        "after pick: open=false index=2 setting=Never",
        "after up: setting=Always",
        "override format=true",
        "clock format=\"HH:mmX\" focused=TextBox",
        "after backspace: clock format=\"HH:mm\"",
        // The arrow keys move by the slider's small change, snapped to its ticks.
        "scale after right=1.1",
        "scale after left=1",
        R"(scale after drag=1\.\d+)",
        "tab after right arrow on header=Some(1) focused=TabItem",
    };
    ASSERT_EQ(lines.size(), expected.size()) << tests::read_file(dir.file("r-interact.txt"));
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i] == expected[i] || std::regex_match(lines[i], std::regex(expected[i])))
            << "line " << i + 1 << ": " << lines[i];
    // The drag went right along the slider's ticks.
    const double dragged = std::stod(lines[21].substr(lines[21].find('=') + 1));
    EXPECT_GT(dragged, 1.0);
    EXPECT_LE(dragged, 2.0);

    EXPECT_EQ(moved_settings(), before);
    // The file too.
    const auto saved = zq_settings::Settings::from_json_text_lenient(tests::read_file(zq_settings::settings_path()));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(moved_of(saved->settings), before);
}

// In another language the texts are not found: the lock is never clicked,
// the notification-area tab never shown, yet the steps that find their
// controls by name still act (the slider's keys).
TEST_F(InteractionRun, InAnotherLanguageTheTextsAreNotFoundAndNotClicked) {
    tests::change_settings([](zq_settings::SettingsEdit& edit) { edit.set_language("Deutsch"); });
    const auto window = open();
    ASSERT_TRUE(window);
    const std::vector<std::string> lines = run(window);
    ASSERT_GE(lines.size(), 3u) << tests::read_file(dir.file("r-interact.txt"));
    EXPECT_EQ(lines[0], "start: focused=none lock=false");
    EXPECT_EQ(lines[1], "no 'Lock the taskbar' text");
    EXPECT_EQ(lines[2], "after click: lock=false focused=none");
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("lock=true"), std::string::npos) << line;
        EXPECT_EQ(line.find("override format=true"), std::string::npos) << line;
    }
    EXPECT_NE(std::find(lines.begin(), lines.end(), "scale after right=1.1"), lines.end());
}

// A root that no window shows runs no step and writes nothing.
TEST_F(InteractionRun, NoWindowNoStepAndNoReport) {
    const xaml::ElementPtr loose = xaml::Element::create(*types::find_type("StackPanel"));
    ui_test::start_interaction_steps(dir.file("r"), loose);
    ui_test::start_interaction_steps(dir.file("r"), nullptr);
    run_timers();
    EXPECT_TRUE(delays.empty());
    EXPECT_EQ(tests::names_in(dir.path()), std::vector<std::string>{});
}

// The test program runs on the normal data folder, as a user's program
// without "--data-dir" does: the check leaves the window and the settings
// alone and arms nothing.
class InteractionOnTheUsersFolder : public taskbar_tests::BarTest {
protected:
    void TearDown() override {
        group_test::set_arm_timer_for_thread({});
        if (const auto open = properties_window::open_window()) {
            SendMessageW(open->window->host()->hwnd(), WM_CLOSE, 0, 0);
            EXPECT_TRUE(tests::pump_until([] { return !properties_window::open_window(); }, 10000));
        }
        if (manager) manager->close_taskbars();
        BarTest::TearDown();
    }
    std::shared_ptr<WindowManager> manager;
};

TEST_F(InteractionOnTheUsersFolder, OpensNothingAndArmsNothing) {
    ASSERT_FALSE(group_test::may_change_settings());
    WindowManager::Environment environment;
    environment.all_screens = [] { return std::vector<screens::Screen>{screens::primary_screen()}; };
    environment.primary_screen = [] { return screens::primary_screen(); };
    manager = WindowManager::create(services, environment);
    manager->open_taskbars();
    ASSERT_TRUE(manager->primary_taskbar());
    int armed = 0;
    group_test::set_arm_timer_for_thread([&](std::uint32_t, std::function<void()>) { ++armed; });
    const tests::TempDir dir;
    ui_test::scenario_interact(dir.file("r"), manager);
    tests::pump_pending();
    EXPECT_FALSE(properties_window::open_window());
    EXPECT_EQ(armed, 0);
}

TEST(InteractionTexts, NumbersRectsAndInversionModes) {
    const struct {
        double value;
        const char* text;
    } numbers[] = {{1, "1"}, {1.05, "1.05"}, {0.1 + 0.2, "0.30000000000000004"}, {2.5, "2.5"}, {-0.0, "-0"}};
    for (const auto& n : numbers) EXPECT_EQ(ui_test::number_text(n.value), n.text) << n.text;
    EXPECT_EQ(ui_test::rect_text({1, 31, 191, 15}), "Rect { x: 1.0, y: 31.0, width: 191.0, height: 15.0 }");
    EXPECT_EQ(ui_test::rect_text({0.5, -2, 10.25, 0}), "Rect { x: 0.5, y: -2.0, width: 10.25, height: 0.0 }");
    EXPECT_EQ(ui_test::invert_mode_text(InvertIconsOption::WhenNeededByTheme), "WhenNeededByTheme");
    EXPECT_EQ(ui_test::invert_mode_text(InvertIconsOption::Always), "Always");
    EXPECT_EQ(ui_test::invert_mode_text(InvertIconsOption::Never), "Never");
}

}  // namespace interact_tests
