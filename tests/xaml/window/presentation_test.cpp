// The update pass: presenting a taskbar window, sizing to content, hidden
// windows, render targets kept and remade, the redraw of every window, the
// drop-down check, and screen coordinates.

#include <gtest/gtest.h>

#include <limits>

#include "support/desktop_lock.h"
#include "window_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Fixture with no members of its own: each test here relies on WindowTest's setup and its helpers,
// such as open, place_window and settle.
class HostPresentation : public WindowTest {};

// Reads the window class name into a zeroed 64-character buffer, so a longer name is cut short and
// a failed call returns an empty string.
std::wstring class_of(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// A Border filled with solid red, so the tests can find the window on screen by sampling for that
// colour.
ElementPtr red_root() {
    const ElementPtr root = make("Border");
    set(root, "Border", "Background", solid(red_colour));
    return root;
}

// A taskbar host window starts as a hidden 1x1 popup at the screen origin, with exactly the tool,
// topmost and layered extended styles. Showing it twice without activation must load it once, send
// no activation message, leave another window in the foreground, and present it at the size it was
// placed at.
TEST_F(HostPresentation, TaskbarWindowIsShownWithoutActivationAndPresentedAtItsClientSize) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr root = red_root();
    int loaded = 0;
    // Counts Loaded; the test expects exactly one after two show calls, so a repeated show must
    // not load the tree again.
    Element::add_handler(root, "Loaded", [&](const ElementPtr&, EventArgs&) { ++loaded; });
    const HostWindowPtr window = open(root);
    const HWND hwnd = window->hwnd();
    std::vector<UINT> activations;
    // Records each activation-type message the window receives; returning nullopt leaves every
    // message to the window's own handling.
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t, std::intptr_t)
                                             -> std::optional<std::intptr_t> {
        if (message == WM_ACTIVATE || message == WM_NCACTIVATE || message == WM_MOUSEACTIVATE)
            activations.push_back(message);
        return std::nullopt;
    });

    EXPECT_EQ(class_of(hwnd), L"Tallowin_Taskbar");
    // Only the popup, child and caption bits are compared, so other style bits may be set without
    // failing the test.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & (WS_POPUP | WS_CHILD | WS_CAPTION), WS_POPUP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)),
              static_cast<DWORD>(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_LAYERED));
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right - r.left, 1);
    EXPECT_EQ(r.bottom - r.top, 1);
    EXPECT_FALSE(IsWindowVisible(hwnd));

    // Places the window at 300,320 with size 200x30, so its client area covers x 300..499 and y
    // 320..349; the pixel checks below sample just inside both corners and one pixel past the
    // bottom-right one.
    place_window(window, 300, 320, 200, 30);
    settle(window);
    // Another window holds the foreground, as on a real desktop: with none at
    // all, Wine activates whatever window is shown next.
    const HWND other = CreateWindowExW(0, L"STATIC", L"foreground", WS_POPUP | WS_VISIBLE, 600, 600, 40, 40,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    tests::pump_pending();
    const HWND foreground = GetForegroundWindow();
    ASSERT_EQ(foreground, other);
    // Zeroed here so that the presents counted afterwards come only from showing the window.
    host::counters() = {};
    HostWindow::show_no_activate(window);
    HostWindow::show_no_activate(window);
    tests::pump_pending();

    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(activations.empty());
    EXPECT_NE(GetForegroundWindow(), hwnd);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    EXPECT_GE(host::counters().presents, 1u);
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 30);
    EXPECT_EQ(window->state()->client_width, 200u);
    EXPECT_EQ(window->state()->client_height, 30u);
    EXPECT_EQ(screen_pixel_when(301, 321, red), red);
    EXPECT_EQ(screen_pixel_when(499, 349, red), red);
    EXPECT_NE(screen_pixel(500, 350), red);
    DestroyWindow(other);
}

}  // namespace

namespace {

using namespace xaml;
using namespace xaml::test;

// The size-changed calls of a window; with `resize` the callback resizes
// the window as a popup does.
struct SizeRequests {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;

    void watch(const HostWindowPtr& window, bool resize) {
        HostWindow::set_size_changed(window, [this, hwnd = window->hwnd(), resize](std::uint32_t w, std::uint32_t h) {
            asked.emplace_back(w, h);
            if (resize)
                SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(w), static_cast<int>(h),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
};

using Asked = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A 250.2x30 box at a scale of 1.5 is 375.3x45 device pixels, and the one request is 376x45, so a
// fractional width is rounded up. After the resize, further passes find the client and content
// sizes equal and must not ask again.
TEST_F(HostPresentation, SizeToContentAsksForTheContentInDevicePixelsOnce) {
    const ElementPtr root = box(250.2, 30);
    const HostWindowPtr window = open(root);
    SizeRequests requests;
    requests.watch(window, true);
    // 144 DPI in both words of wparam gives a scale of 144/96 = 1.5.
    send(window, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
    settle(window);
    EXPECT_EQ(window->state()->scale, 1.5);
    EXPECT_EQ(requests.asked, (Asked{{376, 45}}));
    RECT r{};
    GetClientRect(window->hwnd(), &r);
    EXPECT_EQ(r.right, 376);
    EXPECT_EQ(r.bottom, 45);
    // The pass that the resize posted, and later ones, find the sizes equal.
    HostWindow::request_pass(window);
    settle(window);
    EXPECT_EQ(requests.asked.size(), 1u);
    EXPECT_EQ(window->state()->client_width, 376u);
    EXPECT_EQ(window->state()->client_height, 45u);
}

// An empty Canvas still asks for 1x1, not 0x0. The second window has no size-changed callback, so
// its 250x30 content leaves it at the 50x20 it was placed at.
TEST_F(HostPresentation, EmptyContentAsksForOnePixelAndNoCallbackNeverResizes) {
    const HostWindowPtr sized = open(make("Canvas"));
    place_window(sized, 0, 0, 10, 10);
    settle(sized);
    SizeRequests requests;
    requests.watch(sized, false);
    HostWindow::request_pass(sized);
    settle(sized);
    EXPECT_EQ(requests.asked, (Asked{{1, 1}}));

    const HostWindowPtr fixed = open(box(250, 30));
    place_window(fixed, 0, 0, 50, 20);
    settle(fixed);
    HostWindow::request_pass(fixed);
    settle(fixed);
    RECT r{};
    GetClientRect(fixed->hwnd(), &r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 20);
}

// Four 100x20 items in a WrapPanel limited to 250 wide: two fit on a row (200 fits, 300 does not),
// so two rows give 200x40 instead of one 400x20 row.
TEST_F(HostPresentation, ContentLimitsAreTheAvailableSizeOfTheMeasure) {
    const ElementPtr root = make("WrapPanel");
    for (int i = 0; i < 4; ++i) Element::add_child(root, sized(100, 20));
    const HostWindowPtr window = open(root);
    HostWindow::set_content_limits(window, 250, std::numeric_limits<double>::infinity());
    SizeRequests requests;
    requests.watch(window, true);
    HostWindow::request_pass(window);
    settle(window);
    EXPECT_EQ(requests.asked, (Asked{{200, 40}}));
}

// A hidden window still runs its passes and lays out at its placed 200x30, but it draws and
// presents nothing until it is shown.
TEST_F(HostPresentation, AHiddenWindowIsLaidOutButDrawnOnlyWhenShown) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr root = red_root();
    const HostWindowPtr window = open(root);
    place_window(window, 320, 360, 200, 30);
    settle(window);
    // Invalidating the measure forces a second pass, so at least two passes have run while frames
    // and presents are still zero.
    Element::invalidate_measure(root);
    settle(window);
    EXPECT_GE(host::counters().passes, 2u);
    EXPECT_EQ(Element::layout(root)->render_size, (Size{200, 30}));
    EXPECT_EQ(host::counters().frames, 0u);
    EXPECT_EQ(host::counters().presents, 0u);

    // Shown by a plain ShowWindow: drawn before it shows, without another pass.
    const std::uint64_t passes = host::counters().passes;
    // A plain ShowWindow, not show_no_activate: the present has already happened when the call
    // returns and the pass count is unchanged, so the show draws the layout it already has.
    ShowWindow(window->hwnd(), SW_SHOWNOACTIVATE);
    EXPECT_EQ(host::counters().presents, 1u);
    EXPECT_EQ(host::counters().passes, passes);
    tests::pump_pending();
    EXPECT_EQ(screen_pixel_when(330, 370, red), red);

    // Hidden again: changes lay it out, draw nothing.
    ShowWindow(window->hwnd(), SW_HIDE);
    // Zeroed after hiding, so the one pass and the zero presents counted below come only from the
    // colour change.
    host::counters() = {};
    set(root, "Border", "Background", solid(green_colour));
    Element::invalidate_measure(root);
    settle(window);
    EXPECT_EQ(host::counters().passes, 1u);
    EXPECT_EQ(host::counters().presents, 0u);
    // Showing again presents once, and the frame shows the green that was set while the window was
    // hidden.
    HostWindow::show_no_activate(window);
    EXPECT_EQ(host::counters().presents, 1u);
    tests::pump_pending();
    EXPECT_EQ(screen_pixel_when(330, 370, green), green);
}

// Ten size changes, each followed by a layout request, must queue one deferred pass; that pass
// then stacks ten children of height 11 into 110.
TEST_F(HostPresentation, ManyChangesBeforeThePassPostOnePass) {
    const ElementPtr root = make("StackPanel");
    ElementList children;
    for (int i = 0; i < 10; ++i) {
        children.push_back(sized(10, 10));
        Element::add_child(root, children.back());
    }
    const HostWindowPtr window = open(root);
    settle(window);
    host::counters() = {};
    // Takes the root's layout-request callback so the test can call it directly, as each change in
    // the tree would.
    const auto callback = Element::attachment<RootHostInfo>(root)->layout_request_callback.get();
    ASSERT_TRUE(callback);
    for (int i = 0; i < 10; ++i) {
        set_size(children[i], 11, 11);
        (*callback)();
    }
    // dispatch_queued returns how many queued deferred-pass messages it ran; a count of one shows
    // the ten requests were merged.
    EXPECT_EQ(tests::dispatch_queued(host::deferred_pass_message), 1);
    EXPECT_EQ(host::counters().posts, 1u);
    EXPECT_EQ(host::counters().passes, 1u);
    EXPECT_EQ(Element::layout(root)->render_size.height, 110);

    // Three WM_SIZE messages with widths 10, 11 and 12 likewise leave a single pass queued.
    for (int i = 0; i < 3; ++i) send(window, WM_SIZE, 0, MAKELPARAM(10 + i, 10));
    EXPECT_EQ(tests::dispatch_queued(host::deferred_pass_message), 1);

    // A request for a window whose record is gone does nothing.
    const ElementPtr orphan = sized(5, 5);
    std::shared_ptr<const Action> stale;
    {
        // The created window is held only inside this block; the callback is kept in stale and
        // called after the block ends, when it must post nothing.
        auto made = HostWindow::create(orphan, taskbar_params(), true);
        ASSERT_TRUE(made.ok());
        tests::pump_pending();
        stale = Element::attachment<RootHostInfo>(orphan)->layout_request_callback.get();
    }
    host::counters() = {};
    (*stale)();
    EXPECT_EQ(host::counters().posts, 0u);
    EXPECT_EQ(tests::dispatch_queued(host::deferred_pass_message), 0);
}

// Changes that reach the thread as posted messages before its pass runs
// (a burst of shell messages, a worker thread's answers) are shown by that
// one frame: the pass goes behind the messages already waiting, once.
TEST_F(HostPresentation, MessagesWaitingBeforeThePassShareItsFrame) {
    const ElementPtr root = make("StackPanel");
    const ElementPtr child = sized(10, 10);
    Element::add_child(root, child);
    const HostWindowPtr window = open(root);
    place_window(window, 0, 0, 100, 100);
    HostWindow::show_no_activate(window);
    settle(window);
    // A private message number that the hook below treats as a worker's answer; its wparam adds to
    // the child's width.
    constexpr unsigned answer = WM_APP + 77;
    const auto callback = Element::attachment<RootHostInfo>(root)->layout_request_callback.get();
    ASSERT_TRUE(callback);
    int answers = 0;
    HostWindow::add_message_hook(window, [&](const HostWindowPtr&, unsigned message, std::uintptr_t wparam,
                                             std::intptr_t) -> std::optional<std::intptr_t> {
        if (message != answer) return std::nullopt;
        ++answers;
        // The width is 12 + wparam: answers 0, 1 and 2 give 12, 13 and 14, and the later answer
        // carrying 30 gives 42.
        set_size(child, 12 + static_cast<double>(wparam), 12);
        (*callback)();
        return 0;
    });
    host::counters() = {};
    set_size(child, 11, 11);
    (*callback)();
    // Posted after the request, so these answers wait in the queue with the pass; the pass then
    // runs after all three and one frame shows the last width, 14.
    for (int i = 0; i < 3; ++i) PostMessageW(window->hwnd(), answer, i, 0);
    settle(window);
    tests::pump_pending();
    EXPECT_EQ(answers, 3);
    EXPECT_EQ(Element::layout(child)->render_size.width, 14);
    EXPECT_EQ(host::counters().posts, 1u);
    EXPECT_EQ(host::counters().passes, 1u);
    EXPECT_EQ(host::counters().frames, 1u);

    // A pass with nothing waiting behind it runs at once; one that went
    // behind the messages once runs the next time, still with one waiting.
    host::counters() = {};
    set_size(child, 20, 20);
    (*callback)();
    // With nothing else waiting, the first queued message runs the pass and draws one frame.
    EXPECT_EQ(tests::dispatch_queued(host::deferred_pass_message), 1);
    EXPECT_EQ(host::counters().frames, 1u);
    host::counters() = {};
    set_size(child, 21, 21);
    (*callback)();
    PostMessageW(window->hwnd(), answer, 30, 0);
    // With one answer waiting, dispatch_queued runs two deferred messages but draws only one
    // frame, showing width 21, so the pass was put behind the waiting messages only once and then
    // ran with the answer still queued; pumping afterwards runs that answer and gives width 42.
    EXPECT_EQ(tests::dispatch_queued(host::deferred_pass_message), 2);
    EXPECT_EQ(host::counters().frames, 1u);
    EXPECT_EQ(Element::layout(child)->render_size.width, 21);
    tests::pump_pending();
    EXPECT_EQ(answers, 4);
    EXPECT_EQ(Element::layout(child)->render_size.width, 42);
}

// The render target is reused by later updates, and replaced when the DPI scale changes or the
// device is reset; a frame that fails drops it.
TEST_F(HostPresentation, TheTargetIsKeptUntilSizeScaleOrDeviceChange) {
    const HostWindowPtr window = open(red_root());
    place_window(window, 0, 0, 40, 20);
    HostWindow::show_no_activate(window);
    settle(window);
    // Held here, so that a new target cannot take the old one's address.
    const auto target = [&] { return window->state()->target; };
    const auto first = target();
    ASSERT_TRUE(first);
    HostWindow::update(window);
    EXPECT_EQ(target().get(), first.get());

    // 120 DPI gives a scale of 120/96 = 1.25, which must produce a new target recorded with that
    // scale.
    send(window, WM_DPICHANGED, MAKEWPARAM(120, 120), 0);
    settle(window);
    const auto scaled = target();
    ASSERT_TRUE(scaled);
    EXPECT_NE(scaled.get(), first.get());
    EXPECT_EQ(window->state()->target_scale, 1.25);

    // After the device reset, the next update must create a new target tagged with the current
    // device generation.
    render::reset_device();
    HostWindow::update(window);
    ASSERT_TRUE(target());
    EXPECT_NE(target().get(), scaled.get());
    EXPECT_EQ(window->state()->target_generation, render::device_generation());

    // A frame that fails drops the target; the next pass makes a new one.
    // (E_ABORT: the renderer logs each kind once per thread, and the
    // renderer's own tests count the kinds they use.)
    // (A pass draws only what changed: each asks for the whole window.)
    host::counters() = {};
    // The next end-draw returns the failure code the comment above calls E_ABORT.
    render::inject_end_draw_result(static_cast<render::Hresult>(0x80004004));
    HostWindow::request_pass(window);
    HostWindow::update(window);
    // The failed frame still counts as a frame, but it presents nothing and leaves the window with
    // no target.
    EXPECT_EQ(host::counters().frames, 1u);
    EXPECT_FALSE(target());
    EXPECT_EQ(host::counters().presents, 0u);
    HostWindow::request_pass(window);
    HostWindow::update(window);
    EXPECT_TRUE(target());
    EXPECT_EQ(host::counters().presents, 1u);
}

// Resetting the device clears the targets of both shown windows at once; running the dispatcher
// then posts one pass per window, and each pass presents once with a target of the new generation.
TEST_F(HostPresentation, ADeviceResetRedrawsEveryWindowOnce) {
    host::install();
    const HostWindowPtr a = open(red_root());
    const HostWindowPtr b = open(red_root());
    for (const auto& w : {a, b}) {
        place_window(w, 0, 0, 30, 10);
        HostWindow::show_no_activate(w);
        settle(w);
        ASSERT_TRUE(w->state()->target);
    }
    host::counters() = {};
    render::reset_device();
    EXPECT_FALSE(a->state()->target) << "objects of the old device go with it";
    EXPECT_FALSE(b->state()->target);
    run_dispatcher();
    EXPECT_EQ(host::counters().posts, 2u);
    settle(a);
    settle(b);
    EXPECT_EQ(host::counters().passes, 2u);
    EXPECT_EQ(host::counters().presents, 2u);
    EXPECT_EQ(a->state()->target_generation, render::device_generation());
    EXPECT_EQ(b->state()->target_generation, render::device_generation());
}

TEST_F(HostPresentation, WindowsLetGoOfTheirTargetsWhenTheGraphicsGo) {
    host::install();
    on_new_thread([] {
        // Held in an optional so that reset() ends this thread's graphics at a chosen point while
        // the window is still alive and shown.
        std::optional<render::ThreadGraphics> graphics(std::in_place);
        auto made = HostWindow::create(red_root(), taskbar_params(), true);
        ASSERT_TRUE(made.ok());
        place_window(*made, 0, 0, 10, 10);
        HostWindow::show_no_activate(*made);
        ASSERT_TRUE((*made)->state()->target);
        graphics.reset();
        EXPECT_FALSE((*made)->state()->target);
        HostWindow::destroy(*made);
    });
}

// The hooks report `followed` as the tracked drop-down and count end_drop_down_tracking calls in
// `ended`. They are statics because the hook lambdas capture nothing.
TEST_F(HostPresentation, ADropDownWhoseBoxWentAwayClosesAfterThePass) {
    static xaml::ElementWeak followed;
    static int ended = 0;
    // Reset here because the static keeps its value from any earlier run of this test in the same
    // process.
    ended = 0;
    change_hooks([](host::Hooks& h) {
        h.tracked_drop_down = []() -> std::optional<xaml::ElementWeak> { return followed; };
        h.end_drop_down_tracking = [] { ++ended; };
    });
    const ElementPtr root = make("StackPanel");
    const ElementPtr combo = make("ComboBox");
    Element::add_child(root, combo);
    followed = combo;
    const PropertyId open_id = PropertyIds::get().combo_box_is_drop_down_open;
    Element::set_value(combo, open_id, layer::local, Value::boolean(true));
    const HostWindowPtr window = open(root);
    HostWindow::update(window);
    run_dispatcher();
    EXPECT_TRUE(Element::get_bool(combo, open_id));

    set(combo, "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
    HostWindow::update(window);
    EXPECT_TRUE(Element::get_bool(combo, open_id)) << "closed during the pass";
    run_dispatcher();
    EXPECT_FALSE(Element::get_bool(combo, open_id));
    EXPECT_EQ(ended, 0);

    // Removing the combo box and dropping the test's own reference in the block below expires
    // `followed`; the next pass finds the tracked box gone and ends tracking once.
    Element::remove_child(root, combo);
    {
        const ElementPtr gone = std::move(const_cast<ElementPtr&>(combo));
    }
    HostWindow::update(window);
    EXPECT_EQ(ended, 1);
    followed = {};
}

// A 10.4x20.6 border at 0,0 in a window placed at 100,100 ends at 110.4 and 120.6, and it is
// reported as 110 and 121, which matches rounding each edge to the nearest pixel. An element in no
// window has no rectangle.
TEST_F(HostPresentation, ScreenRectanglesFollowTheWindowOrigin) {
    const ElementPtr root = make("Canvas");
    const ElementPtr e = put(root, "Border", 0, 0, 10.4, 20.6);
    const HostWindowPtr layered = open(root);
    place_window(layered, 100, 100, 50, 50);
    HostWindow::update(layered);
    EXPECT_EQ(host::element_screen_rect(e), (tlx::PixelRect{100, 100, 110, 121}));
    EXPECT_EQ(host::element_screen_rect(make("Border")), std::nullopt);

    const ElementPtr framed_root = make("Canvas");
    const ElementPtr inner = put(framed_root, "Border", 5, 6, 10, 10);
    const HostWindowPtr framed = open(framed_root, framed_params(), false);
    place_window(framed, 100, 100, 200, 200);
    HostWindow::update(framed);
    POINT origin{0, 0};
    ClientToScreen(framed->hwnd(), &origin);
    // For a framed window the client origin lies below the window's top edge, so to_screen must
    // start from ClientToScreen and not from the placed position.
    ASSERT_NE(origin.y, 100) << "a framed window's client area starts below its frame";
    // The element's offset of 5,6 plus the point 1,2 gives 6,8 from the client origin.
    const Point p = HostWindow::to_screen(framed, inner, {1, 2});
    EXPECT_EQ(p.x, origin.x + 6);
    EXPECT_EQ(p.y, origin.y + 8);
}

// Each update reports children_laid_out with the window's handle, destroy reports forget_window
// once, and an update after destroy reports no further layout.
TEST_F(HostPresentation, AccessibilityHearsOfEveryLayoutAndOfTheWindowsEnd) {
    static std::vector<HWND> laid_out, forgotten;
    laid_out.clear();
    forgotten.clear();
    change_hooks([](host::Hooks& h) {
        h.children_laid_out = [](HWND hwnd, const ElementPtr&) { laid_out.push_back(hwnd); };
        h.forget_window = [](HWND hwnd) { forgotten.push_back(hwnd); };
    });
    const HostWindowPtr window = open(sized(10, 10));
    const HWND hwnd = window->hwnd();
    HostWindow::update(window);
    HostWindow::update(window);
    EXPECT_EQ(laid_out, (std::vector<HWND>{hwnd, hwnd}));
    HostWindow::destroy(window);
    EXPECT_EQ(forgotten, (std::vector<HWND>{hwnd}));
    HostWindow::update(window);
    EXPECT_EQ(laid_out.size(), 2u) << "a destroyed window has no pass";
}

}  // namespace
