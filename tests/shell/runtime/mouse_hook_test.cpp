/*
 * Tests the shared low-level mouse hook. Subscribers are added and removed by token, and one
 * system hook is installed while any subscriber remains. Each event goes to every subscriber in
 * the order they were added, and the event is swallowed when any of them returns true. Two tests
 * call hook_proc directly with a built MSLLHOOKSTRUCT, and the last sends real clicks to a topmost
 * window. Each test runs on a new thread under the desktop lock and removes its subscribers,
 * leaving no hook behind.
 */
#include "shell/runtime/mouse_hook.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/desktop_lock.h"
#include "support/screen_input.h"
#include "support/message_loop.h"

namespace {

using mouse_hook::MouseEvent;

// Calls the hook procedure the way the system does.
std::intptr_t deliver(std::uint32_t message, int x, int y, int code = HC_ACTION) {
    // Only the position is filled in. The message travels in wParam, as the system passes it.
    MSLLHOOKSTRUCT info{};
    info.pt = POINT{x, y};
    return mouse_hook::hook_proc(code, message, reinterpret_cast<LPARAM>(&info));
}

// The tokens are checked as 1, 2 and 3, so this test relies on being the first in the process to
// add subscribers. The hook handle stays the same while subscribers come and go, and it turns null
// when the last one leaves.
TEST(MouseHook, HookIsInWhileSomeoneListens) {
    // The hook is in for real: every program's input passes through it.
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
        const auto first = mouse_hook::add_subscriber([](const MouseEvent&) { return false; });
        ASSERT_EQ(first, 1u);
        void* const hook = mouse_hook::installed_hook();
        EXPECT_NE(hook, nullptr);

        const auto second = mouse_hook::add_subscriber([](const MouseEvent&) { return false; });
        ASSERT_EQ(second, 2u);
        EXPECT_EQ(mouse_hook::installed_hook(), hook) << "one hook for every subscriber";

        mouse_hook::remove_subscriber(*first);
        EXPECT_EQ(mouse_hook::installed_hook(), hook);
        mouse_hook::remove_subscriber(77);  // unknown token, one subscriber left
        EXPECT_EQ(mouse_hook::installed_hook(), hook);
        mouse_hook::remove_subscriber(*second);
        EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
        // A second unhook of the old handle fails, which shows remove_subscriber really unhooked
        // it rather than only forgetting it.
        EXPECT_FALSE(UnhookWindowsHookEx(static_cast<HHOOK>(hook))) << "already removed";

        // Once the count has dropped to zero, a new subscriber installs a fresh hook and gets
        // token 3, not a reused 1.
        const auto third = mouse_hook::add_subscriber([](const MouseEvent&) { return false; });
        EXPECT_EQ(third, 3u) << "tokens are never reused";
        EXPECT_NE(mouse_hook::installed_hook(), nullptr);
        mouse_hook::remove_subscriber(*third);
        EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
    });
}

TEST(MouseHook, EverySubscriberSeesTheEventAndAnyMaySwallowIt) {
    // The hook is in for real: every program's input passes through it.
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        struct Case {
            bool first_swallows, second_swallows;
            std::intptr_t result;
        };
        // The hook returns 1 when either subscriber swallows and 0 when neither does. Both
        // subscribers are called in every row.
        const Case cases[] = {{true, false, 1}, {false, true, 1}, {true, true, 1}, {false, false, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.first_swallows << c.second_swallows);
            std::vector<std::string> calls;
            const auto a = mouse_hook::add_subscriber([&](const MouseEvent& e) {
                // Records what hook_proc passed on. WM_LBUTTONDOWN is 513, and a negative x
                // arrives unchanged.
                calls.push_back("first " + std::to_string(e.message) + " " + std::to_string(e.x) +
                                "," + std::to_string(e.y));
                return c.first_swallows;
            });
            const auto b = mouse_hook::add_subscriber([&](const MouseEvent&) {
                calls.push_back("second");
                return c.second_swallows;
            });
            EXPECT_EQ(deliver(WM_LBUTTONDOWN, -20, 300), c.result);
            EXPECT_EQ(calls, (std::vector<std::string>{"first 513 -20,300", "second"}));

            calls.clear();
            deliver(WM_MOUSEMOVE, 1, 1, -1);  // negative codes pass straight on
            EXPECT_TRUE(calls.empty());
            mouse_hook::remove_subscriber(*a);
            mouse_hook::remove_subscriber(*b);
        }
    });
}

// The first subscriber removes itself during delivery. The second still gets that same event, and
// only the next delivery skips the removed one.
TEST(MouseHook, SubscriberLeavingDuringAnEventMissesOnlyLaterOnes) {
    // The hook is in for real: every program's input passes through it.
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        std::vector<std::string> calls;
        std::optional<mouse_hook::Token> leaving;
        leaving = mouse_hook::add_subscriber([&](const MouseEvent&) {
            calls.push_back("leaving");
            // leaving is already set here, because deliver runs only after add_subscriber has
            // returned.
            mouse_hook::remove_subscriber(*leaving);
            return false;
        });
        const auto staying = mouse_hook::add_subscriber([&](const MouseEvent&) {
            calls.push_back("staying");
            return false;
        });
        deliver(WM_MOUSEMOVE, 0, 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "staying"}));
        deliver(WM_MOUSEMOVE, 0, 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"leaving", "staying", "staying"}));
        mouse_hook::remove_subscriber(*staying);
        // The self-removal counted: with staying gone as well, nothing is left and the hook is
        // uninstalled.
        EXPECT_EQ(mouse_hook::installed_hook(), nullptr);
    });
}

// Real input through the installed hook: a swallowed click never reaches the
// window under the pointer, the next one does.
std::vector<UINT>* g_window_messages = nullptr;

// Records only button-down messages, and only while g_window_messages points at the test's vector.
LRESULT CALLBACK record_clicks(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (g_window_messages && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN))
        g_window_messages->push_back(message);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void click(int x, int y, DWORD down, DWORD up) { tests::send_click(x, y, down, up); }

TEST(MouseHook, SwallowedInputDoesNotReachTheWindow) {
    tests::DesktopLock input(tests::DesktopLock::foreground_and_input);
    tests::run_on_new_thread([] {
        std::vector<UINT> window_messages;
        g_window_messages = &window_messages;
        WNDCLASSW wc{};
        wc.lpfnWndProc = record_clicks;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixMouseHookTarget";
        RegisterClassW(&wc);
        // A topmost popup covering 100..300 on both axes, so the clicks at (150, 160) land on it
        // and not on another window.
        HWND target = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"target", WS_POPUP | WS_VISIBLE,
                                      100, 100, 200, 200, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(target, nullptr);
        // Lets the creation and show messages settle before any input is sent.
        tests::pump_pending();

        std::vector<MouseEvent> seen;
        const auto token = mouse_hook::add_subscriber([&](const MouseEvent& e) {
            if (e.message != WM_MOUSEMOVE) seen.push_back(e);
            // Only left-button messages are swallowed, so right clicks still reach the window.
            return e.message == WM_LBUTTONDOWN || e.message == WM_LBUTTONUP;  // left clicks only
        });
        ASSERT_TRUE(token);
        click(150, 160, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        click(150, 160, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
        // Input is handled in order: once the right click arrived, the left
        // one would have arrived before it.
        EXPECT_TRUE(tests::pump_until([&] { return !window_messages.empty(); }));
        EXPECT_EQ(window_messages, std::vector<UINT>{WM_RBUTTONDOWN});
        // seen holds the non-move events in order: left down, left up, right down, right up. Index
        // 2 is therefore the right button's down.
        ASSERT_GE(seen.size(), 4u);
        EXPECT_EQ(seen[0].message, UINT(WM_LBUTTONDOWN));
        EXPECT_EQ(seen[0].x, 150);
        EXPECT_EQ(seen[0].y, 160);
        EXPECT_EQ(seen[2].message, UINT(WM_RBUTTONDOWN));

        // The subscriber is removed before the vector it records into is unhooked from the window
        // procedure and the window is destroyed.
        mouse_hook::remove_subscriber(*token);
        g_window_messages = nullptr;
        DestroyWindow(target);
    });
}

}  // namespace
