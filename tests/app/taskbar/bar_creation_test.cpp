// A bar whose window the system cannot make (as on a busy machine): the log
// names the system's own error, the window manager tries again after a
// growing delay, and when no bar can be made the run ends rather than
// leaving the desktop without a taskbar.

#include <windows.h>

#include <string_view>

#include <gtest/gtest.h>

#include "app/core/window_manager.h"
#include "base/files.h"
#include "support/log_capture.h"
#include "support/refused_windows.h"
#include "taskbar_test_support.h"

namespace {

using namespace taskbar_tests;

class BarCreation : public BarTest {
protected:
    void TearDown() override {
        if (manager) manager->close_taskbars();
        manager.reset();
        BarTest::TearDown();
    }

    // A window manager over the real primary screen that opens real bars;
    // its retries wait for the test to run them.
    void make_manager() {
        WindowManager::Environment environment;
        environment.all_screens = [] { return std::vector<screens::Screen>{screens::primary_screen()}; };
        environment.primary_screen = [] { return screens::primary_screen(); };
        environment.set_timer = [this](std::uint32_t delay, std::function<void()> work) {
            delays.push_back(delay);
            pending = std::move(work);
            return static_cast<dispatcher::TimerId>(delays.size());
        };
        environment.kill_timer = [this](dispatcher::TimerId) { pending = nullptr; };
        environment.no_taskbar = [this] { ++ended; };
        manager = WindowManager::create(services, environment);
    }

    // Runs the pending retry, as if its delay had passed; false when none.
    bool run_retry() {
        if (!pending) return false;
        const auto work = std::exchange(pending, nullptr);
        work();
        return true;
    }

    // The log line of the bar's window that the system refused.
    static std::string refused_line() {
        return "Unable to create a Tallowin_Taskbar window: HRESULT(0x80070718) " +
               files::system_message(ERROR_NOT_ENOUGH_QUOTA);
    }

    std::shared_ptr<WindowManager> manager;
    std::vector<std::uint32_t> delays;
    std::function<void()> pending;
    int ended = 0;
};

TEST_F(BarCreation, ARefusedWindowIsTriedAgainUntilTheBarOpens) {
    tests::LogCapture log;
    const tests::RefusedWindows refused(L"Tallowin_Taskbar", 2, ERROR_NOT_ENOUGH_QUOTA);
    make_manager();
    manager->open_taskbars();
    EXPECT_TRUE(manager->taskbars().empty());
    while (run_retry()) {
    }
    EXPECT_EQ(refused.refused(), 2);
    EXPECT_EQ(delays, (std::vector<std::uint32_t>{500, 1000}));
    ASSERT_EQ(manager->taskbars().size(), 1u);
    const auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->taskbars().front());
    ASSERT_TRUE(bar);
    EXPECT_TRUE(IsWindowVisible(bar->window()));
    EXPECT_EQ(ended, 0);
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), refused_line()), 2)
        << "the system's error, not the 0 left after the window was taken down\n"
        << testing::PrintToString(texts);
}

TEST_F(BarCreation, NoBarAfterEveryTryEndsTheRunWithoutAWindowLeft) {
    tests::LogCapture log;
    const tests::RefusedWindows refused(L"Tallowin_Taskbar", -1, ERROR_NOT_ENOUGH_QUOTA);
    make_manager();
    manager->open_taskbars();
    while (run_retry()) {
    }
    EXPECT_EQ(refused.refused(), 7);
    EXPECT_EQ(delays, (std::vector<std::uint32_t>{500, 1000, 2000, 4000, 8000, 16000}));
    EXPECT_TRUE(manager->taskbars().empty());
    EXPECT_EQ(ended, 1);
    int left = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM count) {
            wchar_t name[32] = {};
            GetClassNameW(window, name, 32);
            if (std::wstring_view(name) == L"Tallowin_Taskbar") ++*reinterpret_cast<int*>(count);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&left));
    EXPECT_EQ(left, 0) << "a refused bar left a window behind";
    const auto texts = log.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), refused_line()), 7) << testing::PrintToString(texts);
    EXPECT_EQ(texts.back(),
              "WindowManager: No taskbar could be opened; Tallowix gives the desktop back and ends (exit code 3)");
}

}  // namespace
