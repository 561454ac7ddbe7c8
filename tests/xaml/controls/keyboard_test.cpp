// Keys in real windows: the preview and bubbling key events, buttons,
// sliders, tab items, list items with their page movement, tab switching,
// combo box keys, and the navigation keys with the focus cues.

#include "xaml/controls/keyboard.h"

#include <gtest/gtest.h>

#include "controls_support.h"
#include "xaml/controls/selection.h"
#include "xaml/window/focus.h"

namespace {

using namespace controls_test;
using controls::KeyInfo;
using Lines = std::vector<std::string>;

using Keys = ControlsTest;

// Builds a KeyInfo with its fields in the order key, Alt, Ctrl, Shift; held gives Ctrl and Shift,
// and Alt comes separately.
KeyInfo key(UINT code, Modifiers held = Modifiers{}, bool alt = false) {
    return KeyInfo{static_cast<std::uint16_t>(code), alt, held.ctrl, held.shift};
}

// Gives the focused element's name, its display form when it has no name, or "none" when nothing
// is focused.
std::string focused_name(const ElementPtr& root) {
    const ElementPtr e = focus::focused_element(root);
    const SharedText name = e ? Element::name(e) : nullptr;
    return name ? *name : e ? Element::fmt_display(e) : "none";
}

constexpr const char* buttons = R"(
<StackPanel %ns% x:Name="Root">
  <Button x:Name="First" Height="20"/>
  <Button x:Name="Second" Height="20"/>
</StackPanel>)";

// The root's preview handler takes Return, so handle_key reports it handled and the log shows only
// the root's PreviewKeyDown: no tunnelling to First, no bubbling and no click.
TEST_F(Keys, APreviewHandlerThatTakesTheKeyStopsEverythingElse) {
    const ElementPtr root = view(buttons);
    const HostWindowPtr window = show(root);
    const ElementPtr first = find(root, "First");
    ASSERT_TRUE(focus::set_focus(first));
    EventLog log;
    log.watch(root, {"PreviewKeyDown", "KeyDown", "PreviewKeyUp", "KeyUp", "Click"});
    log.watch(first, {"PreviewKeyDown", "KeyDown", "KeyUp", "Click"});
    Element::add_handler(root, "PreviewKeyDown", [](const ElementPtr&, EventArgs& args) {
        const auto info = args.payload.downcast_object<KeyInfo>();
        if (info && info->key == VK_RETURN) args.handled = true;
    });
    // The last argument of handle_key is true for a press and false for a release, as the Space
    // cases in the next test show.
    EXPECT_TRUE(controls::handle_key(root, key(VK_RETURN), true));
    EXPECT_EQ(log.take(), (Lines{"Root:PreviewKeyDown"}));
    // Another key tunnels and bubbles the whole way; Ctrl+Space means
    // nothing to a button.
    Lines seen;
    // Records the modifiers seen on First's KeyDown; 32 is the code of VK_SPACE.
    Element::add_handler(first, "KeyDown", [&](const ElementPtr&, EventArgs& args) {
        const auto info = args.payload.downcast_object<KeyInfo>();
        seen.push_back(fmt::format("ctrl {} shift {} key {}", args.ctrl, args.shift, info ? info->key : 0));
    });
    // Ctrl+Space goes down from the root to First and back up again, handled by nobody, so the
    // button is never pressed.
    EXPECT_FALSE(controls::handle_key(root, key(VK_SPACE, ctrl), true));
    EXPECT_EQ(log.take(), (Lines{"Root:PreviewKeyDown", "First:PreviewKeyDown", "First:KeyDown", "Root:KeyDown"}));
    EXPECT_EQ(seen, (Lines{"ctrl true shift false key 32"}));
    EXPECT_FALSE(is_pressed(first));
}

TEST_F(Keys, SpacePressesAndReleaseClicksEnterClicksAtOnce) {
    const ElementPtr root = view(buttons);
    const HostWindowPtr window = show(root);
    const ElementPtr first = find(root, "First");
    ASSERT_TRUE(focus::set_focus(first));
    int clicks = 0;
    Element::add_handler(first, "Click", [&](const ElementPtr&, EventArgs&) { ++clicks; });

    // Space on a press only presses the button; the click comes with the release, and a second
    // release with no press before it is not handled and clicks nothing.
    EXPECT_TRUE(controls::handle_key(root, key(VK_SPACE), true));
    EXPECT_TRUE(is_pressed(first));
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(controls::handle_key(root, key(VK_SPACE), false));
    EXPECT_FALSE(is_pressed(first));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(controls::handle_key(root, key(VK_SPACE), false)) << "a release without the press";
    EXPECT_EQ(clicks, 1);

    // Alt+Space neither presses nor is handled, while Return and Ctrl+Return each click on the
    // press alone, bringing the count to 3.
    EXPECT_FALSE(controls::handle_key(root, key(VK_SPACE, {}, true), true)) << "Alt+Space does not press";
    EXPECT_FALSE(is_pressed(first));
    EXPECT_TRUE(controls::handle_key(root, key(VK_RETURN), true));
    EXPECT_TRUE(controls::handle_key(root, key(VK_RETURN, ctrl), true));
    EXPECT_EQ(clicks, 3);
    // Through the window as well.
    EXPECT_EQ(press(window, VK_RETURN), 0);
    EXPECT_EQ(clicks, 4);
}

TEST_F(Keys, TabTurnsTheFocusCuesOnAndMovesTheFocus) {
    const ElementPtr root = view(buttons);
    const HostWindowPtr window = show(root);
    ASSERT_FALSE(Element::shows_focus_cues(root));
    // The first Tab turns the focus cues on and, with nothing focused yet, focuses First;
    // Shift+Tab goes back.
    EXPECT_EQ(press(window, VK_TAB), 0);
    EXPECT_TRUE(Element::shows_focus_cues(root));
    EXPECT_EQ(focused_name(root), "First");
    press(window, VK_TAB);
    EXPECT_EQ(focused_name(root), "Second");
    press(window, VK_TAB, shift);
    EXPECT_EQ(focused_name(root), "First");
    EXPECT_FALSE(controls::handle_key(root, key(VK_TAB, ctrl), true)) << "Ctrl+Tab outside a tab control";

    // With the cues off, the Alt key alone is not handled yet turns them back on; Alt+Q is not
    // handled since nothing has Q as its access key.
    focus::set_focus_cues(root, false);
    EXPECT_FALSE(controls::handle_key(root, key(VK_MENU, {}, true), true)) << "the Alt key goes on";
    EXPECT_TRUE(Element::shows_focus_cues(root));
    EXPECT_FALSE(controls::handle_key(root, key('Q', {}, true), true)) << "no access key Q";
}

TEST_F(Keys, SliderKeysStepSetAndFollowTheDirection) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <Slider x:Name="Slider" Minimum="0" Maximum="10" SmallChange="1" LargeChange="3" Value="5" Height="20"/>
</StackPanel>)");
    const HostWindowPtr window = show(root);
    const ElementPtr slider = find(root, "Slider");
    ASSERT_TRUE(focus::set_focus(slider));
    // Page keys move by LargeChange (3), arrows by SmallChange (1), Home and End go to Minimum and
    // Maximum; reversed, Up and Left go the other way while Page Up still adds 3; Page Down from 1
    // would give -2 and stops at 0.
    const struct Case {
        UINT key;
        bool reversed;
        double from, to;
    } cases[] = {
        {VK_PRIOR, false, 5, 8}, {VK_NEXT, false, 5, 2},  {VK_END, false, 5, 10}, {VK_HOME, false, 5, 0},
        {VK_UP, false, 5, 6},    {VK_RIGHT, false, 5, 6}, {VK_LEFT, false, 5, 4}, {VK_DOWN, false, 5, 4},
        {VK_UP, true, 5, 4},     {VK_LEFT, true, 5, 6},   {VK_PRIOR, true, 5, 8}, {VK_NEXT, false, 1, 0},
    };
    for (const Case& c : cases) {
        set_local(slider, "IsDirectionReversed", Value::boolean(c.reversed));
        set_local(slider, "Value", Value::number(c.from));
        EXPECT_EQ(press(window, c.key), 0) << c.key;
        EXPECT_EQ(number(slider, "Value"), c.to) << c.key << (c.reversed ? " reversed" : "");
    }
    // A letter key means nothing to a slider.
    EXPECT_FALSE(controls::handle_key(root, key('K'), true));
}

TEST_F(Keys, TabItemsWrapAndListItemsDoNot) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <TabControl x:Name="Tabs">
    <TabItem x:Name="T0" Header="0"/><TabItem x:Name="T1" Header="1"/><TabItem x:Name="T2" Header="2"/>
  </TabControl>
  <ListBox x:Name="List"><ListBoxItem x:Name="L0"/><ListBoxItem x:Name="L1"/><ListBoxItem x:Name="L2"/></ListBox>
</StackPanel>)");
    const HostWindowPtr window = show(root);
    // Tab items wrap at both ends, T2 Right to T0 and T0 Left to T2, while list items stop at the
    // ends; in both, the selection follows the focus.
    const struct Case {
        const char* from;
        UINT key;
        const char* focused;
        int index;
    } cases[] = {
        {"T2", VK_RIGHT, "T0", 0}, {"T0", VK_LEFT, "T2", 2}, {"T1", VK_DOWN, "T2", 2}, {"T1", VK_UP, "T0", 0},
        {"T0", VK_END, "T2", 2},   {"T2", VK_HOME, "T0", 0}, {"L0", VK_UP, "L0", 0},   {"L2", VK_DOWN, "L2", 2},
        {"L0", VK_DOWN, "L1", 1},  {"L1", VK_END, "L2", 2},  {"L2", VK_HOME, "L0", 0},
    };
    for (const Case& c : cases) {
        const ElementPtr from = find(root, c.from);
        const ElementPtr owner = Element::items_owner(from);
        ASSERT_TRUE(owner) << c.from;
        // c.from[1] - '0' is the digit in the name, as T2 gives 2; that item is selected first so
        // the selection matches the focus before the key.
        controls::Selector::select_index(owner, c.from[1] - '0');
        ASSERT_TRUE(focus::set_focus(from)) << c.from;
        EXPECT_EQ(press(window, c.key), 0) << c.from;
        EXPECT_EQ(focused_name(root), c.focused) << c.from;
        EXPECT_EQ(get(owner, "SelectedIndex").display(), std::to_string(c.index)) << c.from;
    }
    // On a list item, Left and Right are not the list's.
    ASSERT_TRUE(focus::set_focus(find(root, "L1")));
    // Left and Right pass through a list item unhandled.
    EXPECT_FALSE(controls::handle_key(root, key(VK_LEFT), true));
}

TEST_F(Keys, CtrlTabSwitchesTheTabAroundTheFocusWithoutMovingIt) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <TabControl x:Name="Tabs">
    <TabItem x:Name="T0" Header="0"><Button x:Name="Inside"/></TabItem>
    <TabItem x:Name="T1" Header="1"/><TabItem x:Name="T2" Header="2"/>
  </TabControl>
</StackPanel>)");
    const HostWindowPtr window = show(root);
    const ElementPtr tabs = find(root, "Tabs");
    const ElementPtr inside = find(root, "Inside");
    // Ctrl+Tab and Ctrl+Page Down select the next tab, Ctrl+Shift+Tab and Ctrl+Page Up the
    // previous one, wrapping at both ends (2 to 0, 0 to 2), while the focus stays on the button
    // inside.
    const struct Case {
        UINT key;
        Modifiers held;
        int from, to;
    } cases[] = {
        {VK_TAB, ctrl, 0, 1},   {VK_TAB, ctrl_shift, 0, 2}, {VK_NEXT, ctrl, 2, 0},
        {VK_PRIOR, ctrl, 0, 2}, {VK_TAB, ctrl, 2, 0},
    };
    for (const Case& c : cases) {
        controls::Selector::select_index(tabs, c.from);
        ASSERT_TRUE(focus::set_focus(inside));
        EXPECT_TRUE(controls::handle_key(root, key(c.key, c.held), true));
        EXPECT_EQ(get(tabs, "SelectedIndex").display(), std::to_string(c.to)) << c.key << " from " << c.from;
        EXPECT_EQ(focused_name(root), "Inside");
    }
    // On a tab item, Ctrl+Tab is nobody's.
    ASSERT_TRUE(focus::set_focus(find(root, "T1")));
    // With the focus on a tab item itself, Ctrl+Tab is not handled.
    EXPECT_FALSE(controls::handle_key(root, key(VK_TAB, ctrl), true));
}

// Ten list items 20 high in a viewport 100 high (five show).
class PagedList : public ControlsTest {
protected:
    // Each test starts with the list filled from ten strings and laid out, so all ten item
    // containers exist.
    void SetUp() override {
        ControlsTest::SetUp();
        root = view(std::string(list_item_canvas) + R"(
  <ListBox x:Name="List" Width="100" Height="100">
    <ListBox.Template>
      <ControlTemplate TargetType="ListBox">
        <ScrollViewer x:Name="Viewer">
          <ScrollViewer.Template>
            <ControlTemplate TargetType="ScrollViewer"><ScrollContentPresenter x:Name="Presenter"/></ControlTemplate>
          </ScrollViewer.Template>
          <ItemsPresenter/>
        </ScrollViewer>
      </ControlTemplate>
    </ListBox.Template>
  </ListBox>
</Canvas>)");
        window = show(root);
        list = find(root, "List");
        set_local(list, "ItemsSource", strings({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        settle(window);
        containers = controls::ItemsControl::item_containers(list);
        ASSERT_EQ(containers.size(), 10u);
    }

    ElementPtr root, list;
    HostWindowPtr window;
    ElementList containers;
};

// At the top, items 0 to 4 show; Page Down goes to the last item that shows (0 or 2 to 4), from
// that item a page further (4 to 8), stopping at the last item (8 to 9); Page Up goes likewise to
// the first item that shows.
TEST_F(PagedList, PageKeysGoToTheViewportsLastItemThenAPageFurther) {
    const struct Case {
        std::size_t from;
        bool down;
        std::size_t to;
    } cases[] = {
        {0, true, 4}, {4, true, 8}, {2, true, 4}, {8, true, 9}, {9, true, 9},
        {4, false, 0}, {0, false, 0}, {2, false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(controls::page_item_index(containers, 10, c.from, c.down), c.to) << c.from;
    // Out of range, or with no presenter: the ends.
    EXPECT_EQ(controls::page_item_index(containers, 10, 10, true), 9u);
    EXPECT_EQ(controls::page_item_index({}, 0, 0, true), 0u);
    EXPECT_EQ(controls::page_item_index(containers, 10, 12, false), 0u);

    // Scrolled to the end, Page Up from the first item that shows whole goes
    // a page back.
    ASSERT_TRUE(focus::set_focus(containers[9]));
    settle(window);
    EXPECT_EQ(number(find(list, "Viewer"), "VerticalOffset"), 100) << dump(root);
    EXPECT_EQ(controls::page_item_index(containers, 10, 5, false), 1u);
    EXPECT_EQ(controls::page_item_index(containers, 10, 8, false), 5u);

    // Through the keys: the focus and the selection follow.
    ASSERT_TRUE(focus::set_focus(containers[0]));
    settle(window);
    EXPECT_EQ(press(window, VK_NEXT), 0);
    EXPECT_EQ(get(list, "SelectedIndex").display(), "4");
    EXPECT_TRUE(Element::get_bool(containers[4], PropertyIds::get().ui_element_is_keyboard_focused));
}

}  // namespace
