// The keyboard mode of the real Tallowix.exe: its run takes Win+B from the
// start, and the key starts the mode on its bar's notification area (the
// clock is always there), as its debug log says.

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../core/tallowix_run.h"
#include "shell/runtime/winhelpers.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace {

using tallowix_run::ScopedVariable;

// A low-level keyboard hook of the test's own that only looks: installed
// after the run's, it is asked first, so a chord it saw reached the run's
// hook too (the system passes injected keys to low-level hooks or not at
// all).
class KeyWatch {
public:
    KeyWatch() {
        thread_ = std::thread([this] {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            thread_id_ = GetCurrentThreadId();
            HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, &watch, GetModuleHandleW(nullptr), 0);
            ready_ = true;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            if (hook) UnhookWindowsHookEx(hook);
        });
        tests::wait_until([this] { return ready_.load(); }, 20000);
    }
    ~KeyWatch() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;

    // Whether B went down while a Windows key was held.
    static bool saw_win_b() { return win_b_.load(); }

private:
    static LRESULT CALLBACK watch(int code, WPARAM message, LPARAM key) {
        if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN)) {
            const auto* record = reinterpret_cast<const KBDLLHOOKSTRUCT*>(key);
            if (record->vkCode == 'B' && ((GetAsyncKeyState(VK_LWIN) | GetAsyncKeyState(VK_RWIN)) & 0x8000))
                win_b_ = true;
        }
        return CallNextHookEx(nullptr, code, message, key);
    }

    static inline std::atomic<bool> win_b_{false};
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> ready_{false};
};

TEST(KeyboardModeRun, WinBStartsTheModeOnTheRunsNotificationArea) {
    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    const std::string trace = dir.file("trace.txt");
    ScopedVariable trace_variable{L"TALLOWIN_TRACE", trace};
    ScopedVariable debug_log{L"TALLOWIN_DEBUG_LOG", ""};
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--exit-after", tallowix_run::guard, "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: taskbars open"));
    const std::string started = "TaskbarKeys: Keyboard mode on the Tray";

    bool seen = false;
    {
        KeyWatch watch;
        // The run takes the keys once its message loop turns.
        for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
            winhelpers::send_key_chord({VK_LWIN, 'B'});
            seen = tests::wait_until(
                [&] { return tallowix_run::has_line_ending_with(tallowix_run::log_of(data), started); }, 10000);
        }
        if (!KeyWatch::saw_win_b()) {
            tallowix_run::quit(*run, data);
            GTEST_SKIP() << "injected Win+B did not reach low-level keyboard hooks";
        }
    }
    EXPECT_TRUE(seen) << tallowix_run::log_of(data);
    EXPECT_EQ(tallowix_run::quit(*run, data), 0u);
}

}  // namespace
