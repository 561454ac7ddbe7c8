// The window procedure: message hooks, closing, characters and system
// keys, cursors, the wheel, DPI changes, and messages after destruction.

#include <gtest/gtest.h>

#include "support/foreign_messages.h"
#include "window_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class WindowProc : public WindowTest {};

using OptionalResult = std::optional<std::intptr_t>;

// Hooks run in the order they were added; the first one to return a value ends the message, so the
// second never sees WM_CLOSE.
TEST_F(WindowProc, TheFirstHookResultEndsTheMessage) {
    const HostWindowPtr window = open(sized(5, 5), framed_params(), false);
    std::string calls;
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t,
                                             std::intptr_t) -> OptionalResult {
        if (message != WM_CLOSE) return std::nullopt;
        calls += 'a';
        return 7;
    });
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t,
                                             std::intptr_t) -> OptionalResult {
        if (message == WM_CLOSE) calls += 'b';
        return std::nullopt;
    });
    EXPECT_EQ(send(window, WM_CLOSE), 7);
    EXPECT_EQ(calls, "a");
    // The hook's result stands in place of the default close, so the window stays.
    EXPECT_TRUE(IsWindow(window->hwnd()));
}

TEST_F(WindowProc, ClosingDependsOnTheKindOfWindowAndItsCallback) {
    // A window opened with the default parameters ignores WM_CLOSE.
    const HostWindowPtr layered = open(sized(5, 5));
    EXPECT_EQ(send(layered, WM_CLOSE), 0);
    EXPECT_TRUE(IsWindow(layered->hwnd()));

    const HostWindowPtr refusing = open(sized(5, 5), framed_params(), false);
    int asked = 0;
    // The closing callback is asked once per WM_CLOSE; false keeps the window open.
    HostWindow::set_closing(refusing, [&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(send(refusing, WM_CLOSE), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(IsWindow(refusing->hwnd()));
    // Replacing the callback with one that returns true lets the next WM_CLOSE destroy the window.
    HostWindow::set_closing(refusing, [&] {
        ++asked;
        return true;
    });
    EXPECT_EQ(send(refusing, WM_CLOSE), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(IsWindow(refusing->hwnd()));

    // A framed window with no callback is destroyed by WM_CLOSE, and its state records that.
    const HostWindowPtr plain = open(sized(5, 5), framed_params(), false);
    EXPECT_EQ(send(plain, WM_CLOSE), 0);
    EXPECT_FALSE(IsWindow(plain->hwnd()));
    EXPECT_TRUE(plain->state()->destroyed);
}

TEST_F(WindowProc, HooksSeeWmDestroyAndNothingAfterIt) {
    const HostWindowPtr window = open(sized(5, 5));
    std::vector<UINT> seen;
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t,
                                             std::intptr_t) -> OptionalResult {
        // Both destroy messages are watched, but only WM_DESTROY is expected to arrive.
        if (message == WM_DESTROY || message == WM_NCDESTROY) seen.push_back(message);
        return std::nullopt;
    });
    HostWindow::destroy(window);
    EXPECT_EQ(seen, std::vector<UINT>{WM_DESTROY});
    // After destruction the state no longer holds a target.
    EXPECT_FALSE(window->state()->target);
}

TEST_F(WindowProc, CharactersArriveAsWholeCodePoints) {
    // Static so the hook, a lambda with no captures, can reach it; it is cleared at the start in
    // case the test runs again.
    static std::vector<std::string> typed;
    typed.clear();
    change_hooks([](host::Hooks& h) { h.handle_text_input = [](const ElementPtr&, std::string_view t) { typed.emplace_back(t); }; });
    const HostWindowPtr window = open(sized(5, 5));
    struct Case {
        std::vector<WPARAM> units;
        std::vector<std::string> delivered;
    } cases[] = {
        {{0xD83D, 0xDE00}, {"\xF0\x9F\x98\x80"}},  // U+1F600
        {{0xDE00}, {}},                           // a low surrogate alone
        {{0xD83D, 'a'}, {"a"}},                   // a high surrogate forgotten
        {{0x09, 0x1B, 0x7F}, {}},                 // control characters
        {{0xE9}, {"\xC3\xA9"}},
    };
    // Each WM_CHAR returns 0. A surrogate pair gives one string; a lone low surrogate gives
    // nothing; a high surrogate followed by 'a' drops the high half and delivers 'a'; control
    // characters give nothing.
    for (const Case& c : cases) {
        typed.clear();
        for (WPARAM unit : c.units) EXPECT_EQ(send(window, WM_CHAR, unit), 0);
        EXPECT_EQ(typed, c.delivered) << c.units.size() << " units from " << std::hex << c.units[0];
    }
    // Losing the focus forgets a pending half.
    typed.clear();
    // WM_KILLFOCUS between the two halves drops the pending high surrogate, so the low half that
    // follows is a lone one and is dropped.
    send(window, WM_CHAR, 0xD83D);
    send(window, WM_KILLFOCUS);
    send(window, WM_CHAR, 0xDE00);
    EXPECT_TRUE(typed.empty());

    // The decoder takes whole sequences: one unit, or a high then a low; a reversed pair or a lone
    // high half gives nullopt.
    EXPECT_EQ(host::decode_utf16({0x41}), U'A');
    EXPECT_EQ(host::decode_utf16({0xD83D, 0xDE00}), U'\U0001F600');
    EXPECT_EQ(host::decode_utf16({0xDE00, 0xD83D}), std::nullopt);
    EXPECT_EQ(host::decode_utf16({0xD83D}), std::nullopt);
}

TEST_F(WindowProc, AHandledSystemKeySwallowsExactlyTheNextSystemCharacter) {
    static std::vector<std::string> keys;
    keys.clear();
    change_hooks([](host::Hooks& h) {
        h.handle_key_input = [](const ElementPtr&, std::uint32_t key, bool down, bool alt) {
            keys.push_back(std::to_string(key) + (down ? " down" : " up") + (alt ? " alt" : ""));
            // The hook reports every key and handles only 'F'.
            return key == 'F';
        };
    });
    const HostWindowPtr window = open(sized(5, 5));
    // Bit 29 of a key message's lParam is the context code, set while Alt is held.
    const LPARAM alt = 1 << 29;
    // The default handling of an Alt character asks for the window menu
    // (WM_SYSCOMMAND SC_KEYMENU), which the hook counts and stops.
    int menus = 0;
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t wparam,
                                             std::intptr_t) -> OptionalResult {
        // The low four bits of a WM_SYSCOMMAND wParam are masked off before comparing with
        // SC_KEYMENU.
        if (message != WM_SYSCOMMAND || (wparam & 0xFFF0) != SC_KEYMENU) return std::nullopt;
        ++menus;
        return 0;
    });
    EXPECT_EQ(send(window, WM_SYSKEYDOWN, 'F', alt), 0);
    // The handled 'F' swallows this first WM_SYSCHAR, so no menu is asked for.
    EXPECT_EQ(send(window, WM_SYSCHAR, 'f', alt), 0);
    EXPECT_EQ(menus, 0);
    // The next WM_SYSCHAR is no longer swallowed and reaches the default handling.
    send(window, WM_SYSCHAR, 'f', alt);
    EXPECT_EQ(menus, 1);
    // An unhandled system key swallows nothing.
    send(window, WM_SYSKEYDOWN, 'G', alt);
    send(window, WM_SYSCHAR, 'g', alt);
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(send(window, WM_KEYDOWN, 'F'), 0);
    send(window, WM_KEYUP, 'G');
    // The Alt flag is set only for the system key messages; WM_SYSCHAR and WM_CHAR never reach the
    // key hook.
    EXPECT_EQ(keys, (std::vector<std::string>{"70 down alt", "71 down alt", "70 down", "71 up"}));
}

TEST_F(WindowProc, TheCursorComesFromTheHoverChain) {
    const ElementPtr root = make("Canvas");
    const ElementPtr button = button_on(root, 0, 0, 20, 20);
    set(root, "FrameworkElement", "Cursor", enum_value(EnumType::Cursor, 2));    // IBeam
    set(button, "FrameworkElement", "Cursor", enum_value(EnumType::Cursor, 1));  // Hand
    const HostWindowPtr window = open(root);
    place_window(window, 0, 0, 50, 50);
    settle(window);
    // Before any mouse move nothing is hovered, so there is no cursor.
    EXPECT_EQ(host::cursor_at(window), std::nullopt);
    mouse(window, WM_MOUSEMOVE, 5, 5);
    // Over the button the button's own value 1 wins over the canvas's 2.
    EXPECT_EQ(host::cursor_at(window), 1);
    const LPARAM client = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    // Over the client area WM_SETCURSOR sets the hand cursor and returns TRUE; over the caption it
    // returns FALSE.
    EXPECT_EQ(send(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->hwnd()), client), TRUE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    EXPECT_EQ(send(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window->hwnd()), MAKELPARAM(HTCAPTION, 0)), FALSE);
    mouse(window, WM_MOUSEMOVE, 30, 30);  // over the canvas only (no background: nothing is hit)
    EXPECT_EQ(host::cursor_at(window), std::nullopt);
    // The checks map two enumeration values to system cursors.
    EXPECT_EQ(host::system_cursor(11), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(host::system_cursor(10), LoadCursorW(nullptr, IDC_APPSTARTING));
}

TEST_F(WindowProc, TheWheelScrollsTheScrollViewerNoHandlerTook) {
    // Static for the same reason as in the text input test: the hook is a lambda with no captures.
    static std::vector<double> scrolled;
    scrolled.clear();
    change_hooks([](host::Hooks& h) {
        h.scroll_vertically = [](const ElementPtr&, double change) { scrolled.push_back(change); };
    });
    const ElementPtr root = make("Canvas");
    const ElementPtr viewer = put(root, "ScrollViewer", 0, 0, 50, 50);
    const ElementPtr presenter = make("ScrollContentPresenter");
    Element::add_child(viewer, presenter);
    const ElementPtr content = make("Border");
    set(content, "Border", "Background", solid(red_colour));
    Element::add_child(presenter, content);
    const HostWindowPtr window = open(root);
    place_window(window, 100, 100, 60, 60);
    settle(window);
    int wheel = 0;
    Element::add_handler(content, "MouseWheel", [&](const ElementPtr&, EventArgs& args) {
        wheel = args.wheel_delta;
    });
    // Screen point 110,110 with the window at 100,100 is client point 10,10, which lies on the
    // content.
    const LPARAM screen = MAKELPARAM(110, 110);
    EXPECT_EQ(send(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), screen), 0);
    // The handler sees the raw -240, and the scroll viewer is then scrolled by 96.
    EXPECT_EQ(wheel, -240);
    EXPECT_EQ(scrolled, std::vector<double>{96});

    // Handling the preview at the root keeps the wheel from scrolling anything, so no second entry
    // appears.
    Element::add_handler(root, "PreviewMouseWheel", [](const ElementPtr&, EventArgs& args) { args.handled = true; });
    send(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), screen);
    EXPECT_EQ(scrolled.size(), 1u);
}

TEST_F(WindowProc, ADpiChangeRescalesAndRelaysButMovesOnlyFramedWindows) {
    const ElementPtr root = make("StackPanel");
    Element::add_child(root, sized(20, 10));
    const HostWindowPtr layered = open(root);
    place_window(layered, 10, 10, 40, 40);
    settle(layered);
    const std::uint64_t measures = layout::counters().measures;
    RECT suggested{300, 300, 500, 400};
    // A layered window takes scale 2 from 192 DPI and marks its root for a new measure, but
    // ignores the suggested rectangle.
    EXPECT_EQ(send(layered, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested)), 0);
    EXPECT_EQ(layered->state()->scale, 2.0);
    EXPECT_EQ(Element::attachment<RootHostInfo>(root)->scale, 2.0);
    EXPECT_FALSE(Element::layout(root)->measure_valid);
    settle(layered);
    EXPECT_GT(layout::counters().measures, measures);
    RECT r{};
    GetWindowRect(layered->hwnd(), &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.right - r.left, 40);
    // 40 pixels at scale 2 give 20 units each way.
    EXPECT_EQ(Element::layout(root)->render_size, (Size{20, 20}));

    const HostWindowPtr framed = open(sized(5, 5), framed_params(), false);
    // A framed window moves to the suggested rectangle: 300,300 and 200 wide.
    send(framed, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    GetWindowRect(framed->hwnd(), &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(framed->state()->scale, 1.5);
}

// Any DPI in the message becomes a scale Windows can give a monitor:
// 100 % to 500 %.
TEST_F(WindowProc, ADpiChangeKeepsTheScaleWithinWhatWindowsSupports) {
    const ElementPtr root = make("StackPanel");
    const HostWindowPtr window = open(root);
    const struct {
        WORD dpi;
        double scale;
    } cases[] = {{144, 1.5}, {65535, 5.0}, {481, 5.0}, {480, 5.0}, {95, 1.0}, {1, 1.0}, {0, 1.0}};
    for (const auto& c : cases) {
        send(window, WM_DPICHANGED, MAKEWPARAM(c.dpi, c.dpi), 0);
        EXPECT_EQ(window->state()->scale, c.scale) << c.dpi;
        EXPECT_EQ(Element::attachment<RootHostInfo>(root)->scale, c.scale) << c.dpi;
    }
    // 120 DPI gives 120 / 96 = 1.25.
    EXPECT_EQ(host::scale_for_dpi(120), 1.25);

    // From another program, with a pointer that leads nowhere in this
    // process: a framed window takes the scale and stays where it is.
    const HostWindowPtr framed = open(sized(5, 5), framed_params(), false);
    place_window(framed, 10, 20, 100, 80);
    const RECT before = [&] {
        RECT r{};
        GetWindowRect(framed->hwnd(), &r);
        return r;
    }();
    std::vector<tests::ForeignMessage> messages;
    // Each bad lParam is sent once and posted once; none of them is a pointer to a rectangle in
    // this process.
    for (const std::intptr_t bad : {std::intptr_t(8), std::intptr_t(0x7FFF0000), std::intptr_t(-16)})
        for (const auto way : {tests::ForeignMessage::Way::send, tests::ForeignMessage::Way::post})
            messages.push_back({way, framed->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), bad});
    // An empty string means every message was delivered.
    EXPECT_EQ(tests::deliver_from_another_process(messages), "");
    // Handles the posted copies before the checks.
    tests::pump_pending();
    EXPECT_EQ(framed->state()->scale, 1.5);
    RECT after{};
    GetWindowRect(framed->hwnd(), &after);
    EXPECT_EQ((std::vector<LONG>{after.left, after.top, after.right, after.bottom}),
              (std::vector<LONG>{before.left, before.top, before.right, before.bottom}));
}

TEST_F(WindowProc, AFramedWindowDrawsOnWmPaint) {
    const ElementPtr root = make("Border");
    set(root, "Border", "Background", solid(red_colour));
    const HostWindowPtr window = open(root, framed_params(), false);
    place_window(window, 0, 0, 100, 100);
    ShowWindow(window->hwnd(), SW_SHOWNOACTIVATE);
    // The counters are reset so that only the present from this paint is counted.
    host::counters() = {};
    InvalidateRect(window->hwnd(), nullptr, FALSE);
    // UpdateWindow sends WM_PAINT straight away for the invalidated window, and it is expected to
    // present exactly once.
    UpdateWindow(window->hwnd());
    EXPECT_EQ(host::counters().presents, 1u);
    // Returning 1 for WM_ERASEBKGND reports the background as erased.
    EXPECT_EQ(send(window, WM_ERASEBKGND), 1);
}

}  // namespace
