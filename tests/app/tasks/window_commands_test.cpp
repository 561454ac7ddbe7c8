/*
 * Tests the window commands of task buttons: which window and program a button targets, the
 * rectangles arranged_places computes for tiles and cascades, and arrange_windows on live helper
 * windows. The live tests copy the window helper under a name of their own and start it with
 * off-screen windows. They run on the UI thread inside a settings scope and reach each group by
 * listing those windows with grouping set to Always. Each started helper is terminated inside the
 * lambda, and the folder of copies outlives it.
 */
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
#include "support/timers_since.h"
#include "task_test_support.h"

namespace {

using Grouping = zq_settings::TaskButtonGroupingOption;

// The group of a list over the windows (grouping always).
std::shared_ptr<TaskButtonItem> group_of(const std::vector<HWND>& windows) {
    // Grouping is set to Always before the list is built, so one program's windows form one group.
    tests::set_grouping(Grouping::Always);
    auto list = TaskListItems::create(tests::service_listing(windows));
    // update_task_items runs before entries() is read. at(0) then returns the first entry's group.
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

        // A button with neither a window nor a group targets nothing, has no program key and no
        // windows, and reports state 1.
        TaskButton unbound;
        EXPECT_EQ(shell_bridge::target_window_of(unbound), nullptr);
        EXPECT_EQ(shell_bridge::program_key_of(unbound), std::nullopt);
        EXPECT_TRUE(shell_bridge::windows_of(unbound).empty());
        EXPECT_EQ(shell_bridge::button_state(unbound), 1u);

        TaskButton single;
        // A single-window button targets that window. Its program key is the lower-cased path of
        // the executable.
        single.window = members[1];
        EXPECT_EQ(shell_bridge::target_window_of(single), members[1]);
        EXPECT_EQ(shell_bridge::windows_of(single), std::vector<ApplicationWindowPtr>{members[1]});
        EXPECT_EQ(shell_bridge::program_key_of(single), tests::key_of(path));

        TaskButton grouped;
        grouped.group = group;
        // A group targets its first member until another member is active, and an active member
        // gives state 0.
        EXPECT_EQ(shell_bridge::target_window_of(grouped), members[0]);
        members[2]->set_state(ApplicationWindowState::Active);
        EXPECT_EQ(shell_bridge::target_window_of(grouped), members[2]);
        EXPECT_EQ(shell_bridge::button_state(grouped), 0u);
        // A flashing member is not the target, yet it gives the group state 3.
        members[2]->set_state(ApplicationWindowState::Flashing);
        EXPECT_EQ(shell_bridge::target_window_of(grouped), members[0]);
        EXPECT_EQ(shell_bridge::button_state(grouped), 3u);
        EXPECT_EQ(shell_bridge::windows_of(grouped), members);
        EXPECT_EQ(shell_bridge::program_key_of(grouped), tests::key_of(path));

        // A group without members still names its program by its key.
        TaskButton empty;
        // A group made from a key alone has no members to target, but it still reports that key.
        empty.group = TaskButtonItem::create("appid:vendor.editor");
        EXPECT_EQ(shell_bridge::target_window_of(empty), nullptr);
        EXPECT_EQ(shell_bridge::program_key_of(empty), "appid:vendor.editor");
        program.helper->process().terminate();
    });
}

using shell_bridge::Arrangement;
using shell_bridge::PlaceRect;

// The program's own places, for a system that arranges nothing: tiles share
// the work area without gaps or overlaps, cascades step down and right and
// start again before they would leave it.
TEST(WindowCommands, ArrangedPlacesShareTheWorkArea) {
    // A 1280x770 work area.
    const PlaceRect work{0, 0, 1280, 770};
    struct Case {
        const char* label;
        Arrangement mode;
        PlaceRect work;
        std::size_t count;
        int step;
        std::vector<PlaceRect> expected;
    };
    // Three columns across 100 pixels starting at x 10 get widths of 33, 33 and 34: the edges fall
    // at 43 and 76, and the last column takes the rest up to 110. Cascaded windows are two thirds
    // of the work area, so 300x150 gives 200x100. In the case that starts again, a 100x50 window
    // at step 10 would put the fourth at 30, and 30 + 50 = 80 is past the height of 75, so it
    // returns to the corner. A zero width gives no places.
    const Case cases[] = {
        {"one tile", Arrangement::tile_vertically, work, 1, 0, {work}},
        {"side by side", Arrangement::tile_vertically, work, 2, 0, {{0, 0, 640, 770}, {640, 0, 1280, 770}}},
        {"columns of unequal share", Arrangement::tile_vertically, {10, 0, 110, 50}, 3, 0,
         {{10, 0, 43, 50}, {43, 0, 76, 50}, {76, 0, 110, 50}}},
        {"one below the other", Arrangement::tile_horizontally, work, 2, 0, {{0, 0, 1280, 385}, {0, 385, 1280, 770}}},
        {"rows on a work area away from the corner", Arrangement::tile_horizontally, {100, 30, 400, 330}, 3, 0,
         {{100, 30, 400, 130}, {100, 130, 400, 230}, {100, 230, 400, 330}}},
        {"cascade", Arrangement::cascade, {0, 0, 300, 150}, 3, 20,
         {{0, 0, 200, 100}, {20, 20, 220, 120}, {40, 40, 240, 140}}},
        // Room for three steps (0, 20, 40 beside 100 x 50): the fourth starts
        // at the corner again.
        {"cascade starting again", Arrangement::cascade, {0, 0, 150, 75}, 4, 10,
         {{0, 0, 100, 50}, {10, 10, 110, 60}, {20, 20, 120, 70}, {0, 0, 100, 50}}},
        {"cascade without a step", Arrangement::cascade, {0, 0, 300, 150}, 2, 0, {{0, 0, 200, 100}, {0, 0, 200, 100}}},
        {"no windows", Arrangement::tile_vertically, work, 0, 0, {}},
        {"an empty work area", Arrangement::cascade, {5, 5, 5, 90}, 2, 20, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell_bridge::arranged_places(c.mode, c.work, c.count, c.step), c.expected) << c.label;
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
        // TimersSince counts only the timers armed after it is made.
        const tests::TimersSince timers;
        // nullopt means the windows were arranged at once. A value is the id of a timer that
        // arranges them later.
        EXPECT_EQ(shell_bridge::arrange_windows(*group_of(shown.windows), shell_bridge::Arrangement::tile_vertically),
                  std::nullopt);
        EXPECT_EQ(timers.count(), 0u);
        EXPECT_EQ(shown.helper->received(shown[0], SC_RESTORE), 0);
        shown.helper->process().terminate();

        // One minimised: restored, and all arranged 250 ms later.
        tests::Program mixed = tests::start_program(path, 2);
        ASSERT_TRUE(mixed.helper);
        ShowWindow(mixed[1], SW_MINIMIZE);
        // The test pumps until IsIconic confirms the minimise before arranging.
        ASSERT_TRUE(tests::pump_until([&] { return IsIconic(mixed[1]) != FALSE; }));
        const std::optional<std::uint64_t> timer =
            shell_bridge::arrange_windows(*group_of(mixed.windows), shell_bridge::Arrangement::cascade);
        ASSERT_TRUE(timer);
        EXPECT_EQ(dispatcher::armed_interval(*timer), 250u);
        // After the helper has handled what was posted, only the minimised window has received
        // SC_RESTORE.
        ASSERT_TRUE(mixed.helper->wait_for_posted_messages(mixed[1]));
        EXPECT_GE(mixed.helper->received(mixed[1], SC_RESTORE), 1);
        EXPECT_EQ(mixed.helper->received(mixed[0], SC_RESTORE), 0);
        mixed.helper->process().terminate();

        // A minimised member busy for longer than the restore's wait is
        // restored all the same once it is free: the restore waits in its
        // queue (a send that timed out may never reach it under Wine).
        tests::Program busy = tests::start_program(path, 2);
        ASSERT_TRUE(busy.helper);
        ShowWindow(busy[1], SW_MINIMIZE);
        ASSERT_TRUE(tests::pump_until([&] { return IsIconic(busy[1]) != FALSE; }));
        // busy keeps the helper from handling that window. arrange_windows must still return its
        // timer while the window is blocked.
        ASSERT_TRUE(busy.helper->busy(busy[1])) << "the helper did not get busy";
        ASSERT_TRUE(shell_bridge::arrange_windows(*group_of(busy.windows), shell_bridge::Arrangement::cascade));
        busy.helper->release();
        // Once released, the queued restore is handled and the window leaves the minimised state.
        EXPECT_TRUE(tests::pump_until([&] { return !IsIconic(busy[1]); }))
            << "the busy member stayed minimised; it got SC_RESTORE " << busy.helper->received(busy[1], SC_RESTORE)
            << " time(s)";
        busy.helper->process().terminate();
    });
}

std::string rect_text(const RECT& r) {
    // Writes (left,top,right,bottom) for failure messages.
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Windows that lay off the screen come onto its work area when their group
// is arranged: tiles side by side or one below the other, the cascade each
// further down and right than the other. (Where the system arranges
// nothing, as under Wine, the program places them itself.)
TEST(WindowCommands, ArrangedWindowsComeOnTheScreen) {
    tests::DesktopLock foreground(tests::DesktopLock::foreground_and_input);  // the windows come on the screen
    tests::HelperPrograms programs;
    const std::string path = programs.copy("viewer");
    tests::on_ui_thread([&] {
        tests::SettingsScope settings;
        // Each mode starts a fresh helper. Its two windows are moved to -6000,-6000 at 300x200,
        // away from the work area.
        for (const auto mode : {Arrangement::cascade, Arrangement::tile_horizontally, Arrangement::tile_vertically}) {
            SCOPED_TRACE(static_cast<int>(mode));
            tests::Program program = tests::start_program(path, 2);
            ASSERT_TRUE(program.helper);
            for (HWND window : program.windows)
                SetWindowPos(window, nullptr, -6000, -6000, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
            MONITORINFO monitor{};
            monitor.cbSize = sizeof monitor;
            // MONITOR_DEFAULTTOPRIMARY makes a window off every monitor resolve to the primary
            // one, whose work area is the target.
            ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(program[0], MONITOR_DEFAULTTOPRIMARY), &monitor));
            const RECT work = monitor.rcWork;
            // Nothing is minimised, so no timer is returned, but the windows may still move
            // afterwards; hence the wait below.
            EXPECT_EQ(shell_bridge::arrange_windows(*group_of(program.windows), mode), std::nullopt);
            // The system's windows may reach a few pixels beyond their place
            // (their invisible borders).
            constexpr int border = 8;
            const auto inside = [&](const RECT& r) {
                return r.left >= work.left - border && r.top >= work.top - border && r.right <= work.right + border &&
                       r.bottom <= work.bottom + border && r.right > r.left && r.bottom > r.top;
            };
            RECT a{}, b{};
            // Polls the two rectangles until both lie in the work area, giving up after the 30000
            // limit.
            const bool placed = tests::wait_until(
                [&] {
                    a = tallowix_run::rect_of(program[0]);
                    b = tallowix_run::rect_of(program[1]);
                    return inside(a) && inside(b);
                },
                30000);
            ASSERT_TRUE(placed) << "the windows were not arranged on the work area " << rect_text(work) << ": "
                                << rect_text(a) << " and " << rect_text(b);
            // across and down are the horizontal and vertical overlaps of the two windows,
            // negative when they don't meet. Up to two borders of overlap are allowed.
            const int across = std::min(a.right, b.right) - std::max(a.left, b.left);
            const int down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
            if (mode == Arrangement::tile_vertically) {
                EXPECT_LE(across, 2 * border) << "side by side: " << rect_text(a) << " and " << rect_text(b);
            } else if (mode == Arrangement::tile_horizontally) {
                EXPECT_LE(down, 2 * border) << "one below the other: " << rect_text(a) << " and " << rect_text(b);
            } else {
                // The product is positive only when one window lies both right of and below the
                // other, whichever of the two it is.
                EXPECT_GT((a.left - b.left) * (a.top - b.top), 0)
                    << "one further down and right: " << rect_text(a) << " and " << rect_text(b);
            }
            // The helper is terminated before the next mode starts its own.
            program.helper->process().terminate();
        }
    });
}

}  // namespace
