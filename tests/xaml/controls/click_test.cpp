// Clicks in real windows: toggle buttons cycling with their events and a
// two-way bound source, the bubbling "Click", and the built-in commands of
// scroll viewer and slider templates.

#include "xaml/controls/click.h"

#include <gtest/gtest.h>

#include "controls_support.h"
#include "xaml/controls/scrolling.h"

namespace {

using namespace controls_test;
using Lines = std::vector<std::string>;

// The fixture adds one helper that builds and shows the scroll viewer scene.
class Clicks : public ControlsTest {
protected:
    // Bundles what the scroll tests destructure: the root, its window, the viewer and the PageDown
    // button inside the viewer's bar.
    struct Scrolled {
        ElementPtr root;
        HostWindowPtr window;
        ElementPtr viewer, page_down;
    };
    // The view below with scroll bar page buttons, shown.
    Scrolled show_scrolled();
};

// A check box and two radio buttons of one group, each a green face.
constexpr const char* toggles = R"(
<Canvas %ns% x:Name="Root">
  <Canvas.Resources>
    <ControlTemplate x:Key="Face"><Border Background="Green"/></ControlTemplate>
  </Canvas.Resources>
  <CheckBox x:Name="Box" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="10" Width="40" Height="20"
            IsChecked="{x:Null}" IsThreeState="True"/>
  <RadioButton x:Name="First" Template="{StaticResource Face}" GroupName="G" Canvas.Left="10" Canvas.Top="40"
               Width="40" Height="20" IsChecked="True"/>
  <RadioButton x:Name="Second" Template="{StaticResource Face}" GroupName="G" Canvas.Left="60" Canvas.Top="40"
               Width="40" Height="20"/>
</Canvas>)";

// Box starts indeterminate, and (20, 20) is its centre. The cycle goes to checked, then unchecked,
// then checked again, and never returns to indeterminate. Click bubbles to Root after Box's own
// events. Checked never reaches Root's log, so Checked does not bubble here.
TEST_F(Clicks, ACheckBoxCyclesFromIndeterminateThroughCheckedAndUnchecked) {
    const ElementPtr root = view(toggles);
    const HostWindowPtr window = show(root);
    const ElementPtr box = find(root, "Box");
    EventLog log;
    log.watch(box, {"Checked", "Unchecked", "Indeterminate", "Click"});
    log.watch(root, {"Checked", "Click"});
    Lines states;
    for (int i = 0; i < 3; ++i) {
        click_at(window, 20, 20);
        states.push_back(shown(box, "IsChecked"));
    }
    EXPECT_EQ(states, (Lines{"True", "False", "True"}));
    EXPECT_EQ(log.take(), (Lines{"Box:Checked", "Box:Click", "Root:Click", "Box:Unchecked", "Box:Click",
                                 "Root:Click", "Box:Checked", "Box:Click", "Root:Click"}));
}

// (20, 50) falls on First and (70, 50) on Second. Clicking a checked radio button unchecks it
// without checking Second. Checking Second later raises no event on First, which is already
// unchecked.
TEST_F(Clicks, ACheckedRadioButtonUnchecksItselfAndLeavesItsGroupAlone) {
    const ElementPtr root = view(toggles);
    const HostWindowPtr window = show(root);
    EventLog log;
    log.watch(find(root, "First"), {"Checked", "Unchecked"});
    log.watch(find(root, "Second"), {"Checked", "Unchecked"});
    click_at(window, 20, 50);
    EXPECT_EQ(log.take(), (Lines{"First:Unchecked"}));
    click_at(window, 70, 50);
    EXPECT_EQ(log.take(), (Lines{"Second:Checked"}));
    EXPECT_EQ(shown(find(root, "First"), "IsChecked"), "False");
    EXPECT_EQ(shown(find(root, "Second"), "IsChecked"), "True");
}

// Each handler reads On from the bag at the moment the event runs. The source already holds the
// new value for both Checked/Unchecked and Click.
TEST_F(Clicks, ATwoWayBoundCheckBoxUpdatesItsSourceBeforeItsEvents) {
    const ElementPtr root = view(R"(
<Canvas %ns%>
  <CheckBox x:Name="Box" Canvas.Left="10" Canvas.Top="10" Width="40" Height="20"
            IsChecked="{Binding On, Mode=TwoWay}">
    <CheckBox.Template><ControlTemplate><Border Background="Green"/></ControlTemplate></CheckBox.Template>
  </CheckBox>
</Canvas>)");
    // The source starts false, so the first click checks the box and the second unchecks it.
    const auto bag = bag_of({{"On", Value::boolean(false)}});
    set_data_context(root, bag);
    const HostWindowPtr window = show(root);
    const ElementPtr box = find(root, "Box");
    Lines seen;
    for (const char* event : {"Checked", "Unchecked", "Click"})
        Element::add_handler(box, event, [&, event](const ElementPtr&, EventArgs&) {
            seen.push_back(std::string(event) + " with source " + bag->get("On")->display());
        });
    click_at(window, 20, 20);
    click_at(window, 20, 20);
    EXPECT_EQ(seen, (Lines{"Checked with source true", "Click with source true", "Unchecked with source false",
                           "Click with source false"}));
}

}  // namespace

namespace {

// A scroll viewer 100 x 120 at (10, 10) whose vertical scroll bar (20 wide)
// holds page buttons above and below its thumb; its content is 1000 high.
const std::string scrolled = std::string(R"(
<Canvas %ns% x:Name="Root">
  <ScrollViewer x:Name="Viewer" Canvas.Left="10" Canvas.Top="10" Width="100" Height="120">
    <ScrollViewer.Template>
      <ControlTemplate TargetType="ScrollViewer">
        <Grid>
          <Grid.ColumnDefinitions><ColumnDefinition/><ColumnDefinition Width="20"/></Grid.ColumnDefinitions>
          <ScrollContentPresenter x:Name="Presenter"/>
          <ScrollBar x:Name="Bar" Grid.Column="1" Maximum="{TemplateBinding ScrollableHeight}"
                     ViewportSize="{TemplateBinding ViewportHeight}" Value="{TemplateBinding VerticalOffset}">
            <ScrollBar.Template>
              <ControlTemplate TargetType="ScrollBar">
)") + track_markup(R"(IsDirectionReversed="True")", "PageUp", "ScrollBar.PageUpCommand", "PageDown",
                                         "ScrollBar.PageDownCommand", "") +
                            R"(
              </ControlTemplate>
            </ScrollBar.Template>
          </ScrollBar>
        </Grid>
      </ControlTemplate>
    </ScrollViewer.Template>
    <Border Width="80" Height="1000" Background="Green"/>
  </ScrollViewer>
</Canvas>)";

Clicks::Scrolled Clicks::show_scrolled() {
    Scrolled shown_view;
    shown_view.root = view(scrolled);
    shown_view.window = show(shown_view.root);
    shown_view.viewer = find(shown_view.root, "Viewer");
    // PageDown is not in the scene itself; it is reached as a part of Bar's template, which sits
    // inside the viewer's template.
    shown_view.page_down = part(part(shown_view.viewer, "Bar"), "PageDown");
    return shown_view;
}

// Reads the viewer's current offset as a number.
double vertical_offset(const ElementPtr& viewer) { return number(viewer, "VerticalOffset"); }

// The PageDown handler marks Click handled, and the root handler fails the test if Click still
// bubbles to it. So handling stops bubbling but not the scroll.
TEST_F(Clicks, APageButtonScrollsByTheViewportEvenWhenItsClickIsHandled) {
    const Scrolled shown_view = show_scrolled();
    const auto& [root, window, viewer, page_down] = shown_view;
    int clicks = 0;
    Element::add_handler(page_down, "Click", [&](const ElementPtr&, EventArgs& args) {
        ++clicks;
        args.handled = true;
    });
    Element::add_handler(root, "Click", [&](const ElementPtr&, EventArgs&) { ADD_FAILURE() << "not handled"; });
    // The viewport is 100 wide minus the 20-wide bar column, which gives 80 x 120.
    ASSERT_EQ(controls::ScrollViewer::viewport_size(viewer), (Size{80, 120})) << dump(root);

    // Pressed with the mouse below the thumb, twice.
    click_at(window, 100, 120);
    settle(window);
    // The window point (100, 120) is (90, 110) inside the viewer, which is in the bar column below
    // the thumb. Each page adds the viewport height: 0 to 120, then 240.
    EXPECT_EQ(vertical_offset(viewer), 120);
    click_at(window, 100, 120);
    settle(window);
    EXPECT_EQ(vertical_offset(viewer), 240);
    EXPECT_EQ(clicks, 2);

    // Near the end the request goes past it; the arrange keeps the offset
    // within the content and writes the limit back.
    controls::set_scroll_offset(viewer, true, 800);
    controls::click(page_down);
    // Starting at 800, a page asks for 800 + 120 = 920, which is stored at once before layout. The
    // content allows at most 1000 - 120 = 880, and settling clamps both the offset and the stored
    // state to that value.
    EXPECT_EQ(Element::attachment<layout::ScrollState>(part(viewer, "Presenter"))->offset.y, 920);
    settle(window);
    EXPECT_EQ(vertical_offset(viewer), 880);
    EXPECT_EQ(Element::attachment<layout::ScrollState>(part(viewer, "Presenter"))->offset.y, 880);
}

// From offset 200, the four exact command texts move by a page (120) or by a line (16): 320, 80,
// 216 and 184. Any other text, a different case, a non-string value or a command for another
// direction or control leaves 200. Click is still raised for every case.
TEST_F(Clicks, OnlyTheExactCommandTextsScroll) {
    const Scrolled shown_view = show_scrolled();
    const auto& [root, window, viewer, button] = shown_view;
    int clicks = 0;
    Element::add_handler(root, "Click", [&](const ElementPtr&, EventArgs&) { ++clicks; });
    const struct Case {
        Value command;
        double offset;
    } cases[] = {
        {Value::string("ScrollBar.PageDownCommand"), 320}, {Value::string("ScrollBar.PageUpCommand"), 80},
        {Value::string("ScrollBar.LineDownCommand"), 216}, {Value::string("ScrollBar.LineUpCommand"), 184},
        {Value::string("scrollbar.pagedowncommand"), 200}, {Value::string("ScrollBar.PageDown"), 200},
        {Value::string("ScrollBar.LineRightCommand"), 200}, {Value::string("Slider.IncreaseLarge"), 200},
        {Value::from_element(make("Border")), 200},
    };
    for (const Case& c : cases) {
        // Each case starts from the same settled offset of 200, so a previous case cannot carry
        // over.
        controls::set_scroll_offset(viewer, true, 200);
        settle(window);
        set_local(button, "Command", c.command);
        controls::click(button);
        settle(window);
        EXPECT_EQ(vertical_offset(viewer), c.offset) << c.command.display();
    }
    EXPECT_EQ(clicks, static_cast<int>(std::size(cases)));
}

}  // namespace
