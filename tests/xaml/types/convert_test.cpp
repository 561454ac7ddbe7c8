/*
 * Checks how property texts become values: each test gives texts to convert::text_to_value or to a
 * lower parser, then compares the value, or the error message, with what the case expects. Two
 * helpers wrap the conversion. On a failure they record the text together with the message or
 * value it gave, and they return a default Value or an empty message, so a table loop runs on
 * through its remaining cases. The tables cover the plain kinds, the error wording, and the kinds
 * held in shared records (brush, transform, geometry, number list). They also cover the number
 * parsers, and the resolving of pack, file and relative texts against the document and resource
 * folders, including texts that must be refused.
 */
#include "xaml/types/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <limits>
#include <variant>

#include "test_values.h"
#include "xaml/types/graphics.h"
#include "xaml/types/lexical.h"

namespace {

using xaml::Color;
using xaml::EnumType;
using xaml::GridUnit;
using xaml::PropertyType;
using xaml::Value;

using xaml::test::inf;
using xaml::test::nan_value;
// Lets enumeration cases sit in the same tables as the other targets, by turning the EnumType into
// the PropertyType that xaml::enum_property_type assigns it.
constexpr PropertyType enum_target(EnumType e) { return xaml::enum_property_type(e); }

// Expects the conversion to succeed. On failure it returns a default-made Value, so the caller's
// comparison fails as well instead of reading a value that is not there. The empty bases are
// enough for every target except the path-like ones.
Value convert_ok(std::string_view text, PropertyType target, const convert::UriBases& bases = {}) {
    auto r = convert::text_to_value(text, target, bases);
    // r.error() is read only in the failing branch of the conditional, and r.value() only in the
    // succeeding one.
    EXPECT_TRUE(r) << "\"" << text << "\": " << (r ? "" : r.error().message);
    return r ? r.value() : Value();
}

// Mirror of convert_ok: it expects failure and returns the message. When the conversion wrongly
// succeeds, it records the value's display form and returns an empty string, which then fails the
// caller's comparison of messages.
std::string convert_error(std::string_view text, PropertyType target, const convert::UriBases& bases = {}) {
    auto r = convert::text_to_value(text, target, bases);
    EXPECT_FALSE(r) << "\"" << text << "\" gave " << (r ? r.value().display() : "");
    return r ? std::string() : r.error().message;
}

// Targets whose results compare as values.
TEST(TextToValue, PlainKinds) {
    // One row of a table. The string_view texts point at literals, which live for the whole run.
    struct Case {
        std::string_view text;
        PropertyType target;
        // Compared with Value's ==. The "NaN", "Auto" and "Automatic" rows pass only if that
        // equality counts NaN as equal to NaN.
        Value expected;
    } cases[] = {
        {" 12 ", PropertyType::Int, Value::int32(12)},
        {"\xC2\xA0\xE3\x80\x80+7\xE2\x80\x8A", PropertyType::Int, Value::int32(7)},  // Unicode white space is trimmed
        {"3000000000", PropertyType::Int, Value::int32(3000000000LL)},
        {"-9223372036854775808", PropertyType::Int, Value::int32(std::numeric_limits<std::int64_t>::min())},
        {"true", PropertyType::Bool, Value::boolean(true)},
        {"FALSE", PropertyType::Bool, Value::boolean(false)},
        {" True\n", PropertyType::Bool, Value::boolean(true)},
        {"NULL", PropertyType::NullableBool, Value::null()},
        {"false", PropertyType::NullableBool, Value::boolean(false)},
        {"Infinity", PropertyType::Double, Value::number(inf)},
        {"+Infinity", PropertyType::Double, Value::number(inf)},
        {"-Infinity", PropertyType::Double, Value::number(-inf)},
        {"NaN", PropertyType::Double, Value::number(nan_value)},
        {"5.", PropertyType::Double, Value::number(5)},
        {"-.5e1", PropertyType::Double, Value::number(-5)},
        {"0.1", PropertyType::Double, Value::number(0.1)},
        {"1e-400", PropertyType::Double, Value::number(0)},
        {"Auto", PropertyType::Length, Value::number(nan_value)},
        {"1in", PropertyType::Length, Value::number(96)},
        {"2.54cm", PropertyType::Length, Value::number(96)},
        {"72pt", PropertyType::Length, Value::number(96)},
        {"10PX", PropertyType::Length, Value::number(10)},
        {"5 cm", PropertyType::Length, Value::number(5 * 37.79527559055118)},
        {"1.5IN", PropertyType::Length, Value::number(144)},
        {"12", PropertyType::Length, Value::number(12)},
        {"1,2", PropertyType::Thickness, Value::thickness({1, 2, 1, 2})},
        {"1 2 3 4", PropertyType::Thickness, Value::thickness({1, 2, 3, 4})},
        {"1,,2", PropertyType::Thickness, Value::thickness({1, 2, 1, 2})},
        {", 3 ,", PropertyType::Thickness, Value::thickness({3, 3, 3, 3})},
        {"1in", PropertyType::Thickness, Value::thickness({96, 96, 96, 96})},
        {"4", PropertyType::CornerRadius, Value::corner_radius({4, 4, 4, 4})},
        {"1 2 3 4", PropertyType::CornerRadius, Value::corner_radius({1, 2, 3, 4})},
        {"1,2", PropertyType::Point, Value::point({1, 2})},
        {"-1 -2", PropertyType::Size, Value::size({-1, -2})},
        {"empty", PropertyType::Rect, Value::rect({0, 0, 0, 0})},
        {"EMPTY", PropertyType::Rect, Value::rect({0, 0, 0, 0})},
        {"1 2 3 4", PropertyType::Rect, Value::rect({1, 2, 3, 4})},
        {"Auto", PropertyType::GridLength, Value::grid_length({GridUnit::Auto, 0})},
        {"*", PropertyType::GridLength, Value::grid_length({GridUnit::Star, 1})},
        {"2*", PropertyType::GridLength, Value::grid_length({GridUnit::Star, 2})},
        {"3 *", PropertyType::GridLength, Value::grid_length({GridUnit::Star, 3})},
        {"100", PropertyType::GridLength, Value::grid_length({GridUnit::Pixel, 100})},
        {"1in", PropertyType::GridLength, Value::grid_length({GridUnit::Pixel, 96})},
        {"Bold", PropertyType::FontWeight, Value::font_weight(700)},
        {"semibold", PropertyType::FontWeight, Value::font_weight(600)},
        {"UltraBlack", PropertyType::FontWeight, Value::font_weight(950)},
        {"+500", PropertyType::FontWeight, Value::font_weight(500)},
        {"999", PropertyType::FontWeight, Value::font_weight(999)},
        {"  Segoe UI, Tahoma ", PropertyType::FontFamily, Value::font_family("Segoe UI, Tahoma")},
        {"", PropertyType::FontFamily, Value::font_family("")},
        {"  a b  ", PropertyType::Uri, Value::string("a b")},
        {"  a  ", PropertyType::Str, Value::string("  a  ")},
        {" {x} ", PropertyType::Object, Value::string(" {x} ")},
        {" Click ", PropertyType::Event, Value::string(" Click ")},
        {"Forever", PropertyType::Duration, Value::number(inf)},
        {"Automatic", PropertyType::Duration, Value::number(nan_value)},
        {"0:0:1", PropertyType::Duration, Value::number(1)},
        {"0:1", PropertyType::Duration, Value::number(60)},
        {"1:0", PropertyType::Duration, Value::number(3600)},
        {"1", PropertyType::Duration, Value::number(86400)},
        {"1.5", PropertyType::Duration, Value::number(129600)},
        {"1.00:00:01", PropertyType::Duration, Value::number(86401)},
        {"1.02:03:04", PropertyType::Duration, Value::number(93784)},
        {"0:0:0.5", PropertyType::Duration, Value::number(0.5)},
        {"0:0:-2", PropertyType::Duration, Value::number(-2)},
        {"-1:30", PropertyType::Duration, Value::number(-3600 + 1800)},  // each part has its own sign
        {"0:0:inf", PropertyType::Duration, Value::number(inf)},
        {"#F00", PropertyType::Color, Value::color({255, 255, 0, 0})},
        {"#8F00", PropertyType::Color, Value::color({0x88, 255, 0, 0})},
        {"#FF0000", PropertyType::Color, Value::color({255, 255, 0, 0})},
        {"#80ff0000", PropertyType::Color, Value::color({0x80, 255, 0, 0})},
        {"sc#1,0,0", PropertyType::Color, Value::color({255, 255, 0, 0})},
        {"sc#0.5,1,1,1", PropertyType::Color, Value::color({128, 255, 255, 255})},
        {"sc#0.5,0.5,0.5", PropertyType::Color, Value::color({255, 188, 188, 188})},
        {"sc# 2 -1 0.001", PropertyType::Color, Value::color({255, 255, 0, 3})},  // clamped; linear near black
        {"sc#Auto,1,1,Auto", PropertyType::Color, Value::color({0, 255, 255, 0})},  // an automatic length (NaN) is 0
        {"Red", PropertyType::Color, Value::color({255, 255, 0, 0})},
        {"transparent", PropertyType::Color, Value::color({0, 255, 255, 255})},
        {"center", enum_target(EnumType::HorizontalAlignment), Value::enumeration(EnumType::HorizontalAlignment, 2)},
        {"2", enum_target(EnumType::HorizontalAlignment), Value::enumeration(EnumType::HorizontalAlignment, 2)},
        {"+002", enum_target(EnumType::HorizontalAlignment), Value::enumeration(EnumType::HorizontalAlignment, 2)},
        {"self", enum_target(EnumType::RelativeSourceMode), Value::enumeration(EnumType::RelativeSourceMode, 2)},
        {"SELF", enum_target(EnumType::RelativeSourceMode), Value::enumeration(EnumType::RelativeSourceMode, 2)},
        {"hand", enum_target(EnumType::Cursor), Value::enumeration(EnumType::Cursor, 1)},
        {" Collapsed ", enum_target(EnumType::Visibility), Value::enumeration(EnumType::Visibility, 2)},
    };
    // Worked numbers behind the expected values. For lengths, 1in = 2.54cm = 72pt = 96, and "5 cm"
    // is 5 × 37.795… ≈ 188.98. For durations, a bare "1" is one day (86400), "1.5" is 129600, and
    // "1.02:03:04" is 86400 + 2·3600 + 3·60 + 4 = 93784. For sc# colours, linear 0.5 becomes
    // 1.055·0.5^(1/2.4) − 0.055 ≈ 0.735, and ×255 ≈ 187.5, giving 188. Linear 0.001 is in the
    // straight part near black: 12.92·0.001·255 ≈ 3.3, giving 3.
    for (const Case& c : cases) EXPECT_EQ(convert_ok(c.text, c.target), c.expected) << "\"" << c.text << "\"";
}

TEST(TextToValue, FailuresQuoteTheTextAsGiven) {
    struct Case {
        std::string_view text;
        PropertyType target;
        // For the path-data row "  L 1", the text is trimmed to "L 1". L needs two numbers, but
        // only one is given, at offset 2, so the missing second number is reported at offset 3,
        // the end of the trimmed text. Counting in the untrimmed text would give 5.
        std::string_view message;
    } cases[] = {
        {"12.0", PropertyType::Int, R"(cannot convert "12.0" to Int32)"},
        {"-", PropertyType::Int, R"(cannot convert "-" to Int32)"},
        {"+-5", PropertyType::Int, R"(cannot convert "+-5" to Int32)"},
        {"0x10", PropertyType::Int, R"(cannot convert "0x10" to Int32)"},
        {"9223372036854775808", PropertyType::Int, R"(cannot convert "9223372036854775808" to Int32)"},
        {"", PropertyType::Int, R"(cannot convert "" to Int32)"},
        {"1", PropertyType::Bool, R"(cannot convert "1" to Boolean)"},
        {"yes", PropertyType::NullableBool, R"(cannot convert "yes" to Boolean)"},
        {"inf", PropertyType::Double, R"(cannot convert "inf" to Double)"},
        {"infinity", PropertyType::Double, R"(cannot convert "infinity" to Double)"},
        {"nan", PropertyType::Double, R"(cannot convert "nan" to Double)"},
        {"1e400", PropertyType::Double, R"(cannot convert "1e400" to Double)"},
        {"1 000", PropertyType::Double, R"(cannot convert "1 000" to Double)"},
        {"abc", PropertyType::Length, R"(cannot convert "abc" to length)"},
        {"px", PropertyType::Length, R"(cannot convert "px" to length)"},
        {"Infinitypx", PropertyType::Length, R"(cannot convert "Infinitypx" to length)"},
        {"1 2 3", PropertyType::Thickness, R"(cannot convert "1 2 3" to Thickness)"},
        {"", PropertyType::Thickness, R"(cannot convert "" to Thickness)"},
        {"1 2 3 4 5", PropertyType::Thickness, R"(cannot convert "1 2 3 4 5" to Thickness)"},
        {"1 2", PropertyType::CornerRadius, R"(cannot convert "1 2" to CornerRadius)"},
        {"1", PropertyType::Point, R"(cannot convert "1" to Point)"},
        {"1,2,3", PropertyType::Size, R"(cannot convert "1,2,3" to Size)"},
        {"1 2 3", PropertyType::Rect, R"(cannot convert "1 2 3" to Rect)"},
        {"#12345", PropertyType::Color, R"(cannot convert "#12345" to Color)"},
        {"#GG0000", PropertyType::Color, R"(cannot convert "#GG0000" to Color)"},
        {"#", PropertyType::Color, R"(cannot convert "#" to Color)"},
        {"sc#1,1", PropertyType::Color, R"(cannot convert "sc#1,1" to Color)"},
        {"SC#1,1,1", PropertyType::Color, R"(cannot convert "SC#1,1,1" to Color)"},
        {"Grey", PropertyType::Color, R"(cannot convert "Grey" to Color)"},
        {" ", PropertyType::Brush, R"(cannot convert " " to Brush)"},
        {"1 2", PropertyType::Transform, R"(cannot convert "1 2" to Transform)"},
        {"x*", PropertyType::GridLength, R"(cannot convert "x*" to GridLength)"},
        {"2px*", PropertyType::GridLength, R"(cannot convert "2px*" to GridLength)"},
        {"0", PropertyType::FontWeight, R"(cannot convert "0" to FontWeight)"},
        {"1000", PropertyType::FontWeight, R"(cannot convert "1000" to FontWeight)"},
        {"-5", PropertyType::FontWeight, R"(cannot convert "-5" to FontWeight)"},
        {"1 x", PropertyType::Doubles, R"(cannot convert "1 x" to DoubleCollection)"},
        {"1:2:3:4", PropertyType::Duration, R"(cannot convert "1:2:3:4" to Duration)"},
        {"forever", PropertyType::Duration, R"(cannot convert "forever" to Duration)"},
        {"x.1:00", PropertyType::Duration, R"(cannot convert "x.1:00" to Duration)"},
        {"0: 1", PropertyType::Duration, R"(cannot convert "0: 1" to Duration)"},
        {"4", enum_target(EnumType::HorizontalAlignment), R"(cannot convert "4" to HorizontalAlignment)"},
        {"256", enum_target(EnumType::PlacementMode), R"(cannot convert "256" to PlacementMode)"},
        {"-1", enum_target(EnumType::Dock), R"(cannot convert "-1" to Dock)"},
        {"+", enum_target(EnumType::Dock), R"(cannot convert "+" to Dock)"},
        {"Self", enum_target(EnumType::Visibility), R"(cannot convert "Self" to Visibility)"},
        {" x\"y\\z\t\r\n", PropertyType::Int, R"(cannot convert " x\"y\\z\t\r\n" to Int32)"},
        {std::string_view("a\0b\x01\x7f", 5), PropertyType::Int, R"(cannot convert "a\0b\u{1}\u{7f}" to Int32)"},
        {"\xC3\xA9\xE2\x80\x8B\xFF", PropertyType::Int, "cannot convert \"\xC3\xA9\\u{200b}\\u{fffd}\" to Int32"},
        {"x", PropertyType::Style, R"(Style values cannot be written as text ("x"))"},
        {" y ", PropertyType::Template, R"(Template values cannot be written as text (" y "))"},
        {"x", PropertyType::Effect, R"(Effect values cannot be written as text ("x"))"},
        {"x", PropertyType::Type, R"(Type values cannot be written as text ("x"))"},
        {"x", PropertyType::Drawing, R"(Drawing values cannot be written as text ("x"))"},
        {"x", PropertyType::Element, R"(Element values cannot be written as text ("x"))"},
        {"x", PropertyType::Property, R"(Property values cannot be written as text ("x"))"},
        {"x", PropertyType::Binding, R"(Binding values cannot be written as text ("x"))"},
        {"x", PropertyType::ResourceDictionary, R"(ResourceDictionary values cannot be written as text ("x"))"},
        {"x", PropertyType::Collection, R"(Collection values cannot be written as text ("x"))"},
        {"M 0 0 B", PropertyType::Geometry, "unknown path command B in M 0 0 B"},
        {"  L 1", PropertyType::Geometry, "expected a number at offset 3 in path data"},  // offsets count in the trimmed text
        {"", PropertyType::ImageSource, R"(cannot convert "" to ImageSource)"},
    };
    // EXPECT_EQ prints both messages on a mismatch, so the failing row can be told from its
    // expected message.
    for (const Case& c : cases) EXPECT_EQ(convert_error(c.text, c.target), c.message);
}

// Brushes, transforms, geometries and number lists come back as records reached through accessor
// pointers. Each block first asserts that the pointer is set, then reads the variant alternative
// that the text should have produced.
TEST(TextToValue, SharedKinds) {
    const Value brush = convert_ok(" Red ", PropertyType::Brush);
    ASSERT_TRUE(brush.as_brush());
    const xaml::Brush& b = *brush.as_brush();
    ASSERT_TRUE(std::holds_alternative<xaml::SolidBrush>(b.data));
    EXPECT_EQ(std::get<xaml::SolidBrush>(b.data).color, (Color{255, 255, 0, 0}));
    // A solid brush made from a colour name keeps the default opacity of 1 and carries neither
    // transform.
    EXPECT_EQ(b.opacity, 1);
    EXPECT_FALSE(b.transform);
    EXPECT_FALSE(b.relative_transform);
    // Every conversion makes a new record: equal texts give unequal brushes.
    EXPECT_NE(convert_ok("Red", PropertyType::Brush), brush);

    // Commas and white space may be mixed as separators. The six numbers fill m11, m12, m21, m22,
    // offset_x, offset_y in that order, and "5e0" shows that exponents are accepted.
    const Value matrix = convert_ok("1,2 3 4 5e0 -6", PropertyType::Transform);
    ASSERT_TRUE(matrix.as_transform());
    const auto& m = std::get<xaml::MatrixTransform>(matrix.as_transform()->data);
    EXPECT_EQ((std::array{m.m11, m.m12, m.m21, m.m22, m.offset_x, m.offset_y}), (std::array<double, 6>{1, 2, 3, 4, 5, -6}));
    // std::get throws if the record holds another alternative, which turns a wrong kind into a
    // test error rather than a wrong reading.
    const auto& identity = std::get<xaml::MatrixTransform>(convert_ok("identity", PropertyType::Transform).as_transform()->data);
    EXPECT_EQ((std::array{identity.m11, identity.m12, identity.m21, identity.m22, identity.offset_x, identity.offset_y}),
              (std::array<double, 6>{1, 0, 0, 1, 0, 0}));

    // The surrounding spaces are trimmed. "F1" sets fill rule 1, "M 0 0" opens the single figure,
    // and "L 2 2" adds its one segment. The move itself is not counted as a segment.
    const Value geometry = convert_ok(" F1 M 0 0 L 2 2 ", PropertyType::Geometry);
    ASSERT_TRUE(geometry.as_geometry());
    EXPECT_FALSE(geometry.as_geometry()->transform);
    const auto& path = std::get<xaml::PathData>(geometry.as_geometry()->data);
    EXPECT_EQ(path.fill_rule, 1);
    ASSERT_EQ(path.figures.size(), 1u);
    EXPECT_EQ(path.figures[0].segments.size(), 1u);

    // Items are split on commas and white space alike, and each item is read as a length. So
    // "Auto" is stored as NaN and "1in" as 96.
    const Value list = convert_ok("1 2,Auto, 1in", PropertyType::Doubles);
    ASSERT_TRUE(list.as_double_collection());
    const auto& values = list.as_double_collection()->values;
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_TRUE(std::isnan(values[2]));
    EXPECT_EQ(values[3], 96);
    // A text holding only separators gives an empty list rather than a failure.
    EXPECT_TRUE(convert_ok(" , ", PropertyType::Doubles).as_double_collection()->values.empty());
}

TEST(ParseNumbers, ListsAndItems) {
    // Empty items between separators are dropped, and the Unicode line separator U+2028 (E2 80 A8)
    // counts as white space.
    EXPECT_EQ(convert::split_number_items(" 1,,2\xE2\x80\xA8 3 ,"), (std::vector<std::string_view>{"1", "2", "3"}));
    // An empty text is an empty list. A single bad item, as in "three", fails the whole list.
    EXPECT_EQ(convert::parse_number_list(""), std::vector<double>{});
    EXPECT_EQ(convert::parse_number_list("1\t2"), (std::vector<double>{1, 2}));
    EXPECT_FALSE(convert::parse_number_list("1 2 three"));
    // The identity keyword is accepted in any letter case. Anything other than exactly six numbers
    // fails.
    EXPECT_EQ(convert::parse_matrix("IDENTITY"), (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(convert::parse_matrix("1 2 3 4 5 6 7"));
    // The caller trims; the parsers take the text as it is.
    EXPECT_FALSE(convert::parse_bool(" true"));
    EXPECT_FALSE(convert::parse_double(" 1"));
    // Exponent notation is read by parse_double, the same parser the Double target is expected to
    // accept.
    EXPECT_EQ(convert::parse_double("1e5"), 100000);
}

// The first folder in UriBases is the document's folder and the second is the resource folder.
// Relative texts resolve against the first; leading-"/" and pack texts resolve against the second.
TEST(ResolvePackUri, ResourceDocumentAndAbsoluteForms) {
    const convert::UriBases bases{std::string("C:\\docs\\themes"), std::string("C:\\res")};
    // Every result has its "." and ".." components resolved and backslashes
    // between its components: the file that is opened is the one checked.
    struct Case {
        // A source text, and the path it must resolve to.
        std::string_view text, path;
    } cases[] = {
        {"pack://application:,,,/Resources/a.png", "C:\\res\\Resources\\a.png"},
        {"pack://siteoforigin:,,,/x%20y.png", "C:\\res\\x y.png"},
        {"pack://application:,,,/Tallowin;component/Resources/x.png", "C:\\res\\Resources\\x.png"},
        {"/Themes;component/b%20c.png", "C:\\res\\b c.png"},
        {"/Resources/a.png", "C:\\res\\Resources\\a.png"},
        {"/Resources/../../../a.png", "C:\\a.png"},
        {"//Resources/a.png", "\\Resources\\a.png"},  // a rooted rest replaces the folder
        {"img/../a.png", "C:\\docs\\themes\\a.png"},
        {" ./img/./b%20c.png ", "C:\\docs\\themes\\img\\b c.png"},
        {"..\\..\\..\\..\\x.png", "C:\\x.png"},
        {"C:\\abs\\a%20b.png", "C:\\abs\\a%20b.png"},
        {"C:/abs/x.png", "C:\\abs\\x.png"},
        {"C:\\abs\\..\\..\\x.png", "C:\\x.png"},
        {"file:///C:/a%20b.png", "C:\\a b.png"},
        {"file:///C:/x/../../y.png", "C:\\y.png"},
        // The schemes in any letter case.
        {"FILE:///C:/Themes/a.png", "C:\\Themes\\a.png"},
        {"File:///C:/Themes/a%20b.png", "C:\\Themes\\a b.png"},
        {"PACK://APPLICATION:,,,/Resources/a.png", "C:\\res\\Resources\\a.png"},
        {"Pack://SiteOfOrigin:,,,/a.png", "C:\\res\\a.png"},
        // A text beginning with one "/" is a resource reference: its rest is
        // rooted on the current drive or joined onto the resource folder.
        {"//server/share/x.png", "\\server\\share\\x.png"},
        {"//./C:/../UNC/host/share/x.png", "\\UNC\\host\\share\\x.png"},
        {"/?" "?/UNC/host/share/a.png", "C:\\res\\??\\UNC\\host\\share\\a.png"},  // split: no trigraph
    };
    // Worked cases from the table. "/Resources/../../../a.png" climbs past C:\res and stops at the
    // drive root, giving C:\a.png, and four ".." steps from C:\docs\themes also stop at C:\. "%20"
    // is decoded in pack, file and relative forms, but a drive path such as C:\abs\a%20b.png keeps
    // it. An assembly part such as "Tallowin;component" is dropped.
    for (const Case& c : cases) EXPECT_EQ(convert::resolve_pack_uri(c.text, bases), std::string(c.path)) << c.text;

    // With neither folder known, results stay relative: a leading "/" is dropped, and a ".." with
    // nothing above it vanishes.
    const convert::UriBases none;
    EXPECT_EQ(convert::resolve_pack_uri("img/./a.png", none), std::string("img\\a.png"));
    EXPECT_EQ(convert::resolve_pack_uri("/x.png", none), std::string("x.png"));
    EXPECT_EQ(convert::resolve_pack_uri("../x.png", none), std::string("x.png"));
    // A text that is empty, or empty after trimming, resolves to nothing.
    EXPECT_FALSE(convert::resolve_pack_uri("", bases));
    EXPECT_FALSE(convert::resolve_pack_uri(" \t", bases));

    // The ImageSource conversion resolves through the same rules, and the record's path() holds
    // the resolved file path.
    const Value image = convert_ok("/Resources/a.png", PropertyType::ImageSource, bases);
    ASSERT_TRUE(image.as_image_source());
    ASSERT_TRUE(image.as_image_source()->path());
    EXPECT_EQ(*image.as_image_source()->path(), "C:\\res\\Resources\\a.png");
}

// Texts that would make the program open a file on another machine (an SMB
// connection with the user's credentials) or through the NT namespace.
// Windows resolves ".." in \\.\ paths, so \\.\C:\..\UNC\host is a share.
const std::string_view machine_paths[] = {
    "\\\\server\\share\\x.png",
    "\\/server\\share\\x.png",
    "\\\\?\\UNC\\server\\share\\x.png",
    "\\\\.\\UNC\\server\\share\\x.png",
    "\\\\?\\GLOBALROOT\\Device\\Mup\\server\\x.png",
    "\\\\.\\C:\\..\\UNC\\host\\share\\x.png",
    "\\\\?\\C:\\abs\\x.png",
    "\\\\.\\C:\\abs\\x.png",
    "\\??\\UNC\\host\\share\\a.png",
    "\\??\\C:\\a.png",
    "\\x\\..\\??\\UNC\\host\\share\\a.png",
    "file://server/share/x.png",
    "FILE://server/x.png",
    "file://///server/share/x.png",
    "file:///\\\\server\\x.png",
    "file:///\\\\.\\C:\\..\\UNC\\host\\share\\x.png",
    "FILE:///\\\\.\\C:\\..\\UNC\\host\\share\\x.png",
    "file://///./C:/../UNC/host/share/x.png",
    "file:///\\??\\UNC\\host\\share\\a.png",
    "pack://application:,,,///server/share/x.png",
    "pack://application:,,,/\\\\.\\C:\\..\\UNC\\host\\share\\x.png",
    "PACK://APPLICATION:,,,/\\\\.\\C:\\..\\UNC\\host\\share\\x.png",
    "pack://siteoforigin:,,,///./C:/../UNC/host/share/x.png",
    "pack://application:,,,/\\??\\UNC\\host\\share\\a.png",
    "pack://application:,,,/A;component///server/share/x.png",
    "///server/share/x.png",
    "/\\??\\UNC\\host\\share\\a.png",
};

// Each text in machine_paths must be refused twice: by resolve_pack_uri, and by the ImageSource
// conversion. The conversion's message quotes the text exactly as xaml::lex::quote renders it.
TEST(ResolvePackUri, TextsNamingAnotherMachineAreRefused) {
    const convert::UriBases bases{std::string("C:\\docs"), std::string("C:\\res")};
    for (std::string_view text : machine_paths) {
        EXPECT_FALSE(convert::resolve_pack_uri(text, bases)) << text;
        EXPECT_EQ(convert_error(text, PropertyType::ImageSource, bases),
                  "cannot convert " + xaml::lex::quote(text) + " to ImageSource");
    }
    // Whatever the folders say: a document on a share names no picture beside it.
    const convert::UriBases shared{std::string("\\\\server\\themes\\x"), std::string("\\\\server\\res")};
    // The folders themselves are shares here, so each of these forms, relative, resource or pack,
    // would land on another machine and must be refused.
    for (std::string_view text : {"../a.png", "a.png", "/Resources/a.png", "pack://application:,,,/a.png"})
        EXPECT_FALSE(convert::resolve_pack_uri(text, shared)) << text;
    // A document folder in the NT namespace with no resource folder. Even a plain relative name is
    // refused, since it would resolve under that folder.
    const convert::UriBases nt{std::string("\\??\\UNC\\host\\share"), std::nullopt};
    EXPECT_FALSE(convert::resolve_pack_uri("a.png", nt));
}

// local_path normalises separators and "." and ".." components, but keeps a path's kind. Drive
// paths stay drive paths, rooted paths stay rooted, and relative paths stay relative.
TEST(ResolvePackUri, LocalPathsAreDrivePathsOrRelative) {
    struct Case {
        std::string_view path, local;
    } cases[] = {
        {"C:\\Themes\\a.xaml", "C:\\Themes\\a.xaml"},
        {"c:/Themes/./x/../a.xaml", "c:\\Themes\\a.xaml"},
        {"C:\\..\\..\\\\server\\share", "C:\\server\\share"},
        {"Themes\\a.xaml", "Themes\\a.xaml"},
        {"\\Themes\\a.xaml", "\\Themes\\a.xaml"},
        {"??\\UNC\\host\\a.png", "??\\UNC\\host\\a.png"},  // relative: under the current folder
        {"C:\\??\\UNC\\host\\a.png", "C:\\??\\UNC\\host\\a.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert::local_path(c.path), std::string(c.local)) << c.path;
    for (std::string_view path : {"//server/share/x.png", "//./C:/../UNC/host/share/x.png", "/?" "?/UNC/host/a.png",
                                  "\\??", "\\x\\..\\??\\C:\\a.png", "\\\\?\\C:\\a.png"})
        EXPECT_FALSE(convert::local_path(path)) << path;
}

}  // namespace
