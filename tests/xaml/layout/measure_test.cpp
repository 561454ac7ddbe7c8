/*
 * Checks layout::measure and the helpers it rests on: size limits from Width, MinWidth and
 * MaxWidth, margins around limited content, reuse of a measure for the same available size, layout
 * rounding to device pixels, collapsed and non-UIElement elements, Border thickness and padding,
 * content holders, TabPanel sums, Image stretch, layout transforms and stretch factors. Each test
 * starts from the LayoutTest fixture, so no size rules are installed and layout::counters() is
 * zero. Content sizes come from FakeText::measure, which returns FakeText::text_size and appends
 * every available size it is offered to FakeText::offered, so tests can assert both what was
 * wanted and what was given.
 */
#include "xaml/layout/measure.h"

#include <gtest/gtest.h>

#include <cmath>

#include "layout_support.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using layout::measure;

// Adds nothing to LayoutTest: every TEST_F below starts with empty hooks, cleared FakeText state
// and zeroed counters, and gets the earlier hooks back in TearDown.
class Measure : public LayoutTest {};

// Wraps a ScaleTransform of x by y, its other two fields 0, in the shared const Transform that
// Value::transform takes here.
std::shared_ptr<const Transform> scale_transform(double x, double y) {
    return std::make_shared<const Transform>(Transform{ScaleTransform{x, y, 0, 0}});
}

TEST_F(Measure, SizeLimitsLetAnExplicitSizeYieldToTheLimitsAndTheMinimumWin) {
    struct Case {
        Value width, min_width, max_width;
        double minimum, maximum;
        const char* what;
    } cases[] = {
        {Value(), Value(), Value(), 0, inf, "nothing set"},
        {Value::number(30), Value(), Value(), 30, 30, "an explicit width pins both"},
        {Value::number(100), Value(), Value::number(50), 50, 50, "the maximum cuts the width"},
        {Value(), Value::number(80), Value::number(50), 80, 80, "the minimum beats the maximum"},
        {Value::number(100), Value::number(120), Value(), 120, 120, "the minimum beats the width"},
        {Value::number(nan_value), Value(), Value::int32(40), 0, 40, "NaN width is unset; an Int32 counts"},
        {Value(), Value::string("7"), Value::string("9"), 0, inf, "other kinds count as unset"},
    };
    // Each case uses a new Border and sets the same value on the width property and on its height
    // twin, so one minimum and maximum pair is checked on both axes. Traced: Width 100 with
    // MinWidth 120 gives 120 for both limits, and MinWidth 80 with MaxWidth 50 gives 80 for both.
    for (const Case& c : cases) {
        const ElementPtr e = make("Border");
        const Value values[] = {c.width, c.min_width, c.max_width};
        const char* names[][2] = {{"Width", "Height"}, {"MinWidth", "MinHeight"}, {"MaxWidth", "MaxHeight"}};
        for (int i = 0; i < 3; ++i) {
            // An unset value is skipped rather than written, which leaves the limit at its
            // default: 0 for the minimum and inf for the maximum, as the first case shows.
            if (values[i].is_unset()) continue;
            set(e, "FrameworkElement", names[i][0], values[i]);
            set(e, "FrameworkElement", names[i][1], values[i]);
        }
        // size_limits counts only numbers, a Double that is not NaN or an Int32, so the string
        // case yields the defaults 0 and inf.
        const layout::SizeLimits limits = layout::size_limits(e);
        EXPECT_EQ(limits.min_width, c.minimum) << c.what;
        EXPECT_EQ(limits.max_width, c.maximum) << c.what;
        EXPECT_EQ(limits.min_height, c.minimum) << c.what;
        EXPECT_EQ(limits.max_height, c.maximum) << c.what;
    }
}

// Trace of the first measure: the margin of 10 on every side leaves 100 - 20 = 80 by 50 - 20 = 30
// for the content, which is what FakeText records. The text wants 200 x 10, so with the margin the
// element wants 220 x 30, and the width is then cut to the 100 available. UnclippedDesiredSize
// keeps the content's own 200 x 10, without the margin and before the cut.
TEST_F(Measure, TheMarginComesOffTheContentAndTheDesiredSizeNeverExceedsTheAvailable) {
    use_fake_text({200, 10});
    const ElementPtr text = make("TextBlock");
    set(text, "FrameworkElement", "Margin", Value::thickness({10, 10, 10, 10}));
    EXPECT_EQ(measure(text, 100, 50), (Size{100, 30}));
    EXPECT_EQ(FakeText::offered, (std::vector<Size>{{80, 30}}));
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(text)->size, (Size{200, 10}));

    // The limits act on the content, the margin is added outside them.
    FakeText::offered.clear();
    set(text, "FrameworkElement", "MaxWidth", Value::number(50));
    set(text, "FrameworkElement", "MinHeight", Value::number(20));
    // MaxWidth 50 narrows the offered width to 50 while the height stays 300 - 20 = 280. The 200 x
    // 10 content is clamped to 50 wide and raised to MinHeight 20, then the margin adds 20 on each
    // axis, giving 70 x 40. The unclipped record takes the raised height but keeps the unclamped
    // width.
    EXPECT_EQ(measure(text, 300, 300), (Size{70, 40}));
    EXPECT_EQ(FakeText::offered, (std::vector<Size>{{50, 280}}));
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(text)->size, (Size{200, 20}));
    // A minimum larger than the space offered still wins inside, the result is cut to the space.
    set(text, "FrameworkElement", "MinWidth", Value::number(90));
    // MinWidth 90 beats MaxWidth 50 and even the 60 - 20 = 40 left by the margin, so the content
    // is offered 90; 90 + 20 = 110 is then cut to 60.
    EXPECT_EQ(measure(text, 60, 300), (Size{60, 40}));
    EXPECT_EQ(FakeText::offered.back(), (Size{90, 280}));
    // A negative margin makes the desired size smaller than the content, never below 0.
    set(text, "FrameworkElement", "Margin", Value::thickness({-100, 0, -100, 0}));
    // Content 90 wide less 200 of margin is -110, which is clamped to 0.
    EXPECT_EQ(measure(text, 300, 300).width, 0);
}

// Checks the measure cache through counters().measures, which counts only measures that actually
// ran. Available sizes must compare equal for the result to be reused: 50.0000001 differs from 50,
// inf equals inf, and NaN equals nothing, so both NaN calls run (3 to 5). Going back to 100 x 50
// is another change (6), and writing Width invalidates the cached measure (7); the explicit Width
// 5 replaces the text's 20 while the height stays 10.
TEST_F(Measure, TheSameAvailableSizeMeasuresOnce) {
    use_fake_text({20, 10});
    const ElementPtr text = make("TextBlock");
    measure(text, 100, 50);
    measure(text, 100, 50);
    EXPECT_EQ(layout::counters().measures, 1u);
    // A measure marks only the measure valid; arrange stays invalid until an arrange runs.
    EXPECT_TRUE(Element::layout(text)->measure_valid);
    EXPECT_FALSE(Element::layout(text)->arrange_valid);
    measure(text, 100, 50.0000001);
    EXPECT_EQ(layout::counters().measures, 2u);
    measure(text, inf, 50.0000001);
    measure(text, inf, 50.0000001);
    EXPECT_EQ(layout::counters().measures, 3u);
    measure(text, nan_value, 50);  // a NaN is never the same size
    measure(text, nan_value, 50);
    EXPECT_EQ(layout::counters().measures, 5u);
    measure(text, 100, 50);
    set(text, "FrameworkElement", "Width", Value::number(5));  // invalidates
    EXPECT_EQ(measure(text, 100, 50), (Size{5, 10}));
    EXPECT_EQ(layout::counters().measures, 7u);
}

// The Rectangle's size comes through the measure_shape hook, here FakeText::measure, so the test
// sets it exactly. UseLayoutRounding is written on the parent and reaches the child by
// inheritance, and set_scale writes the scale into the root's RootHostInfo. At scale 2: 10.3 x 2 =
// 20.6 rounds to 21, and 21 / 2 = 10.5; 7.7 x 2 = 15.4 rounds to 15, and 15 / 2 = 7.5.
TEST_F(Measure, LayoutRoundingSnapsTheContentSizeAndTheMarginToDevicePixels) {
    // A shape whose content size the test sets (text is rounded up instead).
    layout::Hooks h = layout::hooks();
    h.measure_shape = &FakeText::measure;
    layout::set_hooks(h);
    FakeText::text_size = {10.3, 7.7};
    const ElementPtr root = make("Border");
    const ElementPtr text = make("Rectangle");
    Element::add_child(root, text);
    set(root, "FrameworkElement", "UseLayoutRounding", Value::boolean(true));  // inherited
    struct Case {
        double scale;
        Size expected;
    } cases[] = {
        {1.25, {10.4, 8.0}},  // rint(12.875) / 1.25, rint(9.625) / 1.25
        {1.0, {10, 8}},
        {1.5, {10, 8}},  // rint(15.45) / 1.5
        {2.0, {10.5, 7.5}},
    };
    for (const Case& c : cases) {
        set_scale(root, c.scale);
        // The available size is the same in every case, so without this invalidation the cached
        // result of the previous scale would come back.
        Element::invalidate_measure(text);
        EXPECT_EQ(measure(text, 100, 100), c.expected) << c.scale;
    }
    set_scale(root, 1.0);
    set(text, "FrameworkElement", "Margin", Value::thickness({0.3, 0.6, 0.3, 0.6}));
    EXPECT_EQ(measure(text, 100, 100), (Size{10, 10}));  // 0 + 10 + 0 and 1 + 8 + 1

    // An infinite content width is not rounded; measure keeps no more than
    // the largest extent of it.
    FakeText::text_size = {inf, 5};
    // With an infinite width rounding is skipped. The desired width is cut to the 100 available,
    // the height 5 plus the rounded margin 1 + 1 gives 7, and the unclipped record holds
    // layout::max_extent in place of inf.
    Element::invalidate_measure(text);
    EXPECT_EQ(measure(text, 100, 100), (Size{100, 7}));
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(text)->size, (Size{layout::max_extent, 5}));

    set(root, "FrameworkElement", "UseLayoutRounding", Value::boolean(false));
    FakeText::text_size = {10.3, 7.7};
    Element::invalidate_measure(text);
    // Without rounding the margin is added as it is: 10.3 + 0.6 = 10.9 and 7.7 + 1.2 = 8.9.
    // EXPECT_DOUBLE_EQ is used because these sums are not exact in binary.
    const Size unrounded = measure(text, 100, 100);
    EXPECT_DOUBLE_EQ(unrounded.width, 10.9);
    EXPECT_DOUBLE_EQ(unrounded.height, 8.9);
}

// A TextBlock under UseLayoutRounding is rounded with ceil instead of rint. Traced: at scale 1,
// 59.33 goes to 60 and 14.02 to 15; at 1.5, 59.33 x 1.5 = 88.995 goes to 89 and 14.02 x 1.5 =
// 21.03 to 22; at 2, 118.66 goes to 119 (59.5) and 28.04 to 29 (14.5).
TEST_F(Measure, ATextsSizeIsRoundedUpSoThatItIsNeverGivenLessThanItMeasured) {
    use_fake_text({59.33, 14.02});
    const ElementPtr root = make("Border");
    const ElementPtr text = make("TextBlock");
    Element::add_child(root, text);
    set(root, "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
    struct Case {
        double scale;
        Size expected;
    } cases[] = {
        {1.0, {60, 15}},
        {1.25, {60, 14.4}},  // ceil(74.1625) / 1.25, ceil(17.525) / 1.25
        {1.5, {89 / 1.5, 22 / 1.5}},
        {2.0, {59.5, 14.5}},
    };
    for (const Case& c : cases) {
        set_scale(root, c.scale);
        Element::invalidate_measure(text);
        EXPECT_EQ(measure(text, 100, 100), c.expected) << c.scale;
    }
    // A size on the grid already stays.
    FakeText::text_size = {60, 14.4};
    set_scale(root, 1.25);
    Element::invalidate_measure(text);
    // 60 x 1.25 = 75 and 14.4 x 1.25 = 18 are whole pixels, and rounding up must not push them to
    // 76 or 19.
    EXPECT_EQ(measure(text, 100, 100), (Size{60, 14.4}));
}

// round_layout multiplies by the scale, rounds to the nearest whole pixel with ties to even and
// divides back. Infinities and NaN pass through, and a value whose product overflows is returned
// unchanged. round_thickness applies the same rule to each side: 0.3 to 0, 0.5 to 0 (tie to even),
// 1.5 to 2, 2.6 to 3.
TEST_F(Measure, TheLayoutRoundingRule) {
    EXPECT_EQ(layout::round_layout(10.3, 1.25), 10.4);
    EXPECT_EQ(layout::round_layout(2.5, 1.0), 2.0);  // halves to even
    EXPECT_EQ(layout::round_layout(3.5, 1.0), 4.0);
    // 10.2 x 1.5 = 15.3, which rounds to 15, and 15 / 1.5 = 10.
    EXPECT_EQ(layout::round_layout(10.2, 1.5), 10.0);
    EXPECT_EQ(layout::round_layout(-inf, 1.5), -inf);
    EXPECT_TRUE(std::isnan(layout::round_layout(nan_value, 1.5)));
    EXPECT_EQ(layout::round_layout(1e308, 4.0), 1e308);  // the product overflows: kept
    EXPECT_EQ(layout::round_thickness({0.3, 0.5, 1.5, 2.6}, 1.0), (Thickness{0, 0, 2, 3}));

    // Rounded up, never below the value even where the division falls short.
    EXPECT_EQ(layout::round_layout_up(9.9, 1.25), 10.4);  // ceil(12.375) / 1.25, where rint gives 9.6
    EXPECT_EQ(layout::round_layout_up(10.0, 1.0), 10.0);
    EXPECT_EQ(layout::round_layout_up(10.01, 1.0), 11.0);
    EXPECT_EQ(layout::round_layout_up(inf, 1.5), inf);
    EXPECT_EQ(layout::round_layout_up(1e308, 4.0), 1e308);
    // Every v here is pixels / scale, a value on the device grid, where v x scale can come out a
    // hair off a whole number. The loop requires round_layout_up never to return less than v,
    // across 1999 pixel counts and four scales.
    for (int pixels = 1; pixels < 2000; ++pixels)
        for (const double scale : {1.25, 1.5, 1.75, 3.0}) {
            const double v = pixels / scale;
            EXPECT_GE(layout::round_layout_up(v, scale), v) << pixels << " / " << scale;
        }
}

// Visibility member 2 is the one the test name calls collapsed. A collapsed panel returns an empty
// size, yet it marks its measure valid and records the available size, so a repeat at 100 x 100 is
// served from the cache. Its child is never measured, no UnclippedDesiredSize is attached, and
// counters() counts the one measure.
TEST_F(Measure, CollapsedElementsAndNonElementsWantNothingAndLeaveTheirChildrenAlone) {
    const ElementPtr child = sized(30, 30);
    const ElementPtr panel = with_children("StackPanel", {child});
    set(panel, "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
    EXPECT_EQ(measure(panel, 100, 100), (Size{}));
    EXPECT_TRUE(Element::layout(panel)->measure_valid);
    EXPECT_EQ(Element::layout(panel)->last_available, (Size{100, 100}));
    EXPECT_FALSE(Element::layout(child)->measure_valid);
    EXPECT_FALSE(Element::attachment<layout::UnclippedDesiredSize>(panel));
    EXPECT_EQ(layout::counters().measures, 1u);

    set(panel, "UIElement", "Visibility", enum_value(EnumType::Visibility, 1));  // Hidden takes room
    // Changing Visibility to member 1 invalidates the cached result, and the panel now measures
    // its 30 x 30 child.
    EXPECT_EQ(measure(panel, 100, 100), (Size{30, 30}));

    const ElementPtr run = make("Run");  // a text element, not a UIElement
    EXPECT_EQ(measure(run, 100, 100), (Size{}));
}

// box(40, 20) is a Border around a 40 x 20 child, so each case changes one side only. An explicit
// Width of 500 is cut to the 100 available, like any desired size.
TEST_F(Measure, ExplicitSizesAndLimitsShapeTheDesiredSize) {
    struct Case {
        const char* property;
        double value;
        Size expected;
    } cases[] = {
        {"Width", 50, {50, 20}},    {"Height", 70, {40, 70}},    {"MinWidth", 60, {60, 20}},
        {"MaxWidth", 25, {25, 20}}, {"MaxHeight", 5, {40, 5}},   {"Width", 500, {100, 20}},
    };
    for (const Case& c : cases) {
        const ElementPtr e = box(40, 20);
        set(e, "FrameworkElement", c.property, Value::number(c.value));
        EXPECT_EQ(measure(e, 100, 100), c.expected) << c.property << " " << c.value;
    }
}

// BorderThickness 1, 2, 3, 4 and Padding 5 take 1 + 3 + 10 = 14 across and 2 + 4 + 10 = 16 down.
// The text is therefore offered 86 x 34, and the Border wants 20 + 14 = 34 by 10 + 16 = 26.
TEST_F(Measure, ABorderAddsItsBorderAndPaddingAroundItsContent) {
    use_fake_text({20, 10});
    const ElementPtr border = make("Border");
    const ElementPtr text = make("TextBlock");
    Element::add_child(border, text);
    set(border, "Border", "BorderThickness", Value::thickness({1, 2, 3, 4}));
    set(border, "Border", "Padding", Value::thickness({5, 5, 5, 5}));
    EXPECT_EQ(measure(border, 100, 50), (Size{34, 26}));
    EXPECT_EQ(FakeText::offered, (std::vector<Size>{{86, 34}}));
    // A thickness larger than the space offers the content nothing.
    EXPECT_EQ(measure(border, 10, 10), (Size{10, 10}));
    // At 10 x 10 the 14 and 16 of thickness exceed the space, so the content is offered 0 x 0
    // rather than a negative size, and the 34 x 26 wanted is cut to 10 x 10.
    EXPECT_EQ(FakeText::offered.back(), (Size{0, 0}));
}

// measure_children takes the largest width and the largest height separately: 30 comes from the
// first child and 40 from the second, so the result need not be the size of any one child.
TEST_F(Measure, ContentHoldersWantTheirLargestChild) {
    const ElementPtr holder = with_children("ContentPresenter", {sized(30, 5), sized(10, 40)});
    EXPECT_EQ(layout::measure_children(holder, 100, 100), (Size{30, 40}));
    EXPECT_EQ(measure(make("ContentPresenter"), 100, 100), (Size{}));
    // Without its own rules a TextBlock has nothing to show.
    EXPECT_EQ(measure(make("TextBlock"), 100, 100), (Size{}));
}

// The overlapping child's -2 margin makes its desired size 54 - 4 by 24 - 4 = 50 x 20, but the
// panel adds the margin back, 54. The width is then 60 + 54 = 114 and the height is the tallest,
// 24. The collapsed 500 x 500 child counts for nothing, and children are offered unlimited width
// and the panel's 30 of height.
TEST_F(Measure, ATabPanelSumsItsVisibleChildrenLessTheirMargins) {
    const ElementPtr wide = sized(60, 20);
    const ElementPtr overlapping = sized(54, 24);
    set(overlapping, "FrameworkElement", "Margin", Value::thickness({-2, -2, -2, -2}));
    const ElementPtr hidden = sized(500, 500);
    set(hidden, "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
    const ElementPtr panel = with_children("TabPanel", {wide, overlapping, hidden});
    EXPECT_EQ(measure(panel, 100, 30), (Size{100, 24}));  // wants 114 x 24, cut to the space
    EXPECT_EQ(Element::attachment<layout::UnclippedDesiredSize>(panel)->size, (Size{114, 24}));
    EXPECT_EQ(Element::layout(wide)->last_available, (Size{inf, 30}));
    EXPECT_EQ(desired(overlapping), (Size{50, 20}));
}

// Only the image_natural_size hook is set, reporting 32 x 16. Traced: Uniform at 64 x inf scales
// by 64 / 32 = 2 to 64 x 32; UniformToFill at 64 x 64 takes the larger factor, 64 / 16 = 4, giving
// 128 x 64; None keeps 32 x 16.
TEST_F(Measure, AnImageStretchesItsNaturalSize) {
    layout::Hooks h;
    h.image_natural_size = [](const ElementPtr&) { return Size{32, 16}; };
    layout::set_hooks(h);
    struct Case {
        std::uint8_t stretch;
        double width, height;
        Size expected;
    } cases[] = {
        {2, 64, inf, {64, 32}},  // Uniform
        {1, 64, inf, {32, 16}},  // None
        {0, 64, 64, {64, 64}},   // Fill
        {3, 64, 64, {64, 64}},   // UniformToFill wants 128 x 64, cut to the space
    };
    for (const Case& c : cases) {
        const ElementPtr image = make("Image");
        set(image, "Image", "Stretch", enum_value(EnumType::Stretch, c.stretch));
        EXPECT_EQ(measure(image, c.width, c.height), c.expected) << int(c.stretch);
    }
    const ElementPtr image = make("Image");  // the default stretch is Uniform
    EXPECT_EQ(measure(image, 64, inf), (Size{64, 32}));
    // With no hooks there is no natural size, and the Image wants nothing.
    layout::set_hooks({});
    const ElementPtr empty = make("Image");
    EXPECT_EQ(measure(empty, 64, 64), (Size{}));
}

// A 2 x 2 scale halves the space offered, 100 x 50 to 50 x 25, and doubles the content's 30 x 10
// to 60 x 20. With MaxWidth 20 the content is clamped to 20 x 10 before scaling, giving 40 x 20.
TEST_F(Measure, ALayoutTransformScalesTheContentsSpaceAndSize) {
    use_fake_text({30, 10});
    const ElementPtr text = make("TextBlock");
    set(text, "FrameworkElement", "LayoutTransform", Value::transform(scale_transform(2, 2)));
    EXPECT_EQ(measure(text, 100, 50), (Size{60, 20}));
    EXPECT_EQ(FakeText::offered, (std::vector<Size>{{50, 25}}));
    // The limits apply before the scale.
    set(text, "FrameworkElement", "MaxWidth", Value::number(20));
    EXPECT_EQ(measure(text, 100, 50), (Size{40, 20}));
    // A mirror is no layout transform.
    set(text, "FrameworkElement", "LayoutTransform", Value::transform(scale_transform(-1, 1)));
    // The mirrored scale is ignored, which leaves the unscaled 20 x 10 under MaxWidth.
    EXPECT_EQ(measure(text, 100, 50), (Size{20, 10}));
}

// Traced for 100 x 50 over 200 x 200: the axis factors are 0.5 and 0.25; Uniform takes the smaller
// on both axes, UniformToFill the larger, Fill keeps each, and None gives 1. An unbounded side,
// inf or -inf, takes the other side's factor, and both sides unbounded give 1. A zero content
// width gives an x factor of 0, and Uniform then gives 0 on both axes.
TEST_F(Measure, StretchFactors) {
    using layout::Stretch;
    struct Case {
        double aw, ah, cw, ch;
        Stretch stretch;
        double fx, fy;
    } cases[] = {
        {100, 50, 200, 200, Stretch::Uniform, 0.25, 0.25},
        {100, 50, 200, 200, Stretch::UniformToFill, 0.5, 0.5},
        {100, 50, 200, 200, Stretch::Fill, 0.5, 0.25},
        {100, 50, 200, 200, Stretch::None, 1, 1},
        {inf, 50, 200, 100, Stretch::Fill, 0.5, 0.5},
        {100, -inf, 200, 100, Stretch::Uniform, 0.5, 0.5},
        {inf, inf, 200, 100, Stretch::Fill, 1, 1},
        {100, 50, 0, 100, Stretch::Fill, 0, 0.5},
        {100, 50, 0, 100, Stretch::Uniform, 0, 0},
    };
    for (const Case& c : cases) {
        const layout::StretchFactors f = layout::stretch_factors(c.aw, c.ah, c.cw, c.ch, c.stretch);
        EXPECT_EQ(f.x, c.fx) << c.aw << " " << c.ah << " " << int(c.stretch);
        EXPECT_EQ(f.y, c.fy) << c.aw << " " << c.ah << " " << int(c.stretch);
    }
}

}  // namespace
