// The notification area of the real Tallowix.exe, as a new user meets it
// with another program that adds an icon: the icon on the bar in what the
// display shows, its tip under the pointer, a click reaching the program,
// the icon gone again; and an order chosen by dragging that a restart of
// the program keeps.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/presentation/look_fixture.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/screen_input.h"
#include "tray_owner.h"
#include "tray_messages.h"
#include "tray_screen.h"
#include "xaml/layout/measure.h"
#include "../core/tallowix_run.h"

namespace {

using tallowix_run::rect_of;
using tallowix_run::windows_of;
using tray_bar_tests::Owner;
using tray_screen::capture;
using tray_screen::capture_of;

using namespace tray_messages;

// A rectangle with room in it, inside another.
bool placed_inside(const RECT& inner, const RECT& outer) {
    return tray_screen::inside(inner, outer) && inner.right > inner.left && inner.bottom > inner.top;
}

POINT centre(const RECT& r) {
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class TrayRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files::create_folders(data));
        ASSERT_TRUE(files::write_all_flushed(paths::join(data, "settings.json"),
                                             "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\"\n}\n"));
        ASSERT_TRUE(owner.start(dir, "owner"));
    }

    tests::HelperProcess launch() {
        auto run = tests::HelperProcess::launch(tests::tallowix_exe(),
                                                {"--exit-after", tallowix_run::guard, "--data-dir", data});
        EXPECT_TRUE(run) << run.error().message;
        return std::move(run).value();
    }

    // The run's bar once it is shown, with its tray window found by the
    // owner.
    HWND bar_of(const tests::HelperProcess& run) {
        HWND bar = nullptr;
        EXPECT_TRUE(tests::wait_until(
            [&] {
                const auto bars = windows_of(run.pid(), L"Tallowin_Taskbar");
                bar = bars.size() == 1 && IsWindowVisible(bars[0]) ? bars[0] : nullptr;
                return bar && windows_of(run.pid(), L"Shell_TrayWnd").size() == 1;
            },
            60000));
        const auto trays = windows_of(run.pid(), L"Shell_TrayWnd");
        EXPECT_EQ(trays.size(), 1u);
        EXPECT_TRUE(tests::wait_until(
            [&] { return reinterpret_cast<HWND>(owner.request(tray_client::find_tray)) == trays[0]; }, 30000));
        return bar;
    }

    // Adds the owner's icon and waits until the tray places it on the bar.
    RECT add_icon(std::uint32_t uid, const std::u16string& tip, const RECT& bar) {
        tray_tests::Message add = owner.icon_message(tray::nim_add, uid, tip);
        add.flags |= tray::nif_icon;
        add.icon = static_cast<std::uint32_t>(owner.request(tray_client::make_icon, 0x00FF00));
        const ULONGLONG sent = GetTickCount64();
        EXPECT_EQ(owner.send(add), 1) << "the answer came after " << GetTickCount64() - sent
                                      << " ms (-2: none came in 30 s)"
                                      << "\nThe run's log:\n"
                                      << run_log();
        RECT rect{};
        EXPECT_TRUE(tests::wait_until([&] { return placed_inside(rect = owner.icon_rect(uid), bar); }, 30000));
        return rect;
    }

    // The owner's icons 1 "One", 2 "Two" and 3 "Three", added in that order.
    void add_three_icons(const RECT& bar) {
        add_icon(1, u"One", bar);
        add_icon(2, u"Two", bar);
        add_icon(3, u"Three", bar);
    }

    // The icons' rectangles once the tray places them in one row in this
    // order, from left to right, and keeps them there over a few looks (a
    // bar still laying out moves them); empty when it never does. The
    // program's own icons (volume, network) may sit between them, in
    // whole icons.
    std::vector<RECT> placed_in_order(const std::vector<std::uint32_t>& uids) {
        std::vector<RECT> rects, before;
        int same = 0;
        const bool placed = tests::wait_until(
            [&] {
                rects.clear();
                for (const std::uint32_t uid : uids) rects.push_back(owner.icon_rect(uid));
                bool in_order = true;
                for (std::size_t i = 1; i < rects.size(); ++i) {
                    const LONG width = rects[i - 1].right - rects[i - 1].left, gap = rects[i].left - rects[i - 1].right;
                    if (width <= 0 || gap < 0 || gap % width != 0 || rects[i].top != rects[i - 1].top) in_order = false;
                }
                const bool unchanged = in_order && before.size() == rects.size() &&
                                       std::equal(rects.begin(), rects.end(), before.begin(), [](const RECT& a, const RECT& b) {
                                           return EqualRect(&a, &b) != FALSE;
                                       });
                same = unchanged ? same + 1 : 0;
                before = rects;
                return same >= 5;
            },
            30000, 50);
        if (!placed) rects.clear();
        return rects;
    }

    void quit(HWND, tests::HelperProcess& run) { EXPECT_EQ(tallowix_run::quit(run, data), 0u); }

    std::string settings_text() const { return tests::read_file(paths::join(data, "settings.json")); }
    // The runs' logs.
    std::string run_log() const { return tallowix_run::all_logs_of(data); }

    tests::DesktopLocks desktop{tests::DesktopLock::taskbar_windows, tests::DesktopLock::foreground_and_input,
                                tests::DesktopLock::work_area, tests::DesktopLock::tasks_service};
    tray_tests::WineTrayAside wine_tray;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    Owner owner;
};

TEST_F(TrayRun, ANewUserSeesAProgramsIconItsTipAndItsClickAndThenItGoes) {
    auto run = launch();
    const HWND bar = bar_of(run);
    ASSERT_TRUE(bar);
    const RECT bar_rect = rect_of(bar);
    // The bar as the display shows it once it is drawn, without icons.
    tray_screen::Capture empty;
    ASSERT_TRUE(tests::wait_until(
        [&] {
            const tray_screen::Capture now = capture(bar_rect);
            const bool drawn = now.at(centre(bar_rect).x, centre(bar_rect).y) == GetSysColor(COLOR_BTNFACE);
            const bool steady = now == empty;
            empty = now;
            return drawn && steady;
        },
        30000));

    const DWORD sent = GetTickCount();
    RECT icon = add_icon(1, u"Hello", bar_rect);
    ASSERT_TRUE(placed_inside(icon, bar_rect)) << icon.left << "," << icon.top << " " << icon.right << "," << icon.bottom;
    EXPECT_EQ(icon.right - icon.left, 18) << "a 16-pixel icon with a pixel of face on each side";
    // The display shows something new where the tray says the icon is,
    // the same on two looks. The place is asked again on each look: the
    // program's own icons, read on a thread of theirs, may come meanwhile
    // and move it.
    tray_screen::Capture icon_picture;
    EXPECT_TRUE(tests::wait_until(
        [&] {
            icon = owner.icon_rect(1);
            const tray_screen::Capture now = capture(icon);
            const bool steady = now == icon_picture && EqualRect(&now.rect, &icon_picture.rect);
            icon_picture = now;
            return steady && !(now == capture_of(empty, icon));
        },
        30000))
        << "the icon is on the bar in what the display shows";
    // For the record (a slow machine may take longer; nothing checks it).
    RecordProperty("icon_on_screen_ms", static_cast<int>(GetTickCount() - sent));

    // The tip will be the icon's: the display shows a window of the program that
    // reads "Hello", looking as a tooltip of that text in the program's look
    // does (drawn here as the program draws one, with the text options the
    // bar's default settings give: no font smoothing).
    tests::LookFixture look("System");
    const xaml::ElementPtr hello = look.build(
        R"(<ToolTip xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation" Content="Hello")"
        R"( TextOptions.TextRenderingMode="Aliased" TextOptions.TextFormattingMode="Display"/>)");
    ASSERT_TRUE(hello);
    // The picture is drawn before the pointer goes to the icon, at the size
    // the program gives the tip's window (its content's size for all the
    // room it wants, in whole pixels): the tip lives five seconds, and the
    // first picture this process draws starts its graphics, which takes
    // longer than that on a busy machine. Each look at the display is then
    // a capture and a comparison.
    const xaml::Size wanted = layout::measure(hello, std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::infinity());
    const LONG tip_width = static_cast<LONG>(std::ceil(wanted.width)),
               tip_height = static_cast<LONG>(std::ceil(wanted.height));
    ASSERT_GT(tip_width, 0);
    ASSERT_GT(tip_height, 0);
    tray_screen::Capture expected;
    expected.rect = {0, 0, tip_width, tip_height};
    const auto drawn = tests::LookFixture::draw(hello, tip_width, tip_height, 1);
    ASSERT_TRUE(drawn);
    for (std::size_t at = 0; at + 3 < drawn->bytes.size(); at += 4)
        expected.pixels.push_back(RGB(drawn->bytes[at + 2], drawn->bytes[at + 1], drawn->bytes[at]));
    ASSERT_EQ(expected.pixels.size(), static_cast<std::size_t>(tip_width * tip_height));
    // The pointer on the icon: the tip shows and the owner hears of it.
    // The program's own icons, read on a thread of theirs, may still come
    // and move the icon from under the pointer (its tip then closes): the
    // pointer follows the icon, as a hand would.
    POINT at{};
    const auto point_at_icon = [&] {
        at = centre(icon);
        SetCursorPos(at.x, at.y);
        tests::send_mouse(at.x, at.y, 0);
    };
    point_at_icon();
    HWND tip = nullptr;
    tray_screen::Capture shown;
    EXPECT_TRUE(tests::wait_until(
        [&] {
            if (const RECT now = owner.icon_rect(1); placed_inside(now, bar_rect) && !EqualRect(&now, &icon)) {
                icon = now;
                point_at_icon();
            }
            for (const HWND popup : windows_of(run.pid(), L"Tallowin_Popup")) {
                if (!IsWindowVisible(popup)) continue;
                const RECT r = rect_of(popup);
                shown = capture(r);
                if (r.right - r.left == tip_width && r.bottom - r.top == tip_height && shown == expected) tip = popup;
            }
            return tip != nullptr;
        },
        30000))
        << "a window of the program reads \"Hello\"; the last one shows " << testing::PrintToString(shown)
        << "\nwhere a tip reading \"Hello\" shows " << testing::PrintToString(expected) << "\nThe run's log:\n"
        << run_log();
    EXPECT_TRUE(tests::wait_until(
        [&] {
            const auto codes = owner.codes(1, false);
            return std::find(codes.begin(), codes.end(), mousehover) != codes.end();
        },
        30000));

    icon = owner.icon_rect(1);
    point_at_icon();
    tests::send_click(at.x, at.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::wait_until([&] { return owner.clicks(1, false).size() >= 2; }, 30000));
    EXPECT_EQ(owner.clicks(1, false), (std::vector<std::uint32_t>{lbuttondown, lbuttonup}));

    SetCursorPos(bar_rect.left + 5, bar_rect.top - 200);
    tests::send_mouse(bar_rect.left + 5, bar_rect.top - 200, 0);
    tray_tests::Message remove = owner.icon_message(tray::nim_delete, 1);
    remove.flags = 0;
    EXPECT_EQ(owner.send(remove), 1);
    // Gone from what the display shows: the bar shows its picture nowhere.
    // (The program's own icons may have come since the first look and moved,
    // so the bar is not compared with how it looked then.)
    EXPECT_TRUE(tests::wait_until([&] { return !tray_screen::find(capture(bar_rect), icon_picture); }, 30000))
        << "the bar no longer shows the icon " << testing::PrintToString(icon_picture) << "\nThe run's log:\n"
        << run_log();
    quit(bar, run);
}

// The first icon dragged onto the right half of the second: the next run
// of the program shows the icons in that order, whatever order the program
// adds them in.
TEST_F(TrayRun, AnOrderChosenByDraggingComesBackAfterARestart) {
    auto first_run = launch();
    const HWND bar = bar_of(first_run);
    ASSERT_TRUE(bar);
    const RECT bar_rect = rect_of(bar);
    add_three_icons(bar_rect);
    const std::vector<RECT> shown = placed_in_order({1, 2, 3});
    ASSERT_EQ(shown.size(), 3u);
    const RECT one = shown[0], two = shown[1];

    // As a person drags: press, move past the threshold, and let go once
    // the line showing where the icon will land is on the screen.
    const POINT from = centre(one), to{two.right - 3, centre(two).y};
    const RECT line_area{two.right - 2, two.top, two.right + 2, two.bottom};
    const tray_screen::Capture no_line = capture(line_area);
    SetCursorPos(from.x, from.y);
    tests::send_mouse(from.x, from.y, MOUSEEVENTF_LEFTDOWN);
    tests::send_mouse(from.x + 2, from.y, 0);
    tests::send_mouse((from.x + to.x) / 2, to.y, 0);
    tests::send_mouse(to.x, to.y, 0);
    const auto grey_pixels = [](const tray_screen::Capture& c) {
        return std::count(c.pixels.begin(), c.pixels.end(), RGB(128, 128, 128));
    };
    EXPECT_TRUE(tests::wait_until([&] { return grey_pixels(capture(line_area)) > grey_pixels(no_line); }, 30000))
        << "a grey line where the icon will land";
    tests::send_mouse(to.x, to.y, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::wait_until(
        [&] {
            const std::string text = settings_text();
            const auto a = text.find("tray_client.exe:1:One"), b = text.find("tray_client.exe:2:Two"),
                       c = text.find("tray_client.exe:3:Three");
            return a != std::string::npos && b != std::string::npos && c != std::string::npos && b < a && a < c;
        },
        30000))
        << settings_text() << "\nThe run's log:\n"
        << run_log();
    EXPECT_NE(settings_text().find("\"NotifyIconOrder\""), std::string::npos);
    EXPECT_TRUE(owner.clicks(1, false).empty()) << "a drag is no click";
    quit(bar, first_run);

    auto second_run = launch();
    const HWND again = bar_of(second_run);
    ASSERT_TRUE(again);
    const RECT again_rect = rect_of(again);
    add_three_icons(again_rect);
    EXPECT_EQ(placed_in_order({2, 1, 3}).size(), 3u) << "icon 2 first, then 1 and 3, in one row";
    quit(again, second_run);
}

}  // namespace
