// Dragging an unlocked bar to another edge, and its grip band to another
// size: the press, the mouse hook's moves, the settings written once, the
// hook's end and the cursor over the grip.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/screen_input.h"
#include "taskbar_test_support.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;
using zq_settings::SettingId;

class TaskbarDragTest : public BarTest {
protected:
    void SetUp() override {
        BarTest::SetUp();
        token_ = zq_settings::subscribe([this](SettingId code) { changes.push_back(code); });
    }
    void TearDown() override {
            zq_settings::unsubscribe(token_);
        BarTest::TearDown();
    }

    int count(SettingId code) const { return static_cast<int>(std::count(changes.begin(), changes.end(), code)); }

    // A press of the left button on the bar at a screen point, as the
    // window hears it.
    static void press(const std::shared_ptr<taskbar::Taskbar>& bar, int x, int y) {
        SetCursorPos(x, y);
        const RECT r = window_rect(bar->window());
        SendMessageW(bar->window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x - r.left, y - r.top));
    }
    // The same press, its handler running only once the pointer moved on
    // to another point (a busy thread, a quick hand).
    static void press_seen_late(const std::shared_ptr<taskbar::Taskbar>& bar, int x, int y, int now_x, int now_y) {
        SetCursorPos(now_x, now_y);
        const RECT r = window_rect(bar->window());
        SendMessageW(bar->window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x - r.left, y - r.top));
    }
    // The pointer is put where the event says, as a hand would have it:
    // when the bar grows under a pointer left elsewhere, Wine hands the
    // hook a move to where that pointer is.
    static void hook_event(const std::shared_ptr<taskbar::Taskbar>& bar, unsigned message, int x, int y) {
        SetCursorPos(x, y);
        bar->on_drag_mouse_event({message, x, y});
    }
    static std::uint8_t cursor(const std::shared_ptr<taskbar::Taskbar>& bar) {
        return root_value(bar, "Cursor").enum_member(xaml::EnumType::Cursor).value_or(255);
    }

    std::vector<SettingId> changes;

private:
    std::uint64_t token_ = 0;
};

TEST_F(TaskbarDragTest, PressMoveToTheLeftThirdAndReleaseWithRealInput) {
    tests::LogCapture log;
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    const int x = (b.left + b.right) / 2, y = b.bottom - 8;  // below the grip band
    SetCursorPos(x, y);
    // The input comes from another thread: the hook's calls need this one
    // free to dispatch them.
    std::atomic<int> sent{0};
    const auto send = [&sent](int px, int py, std::uint32_t flags) {
        tests::send_mouse(px, py, flags);
        ++sent;
    };
    std::thread press([&] { send(x, y, MOUSEEVENTF_LEFTDOWN); });
    ASSERT_TRUE(tests::pump_until([&] { return sent == 1 && bar->drag().mode != taskbar::DragMode::none; }, 10000));
    press.join();
    EXPECT_EQ(bar->drag().mode, taskbar::DragMode::move);
    std::thread small([&] { send(x - 3, y, 0); });
    ASSERT_TRUE(tests::pump_until([&] { return sent == 2; }, 10000));
    small.join();
    tests::pump_pending();
    EXPECT_EQ(bar->pending_edge(), -1) << "3 px is no move";
    EXPECT_EQ(count(SettingId::Edge), 0);
    std::thread drag([&] {
        for (int step = 1; step <= 8; ++step) send(x - step * 50, y - step * 40, 0);
        send(b.left + 100, (b.top + b.bottom) / 2, MOUSEEVENTF_LEFTUP);
    });
    ASSERT_TRUE(tests::pump_until([&] { return sent == 11 && bar->drag().mode == taskbar::DragMode::none; }, 10000));
    drag.join();
    tests::pump_pending();

    EXPECT_EQ(count(SettingId::Edge), 1);
    EXPECT_EQ(zq_settings::read_edge(), Edge::Left);
    const RECT r = window_rect(bar->window());
    EXPECT_EQ(r.left, b.left);
    EXPECT_EQ(r.right, b.left + static_cast<int>(theme_width + theme_unlocked));
    const auto texts = log.texts();
    const auto started = std::find(texts.begin(), texts.end(), "Mouse drag hook started");
    const auto removed = std::find(texts.begin(), texts.end(), "Mouse drag hook removed");
    EXPECT_NE(started, texts.end());
    EXPECT_NE(removed, texts.end());
    EXPECT_LT(started, removed);
}

TEST_F(TaskbarDragTest, ManyMovesBeforeTheWorkRunsWriteTheEdgeOnce) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    press(bar, 600, b.bottom - 8);
    ASSERT_EQ(bar->drag().mode, taskbar::DragMode::move);
    hook_event(bar, WM_MOUSEMOVE, 200, 500);
    hook_event(bar, WM_MOUSEMOVE, 50, 600);
    hook_event(bar, WM_MOUSEMOVE, 600, 10);  // the last one before the work runs wins
    EXPECT_EQ(bar->pending_edge(), static_cast<int>(Edge::Top));
    hook_event(bar, WM_MOUSEWHEEL, 600, 10);
    tests::pump_pending();
    EXPECT_EQ(count(SettingId::Edge), 1);
    EXPECT_EQ(zq_settings::read_edge(), Edge::Top);
    EXPECT_EQ(bar->drag().mode, taskbar::DragMode::move) << "the wheel does not end a drag";
    EXPECT_EQ(window_rect(bar->window()).top, b.top);

    // The bar follows the pointer on: back to the bottom in the same drag
    // (the move is still measured from the press).
    hook_event(bar, WM_MOUSEMOVE, 600, b.bottom - 1);
    tests::pump_pending();
    EXPECT_EQ(zq_settings::read_edge(), Edge::Bottom);
    hook_event(bar, WM_MBUTTONDOWN, 600, b.bottom - 5);
    tests::pump_pending();
    EXPECT_EQ(bar->drag().mode, taskbar::DragMode::none);
    // After the drag the hook hears nothing more.
    hook_event(bar, WM_MOUSEMOVE, 10, 400);
    tests::pump_pending();
    EXPECT_EQ(count(SettingId::Edge), 2);
}

TEST_F(TaskbarDragTest, TheGripBandDraggedUpAddsARowPerRowOfTravel) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    edit([](auto& e) { e.set_row_limit(3); });
    const auto bar = open();
    ASSERT_TRUE(bar);
    const int inner = b.bottom - static_cast<int>(theme_height + theme_unlocked);
    press(bar, 600, inner + 2);
    ASSERT_EQ(bar->drag().mode, taskbar::DragMode::resize);
    hook_event(bar, WM_MOUSEMOVE, 600, inner - 10);  // less than a row: nothing
    tests::pump_pending();
    EXPECT_EQ(count(SettingId::RowCount), 0);
    hook_event(bar, WM_MOUSEMOVE, 600, inner - static_cast<int>(theme_row_height) - 5);
    tests::pump_pending();
    EXPECT_EQ(zq_settings::get().row_count, 2);
    EXPECT_EQ(window_rect(bar->window()).top, inner - static_cast<int>(theme_row_height));
    // The same point is now within the thicker bar: nothing more.
    hook_event(bar, WM_MOUSEMOVE, 600, inner - static_cast<int>(theme_row_height) - 5);
    tests::pump_pending();
    EXPECT_EQ(count(SettingId::RowCount), 1);
    hook_event(bar, WM_MOUSEMOVE, 600, inner - 2 * static_cast<int>(theme_row_height) - 5);
    tests::pump_pending();
    EXPECT_EQ(zq_settings::get().row_count, 3);
    hook_event(bar, WM_MOUSEMOVE, 600, 10);
    tests::pump_pending();
    EXPECT_EQ(zq_settings::get().row_count, 3) << "the row limit";
    // 5 px below the inner edge takes a row away.
    const int thick_inner = window_rect(bar->window()).top;
    hook_event(bar, WM_MOUSEMOVE, 600, thick_inner + 5);
    tests::pump_pending();
    EXPECT_EQ(zq_settings::get().row_count, 2);
    hook_event(bar, WM_LBUTTONUP, 600, thick_inner + 5);
    tests::pump_pending();
    EXPECT_EQ(bar->drag().mode, taskbar::DragMode::none);
}

// The kind of drag and the distance of a move come from where the button
// went down, not from where the pointer is when the press is handled.
TEST_F(TaskbarDragTest, ThePressPointDecidesNotWhereThePointerIsLater) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    const int inner = b.bottom - static_cast<int>(theme_height + theme_unlocked);
    struct Case {
        const char* what;
        int press_x, press_y;  // where the button went down
        int now_x, now_y;      // where the pointer is when the handler runs
        taskbar::DragMode mode;
    };
    const Case cases[] = {
        {"pressed below the grip, the pointer on it by now", 600, b.bottom - 8, 600, inner + 2,
         taskbar::DragMode::move},
        {"pressed on the grip, the pointer down at the screen's edge by now", 600, inner + 2, 600, b.bottom - 1,
         taskbar::DragMode::resize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        press_seen_late(bar, c.press_x, c.press_y, c.now_x, c.now_y);
        EXPECT_EQ(bar->drag().mode, c.mode);
        EXPECT_EQ(bar->drag().start_x, c.press_x);
        EXPECT_EQ(bar->drag().start_y, c.press_y);
        hook_event(bar, WM_LBUTTONUP, c.now_x, c.now_y);
        tests::pump_pending();
        ASSERT_EQ(bar->drag().mode, taskbar::DragMode::none);
    }
    EXPECT_EQ(count(SettingId::RowCount), 0);

    // Pressed at the bar's left end (its buttons there put away), where the
    // nearest screen edge is the left one: a twitch of 2 px from the press
    // is no move, however far the pointer was by the time the press was
    // handled.
    taskbar::set_element_visible(bar->root(), "StartButton", false);
    taskbar::set_element_visible(bar->root(), "InputLanguage", false);
    settle(bar);
    press_seen_late(bar, b.left + 2, b.bottom - 8, b.left + 60, b.bottom - 8);
    ASSERT_EQ(bar->drag().mode, taskbar::DragMode::move);
    hook_event(bar, WM_MOUSEMOVE, b.left + 4, b.bottom - 8);
    EXPECT_EQ(bar->pending_edge(), -1);
    hook_event(bar, WM_LBUTTONUP, b.left + 4, b.bottom - 8);
    tests::pump_pending();
    EXPECT_EQ(count(SettingId::Edge), 0);
    EXPECT_EQ(zq_settings::read_edge(), Edge::Bottom);
}

TEST_F(TaskbarDragTest, ALockedBarStartsNoDragAndKeepsTheArrow) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    tests::LogCapture log;
    const int grip_y = b.bottom - static_cast<int>(theme_height + theme_unlocked) + 2;

    SetCursorPos(600, grip_y);
    bar->run_handler("Taskbar_MouseMove");
    EXPECT_EQ(cursor(bar), 3) << "SizeNS over the grip of a bottom bar";
    SetCursorPos(600, b.bottom - 3);
    bar->run_handler("Taskbar_MouseMove");
    EXPECT_EQ(cursor(bar), 0) << "Arrow elsewhere";

    // Press and release without moving: the hook comes and goes, nothing changes.
    press(bar, 600, b.bottom - 3);
    hook_event(bar, WM_LBUTTONUP, 600, b.bottom - 3);
    tests::pump_pending();
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(log.texts(), (std::vector<std::string>{"Mouse drag hook started", "Mouse drag hook removed"}));

    edit([](auto& e) { e.set_lock_taskbar(true); });
    log.clear();
    changes.clear();
    const int locked_grip = b.bottom - static_cast<int>(theme_height) + 2;
    SetCursorPos(600, locked_grip);
    bar->run_handler("Taskbar_MouseMove");
    EXPECT_EQ(cursor(bar), 0);
    press(bar, 600, locked_grip);
    EXPECT_EQ(bar->drag().mode, taskbar::DragMode::none);
    hook_event(bar, WM_MOUSEMOVE, 10, 400);
    tests::pump_pending();
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(TaskbarDragTest, ALeftBarShowsTheSidewaysArrowAndClosingEndsTheDrag) {
    tests::LogCapture log;
    edit([](auto& e) { e.set_edge(Edge::Left); });
    const auto bar = open(Edge::Left);
    ASSERT_TRUE(bar);
    const int inner = static_cast<int>(theme_width + theme_unlocked);
    SetCursorPos(inner - 2, 300);
    bar->run_handler("Taskbar_MouseMove");
    EXPECT_EQ(cursor(bar), 4) << "SizeWE";
    press(bar, inner - 2, 300);
    ASSERT_EQ(bar->drag().mode, taskbar::DragMode::resize);
    hook_event(bar, WM_MOUSEMOVE, inner + static_cast<int>(theme_row_height) + 1, 300);
    bar->close();
    tests::pump_pending();
    EXPECT_EQ(count(SettingId::TaskbarWidth), 0) << "the posted step finds the bar closed";
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Mouse drag hook removed"), texts.end());
}

}  // namespace
