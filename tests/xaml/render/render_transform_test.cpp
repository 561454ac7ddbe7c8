/*
 * These tests check how transform values become matrices, and how an element's render transform is
 * built from its RenderTransform and origin, its layout offset, any flow-direction mirroring, and
 * the scale its parent applies. The last test checks the order in which a panel's children are
 * drawn. Matrices are checked only through apply on sample points, or by comparing their fields.
 * The helpers shared and expect_point wrap transform data into a shared Transform and compare a
 * point within 1e-9.
 */
#include "xaml/render/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../tree/tree_support.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using xaml::test::chain;
using xaml::test::make;
using xaml::test::place;
using xaml::test::prop;

// Groups hold their children as shared pointers, so the same child can appear in several places.
std::shared_ptr<const Transform> shared(TransformData data) { return std::make_shared<const Transform>(Transform{std::move(data)}); }

void expect_point(Point p, double x, double y, const std::string& what) {
    EXPECT_NEAR(p.x, x, 1e-9) << what;
    EXPECT_NEAR(p.y, y, 1e-9) << what;
}

// Groups nested deeper than one call per level could go, and groups
// that share their children: each shared group is worked out once, so 200
// levels that each hold the level below twice cost 200 products, not 2^200.
TEST(RenderTransforms, DeepAndSharedGroupsAreMultipliedOut) {
    // Each of the 100,000 levels adds one more unit move to the chain below it, so the origin ends
    // up at 100,001.
    auto chain = shared(TranslateTransform{1, 0});
    for (int i = 0; i < 100'000; ++i) chain = shared(TransformGroup{{chain, shared(TranslateTransform{1, 0})}});
    expect_point(render::transform_matrix(*chain).apply({0, 0}), 100'001, 0, "a chain of 100,000 groups");

    auto doubled = shared(TranslateTransform{1, 0});
    // Each level composes the level below with itself, which doubles the move. Since 2^200 is
    // exact in a double, the field can be compared for equality.
    for (int i = 0; i < 200; ++i) doubled = shared(TransformGroup{{doubled, doubled}});
    const Matrix m = render::transform_matrix(*doubled);
    EXPECT_EQ(m.dx, std::ldexp(1.0, 200)) << "each level doubles the move";
    // The moves never touch the linear part, so m11 stays at 1.
    EXPECT_EQ(m.m11, 1);

    // The same group twice in one list, with something between.
    const auto scale = shared(ScaleTransform{2, 2, 0, 0});
    // The group applies its children in list order, and the second occurrence of the same scale is
    // applied again: (1 x 2 + 1) x 2 = 6.
    const auto group = shared(TransformGroup{{scale, shared(TranslateTransform{1, 0}), scale}});
    expect_point(render::transform_matrix(*group).apply({1, 0}), 6, 0, "(1 x 2 + 1) x 2");
}

TEST(RenderTransforms, TransformValuesAsMatrices) {
    const Matrix r90 = render::transform_matrix(Transform{RotateTransform{90, 0, 0}});
    // A quarter turn gives exact zeros and ones, with no tiny sine or cosine residue left in the
    // matrix.
    EXPECT_EQ(r90, (Matrix{0, 1, -1, 0, 0, 0}));  // exact, no rounding residue
    const Matrix r180 = render::transform_matrix(Transform{RotateTransform{180, 0, 0}});
    EXPECT_EQ(r180, (Matrix{-1, 0, 0, -1, 0, 0}));
    const Matrix r45 = render::transform_matrix(Transform{RotateTransform{45, 0, 0}});
    // A 45 degree turn is compared against the cosine of the angle converted to radians.
    EXPECT_EQ(r45.m11, std::cos(45 * 0.017453292519943295));
    // A centre moves the point to the centre's frame and back. For example, (10, 0) about (10, 10)
    // is (0, -10), which turns to (10, 0), and adding the centre gives (20, 10). In the matrix
    // case, x = 1 + 3 + 5 = 9 and y = 2 + 4 + 6 = 12.
    struct Case {
        TransformData transform;
        Point in, out;
        const char* what;
    } cases[] = {
        {RotateTransform{90, 10, 10}, {10, 0}, {20, 10}, "rotation about a centre"},
        {ScaleTransform{2, 3, 5, 5}, {0, 0}, {-5, -10}, "scale about a centre"},
        {SkewTransform{45, 0, 0, 10}, {0, 0}, {-10, 0}, "skew about a centre"},
        {TranslateTransform{3, -4}, {1, 1}, {4, -3}, "translation"},
        {MatrixTransform{1, 2, 3, 4, 5, 6}, {1, 1}, {9, 12}, "matrix"},
        {TransformGroup{{shared(ScaleTransform{2, 2, 0, 0}), shared(TranslateTransform{10, 0})}}, {1, 0}, {12, 0},
         "scale then translate"},
        {TransformGroup{{shared(TranslateTransform{10, 0}), shared(ScaleTransform{2, 2, 0, 0})}}, {1, 0}, {22, 0},
         "translate then scale"},
        {TransformGroup{}, {7, 8}, {7, 8}, "empty group"},
    };
    for (const Case& c : cases)
        expect_point(render::transform_matrix(Transform{c.transform}).apply(c.in), c.out.x, c.out.y, c.what);
}

// With origin (0.5, 0.5), the 180 degree turn is about (50, 25) of the 100 x 50 box, so (0, 0)
// goes to (100, 50) and then moves by (10, 20) to (110, 70). With no origin, (1, 0) turns to (-1,
// 0) and then moves to (9, 20).
TEST(RenderTransforms, RenderTransformTurnsAboutItsOriginThenMovesToTheLayoutOffset) {
    const ElementPtr parent = make("Canvas");
    const ElementPtr e = make("Border");
    Element::add_child(parent, e);
    place(e, 10, 20, 100, 50);
    Element::set_value(e, prop("UIElement", "RenderTransform"), layer::local,
                       Value::transform(shared(RotateTransform{180, 0, 0})));
    Element::set_value(e, prop("UIElement", "RenderTransformOrigin"), layer::local, Value::point(Point{0.5, 0.5}));
    expect_point(render::render_transform(e).apply({0, 0}), 110, 70, "origin (0.5, 0.5)");
    Element::clear_value(e, prop("UIElement", "RenderTransformOrigin"), layer::local);
    expect_point(render::render_transform(e).apply({1, 0}), 9, 20, "origin (0, 0)");
}

// Only an element whose direction differs from its parent's is flipped across its own width. The
// mirrored panel maps (0, 0) to 80 + 5 = 85, while inner, which inherits right to left, is not
// flipped a second time.
TEST(RenderTransforms, OnlyTheElementWhereTheFlowDirectionChangesIsMirrored) {
    const PropertyId flow = prop("FrameworkElement", "FlowDirection");
    const Value rtl = Value::enumeration(EnumType::FlowDirection, 1);
    const ElementList line = chain({"StackPanel", "StackPanel", "Border"});
    const ElementPtr &root = line[0], &mirrored = line[1], &inner = line[2];
    place(mirrored, 5, 0, 80, 20);
    place(inner, 0, 0, 30, 20);
    Element::set_value(mirrored, flow, layer::local, rtl);
    expect_point(render::render_transform(mirrored).apply({0, 0}), 85, 0, "mirrored");
    expect_point(render::render_transform(inner).apply({0, 0}), 0, 0, "inherits the direction: not again");
    expect_point(Element::transform_to_root(inner).apply({0, 0}), 85, 0, "to the root");
    // A root has no parent, so it is compared with left to right. Once the root is right to left,
    // it flips across its 200 width, and the middle panel no longer differs from its parent.
    Element::set_value(root, flow, layer::local, rtl);
    place(root, 0, 0, 200, 20);
    expect_point(render::render_transform(root).apply({0, 0}), 200, 0, "a root is compared with left to right");
    expect_point(render::render_transform(mirrored).apply({0, 0}), 5, 0, "same as its parent now");
}

// In these cases, only the scale 2 changes the child's offset, doubling (10, 4) to (20, 8). The
// mirror, the quarter turn and the move all leave it at (10, 4).
TEST(RenderTransforms, ParentsScaleTheirChildren) {
    const ElementPtr panel = make("StackPanel");
    const ElementPtr child = make("Border");
    Element::add_child(panel, child);
    place(child, 10, 4, 10, 10);
    struct Case {
        TransformData layout;
        Point expected;
    } cases[] = {
        {ScaleTransform{2, 2, 0, 0}, {20, 8}},   {ScaleTransform{1, 1, 0, 0}, {10, 4}},
        {ScaleTransform{-1, 1, 0, 0}, {10, 4}},  {RotateTransform{90, 0, 0}, {10, 4}},
        {TranslateTransform{5, 5}, {10, 4}},
    };
    for (const Case& c : cases) {
        Element::set_value(panel, prop("FrameworkElement", "LayoutTransform"), layer::local,
                           Value::transform(shared(c.layout)));
        expect_point(render::render_transform(child).apply({0, 0}), c.expected.x, c.expected.y, "layout transform");
    }
    // A Viewbox with no state draws at scale 1. With its state set to a scale of 0.5, the point
    // and the offset are halved together: (2 + 10) x 0.5 = 6 and (2 + 4) x 0.5 = 3.
    const ElementPtr box = make("Viewbox");
    const ElementPtr boxed = make("Border");
    Element::add_child(box, boxed);
    place(boxed, 10, 4, 10, 10);
    expect_point(render::render_transform(boxed).apply({2, 2}), 12, 6, "Viewbox without state");
    auto state = Element::attachment_or_default<ViewboxState>(box);
    state->scale_x = 0.5;
    state->scale_y = 0.5;
    expect_point(render::render_transform(boxed).apply({2, 2}), 6, 3, "half size, offset halved too");
}

// Children are ordered by ZIndex, lowest first, and ties keep their list order. Both number and
// int32 values are read. This gives kids[2] (z -1), then kids[1] and kids[3] (z 0), then kids[0]
// (z 2).
TEST(RenderTransforms, ChildrenAreDrawnInZIndexOrderKeepingTheirListOrderOtherwise) {
    const PropertyId z = prop("Panel", "ZIndex");
    const ElementPtr panel = make("Canvas");
    ElementList kids;
    for (int i = 0; i < 4; ++i) {
        kids.push_back(make("Border"));
        Element::add_child(panel, kids.back());
    }
    EXPECT_EQ(render::children_in_render_order(panel), kids);
    Element::set_value(kids[0], z, layer::local, Value::number(2));
    Element::set_value(kids[2], z, layer::local, Value::int32(-1));
    Element::set_value(kids[3], z, layer::local, Value::string("9"));  // not a number: 0
    EXPECT_EQ(render::children_in_render_order(panel), (ElementList{kids[2], kids[1], kids[3], kids[0]}));
    // A Popup's child is left out of the render order, so the list comes back empty.
    const ElementPtr popup = make("Popup");
    Element::add_child(popup, make("Border"));
    EXPECT_TRUE(render::children_in_render_order(popup).empty());
}

}  // namespace
