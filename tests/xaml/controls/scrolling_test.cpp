// Scrolling from code and by the wheel in real windows: offsets requested
// and clamped by the next arrange, and elements brought into view.

#include "xaml/controls/scrolling.h"

#include <gtest/gtest.h>

#include "controls_support.h"

namespace {

using namespace controls_test;

using Scrolling = ControlsTest;

// A scroll viewer 100 x 120 at (10, 10) over a column of rows: A to D 50
// high each, Tall 200 high, then E 50 high (450 in all).
constexpr const char* column_view = R"(
<Canvas %ns%>
  <ScrollViewer x:Name="Viewer" Canvas.Left="10" Canvas.Top="10" Width="100" Height="120">
    <ScrollViewer.Template>
      <ControlTemplate TargetType="ScrollViewer"><ScrollContentPresenter x:Name="Presenter"/></ControlTemplate>
    </ScrollViewer.Template>
    <StackPanel>
      <Border x:Name="A" Height="50" Background="Green"/>
      <Border x:Name="B" Height="50" Background="Green"/>
      <Border x:Name="C" Height="50" Background="Green"/>
      <Border x:Name="D" Height="50" Background="Green"/>
      <Border x:Name="Tall" Height="200" Background="Green"/>
      <Border x:Name="E" Height="50" Background="Green"/>
    </StackPanel>
  </ScrollViewer>
  <Border x:Name="Outside" Canvas.Left="150" Width="10" Height="10"/>
</Canvas>)";

// Reads the offset kept in the presenter's ScrollState, which is the last one asked for; before
// the next arrange it can lie outside the content, while VerticalOffset is only updated by the
// arrange.
double requested(const ElementPtr& viewer) {
    return Element::attachment<layout::ScrollState>(part(viewer, "Presenter"))->offset.y;
}

TEST_F(Scrolling, BringingIntoViewScrollsAsLittleAsItCan) {
    const ElementPtr root = view(column_view);
    const HostWindowPtr window = show(root);
    const ElementPtr viewer = find(root, "Viewer");
    // The content is 450 high in a 120-high view, so offsets run from 0 to 330. A row already
    // wholly in view leaves the offset alone (B from 0, C from 30). C (100..150) from 0 needs 150
    // - 120 = 30 and E (400..450) needs 330, while A from 300 goes back to 0. Tall (200..400) is
    // taller than the view: from 0 or 150 it ends at 400 - 120 = 280, from 250 or 300 at its top,
    // 200. Outside is not inside the viewer, so the offset stays 0.
    const struct Case {
        double from;
        const char* element;
        double to;
    } cases[] = {
        {0, "B", 0},       {30, "C", 30},  {0, "C", 30},   {0, "Tall", 280}, {300, "Tall", 200},
        {150, "Tall", 280}, {250, "Tall", 200}, {300, "A", 0}, {0, "E", 330}, {0, "Outside", 0},
    };
    for (const Case& c : cases) {
        controls::set_scroll_offset(viewer, true, c.from);
        // Arranging the starting offset first makes bring_into_view measure against the view as it
        // is shown.
        settle(window);
        controls::bring_into_view(find(root, c.element));
        // The request is made at once; the second settle shows the arrange keeps it, since every
        // expected offset lies within 0..330.
        EXPECT_EQ(requested(viewer), c.to) << c.element << " from " << c.from;
        settle(window);
        EXPECT_EQ(number(viewer, "VerticalOffset"), c.to) << c.element << " from " << c.from;
    }
}

TEST_F(Scrolling, RequestsBeyondTheContentAreKeptUntilTheArrangeLimitsThem) {
    const ElementPtr root = view(column_view);
    const HostWindowPtr window = show(root);
    const ElementPtr viewer = find(root, "Viewer");
    // -40 is held as asked and then limited to 0, 1000 is limited to 450 - 120 = 330, and 100 is
    // within the range and stays.
    for (const auto& [offset, shown_offset] : {std::pair{-40.0, 0.0}, {1000.0, 330.0}, {100.0, 100.0}}) {
        controls::set_scroll_offset(viewer, true, offset);
        EXPECT_EQ(requested(viewer), offset);
        settle(window);
        EXPECT_EQ(requested(viewer), shown_offset);
        EXPECT_EQ(number(viewer, "VerticalOffset"), shown_offset);
        // A's slot inside the panel stays at 0 and only its offset from the viewer moves, so
        // scrolling shifts the presented content as a whole.
        EXPECT_EQ(slot(find(root, "A")).y, 0);
        EXPECT_EQ(Element::offset_in_ancestor(find(root, "A"), viewer)->y, -shown_offset);
    }
    // The horizontal offset is the other one; here nothing is wider.
    controls::set_scroll_offset(viewer, false, 20);
    settle(window);
    // The StackPanel is no wider than the viewer, so the horizontal range is empty and 20 is
    // limited to 0; the vertical offset from the last case stays 100.
    EXPECT_EQ(number(viewer, "HorizontalOffset"), 0);
    EXPECT_EQ(number(viewer, "VerticalOffset"), 100);
    // Without a presenter nothing happens.
    controls::set_scroll_offset(find(root, "A"), true, 10);
}

TEST_F(Scrolling, TheWheelScrollsTheViewerUnderThePointer) {
    const ElementPtr root = view(column_view);
    const HostWindowPtr window = show(root);
    const ElementPtr viewer = find(root, "Viewer");
    // The point (50, 50) lies inside the viewer at (10, 10)..(110, 130). A delta of -120 scrolls
    // down by 48; +240 asks for twice that upwards, 96, which the arrange limits at 0.
    send(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), client_point(window, 50, 50));
    settle(window);
    EXPECT_EQ(number(viewer, "VerticalOffset"), 48);
    send(window, WM_MOUSEWHEEL, MAKEWPARAM(0, 240), client_point(window, 50, 50));
    settle(window);
    EXPECT_EQ(number(viewer, "VerticalOffset"), 0);
}

}  // namespace
