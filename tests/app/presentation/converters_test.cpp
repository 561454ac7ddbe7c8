// The program's value converters: registration and markup, the shared
// readings, and each converter's answers (tables of cases), including the
// inputs none of them may fail on.

#include <windows.h>
#include <knownfolders.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/presentation/converters.h"
#include "app/presentation/culture.h"
#include "app/presentation/toolbar_folders.h"
#include "shell/settings_scope.h"
#include "xaml/markup/node.h"
#include "xaml/styling/binding_source.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using xaml::EnumType;
using xaml::Value;
using xaml::ValueList;

// Shorthand for the largest int64, used in the overflow and clamping cases.
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

Value enum_value(EnumType type, std::uint8_t member) { return Value::enumeration(type, member); }
Value visible() { return enum_value(EnumType::Visibility, 0); }
Value collapsed() { return enum_value(EnumType::Visibility, 2); }
// A NaN number, used to check that converters give a defined answer for it.
Value nan() { return Value::number(std::nan("")); }

// Fixture for the converter tests. SetUp registers the converters, then saves the application
// resources and installs an empty dictionary, so add_resource entries start from nothing. TearDown
// clears both reader hooks and puts the saved dictionary back.
class ConvertersTest : public testing::Test {
public:
    void SetUp() override {
        converters::register_all();
        saved_resources_ = resources::application_resources();
        tree::set_application_resources(xaml::ResourceDictionary::create());
    }
    void TearDown() override {
        converters::set_tray_icon_reader(nullptr);
        converters::set_known_folder_reader(nullptr);
        tree::set_application_resources(saved_resources_);
    }

    // Converters are created by their prefixed full type name. An unknown name fails the test and
    // yields an empty Value.
    static Value make(std::string_view name) {
        const std::optional<Value> made = converters::create(std::string(converters::type_prefix) + std::string(name));
        EXPECT_TRUE(made) << name;
        return made.value_or(Value());
    }
    // Yields an empty Value when the made object is not a single-value converter, after failing
    // the test.
    static Value convert(std::string_view name, const Value& value, const Value& parameter = Value()) {
        const auto converter = binding::as_converter(make(name));
        EXPECT_TRUE(converter) << name;
        return converter ? converter->convert(value, parameter) : Value();
    }
    // Unlike convert, this helper sets no expectation on the converter existing; it is reached
    // only through expect_cases with back set.
    static Value convert_back(std::string_view name, const Value& value, const Value& parameter = Value()) {
        const auto converter = binding::as_converter(make(name));
        return converter ? converter->convert_back(value, parameter) : Value();
    }
    // The multi-value counterpart of convert: it fails the test and yields an empty Value when the
    // object is not a multi-value converter.
    static Value multi(std::string_view name, const ValueList& values, const Value& parameter = Value()) {
        const auto converter = binding::as_multi_converter(make(name));
        EXPECT_TRUE(converter) << name;
        return converter ? converter->convert(values, parameter) : Value();
    }
    // Sets the edge and the row count in one edit. rows defaults to 1 for the tests that care only
    // about the edge.
    static void set_edge(zq_settings::AppBarEdge edge, std::int32_t rows = 1) {
        zq_settings::SettingsEdit edit;
        edit.set_edge(edge);
        edit.set_row_count(rows);
        zq_settings::update(std::move(edit));
    }
    // Inserts into the application resources that are current at the call, which SetUp made a
    // fresh dictionary.
    static void add_resource(std::string_view key, Value value) {
        xaml::ResourceDictionary::insert(resources::application_resources(), xaml::ResourceKey::from_name(key),
                                         std::move(value));
    }

    tests::SettingsScope settings;

private:
    xaml::DictionaryPtr saved_resources_;
};

// Compares with Value::equals, which takes NaN as equal to NaN.
#define EXPECT_VALUE(actual, expected) EXPECT_EQ((actual).display(), (expected).display())

// One table row for expect_cases: the bound value, the converter parameter, and the expected
// result.
struct ConverterCase {
    Value value;
    Value parameter;
    Value expected;
};

// Each row must match both by Value::equals and by kind. An int32 1 therefore does not pass for a
// number 1.0. The back flag runs convert_back instead of convert.
void expect_cases(std::string_view name, const std::vector<ConverterCase>& cases, bool back = false) {
    for (const ConverterCase& c : cases) {
        const Value got = back ? ConvertersTest::convert_back(name, c.value, c.parameter)
                               : ConvertersTest::convert(name, c.value, c.parameter);
        EXPECT_TRUE(Value::equals(got, c.expected) && got.kind() == c.expected.kind())
            << name << (back ? " back" : "") << " of " << c.value.display() << " with " << c.parameter.display()
            << ": " << got.display() << ", expected " << c.expected.display();
    }
}

// ---- registration ----

TEST_F(ConvertersTest, RegistersTwentyFourTypesOnceWithFactories) {
    // There are 24 converter names. Each name is a Custom type that derives directly from Object,
    // and each creation yields a distinct object.
    ASSERT_EQ(converters::converter_names().size(), 24u);
    std::vector<xaml::TypeId> ids;
    for (const std::string_view name : converters::converter_names()) {
        const std::string full = std::string(converters::type_prefix) + std::string(name);
        const std::optional<xaml::TypeId> type = types::find_type(full);
        ASSERT_TRUE(type) << full;
        EXPECT_EQ(types::type_kind(*type), xaml::TypeKind::Custom);
        EXPECT_EQ(types::type_name(*types::base_type(*type)), "Object");
        ids.push_back(*type);
        // Each call makes a new object.
        EXPECT_NE(make(name), make(name)) << name;
    }
    // A second register_all keeps the type count, the factory count and every type id unchanged.
    const std::size_t type_count = types::type_count();
    converters::register_all();
    EXPECT_EQ(types::type_count(), type_count);
    EXPECT_EQ(converters::factories().size(), 24u);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(types::find_type(std::string(converters::type_prefix) + std::string(converters::converter_names()[i])),
                  ids[i]);

    // create accepts only the prefixed full name: a bare converter name is not found.
    EXPECT_FALSE(converters::create("Tallowin.Converters.NoSuchConverter"));
    EXPECT_FALSE(converters::create("BoolToIntConverter"));
    // The application resource start-up makes for the menus.
    EXPECT_TRUE(binding::as_converter(make("BoolToTextRenderingModeConverter")));
    EXPECT_TRUE(binding::as_multi_converter(make("TaskLabelConverter")));
}

// A view declares converters as resources of their types; the engine builds
// them through the factories.
TEST_F(ConvertersTest, MarkupBuildsConvertersByTypeName) {
    // Converters are declared as keyed resources of their types in a Converters CLR namespace.
    const std::string text = R"(<ResourceDictionary xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
        xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
        xmlns:c="clr-namespace:Tallowin.Converters">
      <c:BoolToVisibilityConverter x:Key="boolToVisibilityConverter"/>
      <c:DoubleToPercentConverter x:Key="doubleToPercentConverter"/>
    </ResourceDictionary>)";
    auto parsed = node::parse_xaml(text);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_TRUE(parsed->diagnostics.empty());
    std::vector<xaml::Diagnostic> diagnostics;
    // dictionary_from_node collects its problems in the vector passed in. The vector is checked to
    // be empty at the end.
    const xaml::DictionaryPtr dictionary = resources::dictionary_from_node(parsed->root, diagnostics);
    const xaml::ApplicationResolver resolver;
    const auto single = xaml::ResourceDictionary::find(dictionary, xaml::ResourceKey::from_name("boolToVisibilityConverter"), resolver);
    ASSERT_TRUE(single);
    const auto converter = binding::as_converter(*single);
    ASSERT_TRUE(converter);
    EXPECT_VALUE(converter->convert(Value::boolean(false), Value()), collapsed());
    const auto several = xaml::ResourceDictionary::find(dictionary, xaml::ResourceKey::from_name("doubleToPercentConverter"), resolver);
    // The percent converter comes out of the dictionary as a multi-value converter.
    ASSERT_TRUE(several && binding::as_multi_converter(*several));
    EXPECT_TRUE(diagnostics.empty());
}

// integer_of accepts int32 values, numbers with no fraction, and enumeration members (as their
// index). Finite doubles beyond the int64 range clamp to its limits, so 1e300 gives the maximum.
// Infinity, NaN, fractions, strings, booleans and empty values give no integer.
TEST_F(ConvertersTest, IntegerReading) {
    EXPECT_EQ(converters::integer_of(Value::int32(-7)), -7);
    EXPECT_EQ(converters::integer_of(Value::number(3.0)), 3);
    EXPECT_EQ(converters::integer_of(Value::number(1e300)), int64_max);
    EXPECT_EQ(converters::integer_of(Value::number(-1e300)), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(converters::integer_of(enum_value(EnumType::Dock, 3)), 3);
    for (const Value& none : {Value::number(1.5), nan(), Value::number(INFINITY), Value::string("1"), Value::boolean(true), Value()})
        EXPECT_FALSE(converters::integer_of(none)) << none.display();
}

// ---- one value ----

TEST_F(ConvertersTest, BoolToInt) {
    // The parameter text is trimmed of surrounding whitespace, including an em space and a tab,
    // and a leading plus sign is accepted. The text is then read over the full int64 range. One
    // past the maximum, malformed text, empty text or a non-string parameter falls back to 1.
    // false gives 0 whatever the parameter. A non-boolean value gives an empty Value.
    expect_cases("BoolToIntConverter", {
        {Value::boolean(true), Value::string(" 120 "), Value::int32(120)},
        {Value::boolean(true), Value::string("\xE2\x80\x83" "120\t"), Value::int32(120)},  // an em space
        {Value::boolean(true), Value::string("+7"), Value::int32(7)},
        {Value::boolean(true), Value::string("-9223372036854775808"), Value::int32(std::numeric_limits<std::int64_t>::min())},
        {Value::boolean(true), Value::string("9223372036854775807"), Value::int32(int64_max)},
        {Value::boolean(true), Value::string("9223372036854775808"), Value::int32(1)},
        {Value::boolean(true), Value::string("-"), Value::int32(1)},
        {Value::boolean(true), Value::string("12a"), Value::int32(1)},
        {Value::boolean(true), Value::string("1 2"), Value::int32(1)},
        {Value::boolean(true), Value::string(""), Value::int32(1)},
        {Value::boolean(true), Value(), Value::int32(1)},
        {Value::boolean(true), Value::int32(5), Value::int32(1)},
        {Value::boolean(false), Value::string("120"), Value::int32(0)},
        {Value::string("true"), Value::string("120"), Value()},
        {Value::int32(1), Value(), Value()},
    });
    // Back direction: any integer reading of 1, including number 1.0 and enumeration member 1,
    // gives true, and other integers give false. Fractions, NaN and strings give an empty Value.
    expect_cases("BoolToIntConverter", {
        {Value::int32(1), Value(), Value::boolean(true)},
        {Value::number(1.0), Value(), Value::boolean(true)},
        {enum_value(EnumType::Visibility, 1), Value(), Value::boolean(true)},
        {Value::int32(2), Value(), Value::boolean(false)},
        {Value::number(1.5), Value(), Value()},
        {nan(), Value(), Value()},
        {Value::string("1"), Value(), Value()},
    }, true);
}

// Each boolean converter answers only for booleans; null, int32, string and empty inputs give an
// empty Value.
TEST_F(ConvertersTest, BooleansToStatesAndBack) {
    expect_cases("BoolToInvertedBoolConverter", {{Value::boolean(true), {}, Value::boolean(false)},
                                                 {Value::boolean(false), {}, Value::boolean(true)},
                                                 {Value::int32(0), {}, Value()}});
    expect_cases("BoolToVisibilityConverter",
                 {{Value::boolean(true), {}, visible()}, {Value::boolean(false), {}, collapsed()}, {Value::null(), {}, Value()}});
    expect_cases("BoolToInvertedVisibilityConverter",
                 {{Value::boolean(true), {}, collapsed()}, {Value::boolean(false), {}, visible()}, {Value::string("x"), {}, Value()}});
    expect_cases("BoolToTextRenderingModeConverter", {{Value::boolean(true), {}, enum_value(EnumType::TextRenderingMode, 0)},
                                                      {Value::boolean(false), {}, enum_value(EnumType::TextRenderingMode, 1)},
                                                      {Value(), {}, Value()}});
    // ConvertBack of a one-way converter writes nothing back.
    EXPECT_TRUE(convert_back("BoolToVisibilityConverter", visible()).is_unset());
}

TEST_F(ConvertersTest, CountsIndexesAndEnumerations) {
    // The converter subtracts one, and back adds one. The int64 minimum and maximum are returned
    // unchanged instead of wrapping. Non-integral numbers and strings give an empty Value.
    expect_cases("CountToIndexConverter", {{Value::int32(1), {}, Value::int32(0)},
                                           {Value::number(3.0), {}, Value::int32(2)},
                                           {Value::number(2.5), {}, Value()},
                                           {Value::int32(std::numeric_limits<std::int64_t>::min()), {}, Value::int32(std::numeric_limits<std::int64_t>::min())}});
    expect_cases("CountToIndexConverter", {{Value::int32(0), {}, Value::int32(1)},
                                           {Value::int32(int64_max), {}, Value::int32(int64_max)},
                                           {Value::string("0"), {}, Value()}}, true);
    // EnumConverter gives the same answers both ways: an enumeration member becomes its index as
    // int32, an integral number becomes int32, and a boolean gives an empty Value.
    for (const bool back : {false, true})
        expect_cases("EnumConverter", {{enum_value(EnumType::AppBarEdge, 2), {}, Value::int32(2)},
                                       {Value::number(4.0), {}, Value::int32(4)},
                                       {Value::boolean(true), {}, Value()}}, back);
}

TEST_F(ConvertersTest, NewLinesBecomeBlanks) {
    // Each CR and each LF becomes its own blank, so "a\r\nb" gives two blanks. TaskLabelConverter
    // instead counts CR LF as a single break.
    expect_cases("NewLineToSpaceConverter", {{Value::string("a\r\nb"), {}, Value::string("a  b")},
                                             {Value::string("a\nb\rc"), {}, Value::string("a b c")},
                                             {Value::string("plain"), {}, Value::string("plain")},
                                             {Value::int32(1), {}, Value()}});
}

TEST_F(ConvertersTest, DockFollowsOrientationAndSide) {
    const Value horizontal = enum_value(EnumType::Orientation, 0), vertical = enum_value(EnumType::Orientation, 1);
    const auto dock = [](std::uint8_t member) { return enum_value(EnumType::Dock, member); };
    // Only the exact parameter "leading" picks the leading dock (0 for horizontal, 1 for
    // vertical). Any other parameter, including "Leading" and none, picks 2 or 3. A value that is
    // not an Orientation gives dock 0 whatever the parameter.
    expect_cases("DockOrientationConverter", {
        {horizontal, Value::string("leading"), dock(0)},
        {vertical, Value::string("leading"), dock(1)},
        {horizontal, Value::string("trailing"), dock(2)},
        {vertical, Value::string("trailing"), dock(3)},
        {vertical, Value(), dock(3)},
        {vertical, Value::string("Leading"), dock(3)},
        {Value::boolean(true), Value::string("leading"), dock(0)},
        {Value::int32(1), Value::string("trailing"), dock(0)},
    });
}

// The orientation comes from the edge in the settings, not from the bound value: Left and Right
// give vertical, Top and Bottom give horizontal.
TEST_F(ConvertersTest, EdgeOrientations) {
    using zq_settings::AppBarEdge;
    for (const auto& [edge, vertical] : {std::pair{AppBarEdge::Left, true}, std::pair{AppBarEdge::Top, false},
                                        std::pair{AppBarEdge::Right, true}, std::pair{AppBarEdge::Bottom, false}}) {
        set_edge(edge);
        // The bound value only makes the binding run again.
        EXPECT_VALUE(convert("EdgeOrientationConverter", enum_value(EnumType::Orientation, 0)),
                     enum_value(EnumType::Orientation, vertical ? 1 : 0));
    }
    const Value right = enum_value(EnumType::AppBarEdge, 2), top = enum_value(EnumType::AppBarEdge, 1);
    // The parameter must be exactly "vertical" or "horizontal". The int32 0 is read as an edge
    // member that counts as vertical. A string edge or a missing parameter gives an empty Value.
    expect_cases("EdgeOrientationVisibilityConverter", {
        {right, Value::string("vertical"), visible()},
        {right, Value::string("horizontal"), collapsed()},
        {top, Value::string("horizontal"), visible()},
        {top, Value::string("vertical"), collapsed()},
        {Value::int32(0), Value::string("vertical"), visible()},
        {right, Value::string("Vertical"), collapsed()},
        {right, Value(), Value()},
        {Value::string("Right"), Value::string("vertical"), Value()},
    });
}

// The parameter names a CultureInfo property. The two-letter name comes out uppercase, "EN".
// NativeName, a missing parameter and a plain string value each give an empty Value.
TEST_F(ConvertersTest, CultureNames) {
    const Value english = Value::from_object(std::make_shared<culture::CultureInfo>(culture::CultureInfo::from_name("en-US")));
    expect_cases("CultureInfoToLocaleNameConverter", {
        {english, Value::string("TwoLetterIsoLanguageName"), Value::string("EN")},
        {english, Value::string("EnglishName"), Value::string("English (United States)")},
        {english, Value::string("NativeName"), Value()},
        {english, Value(), Value()},
        {Value::string("en-US"), Value::string("EnglishName"), Value()},
    });
}

TEST_F(ConvertersTest, FolderToolbarAgainstKnownFolders) {
    const std::optional<std::string> desktop = toolbar::known_folder_path(FOLDERID_Desktop);
    // The real Desktop path must be known. The case-swapped copy below then checks that matching
    // ignores letter case and a trailing backslash.
    ASSERT_TRUE(desktop && !desktop->empty());
    std::string other_case = *desktop + "\\";
    // Swaps the case of every ASCII letter in the path.
    for (char& c : other_case) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    const Value path = Value::string(other_case);
    expect_cases("FolderToolbarConverter", {
        {path, Value::string("Desktop"), Value::boolean(true)},
        {path, Value::string("Links"), Value::boolean(false)},
        {path, Value::string("Other"), Value::boolean(false)},
        {path, Value::string("OtherVisibility"), collapsed()},
        {path, Value::string("Visibility"), visible()},
        {path, Value::string("label"), Value()},
        {path, Value(), Value()},
    });

    // The path ends in two backslashes. Label gives the last segment, My_Tools, then a blank and a
    // suffix. OtherName doubles the underscore to My__Tools. Other is true because the path is no
    // known folder.
    const Value tools = Value::string("C:\\Work\\My_Tools\\\\");
    expect_cases("FolderToolbarConverter", {
        {tools, Value::string("Label"), Value::string("My_Tools \xC2\xBB")},
        {tools, Value::string("OtherName"), Value::string("My__Tools")},
        {tools, Value::string("Other"), Value::boolean(true)},
        {tools, Value::string("OtherVisibility"), visible()},
    });
    // Any value that is no text is the empty path.
    for (const Value& empty : {Value::string(""), Value::int32(3), Value()})
        expect_cases("FolderToolbarConverter", {
            {empty, Value::string("Visibility"), collapsed()},
            {empty, Value::string("Other"), Value::boolean(false)},
            {empty, Value::string("Desktop"), Value::boolean(false)},
        });
}

// A known folder the system cannot give matches no path: without a folder
// toolbar neither menu item is checked.
TEST_F(ConvertersTest, FolderToolbarWithoutKnownFoldersChecksNothing) {
    // With a reader that knows no folder, empty or backslash-only paths still count as neither
    // Desktop nor Links. Any real path counts as Other.
    converters::set_known_folder_reader([](converters::KnownFolder) { return std::nullopt; });
    for (const char* empty : {"", "\\", "\\\\"})
        for (const char* which : {"Desktop", "Links"})
            EXPECT_VALUE(convert("FolderToolbarConverter", Value::string(empty), Value::string(which)), Value::boolean(false))
                << which << " for \"" << empty << "\"";
    EXPECT_VALUE(convert("FolderToolbarConverter", Value::string("D:\\x"), Value::string("Other")), Value::boolean(true));
}

TEST_F(ConvertersTest, TrayIconsThroughTheNotificationArea) {
    // Without a tray reader, both converters give an unset Value. With the reader below they
    // report its facts. A non-string value makes the reader answer nothing, and the result is
    // unset again. TearDown clears the reader.
    const Value item = Value::string("an icon item");
    EXPECT_TRUE(convert("NotifyIconBehaviorConverter", item).is_unset());
    EXPECT_TRUE(convert("NotifyIconCanInvertConverter", item).is_unset());
    converters::set_tray_icon_reader([](const Value& value) -> std::optional<converters::TrayIconFacts> {
        if (!value.as_string()) return std::nullopt;
        return converters::TrayIconFacts{2, true};
    });
    EXPECT_VALUE(convert("NotifyIconBehaviorConverter", item), Value::int32(2));
    EXPECT_VALUE(convert("NotifyIconCanInvertConverter", item), Value::boolean(true));
    EXPECT_TRUE(convert("NotifyIconBehaviorConverter", Value::int32(1)).is_unset());
}

// ---- several values ----

TEST_F(ConvertersTest, DoubleToPercent) {
    // 1.2349 times 100 is 123.49, which prints as 123% while no "taskbar_scale_current" resource
    // exists. The resource is looked up on each call, so after it is added the figure fills its
    // {0}. The second value, "English", does not change the text.
    EXPECT_VALUE(multi("DoubleToPercentConverter", {Value::number(1.2349)}), Value::string("123%"));
    add_resource("taskbar_scale_current", Value::string("Current setting: {0}%"));
    EXPECT_VALUE(multi("DoubleToPercentConverter", {Value::number(1.2349), Value::string("English")}),
                 Value::string("Current setting: 123%"));
    EXPECT_VALUE(multi("DoubleToPercentConverter", {Value::number(1.25)}), Value::string("Current setting: 125%"));
    // -0.005 is -0.5 percent and prints as -1. NaN prints as 0. 1e300 clamps to the int64 maximum.
    // A string value or an empty list gives an unset Value.
    EXPECT_VALUE(multi("DoubleToPercentConverter", {Value::number(-0.005)}), Value::string("Current setting: -1%"));
    EXPECT_VALUE(multi("DoubleToPercentConverter", {Value::int32(2)}), Value::string("Current setting: 200%"));
    EXPECT_VALUE(multi("DoubleToPercentConverter", {nan()}), Value::string("Current setting: 0%"));
    EXPECT_VALUE(multi("DoubleToPercentConverter", {Value::number(1e300)}),
                 Value::string("Current setting: 9223372036854775807%"));
    EXPECT_TRUE(multi("DoubleToPercentConverter", {Value::string("1.5")}).is_unset());
    EXPECT_TRUE(multi("DoubleToPercentConverter", {}).is_unset());
}

TEST_F(ConvertersTest, IconListOrientationAndToolTipPlacement) {
    using zq_settings::AppBarEdge;
    const Value horizontal = enum_value(EnumType::Orientation, 0), vertical = enum_value(EnumType::Orientation, 1);
    // Orientation follows the edge and the row count. Bottom with one row gives horizontal, Bottom
    // with two rows passes the bound vertical through, and Left with three rows and no value gives
    // horizontal.
    set_edge(AppBarEdge::Bottom, 1);
    EXPECT_VALUE(multi("IconListOrientation", {}), horizontal);
    set_edge(AppBarEdge::Bottom, 2);
    EXPECT_VALUE(multi("IconListOrientation", {vertical}), vertical);
    set_edge(AppBarEdge::Left, 3);
    EXPECT_VALUE(multi("IconListOrientation", {}), horizontal);

    // PlacementMode: Bottom 0, Right 4, Left 9, Top 10.
    for (const auto& [edge, placement] : {std::pair{AppBarEdge::Left, 4}, std::pair{AppBarEdge::Top, 0},
                                         std::pair{AppBarEdge::Right, 9}, std::pair{AppBarEdge::Bottom, 10}}) {
        set_edge(edge);
        EXPECT_VALUE(multi("ToolTipPlacementConverter", {}), enum_value(EnumType::PlacementMode, placement));
    }
}

TEST_F(ConvertersTest, TextFormattingMode) {
    const Value ideal = enum_value(EnumType::TextFormattingMode, 0), display = enum_value(EnumType::TextFormattingMode, 1);
    // The values are the scale and a flag. Display mode results when the scale is exactly 1, is
    // NaN, or the flag is false. A flag set with any other scale gives ideal. A non-boolean flag,
    // a non-number scale or a lone value gives an empty Value.
    const std::vector<std::pair<ValueList, Value>> cases = {
        {{Value::number(1.0), Value::boolean(true)}, display},
        {{Value::number(1.25), Value::boolean(true)}, ideal},
        {{Value::int32(2), Value::boolean(true)}, ideal},
        {{Value::int32(2), Value::boolean(false)}, display},
        {{nan(), Value::boolean(true)}, display},
        {{Value::int32(2), Value::string("true")}, Value()},
        {{Value::string("2"), Value::boolean(true)}, Value()},
        {{Value::number(2.0)}, Value()},
    };
    for (const auto& [values, expected] : cases)
        EXPECT_VALUE(multi("SettingsToTextFormattingModeConverter", values), expected) << values.size();
}

TEST_F(ConvertersTest, TaskButtonWidthSpreadsTheExtraPixels) {
    // The values are the button index, the base width, the extra pixels and the buttons per row.
    // The expected widths fit the rule that button i of n gets floor((i+1)·extra/n) −
    // floor(i·extra/n) extra pixels, counted from the index modulo n. With 5 over 3 buttons that
    // gives 1, 2, 2, repeated on each row.
    const auto width = [](std::int64_t i, std::int64_t extra, std::int64_t n) {
        return multi("TaskButtonWidthConverter", {Value::int32(i), Value::number(100), Value::int32(extra), Value::int32(n)});
    };
    const std::vector<double> row = {101, 102, 102, 101, 102, 102};
    for (std::int64_t i = 0; i < 6; ++i) EXPECT_VALUE(width(i, 5, 3), Value::number(row[i])) << i;
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_VALUE(width(i, 0, 3), Value::number(100)) << i;
    EXPECT_VALUE(width(-1, 5, 3), Value::number(101));
    // Zero buttons per row leaves the base width. A negative index gets one extra pixel here.
    EXPECT_VALUE(width(2, 5, 0), Value::number(100));
    // No product overflows: the widest extra spreads over two buttons.
    EXPECT_VALUE(width(1, int64_max, 2), Value::number(100 + 4611686018427387904.0));
    EXPECT_VALUE(width(int64_max, int64_max, int64_max - 1), Value::number(101));

    const auto with_tag = [](const char* tag, double icon_width) {
        return multi("TaskButtonWidthConverter", {Value::int32(1), Value::number(100), Value::int32(5), Value::int32(3),
                                                  Value::string(tag), Value::number(icon_width)});
    };
    // The tag "IconOnly" with a non-zero icon width returns that width. A zero icon width or any
    // other tag falls back to the spread width, 102 for index 1.
    EXPECT_VALUE(with_tag("IconOnly", 28), Value::number(28));
    EXPECT_VALUE(with_tag("IconOnly", 0), Value::number(102));
    EXPECT_VALUE(with_tag("Other", 28), Value::number(102));

    // With fewer than four values, or a fractional index, the base width is returned as is. A
    // string width or a lone index gives an unset Value.
    EXPECT_VALUE(multi("TaskButtonWidthConverter", {Value::int32(1), Value::number(90)}), Value::number(90));
    EXPECT_VALUE(multi("TaskButtonWidthConverter", {Value::int32(1), Value::number(90), Value::int32(5)}), Value::number(90));
    EXPECT_VALUE(multi("TaskButtonWidthConverter", {Value::number(1.5), Value::number(90), Value::int32(5), Value::int32(3)}),
                 Value::number(90));
    EXPECT_TRUE(multi("TaskButtonWidthConverter", {Value::int32(1), Value::string("90")}).is_unset());
    EXPECT_TRUE(multi("TaskButtonWidthConverter", {Value::int32(1)}).is_unset());
}

TEST_F(ConvertersTest, TaskLabelShowsProgress) {
    const auto label = [](Value title, Value progress, Value state) {
        return multi("TaskLabelConverter", {std::move(title), std::move(progress), std::move(state)});
    };
    // Progress is read against 65534: 32767 is 50% and 65534 is 100%. 655 gives 0%, so the percent
    // is truncated, not rounded. The int64 maximum still gives a figure rather than overflowing.
    // States 2 and 8 show the prefix, state 1 does not, and state −1 shows 0%.
    EXPECT_VALUE(label(Value::string("t"), Value::int32(32767), Value::int32(2)), Value::string("[50%] t"));
    EXPECT_VALUE(label(Value::string("t"), Value::int32(65534), Value::int32(2)), Value::string("[100%] t"));
    EXPECT_VALUE(label(Value::string("t"), Value::int32(655), Value::int32(8)), Value::string("[0%] t"));
    EXPECT_VALUE(label(Value::string("t"), Value::int32(int64_max), Value::int32(2)),
                 Value::string("[14074178345370000%] t"));
    EXPECT_VALUE(label(Value::string("t"), Value::int32(1), Value::int32(-1)), Value::string("[0%] t"));
    // The title "50% done" gets no prefix, and progress −1 shows no prefix either.
    EXPECT_VALUE(label(Value::string("50% done"), Value::int32(32767), Value::int32(2)), Value::string("50% done"));
    EXPECT_VALUE(label(Value::string("t"), Value::int32(32767), Value::int32(1)), Value::string("t"));
    EXPECT_VALUE(label(Value::string("t"), Value::int32(-1), Value::int32(2)), Value::string("t"));
    // One line: each line break, CR LF, CR or LF, shows as one blank.
    EXPECT_VALUE(label(Value::string("a\r\nb\nc\rd\r\n\r\n"), Value::int32(-1), Value::int32(0)),
                 Value::string("a b c d  "));
    EXPECT_VALUE(label(Value::string("a\r\nb"), Value::int32(32767), Value::int32(2)), Value::string("[50%] a b"));
    // A non-string title, a fractional progress or only two values gives an unset Value.
    EXPECT_TRUE(label(Value::int32(1), Value::int32(32767), Value::int32(2)).is_unset());
    EXPECT_TRUE(label(Value::string("t"), Value::number(0.5), Value::int32(2)).is_unset());
    EXPECT_TRUE(multi("TaskLabelConverter", {Value::string("t"), Value::int32(1)}).is_unset());
}

TEST_F(ConvertersTest, ToolTipOffsets) {
    using zq_settings::AppBarEdge;
    set_edge(AppBarEdge::Bottom);
    // At the bottom edge the horizontal offsets fit (first − second ÷ third) ÷ 2: (100 − 40) ÷ 2 =
    // 30, and (100 − 20) ÷ 2 = 40. The vertical offset there is 0. A non-number or missing value
    // gives NaN.
    EXPECT_VALUE(multi("ToolTipHorizontalOffsetConverter", {Value::number(100), Value::number(40), Value::int32(1)}), Value::number(30));
    EXPECT_VALUE(multi("ToolTipHorizontalOffsetConverter", {Value::number(100), Value::number(40), Value::number(2)}), Value::number(40));
    EXPECT_VALUE(multi("ToolTipHorizontalOffsetConverter", {Value::number(100), Value::string("40"), Value::number(2)}), nan());
    EXPECT_VALUE(multi("ToolTipHorizontalOffsetConverter", {Value::number(100), Value::number(40)}), nan());
    EXPECT_VALUE(multi("ToolTipVerticalOffsetConverter", {Value::number(100), Value::number(40), Value::int32(1)}), Value::number(0));
    set_edge(AppBarEdge::Left);
    // On the left edge the roles swap. The horizontal offset is 0, and the vertical one is (60 −
    // 20 ÷ 2) ÷ 2 = 25.
    EXPECT_VALUE(multi("ToolTipHorizontalOffsetConverter", {Value::number(100), Value::number(40), Value::int32(1)}), Value::number(0));
    EXPECT_VALUE(multi("ToolTipHorizontalOffsetConverter", {Value::number(100), Value(), Value::int32(1)}), nan());
    EXPECT_VALUE(multi("ToolTipVerticalOffsetConverter", {Value::number(60), Value::number(20), Value::int32(2)}), Value::number(25));
    EXPECT_VALUE(multi("ToolTipVerticalOffsetConverter", {Value::number(60), Value(), Value::int32(2)}), nan());
}

TEST_F(ConvertersTest, TaskButtonStyleByMenuAndState) {
    // A menu type of the test's own: the converter asks any menu for its
    // "IsOpen" property.
    xaml::TypeDef menu_def{"Tests.Presentation.Menu", std::string("FrameworkElement"), std::nullopt, xaml::TypeKind::Element, std::nullopt};
    // The test's menu type is registered with a Bool IsOpen property whose default is False.
    const xaml::TypeId menu_type = types::register_type(menu_def);
    types::register_property(menu_type, xaml::PropertyDef{"IsOpen", "False", xaml::PropertyType::Bool, {}});
    const xaml::PropertyId is_open = types::find_member(menu_type, "IsOpen")->property;

    // The three styles are plain strings in the application resources, so the converter's pick can
    // be read directly.
    add_resource("TaskButton", Value::string("normal"));
    add_resource("TaskButtonActive", Value::string("active"));
    add_resource("TaskButtonFlashing", Value::string("flashing"));
    const xaml::ElementPtr button = xaml::Element::create_by_type_name("Button");
    const Value self = Value::from_element(button);
    const auto style = [&](ValueList values) { return multi("TaskButtonStyleConverter", values); };

    // State 3 picks flashing and state 0 (including number 0.0) picks active. Any other state, a
    // string state or no state picks normal.
    EXPECT_VALUE(style({self, Value::int32(3)}), Value::string("flashing"));
    EXPECT_VALUE(style({self, Value::number(0.0)}), Value::string("active"));
    EXPECT_VALUE(style({self, Value::int32(1)}), Value::string("normal"));
    EXPECT_VALUE(style({self, Value::string("3")}), Value::string("normal"));
    EXPECT_VALUE(style({self}), Value::string("normal"));

    const xaml::ElementPtr menu = xaml::Element::create(menu_type);
    xaml::Element::set_value(button, xaml::PropertyIds::get().framework_element_context_menu, xaml::layer::local,
                             Value::from_element(menu));
    EXPECT_VALUE(style({self, Value::int32(3)}), Value::string("flashing"));
    // An open context menu picks active even over the flashing state 3.
    xaml::Element::set_value(menu, is_open, xaml::layer::local, Value::boolean(true));
    EXPECT_VALUE(style({self, Value::int32(3)}), Value::string("active"));
    EXPECT_VALUE(style({self, Value::int32(1)}), Value::string("active"));

    xaml::Element::set_value(menu, is_open, xaml::layer::local, Value::boolean(false));
    // With the styles gone from the resources, the result is null rather than unset. A first value
    // that is no element, or an empty list, also gives null.
    tree::set_application_resources(xaml::ResourceDictionary::create());
    EXPECT_TRUE(style({self, Value::int32(3)}).is_null());
    EXPECT_TRUE(style({Value::string("button"), Value::int32(3)}).is_null());
    EXPECT_TRUE(style({}).is_null());
}

}  // namespace

#undef EXPECT_VALUE
