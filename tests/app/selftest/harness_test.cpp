// The self-tests' shared rules: the step runners with time in the test's
// hands, the report file's appends, the finders over a real tree, click
// coordinates, the real-input switch, the guard of the data
// folder and the Win+1 probes that put the setting back.

#include <windows.h>
#include <windowsx.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../shell/settings_scope.h"
#include "app/presentation/app_types.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "manual_timers.h"
#include "base/pixel_rect.h"
#include "base/text.h"
#include "settings/store.h"
#include "support/temp_dir.h"
#include "xaml/markup/node.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace {

// True for any file or folder that can be looked at; a missing path and a failed query both give
// INVALID_FILE_ATTRIBUTES, so both read as false.
bool exists(const std::string& path) {
    return GetFileAttributesW(tlx::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

using selftest_tests::ManualTimers;

TEST(StepQueue, RunsStepsInOrderEachArmedOnlyAfterThePreviousRan) {
    ManualTimers timers;
    std::vector<std::string> ran;
    // Only the first step's timer is armed here; each step arms the next once it has run, so the
    // delays add up along the chain.
    group_test::schedule_step(group_test::make_queue({
        {300, [&] { ran.push_back("a"); }},
        {700, [&] { ran.push_back("b"); }},
        {100, [&] { ran.push_back("c"); }},
    }));
    // One timer at a time: the next is armed when its step before has run.
    ASSERT_EQ(timers.pending(), 1u);
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(timers.fire());
    EXPECT_EQ(ran, std::vector<std::string>{"a"});
    EXPECT_EQ(timers.pending(), 1u);
    // Drains the fake timers: fire returns false once nothing is pending.
    while (timers.fire()) {
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    // The recorded delays are each step's own and are not measured from the start: c is armed for
    // 100 ms after b ran, not at 1100 ms.
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{300, 700, 100}));
}

// A step with a condition waits for it after its delay, looking every 50 ms;
// the steps after it wait for it in turn. One whose condition never comes
// runs all the same once its guard is over, and the chain goes on.
TEST(StepQueue, AStepWaitsForItsConditionAtMostItsGuard) {
    ManualTimers timers;
    std::vector<std::string> ran;
    int looks = 0;
    // The condition is true on its fourth look, so it is looked at 300 ms in, then after three 50
    // ms waits, and the step runs on that fourth look.
    group_test::schedule_step(group_test::make_queue({
        {300, [&] { ran.push_back("waited"); }, [&] { return ++looks > 3; }},
        {100, [&] { ran.push_back("never ready"); }, [] { return false; }},
        {200, [&] { ran.push_back("after"); }},
    }));
    while (timers.fire()) {
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"waited", "never ready", "after"}));
    EXPECT_EQ(looks, 4);
    // Integer division: the never-ready step is looked at once after its 100 ms and then once per
    // poll until the guard is over, so changing either constant moves this expectation.
    const std::uint32_t guard_polls = group_test::ready_limit_ms / group_test::ready_poll_ms;
    std::vector<std::uint32_t> delays{300, 50, 50, 50, 100};
    delays.insert(delays.end(), guard_polls, 50);
    delays.push_back(200);
    EXPECT_EQ(timers.delays, delays);
}

TEST(StepQueue, AnEmptyQueueArmsNoTimer) {
    ManualTimers timers;
    group_test::schedule_step(group_test::make_queue({}));
    // A null queue and an empty one both arm nothing.
    group_test::schedule_step(nullptr);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(InteractionSteps, RunOneAtOnceThenEvery200msAndWriteTheirLines) {
    ManualTimers timers;
    const tests::TempDir dir;
    auto context = std::make_shared<ui_test::UiTestContext>();
    context->name = dir.file("r");
    std::vector<ui_test::UiTestStep> steps;
    for (const char* line : {"one", "two", "three"})
        steps.push_back([line](const std::shared_ptr<ui_test::UiTestContext>& c) { ui_test::log(*c, line); });
    // The first step runs inside this call, with no timer; each later step and the final write
    // then wait 200 ms apart.
    ui_test::run_next_step(context, std::move(steps));
    EXPECT_EQ(context->lines, std::vector<std::string>{"one"});
    // The report is written only after the last step, so after the first step there is no file
    // yet.
    EXPECT_FALSE(exists(dir.file("r-interact.txt")));
    while (timers.fire()) {
    }
    // Three 200 ms timers for three steps: two run steps two and three, and the last one comes
    // after the last step.
    EXPECT_EQ(timers.delays, (std::vector<std::uint32_t>{200, 200, 200}));
    // The lines are joined by newlines with none after the last one.
    EXPECT_EQ(tests::read_file(dir.file("r-interact.txt")), "one\ntwo\nthree");
}

TEST(InteractionSteps, StepsThatLogNothingStillWriteAnEmptyReport) {
    ManualTimers timers;
    const tests::TempDir dir;
    // A file left by an earlier run is overwritten with an empty one, so an old report cannot pass
    // for this run's.
    ASSERT_TRUE(tests::write_file(dir.file("r-interact.txt"), "from an earlier run"));
    auto context = std::make_shared<ui_test::UiTestContext>();
    context->name = dir.file("r");
    ui_test::run_next_step(context, {[](const std::shared_ptr<ui_test::UiTestContext>&) {}});
    while (timers.fire()) {
    }
    EXPECT_TRUE(exists(dir.file("r-interact.txt")));
    EXPECT_EQ(tests::read_file(dir.file("r-interact.txt")), "");
}

TEST(ScenarioLog, AppendsToAnExistingReportFileAndNeverCreatesOne) {
    const tests::TempDir dir;
    const std::string report = dir.file("use.txt");
    ASSERT_TRUE(tests::write_file(report, ""));
    // The report file is shared state of the module, in force until it is cleared below.
    group_test::set_report_file(report);
    const auto log = group_test::make_log();
    group_test::log_line(log, "first");
    group_test::log_line(log, "second");
    // Each appended line ends in a newline, unlike joined below, which puts none after the last
    // line.
    EXPECT_EQ(tests::read_file(report), "first\nsecond\n");

    // Deleted meanwhile: the line still reaches the log, the file stays gone.
    ASSERT_TRUE(DeleteFileW(tlx::to_wide(report).c_str()));
    group_test::log_line(log, "third");
    EXPECT_FALSE(exists(report));
    // After clearing, lines go only to the in-memory log; the log kept all four even while the
    // file was gone.
    group_test::clear_report_file_for_tests();
    group_test::log_line(log, "fourth");
    EXPECT_EQ(*log, (std::vector<std::string>{"first", "second", "third", "fourth"}));
    EXPECT_EQ(group_test::joined(*log), "first\nsecond\nthird\nfourth");
}

TEST(RealInputMode, OnlyExactlyRealOrSnip) {
    const struct {
        std::optional<std::wstring> value;
        bool real;
    } cases[] = {{L"real", true}, {L"snip", true},   {L"Real", false}, {L"REAL", false}, {L"real ", false},
                 {L" snip", false}, {L"", false},     {L"1", false},    {std::nullopt, false}};
    // The match is exact: letter case and any blank count, and an empty value and a missing
    // variable both mean no real input.
    for (const auto& c : cases)
        EXPECT_EQ(group_test::is_real_input_value(c.value), c.real)
            << (c.value ? tlx::to_utf8(*c.value) : std::string("(missing)"));
}

TEST(ClickPoint, PixelsAreTruncatedAndSaturatedAndPackedXLowYHigh) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        std::int32_t pixel;
    } cases[] = {{12.9, 12},
                 {-3.7, -3},
                 {nan, 0},
                 {1e12, std::numeric_limits<std::int32_t>::max()},
                 {-1e12, std::numeric_limits<std::int32_t>::min()},
                 {INFINITY, std::numeric_limits<std::int32_t>::max()}};
    // Truncation goes toward zero (12.9 gives 12, -3.7 gives -3); NaN gives 0, and values beyond
    // the int32 range, infinity included, stop at its ends.
    for (const auto& c : cases) EXPECT_EQ(tlx::truncate_to_pixel(c.value), c.pixel) << c.value;

    // X goes in the low 16 bits and Y in the high ones: (37, 19) packs to 19 * 65536 + 37 =
    // 0x130025.
    const std::intptr_t packed = group_test::point_lparam(37, 19);
    EXPECT_EQ(GET_X_LPARAM(packed), 37);
    EXPECT_EQ(GET_Y_LPARAM(packed), 19);
    // A negative x is kept as a signed 16-bit value: -5 is 0xFFFB in the low word and reads back
    // as -5 through a short.
    const std::intptr_t negative = group_test::point_lparam(-5, 700);
    EXPECT_EQ(static_cast<short>(LOWORD(negative)), -5);
    EXPECT_EQ(static_cast<short>(HIWORD(negative)), 700);
}

TEST(ReportTexts, HandlesInLowerCaseHexAndOptionalNumbers) {
    // Lower-case hex with no padding, and zero is written as 0x0, not as an empty number.
    EXPECT_EQ(group_test::hex_handle(0x1A2B0), "0x1a2b0");
    EXPECT_EQ(group_test::hex_handle(0), "0x0");
    EXPECT_EQ(group_test::some_or_none(2), "Some(2)");
    EXPECT_EQ(group_test::some_or_none(std::nullopt), "None");
}

// The normal folder is refused in any letter case, with forward slashes or trailing separators,
// and so is an empty path; a sibling whose name only starts the same way, or a subfolder, is
// allowed.
TEST(DataFolderGuard, OnlyAFolderOtherThanTheNormalOne) {
    const std::string normal = "C:\\users\\me\\AppData\\Local\\Tallowin";
    const struct {
        std::string folder;
        bool allowed;
    } cases[] = {{normal, false},
                 {"c:\\Users\\ME\\appdata\\local\\tallowin", false},
                 {"C:/users/me/AppData/Local/Tallowin/", false},
                 {normal + "\\\\", false},
                 {"", false},
                 {"C:\\temp\\run-data", true},
                 {normal + " test", true},
                 {normal + "\\sub", true}};
    for (const auto& c : cases)
        EXPECT_EQ(group_test::may_change_data_folder(c.folder, normal), c.allowed) << c.folder;
}

class SelftestFinders : public testing::Test {
protected:
    // The app's element types are registered before any markup is parsed, so their tags can be
    // created.
    void SetUp() override { app_types::register_all(); }

    // Wraps the body in a StackPanel with the XAML namespaces; a parse failure is a non-fatal
    // failure returning null, so callers assert on the root.
    xaml::ElementPtr build(const std::string& body) {
        auto parsed = node::parse_xaml(
            R"(<StackPanel xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">)" +
            body + "</StackPanel>");
        EXPECT_TRUE(parsed);
        if (!parsed) return nullptr;
        const xaml::ElementPtr root = xaml::Element::create(parsed->root->type);
        xaml::Element::apply_markup(root, parsed->root, nullptr);
        return root;
    }

    // "(none)" for a null element and an empty string for one without x:Name, so the two stay
    // apart in failure messages.
    static std::string name_of(const xaml::ElementPtr& element) {
        if (!element) return "(none)";
        const auto name = xaml::Element::name(element);
        return name ? std::string(*name) : std::string();
    }
};

TEST_F(SelftestFinders, FirstAndAllInVisitingOrderParentBeforeChildren) {
    const auto root = build(R"(
        <Border x:Name="Outer"><StackPanel>
            <TextBlock x:Name="Deep" Text="a"/>
        </StackPanel></Border>
        <TextBlock x:Name="Later" Text="b"/>
        <TextBox x:Name="Box"/>
        <Button x:Name="AppButton"/>)");
    ASSERT_TRUE(root);
    // The search goes parent before children, depth first: Deep, nested inside Outer, is found
    // before Later, which sits higher up but comes after.
    EXPECT_EQ(name_of(group_test::find_first(root, group_test::is_text_block)), "Deep");
    std::vector<std::string> blocks;
    for (const auto& e : group_test::find_all(root, group_test::is_text_block)) blocks.push_back(name_of(e));
    // A TextBox's template (when it has one) may hold text blocks too; the
    // two of the markup come first, in order.
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], "Deep");
    EXPECT_EQ(blocks[1], "Later");
    EXPECT_EQ(name_of(group_test::find_first(root, group_test::is_text_box)), "Box");
    EXPECT_EQ(name_of(group_test::find_first(root, group_test::is_task_button)), "AppButton");
    EXPECT_EQ(group_test::find_first(root, group_test::is_tab_control), nullptr);
    // A button named so but with no window or group behind it is neither.
    EXPECT_EQ(group_test::find_first(root, group_test::is_group_task_button), nullptr);
    EXPECT_EQ(group_test::find_first(root, group_test::is_charmap_task_button), nullptr);
}

TEST_F(SelftestFinders, TextElementsMatchTheirWholeTextWithoutAccessMarks) {
    const auto root = build(R"(
        <TextBlock x:Name="Partial" Text="Lock the taskbar now"/>
        <AccessText x:Name="Access" Text="_Lock the taskbar"/>
        <TextBlock x:Name="Plain" Text="Notification area"/>
        <TextBlock x:Name="Marked" Text="_Taskbar"/>)");
    ASSERT_TRUE(root);
    // Only the whole text matches: Partial merely contains the words, and the AccessText's
    // underscore mark is dropped before comparing.
    EXPECT_EQ(name_of(ui_test::find_text_element(root, "Lock the taskbar")), "Access");
    EXPECT_EQ(name_of(ui_test::find_text_element(root, "Notification area")), "Plain");
    // A TextBlock's text is taken as it is: its underscore is no mark.
    EXPECT_EQ(ui_test::find_text_element(root, "Taskbar"), nullptr);
    EXPECT_EQ(name_of(ui_test::find_text_element(root, "_Taskbar")), "Marked");
    // A prefix of a text is no match.
    EXPECT_EQ(ui_test::find_text_element(root, "Lock the"), nullptr);
}

TEST_F(SelftestFinders, NoFocusIsNone) {
    const auto root = build(R"(<TextBlock Text="a"/>)");
    // Both a tree with nothing focused and a null root give "none".
    EXPECT_EQ(ui_test::describe_focus(root), "none");
    EXPECT_EQ(ui_test::describe_focus(nullptr), "none");
}

// The Win+1 probes: three lines, and the user's setting as it was, with no
// commit of a value already held.
TEST(HotkeyProbe, ThreeLinesAndTheSettingPutBack) {
    using zq_settings::WinNumHotkeysOption;
    const struct {
        WinNumHotkeysOption before;
        std::vector<WinNumHotkeysOption> commits;
    } cases[] = {
        {WinNumHotkeysOption::SwitchTasks, {WinNumHotkeysOption::WindowsDefault, WinNumHotkeysOption::SwitchTasks}},
        {WinNumHotkeysOption::WindowsDefault,
         {WinNumHotkeysOption::SwitchTasks, WinNumHotkeysOption::WindowsDefault}},
        {WinNumHotkeysOption::OpenQuickLaunchItem,
         {WinNumHotkeysOption::SwitchTasks, WinNumHotkeysOption::WindowsDefault,
          WinNumHotkeysOption::OpenQuickLaunchItem}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before));
        tests::SettingsScope scope;
        zq_settings::SettingsEdit edit;
        edit.set_win_num_hotkeys_action(c.before);
        zq_settings::update(std::move(edit));
        std::vector<WinNumHotkeysOption> commits;
        // Subscribed after the starting value was stored and unsubscribed right after the probe,
        // so only the probe's commits are counted.
        const auto token = zq_settings::subscribe([&](zq_settings::SettingId) {
            commits.push_back(zq_settings::with([](const zq_settings::Settings& s) { return s.win_num_hotkeys_action; }));
        });
        const std::string report = ui_test::hotkey_probe_report();
        zq_settings::unsubscribe(token);
        EXPECT_EQ(commits, c.commits);
        EXPECT_EQ(zq_settings::with([](const zq_settings::Settings& s) { return s.win_num_hotkeys_action; }), c.before);
        // Each line says free or taken with a lower-case hex handle; regex_match needs the whole
        // report, so there is no newline after the last line.
        const std::regex shape(
            "before: Win\\+1 (free|taken \\(0x[0-9a-f]+\\))\n"
            "Tallowin hotkeys on: Win\\+1 (free|taken \\(0x[0-9a-f]+\\))\n"
            "Tallowin hotkeys off: Win\\+1 (free|taken \\(0x[0-9a-f]+\\))");
        EXPECT_TRUE(std::regex_match(report, shape)) << report;
    }
}

}  // namespace
