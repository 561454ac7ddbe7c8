/*
 * Exercises hit testing and the geometry queries on single elements and small trees: which point
 * lands on which element, how offsets, transforms, clips and z-order change that, and when an
 * element counts as rendered, enabled or showing focus cues. Each test builds its elements with
 * the shared helpers, lays them out by hand with place, sets values at the local layer and then
 * asks Element directly. The hit helper turns the result into a display string so that expected
 * outcomes read as text in the case tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tree_support.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/graphics.h"
#include "xaml/render/render.h"

namespace {

using namespace xaml;
using xaml::test::chain;
using xaml::test::make;
using xaml::test::named;
using xaml::test::place;
using xaml::test::prop;

// Every brush-based case in this file uses this one solid brush; only whether a brush is set
// matters, not its colour.
Value brush() { return Value::brush(Brush::solid(Color{255, 0, 0, 0})); }

// Wraps the data in a shared const Transform, the form that Value::transform takes for
// RenderTransform.
Value transform_value(TransformData data) { return Value::transform(std::make_shared<const Transform>(Transform{std::move(data)})); }

// Hit tests from the given root with an identity outer matrix and returns the display form of the
// element found, such as "Border#B", or "none" when nothing is hit.
std::string hit(const ElementPtr& root, double x, double y) {
    const ElementPtr e = Element::hit_test(root, x, y, Matrix::identity());
    return e ? Element::fmt_display(e) : "none";
}

// The 1e-9 tolerance absorbs the rounding of matrix products such as the 90 degree rotation below.
void expect_point(Point p, double x, double y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

// A 10 by 10 border with a 2 wide band on every side: (1,5) lies in the left band and (8,5) in the
// right one (8..10), (5,9.5) in the bottom band, while (5,5) is the empty interior. The right edge
// itself, x = 10, already misses, as does (-1,5) outside. Only once a Background is set does the
// interior count.
TEST(HitTest, BordersAreHitOnTheirBackgroundOrTheirBorderBand) {
    const PropertyId background = prop("Border", "Background");
    const PropertyId border_brush = prop("Border", "BorderBrush");
    const PropertyId thickness = prop("Border", "BorderThickness");
    const ElementPtr border = named("Border", "B");
    place(border, 0, 0, 10, 10);
    // With neither brush nor thickness set, the border has nothing of its own that can be hit.
    EXPECT_EQ(hit(border, 5, 5), "none");  // nothing to hit
    Element::set_value(border, border_brush, layer::local, brush());
    Element::set_value(border, thickness, layer::local, Value::thickness(Thickness{2, 2, 2, 2}));
    struct Case {
        double x, y;
        const char* expected;
    } band[] = {{1, 5, "Border#B"}, {5, 5, "none"}, {8, 5, "Border#B"}, {5, 9.5, "Border#B"},
                {10, 5, "none"},    {-1, 5, "none"}};
    for (const Case& c : band) EXPECT_EQ(hit(border, c.x, c.y), c.expected) << c.x << "," << c.y;
    Element::set_value(border, background, layer::local, brush());
    EXPECT_EQ(hit(border, 5, 5), "Border#B");
}

// Whether an element answers for its own area depends on its type and on which brush is set:
// panels and shapes need a brush, text and images are hit anyway, and a Button is not hit itself
// even with a Background.
TEST(HitTest, EachKindOfElementDecidesWhetherItIsHitItself) {
    struct Case {
        const char* type;
        const char* property;  // a brush set on it, or none
        bool hit;
    } cases[] = {
        {"StackPanel", nullptr, false}, {"StackPanel", "Background", true}, {"TextBlock", nullptr, true},
        {"AccessText", nullptr, true},  {"Image", nullptr, true},           {"Rectangle", nullptr, false},
        {"Rectangle", "Fill", true},    {"Rectangle", "Stroke", true},      {"Button", nullptr, false},
        {"Button", "Background", false},
    };
    for (const Case& c : cases) {
        const ElementPtr e = make(c.type);
        place(e, 0, 0, 10, 10);
        // set_property_by_name resolves the name on the element's own type, so "Background" and
        // "Fill" reach different properties here.
        if (c.property) Element::set_property_by_name(e, c.property, brush());
        EXPECT_EQ(Element::hit_test(e, 5, 5, Matrix::identity()) == e, c.hit)
            << c.type << " " << (c.property ? c.property : "-");
    }
}

// Both TextBlocks cover (30,30); with equal z-order the one added later wins, and ZIndex overrides
// the order of addition.
TEST(HitTest, TheChildDrawnLastIsHitFirst) {
    const ElementPtr panel = make("Canvas");
    place(panel, 0, 0, 100, 100);
    const ElementPtr a = named("TextBlock", "A");
    const ElementPtr b = named("TextBlock", "B");
    Element::add_child(panel, a);
    Element::add_child(panel, b);
    place(a, 0, 0, 50, 50);
    place(b, 25, 25, 50, 50);
    EXPECT_EQ(hit(panel, 30, 30), "TextBlock#B");
    EXPECT_EQ(hit(panel, 10, 10), "TextBlock#A");
    EXPECT_EQ(hit(panel, 90, 90), "none");  // the panel has no background
    Element::set_value(a, prop("Panel", "ZIndex"), layer::local, Value::int32(1));
    EXPECT_EQ(hit(panel, 30, 30), "TextBlock#A");
    // ZIndex accepts a number as well as an int32: 2.5 sorts above A's 1, so B is on top again.
    Element::set_value(b, prop("Panel", "ZIndex"), layer::local, Value::number(2.5));
    EXPECT_EQ(hit(panel, 30, 30), "TextBlock#B");
}

// The child at (5,5) with size 20 reaches to (25,25), beyond its 10 by 10 parent, so without a
// clip (12,12) still hits it.
TEST(HitTest, ClipsHideEverythingOutsideThem) {
    const ElementPtr parent = named("Border", "Parent");
    const ElementPtr child = named("TextBlock", "Child");
    Element::add_child(parent, child);
    place(parent, 0, 0, 10, 10);
    place(child, 5, 5, 20, 20);
    EXPECT_EQ(hit(parent, 12, 12), "TextBlock#Child");  // no clip: the child reaches out
    Element::set_value(parent, prop("UIElement", "ClipToBounds"), layer::local, Value::boolean(true));
    EXPECT_EQ(hit(parent, 12, 12), "none");
    EXPECT_EQ(hit(parent, 7, 7), "TextBlock#Child");
    Element::clear_value(parent, prop("UIElement", "ClipToBounds"), layer::local);
    // A layout clip set directly on the layout record clips in the same way: (9,9) lies outside
    // the 8 by 8 clip, (7,7) inside.
    Element::layout_mut(parent)->layout_clip = Rect{0, 0, 8, 8};
    EXPECT_EQ(hit(parent, 9, 9), "none");
    EXPECT_EQ(hit(parent, 7, 7), "TextBlock#Child");
}

// Each case makes the parent itself unhittable, which hides its child as well; clearing the local
// value restores the hit on the child, so the cases do not leak into each other.
TEST(HitTest, HiddenUnhittableAndDegenerateElementsHideTheirSubtrees) {
    const ElementPtr parent = named("Border", "Parent");
    const ElementPtr child = named("TextBlock", "Child");
    Element::add_child(parent, child);
    place(parent, 0, 0, 10, 10);
    place(child, 0, 0, 10, 10);
    struct Case {
        const char* property;
        Value value;
    } cases[] = {
        {"Visibility", Value::enumeration(EnumType::Visibility, 1)},
        {"Visibility", Value::enumeration(EnumType::Visibility, 2)},
        {"IsHitTestVisible", Value::boolean(false)},
        {"RenderTransform", transform_value(ScaleTransform{0, 0, 0, 0})},
        {"RenderTransform", transform_value(ScaleTransform{1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        Element::set_property_by_name(parent, c.property, c.value);
        EXPECT_EQ(hit(parent, 5, 5), "none") << c.property << " " << c.value.display();
        // The property is looked up again by name on the parent's type because the case only
        // carries the name.
        Element::clear_value(parent, types::find_member(parent->type_id(), c.property)->property, layer::local);
        EXPECT_EQ(hit(parent, 5, 5), "TextBlock#Child");
    }
    // A popup's child is drawn in the popup's own window.
    const ElementPtr popup = make("Popup");
    const ElementPtr content = make("TextBlock");
    Element::add_child(popup, content);
    place(popup, 0, 0, 10, 10);
    place(content, 0, 0, 10, 10);
    // A popup's child is never found through the popup here, even though both cover (5,5).
    EXPECT_FALSE(Element::hit_test(popup, 5, 5, Matrix::identity()));
}

// The box sits at (100,50) with size 20 by 10 inside the root, so (101,51) hits it and (99,51)
// misses.
TEST(HitTest, PointsAreMappedThroughOffsetsAndTransforms) {
    const ElementPtr root = named("Canvas", "Root");
    const ElementPtr box = named("TextBlock", "Box");
    Element::add_child(root, box);
    place(root, 0, 0, 200, 200);
    place(box, 100, 50, 20, 10);
    EXPECT_EQ(hit(root, 101, 51), "TextBlock#Box");
    EXPECT_EQ(hit(root, 99, 51), "none");
    // Rotated by 90 degrees about its top-left corner: it now covers
    // x 90..100, y 50..70 of the root.
    Element::set_value(box, prop("UIElement", "RenderTransform"), layer::local,
                       transform_value(RotateTransform{90, 0, 0}));
    // The rotation maps local (x,y) to (-y,x): the local range 0..20 by 0..10 becomes -10..0 by
    // 0..20, which after the (100,50) offset is x 90..100, y 50..70 of the root.
    EXPECT_EQ(hit(root, 95, 65), "TextBlock#Box");
    EXPECT_EQ(hit(root, 105, 55), "none");
    const Matrix to_root = Element::transform_to_root(box);
    expect_point(to_root.apply({0, 0}), 100, 50, "origin");
    // Local (10,0) rotates to (0,10) and shifts by the offset to (100,60).
    expect_point(to_root.apply({10, 0}), 100, 60, "along x");
    // The caller's own transform is applied after the element's.
    EXPECT_EQ(Element::hit_test(root, 190, 130, Matrix::scaling(2, 2)), box);
}

// Adds only the placed offsets from the leaf up to the ancestor, excluding the ancestor's own: mid
// (10,20) plus leaf (3,4) gives (13,24), while root's (1000,1000) and the leaf's RenderTransform
// are not counted.
TEST(ElementGeometry, OffsetsInAncestorsFollowParentLinksOnly) {
    const ElementList line = chain({"Canvas", "Canvas", "Border"});
    const ElementPtr &root = line[0], &mid = line[1], &leaf = line[2];
    place(root, 1000, 1000, 0, 0);
    place(mid, 10, 20, 0, 0);
    place(leaf, 3, 4, 0, 0);
    Element::set_value(leaf, prop("UIElement", "RenderTransform"), layer::local,
                       transform_value(TranslateTransform{50, 50}));  // not applied here
    const auto in_root = Element::offset_in_ancestor(leaf, root);
    ASSERT_TRUE(in_root);
    expect_point(*in_root, 13, 24, "in root");
    expect_point(*Element::offset_in_ancestor(leaf, leaf), 0, 0, "itself");
    // An unrelated element, or a descendant asked for as the ancestor, yields an empty result
    // rather than a point.
    EXPECT_FALSE(Element::offset_in_ancestor(leaf, make("Canvas")));
    EXPECT_FALSE(Element::offset_in_ancestor(root, leaf));
}

// The text hangs in a ToolTip whose logical parent is the owner, so states that follow ancestors
// reach the text through the owner.
TEST(ElementGeometry, ShownEnabledAndFocusCueStates) {
    const PropertyId visibility = prop("UIElement", "Visibility");
    const PropertyId enabled = prop("UIElement", "IsEnabled");
    const ElementPtr owner = make("Border");
    const ElementPtr tip = make("ToolTip");
    const ElementPtr text = make("TextBlock");
    Element::add_child(tip, text);
    Element::set_logical_parent(tip, owner);
    EXPECT_FALSE(Element::is_rendered(text));  // no size yet
    place(text, 0, 0, 5, 0);
    // A width of 5 with a height of 0 is still not rendered: both sides must be non-zero.
    EXPECT_FALSE(Element::is_rendered(text));
    place(text, 0, 0, 5, 5);
    EXPECT_TRUE(Element::is_rendered(text));
    EXPECT_TRUE(Element::is_enabled_and_visible(text));
    Element::set_value(owner, visibility, layer::local, Value::enumeration(EnumType::Visibility, 1));
    EXPECT_FALSE(Element::is_enabled_and_visible(text));  // an ancestor through the owner is hidden
    EXPECT_TRUE(Element::is_rendered(text));             // only its own visibility counts
    Element::clear_value(owner, visibility, layer::local);
    Element::set_value(owner, enabled, layer::local, Value::boolean(false));
    EXPECT_FALSE(Element::is_enabled_and_visible(text));  // IsEnabled inherits
    Element::set_value(text, visibility, layer::local, Value::enumeration(EnumType::Visibility, 2));
    EXPECT_FALSE(Element::is_rendered(text));

    EXPECT_FALSE(Element::shows_focus_cues(text));
    // The cue flag lives in the owner's FocusState attachment, created here on demand, and the
    // text picks it up through its logical parent; an unrelated Border stays false.
    Element::attachment_or_default<FocusState>(owner)->show_focus_cues = true;
    EXPECT_TRUE(Element::shows_focus_cues(text));
    EXPECT_FALSE(Element::shows_focus_cues(make("Border")));
}

}  // namespace
