// Frames read back as pixels: the window background, drawing order,
// visibility and opacity, edge modes and ClearType layers, popups, the focus
// rectangle, drop indicators and effects.

#include <gtest/gtest.h>

#include "render_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class RenderFrame : public RenderTest {};

TEST_F(RenderFrame, OnlyAWindowRootPaintsItsBackgroundEverywhere) {
    const ElementPtr window = make("Window");
    set(window, "Control", "Background", solid(red_colour));
    const auto painted = draw(window, 20, 10);
    for (std::uint32_t y = 0; y < painted.height; ++y)
        for (std::uint32_t x = 0; x < painted.width; ++x) ASSERT_EQ(pixel(painted, x, y), red) << x << ", " << y;

    const ElementPtr control = make("ContentControl");
    set(control, "Control", "Background", solid(red_colour));
    const auto cleared = draw(control, 20, 10);
    EXPECT_EQ(pixel(cleared, 0, 0), transparent);
    EXPECT_EQ(pixel(cleared, 19, 9), transparent);

    // A Window root moved by its RenderTransform (a bar sliding out of the
    // screen) takes its background along and leaves the rest clear.
    set(window, "UIElement", "RenderTransform",
        Value::transform(std::make_shared<const Transform>(Transform{TranslateTransform{0, 8}})));
    const auto moved = draw(window, 20, 10);
    EXPECT_EQ(pixel(moved, 10, 0), transparent);
    EXPECT_EQ(pixel(moved, 10, 7), transparent);
    EXPECT_EQ(pixel(moved, 10, 8), red);
    EXPECT_EQ(pixel(moved, 19, 9), red);
}

TEST_F(RenderFrame, ZIndexStacksOverlappingChildren) {
    // a covers everything, b a column, c a row; where all three overlap the
    // last one drawn shows, where only a and c do their order shows.
    struct Case {
        int za, zb, zc;
        Bgra all_three, a_and_c;
    } cases[] = {
        {0, 0, 0, blue, blue},   // document order a, b, c
        {0, 2, 1, green, blue},  // a, c, b
        {1, 1, 0, green, red},   // c, a, b
    };
    for (const Case& c : cases) {
        const ElementPtr root = canvas();
        const ElementPtr a = swatch(root, 0, 0, 30, 30, red_colour);
        const ElementPtr b = swatch(root, 10, 0, 10, 30, green_colour);
        const ElementPtr cc = swatch(root, 0, 10, 30, 10, blue_colour);
        set(a, "Panel", "ZIndex", Value::int32(c.za));
        set(b, "Panel", "ZIndex", Value::int32(c.zb));
        set(cc, "Panel", "ZIndex", Value::int32(c.zc));
        const auto p = draw(root, 30, 30);
        EXPECT_EQ(pixel(p, 15, 15), c.all_three) << c.za << c.zb << c.zc;
        EXPECT_EQ(pixel(p, 5, 15), c.a_and_c) << c.za << c.zb << c.zc;
        EXPECT_EQ(pixel(p, 5, 5), red);
    }
}

TEST_F(RenderFrame, InvisibleAndFullyTransparentSubtreesAreSkipped) {
    struct Case {
        const char* what;
        Value opacity;
        std::uint8_t visibility;
        bool drawn;
    } cases[] = {
        {"opacity 0", Value::number(0), 0, false},
        {"opacity -1", Value::number(-1), 0, false},
        {"Int32 opacity 0", Value::int32(0), 0, false},
        {"opacity 2, drawn without a layer", Value::number(2), 0, true},
        {"opacity of another kind counts as 1", Value::string("half"), 0, true},
        {"hidden", Value::number(1), 1, false},
        {"collapsed", Value::number(1), 2, false},
    };
    for (const Case& c : cases) {
        const ElementPtr root = canvas();
        const ElementPtr outer = put(root, "Border", 0, 0, 10, 10);
        set(outer, "UIElement", "Opacity", c.opacity);
        set(outer, "UIElement", "Visibility", enum_value(EnumType::Visibility, c.visibility));
        const ElementPtr inner = make("Border");
        set(inner, "Border", "Background", solid(red_colour));
        Element::add_child(outer, inner);
        render::counters() = {};
        const auto p = draw(root, 10, 10);
        EXPECT_EQ(pixel(p, 5, 5), c.drawn ? red : transparent) << c.what;
        EXPECT_EQ(render::counters().layers, 0u) << c.what;
    }
}

TEST_F(RenderFrame, AHiddenElementKeepsItsPlace) {
    const ElementPtr root = make("StackPanel");
    set(root, "StackPanel", "Orientation", enum_value(EnumType::Orientation, 0));
    const ElementPtr hidden = sized(10, 10);
    set(hidden, "Border", "Background", solid(red_colour));
    set(hidden, "UIElement", "Visibility", enum_value(EnumType::Visibility, 1));
    const ElementPtr next = sized(10, 10);
    set(next, "Border", "Background", solid(blue_colour));
    Element::add_child(root, hidden);
    Element::add_child(root, next);
    const auto p = draw(root, 20, 10);
    EXPECT_EQ(pixel(p, 5, 5), transparent);
    EXPECT_EQ(pixel(p, 15, 5), blue);
}

TEST_F(RenderFrame, AliasedEdgesPassDownTheTree) {
    // A square moved half a pixel: its edge pixels are half covered unless
    // an ancestor asks for aliased edges.
    if (!antialiasing_works()) GTEST_SKIP() << "rectangles are never antialiased here (Wine 8)";
    for (const bool aliased : {false, true}) {
        const ElementPtr root = canvas();
        const ElementPtr panel = put(root, "Canvas", 0, 0, 20, 20);
        if (aliased) set(panel, "RenderOptions", "EdgeMode", enum_value(EnumType::EdgeMode, 1));
        const ElementPtr square = swatch(panel, 2, 2, 10, 10, red_colour);
        set(square, "UIElement", "RenderTransform", Value::transform(transform_of(TranslateTransform{0.5, 0.5})));
        const auto p = draw(root, 20, 20);
        const std::uint8_t edge = pixel(p, 2, 6).a;
        if (aliased) EXPECT_TRUE(edge == 0 || edge == 255) << int(edge);
        else EXPECT_TRUE(edge > 60 && edge < 200) << int(edge);
        EXPECT_EQ(pixel(p, 7, 7), red);
    }
}

TEST_F(RenderFrame, NestedClearTypeHintsPushOneLayer) {
    const ElementPtr root = canvas();
    const ElementPtr outer = put(root, "Canvas", 0, 0, 20, 20);
    const ElementPtr inner = put(outer, "Canvas", 0, 0, 10, 10);
    const Value enabled = enum_value(EnumType::ClearTypeHint, 1);
    set(outer, "RenderOptions", "ClearTypeHint", enabled);
    set(inner, "RenderOptions", "ClearTypeHint", enabled);
    swatch(inner, 0, 0, 5, 5, red_colour);
    const auto p = draw(root, 20, 20);
    EXPECT_EQ(render::counters().layers, 1u);
    EXPECT_EQ(pixel(p, 2, 2), red);
}

TEST_F(RenderFrame, APopupsChildIsNotDrawnInItsParentsWindow) {
    const ElementPtr root = canvas();
    const ElementPtr popup = put(root, "Popup", 0, 0, 10, 10);
    const ElementPtr shown = make("Border");
    set(shown, "Border", "Background", solid(red_colour));
    Element::add_child(popup, shown);
    const auto p = draw(root, 10, 10);
    EXPECT_EQ(pixel(p, 5, 5), transparent);
    EXPECT_EQ(render::counters().fills, 0u);
}

// The dotted rectangle's dots along the top and left edges and its corners.
TEST_F(RenderFrame, TheFocusRectangleIsDottedAroundTheFocusedElement) {
    const Bgra dot = [] {
        const COLORREF c = GetSysColor(COLOR_BTNTEXT);
        return Bgra{GetBValue(c), GetGValue(c), GetRValue(c), 255};
    }();
    struct Case {
        const char* what;
        const char* type;
        bool content;
        double x0, y0, x1, y1;
    } cases[] = {
        {"a CheckBox with content leaves its box out", "CheckBox", true, 24, 20, 109, 35},
        {"a CheckBox without content", "CheckBox", false, 12, 22, 107, 33},
        {"a Border", "Border", false, 12, 22, 107, 33},
    };
    for (const Case& c : cases) {
        const ElementPtr root = canvas();
        const ElementPtr focused = put(root, c.type, 10, 20, 100, 16);
        if (c.content) set(focused, "ContentControl", "Content", Value::string("Label"));
        auto focus = Element::attachment_or_default<FocusState>(root);
        focus->focused = focused;
        focus->show_focus_cues = true;
        const auto p = draw(root, 120, 40);
        const auto at = [&](double x, double y) { return pixel(p, std::uint32_t(x), std::uint32_t(y)); };
        EXPECT_EQ(at(c.x0, c.y0), dot) << c.what;
        EXPECT_EQ(at(c.x0 + 1, c.y0), transparent) << c.what;
        EXPECT_EQ(at(c.x0 + 3, c.y0), dot) << c.what;
        EXPECT_EQ(at(c.x0, c.y0 + 3), dot) << c.what;
        EXPECT_EQ(at(c.x1, c.y0), dot) << c.what << ": the right edge starts at the top";
        EXPECT_EQ(at(c.x0, c.y1), dot) << c.what << ": the bottom edge starts at the left";
        EXPECT_EQ(at(c.x0 - 1, c.y0), transparent) << c.what;
        EXPECT_EQ(at(c.x0 + 4, c.y0 + 4), transparent) << c.what << ": only the outline";

        focus->show_focus_cues = false;
        EXPECT_EQ(pixel(draw(root, 120, 40), std::uint32_t(c.x0), std::uint32_t(c.y0)), transparent)
            << c.what << ": no cues, no rectangle";
    }
    // An Image's rectangle lies one unit outside it.
    layout::Hooks sizes = layout::hooks();
    sizes.image_natural_size = [](const ElementPtr&) { return Size{16, 16}; };
    layout::set_hooks(sizes);
    const ElementPtr pictured = canvas();
    auto image_focus = Element::attachment_or_default<FocusState>(pictured);
    image_focus->focused = put(pictured, "Image", 0, 0, 16, 16);
    image_focus->show_focus_cues = true;
    const auto p = draw(pictured, 20, 20);
    EXPECT_EQ(pixel(p, 16, 2), dot) << "the right edge at x 16";
    EXPECT_EQ(pixel(p, 2, 16), dot) << "the bottom edge at y 16";
    EXPECT_EQ(pixel(p, 0, 0), transparent) << "the left and top edges at -1";

    const ElementPtr root = canvas();
    auto focus = Element::attachment_or_default<FocusState>(root);
    focus->focused = put(root, "TextBox", 10, 20, 100, 16);
    focus->show_focus_cues = true;
    render::counters() = {};
    draw(root, 120, 40);
    EXPECT_EQ(render::counters().fills, 0u) << "a focused TextBox shows its caret instead";
}

// A focused element scaled far beyond the window: only the dots of its
// rectangle that land in the target are drawn, however far its edges lie
// (at 1e17 adding 3 to a coordinate no longer changes it).
TEST_F(RenderFrame, AFocusRectangleFarLargerThanTheTargetDrawsOnlyItsDotsInside) {
    const Bgra dot = [] {
        const COLORREF c = GetSysColor(COLOR_BTNTEXT);
        return Bgra{GetBValue(c), GetGValue(c), GetRValue(c), 255};
    }();
    // The top edge runs along y 22 from x 12, the left edge down x 12 from
    // y 22; in the 120 x 40 target that is 36 dots (x 12 to 117) and 6 (y 22
    // to 37), the right and bottom edges lying outside.
    for (const double scale : {30.0, 1e5, 1e17}) {
        const ElementPtr root = canvas();
        const ElementPtr focused = put(root, "Border", 10, 20, 100, 16);
        set(focused, "UIElement", "RenderTransform", Value::transform(transform_of(ScaleTransform{scale, scale, 0, 0})));
        auto focus = Element::attachment_or_default<FocusState>(root);
        focus->focused = focused;
        focus->show_focus_cues = true;
        render::counters() = {};
        const auto p = draw(root, 120, 40);
        EXPECT_EQ(render::counters().fills, 36u + 6) << scale;
        EXPECT_EQ(pixel(p, 12, 22), dot) << scale;
        EXPECT_EQ(pixel(p, 117, 22), dot) << scale << ": the top edge reaches the target's right side";
        EXPECT_EQ(pixel(p, 12, 37), dot) << scale << ": the left edge reaches its bottom";
        EXPECT_EQ(pixel(p, 13, 22), transparent) << scale;
    }
}

TEST_F(RenderFrame, AFocusedElementThatLeftTheTreeGetsNoRectangle) {
    const ElementPtr root = canvas();
    const ElementPtr panel = put(root, "Canvas", 0, 0, 120, 40);
    const ElementPtr focused = put(panel, "Border", 10, 20, 100, 16);
    auto focus = Element::attachment_or_default<FocusState>(root);
    focus->focused = focused;
    focus->show_focus_cues = true;
    render::counters() = {};
    draw(root, 120, 40);
    ASSERT_GT(render::counters().fills, 0u) << "drawn while it is in the tree";

    Element::remove_child(root, panel);
    render::counters() = {};
    draw(root, 120, 40);
    EXPECT_EQ(render::counters().fills, 0u) << "the element still lives, but in a tree of its own";
}

// What lies wholly outside the 100 x 40 target is not filled: every fill
// of the frame is one of a visible element. Children are still looked for
// under an element outside (a Canvas's children lie anywhere), and a clip
// outside the target hides everything under it.
TEST_F(RenderFrame, OnlyElementsThatCanShowInTheTargetAreFilled) {
    for (const double scale : {1.0, 1.5}) {
        const ElementPtr root = canvas();
        for (int i = 0; i < 5; ++i) swatch(root, 20 * i, 0, 10, 10, red_colour);
        for (int i = 0; i < 5; ++i) swatch(root, 20 * i, 50, 10, 10, red_colour);  // below
        swatch(root, 120, 0, 10, 10, red_colour);                                 // to the right
        swatch(root, -10, 20, 10, 10, red_colour);                                 // ends at the left edge
        const ElementPtr partly = swatch(root, 0, 35, 10, 10, green_colour);
        const ElementPtr moved = swatch(root, 30, 60, 10, 10, blue_colour);
        set(moved, "UIElement", "RenderTransform", Value::transform(transform_of(TranslateTransform{0, -40})));
        const ElementPtr ringed = swatch(root, 0, 80, 10, 10, red_colour);
        set(ringed, "Border", "BorderThickness", Value::thickness({1, 1, 1, 1}));
        set(ringed, "Border", "BorderBrush", solid(blue_colour));
        // A Canvas far outside whose child comes back into the target.
        const ElementPtr away = put(root, "Canvas", 200, 200, 10, 10);
        swatch(away, -150, -190, 10, 10, green_colour);  // at (50, 10)
        // A clipping Canvas below the target whose child would be inside.
        const ElementPtr clipped = put(root, "Canvas", 0, 50, 20, 20);
        set(clipped, "UIElement", "ClipToBounds", Value::boolean(true));
        swatch(clipped, 70, -45, 10, 10, red_colour);  // at (70, 5), but clipped away

        render::counters() = {};
        const auto p = draw(root, 100, 40, scale);
        EXPECT_EQ(render::counters().fills, 5u + 3) << scale << ": five in a row, the one partly in, the moved one, "
                                                             "the child that came back";
        const auto at = [&](double x, double y) { return pixel(p, std::uint32_t(x * scale), std::uint32_t(y * scale)); };
        EXPECT_EQ(at(85, 5), red) << scale;
        EXPECT_EQ(at(5, 37), green) << scale;
        EXPECT_EQ(at(35, 25), blue) << scale;
        EXPECT_EQ(at(55, 15), green) << scale;
        EXPECT_EQ(at(75, 10), transparent) << scale;
    }
}

// Far deeper than the thread's stack would allow one call per level: each
// level moves its child a little, so the innermost square lands where all
// the levels together put it.
TEST_F(RenderFrame, ATreeTwentyThousandLevelsDeepIsDrawnWhole) {
    ElementPtr inner;
    const ElementPtr chain = moved_chain(20'000, 0.001, inner);
    const ElementPtr root = make("Border");
    place(root, 0, 0, 40, 10);
    Element::add_child(root, chain);
    set(inner, "Border", "Background", solid(red_colour));
    const auto p = draw_placed(root, 40, 10);
    EXPECT_EQ(pixel(p, 25, 5), red);
    EXPECT_EQ(pixel(p, 15, 5), transparent);
    EXPECT_EQ(render::counters().fills, 1u);
}

TEST_F(RenderFrame, DropIndicatorsAreGreyLinesWithInwardArrowHeads) {
    const ElementPtr root = canvas();
    auto indicators = std::make_shared<render::DropIndicators>();
    indicators->segments.set({{10, 10, 50, 10}, {30, 30, 30, 30}});
    Element::set_attachment(root, indicators);
    const auto p = draw(root, 60, 40);
    const Bgra grey{128, 128, 128, 255};
    EXPECT_TRUE(close_to(pixel(p, 30, 10), grey, 3)) << "the line";
    EXPECT_TRUE(close_to(pixel(p, 11, 12), grey, 3)) << "the arrow head at the start";
    EXPECT_TRUE(close_to(pixel(p, 48, 7), grey, 3)) << "the arrow head at the end";
    EXPECT_EQ(pixel(p, 30, 14), transparent);
    EXPECT_EQ(pixel(p, 30, 30), transparent) << "a segment of no length shows nothing";
}

TEST_F(RenderFrame, AnElementWithAnEffectIsDrawnEvenWhereEffectsCannotBe) {
    // Wine 8 cannot close command lists nor make blur or colour-matrix
    // effects: the element is then drawn plainly rather than not at all.
    const std::shared_ptr<const Effect> effects[] = {
        std::make_shared<const Effect>(Effect{DropShadowEffect{0, {255, 0, 0, 0}, 0, 0, 1, 10}}),
        std::make_shared<const Effect>(Effect{BlurEffect{0}}),
        std::make_shared<const Effect>(Effect{NamedEffect{"Glow"}}),
    };
    for (const auto& effect : effects) {
        const ElementPtr root = canvas();
        const ElementPtr square = swatch(root, 10, 10, 10, 10, red_colour);
        set(square, "UIElement", "Effect", Value::effect(effect));
        render::counters() = {};
        const auto p = draw(root, 40, 30);
        EXPECT_EQ(render::counters().command_lists, 1u) << "only the element with the effect records";
        EXPECT_EQ(pixel(p, 15, 15), red) << effect->data.index();
        EXPECT_EQ(pixel(p, 5, 5), transparent) << effect->data.index();
    }
}

TEST_F(RenderFrame, ADropShadowFallsWhereItsDirectionPointsWhenEffectsWork) {
    if (!command_lists_work()) GTEST_SKIP() << "command lists cannot be closed here (Wine 8): no effects";
    for (const double direction : {0.0, 90.0}) {
        const ElementPtr root = canvas();
        const ElementPtr square = swatch(root, 20, 20, 10, 10, red_colour);
        set(square, "UIElement", "Effect",
            Value::effect(std::make_shared<const Effect>(Effect{DropShadowEffect{0, {255, 0, 0, 255}, 0, direction, 1, 10}})));
        const auto p = draw(root, 50, 50);
        EXPECT_EQ(pixel(p, 25, 25), red) << "the content on top";
        const Bgra shadow = direction == 0 ? pixel(p, 35, 25) : pixel(p, 25, 15);
        EXPECT_TRUE(close_to(shadow, blue, 8)) << direction;
    }
}

TEST_F(RenderFrame, OpacityAndOpacityMasksGoThroughLayers) {
    if (!layers_work()) GTEST_SKIP() << "layers are drawn at full opacity here (Wine 8)";
    const ElementPtr root = canvas();
    const ElementPtr half = swatch(root, 0, 0, 10, 10, red_colour);
    set(half, "UIElement", "Opacity", Value::number(0.5));
    const ElementPtr masked = swatch(root, 10, 0, 10, 10, red_colour);
    LinearGradientBrush fade;
    fade.start = {0, 0};
    fade.end = {1, 0};
    fade.stops = {{0, {0, 0, 0, 0}}, {1, {255, 0, 0, 0}}};
    set(masked, "UIElement", "OpacityMask", brush_value(fade));
    const auto p = draw(root, 20, 10);
    EXPECT_TRUE(close_to(pixel(p, 5, 5), Bgra{0, 0, 128, 128}, 2));
    EXPECT_LT(pixel(p, 10, 5).a, 30) << "transparent side of the mask";
    EXPECT_GT(pixel(p, 19, 5).a, 225) << "opaque side of the mask";
}

}  // namespace
