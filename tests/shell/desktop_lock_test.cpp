// The desktop locks that test programs share: a thread waiting for a part
// another thread holds keeps answering the messages sent to it (as a thread
// owning a low-level hook must), leaves posted ones queued, and gets the part
// once it is free.

#include "support/desktop_lock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "support/message_loop.h"

namespace {

constexpr UINT ask = WM_APP + 7;
constexpr UINT left_queued = WM_APP + 8;

LRESULT CALLBACK answer_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == ask) return 42;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST(DesktopLock, AWaitingThreadAnswersSentMessagesAndGetsThePartWhenFree) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = answer_window;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixTestLockWaiter";
    RegisterClassW(&wc);

    const struct {
        const char* name;
        std::function<void()> take;
    } cases[] = {
        {"one part", [] { tests::DesktopLock lock(tests::DesktopLock::clipboard); }},
        {"parts together",
         [] { tests::DesktopLocks locks{tests::DesktopLock::work_area, tests::DesktopLock::clipboard}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> taken{false}, queued_kept{false};
        std::optional<tests::DesktopLock> held;
        held.emplace(tests::DesktopLock::clipboard);
        std::thread waiter([&] {
            const HWND own = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                             wc.hInstance, nullptr);
            PostMessageW(own, left_queued, 0, 0);
            window = own;
            c.take();
            taken = true;
            MSG message;
            queued_kept = PeekMessageW(&message, own, left_queued, left_queued, PM_REMOVE) != FALSE;
            DestroyWindow(own);
        });
        ASSERT_TRUE(tests::wait_until([&] { return window.load() != nullptr; }, 30000));
        // The waiter is held up by this thread's part, yet answers.
        DWORD_PTR answer = 0;
        const bool answered =
            SendMessageTimeoutW(window.load(), ask, 0, 0, SMTO_NORMAL, 10000, &answer) != 0 && answer == 42;
        EXPECT_TRUE(answered);
        EXPECT_FALSE(taken.load());
        held.reset();
        waiter.join();
        EXPECT_TRUE(taken.load());
        EXPECT_TRUE(queued_kept.load()) << "a posted message waits for the test";
    }
}

}  // namespace
