// Combo box drop-downs in real windows: one open at a time, closing by
// itself (a press outside anywhere on the screen, the window deactivated
// or destroyed, the box hidden), the keys of open and closed boxes, and
// type-ahead with an injected clock.

#include "xaml/controls/drop_down.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "controls_support.h"
#include "support/desktop_lock.h"
#include "support/screen_input.h"
#include "xaml/controls/keyboard.h"
#include "xaml/controls/selection.h"
#include "xaml/controls/text_input.h"
#include "xaml/window/focus.h"
#include "xaml/window/tab_navigation.h"

namespace {

using namespace controls_test;
using Lines = std::vector<std::string>;

// Two combo boxes 100 x 20 at (10, 10) and (10, 40) with plain faces, their
// items shown to their right; the first holds four, the second two; a
// button below them.
constexpr const char* two_boxes = R"(
<Canvas %ns% x:Name="Root">
  <Canvas.Resources>
    <Style TargetType="ComboBox">
      <Setter Property="Template">
        <Setter.Value>
          <ControlTemplate TargetType="ComboBox">
            <Grid><Border Background="Green"/><Canvas><ItemsPresenter Canvas.Left="110"/></Canvas></Grid>
          </ControlTemplate>
        </Setter.Value>
      </Setter>
    </Style>
  </Canvas.Resources>
  <ComboBox x:Name="A" Canvas.Left="10" Canvas.Top="10" Width="100" Height="20">
    <ComboBoxItem Content="Apple"/><ComboBoxItem Content="Banana"/>
    <ComboBoxItem Content="Blueberry"/><ComboBoxItem Content="Cherry"/>
  </ComboBox>
  <ComboBox x:Name="B" Canvas.Left="10" Canvas.Top="40" Width="100" Height="20">
    <ComboBoxItem Content="One"/><ComboBoxItem Content="Two"/>
  </ComboBox>
  <Button x:Name="Other" Canvas.Left="10" Canvas.Top="70" Width="100" Height="20"/>
</Canvas>)";

// Shows two_boxes in a real window; one EventLog watches both boxes, so log.take() gives their
// openings and closings, named by box, in the order they happened.
class DropDowns : public ControlsTest {
protected:
    void SetUp() override {
        // An open drop-down puts a low-level mouse hook in, which every
        // program's input passes through.
        input_lock_.emplace(tests::DesktopLock::foreground_and_input);
        // The lock is taken before the base set-up and released after the base tear-down, so it
        // spans the window's whole life.
        ControlsTest::SetUp();
        root = view(two_boxes);
        window = show(root);
        a = find(root, "A");
        b = find(root, "B");
        log.watch(a, {"DropDownOpened", "DropDownClosed"});
        log.watch(b, {"DropDownOpened", "DropDownClosed"});
    }
    void TearDown() override {
        // A test may end with a box still open; its tracking is ended and what this posts is
        // pumped before the base tear-down takes the window away.
        controls::end_drop_down_tracking();
        tests::pump_pending();
        ControlsTest::TearDown();
        input_lock_.reset();
    }

    ElementPtr root, a, b;
    HostWindowPtr window;
    EventLog log;

private:
    std::optional<tests::DesktopLock> input_lock_;
};

// Only one drop-down is tracked: opening B closes A first, so A's close is logged between the two
// openings, and after B closes nothing is tracked.
TEST_F(DropDowns, OpeningASecondClosesTheFirstBeforeItOpens) {
    set_open(a, true);
    EXPECT_EQ(controls::tracked_combo_box(), a);
    set_open(b, true);
    EXPECT_EQ(log.take(), (Lines{"A:DropDownOpened", "A:DropDownClosed", "B:DropDownOpened"}));
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(controls::tracked_combo_box(), b);
    set_open(b, false);
    EXPECT_EQ(log.take(), (Lines{"B:DropDownClosed"}));
    EXPECT_FALSE(controls::tracked_drop_down());
}

// Opening adds exactly one hook entry to the window and closing removes it again.
TEST_F(DropDowns, TrackingHoldsTheMouseHookAndTheWindowHookOnlyWhileOpen) {
    const std::size_t hooks_before = window->state()->hooks.size();
    set_open(a, true);
    EXPECT_EQ(window->state()->hooks.size(), hooks_before + 1);
    set_open(a, false);
    EXPECT_EQ(window->state()->hooks.size(), hooks_before);
    // A combo box that went while open: the window's next update ends the
    // tracking.
    set_open(b, true);
    // The fixture's pointer to B is dropped and the log emptied, so nothing but the update below
    // can end the tracking.
    Element::remove_child(root, b);
    b = nullptr;
    log.take();
    HostWindow::update(window);
    EXPECT_FALSE(controls::tracked_drop_down());
    EXPECT_EQ(window->state()->hooks.size(), hooks_before);
}

TEST_F(DropDowns, PressesOutsideCloseAndPressesOnTheBoxDoNot) {
    set_open(a, true);
    // Calls the mouse hook directly with a screen point, pumps so a posted close has run, and
    // tells whether A is still open.
    const auto hook = [&](UINT message, int x, int y) {
        controls::combo_drop_down_mouse_hook(ElementWeak(a), message, x, y);
        tests::pump_pending();
        return is_open(a);
    };
    // The box covers x 10 .. 109 and y 10 .. 29 on the screen.
    EXPECT_TRUE(hook(WM_LBUTTONDOWN, 10, 10));
    EXPECT_TRUE(hook(WM_LBUTTONDOWN, 109, 29));
    // Only presses outside close: a release, the wheel and the X button leave the box open, while
    // left, right, middle and non-client presses close it, and each such case reopens it.
    EXPECT_TRUE(hook(WM_LBUTTONUP, 300, 300)) << "a release outside";
    EXPECT_TRUE(hook(WM_MOUSEWHEEL, 300, 300)) << "the wheel outside";
    EXPECT_TRUE(hook(WM_XBUTTONDOWN, 300, 300));
    EXPECT_FALSE(hook(WM_LBUTTONDOWN, 110, 20)) << "the right edge is outside";
    set_open(a, true);
    EXPECT_FALSE(hook(WM_RBUTTONDOWN, 50, 30)) << "the bottom edge is outside";
    set_open(a, true);
    EXPECT_FALSE(hook(WM_MBUTTONDOWN, 500, 5));
    set_open(a, true);
    EXPECT_FALSE(hook(WM_NCLBUTTONDOWN, 500, 5));

    // Left and top edges are inside, right and bottom are not: 10 + 100 = 110 and 10 + 20 = 30 are
    // the first points outside.
    const struct {
        int x, y;
        bool inside;
    } points[] = {{10, 10, true}, {109, 29, true}, {110, 10, false}, {10, 30, false}, {9, 20, false}, {50, 9, false}};
    for (const auto& p : points)
        EXPECT_EQ(controls::element_contains_screen_point(p.x, p.y, a), p.inside) << p.x << "," << p.y;
    // A new Border that is in no window contains no screen point.
    EXPECT_FALSE(controls::element_contains_screen_point(20, 20, make("Border"))) << "in no window";
}

// A real press of the mouse in another window, seen by the low-level hook.
TEST_F(DropDowns, ARealClickElsewhereOnTheScreenClosesTheDropDown) {
    // A real press on the box at (50, 20) leaves it open and the one on the button at (50, 80)
    // closes it; messages are pumped until then, and the log shows a single open and close.
    set_open(a, true);
    const auto click = [](int x, int y) { tests::send_click(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); };
    click(50, 20);  // on the box
    click(50, 80);  // then on the button below it
    EXPECT_TRUE(tests::pump_until([&] { return !is_open(a); }, 30000));
    EXPECT_EQ(log.take(), (Lines{"A:DropDownOpened", "A:DropDownClosed"}));
    destroy_after_real_clicks(window);
}

// Deactivation, minimising, cancelled mode and entering a size or move close the box; activation,
// restoring and mouse moves do not.
TEST_F(DropDowns, TheWindowClosesItWhenDeactivatedAndAtOnceWhenDestroyed) {
    const struct {
        UINT message;
        WPARAM wparam;
        bool closes;
    } cases[] = {
        {WM_ACTIVATE, WA_INACTIVE, true}, {WM_ACTIVATE, WA_ACTIVE, false}, {WM_SIZE, SIZE_MINIMIZED, true},
        {WM_SIZE, SIZE_RESTORED, false},  {WM_CANCELMODE, 0, true},        {WM_ENTERSIZEMOVE, 0, true},
        {WM_MOUSEMOVE, 0, false},
    };
    for (const auto& c : cases) {
        set_open(a, true);
        // The hook claims none of these messages and closes nothing at once; the close runs only
        // after the pump.
        EXPECT_FALSE(controls::combo_drop_down_window_hook(ElementWeak(a), c.message, c.wparam));
        EXPECT_TRUE(is_open(a)) << c.message << ": the close is posted";
        tests::pump_pending();
        EXPECT_EQ(!is_open(a), c.closes) << c.message << " " << c.wparam;
    }
    set_open(a, true);
    log.take();
    // Destroying the window, unlike the messages above, closes the box without a pump.
    HostWindow::destroy(window);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(log.take(), (Lines{"A:DropDownClosed"}));
}

TEST_F(DropDowns, AHiddenOrDisabledBoxClosesAtItsWindowsNextUpdate) {
    // Each round hides or disables the open box, lets the window update and pumps, then clears the
    // local value for the next round.
    for (const char* property : {"Visibility", "IsEnabled"}) {
        set_open(a, true);
        if (std::string(property) == "Visibility")
            set_local(a, property, Value::enumeration(EnumType::Visibility, 2));
        else
            set_local(a, property, Value::boolean(false));
        settle(window);
        tests::pump_pending();
        EXPECT_FALSE(is_open(a)) << property;
        Element::clear_value(a, property_of(a, property), layer::local);
    }
}

// Opening focuses the selected item, 3 here; setting IsMouseOver on an item moves the focus to it
// only while the box is open.
TEST_F(DropDowns, OpeningFocusesTheSelectedItemAndHoverMovesTheFocus) {
    const ElementList items = controls::ItemsControl::item_containers(a);
    ASSERT_EQ(items.size(), 4u);
    controls::Selector::select_index(a, 3);
    set_open(a, true);
    tests::pump_pending();
    EXPECT_TRUE(Element::get_bool(items[3], PropertyIds::get().ui_element_is_keyboard_focused));
    set_local(items[1], "IsMouseOver", Value::boolean(true));
    tests::pump_pending();
    EXPECT_TRUE(Element::get_bool(items[1], PropertyIds::get().ui_element_is_keyboard_focused));
    // Closed, hovering moves nothing.
    set_open(a, false);
    set_local(items[2], "IsMouseOver", Value::boolean(true));
    tests::pump_pending();
    EXPECT_FALSE(Element::get_bool(items[2], PropertyIds::get().ui_element_is_keyboard_focused));

    // With nothing selected, nothing takes the focus.
    controls::Selector::select_index(b, -1);
    ASSERT_TRUE(focus::set_focus(find(root, "Other")));
    set_open(b, true);
    tests::pump_pending();
    EXPECT_EQ(focus::focused_element(root), find(root, "Other"));
}

TEST_F(DropDowns, KeysOfClosedAndOpenBoxes) {
    const ElementList items = controls::ItemsControl::item_containers(a);
    ASSERT_TRUE(focus::set_focus(a));
    int changes = 0;
    Element::add_handler(a, "SelectionChanged", [&](const ElementPtr&, EventArgs&) { ++changes; });
    controls::Selector::select_index(a, 3);
    changes = 0;
    // Closed: Down on the last item changes nothing and is still handled;
    // the page keys are not the box's.
    EXPECT_EQ(press(window, VK_DOWN), 0);
    EXPECT_EQ(get(a, "SelectedIndex").display(), "3");
    EXPECT_FALSE(controls::handle_drop_down_key(a, controls::KeyInfo{VK_PRIOR}));
    EXPECT_FALSE(controls::handle_drop_down_key(a, controls::KeyInfo{VK_NEXT}));
    press(window, VK_UP);
    EXPECT_EQ(get(a, "SelectedIndex").display(), "2");
    press(window, VK_HOME);
    EXPECT_EQ(get(a, "SelectedIndex").display(), "0");
    // Up moves 3 to 2 and Home 2 to 0: two changes in all, so the Down at the last item raised
    // none.
    EXPECT_EQ(changes, 2);

    // F4 opens; the arrows move the focus, not the selection; Enter selects
    // the focused item and closes.
    press(window, VK_F4);
    ASSERT_TRUE(is_open(a));
    tests::pump_pending();
    ASSERT_TRUE(Element::get_bool(items[0], PropertyIds::get().ui_element_is_keyboard_focused));
    press(window, VK_DOWN);
    press(window, VK_DOWN);
    EXPECT_TRUE(Element::get_bool(items[2], PropertyIds::get().ui_element_is_keyboard_focused));
    EXPECT_EQ(get(a, "SelectedIndex").display(), "0");
    press(window, VK_RETURN);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(get(a, "SelectedIndex").display(), "2");
    EXPECT_EQ(focus::focused_element(root), a);

    // Escape closes; Alt+Down toggles.
    EXPECT_TRUE(controls::handle_drop_down_key(a, controls::KeyInfo{VK_DOWN, true}));
    EXPECT_TRUE(is_open(a));
    press(window, VK_ESCAPE);
    EXPECT_FALSE(is_open(a));
    // Tab closes and lets the navigation go on past the box.
    set_open(a, true);
    tests::pump_pending();
    ElementList stops;
    // The tab stops show which element follows A; the assertion makes sure one does before it is
    // dereferenced.
    focus::collect_tab_stops(root, stops, a);
    const auto after_box = std::find(stops.begin(), stops.end(), a);
    ASSERT_TRUE(after_box != stops.end() && after_box + 1 != stops.end());
    EXPECT_EQ(press(window, VK_TAB), 0);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(focus::focused_element(root), *(after_box + 1));
}

// The type-ahead's clock, moved by the tests.
std::chrono::steady_clock::time_point fake_now;
// fake_now starts at the clock's epoch and only type_after moves it, always forward; it is not
// reset between tests, so they depend only on the gaps between keys.
std::chrono::steady_clock::time_point read_fake_now() { return fake_now; }

class TypeAhead : public DropDowns {
protected:
    // Each test starts with the fake clock in place, the focus on A and Apple selected.
    void SetUp() override {
        DropDowns::SetUp();
        controls::set_type_ahead_clock(&read_fake_now);
        ASSERT_TRUE(focus::set_focus(a));
        controls::Selector::select_index(a, 0);
    }
    void TearDown() override {
        controls::set_type_ahead_clock(nullptr);
        DropDowns::TearDown();
    }
    void type_after(std::chrono::milliseconds pause, const wchar_t* text) {
        fake_now += pause;
        type(window, text);
    }
    std::string selected() const { return shown(a, "SelectionBoxItem"); }

    const std::chrono::milliseconds quick{10};
    // One millisecond past two double-click times: with a double-click time of 500 ms, pause is
    // 1001 ms, while a gap of exactly 1000 ms still continues the prefix.
    const std::chrono::milliseconds pause{2 * GetDoubleClickTime() + 1};
};

// From Apple, each "b" selects the next item starting with B: Banana, Blueberry, then round again
// to Banana.
TEST_F(TypeAhead, RepeatingALetterStepsThroughTheItemsThatStartWithIt) {
    Lines seen;
    for (int i = 0; i < 3; ++i) {
        type_after(quick, L"b");
        seen.push_back(selected());
    }
    EXPECT_EQ(seen, (Lines{"Banana", "Blueberry", "Banana"}));
}

// Quick "b" and "L" make the prefix "bl", matched regardless of case; a gap of exactly two
// double-click times still adds "u"; after pause, "c" starts a new prefix.
TEST_F(TypeAhead, APrefixSelectsAndAPauseStartsANewOne) {
    type_after(quick, L"b");
    type_after(quick, L"L");
    EXPECT_EQ(selected(), "Blueberry");
    type_after(std::chrono::milliseconds(2 * GetDoubleClickTime()), L"u");
    EXPECT_EQ(selected(), "Blueberry") << "within the time-out the prefix goes on";
    type_after(pause, L"c");
    EXPECT_EQ(selected(), "Cherry");
    type_after(pause, L"z");
    EXPECT_EQ(selected(), "Cherry") << "no match changes nothing";
}

// With Banana disabled, "b" skips to Blueberry; with the box disabled, "c" changes nothing.
TEST_F(TypeAhead, DisabledItemsAndDisabledBoxesAreNeverChosen) {
    const ElementList items = controls::ItemsControl::item_containers(a);
    set_local(items[1], "IsEnabled", Value::boolean(false));
    type_after(pause, L"b");
    EXPECT_EQ(selected(), "Blueberry");
    set_local(a, "IsEnabled", Value::boolean(false));
    type_after(pause, L"c");
    EXPECT_EQ(selected(), "Blueberry");
}

// Open, a typed "c" moves the keyboard focus to Cherry while the selection stays on Apple.
TEST_F(TypeAhead, OpenTheMatchTakesTheFocusAndTheSelectionStays) {
    const ElementList items = controls::ItemsControl::item_containers(a);
    set_open(a, true);
    tests::pump_pending();
    type_after(pause, L"c");
    EXPECT_TRUE(Element::get_bool(items[3], PropertyIds::get().ui_element_is_keyboard_focused));
    EXPECT_EQ(get(a, "SelectedIndex").display(), "0");
    // A character typed while the focus is elsewhere reaches the open drop-down.
    ASSERT_TRUE(focus::set_focus(find(root, "Other")));
    type_after(pause, L"a");
    EXPECT_TRUE(Element::get_bool(items[0], PropertyIds::get().ui_element_is_keyboard_focused));
}

// A root PreviewTextInput handler marks "c" handled, so only "d" of "cd" reaches the text box.
TEST_F(TypeAhead, APreviewHandlerKeepsTheCharacterFromTheTextBox) {
    const ElementPtr text_box = make("TextBox");
    Element::add_child(root, text_box);
    ASSERT_TRUE(focus::set_focus(text_box));
    type(window, L"ab");
    EXPECT_EQ(shown(text_box, "Text"), "ab");
    Element::add_handler(root, "PreviewTextInput", [](const ElementPtr&, EventArgs& args) {
        if (args.payload.to_text() == "c") args.handled = true;
    });
    type(window, L"cd");
    EXPECT_EQ(shown(text_box, "Text"), "abd");
    // A disabled text box passes the character on to nobody here.
    set_local(text_box, "IsEnabled", Value::boolean(false));
    // Disabled, the text box takes no character and its text stays the same.
    type(window, L"e");
    EXPECT_EQ(shown(text_box, "Text"), "abd");
}

}  // namespace
