/*
 * Tests how a Track places its decrease repeat button, thumb and increase repeat button. The range
 * comes from the Track's templated parent: Minimum, Maximum, Value, a ScrollBar's ViewportSize,
 * and the control's orientation and direction. The helper ranged builds a control with a Track
 * under it, and the test lays out the control and reads each part's slot back through places.
 * Density is read from the TrackState attachment and is the range covered per unit of thumb
 * travel. Other tests cover the Track hiding itself through the current layer, its measured size,
 * and how track_parts keeps the Track's children equal to its parts.
 */
#include "xaml/layout/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "../styling/apply_support.h"
#include "layout_support.h"
#include "xaml/layout/measure.h"
#include "xaml/types/statics.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Fixture that adds the Track layout rules to the base layout test setup.
class Tracks : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        // Called after the base SetUp, so the rules are installed onto a fixture that is already
        // prepared.
        use_rules({&layout::install_track_rules});
    }
};

// Orientation members as passed to enum_value in these tests.
constexpr std::uint8_t horizontal = 0, vertical = 1;

// A range control with a Track in its template: the Track is the control's
// child and has the control as templated parent; its thumb has the size
// given, its repeat buttons none.
struct Ranged {
    ElementPtr control, track, decrease, increase, thumb;
};

// The range values are set on the control rather than the Track, because the Track reads them from
// its templated parent.
Ranged ranged(std::string_view type, double minimum, double maximum, double value, Size thumb_size) {
    Ranged r{make(type), make("Track"), make("RepeatButton"), make("RepeatButton"), make("Thumb")};
    set(r.control, "RangeBase", "Minimum", Value::number(minimum));
    set(r.control, "RangeBase", "Maximum", Value::number(maximum));
    set(r.control, "RangeBase", "Value", Value::number(value));
    // Both links are set: the control is the Track's parent for layout and its templated parent
    // for the range.
    Element::add_child(r.control, r.track);
    Element::set_templated_parent(r.track, r.control);
    // Only the thumb has a size. The repeat buttons get their length purely from the placement.
    set_size(r.thumb, thumb_size.width, thumb_size.height);
    set(r.track, "Track", "DecreaseRepeatButton", Value::from_element(r.decrease));
    set(r.track, "Track", "IncreaseRepeatButton", Value::from_element(r.increase));
    set(r.track, "Track", "Thumb", Value::from_element(r.thumb));
    return r;
}

// The three slots of a Track's parts. The defaulted == lets EXPECT_EQ compare all three at once.
struct Places {
    Rect decrease, thumb, increase;
    bool operator==(const Places&) const = default;
};

// Lets gtest print a failing Places part by part, using the Rect printer for each slot.
void PrintTo(const Places& p, std::ostream* os) {
    *os << "decrease ";
    PrintTo(p.decrease, os);
    *os << ", thumb ";
    PrintTo(p.thumb, os);
    *os << ", increase ";
    PrintTo(p.increase, os);
}

Places places(const Ranged& r) { return {slot(r.decrease), slot(r.thumb), slot(r.increase)}; }

// Dereferences the attachment without checking it, so every call in these tests comes after a
// layout pass over the Track.
double density(const ElementPtr& track) { return Element::attachment<layout::TrackState>(track)->density; }

// Reads only the current layer, so a Visibility set in any other layer does not show here. Returns
// nullopt when nothing is stored in that layer or what is stored is not a plain value.
std::optional<std::uint8_t> current_visibility(const ElementPtr& track) {
    const auto stored = Element::layer_value(track, prop("UIElement", "Visibility"), layer::current);
    if (!stored || !stored->is_value()) return std::nullopt;
    return stored->value()->enum_member(EnumType::Visibility);
}

TEST_F(Tracks, ASlidersThumbSitsAtItsValue) {
    // Minimum 0, Maximum 10, Value 2, 100 long, a thumb 10 long: 90 to
    // travel, 18 of it before the thumb.
    struct Case {
        std::uint8_t orientation;
        bool reversed;
        Places places;
        const char* what;
    } cases[] = {
        {horizontal, false, {{0, 0, 18, 20}, {18, 0, 10, 20}, {28, 0, 72, 20}}, "left to right"},
        {horizontal, true, {{82, 0, 18, 20}, {72, 0, 10, 20}, {0, 0, 72, 20}}, "right to left"},
        {vertical, false, {{0, 82, 20, 18}, {0, 72, 20, 10}, {0, 0, 20, 72}}, "bottom to top"},
        {vertical, true, {{0, 0, 20, 18}, {0, 18, 20, 10}, {0, 28, 20, 72}}, "top to bottom"},
    };
    for (const Case& c : cases) {
        // The thumb is always 10 long along the Track and 20 across it, whichever orientation is
        // used.
        const Ranged slider = ranged("Slider", 0, 10, 2, c.orientation == vertical ? Size{20, 10} : Size{10, 20});
        set(slider.control, "Slider", "Orientation", enum_value(EnumType::Orientation, c.orientation));
        set(slider.control, "Slider", "IsDirectionReversed", Value::boolean(c.reversed));
        // The Track's own direction counts only outside a Slider.
        set(slider.track, "Track", "IsDirectionReversed", Value::boolean(!c.reversed));
        // The Track is given 100 along its orientation and 20 across it.
        if (c.orientation == vertical) layout::update_layout(slider.control, 20, 100);
        else layout::update_layout(slider.control, 100, 20);
        EXPECT_EQ(places(slider), c.places) << c.what;
        // Ten units of range over 90 of travel.
        EXPECT_DOUBLE_EQ(density(slider.track), 10.0 / 90) << c.what;
    }
}

TEST_F(Tracks, ASliderTemplatesTrackPlacesItsParts) {
    const ElementPtr slider = make("Slider");
    set(slider, "RangeBase", "Maximum", Value::number(10));
    set(slider, "RangeBase", "Value", Value::number(5));
    // The template is built with the slider as templated parent and name scope owner, in the
    // template layer, just as a control template would be.
    ApplyContext context;
    context.templated_parent = slider;
    context.name_scope_owner = slider;
    context.layer = layer::template_value;
    apply::build_element(parse_view(R"(<Border %ns% Padding="5,0">
  <Track x:Name="PART_Track">
    <Track.DecreaseRepeatButton><RepeatButton x:Name="Down"/></Track.DecreaseRepeatButton>
    <Track.Thumb><Thumb x:Name="Thumb" Width="10"/></Track.Thumb>
    <Track.IncreaseRepeatButton><RepeatButton x:Name="Up"/></Track.IncreaseRepeatButton>
  </Track>
</Border>)"),
                         slider, context);
    // Building the markup must report no diagnostics, or the placements below would be
    // meaningless.
    ASSERT_EQ(taken_diagnostics(), std::vector<std::string>{});
    // The Border's Padding of 5 on each side leaves the Track 100 of the 110. A Value of 5 out of
    // 10 puts 45 of the 90 of travel before the thumb.
    layout::update_layout(slider, 110, 20);
    const ElementPtr track = Element::lookup_name(slider, "PART_Track");
    ASSERT_TRUE(track);
    // The children come out as decrease, increase, thumb, which is not the order they were written
    // in the markup.
    EXPECT_EQ(Element::children(track), (ElementList{Element::lookup_name(slider, "Down"),
                                                     Element::lookup_name(slider, "Up"),
                                                     Element::lookup_name(slider, "Thumb")}));
    EXPECT_EQ(slot(Element::lookup_name(slider, "Down")), (Rect{0, 0, 45, 20}));
    EXPECT_EQ(slot(Element::lookup_name(slider, "Thumb")), (Rect{45, 0, 10, 20}));
    EXPECT_EQ(slot(Element::lookup_name(slider, "Up")), (Rect{55, 0, 45, 20}));
    EXPECT_DOUBLE_EQ(density(track), 10.0 / 90);
    // A single update_layout call leaves the slider both measured and arranged.
    EXPECT_TRUE(Element::layout(slider)->measure_valid && Element::layout(slider)->arrange_valid);
}

TEST_F(Tracks, ASlidersValueOutsideItsRangeIsKeptAtTheEnds) {
    struct Case {
        double minimum, maximum, value;
        double decrease;
        double density;
    } cases[] = {
        {0, 10, 5, 45, 10.0 / 90},
        {0, 10, 20, 90, 10.0 / 90},
        {0, 10, -3, 0, 10.0 / 90},
        {0, 10, nan_value, 90, 10.0 / 90},
        {4, 4, 4, 0, 0},          // nothing to travel: the thumb at the start
        {10, 0, 5, 0, 0},         // a Maximum below the Minimum counts as equal
    };
    for (const Case& c : cases) {
        const Ranged slider = ranged("Slider", c.minimum, c.maximum, c.value, {10, 20});
        layout::update_layout(slider.control, 100, 20);
        EXPECT_EQ(slot(slider.decrease), (Rect{0, 0, c.decrease, 20})) << c.value;
        EXPECT_EQ(slot(slider.thumb), (Rect{c.decrease, 0, 10, 20})) << c.value;
        EXPECT_EQ(slot(slider.increase), (Rect{c.decrease + 10, 0, 90 - c.decrease, 20})) << c.value;
        EXPECT_DOUBLE_EQ(density(slider.track), c.density) << c.value;
    }
    // A thumb longer than the Track fills it and cannot travel.
    const Ranged full = ranged("Slider", 0, 10, 5, {150, 20});
    layout::update_layout(full.control, 100, 20);
    // The 150-long thumb is cut to the Track's 100 and placed at the start.
    EXPECT_EQ(slot(full.thumb), (Rect{0, 0, 100, 20}));
    // Density is NaN when the thumb cannot travel at all, whereas an empty range with travel left
    // gives 0 in the table above.
    EXPECT_TRUE(std::isnan(density(full.track)));
}

TEST_F(Tracks, AReversedVerticalScrollBarsThumbShowsTheVisibleShare) {
    // ScrollBar Orientation is never set here, yet the Track lays out vertically, as the 17 by 300
    // size and the vertical placements show.
    const Ranged bar = ranged("ScrollBar", 0, 100, 25, {17, 17});
    set(bar.control, "ScrollBar", "ViewportSize", Value::number(50));
    set(bar.track, "Track", "IsDirectionReversed", Value::boolean(true));
    layout::update_layout(bar.control, 17, 300);
    // 50 of 150 is visible: the thumb is a third of 300, and a quarter of
    // the 200 left to travel lies above it.
    EXPECT_EQ(places(bar), (Places{{0, 0, 17, 50}, {0, 50, 17, 100}, {0, 150, 17, 150}}));
    EXPECT_DOUBLE_EQ(density(bar.track), 100.0 / 200);

    // Not reversed, the minimum is at the bottom.
    set(bar.track, "Track", "IsDirectionReversed", Value::boolean(false));
    layout::update_layout(bar.control, 17, 300);
    // Counted from the bottom instead, the decrease button starts at 300 - 50 = 250.
    EXPECT_EQ(places(bar), (Places{{0, 250, 17, 50}, {0, 150, 17, 100}, {0, 0, 17, 150}}));
}

TEST_F(Tracks, AScrollBarsThumbIsNeverShorterThanHalfAnArrowButton) {
    const auto metric = statics::scroll_bar_metric("HorizontalScrollBarButtonWidth");
    ASSERT_TRUE(metric && metric->as_number());
    // Half of the arrow button width from the scroll bar metrics, rounded down, is the shortest
    // thumb the test expects.
    const double shortest = std::floor(*metric->as_number() * 0.5);
    ASSERT_GT(shortest, 0);

    // A Value at the Maximum with a ViewportSize of 0 would give a zero-length thumb at the far
    // end. The thumb is raised to the shortest length, and the increase button is left 0 wide at
    // 300.
    const Ranged bar = ranged("ScrollBar", 0, 100, 100, {17, 17});
    set(bar.control, "ScrollBar", "Orientation", enum_value(EnumType::Orientation, horizontal));
    set(bar.control, "ScrollBar", "ViewportSize", Value::number(0));
    layout::update_layout(bar.control, 300, 17);
    EXPECT_EQ(places(bar), (Places{{0, 0, 300 - shortest, 17}, {300 - shortest, 0, shortest, 17}, {300, 0, 0, 17}}));
    EXPECT_DOUBLE_EQ(density(bar.track), 100 / (300 - shortest));

    // Where even that does not fit, the Track hides.
    layout::update_layout(bar.control, shortest - 1, 17);
    EXPECT_EQ(current_visibility(bar.track), 1);  // Hidden
}

TEST_F(Tracks, AScrollBarTrackHidesWhileThereIsNothingToScroll) {
    // A ViewportSize of 100 over a range of 100 gives a thumb half of the 200. A Value of 0 puts
    // that thumb at the bottom, from 100 to 200.
    const Ranged bar = ranged("ScrollBar", 0, 100, 0, {17, 17});
    set(bar.control, "ScrollBar", "ViewportSize", Value::number(100));
    layout::update_layout(bar.control, 17, 200);
    const Places shown = places(bar);
    EXPECT_EQ(shown.thumb, (Rect{0, 100, 17, 100}));  // not reversed: the minimum at the bottom
    // While there is range to scroll, the Track stores no Visibility of its own in the current
    // layer.
    EXPECT_EQ(current_visibility(bar.track), std::nullopt);

    set(bar.control, "RangeBase", "Maximum", Value::number(0));
    Element::invalidate_arrange(bar.track);  // the controls re-arrange the Track on a range change
    layout::update_layout(bar.control, 17, 200);
    EXPECT_EQ(current_visibility(bar.track), 1);  // Hidden
    EXPECT_TRUE(std::isnan(density(bar.track)));
    EXPECT_EQ(places(bar), shown);  // the parts keep their places

    // A Visibility from markup shows through once there is range again.
    set(bar.track, "UIElement", "Visibility", enum_value(EnumType::Visibility, 0));
    set(bar.control, "RangeBase", "Maximum", Value::number(300));
    Element::invalidate_arrange(bar.track);
    layout::update_layout(bar.control, 17, 200);
    EXPECT_EQ(current_visibility(bar.track), std::nullopt);
    EXPECT_EQ(Element::get_value(bar.track, prop("UIElement", "Visibility")).enum_member(EnumType::Visibility), 0);
    // The thumb is 100 / (300 + 100) of 200, which is 50. A Value of 0 puts it at the bottom, from
    // 150 to 200.
    EXPECT_EQ(slot(bar.thumb), (Rect{0, 150, 17, 50}));
}

TEST_F(Tracks, AScrollBarsTrackWantsNoLengthAlongItsOrientation) {
    // Measuring a ScrollBar's Track asks for nothing along its orientation and the thumb's size
    // across it.
    const Ranged bar = ranged("ScrollBar", 0, 10, 0, {20, 17});
    set(bar.control, "ScrollBar", "Orientation", enum_value(EnumType::Orientation, horizontal));
    EXPECT_EQ(layout::measure(bar.track, 100, 100), (Size{0, 17}));
    const Ranged vertical_bar = ranged("ScrollBar", 0, 10, 0, {17, 20});
    EXPECT_EQ(layout::measure(vertical_bar.track, 100, 100), (Size{17, 0}));
    const Ranged slider = ranged("Slider", 0, 10, 0, {20, 17});
    // A Slider's Track asks for the thumb's full size in both directions.
    EXPECT_EQ(layout::measure(slider.track, 100, 100), (Size{20, 17}));
    // The repeat buttons are measured with nothing.
    EXPECT_EQ(Element::layout(slider.decrease)->last_available, (Size{0, 0}));
    EXPECT_EQ(Element::layout(slider.increase)->last_available, (Size{0, 0}));
}

TEST_F(Tracks, ATrackOutsideARangeControlShowsZeroToOne) {
    // A Track with no templated parent, so it shows the range 0 to 1 with the Value at 0.
    const ElementPtr track = make("Track");
    const ElementPtr thumb = sized(10, 20);
    set(track, "Track", "Thumb", Value::from_element(thumb));
    // The Track's own range properties are not read.
    set(track, "Track", "Value", Value::number(1));
    layout::update_layout(track, 100, 20);
    EXPECT_EQ(slot(thumb), (Rect{0, 0, 10, 20}));
    // One unit of range over 90 of travel.
    EXPECT_DOUBLE_EQ(density(track), 1.0 / 90);
    set(track, "Track", "IsDirectionReversed", Value::boolean(true));
    layout::update_layout(track, 100, 20);
    // Reversed, a Value of 0 sits at the right end.
    EXPECT_EQ(slot(thumb), (Rect{90, 0, 10, 20}));

    // A ProgressBar is a range control too: its Track reads it.
    const Ranged progress = ranged("ProgressBar", 0, 10, 10, {10, 20});
    layout::update_layout(progress.control, 100, 20);
    // A Value equal to the Maximum puts the thumb at the far end.
    EXPECT_EQ(slot(progress.thumb), (Rect{90, 0, 10, 20}));
}

TEST_F(Tracks, TheTracksChildrenAreItsPartsInOrder) {
    const Ranged slider = ranged("Slider", 0, 10, 0, {10, 20});
    const ElementPtr stray = make("Border");
    // A Border that is not a part, plus the thumb, are inserted ahead of the parts. track_parts
    // must remove the Border and move the thumb back to last.
    Element::insert_child(slider.track, 0, stray);
    Element::insert_child(slider.track, 0, slider.thumb);
    const layout::TrackParts parts = layout::track_parts(slider.track);
    EXPECT_EQ(parts.thumb, slider.thumb);
    EXPECT_EQ(Element::children(slider.track), (ElementList{slider.decrease, slider.increase, slider.thumb}));
    // The stray child is detached completely, not merely moved somewhere else in the Track.
    EXPECT_EQ(Element::parent(stray), nullptr);

    // A part that is taken away leaves; one that is not an element is none.
    set(slider.track, "Track", "DecreaseRepeatButton", Value::null());
    set(slider.track, "Track", "Thumb", Value::string("Thumb"));
    // A null value removes the decrease part, and a string value gives no thumb. Both leave the
    // Track's children.
    const layout::TrackParts fewer = layout::track_parts(slider.track);
    EXPECT_EQ(fewer.decrease, nullptr);
    EXPECT_EQ(fewer.thumb, nullptr);
    EXPECT_EQ(Element::children(slider.track), (ElementList{slider.increase}));

    // Parts already in place are left alone: no layout is asked for.
    layout::update_layout(slider.control, 100, 20);
    layout::track_parts(slider.track);
    EXPECT_TRUE(Element::layout(slider.track)->measure_valid);
}

TEST_F(Tracks, AListViewIsFoundAboveThroughLogicalParents) {
    // The chain is built parent first, so chain_of[0] is the ListView at the top.
    const ElementList chain_of = chain({"ListView", "Border", "StackPanel"});
    const ElementPtr owned = make("GridViewRowPresenter");
    // owned is linked only through a logical parent, so the search must follow logical parents
    // upward.
    Element::set_logical_parent(owned, chain_of[2]);
    EXPECT_EQ(layout::find_list_view(owned), chain_of[0]);
    EXPECT_EQ(layout::find_list_view(chain_of[1]), chain_of[0]);
    // The element itself does not count.
    EXPECT_EQ(layout::find_list_view(chain_of[0]), nullptr);
}

}  // namespace
