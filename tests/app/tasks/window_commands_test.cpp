#include <windows.h>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "app/tasks/task_button.h"
#include "app/tasks/window_commands.h"
#include "shell/runtime/dispatcher.h"
#include "shell/settings_scope.h"
#include "shell/ui_thread.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "task_test_support.h"

namespace {

using Grouping = zq_settings::TaskButtonGroupingOption;

// The group of a list over the windows (grouping always).
std::shared_ptr<TaskButtonItem> group_of(const std::vector<HWND>& windows) {
    tests::set_grouping(Grouping::Always);
    auto list = TaskListItems::create(tests::service_listing(windows));
    shell_bridge::update_task_items(*list);
    return list->entries().at(0).group;
}

TEST(WindowCommands, WindowsAndProgramOfAButton) {
    tests::HelperPrograms programs;
    const std::string path = programs.copy("editor");
    tests::on_ui_thread([&] {
        tests::SettingsScope settings;
        tests::Program program = tests::start_program(path, 3);
        ASSERT_TRUE(program.helper);
        const std::shared_ptr<TaskButtonItem> group = group_of(program.windows);
        ASSERT_TRUE(group);
        const std::vector<ApplicationWindowPtr> members = group->windows();

        TaskButton unbound;
        EXPECT_EQ(shell_bridge::target_window_of(unbound), nullptr);
        EXPECT_EQ(shell_bridge::program_key_of(unbound), std::nullopt);
        EXPECT_TRUE(shell_bridge::windows_of(unbound).empty());
        EXPECT_EQ(shell_bridge::button_state(unbound), 1u);

        TaskButton single;
        single.window = members[1];
        EXPECT_EQ(shell_bridge::target_window_of(single), members[1]);
        EXPECT_EQ(shell_bridge::windows_of(single), std::vector<ApplicationWindowPtr>{members[1]});
        EXPECT_EQ(shell_bridge::program_key_of(single), tests::key_of(path));

        TaskButton grouped;
        grouped.group = group;
        EXPECT_EQ(shell_bridge::target_window_of(grouped), members[0]);
        members[2]->set_state(ApplicationWindowState::Active);
        EXPECT_EQ(shell_bridge::target_window_of(grouped), members[2]);
        EXPECT_EQ(shell_bridge::button_state(grouped), 0u);
        members[2]->set_state(ApplicationWindowState::Flashing);
        EXPECT_EQ(shell_bridge::target_window_of(grouped), members[0]);
        EXPECT_EQ(shell_bridge::button_state(grouped), 3u);
        EXPECT_EQ(shell_bridge::windows_of(grouped), members);
        EXPECT_EQ(shell_bridge::program_key_of(grouped), tests::key_of(path));

        // A group without members still names its program by its key.
        TaskButton empty;
        empty.group = TaskButtonItem::create("appid:vendor.editor");
        EXPECT_EQ(shell_bridge::target_window_of(empty), nullptr);
        EXPECT_EQ(shell_bridge::program_key_of(empty), "appid:vendor.editor");
        program.helper->process().terminate();
    });
}

// Whether the system tiles windows at all: Wine's TileWindows does nothing.
bool system_tiles_windows() {
    HWND windows[2] = {};
    for (HWND& window : windows) {
        window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, -6000, -6000, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ShowWindow(window, SW_SHOWNOACTIVATE);
    }
    TileWindows(nullptr, MDITILE_VERTICAL, nullptr, 2, windows);
    const bool moved = tallowix_run::rect_of(windows[0]).left >= 0;
    for (HWND window : windows) DestroyWindow(window);
    return moved;
}

TEST(WindowCommands, ArrangingAGroupRestoresItsMinimizedWindowsFirst) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // a window is restored
    tests::HelperPrograms programs;
    const std::string path = programs.copy("viewer");
    tests::on_ui_thread([&] {
        tests::SettingsScope settings;
        // None minimised: arranged at once, no timer.
        tests::Program shown = tests::start_program(path, 2);
        ASSERT_TRUE(shown.helper);
        const std::size_t timers = dispatcher::timer_count();
        EXPECT_EQ(shell_bridge::arrange_windows(*group_of(shown.windows), shell_bridge::Arrangement::tile_vertically),
                  std::nullopt);
        EXPECT_EQ(dispatcher::timer_count(), timers);
        EXPECT_EQ(shown.helper->received(shown[0], SC_RESTORE), 0);
        shown.helper->process().terminate();

        // One minimised: restored, and all arranged 250 ms later.
        tests::Program mixed = tests::start_program(path, 2);
        ASSERT_TRUE(mixed.helper);
        ShowWindow(mixed[1], SW_MINIMIZE);
        ASSERT_TRUE(tests::pump_until([&] { return IsIconic(mixed[1]) != FALSE; }));
        const std::optional<std::uint64_t> timer =
            shell_bridge::arrange_windows(*group_of(mixed.windows), shell_bridge::Arrangement::cascade);
        ASSERT_TRUE(timer);
        EXPECT_EQ(dispatcher::armed_interval(*timer), 250u);
        EXPECT_EQ(mixed.helper->received(mixed[1], SC_RESTORE), 1);
        EXPECT_EQ(mixed.helper->received(mixed[0], SC_RESTORE), 0);
        mixed.helper->process().terminate();
    });
}

TEST(WindowCommands, ArrangedWindowsComeOnTheScreen) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // the windows come on the screen
    if (!system_tiles_windows()) GTEST_SKIP() << "the system's TileWindows and CascadeWindows arrange nothing (Wine)";
    tests::HelperPrograms programs;
    const std::string path = programs.copy("viewer");
    tests::on_ui_thread([&] {
        tests::SettingsScope settings;
        for (const auto mode : {shell_bridge::Arrangement::cascade, shell_bridge::Arrangement::tile_horizontally,
                                shell_bridge::Arrangement::tile_vertically}) {
            tests::Program program = tests::start_program(path, 2);
            ASSERT_TRUE(program.helper);
            shell_bridge::arrange_windows(*group_of(program.windows), mode);
            for (HWND window : program.windows) EXPECT_GE(tallowix_run::rect_of(window).left, 0) << static_cast<int>(mode);
            program.helper->process().terminate();
        }
    });
}

}  // namespace
