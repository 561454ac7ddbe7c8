/*
 * Tests the schema text and the type registry built from it. Schema::parse reads a line-based
 * text. A "type Name : Base kind options" line opens a type. Indented "Name vtype default flags"
 * lines add properties, "= Name Owner.Prop" lines add aliases and "! Name ..." lines add events.
 * After the text's own types, one value type is appended per enumeration. The types:: functions
 * query the process-wide registry: exact-name lookups, member search up the base chain, inherited
 * content properties, subtype tests and run-time registration of application types and properties.
 * Text faults and ids never issued end in fatal errors, checked with EXPECT_FATAL_ERROR.
 */
#include "xaml/types/schema.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/fatal_trap.h"
#include "xaml/types/types.h"

namespace {

using xaml::Member;
using xaml::PropertyFlags;
using xaml::PropertyType;
using xaml::TypeKind;

// An unknown name records a failure and yields 0, which is the id of Object, so later checks run
// against Object instead of dereferencing an empty optional.
xaml::TypeId type_of(std::string_view name) {
    const auto id = types::find_type(name);
    EXPECT_TRUE(id) << name;
    return id.value_or(0);
}

// A missing or non-property member records a failure. A missing member yields 0; an event yields
// its member's property field.
xaml::PropertyId property_of(std::string_view type, std::string_view name) {
    const auto m = types::find_member(type_of(type), name);
    EXPECT_TRUE(m && m->is_property()) << type << "." << name;
    return m ? m->property : 0;
}

// Types are numbered in text order: Object is 0 and the last text type, AutomationProperties, is
// 208. Enumeration types follow from 209, HorizontalAlignment, to 256, AppBarMode. Property ids
// follow declaration order, so id 0 is TextElement.FontFamily and the last two belong to
// x:Reference and AutomationProperties.
TEST(SchemaText, DeclaresEveryTypePropertyAliasAndEvent) {
    const xaml::Schema s = xaml::Schema::parse(schema::text());
    EXPECT_EQ(s.type_count(), 209u + 48u);  // the text's types, then one per enumeration but Cursor
    EXPECT_EQ(s.property_count(), 573u);
    EXPECT_EQ(s.alias_count(), 19u);
    EXPECT_EQ(s.event_count(), 94u);

    EXPECT_EQ(s.type(0).full_name, "Object");
    EXPECT_EQ(s.type(1).full_name, "DependencyObject");
    EXPECT_EQ(s.type(2).full_name, "Freezable");
    EXPECT_EQ(s.type(207).full_name, "x:XData");
    EXPECT_EQ(s.type(208).full_name, "AutomationProperties");
    EXPECT_EQ(s.type(209).full_name, "HorizontalAlignment");
    EXPECT_EQ(s.type(256).full_name, "AppBarMode");
    EXPECT_EQ(s.property(0).name, "FontFamily");
    EXPECT_EQ(s.type(s.property(0).owner).full_name, "TextElement");
    EXPECT_EQ(s.type(s.property(571).owner).full_name, "x:Reference");
    EXPECT_EQ(s.type(s.property(572).owner).full_name, "AutomationProperties");
}

// Flags are compared as a whole struct, and {} means every flag is false. Defaults are kept as
// written text, such as "NaN" and "#00000000". FrameworkElement.Cursor keeps its enumeration value
// type even though no Cursor type is registered.
TEST(SchemaText, PropertyLinesKeepTypesDefaultsAndFlags) {
    struct Case {
        std::string_view type, name;
        PropertyType value_type;
        std::string_view default_text;
        PropertyFlags flags;
    } cases[] = {
        // inherits, read_only, attached, measure, arrange, render, two_way
        {"TextElement", "FontFamily", PropertyType::FontFamily, "Segoe UI", {true, false, false, true, false, true, false}},
        {"FrameworkElement", "Width", PropertyType::Length, "NaN", {false, false, false, true, false, true, false}},
        {"FrameworkElement", "HorizontalAlignment", xaml::enum_property_type(xaml::EnumType::HorizontalAlignment),
         "Stretch", {false, false, false, false, true, true, false}},
        {"FrameworkElement", "Cursor", xaml::enum_property_type(xaml::EnumType::Cursor), "", {}},
        {"TextBox", "Text", PropertyType::Str, "", {false, false, false, true, false, true, true}},
        {"Selector", "IsSelectionActive", PropertyType::Bool, "False", {true, true, true, false, false, true, false}},
        {"Grid", "Row", PropertyType::Int, "0", {false, false, true, true, false, true, false}},
        {"ColumnDefinition", "Width", PropertyType::GridLength, "*", {false, false, false, true, false, true, false}},
        {"KeyboardNavigation", "TabIndex", PropertyType::Int, "2147483647", {false, false, true, false, false, false, false}},
        {"AutomationProperties", "Name", PropertyType::Str, "", {false, false, true, false, false, false, false}},
        {"Border", "CornerRadius", PropertyType::CornerRadius, "0", {false, false, false, false, false, true, false}},
        {"SolidColorBrush", "Color", PropertyType::Color, "#00000000", {}},
        {"x:Array", "Items", PropertyType::Collection, "", {}},
    };
    // The final check confirms the owner is the type named in the case, not a base reached while
    // resolving.
    for (const Case& c : cases) {
        const xaml::PropertyId id = property_of(c.type, c.name);
        EXPECT_EQ(types::property_name(id), c.name);
        EXPECT_EQ(types::property_type(id), c.value_type) << c.type << "." << c.name;
        EXPECT_EQ(types::property_default_text(id), c.default_text) << c.type << "." << c.name;
        EXPECT_EQ(types::property_flags(id), c.flags) << c.type << "." << c.name;
        EXPECT_EQ(types::type_name(types::property_owner(id)), c.type);
    }
}

// Each kind word maps to its own TypeKind, and types with no kind of their own, such as
// RowDefinition, are Object kind. Enumerations sit on ValueType with their enumeration value type
// as the text type. Object has no base, and type names are matched exactly.
TEST(SchemaText, TypeLinesKeepBaseKindAndOptions) {
    struct Case {
        std::string_view name, base;
        TypeKind kind;
        std::optional<PropertyType> text_type;
    } cases[] = {
        {"Button", "ButtonBase", TypeKind::Element, std::nullopt},
        {"Style", "DependencyObject", TypeKind::Style, std::nullopt},
        {"Setter", "SetterBase", TypeKind::Setter, std::nullopt},
        {"DataTrigger", "TriggerBase", TypeKind::Trigger, std::nullopt},
        {"Condition", "Object", TypeKind::Condition, std::nullopt},
        {"ControlTemplate", "FrameworkTemplate", TypeKind::Template, std::nullopt},
        {"ResourceDictionary", "Object", TypeKind::Resources, std::nullopt},
        {"MultiBinding", "BindingBase", TypeKind::Binding, std::nullopt},
        {"x:Static", "Object", TypeKind::Markup, std::nullopt},
        {"x:Array", "Object", TypeKind::Array, std::nullopt},
        {"RowDefinition", "DependencyObject", TypeKind::Object, std::nullopt},
        {"Geometry", "Freezable", TypeKind::Value, PropertyType::Geometry},
        {"PathGeometry", "Geometry", TypeKind::Value, std::nullopt},  // the text option is not inherited
        {"System.TimeSpan", "ValueType", TypeKind::Value, PropertyType::Duration},
        {"System.Single", "ValueType", TypeKind::Value, PropertyType::Double},
        {"Visibility", "ValueType", TypeKind::Value, xaml::enum_property_type(xaml::EnumType::Visibility)},
        {"AppBarMode", "ValueType", TypeKind::Value, xaml::enum_property_type(xaml::EnumType::AppBarMode)},
    };
    for (const Case& c : cases) {
        const xaml::TypeId id = type_of(c.name);
        EXPECT_EQ(types::type_name(id), c.name);
        ASSERT_TRUE(types::base_type(id)) << c.name;
        EXPECT_EQ(types::type_name(*types::base_type(id)), c.base);
        EXPECT_EQ(types::type_kind(id), c.kind) << c.name;
        EXPECT_EQ(types::text_conversion_type(id), c.text_type) << c.name;
    }
    EXPECT_FALSE(types::base_type(type_of("Object")));
    EXPECT_FALSE(types::find_type("Cursor"));
    EXPECT_FALSE(types::find_type("button"));
}

// Control and its derived types resolve Foreground to the one TextElement id. FontStretch reaches
// TextBlock but not AccessText. Events come back with id 0, and member names are case-sensitive.
// ListBoxItem's own IsSelected hides the attached Selector one for itself and for ComboBoxItem,
// while ListBox still gets Selector's.
TEST(TypeRegistry, MembersAreFoundOnTheTypeAndItsBases) {
    const auto foreground = property_of("TextElement", "Foreground");
    for (std::string_view type : {"Button", "TextBlock", "AccessText", "Control", "CheckBox"})
        EXPECT_EQ(types::find_member(type_of(type), "Foreground"), (Member{Member::Kind::Property, foreground})) << type;

    EXPECT_EQ(types::find_member(type_of("TextBlock"), "FontStretch"),
              (Member{Member::Kind::Property, property_of("TextElement", "FontStretch")}));
    EXPECT_FALSE(types::find_member(type_of("AccessText"), "FontStretch"));
    EXPECT_FALSE(types::find_member(type_of("FrameworkElement"), "Click"));
    EXPECT_EQ(types::find_member(type_of("Button"), "Click"), (Member{Member::Kind::Event, 0}));
    EXPECT_EQ(types::find_member(type_of("Button"), "Loaded"), (Member{Member::Kind::Event, 0}));
    EXPECT_FALSE(types::find_member(type_of("Button"), "click"));

    // A name declared on a type hides the same name on its bases.
    const auto selector_selected = property_of("Selector", "IsSelected");
    const auto item_selected = property_of("ListBoxItem", "IsSelected");
    EXPECT_NE(selector_selected, item_selected);
    EXPECT_TRUE(types::property_flags(selector_selected).attached);
    EXPECT_EQ(property_of("ComboBoxItem", "IsSelected"), item_selected);
    EXPECT_EQ(property_of("ListBox", "IsSelected"), selector_selected);
}

// content_property takes the nearest one along the base chain; FrameworkElement and
// DropShadowEffect have none on theirs.
TEST(TypeRegistry, ContentPropertiesComeFromTheTypeOrItsBase) {
    EXPECT_EQ(types::content_property(type_of("Button")), property_of("ContentControl", "Content"));
    EXPECT_EQ(types::content_property(type_of("ScrollContentPresenter")), property_of("ContentPresenter", "Content"));
    EXPECT_EQ(types::content_property(type_of("Border")), property_of("Decorator", "Child"));
    EXPECT_EQ(types::content_property(type_of("StackPanel")), property_of("Panel", "Children"));
    EXPECT_EQ(types::content_property(type_of("x:Array")), property_of("x:Array", "Items"));
    EXPECT_FALSE(types::content_property(type_of("FrameworkElement")));
    EXPECT_FALSE(types::content_property(type_of("DropShadowEffect")));
}

// is_subtype counts a type as its own subtype and follows only the base chain upward, and every
// registered id reaches Object. is_subtype_named returns false for an unregistered name instead of
// failing.
TEST(TypeRegistry, SubtypesFollowTheBaseChain) {
    const auto button = type_of("Button"), object = type_of("Object");
    EXPECT_TRUE(types::is_subtype(button, button));
    EXPECT_TRUE(types::is_subtype(type_of("CheckBox"), type_of("ButtonBase")));
    EXPECT_FALSE(types::is_subtype(type_of("ButtonBase"), type_of("CheckBox")));
    EXPECT_FALSE(types::is_subtype(object, type_of("DependencyObject")));
    for (xaml::TypeId t = 0; t < types::type_count(); ++t) EXPECT_TRUE(types::is_subtype(t, object)) << t;
    EXPECT_TRUE(types::is_subtype_named(button, "ContentControl"));
    EXPECT_FALSE(types::is_subtype_named(button, "ItemsControl"));
    EXPECT_FALSE(types::is_subtype_named(button, "NoSuchType"));
}

// Ids at or past the current count are fatal rather than empty, and the message gives the id and
// the count; property_count() itself is the first invalid property id.
TEST(TypeRegistry, IdsItNeverIssuedAreFatal) {
    const auto types_now = static_cast<xaml::TypeId>(types::type_count());
    const auto properties_now = static_cast<xaml::PropertyId>(types::property_count());
    EXPECT_FATAL_ERROR(types::type_name(types_now + 1000),
                       fmt::format("type id {} is out of range ({} types)", types_now + 1000, types_now));
    EXPECT_FATAL_ERROR(types::property_name(properties_now),
                       fmt::format("property id {} is out of range ({} properties)", properties_now, properties_now));
    EXPECT_FATAL_ERROR(types::find_member(types_now + 5, "Width"),
                       fmt::format("type id {} is out of range ({} types)", types_now + 5, types_now));
}

// Registrations persist in the process-wide registry, so these names use a Tests.Registry. prefix.
TEST(TypeRegistry, ApplicationTypesAndPropertiesJoinTheRegistry) {
    using xaml::PropertyDef;
    using xaml::TypeDef;
    // TypeDef fields in order: name, base name, optional content property name, kind and optional
    // text type. With no content property, the panel resolves StackPanel's Children.
    const auto control = types::register_type(TypeDef{"Tests.Registry.Panel", "StackPanel", std::nullopt, TypeKind::Element, std::nullopt});
    EXPECT_EQ(types::find_type("Tests.Registry.Panel"), control);
    EXPECT_EQ(types::content_property(control), property_of("Panel", "Children"));

    // A registered name returns its id and changes nothing.
    EXPECT_EQ(types::register_type(TypeDef{"Tests.Registry.Panel", "Object", "Other", TypeKind::Custom, PropertyType::Int}), control);
    EXPECT_EQ(types::type_kind(control), TypeKind::Element);
    EXPECT_EQ(types::type_name(*types::base_type(control)), "StackPanel");

    // A new property takes the next id, which equals the count just before it was registered.
    const auto before = static_cast<xaml::PropertyId>(types::property_count());
    types::register_property(control, PropertyDef{"Host", "", PropertyType::Object, {}});
    ASSERT_EQ(types::property_count(), before + 1);
    const auto host = property_of("Tests.Registry.Panel", "Host");
    EXPECT_EQ(host, before);

    // Existing properties, own or aliased, are kept.
    types::register_property(control, PropertyDef{"Host", "x", PropertyType::Int, {}});
    const auto aliasing = types::register_type(TypeDef{"Tests.Registry.Label", "Label", std::nullopt, TypeKind::Element, std::nullopt});
    types::register_property(type_of("Control"), PropertyDef{"Foreground", "", PropertyType::Brush, {}});
    EXPECT_EQ(types::property_count(), before + 1);
    EXPECT_EQ(types::property_default_text(host), "");
    EXPECT_EQ(property_of("Tests.Registry.Label", "Foreground"), property_of("TextElement", "Foreground"));

    // A property replaces an event of the same name on the type itself.
    types::register_property(type_of("Tests.Registry.Label"), PropertyDef{"Click", "", PropertyType::Str, {}});
    EXPECT_EQ(types::find_member(aliasing, "Click"), (Member{Member::Kind::Property, before + 1}));
    // A property on a base that a derived type declares as an event stays hidden there.
    EXPECT_EQ(types::find_member(type_of("Button"), "Click"), (Member{Member::Kind::Event, 0}));

    // Without a content property a type takes its base's as it is then.
    const auto child = types::register_type(TypeDef{"Tests.Registry.Child", "Tests.Registry.Panel", std::nullopt, TypeKind::Element, std::nullopt});
    EXPECT_EQ(types::content_property(child), property_of("Panel", "Children"));

    // A missing base is fatal, and the name is not left registered afterwards.
    EXPECT_FATAL_ERROR(types::register_type(TypeDef{"Tests.Registry.Orphan", "Tests.NoBase", std::nullopt, TypeKind::Custom, std::nullopt}),
                       "base type Tests.NoBase of Tests.Registry.Orphan is not registered");
    EXPECT_FALSE(types::find_type("Tests.Registry.Orphan"));
}

// Lines may end in \r\n, indentation may be spaces or tabs, and # lines are comments. Repeated
// options keep the last value, so content is B and text is str. Quoted words may hold spaces or be
// empty, and an unclosed quote runs to the end of the line. Words after an alias's source are
// ignored. An event line declares each name on it, so Go counts twice and event_count is 3. The
// count is four types plus the 48 enumerations.
TEST(SchemaParse, WordsMayBeQuotedAndOptionsRepeat) {
    const xaml::Schema s = xaml::Schema::parse(
        "\r\n"
        "type Object : - object\r\n"
        "  # a comment\n"
        "type ValueType : Object value\n"
        "\ttype  Thing : Object   element content=A content=B text=int text=str\n"
        "  B str 'two words' inh\n"
        "  C str '' \n"
        "  D str 'x'r\n"
        "  E str 'open\n"
        "  = F Thing.B extra words\n"
        "  ! Go Stop\n"
        "  ! Go\n"
        "type Thing2 : Thing element\n");
    const auto thing = *s.find_type("Thing");
    EXPECT_EQ(s.type(thing).kind, TypeKind::Element);
    EXPECT_EQ(s.type(thing).content_property, "B");
    EXPECT_EQ(s.type(thing).text_type, PropertyType::Str);
    EXPECT_EQ(s.type(*s.find_type("Thing2")).content_property, "B");
    // The content name B is looked up along Thing2's chain, giving the property id declared on
    // Thing.
    EXPECT_EQ(s.content_property(*s.find_type("Thing2")), s.find_member(thing, "B")->property);

    EXPECT_EQ(s.property(0).default_text, "two words");
    EXPECT_TRUE(s.property(0).flags.inherits);
    EXPECT_EQ(s.property(1).default_text, "");
    EXPECT_EQ(s.property(2).default_text, "x");  // the closing quote ends the word: r is a flag
    EXPECT_TRUE(s.property(2).flags.affects_render);
    EXPECT_EQ(s.property(3).default_text, "open");
    EXPECT_EQ(s.find_member(thing, "F"), (Member{Member::Kind::Property, 0}));
    EXPECT_EQ(s.find_member(thing, "Stop"), (Member{Member::Kind::Event, 0}));
    EXPECT_EQ(s.event_count(), 3u);
    EXPECT_EQ(s.alias_count(), 1u);
    EXPECT_EQ(s.type_count(), 4u + 48u);
}

TEST(SchemaParse, FaultsOfTheTextAreFatalWithTheirLine) {
    struct Case {
        std::string_view body;  // follows a valid Object line (line 2)
        std::string_view message;
    } cases[] = {
        {"type Thing Object element", "schema line 3: expected `type Name : Base kind`: type Thing Object element"},
        {"type Thing : Object", "schema line 3: expected `type Name : Base kind`: type Thing : Object"},
        {"type Thing : Object widget", "schema line 3: unknown kind: type Thing : Object widget"},
        {"type Thing : Object element colour=red", "schema line 3: unknown type option: type Thing : Object element colour=red"},
        {"type Thing : Object element text=string", "schema line 3: unknown text type: type Thing : Object element text=string"},
        {"  X str", "schema line 3: expected `Name vtype default`:   X str"},
        {"  X strings -", "schema line 3: unknown value type:   X strings -"},
        {"  X str - inh fast", "schema line 3: unknown flag:   X str - inh fast"},
        {"  = Y Object", "schema line 3: alias needs Owner.Prop:   = Y Object"},
        {"  = Y Object.Nothing", "schema line 3: alias source not found:   = Y Object.Nothing"},
        {"  = Y Nobody.X", "schema line 3: alias source not found:   = Y Nobody.X"},
        {"  = Y", "schema line 3: index out of range:   = Y"},
    };
    for (const Case& c : cases) {
        const std::string text = "\ntype Object : - object\n" + std::string(c.body) + "\r\n";
        EXPECT_FATAL_ERROR(xaml::Schema::parse(text), std::string(c.message));
    }
    EXPECT_FATAL_ERROR(xaml::Schema::parse("# head\n  X str -\n"), "schema line 2: property outside a type:   X str -");
    EXPECT_FATAL_ERROR(xaml::Schema::parse("! Click\n"), "schema line 1: event outside a type: ! Click");
    EXPECT_FATAL_ERROR(xaml::Schema::parse("= A B.C\n"), "schema line 1: alias outside a type: = A B.C");
    // A missing base is reported without a line number.
    EXPECT_FATAL_ERROR(xaml::Schema::parse("type A : Missing object\n"), "base type Missing of A is not registered");
    // An alias names a property of the owner itself, not of its bases.
    EXPECT_FATAL_ERROR(xaml::Schema::parse("type Object : - object\n  P int 0\ntype B : Object object\ntype C : Object object\n  = Q B.P\n"),
                       "schema line 5: alias source not found:   = Q B.P");
}

// Type words are case-sensitive: lower-case corner, image and resources name built-in types, and
// enumeration names map to their enumeration value types, Cursor included. "Bool" and "stretch"
// are unknown, and property_type_name writes enumerations as Enum(Name).
TEST(SchemaParse, PropertyTypeWords) {
    EXPECT_EQ(schema::parse_property_type("corner"), PropertyType::CornerRadius);
    EXPECT_EQ(schema::parse_property_type("image"), PropertyType::ImageSource);
    EXPECT_EQ(schema::parse_property_type("resources"), PropertyType::ResourceDictionary);
    EXPECT_EQ(schema::parse_property_type("Stretch"), xaml::enum_property_type(xaml::EnumType::Stretch));
    EXPECT_EQ(schema::parse_property_type("Cursor"), xaml::enum_property_type(xaml::EnumType::Cursor));
    EXPECT_FALSE(schema::parse_property_type("Bool"));
    EXPECT_FALSE(schema::parse_property_type("stretch"));
    EXPECT_EQ(xaml::property_type_name(PropertyType::Template), "Template");
    EXPECT_EQ(xaml::property_type_name(xaml::enum_property_type(xaml::EnumType::Visibility)), "Enum(Visibility)");
}

// Enumeration type names are matched exactly. Members are indexed from 0, and asking for an index
// equal to the member count is fatal.
TEST(Enumerations, NamesAndMembers) {
    EXPECT_EQ(value::find_enum_type("HorizontalAlignment"), xaml::EnumType::HorizontalAlignment);
    EXPECT_EQ(value::find_enum_type("AppBarMode"), xaml::EnumType::AppBarMode);
    EXPECT_EQ(value::find_enum_type("Cursor"), xaml::EnumType::Cursor);
    EXPECT_FALSE(value::find_enum_type("visibility"));
    EXPECT_EQ(value::enum_member_name(xaml::EnumType::RelativeSourceMode, 2), "Self_");
    EXPECT_EQ(value::enum_member_name(xaml::EnumType::PlacementMode, 11), "Custom");
    EXPECT_EQ(xaml::enum_member_count(xaml::EnumType::BitmapScalingMode), 6);
    EXPECT_FATAL_ERROR(value::enum_member_name(xaml::EnumType::Visibility, 3),
                       "member 3 of Visibility is out of range (3 members)");
}

}  // namespace
