// Host windows: creation and its failure, window classes per thread,
// styles, the registry, message hooks, Loaded and Unloaded, destruction and
// the capture and pressed-element helpers.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/fatal_trap.h"
#include "support/foreign_messages.h"
#include "support/log_capture.h"
#include "window_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Adds nothing of its own; every test here runs with WindowTest's setup and uses its helpers such
// as open, sized, send and settle.
class HostWindowTest : public WindowTest {};

// Creates a one-pixel popup of the system STATIC class and destroys it at once, so the handle it
// returns names no live window; used as an owner that CreateWindowExW refuses.
HWND destroyed_window() {
    const HWND hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(hwnd);
    return hwnd;
}

// The create call runs inside try so that a tests::FatalErrorRaised fails this test with its
// message instead of ending the run; the failure must come back as an error Result.
TEST_F(HostWindowTest, AWindowThatCannotBeMadeIsReportedNotFatal) {
    tests::LogCapture log;
    host::WindowParams params = taskbar_params();
    params.owner = destroyed_window();
    const ElementPtr root = sized(10, 10);
    std::optional<tlx::Result<HostWindowPtr>> made;
    try {
        made.emplace(HostWindow::create(root, params, true));
    } catch (const tests::FatalErrorRaised& e) {
        FAIL() << "fatal: " << e.what();
    }
    ASSERT_FALSE(made->ok());
    // rfind(prefix, 0) only looks for a match starting at position 0, so comparing with 0 checks
    // that the message starts with the prefix.
    EXPECT_EQ(made->error().message.rfind("CreateWindowExW: HRESULT(0x", 0), 0u) << made->error().message;
    EXPECT_NE(made->error().code, 0u);
    const auto texts = log.texts();
    // Exactly one log line is expected for the failed creation, naming the class that
    // taskbar_params asks for.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Unable to create a Tallowin_Taskbar window: HRESULT(0x", 0), 0u) << texts[0];
    EXPECT_EQ(host::host_window_of(root), std::nullopt);
    // The root may carry no RootHostInfo at all; if it does, its layout_request_callback must
    // still be empty after the failure.
    EXPECT_FALSE(Element::attachment<RootHostInfo>(root) &&
                 Element::attachment<RootHostInfo>(root)->layout_request_callback.get())
        << "a root without a window is not wired";
    // The thread goes on making windows.
    EXPECT_TRUE(open(sized(10, 10)));
}

TEST_F(HostWindowTest, LayeredAddsTheLayeredStyleAndAFramedWindowKeepsTheCallersStyles) {
    const HostWindowPtr layered = open(sized(1, 1));
    const HostWindowPtr framed = open(sized(1, 1), framed_params(), false);
    // GetWindowLongW returns a signed LONG, so it is cast to DWORD before masking the extended
    // style bits.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(framed->hwnd(), GWL_EXSTYLE)) & WS_EX_LAYERED, 0u);
    EXPECT_NE(static_cast<DWORD>(GetWindowLongW(layered->hwnd(), GWL_EXSTYLE)) & WS_EX_LAYERED, 0u);
    EXPECT_TRUE(layered->state()->layered);
    EXPECT_FALSE(framed->state()->layered);
    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    // The class is looked up under the executable's module handle; its style must be only
    // CS_DBLCLKS, so double-click messages reach host::window_proc.
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"Tallowin_Taskbar", &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(reinterpret_cast<void*>(info.lpfnWndProc), reinterpret_cast<void*>(&host::window_proc));
}

TEST_F(HostWindowTest, AClassIsUsableOnEveryThreadAndOutlivesTheThreadThatRegisteredIt) {
    // The class name is used by this test alone, so no other test's windows hold its registration.
    const host::WindowParams params{nullptr, "t", "TallowixTest_Threads", WS_POPUP, 0};
    std::promise<void> made_there, may_end;
    // The other thread makes and destroys a window of the class, signals made_there, then waits on
    // may_end; it stays alive while the main thread makes a window of the same class.
    std::thread other([&] {
        {
            auto there = HostWindow::create(sized(1, 1), params, true);
            EXPECT_TRUE(there.ok());
            if (there.ok()) HostWindow::destroy(*there);
        }
        made_there.set_value();
        may_end.get_future().wait();
    });
    // Waiting here makes sure the other thread has registered the class before the main thread
    // uses it.
    made_there.get_future().wait();
    // Made while the other thread holds the registration, then gone again.
    HostWindow::destroy(open(sized(1, 1), params));
    may_end.set_value();
    // join makes sure the other thread's end, and whatever it does to the class then, has happened
    // before the next open.
    other.join();
    // The other thread unregistered the class at its end; the next window
    // here registers it again.
    const HostWindowPtr again = open(sized(1, 1), params);
    ASSERT_TRUE(again);
    int seen = 0;
    // Sending a message through the re-registered class proves that it still routes to the hooks;
    // returning nullopt leaves the message to whatever handles it next.
    HostWindow::add_message_hook(again, [&](const HostWindowPtr&, unsigned message, std::uintptr_t, std::intptr_t)
                                            -> std::optional<std::intptr_t> {
        if (message == WM_USER + 5) ++seen;
        return std::nullopt;
    });
    send(again, WM_USER + 5);
    EXPECT_EQ(seen, 1);
}

TEST_F(HostWindowTest, TheRegistryFindsLiveWindowsOnly) {
    const ElementPtr root = make("Canvas");
    const ElementPtr child = put(root, "Border", 0, 0, 5, 5);
    const HostWindowPtr window = open(root);
    const HWND hwnd = window->hwnd();
    // The registry answers both by handle and, through host_window_of, for any element under the
    // root; an element in no window gives nullopt.
    ASSERT_TRUE(host::host_window_by_hwnd(hwnd));
    EXPECT_EQ(host::host_window_by_hwnd(hwnd)->get(), window.get());
    ASSERT_TRUE(host::host_window_of(child));
    EXPECT_EQ(host::host_window_of(child)->get(), window.get());
    EXPECT_EQ(host::host_window_of(make("Border")), std::nullopt);
    EXPECT_EQ(Element::attachment<RootHostInfo>(root)->scale, 1.0);

    // The HostWindowPtr still lives after destroy, so its state can be read while the handle and
    // both lookups are already gone.
    HostWindow::destroy(window);
    EXPECT_TRUE(window->state()->destroyed);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host::host_window_by_hwnd(hwnd), std::nullopt);
    EXPECT_EQ(host::host_window_of(child), std::nullopt);
}

// Any program can send or post WM_DESTROY and WM_NCDESTROY to the window:
// it is not destroyed, so it stays registered, takes clicks and is
// destroyed (and its drop target revoked) when its owner destroys it.
TEST_F(HostWindowTest, DestroyMessagesFromAnotherProgramAreNotBelieved) {
    const ElementPtr root = make("Canvas");
    const ElementPtr button = button_on(root, 0, 0, 20, 20);
    const HostWindowPtr window = open(root);
    const HWND hwnd = window->hwnd();
    // Records only WM_DESTROY and WM_NCDESTROY that reach the hooks, so the fake and real
    // destructions can be told apart.
    std::vector<unsigned> hooked;
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t,
                                             std::intptr_t) -> std::optional<std::intptr_t> {
        if (message == WM_DESTROY || message == WM_NCDESTROY) hooked.push_back(message);
        return std::nullopt;
    });
    int clicks = 0;
    Element::add_handler(button, "PreviewMouseLeftButtonDown", [&](const ElementPtr&, EventArgs&) { ++clicks; });
    // The window is placed and shown so that the later click at (10, 10) lands on the button.
    place_window(window, 0, 0, 50, 50);
    HostWindow::show_no_activate(window);
    settle(window);

    // Both messages are sent and posted from another process; pump_pending then runs the posted
    // copies through this thread's queue.
    EXPECT_EQ(tests::deliver_from_another_process(tests::sent_and_posted(hwnd, {WM_DESTROY, WM_NCDESTROY})), "");
    tests::pump_pending();
    EXPECT_TRUE(hooked.empty()) << "nothing hears of it";
    EXPECT_FALSE(window->state()->destroyed);
    ASSERT_TRUE(host::host_window_by_hwnd(hwnd));
    EXPECT_EQ(host::host_window_by_hwnd(hwnd)->get(), window.get());
    // A full click after the fake messages shows that hit testing and the button still work.
    mouse(window, WM_LBUTTONDOWN, 10, 10);
    mouse(window, WM_LBUTTONUP, 10, 10);
    EXPECT_EQ(clicks, 1);

    HostWindow::destroy(window);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(window->state()->destroyed);
    // The real destruction passes WM_DESTROY to the hooks once; its WM_NCDESTROY is not passed on.
    EXPECT_EQ(hooked, std::vector<unsigned>{WM_DESTROY});
    EXPECT_EQ(host::host_window_by_hwnd(hwnd), std::nullopt);
}

// The only HostWindowPtr is the local made; when it leaves the scope the shown window is
// destroyed, and no Unloaded is raised even though it was shown.
TEST_F(HostWindowTest, TheLastLinkDestroysTheWindowQuietly) {
    const ElementPtr root = sized(5, 5);
    int unloaded = 0;
    Element::add_handler(root, "Unloaded", [&](const ElementPtr&, EventArgs&) { ++unloaded; });
    HWND hwnd = nullptr;
    {
        auto made = HostWindow::create(root, taskbar_params(), true);
        ASSERT_TRUE(made.ok());
        hwnd = (*made)->hwnd();
        HostWindow::show_no_activate(*made);
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(host::host_window_by_hwnd(hwnd), std::nullopt);
    EXPECT_EQ(unloaded, 0);
    // Drains whatever messages the destruction left in the queue.
    tests::pump_pending();
}

// Hook ids start at 1 and grow by one; removing id 2 takes out 'b', removing the unknown id 42
// changes nothing, and the next id is 4, not the freed 2. The remaining hooks run in the order
// they were added.
TEST_F(HostWindowTest, MessageHookIdsGrowAndRemovalKeepsTheOrder) {
    const HostWindowPtr window = open(sized(1, 1));
    std::string calls;
    const auto hook = [&](char tag) {
        return [&calls, tag](const HostWindowPtr&, unsigned message, std::uintptr_t,
                             std::intptr_t) -> std::optional<std::intptr_t> {
            if (message == WM_USER + 1) calls += tag;
            return std::nullopt;
        };
    };
    EXPECT_EQ(HostWindow::add_message_hook(window, hook('a')), 1u);
    EXPECT_EQ(HostWindow::add_message_hook(window, hook('b')), 2u);
    EXPECT_EQ(HostWindow::add_message_hook(window, hook('c')), 3u);
    HostWindow::remove_message_hook(window, 2);
    HostWindow::remove_message_hook(window, 42);
    EXPECT_EQ(HostWindow::add_message_hook(window, hook('d')), 4u);
    send(window, WM_USER + 1);
    EXPECT_EQ(calls, "acd");
}

TEST_F(HostWindowTest, LoadedOnTheFirstShowAndUnloadedOnlyWhenShown) {
    const ElementPtr root = make("StackPanel");
    const ElementPtr child = named("Border", "child");
    Element::add_child(root, child);
    EventLog log;
    log.watch(child, {"Loaded", "Unloaded"});

    // A window that is never shown raises neither Loaded nor Unloaded, even when destroyed twice.
    const HostWindowPtr never_shown = open(root);
    HostWindow::destroy(never_shown);
    HostWindow::destroy(never_shown);
    EXPECT_TRUE(log.take().empty());

    const ElementPtr root2 = make("StackPanel");
    const ElementPtr child2 = named("Border", "child2");
    Element::add_child(root2, child2);
    log.watch(child2, {"Loaded", "Unloaded"});
    const HostWindowPtr window = open(root2);
    // Only the first show raises Loaded, and only the first of two destroys raises Unloaded.
    HostWindow::show_no_activate(window);
    HostWindow::show_no_activate(window);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"child2:Loaded"}));
    HostWindow::destroy(window);
    HostWindow::destroy(window);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"child2:Unloaded"}));
}

TEST_F(HostWindowTest, CaptureAndPressedHelpers) {
    const ElementPtr root = make("Canvas");
    const ElementPtr button = button_on(root, 0, 0, 10, 10);
    const HostWindowPtr window = open(root);
    const HWND hwnd = window->hwnd();

    // Nothing recorded: the capture the window has otherwise stays.
    SetCapture(hwnd);
    HostWindow::release_capture(window);
    EXPECT_EQ(GetCapture(), hwnd);
    ReleaseCapture();

    HostWindow::set_capture(window, button);
    EXPECT_EQ(GetCapture(), hwnd);
    ASSERT_TRUE(window->state()->capture);
    HostWindow::release_capture(window);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(window->state()->capture);

    // IsPressed is written in the current layer; clear_pressed must remove that value, not
    // overwrite it with false, and empty state.pressed.
    Element::set_value(button, PropertyIds::get().button_base_is_pressed, layer::current, Value::boolean(true));
    window->state_mut()->pressed = ElementWeak(button);
    HostWindow::clear_pressed(window);
    EXPECT_FALSE(is_pressed(button));
    EXPECT_EQ(Element::layer_value(button, PropertyIds::get().button_base_is_pressed, layer::current), std::nullopt);
    EXPECT_FALSE(window->state()->pressed);

    // A pressed element that is gone is only forgotten.
    {
        // The button dies at the end of the block, so the weak reference has expired by the time
        // clear_pressed runs.
        const ElementPtr gone = make("Button");
        window->state_mut()->pressed = ElementWeak(gone);
    }
    HostWindow::clear_pressed(window);
    EXPECT_FALSE(window->state()->pressed);
}

}  // namespace
