// The keyboard mode of the real Tallowix.exe: its run takes Win+B once it
// has started, and the key starts the mode on its bar's notification area
// (the clock is always there), as its debug log says.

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

// A low-level keyboard hook of the test's own that only looks: whether keys
// sent as input reach low-level hooks at all is asked with it before the
// run starts.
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

    // Whether the key went down, seen by the hook.
    static bool saw(DWORD key) { return seen_.load() == key; }

private:
    static LRESULT CALLBACK watch(int code, WPARAM message, LPARAM key) {
        if (code == HC_ACTION && (message == WM_KEYDOWN || message == WM_SYSKEYDOWN))
            seen_ = reinterpret_cast<const KBDLLHOOKSTRUCT*>(key)->vkCode;
        return CallNextHookEx(nullptr, code, message, key);
    }

    static inline std::atomic<DWORD> seen_{0};
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> ready_{false};
};

// Whether a key sent as input reaches a low-level keyboard hook here (the
// key 0xE8 has no meaning).
bool injected_keys_reach_hooks() {
    KeyWatch watch;
    winhelpers::send_key_chord({0xE8});
    return tests::wait_until([] { return KeyWatch::saw(0xE8); }, 20000);
}

TEST(KeyboardModeRun, WinBStartsTheModeOnTheRunsNotificationArea) {
    if (!injected_keys_reach_hooks()) GTEST_SKIP() << "injected keys do not reach low-level keyboard hooks here";
    tallowix_run::DesktopForTallowix desktop;
    tests::TempDir dir;
    const std::string data = dir.file("data");
    const std::string trace = dir.file("trace.txt");
    ScopedVariable trace_variable{L"TALLOWIN_TRACE", trace};
    ScopedVariable debug_log{L"TALLOWIN_DEBUG_LOG", ""};
    auto run = tests::HelperProcess::launch(tests::tallowix_exe(), {"--exit-after", "60", "--data-dir", data});
    ASSERT_TRUE(run) << run.error().message;
    // The run's hook takes Win+B from here on.
    ASSERT_TRUE(tallowix_run::wait_for_milestone(trace, "startup: keys taken"));
    const std::string started = "TaskbarKeys: Keyboard mode on the Tray";
    winhelpers::send_key_chord({VK_LWIN, 'B'});
    EXPECT_TRUE(tests::wait_until(
        [&] { return tallowix_run::has_line_ending_with(tallowix_run::log_of(data), started); }, 60000))
        << "waited for \"" << started << "\" in the program's log:\n"
        << tallowix_run::log_of(data);
    run->terminate();
}

}  // namespace
