/*
 * Checks the binding path code in two stages: parse_path turns a path string into name,
 * attached-property and index segments, and path_value takes one segment from a held value.
 * segments_text renders the segments of a parse so each case compares as one string, and step_text
 * renders a step's result or "none". The step tests cover strings, arrays, transforms, elements
 * and binding sources. They also check which element property, element size or source name a step
 * asks the binding to watch, including a name the source does not hold yet.
 */
#include "xaml/styling/binding_path.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "../tree/tree_support.h"
#include "xaml/styling/property_bag.h"
#include "xaml/types/graphics.h"

namespace {

using namespace xaml;
using xaml::test::make;
using xaml::test::prop;

// Joins segments with single spaces: a name becomes N(name), an attached property
// A(owner|property), and anything else I(index). For example, "Items[2].Count" gives "N(Items)
// I(2) N(Count)".
std::string segments_text(const std::vector<PathSegment>& segments) {
    std::string out;
    for (const PathSegment& s : segments) {
        if (!out.empty()) out += ' ';
        // The variant is tried as PathName, then PathAttached, and std::get falls through to
        // PathIndex, so these three alternatives are the only ones handled.
        if (const auto* n = std::get_if<PathName>(&s)) out += "N(" + n->name + ")";
        else if (const auto* a = std::get_if<PathAttached>(&s)) out += "A(" + a->owner + "|" + a->property + ")";
        else out += fmt::format("I({})", std::get<PathIndex>(s).index);
    }
    return out;
}

// The step's value in display form, "none" when it found nothing.
std::string step_text(const PathStep& step) { return step.value ? step.value->display() : "none"; }

TEST(BindingPath, ParsesNamesAttachedPropertiesAndIndexes) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Empty segments from "." or ".." vanish. A bad index (negative, empty, a bare '+', trailing
    // letters, or past 2^64-1) drops only itself, while a leading '+' is accepted. In "(a.b.c)"
    // the last dot splits owner from property, and parentheses without a dot give a plain name.
    const Case cases[] = {
        {"", ""},
        {".", ""},
        {"Title", "N(Title)"},
        {"A.B", "N(A) N(B)"},
        {"A..B.", "N(A) N(B)"},
        {"Items[+2]", "N(Items) I(2)"},
        {"Items[2][3].Count", "N(Items) I(2) I(3) N(Count)"},
        {"Items[-1]", "N(Items)"},
        {"Items[]", "N(Items)"},
        {"Items[+]", "N(Items)"},
        {"Items[1x]", "N(Items)"},
        {"Items[18446744073709551615]", "N(Items) I(18446744073709551615)"},
        {"Items[18446744073709551616]", "N(Items)"},   // overflow
        {"Items[4", "N(Items) I(4)"},                 // the text ends the index
        {"(local:Panel.Row)", "A(local:Panel|Row)"},
        {"(a.b.c).X", "A(a.b|c) N(X)"},
        {"Tag.(Grid.Row)", "N(Tag) A(Grid|Row)"},
        {"()", "N()"},
        {"(Name)", "N(Name)"},
        {"(Grid.Row", "A(Grid|Row)"},
        {" A . B ", "N( A ) N( B )"},                 // nothing is trimmed
        {"Ünï.Çødé", "N(Ünï) N(Çødé)"},
    };
    for (const Case& c : cases) EXPECT_EQ(segments_text(binding::parse_path(c.path)), c.expected) << c.path;
}

TEST(BindingPath, StepsOverTextsArraysAndTransforms) {
    const NamespaceScope none;
    // Every step here uses an empty NamespaceScope, so no prefix can resolve; none of these values
    // needs one.
    auto step = [&](const Value& v, PathSegment s) { return step_text(binding::path_value(v, s, none)); };
    // Length counts characters, not bytes.
    EXPECT_EQ(step(Value::string("äöü"), PathName{"Length"}), "3");
    EXPECT_EQ(step(Value::string(""), PathName{"Length"}), "0");
    // A string exposes only Length: Count and any index find nothing.
    EXPECT_EQ(step(Value::string("abc"), PathName{"Count"}), "none");
    EXPECT_EQ(step(Value::string("abc"), PathIndex{0}), "none");

    const Value array = Value::array(ValueList{Value::int32(5), Value::string("x")});
    // An array answers both Count and Length with its size, here 2.
    EXPECT_EQ(step(array, PathName{"Count"}), "2");
    EXPECT_EQ(step(array, PathName{"Length"}), "2");
    EXPECT_EQ(step(array, PathIndex{1}), "x");
    // Index 2 of a two-element array and index 0 of an empty one both fall off the end and find
    // nothing.
    EXPECT_EQ(step(array, PathIndex{2}), "none");
    EXPECT_EQ(step(Value::array(ValueList{}), PathIndex{0}), "none");
    EXPECT_EQ(step(array, PathName{"First"}), "none");

    // Wraps one kind of transform data in a shared const Transform so it can be held as a Value.
    auto transform = [](TransformData data) { return Value::transform(std::make_shared<const Transform>(Transform{data})); };
    const Value rotate = transform(RotateTransform{30, 1, 2});
    const Value scale = transform(ScaleTransform{2, 3, 0, 0});
    const Value translate = transform(TranslateTransform{4, 5});
    EXPECT_EQ(step(rotate, PathName{"Angle"}), "30");
    // An unprefixed attached segment naming the transform's own type reaches the same field as the
    // plain name Angle.
    EXPECT_EQ(step(rotate, PathAttached{"RotateTransform", "Angle"}), "30");
    // Each transform kind answers only its own listed fields: CenterX of this rotate, Angle of a
    // translate and AngleX of a skew all find nothing.
    EXPECT_EQ(step(rotate, PathName{"CenterX"}), "none");
    EXPECT_EQ(step(scale, PathName{"ScaleX"}), "2");
    EXPECT_EQ(step(scale, PathName{"ScaleY"}), "3");
    EXPECT_EQ(step(translate, PathName{"X"}), "4");
    EXPECT_EQ(step(translate, PathName{"Y"}), "5");
    EXPECT_EQ(step(translate, PathName{"Angle"}), "none");
    EXPECT_EQ(step(transform(SkewTransform{1, 2, 0, 0}), PathName{"AngleX"}), "none");

    // Values with no members (empty, null, a number and a boolean) find nothing; on failure each
    // is labelled by its display form.
    for (const Value& other : {Value(), Value::null(), Value::int32(3), Value::boolean(true)})
        EXPECT_EQ(step(other, PathName{"Length"}), "none") << other.display();
}

TEST(BindingPath, StepsOverElementsNameWhatToWatch) {
    const ElementPtr border = make("Border");
    Element::set_value(border, prop("FrameworkElement", "Tag"), layer::local, Value::string("t"));
    Element::set_value(border, prop("Grid", "Row"), layer::local, Value::int32(2));
    // The render size is written straight into the layout data without a layout pass, so
    // ActualWidth reads 40 and ActualHeight reads 30.
    Element::layout_mut(border)->render_size = Size{40, 30};
    const Value held = Value::from_element(border);
    // Declares prefix p for the presentation namespace, so an owner written "p:Grid" can resolve
    // to the Grid type.
    const NamespaceScope declared = NamespaceScope().extended(
        {ScopeEntry{make_text("p"), make_text(presentation_namespace)}});

    PathStep tag = binding::path_value(held, PathName{"Tag"}, declared);
    EXPECT_EQ(step_text(tag), "t");
    ASSERT_TRUE(tag.watch);
    const auto* watched = std::get_if<WatchElementProperty>(&*tag.watch);
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->property, prop("FrameworkElement", "Tag"));
    EXPECT_TRUE(watched->element.refers_to(border.get()));

    PathStep width = binding::path_value(held, PathName{"ActualWidth"}, declared);
    EXPECT_EQ(step_text(width), "40");
    // Size steps watch the element's render size as a whole rather than a dependency property.
    ASSERT_TRUE(width.watch && std::holds_alternative<WatchElementSize>(*width.watch));
    EXPECT_EQ(step_text(binding::path_value(held, PathName{"ActualHeight"}, declared)), "30");

    EXPECT_EQ(step_text(binding::path_value(held, PathAttached{"p:Grid", "Row"}, declared)), "2");
    // An owner without a prefix resolves to Grid as well.
    EXPECT_EQ(step_text(binding::path_value(held, PathAttached{"Grid", "Row"}, declared)), "2");
    // A prefix the binding's scope does not declare names no type.
    PathStep undeclared = binding::path_value(held, PathAttached{"q:Grid", "Row"}, declared);
    EXPECT_EQ(step_text(undeclared), "none");
    // A step that names no type reports no watch either, unlike a missing name on a binding
    // source.
    EXPECT_FALSE(undeclared.watch);
    EXPECT_EQ(step_text(binding::path_value(held, PathName{"NoSuchProperty"}, declared)), "none");
    EXPECT_EQ(step_text(binding::path_value(held, PathName{"Loaded"}, declared)), "none");  // an event
    EXPECT_EQ(step_text(binding::path_value(held, PathIndex{0}, declared)), "none");
}

// On a binding source a step always asks to watch the name, even one the source does not hold, so
// a binding can update when the name is first set.
TEST(BindingPath, StepsOverBindingSourcesWatchAlsoMissingProperties) {
    const auto bag = PropertyBag::create();
    bag->set("Title", Value::string("t"));
    // The bag holds the literal key "[2]"; an index step on a binding source reads that key, so
    // PathIndex{2} yields 7.
    bag->set("[2]", Value::int32(7));
    const Value held = Value::from_binding_source(bag);
    const NamespaceScope none;

    PathStep missing = binding::path_value(held, PathName{"Later"}, none);
    EXPECT_EQ(step_text(missing), "none");
    ASSERT_TRUE(missing.watch);
    const auto* watched = std::get_if<WatchObjectProperty>(&*missing.watch);
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->name, "Later");
    EXPECT_EQ(watched->source, std::shared_ptr<BindingSource>(bag));

    EXPECT_EQ(step_text(binding::path_value(held, PathName{"Title"}, none)), "t");
    // On a binding source the owner of an attached segment is not consulted, even with an
    // undeclared prefix, and only the property name is read.
    EXPECT_EQ(step_text(binding::path_value(held, PathAttached{"x:Owner", "Title"}, none)), "t");
    EXPECT_EQ(step_text(binding::path_value(held, PathIndex{2}, none)), "7");
}

}  // namespace
