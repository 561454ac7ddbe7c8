// What a change dirties: the paint boxes of elements (where a subtree may
// show, with the clips and effects around it) and the device-pixel
// rectangles the dirtied areas become.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "render_support.h"
#include "xaml/render/damage.h"
#include "xaml/tree/attachments.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Pixels = std::vector<tlx::PixelRect>;

class PaintBoxes : public RenderTest {};

// Turns a painted box from edges into x, y, width and height. An empty box becomes the default
// Rect, so cases can expect {}.
Rect painted_rect(const ElementPtr& e) {
    const PaintBox b = Element::layout(e)->painted;
    if (b.empty()) return {};
    return {b.left, b.top, static_cast<double>(b.right) - b.left, static_cast<double>(b.bottom) - b.top};
}

// The shadow of depth 4 and blur 5 widens 10,20,30,40 by 4 + 5 + 1 = 10 on each side, and the blur
// of 3 widens it by 4. A quarter turn of the 40 × 20 box about its centre gives a 20 × 40 box
// around the same centre (30, 30).
TEST_F(PaintBoxes, EachBoxHoldsWhatTheSubtreeMayPaintWithTheClipsAndEffectsAroundIt) {
    struct BoxCase {
        const char* name;
        // Puts the element whose box is checked on the 200 x 100 canvas.
        std::function<ElementPtr(const ElementPtr& canvas)> make;
        Rect expected;
    };
    // A shadow with only its depth and blur varied between cases.
    const auto shadow = [](double depth, double blur) {
        return Value::effect(std::make_shared<const Effect>(Effect{DropShadowEffect{0, {255, 0, 0, 0}, blur, 315, 1, depth}}));
    };
    const std::vector<BoxCase> cases{
        {"a plain border", [](const ElementPtr& c) { return swatch(c, 10, 20, 30, 40, red_colour); },
         {10, 20, 30, 40}},
        {"a border with a drop shadow: widened by its depth, its blur and a unit",
         [&](const ElementPtr& c) {
             const ElementPtr e = swatch(c, 10, 20, 30, 40, red_colour);
             set(e, "UIElement", "Effect", shadow(4, 5));
             return e;
         },
         {0, 10, 50, 60}},
        {"a border with a blur: widened by its radius and a unit",
         [](const ElementPtr& c) {
             const ElementPtr e = swatch(c, 10, 20, 30, 40, red_colour);
             set(e, "UIElement", "Effect", Value::effect(std::make_shared<const Effect>(Effect{BlurEffect{3}})));
             return e;
         },
         {6, 16, 38, 48}},
        {"a border turned a quarter about its centre",
         [](const ElementPtr& c) {
             const ElementPtr e = swatch(c, 10, 20, 40, 20, red_colour);
             set(e, "UIElement", "RenderTransform", Value::transform(transform_of(RotateTransform{90, 20, 10})));
             return e;
         },
         {20, 10, 20, 40}},
        {"a border cut by its parent's bounds",
         [](const ElementPtr& c) {
             // The holder spans 10 to 30, and the child inside reaches 15 to 55; clipping leaves
             // 15 to 30.
             const ElementPtr holder = put(c, "Canvas", 10, 10, 20, 20);
             set(holder, "UIElement", "ClipToBounds", Value::boolean(true));
             return swatch(holder, 5, 5, 40, 40, red_colour);
         },
         {15, 15, 15, 15}},
        {"a shadow outside its parent's clip: the clip holds",
         [&](const ElementPtr& c) {
             // Unclipped, the shadowed box would reach 0 to 40, but the holder's clip keeps it at
             // 10 to 30.
             const ElementPtr holder = put(c, "Canvas", 10, 10, 20, 20);
             set(holder, "UIElement", "ClipToBounds", Value::boolean(true));
             const ElementPtr e = swatch(holder, 0, 0, 20, 20, red_colour);
             set(e, "UIElement", "Effect", shadow(4, 5));
             return e;
         },
         {10, 10, 20, 20}},
        {"a collapsed border paints nothing",
         [](const ElementPtr& c) {
             const ElementPtr e = swatch(c, 10, 20, 30, 40, red_colour);
             set(e, "UIElement", "Visibility", enum_value(EnumType::Visibility, 2));
             return e;
         },
         {}},
        {"a transparent border paints nothing",
         [](const ElementPtr& c) {
             const ElementPtr e = swatch(c, 10, 20, 30, 40, red_colour);
             set(e, "UIElement", "Opacity", Value::number(0));
             return e;
         },
         {}},
        {"what a Popup holds is shown in its own window",
         [](const ElementPtr& c) {
             const ElementPtr popup = put(c, "Popup", 10, 10, 20, 20);
             return swatch(popup, 0, 0, 20, 20, red_colour);
         },
         {}},
        {"a panel's box holds its children's",
         [](const ElementPtr& c) {
             // The children reach x 5 to 50 and y 10 to 60 in root coordinates, beyond the
             // holder's own 10 to 30, and the holder's box covers them.
             const ElementPtr holder = put(c, "Canvas", 10, 10, 20, 20);
             swatch(holder, -5, 0, 10, 10, red_colour);
             swatch(holder, 30, 40, 10, 10, red_colour);
             return holder;
         },
         {5, 10, 45, 50}},
    };
    // Each case gets a fresh 200 × 100 canvas, and its boxes are read after layout and
    // note_whole_frame.
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ElementPtr root = canvas();
        const ElementPtr element = c.make(root);
        layout::update_layout(root, 200, 100);
        render::note_whole_frame(root);
        EXPECT_EQ(painted_rect(element), c.expected);
    }
}

// After one whole frame, moving the child from Left 10 to 120 dirties both its old and its new
// box. The holder has no clip, so its box grows to reach x 130. Removing the child later dirties
// only the place where it last was.
TEST_F(PaintBoxes, AMovedElementDirtiesWhereItWasAndWhereItIsAndItsParentsBoxGrows) {
    const ElementPtr root = canvas();
    Element::attachment_or_default<RootHostInfo>(root);
    const ElementPtr holder = put(root, "Canvas", 0, 0, 50, 50);
    const ElementPtr moved = swatch(holder, 10, 10, 10, 10, red_colour);
    layout::update_layout(root, 200, 100);
    render::note_whole_frame(root);
    EXPECT_EQ(painted_rect(holder), (Rect{0, 0, 50, 50}));

    set(moved, "Canvas", "Left", Value::number(120));
    layout::update_layout(root, 200, 100);
    // take_damage hands over the areas gathered since the previous take and clears them.
    const render::Damage damage = render::take_damage(root);
    EXPECT_FALSE(damage.everything);
    EXPECT_EQ(damage.areas, (std::vector<Rect>{{10, 10, 10, 10}, {120, 10, 10, 10}}));
    EXPECT_EQ(painted_rect(moved), (Rect{120, 10, 10, 10}));
    EXPECT_EQ(painted_rect(holder), (Rect{0, 0, 130, 50}));
    // Taken: nothing is left for the next frame.
    EXPECT_TRUE(render::take_damage(root).areas.empty());

    Element::remove_child(holder, moved);
    layout::update_layout(root, 200, 100);
    EXPECT_EQ(render::take_damage(root).areas, (std::vector<Rect>{{120, 10, 10, 10}}));
}

// PixelRect reads as left, top, right, bottom within a 100 × 40 window. At scale 1.5, the area
// 1.2,0.5,2,2 covers 1.8–4.8 by 0.75–3.75 and rounds outwards to 1,0,5,4. With a most of 2, the
// first two boxes are 10 apart and the third is 50 away, so the first two merge.
TEST(DirtyPixels, AreasBecomeWholePixelsWithinTheWindowMergedWhereTheyMeet) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct PixelCase {
        const char* name;
        std::vector<Rect> areas;
        double scale;
        std::size_t most;
        Pixels expected;
    };
    const std::vector<PixelCase> cases{
        {"rounded outwards at the scale", {{1.2, 0.5, 2, 2}}, 1.5, 4, {{1, 0, 5, 4}}},
        {"cut to the window", {{-10, -10, 30, 500}}, 1, 4, {{0, 0, 20, 40}}},
        {"outside the window: nothing", {{150, 0, 10, 10}, {0, 50, 10, 10}}, 1, 4, {}},
        {"empty: nothing", {{5, 5, 0, 10}}, 1, 4, {}},
        {"a NaN edge: everything", {{nan, 0, 1, 1}}, 1, 4, {{0, 0, 100, 40}}},
        {"endless: everything", {{-inf, -inf, inf, inf}}, 1, 4, {{0, 0, 100, 40}}},
        {"overlapping ones merge", {{0, 0, 10, 10}, {5, 5, 10, 10}}, 1, 4, {{0, 0, 15, 15}}},
        {"touching ones merge", {{0, 0, 10, 10}, {10, 0, 10, 10}}, 1, 4, {{0, 0, 20, 10}}},
        {"apart ones stay apart", {{0, 0, 10, 10}, {50, 0, 10, 10}}, 1, 4, {{0, 0, 10, 10}, {50, 0, 60, 10}}},
        {"past the most, the closest merge first",
         {{0, 0, 10, 10}, {20, 0, 10, 10}, {80, 0, 10, 10}},
         1,
         2,
         {{0, 0, 30, 10}, {80, 0, 90, 10}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render::pixel_areas(c.areas, c.scale, 100, 40, c.most), c.expected);
    }
}

// x runs over 0, 3, … 288 and y over 0–12, each area 1 wide, so the rectangle around them is 0,0
// to 289,13. The most argument is left at its default.
TEST(DirtyPixels, PastAFewDozenAreasBecomeOneRectangleAroundThem) {
    // Ten thousand scattered areas: one rectangle around them all, instead
    // of merges whose number grows with the cube of the count.
    std::vector<Rect> areas;
    for (int i = 0; i < 10'000; ++i) areas.push_back({static_cast<double>(i % 97) * 3, static_cast<double>(i % 13), 1, 1});
    EXPECT_EQ(render::pixel_areas(areas, 1, 1000, 40), (Pixels{{0, 0, 289, 13}}));
}

}  // namespace
