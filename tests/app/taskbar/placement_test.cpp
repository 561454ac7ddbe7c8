// The bar's look from the theme and the windows: the maximized-window look,
// blur behind, and a theme that changes whether the bar may be transparent.

#include <gtest/gtest.h>

#include "helpers/screen_window.h"
#include "support/helper_process.h"
#include "taskbar_test_support.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;

using TaskbarLook = BarTest;

// The theme resource turns the maximized look on; a second bar on a made-up screen lets the test
// check that a maximized window changes only the bar of its own screen.
TEST_F(TaskbarLook, AMaximizedTaskWindowOnTheBarsScreenChangesItsLook) {
    set_theme_resource("AlternatesAppearanceWhenMaximized", xaml::Value::boolean(true));
    const auto bar = open();
    const auto other = open(Edge::Bottom, false, made_up_screen());
    ASSERT_TRUE(bar && other);
    ASSERT_TRUE(bar->maximized_poll());
    // With the look on, opening the bar arms the maximized-window poll at an interval of 100.
    EXPECT_EQ(dispatcher::armed_interval(*bar->maximized_poll()), 100u);

    // The editor window belongs to a helper process and is added to the tasks service as an
    // inactive window, so its maximized state changes only through the messages the test sends it.
    auto started = tests::HelperProcess::start("screen_window", {"--title", "Editor"});
    ASSERT_TRUE(started) << started.error().message;
    const HWND editor = started->window("hwnd");
    ASSERT_TRUE(services->tasks->add_window(editor, ApplicationWindowState::Inactive, false));
    // Each check runs one poll by hand instead of waiting for the armed timer, then reads the
    // root's HasMaximizedWindow value.
    const auto maximized = [](const std::shared_ptr<taskbar::Taskbar>& b) {
        b->poll_maximized_windows();
        return root_value(b, "HasMaximizedWindow") == xaml::Value::boolean(true);
    };
    EXPECT_FALSE(maximized(bar));
    SendMessageW(editor, screen_window::show_window, SW_SHOWMAXIMIZED, 0);
    EXPECT_TRUE(maximized(bar));
    EXPECT_FALSE(maximized(other)) << "the window is on another screen than this bar's";
    SendMessageW(editor, screen_window::show_window, SW_RESTORE, 0);
    EXPECT_FALSE(maximized(bar));

    // Maximized again, so that switching the setting off has a shown look to clear.
    SendMessageW(editor, screen_window::show_window, SW_SHOWMAXIMIZED, 0);
    // The setting switched off stops the poll and clears the look at once.
    edit([](auto& e) { e.set_allow_alternate_maximized_appearance(false); });
    EXPECT_FALSE(bar->maximized_poll());
    EXPECT_EQ(root_value(bar, "HasMaximizedWindow"), xaml::Value::boolean(false));
    edit([](auto& e) { e.set_allow_alternate_maximized_appearance(true); });
    EXPECT_TRUE(bar->maximized_poll());
}

// Without the theme's AlternatesAppearanceWhenMaximized resource no poll is armed and the look
// stays off.
TEST_F(TaskbarLook, NoPollWithoutTheThemesAlternateLook) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->maximized_poll());
    EXPECT_EQ(root_value(bar, "HasMaximizedWindow"), xaml::Value::boolean(false));
}

TEST_F(TaskbarLook, BlurBehindOnlyWhereTheThemeAllowsTransparency) {
    const auto plain = open();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->transparency_allowed());
    EXPECT_FALSE(plain->blur_applied()) << "AllowBlurBehind is on, the theme is not transparent";
    // The plain bar is closed and the list cleared so that the next open builds a fresh bar under
    // the changed theme resource.
    plain->close();
    bars.clear();

    set_theme_resource("AllowsTransparency", xaml::Value::boolean(true));
    const auto clear = open();
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->blur_applied());
    // Turning AllowBlurBehind off removes the blur from the open bar without reopening it.
    edit([](auto& e) { e.set_allow_blur_behind(false); });
    EXPECT_FALSE(clear->blur_applied());
}

TEST_F(TaskbarLook, AThemeThatChangesTransparencyReopensTheBarsFromThePrimaryOne) {
    const auto manager = two_screen_manager();
    const auto before = manager->taskbars();
    ASSERT_EQ(before.size(), 2u);

    // The same transparency: the bars stay and follow the theme.
    edit([](auto& e) { e.set_theme("Another"); });
    // Posted work is run so that a posted re-open, had there been one, would already show in the
    // list.
    tests::pump_pending();
    EXPECT_EQ(manager->taskbars(), before);

    set_theme_resource("AllowsTransparency", xaml::Value::boolean(true));
    edit([](auto& e) { e.set_theme("Clear"); });
    EXPECT_EQ(manager->taskbars(), before) << "the re-open is posted";
    tests::pump_pending();
    const auto after = manager->taskbars();
    ASSERT_EQ(after.size(), 2u);
    // Once the posted re-open has run, each slot holds a new bar and every old bar reports itself
    // closed.
    EXPECT_NE(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    for (const auto& old : before) EXPECT_TRUE(std::dynamic_pointer_cast<taskbar::Taskbar>(old)->closed());
    EXPECT_TRUE(std::dynamic_pointer_cast<taskbar::Taskbar>(after[1])->transparency_allowed());
    manager->close_taskbars();
}

}  // namespace
