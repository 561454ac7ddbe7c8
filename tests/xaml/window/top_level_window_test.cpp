// Top-level windows: a XAML Window element in a framed window with its
// outer size, icons, title, style, placement and sizing to content, its
// client sizes at the current layer, and the order of its events when it
// shows and closes.

#include "xaml/window/top_level_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/desktop_lock.h"
#include "window_support.h"
#include "xaml/layout/layout.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using host::TopLevelWindow;
using host::TopLevelWindowPtr;
using Lines = std::vector<std::string>;


std::optional<double> current_number(const ElementPtr& e, PropertyId property) {
    const auto stored = Element::layer_value(e, property, layer::current);
    if (!stored || !stored->value()) return std::nullopt;
    return stored->value()->as_number();
}

// Returns the outer rectangle in screen coordinates, frame included, which is what Width and
// Height describe; GetClientRect gives only the inner part. The zeroed start means a failed call
// yields an empty rectangle rather than garbage.
RECT window_rect(const TopLevelWindowPtr& w) {
    RECT r{};
    GetWindowRect(w->host()->hwnd(), &r);
    return r;
}

// Keeps every record made through create alive until TearDown, so a window outlives the checks and
// event handlers that refer to it within one test.
class TopLevelWindows : public WindowTest {
protected:
    // The host windows are destroyed before the base teardown runs, so no window of this test is
    // still open when WindowTest tidies up.
    void TearDown() override {
        for (const TopLevelWindowPtr& w : windows_) HostWindow::destroy(w->host());
        windows_.clear();
        WindowTest::TearDown();
    }

    // On failure the error's message goes into the test output and nullptr comes back, which is
    // why each caller asserts on the result before using it.
    TopLevelWindowPtr create(const ElementPtr& element) {
        auto made = TopLevelWindow::create(element, "TallowixTest_Dialog");
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message);
        if (!made.ok()) return nullptr;
        windows_.push_back(*made);
        return *made;
    }

    // Width and Height go in at the local layer as outer sizes; the record is expected to write
    // the client sizes at the current layer from them.
    static ElementPtr window_element(double width, double height) {
        const ElementPtr e = named("Window", "window");
        set(e, "FrameworkElement", "Width", Value::number(width));
        set(e, "FrameworkElement", "Height", Value::number(height));
        return e;
    }

private:
    std::vector<TopLevelWindowPtr> windows_;
};

TEST_F(TopLevelWindows, AWindowOfWidth400OpensAsAFramedWindow400PixelsWideWithItsIcon) {
    // The lock is held to the end of the test, across both show calls and the title change.
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr element = window_element(400, 300);
    set(element, "Window", "Title", Value::string("Properties"));
    const ElementPtr content = named("Border", "content");
    Element::add_child(element, content);
    EventLog log;
    log.watch(element, {"Loaded", "ContentRendered"});
    log.watch(content, {"Loaded"});

    const TopLevelWindowPtr window = create(element);
    ASSERT_TRUE(window);
    const HWND hwnd = window->host()->hwnd();
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "made hidden";
    // At scale 1 the pixel counts from Win32 and the element's units are the same numbers, so 400
    // outer pixels can be compared with 400 units directly.
    ASSERT_EQ(window->host()->state()->scale, 1.0) << "the test display has 96 DPI";
    EXPECT_GT(window->frame_width(), 0);
    EXPECT_GT(window->frame_height(), 0);
    // The current layer holds the client width: outer minus frame, so a frame 16 pixels wide would
    // give 400 - 16 = 384.
    EXPECT_EQ(current_number(element, ids().framework_element_width), 400 - window->frame_width())
        << "the tree is laid out in the client area";
    EXPECT_EQ(current_number(element, ids().framework_element_height), 300 - window->frame_height());
    EXPECT_EQ(Element::layer_value(element, ids().framework_element_width, layer::local)->value()->as_number(), 400)
        << "the markup's own value stays";

    // No Left or Top is set, so the window keeps the 0,0 position the checks below expect.
    TopLevelWindow::show(window);
    const RECT outer = window_rect(window);
    EXPECT_EQ(outer.right - outer.left, 400);
    EXPECT_EQ(outer.bottom - outer.top, 300);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
    EXPECT_TRUE(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::wstring(title), L"Properties");
    // None of the layered, tool or topmost extended styles is set.
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0);
    EXPECT_EQ(Element::layout(content)->render_size.width, 400 - window->frame_width()) << "laid out in the client";
    // Loaded arrives within show, window before content, while ContentRendered waits until the
    // dispatcher runs.
    EXPECT_EQ(log.take(), (Lines{"window:Loaded", "content:Loaded"}));
    run_dispatcher();
    EXPECT_EQ(log.take(), (Lines{"window:ContentRendered"}));

    // A second show raises ContentRendered again but no second Loaded.
    TopLevelWindow::show(window);
    run_dispatcher();
    EXPECT_EQ(log.take(), (Lines{"window:ContentRendered"})) << "Loaded only once";

    set(element, "Window", "Title", Value::string("Renamed"));
    // The title change reaches the window text at once, with no dispatcher run in between.
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::wstring(title), L"Renamed");
}

// Each case makes its own window; the fixture destroys them all at the end.
TEST_F(TopLevelWindows, ResizeModeChoosesTheStyle) {
    struct Case {
        std::optional<std::uint8_t> mode;
        LONG_PTR style;
    } cases[] = {
        {0, 0x02C80000},  // NoResize: caption and system menu
        {1, 0x02CA0000},  // CanMinimize
        {2, 0x02CF0000},  // CanResize
        {3, 0x02CF0000},  // CanResizeWithGrip
        {{}, 0x02CF0000},
    };
    // Only the bits in the mask are compared, so other style bits the window may carry do not
    // matter; the last case, with no ResizeMode, expects the same bits as modes 2 and 3.
    for (const Case& c : cases) {
        const ElementPtr element = window_element(200, 100);
        if (c.mode) set(element, "Window", "ResizeMode", Value::enumeration(EnumType::ResizeMode, *c.mode));
        const TopLevelWindowPtr window = create(element);
        ASSERT_TRUE(window);
        const LONG_PTR style = GetWindowLongPtrW(window->host()->hwnd(), GWL_STYLE);
        // The unset case is reported as -1 in a failure message.
        EXPECT_EQ(style & 0x02CF0000, c.style) << (c.mode ? int(*c.mode) : -1);
    }
}

// Each case prepares a fresh Window with no sizes of its own, so only what prepare sets decides
// the client value.
TEST_F(TopLevelWindows, ClientSizesComeFromTheOuterValuesAtTheHighestNumericLayer) {
    const PropertyId width = ids().framework_element_width;
    struct Case {
        const char* what;
        std::function<void(const ElementPtr&)> prepare;
        PropertyId property;
        std::optional<double> outer;  // none: no client value
    } cases[] = {
        {"a local number", [&](const ElementPtr& e) { set(e, "FrameworkElement", "Width", Value::number(400)); }, width,
         400},
        {"a binding at the local layer is passed over for a style's number",
         [&](const ElementPtr& e) {
             // The style layer holds a number while the local layer gets a binding whose value is
             // a string; the check expects 250, the style's number, not the local entry.
             Element::set_value(e, width, layer::style, Value::number(250));
             bind(e, width, Value::string("not yet a number"));
         },
         width, 250},
        {"an Int32 counts as a number",
         [&](const ElementPtr& e) { Element::set_value(e, width, layer::theme_style, Value::int32(300)); }, width, 300},
        {"no number at any layer", [](const ElementPtr&) {}, width, std::nullopt},
        {"an infinite MaxWidth", [](const ElementPtr&) {}, ids().framework_element_max_width, std::nullopt},
        {"a finite MaxWidth", [](const ElementPtr& e) { set(e, "FrameworkElement", "MaxWidth", Value::number(1000)); },
         ids().framework_element_max_width, 1000},
        {"a MinWidth smaller than the frame",
         [](const ElementPtr& e) { set(e, "FrameworkElement", "MinWidth", Value::number(1)); },
         ids().framework_element_min_width, 1},
    };
    // Every case expects either the outer value minus the frame, floored at zero, or no
    // current-layer entry at all.
    for (const Case& c : cases) {
        const ElementPtr element = named("Window", "window");
        c.prepare(element);
        const TopLevelWindowPtr window = create(element);
        ASSERT_TRUE(window);
        // The frame must be wider than 1 so that the MinWidth case really goes below zero: 1 -
        // frame is negative, and the expected client value becomes 0 through std::max.
        ASSERT_GT(window->frame_width(), 1);
        // For the local case, with a frame of 16, this expects 400 - 16 = 384.
        if (c.outer)
            EXPECT_EQ(current_number(element, c.property), std::max(*c.outer - window->frame_width(), 0.0)) << c.what;
        else
            EXPECT_FALSE(Element::layer_value(element, c.property, layer::current)) << c.what;
    }
}

// The client values are written again when the record re-applies the
// sizes: after a DPI change, or when the caller asks.
TEST_F(TopLevelWindows, ADpiChangeMeasuresTheFrameAndWritesTheClientValuesAgain) {
    const ElementPtr element = window_element(400, 300);
    const TopLevelWindowPtr window = create(element);
    ASSERT_TRUE(window);
    const double frame = window->frame_width();
    set(element, "FrameworkElement", "Width", Value::number(500));
    // The local value has changed, yet the current layer still holds the value computed from 400.
    EXPECT_EQ(current_number(element, ids().framework_element_width), 400 - frame)
        << "a change under the current layer leaves the effective value, so nothing hears of it yet";
    // 96 DPI keeps the scale at 1 and the lParam is 0; the new value is checked only after the
    // dispatcher has run.
    send(window->host(), WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
    run_dispatcher();
    EXPECT_EQ(current_number(element, ids().framework_element_width), 500 - frame);
    set(element, "FrameworkElement", "Height", Value::number(200));
    // The same rewrite can be asked for directly, with no message; it picks up the new Height.
    TopLevelWindow::apply_size_properties(window);
    EXPECT_EQ(current_number(element, ids().framework_element_height), 200 - window->frame_height());
}

TEST_F(TopLevelWindows, SizingToContentSizesBothSidesToTheContent) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr element = named("Window", "window");
    set(element, "Window", "SizeToContent", Value::enumeration(EnumType::SizeToContent, 2));  // Height
    const ElementPtr content = named("Border", "content");
    set_size(content, 150, 80);
    Element::add_child(element, content);
    const TopLevelWindowPtr window = create(element);
    ASSERT_TRUE(window);
    // Sizing to content changes the window's size already at create, before it is shown.
    EXPECT_TRUE(window->host()->size_changed());
    TopLevelWindow::show(window);
    settle(window->host());
    RECT client{};
    GetClientRect(window->host()->hwnd(), &client);
    // The client area comes out at the content's 150 by 80.
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 80);

    const TopLevelWindowPtr manual = create(window_element(200, 100));
    // With Manual sizing the size comes from Width and Height, so the host records no size change.
    EXPECT_FALSE(manual->host()->size_changed()) << "Manual sizes from Width and Height";
}

// A window laid out while hidden, at the size it shows with, is not laid
// out again as it shows: its one frame is drawn as it shows. A change after
// that pass (content of another size, or the window sized otherwise) is
// laid out as it shows.
TEST_F(TopLevelWindows, ShowingAWindowLaidOutAlreadyRunsNoPass) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    enum class Change { none, content, window_size };
    // The three cases run one after another, each with a fresh window.
    for (const Change change : {Change::none, Change::content, Change::window_size}) {
        const int k = static_cast<int>(change);
        const ElementPtr element = named("Window", "window");
        set(element, "Window", "SizeToContent", Value::enumeration(EnumType::SizeToContent, 3));  // WidthAndHeight
        const ElementPtr content = named("Border", "content");
        set_size(content, 150, 80);
        Element::add_child(element, content);
        const TopLevelWindowPtr window = create(element);
        ASSERT_TRUE(window);
        // Lays the tree out while the window is still hidden, at the size sizing to content chose.
        HostWindow::update(window->host());
        if (change == Change::content) set_size(content, 170, 90);
        if (change == Change::window_size)
            SetWindowPos(window->host()->hwnd(), nullptr, 0, 0, 260, 210, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Counters are read just before show, so only the work done by show is counted.
        const host::Counters before = host::counters();
        const std::uint64_t measures = layout::counters().measures;
        TopLevelWindow::show(window);
        // No change means no pass as it shows; either change means exactly one.
        EXPECT_EQ(host::counters().passes - before.passes, change == Change::none ? 0u : 1u) << "change " << k;
        EXPECT_EQ(layout::counters().measures == measures, change == Change::none) << "change " << k;
        // Every case draws exactly one frame, whether or not a pass ran.
        EXPECT_EQ(host::counters().frames - before.frames, 1u) << "change " << k;
        RECT client{};
        GetClientRect(window->host()->hwnd(), &client);
        // After a 260 by 210 resize the client comes back to the content's 150 by 80, because the
        // pass as it shows sizes to content again; new content of 170 by 90 gives that size
        // instead.
        EXPECT_EQ(client.right, change == Change::content ? 170 : 150) << "change " << k;
        EXPECT_EQ(client.bottom, change == Change::content ? 90 : 80) << "change " << k;
    }
}

TEST_F(TopLevelWindows, LeftAndTopPlaceTheWindowOnlyTogether) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr placed = window_element(200, 100);
    set(placed, "Window", "Left", Value::number(120.4));
    set(placed, "Window", "Top", Value::number(80.5));
    const TopLevelWindowPtr a = create(placed);
    TopLevelWindow::show(a);
    // 120.4 rounds to 120, and 80.5 to 81.
    EXPECT_EQ(window_rect(a).left, 120);
    EXPECT_EQ(window_rect(a).top, 81) << "half away from zero";

    // With only Left set the window stays at 0,0: neither value is used alone.
    const ElementPtr half = window_element(200, 100);
    set(half, "Window", "Left", Value::number(120));
    const TopLevelWindowPtr b = create(half);
    TopLevelWindow::show(b);
    EXPECT_EQ(window_rect(b).left, 0);
    EXPECT_EQ(window_rect(b).top, 0);
}

TEST_F(TopLevelWindows, ActivationRaisesActivatedAndDeactivated) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr element = window_element(200, 100);
    const TopLevelWindowPtr window = create(element);
    EventLog log;
    log.watch(element, {"Activated", "Deactivated"});
    // The default handling of WM_ACTIVATE may activate the window for real
    // and so raise more: each message's own event comes last.
    for (const auto& [state, expected] :
         {std::pair{WA_CLICKACTIVE, "window:Activated"}, std::pair{WA_INACTIVE, "window:Deactivated"},
          std::pair{WA_ACTIVE, "window:Activated"}}) {
        log.take();
        // The activation state travels in wParam, the way Windows sends it.
        send(window->host(), WM_ACTIVATE, state, 0);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.back(), expected);
    }
    // Destroying the active window raises Deactivated, whose handler writes
    // to the log: the window goes while the log lives.
    HostWindow::destroy(window->host());
    EXPECT_EQ(log.lines.back(), "window:Deactivated");
}

TEST_F(TopLevelWindows, ClosingRaisesClosingUnloadedAndClosedInOrderAndAHandledClosingKeepsItOpen) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr element = window_element(300, 200);
    const ElementPtr content = named("Border", "content");
    Element::add_child(element, content);
    const TopLevelWindowPtr window = create(element);
    TopLevelWindow::show(window);
    run_dispatcher();
    const HWND hwnd = window->host()->hwnd();

    EventLog log;
    log.watch(element, {"Closing", "Unloaded", "Closed", "ContentRendered"});
    log.watch(content, {"Unloaded"});
    // Closed callbacks are expected to run in the order they were added, after the Closed event.
    TopLevelWindow::add_closed_callback(window, [&] { log.lines.push_back("callback 1"); });
    TopLevelWindow::add_closed_callback(window, [&] { log.lines.push_back("callback 2"); });
    bool refuse = true;
    // The handler reads refuse by reference, so setting it to false changes the outcome of the
    // next WM_CLOSE.
    Element::add_handler(element, "Closing", [&](const ElementPtr&, EventArgs& args) { args.handled = refuse; });

    // WM_CLOSE returns 0 whether it is refused or carried out.
    EXPECT_EQ(send(window->host(), WM_CLOSE), 0);
    run_dispatcher();
    EXPECT_TRUE(IsWindow(hwnd));
    // A refused close leaves the record not closing, so a later WM_CLOSE can ask again.
    EXPECT_FALSE(window->closing());
    EXPECT_EQ(log.take(), (Lines{"window:Closing"})) << "no Closed";

    refuse = false;
    EXPECT_EQ(send(window->host(), WM_CLOSE), 0);
    // The window is destroyed within the send itself; Unloaded comes down the tree from window to
    // content in the same call.
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(log.take(), (Lines{"window:Closing", "window:Unloaded", "content:Unloaded"}))
        << "Closed comes from a queued task";
    run_dispatcher();
    // Closed and the callbacks come only once the dispatcher has run.
    EXPECT_EQ(log.take(), (Lines{"window:Closed", "callback 1", "callback 2"}));
    // Once the window has closed, the element has no children left.
    EXPECT_EQ(Element::child_count(element), 0u) << "the tree is torn down";
}

TEST_F(TopLevelWindows, AWindowClosedBeforeItsFirstFrameRaisesNoContentRendered) {
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const ElementPtr element = window_element(300, 200);
    const TopLevelWindowPtr window = create(element);
    EventLog log;
    log.watch(element, {"ContentRendered", "Closed"});
    TopLevelWindow::show(window);
    // The close comes before any dispatcher run, so no frame has been drawn; only Closed reaches
    // the log.
    send(window->host(), WM_CLOSE);
    run_dispatcher();
    EXPECT_EQ(log.take(), (Lines{"window:Closed"}));
}

TEST_F(TopLevelWindows, NothingIsLeftOnTheElementOrTheHostWindowWhenTheRecordGoes) {
    const ElementPtr element = window_element(300, 200);
    // A baseline taken before any record exists, to compare against once the record is gone.
    const std::size_t subscriptions = Element::subscription_count(element);
    HostWindowPtr host;
    {
        auto made = TopLevelWindow::create(element, "TallowixTest_Dialog");
        ASSERT_TRUE(made.ok());
        host = (*made)->host();
        EXPECT_GT(Element::subscription_count(element), subscriptions);
        EXPECT_FALSE(host->state()->hooks.empty());
    }
    // The record's subscriptions and message hooks are all removed when it is destroyed.
    EXPECT_EQ(Element::subscription_count(element), subscriptions);
    EXPECT_TRUE(host->state()->hooks.empty());
    EXPECT_FALSE(host->closing());
    // With the hooks gone, WM_CLOSE follows the path of a framed window with no closing callback
    // and destroys the window, as in the WindowProc closing test.
    EXPECT_EQ(send(host, WM_CLOSE), 0) << "the window closes as a plain framed window";
    EXPECT_TRUE(host->state()->destroyed);
}

}  // namespace
