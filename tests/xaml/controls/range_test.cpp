// Range controls: limiting, snapping, stepping and setting the value, the
// slider commands of a template clicked in a real window, and a scroll
// bar that has nothing to scroll.

#include "xaml/controls/range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "controls_support.h"
#include "xaml/window/thumb_drag.h"
#include "xaml/controls/click.h"
#include "xaml/controls/keyboard.h"

namespace {

using namespace controls_test;
using Lines = std::vector<std::string>;

using Ranges = ControlsTest;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A slider from 0 to 10 snapping to whole ticks, at 3, 200 x 20 at
// (10, 10): a page button left of its thumb (10 wide) steps down by
// LargeChange, one right of it up by SmallChange.
const std::string slider_view = std::string(R"(
<Canvas %ns% x:Name="Root">
  <Slider x:Name="Slider" Canvas.Left="10" Canvas.Top="10" Width="200" Height="20" Minimum="0" Maximum="10"
          TickFrequency="1" IsSnapToTickEnabled="True" Value="3" SmallChange="0.1" LargeChange="1">
    <Slider.Template>
      <ControlTemplate TargetType="Slider">
)") + track_markup("", "Down", "Slider.DecreaseLarge", "Up", "Slider.IncreaseSmall", R"(Width="10")") +
                              R"(
      </ControlTemplate>
    </Slider.Template>
  </Slider>
</Canvas>)";

// "old->new" for each ValueChanged that reached the element.
struct ValueChanges {
    Lines seen;
    void watch(const ElementPtr& element) {
        Element::add_handler(element, "ValueChanged", [this](const ElementPtr&, EventArgs& args) {
            const auto values = args.payload.downcast_object<controls::ValueChangedValues>();
            seen.push_back(values ? fmt::format("{}->{}", values->old_value, values->new_value) : "no payload");
        });
    }
    Lines take() { return std::exchange(seen, {}); }
};

TEST_F(Ranges, ASnappingSliderStepsAWholeTickAndNothingAtItsMaximum) {
    const ElementPtr root = view(slider_view);
    const HostWindowPtr window = show(root);
    const ElementPtr slider = find(root, "Slider");
    ValueChanges changes;
    changes.watch(root);

    // +0.1 snaps back to 3, so the value moves on to the next tick.
    click_at(window, 160, 20);
    EXPECT_EQ(number(slider, "Value"), 4);
    EXPECT_EQ(changes.take(), (Lines{"3->4"}));
    // The thumb moved: the left page button reaches 4 / 10 of the way.
    settle(window);
    EXPECT_EQ(Element::layout(part(slider, "Down"))->render_size.width, 76) << dump(root);
    click_at(window, 20, 20);
    EXPECT_EQ(number(slider, "Value"), 3);
    EXPECT_EQ(changes.take(), (Lines{"4->3"}));

    set_local(slider, "Value", Value::number(10));
    controls::click(part(slider, "Up"));
    set_local(part(slider, "Up"), "Command", Value::string("Slider.IncreaseLarge"));
    controls::click(part(slider, "Up"));
    EXPECT_EQ(number(slider, "Value"), 10);
    EXPECT_EQ(changes.take(), Lines{});
}

TEST_F(Ranges, DraggingTheThumbSnapsLimitsAndRaisesValueChanged) {
    host::install_drags();
    const ElementPtr root = view(slider_view);
    const HostWindowPtr window = show(root);
    const ElementPtr slider = find(root, "Slider");
    ValueChanges changes;
    changes.watch(root);
    // The thumb (10 wide) covers 67 .. 77; a unit of value is 19 units of
    // travel.
    mouse(window, WM_LBUTTONDOWN, 72, 20);
    mouse(window, WM_MOUSEMOVE, 93, 20);  // 4.1 snaps to 4
    EXPECT_EQ(number(slider, "Value"), 4);
    mouse(window, WM_MOUSEMOVE, 95, 20);  // still 4: nothing raised
    mouse(window, WM_MOUSEMOVE, 400, 20);  // far beyond: the maximum
    EXPECT_EQ(number(slider, "Value"), 10);
    mouse(window, WM_LBUTTONUP, 400, 20);
    EXPECT_EQ(changes.take(), (Lines{"3->4", "4->10"}));
}

// A slider from `minimum` to `maximum` with that tick frequency and snapping.
ElementPtr slider(double minimum, double maximum, double frequency, bool snap, double value = 0) {
    const ElementPtr s = make("Slider");
    set_local(s, "Minimum", Value::number(minimum));
    set_local(s, "Maximum", Value::number(maximum));
    set_local(s, "TickFrequency", Value::number(frequency));
    set_local(s, "IsSnapToTickEnabled", Value::boolean(snap));
    set_local(s, "Value", Value::number(value));
    return s;
}

TEST_F(Ranges, SnappingGoesToTheNearerTickWithTheMaximumAsTheLastOne) {
    const struct Case {
        double minimum, maximum, frequency;
        bool snap;
        double x, snapped;
    } cases[] = {
        {0, 2.5, 1, true, 2.2, 2},         {0, 2.5, 1, true, 2.4, 2.5},  {0, 2.5, 1, true, 2.25, 2.5},
        {0, 2.5, 1, true, 1.5 - 2e-9, 1},  {0, 2.5, 1, true, 1.5 - 5e-10, 2}, {0, 2.5, 1, true, 0.7, 1},
        {1, 9, 2, true, 4.1, 5},           {0, 10, 0, true, 4.9, 0},      {0, 10, 0, true, 5, 10},
        {0, 10, -1, true, 7, 10},          {0, 10, 1, false, 2.2, 2.2},   {0, 10, 0, true, nan, 0},
    };
    for (const Case& c : cases) {
        const ElementPtr s = slider(c.minimum, c.maximum, c.frequency, c.snap);
        EXPECT_EQ(controls::Slider::snap_to_tick(s, c.x), c.snapped)
            << c.minimum << ".." << c.maximum << " every " << c.frequency << " at " << c.x;
    }
}

TEST_F(Ranges, ClampingKeepsMinimumWhenTheMaximumIsBelowIt) {
    const struct Case {
        double minimum, maximum, x, clamped;
    } cases[] = {
        {0, 10, -1, 0}, {0, 10, 11, 10}, {0, 10, 4, 4}, {0, 10, nan, 0},
        {5, 2, 0, 5},   {5, 2, 7, 5},    {5, 2, nan, 5}, {nan, 10, 12, 10},
    };
    for (const Case& c : cases) {
        const ElementPtr s = slider(c.minimum, c.maximum, 1, false);
        EXPECT_EQ(controls::RangeBase::clamp(s, c.x), c.clamped) << c.minimum << ".." << c.maximum << " " << c.x;
    }
}

TEST_F(Ranges, StepsMoveSnapAndLimitAndOnlyARealMoveRaisesTheEvent) {
    const struct Case {
        double maximum;
        bool snap;
        double value, step, after;
    } cases[] = {
        {10, true, 3, 0.1, 4},   {10, true, 3, -0.1, 2}, {10, true, 10, 1, 10},  {10, true, 0, -1, 0},
        {10, true, 9.6, 0.1, 10}, {1, false, 0.95, 0.1, 1}, {10, false, 3, 0, 3}, {10, true, 3, 1.6, 5},
    };
    for (const Case& c : cases) {
        const ElementPtr s = slider(0, c.maximum, 1, c.snap, c.value);
        ValueChanges changes;
        changes.watch(s);
        controls::step_range(s, c.step);
        const std::string context = fmt::format("{} {:+}", c.value, c.step);
        EXPECT_EQ(number(s, "Value"), c.after) << context;
        EXPECT_EQ(changes.take().size(), c.after == c.value ? 0u : 1u) << context;
    }
}

// Values a theme or a binding may give: a step or tick frequency that is no
// number moves nothing, and the keys always leave the value within the
// bounds (Minimum, else 0, up to the larger of Maximum, else 1, and it).
TEST_F(Ranges, HostileRangeValuesNeverTakeTheValueOutOfItsBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct Case {
        const char* what;
        double minimum, maximum, value, small, large, frequency;
        bool snap;
        std::vector<UINT> keys;
        std::vector<double> after;  // the value after each key
    } cases[] = {
        {"SmallChange NaN", 0, 10, 3, nan, 1, 1, false, {VK_RIGHT, VK_LEFT, VK_UP}, {3, 3, 3}},
        {"LargeChange NaN", 0, 10, 3, 1, nan, 1, false, {VK_PRIOR, VK_NEXT}, {3, 3}},
        {"Value NaN", 0, 10, nan, 1, 1, 1, false, {VK_RIGHT, VK_RIGHT}, {1, 2}},
        {"Value NaN, Home", 0, 10, nan, 1, 1, 1, false, {VK_HOME}, {0}},
        {"Value NaN, a step down", 0, 10, nan, 1, 1, 1, false, {VK_LEFT}, {0}},
        {"Minimum above Maximum", 5, 2, 5, 1, 1, 1, false, {VK_END, VK_HOME, VK_RIGHT, VK_LEFT}, {5, 5, 5, 5}},
        {"Minimum and Maximum NaN", nan, nan, 0.5, 0.25, 1, 1, false, {VK_HOME, VK_END, VK_LEFT}, {0, 1, 0.75}},
        {"Maximum NaN below Minimum's default", 3, nan, 3, 1, 1, 1, false, {VK_END, VK_RIGHT}, {3, 3}},
        {"TickFrequency NaN with snapping", 0, 10, 3, 1, 1, nan, true, {VK_RIGHT, VK_RIGHT, VK_LEFT}, {4, 5, 4}},
        {"an infinite SmallChange", 0, 10, 3, inf, 1, 1, false, {VK_RIGHT, VK_LEFT}, {10, 0}},
    };
    for (const Case& c : cases) {
        const ElementPtr s = slider(c.minimum, c.maximum, c.frequency, c.snap, c.value);
        set_local(s, "SmallChange", Value::number(c.small));
        set_local(s, "LargeChange", Value::number(c.large));
        for (std::size_t k = 0; k < c.keys.size(); ++k) {
            controls::handle_key(s, controls::KeyInfo{static_cast<std::uint16_t>(c.keys[k])}, true);
            EXPECT_EQ(number(s, "Value"), c.after[k]) << c.what << ", key " << k;
        }
    }
}

TEST_F(Ranges, SettingTheValueAlwaysRaisesTheEventAndWritesTheBoundSource) {
    const ElementPtr root = view(R"(
<Canvas %ns%><Slider x:Name="Slider" Maximum="10" Value="{Binding Level, Mode=TwoWay}"/></Canvas>)");
    const auto bag = bag_of({{"Level", Value::number(2)}});
    set_data_context(root, bag);
    const ElementPtr s = find(root, "Slider");
    ValueChanges changes;
    changes.watch(root);
    controls::RangeBase::set_value(s, 2);
    EXPECT_EQ(changes.take(), (Lines{"2->2"}));
    controls::step_range(s, 1.5);
    EXPECT_EQ(changes.take(), (Lines{"2->3.5"}));
    EXPECT_EQ(bag->get("Level")->as_number(), 3.5);
}

TEST_F(Ranges, AScrollBarWithAnEmptyRangeIsDisabled) {
    const ElementPtr bar = make("ScrollBar");
    const PropertyId enabled = PropertyIds::get().ui_element_is_enabled;
    set_local(bar, "Maximum", Value::number(0));
    EXPECT_FALSE(Element::get_bool(bar, enabled));
    EXPECT_EQ(Element::layer_value(bar, enabled, layer::current)->value()->display(), "false");
    set_local(bar, "Maximum", Value::number(10));
    EXPECT_TRUE(Element::get_bool(bar, enabled));
    EXPECT_EQ(Element::layer_value(bar, enabled, layer::current), std::nullopt);
    set_local(bar, "Minimum", Value::number(nan));
    EXPECT_FALSE(Element::get_bool(bar, enabled));
    // A Slider is never disabled by its range.
    const ElementPtr s = slider(0, 0, 1, false);
    EXPECT_TRUE(Element::get_bool(s, enabled));
}

}  // namespace
