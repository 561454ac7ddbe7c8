// A taskbar's window and record: how it is made and placed, what its view
// finds through it, how it follows the settings, and its teardown.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "settings/store.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "taskbar_test_support.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;

// Tests a taskbar's window through the shared BarTest fixture. Each test opens bars with open() or
// through a WindowManager, then reads back the window's class, styles and rectangle, the work area
// the fixture records in place of the shell's, and properties on the view's root. Settings are
// changed with edit(); an open bar is expected to follow them at once, and a closed bar to ignore
// them. Display changes arrive as WM_DISPLAYCHANGE messages, and where ShowMultiMon is on, the
// manager's timed screen check is killed and run by hand so its result is seen within the test.
// One test checks the drawn pixels through a separate capture process.
std::string title(HWND window) {
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    return tlx::to_utf8(text);
}

bool same(const RECT& r, int left, int top, int right, int bottom) {
    return r.left == left && r.top == top && r.right == right && r.bottom == bottom;
}

std::string text(const RECT& r) {
    return fmt::format("({},{},{},{})", r.left, r.top, r.right, r.bottom);
}

using TaskbarWindow = BarTest;

TEST_F(TaskbarWindow, AnUnlockedBarAcrossTheBottomReservesItsSpace) {
    const screens::Screen screen = screens::primary_screen();
    const auto bar = open();
    ASSERT_TRUE(bar);
    const HWND window = bar->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(class_of(window), "Tallowin_Taskbar");
    EXPECT_EQ(title(window), "Tallowin Taskbar");
    const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
    EXPECT_FALSE(ex_style & WS_EX_APPWINDOW);
    EXPECT_TRUE(IsWindowVisible(window));
    // The bar is shown without taking the foreground from whatever had it.
    EXPECT_NE(GetForegroundWindow(), window);

    // Unlocked, the bar is the theme height plus the grip room: 30 + 6 = 36 pixels, so it spans
    // from the screen's bottom - 36 down to the bottom.
    const int height = static_cast<int>(theme_height + theme_unlocked);
    const tlx::PixelRect& b = screen.bounds;
    EXPECT_TRUE(same(window_rect(window), b.left, b.bottom - height, b.right, b.bottom)) << text(window_rect(window));
    ASSERT_TRUE(work_area_set);
    // The work area is the whole screen less the bar's strip: the same rectangle with its bottom
    // raised by 36.
    EXPECT_EQ(*work_area_set, (tlx::PixelRect{b.left, b.top, b.right, b.bottom - height}));

    // Member 3 of AppBarEdge is Bottom, as the types test shows; Orientation 0 is horizontal and
    // AppBarMode 0 is the normal mode.
    EXPECT_EQ(root_value(bar, "AppBarEdge"), xaml::Value::enumeration(xaml::EnumType::AppBarEdge, 3));
    EXPECT_EQ(root_value(bar, "Orientation"), xaml::Value::enumeration(xaml::EnumType::Orientation, 0));
    EXPECT_EQ(root_value(bar, "AppBarMode"), xaml::Value::enumeration(xaml::EnumType::AppBarMode, 0));
    EXPECT_EQ(root_value(bar, "IsLocked"), xaml::Value::boolean(false));
    EXPECT_EQ(root_value(bar, "Rows"), xaml::Value::int32(1));
    EXPECT_EQ(root_value(bar, "DesiredRowHeight"), number(theme_row_height));
    EXPECT_EQ(root_value(bar, "IsScaled"), xaml::Value::boolean(false));

    // Collapsed by the settings' defaults: Quick Launch is on, the
    // show-desktop button off; the start button shows on the primary screen.
    EXPECT_TRUE(visible(bar, "QuickLaunchToolbar"));
    EXPECT_FALSE(visible(bar, "ShowDesktopButtonTray"));
    EXPECT_TRUE(visible(bar, "StartButton"));
}

// The thickness and the edge from the settings the bar opens with.
struct OpeningCase {
    const char* name;
    std::function<void(zq_settings::SettingsEdit&)> change;
    Edge edge;
    double thickness;
};

TEST_F(TaskbarWindow, SettingsBeforeTheStartDecideEdgeAndThickness) {
    // Expected thicknesses with the theme's sizes: top 36; two rows 30 + 22 + 6 = 58; scale 2
    // gives 2 * 36 = 72; left 62 + 6 = 68; three width steps add two row heights for 62 + 44 + 6 =
    // 112; locked drops the grip for 30; locked with two rows at scale 2 gives 2 * (30 + 22) =
    // 104.
    const std::vector<OpeningCase> cases = {
        {"top", [](auto&) {}, Edge::Top, theme_height + theme_unlocked},
        {"two rows", [](auto& e) { e.set_row_count(2); }, Edge::Bottom, theme_height + theme_row_height + theme_unlocked},
        {"scale 2", [](auto& e) { e.set_taskbar_scale(2.0); }, Edge::Bottom, 2 * (theme_height + theme_unlocked)},
        {"left", [](auto&) {}, Edge::Left, theme_width + theme_unlocked},
        {"left, three steps", [](auto& e) { e.set_taskbar_width(3); }, Edge::Left,
         theme_width + 2 * theme_row_height + theme_unlocked},
        {"locked", [](auto& e) { e.set_lock_taskbar(true); }, Edge::Bottom, theme_height},
        {"locked, two rows, scale 2", [](auto& e) { e.set_lock_taskbar(true), e.set_row_count(2), e.set_taskbar_scale(2.0); },
         Edge::Bottom, 2 * (theme_height + theme_row_height)},
    };
    const tlx::PixelRect b = screens::primary_screen().bounds;
    for (const OpeningCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings store keeps earlier edits, so each case first puts the four sizing settings
        // back to their defaults; otherwise one case's rows or scale would carry into the next.
        edit([](auto& e) {
            const auto defaults = zq_settings::Settings::defaults();
            e.set_row_count(defaults.row_count), e.set_taskbar_scale(defaults.taskbar_scale);
            e.set_taskbar_width(defaults.taskbar_width), e.set_lock_taskbar(defaults.lock_taskbar);
        });
        edit(c.change);
        // The edge comes from the case itself, passed straight to the bar rather than through the
        // settings.
        const auto bar = open(c.edge);
        ASSERT_TRUE(bar);
        // The expected thicknesses are whole numbers here, so the cast loses nothing.
        const int t = static_cast<int>(c.thickness);
        const RECT r = window_rect(bar->window());
        switch (c.edge) {
            case Edge::Top: EXPECT_TRUE(same(r, b.left, b.top, b.right, b.top + t)) << text(r); break;
            case Edge::Bottom: EXPECT_TRUE(same(r, b.left, b.bottom - t, b.right, b.bottom)) << text(r); break;
            case Edge::Left: EXPECT_TRUE(same(r, b.left, b.top, b.left + t, b.bottom)) << text(r); break;
            case Edge::Right: EXPECT_TRUE(same(r, b.right - t, b.top, b.right, b.bottom)) << text(r); break;
        }
        EXPECT_EQ(root_value(bar, "Orientation"),
                  xaml::Value::enumeration(xaml::EnumType::Orientation, taskbar::is_horizontal(c.edge) ? 0 : 1));
        // Each case closes its bar and empties the list, so the next bar opens alone and TearDown
        // has nothing left to close.
        bar->close();
        bars.clear();
    }
}

TEST_F(TaskbarWindow, SettingsChangesMoveAndResizeTheOpenBar) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    const int unlocked = static_cast<int>(theme_height + theme_unlocked);

    // Locking takes the grip's room away at once, and is saved.
    edit([](auto& e) { e.set_lock_taskbar(true); });
    EXPECT_TRUE(same(window_rect(bar->window()), b.left, b.bottom - static_cast<int>(theme_height), b.right, b.bottom))
        << text(window_rect(bar->window()));
    EXPECT_EQ(root_value(bar, "IsLocked"), xaml::Value::boolean(true));
    // The change also reaches the settings file on disk as the JSON key.
    EXPECT_NE(tests::read_file(zq_settings::settings_path()).find("\"LockTaskbar\": true"), std::string::npos);
    ASSERT_TRUE(work_area_set);
    EXPECT_EQ(work_area_set->bottom, b.bottom - static_cast<int>(theme_height));
    edit([](auto& e) { e.set_lock_taskbar(false); });
    EXPECT_EQ(window_rect(bar->window()).top, b.bottom - unlocked);

    edit([](auto& e) { e.set_row_count(2); });
    // A second row adds one row height: the top moves to bottom - 36 - 22.
    EXPECT_EQ(window_rect(bar->window()).top, b.bottom - unlocked - static_cast<int>(theme_row_height));
    EXPECT_EQ(root_value(bar, "Rows"), xaml::Value::int32(2));

    edit([](auto& e) { e.set_edge(Edge::Left); });
    // On the left edge the thickness is the theme width plus the grip room, 62 + 6 = 68, and the
    // work area gives up that strip on its left.
    const int width = static_cast<int>(theme_width + theme_unlocked);
    EXPECT_TRUE(same(window_rect(bar->window()), b.left, b.top, b.left + width, b.bottom))
        << text(window_rect(bar->window()));
    EXPECT_EQ(root_value(bar, "Orientation"), xaml::Value::enumeration(xaml::EnumType::Orientation, 1));
    // Member 0 of AppBarEdge is the left edge, as this edit shows.
    EXPECT_EQ(root_value(bar, "AppBarEdge"), xaml::Value::enumeration(xaml::EnumType::AppBarEdge, 0));
    EXPECT_EQ(*work_area_set, (tlx::PixelRect{b.left + width, b.top, b.right, b.bottom}));

    edit([](auto& e) { e.set_show_quick_launch(false), e.set_show_desktop_button(true); });
    EXPECT_FALSE(visible(bar, "QuickLaunchToolbar"));
    EXPECT_TRUE(visible(bar, "ShowDesktopButtonTray"));
}

TEST_F(TaskbarWindow, TheViewFindsItsTaskbarAndTheServices) {
    const auto second = made_up_screen();
    const auto first = open();
    // The second bar sits on a screen that exists only in the records, so the registry of bars
    // holds two and each view resolves to its own bar.
    const auto other = open(Edge::Bottom, false, second);
    ASSERT_TRUE(first && other);
    ASSERT_EQ(taskbar::taskbar_list().size(), 2u);

    // A control whose Host is bound to the window finds its own bar.
    EXPECT_EQ(taskbar::taskbar_host(xaml::Element::lookup_name(first->root(), "TaskList")), first);
    EXPECT_EQ(taskbar::taskbar_host(xaml::Element::lookup_name(other->root(), "TaskList")), other);
    // An element without Host, or whose Host is no taskbar root, finds none.
    EXPECT_FALSE(taskbar::taskbar_host(xaml::Element::lookup_name(first->root(), "StartButton")));
    // This element's Host points at the TaskList element rather than at a taskbar root, so the
    // lookup yields nothing.
    const xaml::ElementPtr stray = xaml::Element::create_by_type_name("Tests.HostedControl");
    xaml::Element::set_property_by_name(stray, "Host",
                                        xaml::Value::from_element(xaml::Element::lookup_name(first->root(), "TaskList")));
    EXPECT_FALSE(taskbar::taskbar_host(stray));

    // The start button shows on the primary screen's bar only, unless asked.
    EXPECT_TRUE(visible(first, "StartButton"));
    // The made-up screen is not primary, so its bar hides the start button until the multi-monitor
    // setting asks for it.
    EXPECT_FALSE(visible(other, "StartButton"));
    edit([](auto& e) { e.set_show_start_button_multi_mon(true); });
    EXPECT_TRUE(visible(other, "StartButton"));

    // The context resolves the tasks service under two names and the tray under one; any other
    // name gives nothing, and subscribe returns 0.
    taskbar::TaskbarContext context(services->tasks, services->tray);
    EXPECT_EQ(context.get("Tasks")->downcast_object<TasksService>(), services->tasks);
    EXPECT_EQ(context.get("TasksService")->downcast_object<TasksService>(), services->tasks);
    EXPECT_EQ(context.get("NotificationArea")->downcast_object<NotificationArea>(), services->tray);
    EXPECT_FALSE(context.get("Other"));
    EXPECT_EQ(context.subscribe([](std::string_view) {}), 0u);

    other->close();
    ASSERT_EQ(taskbar::taskbar_list().size(), 1u);
    // After the close the bar leaves the registry, so its own TaskList no longer finds it.
    EXPECT_FALSE(taskbar::taskbar_host(xaml::Element::lookup_name(other->root(), "TaskList")));
}

TEST_F(TaskbarWindow, TheShellsArrangingAndTheScaleReachTheView) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    const auto visibility = [&] {
        return xaml::Element::get_value(bar->root(), xaml::PropertyIds::get().ui_element_visibility)
            .enum_member(xaml::EnumType::Visibility);
    };
    // Hiding for the shell's arrange only collapses the root (visibility 2); the window itself
    // stays.
    bar->set_hidden_for_arrange(true);
    EXPECT_EQ(visibility(), 2);
    EXPECT_TRUE(IsWindow(bar->window()));
    bar->set_hidden_for_arrange(false);
    EXPECT_EQ(visibility(), 0);

    const auto rounding = [&] {
        return xaml::Element::get_value(bar->root(), xaml::PropertyIds::get().framework_element_use_layout_rounding);
    };
    EXPECT_EQ(rounding(), xaml::Value::boolean(true));
    RECT r = window_rect(bar->window());
    // 144 DPI over the standard 96 is a scale of 1.5, which turns layout rounding off and marks
    // the bar as scaled.
    SendMessageW(bar->window(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(rounding(), xaml::Value::boolean(false));
    EXPECT_EQ(root_value(bar, "DpiScale"), number(1.5));
    EXPECT_EQ(root_value(bar, "IsScaled"), xaml::Value::boolean(true));
    // The thickness in pixels follows the scale.
    const int thickness = static_cast<int>(appbar::round_half_even((theme_height + theme_unlocked) * 1.5));
    EXPECT_EQ(window_rect(bar->window()).bottom - window_rect(bar->window()).top, thickness);
    r = window_rect(bar->window());
    // At 192 DPI, a scale of 2, layout rounding comes back on.
    SendMessageW(bar->window(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(rounding(), xaml::Value::boolean(true));
}

TEST_F(TaskbarWindow, AClosedBarIsGoneAndHearsNoMoreSettings) {
    tests::LogCapture log;
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    const HWND window = bar->window();
    // The bar holds a settings subscription token before the close, so what follows shows that
    // closing ends it.
    ASSERT_TRUE(bar->settings_token());
    bar->close();
    EXPECT_TRUE(bar->closed());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(bar->host_if_any());
    EXPECT_TRUE(taskbar::taskbar_list().empty());
    EXPECT_TRUE(services->appbars->live_bars(AppBarManager::List::Registered).empty());
    ASSERT_TRUE(work_area_set);
    // Closing gives the shell's work area back as the whole screen bounds.
    EXPECT_EQ(*work_area_set, b) << "the whole screen again";

    edit([](auto& e) { e.set_row_count(3), e.set_edge(Edge::Top); });
    // The edit after the close must leave the closed bar's root and its app bar as they were.
    EXPECT_EQ(root_value(bar, "Rows"), xaml::Value::int32(1)) << "no reaction after the close";
    EXPECT_EQ(bar->appbar()->edge(), Edge::Bottom);
    bar->close();  // a second close does nothing
}

}  // namespace

namespace {

// What the display shows, as another program captures it.
TEST_F(TaskbarWindow, TheBarIsWhatTheScreenShowsAtItsEdge) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    // Runs any queued work, such as Loaded, before another process reads the screen.
    tests::pump_pending();
    const tests::TempDir dir;
    // The first point lies 2 pixels inside the 36-pixel bar; the second lies 60 pixels up, above
    // it.
    const int y = b.bottom - 2;
    const int x = (b.left + b.right) / 2;
    const std::string at_bar = fmt::format("pixel_{}_{}", x, y), above = fmt::format("pixel_{}_{}", x, b.bottom - 60);
    // The display may show the first frame a little after the window has
    // drawn it (another process reads the screen): look again until it does.
    std::optional<tests::HelperProcess> capture;
    tests::pump_until(
        [&] {
            // Each attempt drops the previous capture, so only the last run's results remain to be
            // checked.
            capture.reset();
            auto run = tests::HelperProcess::start(
                "screen_capture", {dir.file("screen.bmp"), "--pixel", std::to_string(x), std::to_string(y), "--pixel",
                                   std::to_string(x), std::to_string(b.bottom - 60)});
            if (!run) return false;
            capture.emplace(std::move(*run));
            // Retries until the pixel inside the bar reads the expected color string or the limit
            // passes.
            return capture->value(at_bar) == "808080";
        },
        20000);
    ASSERT_TRUE(capture) << "the screen could not be captured";
    EXPECT_EQ(capture->value("written"), "1");
    EXPECT_EQ(capture->value(at_bar), "808080")
        << "the view's dock panel; the window there: " << capture->value("window_" + at_bar.substr(6)).value_or("?");
    EXPECT_NE(capture->value(above), "808080") << "above the bar";
    // Setting the environment variable keeps a copy of the captured bitmap at the path it names.
    if (const auto keep = paths::environment_variable(L"TALLOWIX_KEEP_CAPTURE"))
        CopyFileW(tlx::to_wide(dir.file("screen.bmp")).c_str(), keep->c_str(), FALSE);
}

}  // namespace

namespace {

// A changed display: with `ShowMultiMon` the window manager compares the
// screens a little later; without it the bar places itself again.
TEST_F(TaskbarWindow, ADisplayChangeGoesToTheWindowManagerWithShowMultiMon) {
    const auto manager = two_screen_manager();
    ASSERT_EQ(manager->taskbars().size(), 2u);
    // The made-up screen is listed first, so the primary screen's bar is at index 1.
    const auto primary = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->taskbars()[1]);
    ASSERT_TRUE(primary && primary->screen().is_primary);
    EXPECT_FALSE(manager->screen_check_pending());
    // With ShowMultiMon the bar hands the change to the manager, which only schedules a screen
    // check.
    SendMessageW(primary->window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800));
    EXPECT_TRUE(manager->screen_check_pending());

    // Without the subscription, turning ShowMultiMon off would not make the manager reopen its
    // bars.
    manager->subscribe_settings();
    edit([](auto& e) { e.set_show_multi_mon(false); });
    tests::pump_pending();  // the bars are opened again, on the primary screen only
    ASSERT_EQ(manager->taskbars().size(), 1u);
    const auto alone = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->taskbars()[0]);
    // The scheduled check is killed and run by hand, so it finishes now and cannot fire later in
    // the test.
    if (const auto timer = manager->screen_check_timer()) dispatcher::kill_timer(*timer);
    manager->check_screens();
    EXPECT_FALSE(manager->screen_check_pending());
    // Without ShowMultiMon the bar reads its screen again and stays in place.
    SendMessageW(alone->window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800));
    // With ShowMultiMon off the bar handles the change itself and no check is scheduled.
    EXPECT_FALSE(manager->screen_check_pending());
    EXPECT_EQ(window_rect(alone->window()).bottom, screens::primary_screen().bounds.bottom);
    manager->close_taskbars();
}

}  // namespace

namespace {

// A new display mode gives the monitor its whole area back as work area: the
// bar, as the shell, reserves its edge again even where it stays put (a top
// bar when only the height changed), with `ShowMultiMon` once the window
// manager found the same screens, without it at once.
TEST_F(TaskbarWindow, ADisplayChangeReservesTheEdgeAgainWhereTheBarStays) {
    const tlx::PixelRect& b = screens::primary_screen().bounds;
    for (const bool multi_mon : {false, true}) {
        SCOPED_TRACE(multi_mon ? "ShowMultiMon" : "one bar");
        // The manager's bars take their edge from the settings, so the edge is set before either
        // path opens a bar.
        edit([](auto& e) { e.set_edge(zq_settings::AppBarEdge::Top); });
        std::shared_ptr<WindowManager> manager;
        std::shared_ptr<taskbar::Taskbar> bar;
        if (multi_mon) {
            manager = two_screen_manager();
            ASSERT_EQ(manager->taskbars().size(), 2u);
            bar = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->taskbars()[1]);
        } else {
            bar = open(Edge::Top);
        }
        ASSERT_TRUE(bar && bar->screen().is_primary);
        const RECT placed = window_rect(bar->window());
        // A top bar reserves its own thickness from the screen's top down.
        const tlx::PixelRect reserved{b.left, b.top + (placed.bottom - placed.top), b.right, b.bottom};
        EXPECT_EQ(work_area_set, reserved);

        // The recorded work area is cleared so the test can see whether the display change writes
        // it again.
        work_area_set.reset();
        // The new mode has the same size as the screen now, so the bar keeps its place.
        SendMessageW(bar->window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(b.right - b.left, b.bottom - b.top));
        if (manager) {
            // With ShowMultiMon nothing is written until the manager has compared the screens.
            EXPECT_FALSE(work_area_set) << "the window manager compares the screens first";
            if (const auto timer = manager->screen_check_timer()) dispatcher::kill_timer(*timer);
            manager->check_screens();
            // The manager found the same screens, so it kept this very bar rather than opening a
            // new one.
            EXPECT_EQ(manager->taskbars()[1], bar) << "the same screens: no bar opened again";
        }
        EXPECT_TRUE(same(window_rect(bar->window()), placed.left, placed.top, placed.right, placed.bottom));
        // In both modes the same rectangle is reserved again, even though the window did not move.
        EXPECT_EQ(work_area_set, reserved);
        if (manager)
            manager->close_taskbars();
        else
            bar->close();
    }
}

}  // namespace

namespace {

// Without `ShowMultiMon` the one bar follows a display change itself; the
// window manager still learns which monitors there are now (a window
// maximized on a monitor it does not know gives the primary bar its
// maximized look).
TEST_F(TaskbarWindow, WithoutShowMultiMonADisplayChangeRecordsTheScreensThereAreNow) {
    // The screen list is captured by reference, so each change to it in the loop is what the
    // manager reads on the next display change.
    std::vector<screens::Screen> now{screens::primary_screen()};
    WindowManager::Environment environment;
    environment.all_screens = [&now] { return now; };
    environment.primary_screen = [] { return screens::primary_screen(); };
    const auto manager = WindowManager::create(services, environment);
    // ShowMultiMon is not turned on here, so the manager opens a single bar.
    manager->open_taskbars();
    ASSERT_EQ(manager->taskbars().size(), 1u);
    const auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->taskbars()[0]);
    ASSERT_TRUE(bar);
    const screens::Screen added = made_up_screen();
    EXPECT_FALSE(manager->has_screen(added.monitor));

    // The made-up screen is plugged in and then removed, and the manager's record must follow it
    // both ways.
    for (const bool plugged : {true, false}) {
        now = plugged ? std::vector<screens::Screen>{screens::primary_screen(), added}
                      : std::vector<screens::Screen>{screens::primary_screen()};
        SendMessageW(bar->window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 800));
        EXPECT_EQ(manager->has_screen(added.monitor), plugged);
        // No screen check is scheduled, and the bar is neither replaced nor reopened.
        EXPECT_FALSE(manager->screen_check_pending());
        EXPECT_EQ(manager->taskbars()[0], bar) << "the bar stays";
    }
    manager->close_taskbars();
}

}  // namespace
