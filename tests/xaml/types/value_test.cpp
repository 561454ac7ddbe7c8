/*
 * Tests for Value, a tagged value that holds one of many kinds of payload. Values are built with
 * static factories such as int32, number, brush or from_object, then checked with equals, the text
 * forms and the accessors. Copies of shared payloads share their ownership link rather than
 * cloning the payload, and the first test checks this through use counts. Most tests run a table
 * of cases through the same checks, so a new kind can be covered by adding rows.
 */
#include "xaml/types/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fatal_trap.h"
#include "test_values.h"
#include "xaml/types/graphics.h"
#include "xaml/types/types.h"

namespace {

using xaml::Color;
using xaml::EnumType;
using xaml::GridLength;
using xaml::GridUnit;
using xaml::Value;

using xaml::test::inf;
using xaml::test::nan_value;

// brush starts with one owner, so a makes 2. Copying to b makes 3, and moving b to c keeps 3.
// Assigning an int to c drops back to 2. Assigning a again makes 3, and when the scope ends it
// falls back to 2.
TEST(Value, IsSmallAndCopiesSharedPayloadsWithoutCopyingThem) {
    // Value must stay at most 40 bytes, so a payload wider than that fails to compile.
    static_assert(sizeof(Value) <= 40);
    const auto brush = xaml::Brush::solid(Color{255, 1, 2, 3});
    const Value a = Value::brush(brush);
    EXPECT_EQ(brush.use_count(), 2);
    {
        Value b = a;
        EXPECT_EQ(b.as_brush(), brush.get());
        EXPECT_EQ(brush.use_count(), 3);
        Value c = std::move(b);
        EXPECT_TRUE(b.is_unset());
        EXPECT_EQ(brush.use_count(), 3);
        c = Value::int32(4);  // releases its link
        EXPECT_EQ(brush.use_count(), 2);
        c = a;
        // Self-assignment must not release the link before taking it again, so the count stays at
        // 3 rather than falling to 2.
        c = c;
        EXPECT_EQ(brush.use_count(), 3);
    }
    EXPECT_EQ(brush.use_count(), 2);
}

// int32 and number compare by numeric value. Two NaN numbers are equal, but a NaN inside a point,
// corner radius or list makes the values unequal. Unset and null differ. Auto grid lengths ignore
// their value. Brushes compare by identity, so two solids of the same color are unequal. Arrays
// are never equal, even with the same contents.
TEST(Value, EqualityByKind) {
    const auto brush = Value::brush(xaml::Brush::solid(Color{255, 0, 0, 0}));
    const auto other_brush = Value::brush(xaml::Brush::solid(Color{255, 0, 0, 0}));
    const auto text = xaml::make_text("abc");
    // This helper wraps a list of doubles as a DoubleCollection value, to keep the rows short.
    const auto list = [](std::vector<double> v) { return Value::double_collection(xaml::DoubleCollection::from_list(std::move(v))); };
    struct Case {
        Value a, b;
        bool equal;
    } cases[] = {
        {Value(), Value(), true},
        {Value::null(), Value::null(), true},
        {Value(), Value::null(), false},
        {Value::boolean(true), Value::boolean(true), true},
        {Value::boolean(true), Value::boolean(false), false},
        {Value::int32(5), Value::number(5.0), true},
        {Value::number(5.0), Value::int32(5), true},
        {Value::int32(5), Value::number(5.5), false},
        {Value::int32(0), Value::number(nan_value), false},
        {Value::int32(1LL << 60), Value::int32((1LL << 60) + 1), false},
        {Value::number(nan_value), Value::number(nan_value), true},
        {Value::number(0.0), Value::number(-0.0), true},
        {Value::number(inf), Value::number(inf), true},
        {Value::point({nan_value, 0}), Value::point({nan_value, 0}), false},
        {Value::point({1, 2}), Value::point({1, 2}), true},
        {Value::size({1, 2}), Value::point({1, 2}), false},
        {Value::string("abc"), Value::string("abc"), true},
        {Value::string("abc"), Value::string("abd"), false},
        {Value::string(text), Value::string(text), true},
        {Value::string("abc"), Value::font_family("abc"), false},
        {Value::font_family("Tahoma"), Value::font_family("Tahoma"), true},
        {Value::enumeration(EnumType::Dock, 1), Value::enumeration(EnumType::Dock, 1), true},
        {Value::enumeration(EnumType::Dock, 1), Value::enumeration(EnumType::AppBarEdge, 1), false},
        {Value::thickness({1, 2, 3, 4}), Value::thickness({1, 2, 3, 4}), true},
        {Value::thickness({1, 2, 3, 4}), Value::thickness({1, 2, 3, 5}), false},
        {Value::corner_radius({1, 1, 1, nan_value}), Value::corner_radius({1, 1, 1, nan_value}), false},
        {Value::rect({0, 0, 1, 1}), Value::rect({0, 0, 1, 1}), true},
        {Value::color({255, 1, 2, 3}), Value::color({255, 1, 2, 3}), true},
        {Value::color({255, 1, 2, 3}), Value::color({254, 1, 2, 3}), false},
        {Value::grid_length({GridUnit::Auto, 1}), Value::grid_length({GridUnit::Auto, 7}), true},
        {Value::grid_length({GridUnit::Star, 1}), Value::grid_length({GridUnit::Star, 2}), false},
        {Value::grid_length({GridUnit::Pixel, 1}), Value::grid_length({GridUnit::Star, 1}), false},
        {Value::font_weight(400), Value::font_weight(400), true},
        {Value::font_weight(400), Value::font_weight(700), false},
        {list({1, 2}), list({1, 2}), true},
        {list({}), list({}), true},
        {list({1, 2}), list({1}), false},
        {list({nan_value}), list({nan_value}), false},
        {Value::type(3), Value::type(3), true},
        {Value::type(3), Value::type(4), false},
        {brush, brush, true},
        {brush, other_brush, false},
        {Value::array({Value::int32(1)}), Value::array({Value::int32(1)}), false},
    };
    // Each row is checked in both orders, so equals must be symmetric. int32(5) against
    // number(5.0) must hold either way round.
    for (const Case& c : cases) {
        EXPECT_EQ(Value::equals(c.a, c.b), c.equal) << c.a.display() << " vs " << c.b.display();
        EXPECT_EQ(Value::equals(c.b, c.a), c.equal) << c.b.display() << " vs " << c.a.display();
    }
}

// to_text gives markup text and display gives debugging text. Numbers print in their shortest
// round-trip form with no exponent, for example 1e21 as 22 digits and 1e-7 as 0.0000001. The sign
// of -0 is kept. Kinds with no text form give their type name as text. Enums display as
// Type.Member, but RelativeSourceMode member 2 displays with a trailing underscore while its text
// has none.
TEST(Value, TextForms) {
    // The test dereferences the lookup result, so it assumes Button is a registered type.
    const auto button = *types::find_type("Button");
    struct Case {
        Value value;
        std::string text, display;
    } cases[] = {
        {Value(), "", "Unset"},
        {Value::null(), "", "Null"},
        {Value::boolean(true), "True", "true"},
        {Value::boolean(false), "False", "false"},
        {Value::int32(-3000000000), "-3000000000", "-3000000000"},
        {Value::number(2.5), "2.5", "2.5"},
        {Value::number(3), "3", "3"},
        {Value::number(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004"},
        {Value::number(1e21), "1000000000000000000000", "1000000000000000000000"},
        {Value::number(1e-7), "0.0000001", "0.0000001"},
        {Value::number(-0.0), "-0", "-0"},
        {Value::number(nan_value), "NaN", "NaN"},
        {Value::number(inf), "\xE2\x88\x9E", "inf"},
        {Value::number(-inf), "-\xE2\x88\x9E", "-inf"},
        {Value::string(" a b "), " a b ", " a b "},
        {Value::enumeration(EnumType::HorizontalAlignment, 1), "Left", "HorizontalAlignment.Left"},
        {Value::enumeration(EnumType::RelativeSourceMode, 2), "Self", "RelativeSourceMode.Self_"},
        {Value::thickness({1, 2.5, 0, -1}), "Thickness", "Thickness { left: 1.0, top: 2.5, right: 0.0, bottom: -1.0 }"},
        {Value::color({255, 0, 0, 255}), "Color", "#FF0000FF"},
        {Value::color({0x0A, 0xB0, 0xC1, 0x0D}), "Color", "#0AB0C10D"},
        {Value::type(button), "Type", "Type(Button)"},
        {Value::corner_radius({}), "CornerRadius", "<CornerRadius>"},
        {Value::font_family("Tahoma"), "FontFamily", "<FontFamily>"},
        {Value::brush(xaml::Brush::solid({})), "Brush", "<Brush>"},
        {Value::array(xaml::ValueList{}), "Array", "<Array>"},
        {Value::from_object(std::make_shared<int>(1)), "Object", "<Object>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.to_text(), c.text) << c.display;
        EXPECT_EQ(c.value.display(), c.display);
    }
    // Value works with fmt format specs. A precision of .2 gives 0.33 for one third, no spec gives
    // the shortest round-trip form, and infinity ignores the precision.
    EXPECT_EQ(fmt::format("{:.2}", Value::number(1.0 / 3)), "0.33");
    EXPECT_EQ(fmt::format("{}", Value::number(1.0 / 3)), "0.3333333333333333");
    EXPECT_EQ(fmt::format("{:.1}", Value::number(inf)), "inf");
}

// An enum value reports its enum type's name, here TextWrapping, rather than a generic enum kind.
TEST(Value, TypeNames) {
    EXPECT_EQ(Value().type_name(), "Unset");
    EXPECT_EQ(Value::int32(1).type_name(), "Int32");
    EXPECT_EQ(Value::grid_length({}).type_name(), "GridLength");
    EXPECT_EQ(Value::double_collection(xaml::DoubleCollection::from_list({})).type_name(), "DoubleCollection");
    EXPECT_EQ(Value::enumeration(EnumType::TextWrapping, 2).type_name(), "TextWrapping");
    EXPECT_EQ(Value::from_object(std::make_shared<int>(1)).type_name(), "Object");
}

// Orientation has 2 members, so member 2 is one past the end. to_text and display both raise the
// same fatal error, which EXPECT_FATAL_ERROR catches.
TEST(Value, EnumMembersOutOfRangeAreFatal) {
    const Value bad = Value::enumeration(EnumType::Orientation, 2);
    EXPECT_FATAL_ERROR(bad.to_text(), "member 2 of Orientation is out of range (2 members)");
    EXPECT_FATAL_ERROR(bad.display(), "member 2 of Orientation is out of range (2 members)");
}

// A text value returns its own shared text, the same pointer. int32(7) gives new text "7", null
// gives empty text, and an object element gives nothing. The static overload takes an optional
// value and returns nothing for nullopt.
TEST(Value, SharedTextOfNodeValues) {
    const auto text = xaml::make_text("abc");
    const auto same = Value::text(text).as_shared_text();
    ASSERT_TRUE(same);
    EXPECT_EQ(same->get(), text.get());
    const auto seven = Value::int32(7).as_shared_text();
    ASSERT_TRUE(seven);
    EXPECT_EQ(**seven, "7");
    EXPECT_EQ(*Value::null().as_shared_text().value(), "");
    // Node payloads are made by the markup reader; a stand-in address is enough here.
    const auto owner = std::make_shared<int>(0);
    // The aliasing shared_ptr constructor ties the node pointer's lifetime to owner. The check
    // needs only a non-null object-element payload and never reads through the pointer.
    const std::shared_ptr<const xaml::XamlNode> node(owner, reinterpret_cast<const xaml::XamlNode*>(owner.get()));
    EXPECT_FALSE(Value::object_element(node).as_shared_text());
    EXPECT_FALSE(Value::as_shared_text(std::nullopt));
    EXPECT_EQ(*Value::as_shared_text(Value::boolean(true)).value(), "True");
}

// Record has no base class, so it can be found only as its exact type.
struct Record {
    int n = 0;
};

// Source derives from DynamicObject, which lets downcast_object_dyn find it even when the value
// was wrapped as the concrete type.
class Source : public xaml::DynamicObject {
public:
    virtual int get() const = 0;
};

// Counter returns a fixed 42, so the tests can tell that a call reached it through the interface.
class Counter final : public Source {
public:
    int get() const override { return 42; }
};

// Plain is polymorphic but does not derive from DynamicObject. It shows what downcasting finds
// without that base.
class Plain {
public:
    virtual ~Plain() = default;
};

class PlainDerived final : public Plain {};

// downcast_object matches only the exact dynamic type. downcast_object_dyn also finds the type the
// object was wrapped as, and any base reachable through DynamicObject. Equality follows the
// wrapping: copies are equal, separate wraps are not.
TEST(Value, ObjectsKeepTheirTypeIdentity) {
    const auto record = std::make_shared<Record>();
    const Value v = Value::from_object(record);
    EXPECT_EQ(v.downcast_object<Record>(), record);
    EXPECT_FALSE(v.downcast_object<Counter>());
    EXPECT_FALSE(Value::int32(1).downcast_object<Record>());
    EXPECT_EQ(v.as_object()->type(), typeid(Record));

    // Identity is the wrapping: copies are equal, two wrappings are not.
    const Value copy = v;
    EXPECT_EQ(copy, v);
    EXPECT_NE(Value::from_object(record), v);

    // Wrapped through an interface: found as the interface and as the concrete type.
    const std::shared_ptr<Source> counter = std::make_shared<Counter>();
    const Value c = Value::from_object(counter);
    ASSERT_TRUE(c.downcast_object_dyn<Source>());
    EXPECT_EQ(c.downcast_object_dyn<Source>()->get(), 42);
    EXPECT_EQ(c.downcast_object<Counter>().get(), counter.get());
    // c's dynamic type is Counter, so the exact match fails for the interface Source.
    EXPECT_FALSE(c.downcast_object<Source>());  // not the exact type
    EXPECT_FALSE(c.downcast_object_dyn<Plain>());

    // Wrapped as the concrete type: an interface is found through DynamicObject.
    const Value d = Value::from_object(std::make_shared<Counter>());
    ASSERT_TRUE(d.downcast_object_dyn<Source>());
    EXPECT_EQ(d.downcast_object_dyn<Source>()->get(), 42);

    // Without DynamicObject only the wrapped and the exact type are found.
    const Value p = Value::from_object(std::shared_ptr<Plain>(std::make_shared<PlainDerived>()));
    EXPECT_TRUE(p.downcast_object<PlainDerived>());
    EXPECT_TRUE(p.downcast_object_dyn<Plain>());
    // Wrapped as PlainDerived, with no DynamicObject base, so the Plain base cannot be reached.
    EXPECT_FALSE(Value::from_object(std::make_shared<PlainDerived>()).downcast_object_dyn<Plain>());

    // An empty pointer yields a null Value, not an object payload.
    EXPECT_TRUE(Value::from_object(std::shared_ptr<Record>()).is_null());
}

// Each accessor answers only for its own kind and is empty otherwise. as_number widens an int, but
// as_double answers only for number values. is_true holds only for boolean true, not for int32(1).
// enum_member needs the matching enum type. A font family is not a string. int32 counts as typed
// while text does not.
TEST(Value, AccessorsAnswerOnlyForTheirKind) {
    const Value i = Value::int32(3);
    EXPECT_EQ(i.as_int(), 3);
    EXPECT_EQ(i.as_number(), 3.0);
    EXPECT_FALSE(i.as_double());
    EXPECT_FALSE(i.as_bool());
    EXPECT_FALSE(Value::boolean(false).is_true());
    EXPECT_TRUE(Value::boolean(true).is_true());
    EXPECT_FALSE(Value::int32(1).is_true());
    EXPECT_EQ(Value::enumeration(EnumType::Dock, 2).enum_member(EnumType::Dock), 2);
    EXPECT_FALSE(Value::enumeration(EnumType::Dock, 2).enum_member(EnumType::AppBarEdge));
    EXPECT_EQ(*Value::font_family("Tahoma").as_font_family(), "Tahoma");
    EXPECT_FALSE(Value::font_family("Tahoma").as_string());
    EXPECT_FALSE(Value::string("x").as_brush());
    EXPECT_TRUE(Value::int32(1).is_typed());
    EXPECT_FALSE(Value::text(xaml::make_text("a")).is_typed());
}

}  // namespace
