// The real program's start button: in the snapshot at the bar's leading end
// with its toggle, and, with a theme that floats it, one click-through
// window over the bar's edge that the display shows above the bar.

#include <windows.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "app/core/tallowix_run.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"
#include "start_test_support.h"

namespace {

using tallowix_run::rect_of;
using tallowix_run::windows_of;

// A theme laid over System whose start button is a red block 20 px taller
// than the bar, standing on the bar's bottom edge.
constexpr const char* orb_theme = R"(<ResourceDictionary xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                    xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
                    xmlns:s="clr-namespace:System;assembly=mscorlib">
    <s:Boolean x:Key="UseFloatingStartButton">True</s:Boolean>
    <Style x:Key="StartButton" TargetType="ToggleButton">
        <Setter Property="Width" Value="60"/>
        <Setter Property="Height" Value="48"/>
        <Setter Property="VerticalAlignment" Value="Bottom"/>
        <Setter Property="Template">
            <Setter.Value>
                <ControlTemplate TargetType="ToggleButton">
                    <Border Background="#FFFF0000"/>
                </ControlTemplate>
            </Setter.Value>
        </Setter>
    </Style>
</ResourceDictionary>
)";

// Each test gets a fresh temporary folder whose "data" subfolder is handed to the launched
// program. It also holds the four desktop locks listed in the desktop field for the whole test.
class StartRun : public testing::Test {
protected:
    // The Themes folder must exist before a test writes a theme file into it. If it cannot be
    // created, the test stops here.
    void SetUp() override { ASSERT_TRUE(files::create_folders(paths::join(data, "Themes"))); }

    // The theme name goes into settings.json verbatim between quotes. "Orb" picks the
    // Themes\Orb.xaml written by the second test; the first test asks for "System" without writing
    // any file.
    void seed(const std::string& theme) {
        ASSERT_TRUE(files::write_all_flushed(paths::join(data, "settings.json"),
                                             "{\n  \"Theme\": \"" + theme + "\",\n  \"Language\": \"English\"\n}\n"));
    }

    // Every launch has --data-dir appended, so the program reads the settings and themes seeded in
    // this fixture's folder. A failed launch is reported with the helper's error message.
    tests::HelperProcess launch(std::vector<std::string> args) {
        args.insert(args.end(), {"--data-dir", data});
        auto run = tests::HelperProcess::launch(tests::tallowix_exe(), args);
        EXPECT_TRUE(run) << run.error().message;
        return std::move(run).value();
    }

    tests::DesktopLocks desktop{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input,
                                tests::DesktopLock::work_area, tests::DesktopLock::tasks_service};
    // dir is declared before data, so it is constructed first; data is built from it in its
    // initializer.
    tests::TempDir dir;
    const std::string data = dir.file("data");
};

TEST_F(StartRun, TheSnapshotHasTheStartButtonWithItsToggleAtTheLeadingEnd) {
    seed("System");
    // The program writes the dump of its first bar to this prefix with "-0.txt" appended, and that
    // file is read below.
    const std::string name = dir.file("s");
    // Ended once its bars are open: the snapshot shows them as it ends.
    auto run = launch({"--snapshot", name, "--exit-after", tallowix_run::guard});
    // Waiting for the bar before quitting makes sure a bar exists to be dumped. quit must then
    // report exit code 0.
    ASSERT_TRUE(tallowix_run::wait_for_bar(run, data));
    ASSERT_EQ(tallowix_run::quit(run, data), 0u);
    const std::string dump = tests::read_file(name + "-0.txt");
    const std::string button = "Tallowin.Controls.StartButton#StartButton bounds=(";
    const auto at = dump.find(button);
    ASSERT_NE(at, std::string::npos) << dump;
    double x = -1, y = -1, w = 0, h = 0;
    // The text after the marker has the form "x,y wxh". For example, "0,0 48x40)" gives x 0, y 0,
    // w 48, h 40. sscanf returns 4 only when all four numbers parse.
    ASSERT_EQ(std::sscanf(dump.c_str() + at + button.size(), "%lf,%lf %lfx%lf", &x, &y, &w, &h), 4);
    EXPECT_EQ(x, 0);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    // The search starts at the button's own entry, so the toggle has to be listed after the
    // StartButton line.
    EXPECT_NE(dump.find("ToggleButton#Start bounds=", at), std::string::npos) << dump;
}

TEST_F(StartRun, AFloatingThemeShowsOneClickThroughWindowThatTheDisplayShowsAboveTheBar) {
    ASSERT_TRUE(files::write_all_flushed(paths::join(data, "Themes\\Orb.xaml"), orb_theme));
    seed("Orb");
    auto run = launch({"--exit-after", tallowix_run::guard});
    std::vector<HWND> floating;
    // Hidden windows of the class are dropped. Polling continues until the first visible one is 48
    // px tall, the theme's Height, so the checks below see it after layout.
    ASSERT_TRUE(tallowix_run::wait_for(
        "a shown floating start button 48 px tall",
        [&] {
            floating = windows_of(run.pid(), L"Tallowin_FloatingStartButton");
            std::erase_if(floating, [](HWND w) { return !IsWindowVisible(w); });
            return !floating.empty() && rect_of(floating[0]).bottom - rect_of(floating[0]).top == 48;
        },
        data, tallowix_run::start_limit_ms));
    EXPECT_EQ(floating.size(), 1u);
    const auto bars = windows_of(run.pid(), L"Tallowin_Taskbar");
    ASSERT_EQ(bars.size(), 1u);
    const HWND window = floating[0];
    // Every bit of the 0xA8 mask must be set, not just some of them.
    const LONG_PTR ex_style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(ex_style & 0xA8, 0xA8);
    EXPECT_TRUE(ex_style & WS_EX_LAYERED);
    const RECT r = rect_of(window), b = rect_of(bars[0]);
    // The width of 60 is the theme's Width. A top above the bar's top shows the button sticking
    // out past the bar's edge.
    EXPECT_EQ(r.right - r.left, 60);
    EXPECT_LT(r.top, b.top);
    // The window's region runs from its own top down to the bar's edge. If the window top is at
    // 1012 and the bar top at 1032, the region bottom is 20.
    const auto box = start_tests::region_box(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->top, 0);
    EXPECT_EQ(box->bottom, b.top - r.top);

    // What a person sees: red above the bar's edge, where only the floating
    // window can draw.
    const int x = (r.left + r.right) / 2, y = r.top + (b.top - r.top) / 2;
    // The sampled pixel is halfway across the window and halfway up the part above the bar, where
    // only the floating window's region can draw.
    std::string colour;
    tests::wait_until(
        [&] {
            // The capture helper is asked for one pixel and reports it under the key
            // "pixel_<x>_<y>" as lowercase hex. "ff0000" is the theme's #FFFF0000 red.
            auto shot = tests::HelperProcess::start(
                "screen_capture", {dir.file("shot.bmp"), "--pixel", std::to_string(x), std::to_string(y)});
            // A capture that fails to start counts as "not red yet", and polling goes on.
            if (!shot) return false;
            // A missing key becomes an empty string, which never matches.
            colour = shot->value("pixel_" + std::to_string(x) + "_" + std::to_string(y)).value_or("");
            return colour == "ff0000";
        },
        20000, 200);
    // wait_until's result is ignored, so the last colour read is checked here instead.
    EXPECT_EQ(colour, "ff0000");
    EXPECT_EQ(tallowix_run::quit(run, data), 0u);
}

}  // namespace
