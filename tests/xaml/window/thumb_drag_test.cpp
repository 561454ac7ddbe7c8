// Thumb drags: a Slider's thumb following posted mouse messages, the
// direction rules of vertical and reversed ranges, snapping, scroll-bar
// thumbs inside and outside a ScrollViewer, column grippers, the drag
// events; and the wheel scrolling a ScrollViewer.

#include "xaml/window/thumb_drag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../styling/apply_support.h"
#include "window_support.h"
#include "xaml/layout/grid.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/layout/track.h"
#include "xaml/types/statics.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Members of Orientation, handed to enum_value.
constexpr std::uint8_t horizontal = 0, vertical = 1;

// Stand-ins for the range controls' rules, recording what the drag asks.
struct Ranges {
    // Every value handed to clamp, recorded before clamping so the tests can check the raw drag
    // result.
    static inline std::vector<double> clamped;  // the values handed to the clamp
    static inline std::vector<std::string> calls;

    // Clamps into [Minimum, max(Maximum, Minimum)], so an inverted range collapses onto Minimum.
    // For example, 43.75 with 0..16 gives 16.
    static double clamp(const ElementPtr& range, double value) {
        clamped.push_back(value);
        const double lo = Element::get_f64(range, PropertyIds::get().range_base_minimum);
        const double hi = std::fmax(Element::get_f64(range, PropertyIds::get().range_base_maximum), lo);
        return std::fmin(std::fmax(value, lo), hi);
    }
    static double snap(const ElementPtr& slider, double value) {
        // Rounds to whole numbers when snapping is on. std::round sends halves away from zero, so
        // 8.5 becomes 9.
        return Element::get_bool(slider, PropertyIds::get().slider_is_snap_to_tick_enabled) ? std::round(value) : value;
    }
    static void set_value(const ElementPtr& range, double value) {
        // Records the call, stores Value at the current layer, and invalidates the arrange of the
        // control's children so the Track places the thumb anew in the next layout pass.
        calls.push_back(Element::fmt_display(range) + " value " + fmt(value));
        Element::set_current_value(range, PropertyIds::get().range_base_value, Value::number(value));
        for (const ElementPtr& track : Element::children(range)) Element::invalidate_arrange(track);
    }
    static void scroll(const ElementPtr& viewer, bool vertically, double offset) {
        // Only records the call: the viewer's offset is not changed, which is why a ScrollBar's
        // own Value stays put.
        calls.push_back(Element::fmt_display(viewer) + (vertically ? " vertical " : " horizontal ") + fmt(offset));
    }
    // std::to_string gives six decimals, and trailing zeros and a bare dot are cut, so 10.000000
    // prints 10 and 8.500000 prints 8.5.
    static std::string fmt(double v) {
        std::string text = std::to_string(v);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }
};

// A range control whose template is a Track holding a thumb (a green face
// makes it hit) of that size.
struct Ranged {
    ElementPtr control, track, thumb;
};

// The Track is the control's child named PART_Track, with the control as its templated parent. The
// thumb is attached only through Track.Thumb. A zero thumb width leaves the thumb unsized so the
// Track sizes it, and the green Border gives the thumb something to hit.
Ranged ranged(const ElementPtr& control, double minimum, double maximum, double value, Size thumb_size) {
    Ranged r{control, named("Track", "PART_Track"), named("Thumb", "thumb")};
    set(control, "RangeBase", "Minimum", Value::number(minimum));
    set(control, "RangeBase", "Maximum", Value::number(maximum));
    set(control, "RangeBase", "Value", Value::number(value));
    Element::add_child(control, r.track);
    Element::set_templated_parent(r.track, control);
    if (thumb_size.width > 0) set_size(r.thumb, thumb_size.width, thumb_size.height);
    const ElementPtr face = make("Border");
    set(face, "Border", "Background", solid(green_colour));
    Element::add_child(r.thumb, face);
    set(r.track, "Track", "Thumb", Value::from_element(r.thumb));
    return r;
}

class ThumbDrags : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Track, grid and scroll layout rules are needed for the thumb slots, the column headers
        // and the ScrollViewer below.
        use_rules({&layout::install_track_rules, &layout::install_grid_rules, &layout::install_scroll_rules});
        host::install_drags();
        // Sends range clamping, snapping, value setting and scrolling to Ranges, whose logs are
        // cleared next so each test starts empty.
        change_hooks([](host::Hooks& h) {
            h.range_clamp = &Ranges::clamp;
            h.snap_to_tick = &Ranges::snap;
            h.set_range_value = &Ranges::set_value;
            h.set_scroll_offset = &Ranges::scroll;
        });
        Ranges::clamped.clear();
        Ranges::calls.clear();
    }

    struct Scene {
        ElementPtr root;
        Ranged slider;
        HostWindowPtr window;
    };
    // A Slider on a canvas in a window: Minimum 0, Maximum 16, 74 long with a
    // thumb 10 long, so 64 to travel and a quarter of a value per unit;
    // Value 8 puts the thumb at 32 in the Slider, 42 in the window.
    Scene slider_in_window() {
        const ElementPtr root = make("Canvas");
        const Ranged slider = ranged(put(root, "Slider", 10, 10, 74, 20), 0, 16, 8, {10, 20});
        const HostWindowPtr window = open(root);
        place_window(window, 0, 0, 200, 60);
        // One settle lays the scene out so the thumb starts at 32.
        settle(window);
        return {root, slider, window};
    }
};

double value_of(const ElementPtr& range) { return Element::get_f64(range, PropertyIds::get().range_base_value); }
bool dragging(const ElementPtr& thumb) { return Element::get_bool(thumb, PropertyIds::get().thumb_is_dragging); }

using Lines = std::vector<std::string>;

// Drag events as "<event> <x>,<y>" (position 0 for the direct ones).
struct DragLog {
    Lines lines;
    // DragStarted and DragCompleted are watched on the thumb itself, and DragDelta on the
    // ancestor, so the log shows DragDelta reaching there.
    void watch(const ElementPtr& thumb, const ElementPtr& above) {
        for (const char* direct : {"DragStarted", "DragCompleted"})
            Element::add_handler(thumb, direct,
                                 [this](const ElementPtr&, EventArgs& args) { lines.push_back(*args.name); });
        Element::add_handler(above, "DragDelta", [this](const ElementPtr&, EventArgs& args) {
            lines.push_back(*args.name + " " + Ranges::fmt(args.x) + "," + Ranges::fmt(args.y));
        });
    }
    // Returns the lines so far and empties the log.
    Lines take() { return std::exchange(lines, {}); }
};

TEST_F(ThumbDrags, ASlidersThumbFollowsPostedMouseMessages) {
    const auto [root, slider, window] = slider_in_window();
    // (Value 8 / range 16) × 64 travel = 32.
    ASSERT_EQ(slot(slider.thumb).x, 32);
    DragLog log;
    log.watch(slider.thumb, root);
    // Messages go through the queue with PostMessageW and are then pumped and laid out, rather
    // than sent directly. MK_LBUTTON is set on every message except the release.
    const auto post = [&](UINT message, double x, double y) {
        PostMessageW(window->hwnd(), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, client_point(window, x, y));
        tests::pump_pending();
        settle(window);
    };

    // 47 is the thumb's middle: 10 + 32 + 5.
    post(WM_LBUTTONDOWN, 47, 20);
    EXPECT_EQ(log.take(), Lines{"DragStarted"});
    EXPECT_TRUE(dragging(slider.thumb));
    EXPECT_EQ(GetCapture(), window->hwnd());
    ASSERT_TRUE(window->state()->capture);
    EXPECT_EQ(window->state()->capture->lock(), slider.thumb);

    post(WM_MOUSEMOVE, 55, 20);
    // 8 units right gives Value 8 + 8 × 0.25 = 10, and the thumb moves to 40.
    EXPECT_EQ(log.take(), Lines{"DragDelta 8,0"});
    EXPECT_EQ(value_of(slider.control), 10);
    EXPECT_EQ(slot(slider.thumb).x, 40) << "the thumb followed after the layout pass";

    // The delta counts from the thumb's new place, the value from the press.
    post(WM_MOUSEMOVE, 63, 25);
    // The delta runs from 55 to 63 and from 20 to 25. The value counts from the press at 47: 8 +
    // 16 × 0.25 = 12.
    EXPECT_EQ(log.take(), Lines{"DragDelta 8,5"});
    EXPECT_EQ(value_of(slider.control), 12);

    post(WM_MOUSEMOVE, 190, 20);
    EXPECT_EQ(log.take(), Lines{"DragDelta 127,0"});
    // The delta 127 is 190 − 63. The unclamped value is 8 + 143 × 0.25 = 43.75, which is clamped
    // to 16.
    EXPECT_EQ(Ranges::clamped.back(), 8 + (190 - 47) * 0.25);
    EXPECT_EQ(value_of(slider.control), 16);

    post(WM_LBUTTONUP, 190, 20);
    EXPECT_EQ(log.take(), Lines{"DragCompleted"});
    EXPECT_FALSE(dragging(slider.thumb));
    // The drag flag is cleared from the current layer, not merely set to false.
    EXPECT_EQ(Element::layer_value(slider.thumb, PropertyIds::get().thumb_is_dragging, layer::current), std::nullopt);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(window->state()->capture);

    post(WM_MOUSEMOVE, 20, 20);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(value_of(slider.control), 16);
    // Each move reached set_range_value once, and the move after the release did not.
    EXPECT_EQ(Ranges::calls, (Lines{"Slider value 10", "Slider value 12", "Slider value 16"}));
}

TEST_F(ThumbDrags, VerticalAndReversedRangesTurnThePointersWayIntoTheValue) {
    // Outside any window: the drag runs without a capture. Minimum 0,
    // Maximum 16, Value 8, 74 long, thumb 10: a quarter per unit.
    struct Case {
        std::uint8_t orientation;
        bool reversed;
        bool snapping;
        double dx, dy;
        std::vector<double> set;
        const char* what;
    } cases[] = {
        {horizontal, false, false, 8, 3, {10}, "right increases"},
        {horizontal, true, false, 8, 0, {6}, "reversed: right decreases"},
        {vertical, false, false, 0, -8, {10}, "up increases"},
        {vertical, true, false, 0, 8, {10}, "reversed: down increases"},
        {vertical, false, false, 20, 0, {}, "across a vertical track: no change"},
        {horizontal, false, false, 64, 0, {16}, "the whole travel is the whole range"},
        {horizontal, false, true, 1, 0, {}, "snapped back to the tick: no change"},
        {horizontal, false, true, 2, 0, {9}, "snapped to the next tick"},
    };
    // Each case builds a Slider with no window, so there is no capture; a vertical one is 20 × 74
    // with a 20 × 10 thumb. Under snapping, 1 unit gives 8.25, which rounds to the current 8 and
    // sets nothing, while 2 units give 8.5, which rounds to 9.
    for (const Case& c : cases) {
        Ranges::calls.clear();
        Ranges::clamped.clear();
        const bool up = c.orientation == vertical;
        const Ranged slider = ranged(make("Slider"), 0, 16, 8, up ? Size{20, 10} : Size{10, 20});
        set(slider.control, "Slider", "Orientation", enum_value(EnumType::Orientation, c.orientation));
        set(slider.control, "Slider", "IsDirectionReversed", Value::boolean(c.reversed));
        set(slider.control, "Slider", "IsSnapToTickEnabled", Value::boolean(c.snapping));
        layout::update_layout(slider.control, up ? 20 : 74, up ? 74 : 20);
        const Rect thumb = slot(slider.thumb);
        // The press is 5 units into the thumb, at its centre in both orientations.
        const double x = thumb.x + 5, y = thumb.y + 5;

        host::start_thumb_drag(slider.thumb, x, y);
        EXPECT_TRUE(dragging(slider.thumb)) << c.what;
        host::drag_mouse_move(slider.thumb, x + c.dx, y + c.dy);
        std::vector<double> set;
        // Takes the number after the last space of each recorded call.
        for (const std::string& call : Ranges::calls) set.push_back(std::stod(call.substr(call.rfind(' ') + 1)));
        EXPECT_EQ(set, c.set) << c.what;
        host::end_thumb_drag(slider.thumb);
        EXPECT_FALSE(dragging(slider.thumb)) << c.what;
    }
    // Before clamping, a drag over the whole travel moved the value by the
    // whole range.
    Ranges::clamped.clear();
    const Ranged slider = ranged(make("Slider"), 0, 16, 8, {10, 20});
    layout::update_layout(slider.control, 74, 20);
    host::start_thumb_drag(slider.thumb, 37, 10);
    host::drag_mouse_move(slider.thumb, 37 + 64, 10);
    // 64 units × 0.25 = 16, added to 8, gives 24 before the clamp caps it at 16.
    EXPECT_EQ(Ranges::clamped, std::vector<double>{24});
    EXPECT_EQ(value_of(slider.control), 16);
}

TEST_F(ThumbDrags, AScrollBarsThumbMovesItsScrollViewerOrElseItsOwnValue) {
    // Vertical and reversed, Minimum 0, Maximum 100, ViewportSize 50, Value
    // 25, 300 long: a thumb 100 long at 50, half a value per unit.
    ElementList viewers;  // templated parents are weak links: the test keeps them
    // Each bar is 300 long with range 0..100 and viewport 50, so the thumb is 300 × 50 / 150 = 100
    // long. That leaves 200 units of travel for 100 of value, and Value 25 places the thumb at 50.
    // A vertical bar's Track is reversed, so dragging down increases the value. Only in_viewer
    // makes the viewer the bar's templated parent.
    const auto bar = [&](bool in_viewer, std::uint8_t orientation) {
        // viewers holds on to each viewer, since the templated-parent link alone does not keep it
        // alive.
        const ElementPtr viewer = viewers.emplace_back(make("ScrollViewer"));
        const Ranged r = ranged(make("ScrollBar"), 0, 100, 25, {0, 0});
        Element::add_child(viewer, r.control);
        if (in_viewer) Element::set_templated_parent(r.control, viewer);
        set(r.control, "ScrollBar", "Orientation", enum_value(EnumType::Orientation, orientation));
        set(r.control, "ScrollBar", "ViewportSize", Value::number(50));
        set(r.track, "Track", "IsDirectionReversed", Value::boolean(orientation == vertical));
        if (orientation == vertical) layout::update_layout(viewer, 17, 300);
        else layout::update_layout(viewer, 300, 17);
        return r;
    };
    const Ranged in_viewer = bar(true, vertical);
    ASSERT_EQ(slot(in_viewer.thumb), (Rect{0, 50, 17, 100}));
    host::start_thumb_drag(in_viewer.thumb, 8, 100);
    // 20 units down gives 25 + 10 = 35.
    host::drag_mouse_move(in_viewer.thumb, 8, 120);
    host::drag_mouse_move(in_viewer.thumb, 12, 120);
    // A move far above the track clamps the offset to 0.
    host::drag_mouse_move(in_viewer.thumb, 12, -500);
    EXPECT_EQ(Ranges::calls, (Lines{"ScrollViewer vertical 35", "ScrollViewer vertical 35", "ScrollViewer vertical 0"}))
        << "the offset is set on every move, also when it did not change";
    EXPECT_EQ(value_of(in_viewer.control), 25) << "the bar's value follows the viewer, not the drag";

    Ranges::calls.clear();
    const Ranged across = bar(true, horizontal);
    host::start_thumb_drag(across.thumb, 100, 8);
    host::drag_mouse_move(across.thumb, 110, 8);
    // Horizontal and not reversed: 10 units right gives 25 + 5 = 30.
    EXPECT_EQ(Ranges::calls, Lines{"ScrollViewer horizontal 30"});

    Ranges::calls.clear();
    const Ranged alone = bar(false, vertical);
    host::start_thumb_drag(alone.thumb, 8, 100);
    host::drag_mouse_move(alone.thumb, 8, 120);
    // With no templated ScrollViewer, the same drag sets the bar's own value instead.
    EXPECT_EQ(Ranges::calls, Lines{"ScrollBar value 35"});
}

TEST_F(ThumbDrags, AThumbAsLongAsItsTrackIgnoresMovesAcrossIt) {
    // A Track only as long as the shortest thumb: the thumb fills it, and a
    // unit of travel is worth an infinite part of the range. A move across
    // the Track covers no distance along it and must not send the offset to
    // the minimum.
    const auto metric = statics::scroll_bar_metric("VerticalScrollBarButtonHeight");
    ASSERT_TRUE(metric && metric->as_number());
    // Half the button-height metric, floored, is the shortest thumb, and the Track is made exactly
    // that long, which leaves no travel.
    const double shortest = std::floor(*metric->as_number() * 0.5);
    const ElementPtr viewer = make("ScrollViewer");
    const Ranged bar = ranged(make("ScrollBar"), 0, 100, 25, {0, 0});
    Element::add_child(viewer, bar.control);
    Element::set_templated_parent(bar.control, viewer);
    set(bar.control, "ScrollBar", "Orientation", enum_value(EnumType::Orientation, vertical));
    set(bar.control, "ScrollBar", "ViewportSize", Value::number(50));
    layout::update_layout(viewer, 17, shortest);
    // With no travel, the value per unit is infinite.
    ASSERT_EQ(Element::attachment<layout::TrackState>(bar.track)->density, std::numeric_limits<double>::infinity());
    host::start_thumb_drag(bar.thumb, 8, 2);
    host::drag_mouse_move(bar.thumb, 12, 2);
    host::drag_mouse_move(bar.thumb, 12, 3);
    // A sideways move sets 25, leaving the offset unchanged, while one unit along the bar drives
    // the offset straight to the minimum, 0.
    EXPECT_EQ(Ranges::calls, (Lines{"ScrollViewer vertical 25", "ScrollViewer vertical 0"}))
        << "across: no change; along: the whole range at once";
}

TEST_F(ThumbDrags, AColumnGripperSetsTheColumnsWidthNeverBelowZero) {
    ElementList headers;  // templated parents are weak links: the test keeps them
    // Each header gets a gripper Thumb with the header as its templated parent, and a
    // GridViewColumn through the Column property. Laying the header out at 80 gives the width the
    // drag starts from.
    const auto header_with = [&](std::string_view gripper_name) {
        const ElementPtr header = headers.emplace_back(make("GridViewColumnHeader"));
        const ElementPtr gripper = named("Thumb", gripper_name);
        Element::add_child(header, gripper);
        Element::set_templated_parent(gripper, header);
        const ElementPtr column = make("GridViewColumn");
        set(header, "GridViewColumnHeader", "Column", Value::from_element(column));
        layout::update_layout(header, 80, 20);
        return std::pair{gripper, column};
    };
    const PropertyId width = PropertyIds::get().grid_view_column_width;
    const auto local_width = [&](const ElementPtr& column) -> std::optional<double> {
        const auto stored = Element::layer_value(column, width, layer::local);
        if (!stored || !stored->value()) return std::nullopt;
        return stored->value()->as_double();
    };

    const auto [gripper, column] = header_with("PART_HeaderGripper");
    host::start_thumb_drag(gripper, 100, 5);
    host::drag_mouse_move(gripper, 130, 5);
    // The starting width 80 plus 30 units right gives 110.
    EXPECT_EQ(local_width(column), 110);
    host::drag_mouse_move(gripper, 0, 5);
    // 80 − 100 = −20, which is raised to 0.
    EXPECT_EQ(local_width(column), 0) << "dragged left beyond the column's start";
    host::end_thumb_drag(gripper);
    EXPECT_EQ(local_width(column), 0) << "the width stays as a local value";

    const auto [other, untouched] = header_with("Other");
    host::start_thumb_drag(other, 100, 5);
    host::drag_mouse_move(other, 130, 5);
    // A Thumb not named PART_HeaderGripper leaves the column's width unset.
    EXPECT_EQ(local_width(untouched), std::nullopt);
}

TEST_F(ThumbDrags, LosingTheCaptureEndsTheDragAndAStillPointerRaisesNothing) {
    const auto [root, slider, window] = slider_in_window();
    DragLog log;
    log.watch(slider.thumb, root);
    mouse(window, WM_LBUTTONDOWN, 47, 20);
    // A move to the press point is no movement, so there is no DragDelta and no value is set.
    mouse(window, WM_MOUSEMOVE, 47, 20);
    EXPECT_EQ(log.take(), Lines{"DragStarted"}) << "no movement: no DragDelta";
    EXPECT_TRUE(Ranges::calls.empty());

    const HostWindowPtr other = open(make("Canvas"));
    // When another window takes the capture, the drag ends with DragCompleted.
    SetCapture(other->hwnd());
    EXPECT_EQ(log.take(), Lines{"DragCompleted"});
    EXPECT_FALSE(dragging(slider.thumb));
    ReleaseCapture();
    mouse(window, WM_LBUTTONUP, 47, 20);
    // The later release finds no drag, so there is no second DragCompleted.
    EXPECT_TRUE(log.take().empty()) << "a thumb that is not dragging completes nothing";
}

// A ScrollViewer in the usual template: the presenter beside a vertical bar.
struct Viewer {
    ElementPtr sv, presenter, content;
};

// Builds the template at the template layer with the ScrollViewer as templated parent and
// name-scope owner. Presenter can then be found by name on the viewer, and the bar's Visibility
// follows ComputedVerticalScrollBarVisibility. The green content is then placed in the presenter.
Viewer viewer_on(const ElementPtr& canvas, double w, double h, Size content) {
    Viewer v{put(canvas, "ScrollViewer", 0, 0, w, h), nullptr, sized(content.width, content.height)};
    set(v.sv, "ScrollViewer", "VerticalScrollBarVisibility", enum_value(EnumType::ScrollBarVisibility, 1));  // Auto
    set(v.content, "Border", "Background", solid(green_colour));
    ApplyContext context;
    context.templated_parent = v.sv;
    context.name_scope_owner = v.sv;
    context.layer = layer::template_value;
    apply::build_element(parse_view(R"(<Grid %ns%>
  <Grid.ColumnDefinitions><ColumnDefinition/><ColumnDefinition Width="Auto"/></Grid.ColumnDefinitions>
  <ScrollContentPresenter x:Name="Presenter"/>
  <ScrollBar Grid.Column="1" Width="17" Visibility="{TemplateBinding ComputedVerticalScrollBarVisibility}"/>
</Grid>)"),
                         v.sv, context);
    // Any diagnostic raised while building the template fails the test here.
    EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
    v.presenter = Element::lookup_name(v.sv, "Presenter");
    Element::add_child(v.presenter, v.content);
    return v;
}

TEST_F(ThumbDrags, TheWheelScrollsAScrollViewer48ANotchWithinItsScrollableHeight) {
    const ElementPtr root = make("Canvas");
    const Viewer v = viewer_on(root, 120, 200, {100, 300});
    const HostWindowPtr window = open(root);
    // The window sits at 100, 100 in screen coordinates, so the wheel's point 150, 150 falls
    // inside it, over the viewer.
    place_window(window, 100, 100, 120, 200);
    settle(window);
    const auto offset = [&] { return Element::get_f64(v.sv, PropertyIds::get().scroll_viewer_vertical_offset); };
    ASSERT_EQ(Element::get_value(v.sv, PropertyIds::get().scroll_viewer_computed_vertical_scroll_bar_visibility)
                  .enum_member(EnumType::Visibility),
              0)
        << "300 high content in 200 shows the bar";
    ASSERT_EQ(offset(), 0);
    const auto wheel = [&](int delta) {
        // The wheel delta goes in the high word of wParam, where WM_MOUSEWHEEL carries it.
        send(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), MAKELPARAM(150, 150));
        settle(window);
    };

    wheel(-240);
    // −240 is two notches down, so 2 × 48 = 96, and the content moves up by the same amount.
    EXPECT_EQ(offset(), 96);
    EXPECT_EQ(slot(v.content).y, -96);
    wheel(-240);
    // 192 would pass the ScrollableHeight of 300 content − 200 viewport = 100, so the offset stops
    // at 100.
    EXPECT_EQ(offset(), 100) << "clamped to the scrollable height";
    EXPECT_EQ(Element::get_f64(v.sv, prop("ScrollViewer", "ScrollableHeight")), 100);
    wheel(120);
    // One notch up from 100 gives 100 − 48 = 52.
    EXPECT_EQ(offset(), 52);
}

}  // namespace
