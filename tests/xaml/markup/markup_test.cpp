/*
 * Tests markup-extension attribute syntax and how extensions become node values. The show
 * overloads print the syntax tree returned by markup::parse_attribute_value, so one table can
 * check tokenising, escapes and error offsets directly. For everything after that, evaluate puts a
 * value on a single Button, parses it with node::parse_xaml, and describes the resulting property
 * with the support header, so each case reads as an input, an expected value and expected
 * diagnostics. The last test passes parsed values to convert::markup_to_value through
 * TableResolver, which records each key it is asked for, in order.
 */
#include "xaml/markup/markup.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "markup_support.h"
#include "../types/test_values.h"
#include "xaml/types/convert.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace {

using xaml::AttributeValue;
using xaml::MarkupArgument;
using xaml::MarkupExtension;
using xaml::Value;
using xaml::test::describe;
using xaml::test::displays;

// Declared ahead because an argument can itself be a nested extension, so the two show overloads
// call each other.
std::string show(const MarkupExtension& e);

// A nested extension prints in its Type(...) form and text in single quotes, so
// RelativeSource={RelativeSource TemplatedParent} gives
// RelativeSource=RelativeSource('TemplatedParent').
std::string show(const MarkupArgument& a) { return a.is_extension() ? show(*a.extension) : "'" + a.text + "'"; }

// "Type(positional, name=value)" with texts in single quotes.
std::string show(const MarkupExtension& e) {
    std::string out = e.type_name + "(";
    // sep starts empty, so the first argument has no leading comma. All positional arguments are
    // printed before any named ones.
    const char* sep = "";
    for (const MarkupArgument& a : e.positional) {
        out += sep + show(a);
        sep = ", ";
    }
    for (const xaml::NamedArgument& n : e.named) {
        out += sep + n.name + "=" + show(n.value);
        sep = ", ";
    }
    return out + ")";
}

// An error prints the parser's message after "error: ", so the expected strings in the table below
// are the parser's own wording.
std::string show(const AttributeValue& v) {
    switch (v.kind) {
    case AttributeValue::Kind::Text: return fmt::format("text '{}'", v.text);
    case AttributeValue::Kind::Extension: return show(v.extension);
    case AttributeValue::Kind::Error: return "error: " + v.error;
    }
    return "?";
}

TEST(MarkupSyntax, AttributeValues) {
    // Only a value whose trimmed form starts with a brace is an extension, which is why
    // "x{Binding}" stays text. A leading {} makes the rest literal text. Empty and extra commas
    // are skipped. A missing comma keeps the rest inside the value, as in Path='Icon Mode=OneWay'.
    // Error offsets count in the trimmed value: " {Binding Path=A, " trims to "{Binding Path=A,",
    // which is 16 characters, so the error is at offset 16.
    struct Case {
        std::string_view text;
        std::string_view parsed;
    } cases[] = {
        {"plain", "text 'plain'"},
        {" a b ", "text ' a b '"},
        {"", "text ''"},
        {"x{Binding}", "text 'x{Binding}'"},
        {"{}{Binding Path=A}", "text '{Binding Path=A}'"},
        {"{}", "text ''"},
        {" \xC2\xA0{x:Null} \n", "x:Null()"},
        {"{Binding}", "Binding()"},
        {"{Binding Path=Icon, Mode=OneWay}", "Binding(Path='Icon', Mode='OneWay')"},
        {"{Binding Path=Icon,,, ,Mode=OneWay,}", "Binding(Path='Icon', Mode='OneWay')"},
        {"{Binding Path=Icon Mode=OneWay}", "Binding(Path='Icon Mode=OneWay')"},
        {"{Binding A, Path = B }", "Binding('A', Path='B')"},
        {"{Binding ActualHeight, RelativeSource={RelativeSource TemplatedParent}}",
         "Binding('ActualHeight', RelativeSource=RelativeSource('TemplatedParent'))"},
        {"{Binding Converter={StaticResource c}Path=A}", "Binding(Converter=StaticResource('c'), Path='A')"},
        {"{Binding StringFormat='x, y 'Path=A}", "Binding(StringFormat='x, y ', Path='A')"},
        {"{Binding StringFormat={}{0:F2} ({1}), Path=A}", "Binding(StringFormat='{0:F2} ({1})', Path='A')"},
        {"{Binding StringFormat={}{0}}", "Binding(StringFormat='{0}')"},
        {"{Binding StringFormat=\"it\\\"s\", A=\"\\\\\"}", "Binding(StringFormat='it\"s', A='\\')"},
        {"{Binding A=a\\,b\\}c,B=  spaced out  }", "Binding(A='a,b}c', B='spaced out')"},
        {"{Binding A={x, B=}", "error: unterminated markup extension at offset 18 in markup extension \"{Binding A={x, B=}\""},
        {"{x:Static local:Settings.Instance}", "x:Static('local:Settings.Instance')"},
        {"{Binding\tPath=A\n}", "Binding(Path='A')"},
        // errors: the offset where each arose in the trimmed value
        {"{Binding", "error: unterminated markup extension at offset 8 in markup extension \"{Binding\""},
        {" {Binding Path=A, ", "error: unterminated markup extension at offset 16 in markup extension \"{Binding Path=A,\""},
        {"{", "error: missing markup extension type at offset 1 in markup extension \"{\""},
        {"{ }", "error: missing markup extension type at offset 2 in markup extension \"{ }\""},
        {"{Binding 'abc}", "error: unterminated quoted value at offset 14 in markup extension \"{Binding 'abc}\""},
        {"{Binding A={ }}", "error: missing markup extension type at offset 13 in markup extension \"{Binding A={ }}\""},
        {"{x:Null} tail", "error: unexpected text after markup extension in \"{x:Null} tail\""},
        {"{x:Null}}", "error: unexpected text after markup extension in \"{x:Null}}\""},
        {"{a\t\"b}", "error: unterminated quoted value at offset 6 in markup extension \"{a\\t\\\"b}\""},
    };
    // The input is streamed after a failed check so the failing case is named.
    for (const Case& c : cases) EXPECT_EQ(show(markup::parse_attribute_value(c.text)), c.parsed) << c.text;
}

TEST(MarkupSyntax, NestingIsLimited) {
    // Builds "{Binding " levels times and then levels closing braces, so each extension is the
    // only positional argument of the one around it. For two levels that gives "{Binding {Binding
    // }}".
    const auto nested = [](std::uint32_t levels) {
        std::string text;
        for (std::uint32_t i = 0; i < levels; ++i) text += "{Binding ";
        return text + std::string(levels, '}');
    };
    const AttributeValue deepest = markup::parse_attribute_value(nested(markup::max_nesting));
    ASSERT_EQ(deepest.kind, AttributeValue::Kind::Extension) << deepest.error;
    // The count starts at 1 for the outermost extension and goes one deeper along positional[0]
    // until it reaches the innermost extension, which has no arguments.
    std::uint32_t levels = 1;
    for (const MarkupExtension* e = &deepest.extension; !e->positional.empty(); e = e->positional[0].extension.get())
        ++levels;
    EXPECT_EQ(levels, markup::max_nesting);

    const std::string too_deep = nested(markup::max_nesting + 1);
    const AttributeValue refused = markup::parse_attribute_value(too_deep);
    ASSERT_EQ(refused.kind, AttributeValue::Kind::Error);
    // Each level adds the 9 characters of "{Binding ", so the brace that opens level max_nesting +
    // 1 sits at offset 9 * max_nesting. The third brace, for example, is at offset 18.
    EXPECT_TRUE(refused.error.starts_with(fmt::format("markup extensions nested more than {} deep at offset {} ",
                                                      markup::max_nesting, 9 * markup::max_nesting)))
        << refused.error;

    // A hostile attribute: a hundred thousand opening braces end with the
    // same error, not a stack overflow.
    const AttributeValue hostile = markup::parse_attribute_value(nested(100000));
    // A hundred thousand levels must end in the same nesting error as one level too many. Only the
    // start of the message is compared, and the failure output is cut to 80 characters.
    ASSERT_EQ(hostile.kind, AttributeValue::Kind::Error);
    EXPECT_TRUE(hostile.error.starts_with("markup extensions nested more than")) << hostile.error.substr(0, 80);
}

// Parses a Button whose Tag (an Object property) is given `value`, with the
// prefixes x, utilities (a clr namespace) and local (a foreign URI).
struct Evaluated {
    std::string value;  // "none" when the attribute gave no value
    std::vector<std::string> diagnostics;
    // The parsed root, so a test can inspect the raw Value or the node's scope as well as the
    // description.
    xaml::NodePtr node;
};

Evaluated evaluate(std::string_view value, std::string_view property = "Tag") {
    const std::string text = fmt::format(
        "<Button {} xmlns:utilities='clr-namespace:Tallowin.Utilities' xmlns:local='urn:local'\n {}=\"{}\"/>",
        xaml::test::namespaces, property, value);
    auto parsed = node::parse_xaml(text);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
    // A failed parse has already been reported above; the empty result has a null node and an
    // empty value.
    if (!parsed) return {};
    Evaluated out{"none", displays(parsed->diagnostics), parsed->root};
    // back() is the property written last. Here that is `property`, since the xmlns declarations
    // add no properties. If the value produced no property, value stays "none", as for {x:Type
    // Nope}.
    if (!parsed->root->properties.empty()) out.value = describe(parsed->root->properties.back().value);
    return out;
}

struct EvalCase {
    std::string_view text;
    std::string_view value;
    std::vector<std::string> diagnostics;
};

// Every case is evaluated on Tag, an Object property, so values arrive without being converted to
// a target type. SCOPED_TRACE names the case's text in any failure.
void expect_evaluations(const std::vector<EvalCase>& cases) {
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Evaluated e = evaluate(c.text);
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.diagnostics, c.diagnostics);
    }
}

TEST(MarkupExtensions, ValuesAndPendingExtensions) {
    // x:Null and x:Type become values, and resource and static references stay pending, shown in
    // braces. An x:Static key whose member ends in Key keeps an x:Static key without that suffix,
    // while one without the suffix becomes a plain key. A clr-namespace prefix becomes a dotted
    // namespace name and a foreign URI gives uri#name. Some malformed forms, such as {x:Type} or
    // {TemplateBinding}, give no value and no diagnostic.
    expect_evaluations({
        {"{x:Null}", "Null", {}},
        {"{x:NullExtension}", "Null", {}},
        {"{x:Type Button}", "Type(Button)", {}},
        {"{x:TypeExtension TypeName=ToolTip}", "Type(ToolTip)", {}},
        {"{x:Type x:Null}", "Type(x:Null)", {}},
        {"{x:Type Nope}", "none", {"line 1: unknown type Nope in x:Type"}},
        {"{x:Type}", "none", {}},
        {"{x:Type {x:Null}}", "none", {}},
        {"{StaticResource k}", "{StaticResource k}", {}},
        {"{StaticResource ResourceKey= k }", "{StaticResource k}", {}},
        {"{StaticResource {x:Type ToolTip}}", "{StaticResource {x:Type ToolTip}}", {}},
        {"{StaticResource}", "none", {"line 1: StaticResource without a key"}},
        {"{StaticResource {Binding}}", "none", {}},
        {"{DynamicResource {x:Static SystemColors.ControlTextBrushKey}}",
         "{DynamicResource {x:Static SystemColors.ControlTextBrush}}", {}},
        {"{DynamicResource {x:Static SystemColors.ControlTextBrush}}",
         "{DynamicResource SystemColors.ControlTextBrush}", {}},
        {"{DynamicResource {x:Static x:SystemFonts.MessageFontSizeKey}}",
         "{DynamicResource {x:Static SystemFonts.MessageFontSize}}", {}},
        {"{DynamicResource}", "none", {"line 1: DynamicResource without a key"}},
        {"{x:Static SystemColors.ControlColor}", "{x:Static SystemColors.ControlColor}", {}},
        {"{x:StaticExtension Member=utilities:Settings.Instance}", "{x:Static Tallowin.Utilities.Settings.Instance}", {}},
        {"{x:Static local:Settings.Instance}", "{x:Static urn:local#Settings.Instance}", {}},
        {"{x:Static Plain}", "{x:Static Plain}", {}},
        {"{x:Static}", "none", {}},
        {"{TemplateBinding Background}", "{TemplateBinding Background}", {}},
        {"{TemplateBinding Property=' Foreground\t'}", "{TemplateBinding Foreground}", {}},
        {"{TemplateBinding}", "none", {}},
        {"{StaticResourceExtension k}", "none", {"line 1: unsupported markup extension StaticResourceExtension"}},
        {"{utilities:Thing}", "none", {"line 1: unsupported markup extension Tallowin.Utilities.Thing"}},
        {"{x:Reference a}", "none", {"line 1: unsupported markup extension x:Reference"}},
    });
}

TEST(MarkupExtensions, RelativeSources) {
    // Each expected value reads (mode as int, ancestor level, ancestor type). AncestorType alone
    // gives the same mode as FindAncestor. Level 0 and 4294967295 are kept, while a level beyond
    // that, a negative one, a bare sign or trailing letters silently leave the level at 1. A
    // FindAncestor without a known type keeps the mode and reports it.
    expect_evaluations({
        {"{RelativeSource Self}", "RelativeSource(2, 1, none)", {}},
        {"{RelativeSource Mode=TemplatedParent}", "RelativeSource(3, 1, none)", {}},
        {"{RelativeSourceExtension Self}", "RelativeSource(2, 1, none)", {}},
        {"{RelativeSource AncestorType=ItemsControl}", "RelativeSource(4, 1, ItemsControl)", {}},
        {"{RelativeSource FindAncestor, AncestorType={x:Type Button}, AncestorLevel=2}",
         "RelativeSource(4, 2, Button)", {}},
        {"{RelativeSource AncestorType={Anything TypeName=Label}, AncestorLevel=+3}", "RelativeSource(4, 3, Label)",
         {}},
        {"{RelativeSource AncestorType={Anything Label}, AncestorLevel=0}", "RelativeSource(4, 0, Label)", {}},
        {"{RelativeSource AncestorType=Label, AncestorLevel=4294967295}", "RelativeSource(4, 4294967295, Label)", {}},
        {"{RelativeSource AncestorType=Label, AncestorLevel=4294967296}", "RelativeSource(4, 1, Label)", {}},
        {"{RelativeSource AncestorType=Label, AncestorLevel=-1}", "RelativeSource(4, 1, Label)", {}},
        {"{RelativeSource AncestorType=Label, AncestorLevel=+}", "RelativeSource(4, 1, Label)", {}},
        {"{RelativeSource AncestorType=Label, AncestorLevel=2x}", "RelativeSource(4, 1, Label)", {}},
        {"{RelativeSource FindAncestor}", "RelativeSource(4, 1, none)",
         {"line 1: RelativeSource FindAncestor without a known AncestorType"}},
        {"{RelativeSource AncestorType=Nope}", "RelativeSource(4, 1, none)",
         {"line 1: RelativeSource FindAncestor without a known AncestorType"}},
        {"{RelativeSource PreviousData}", "none", {"line 1: RelativeSource PreviousData is not supported"}},
        {"{RelativeSource self}", "none", {"line 1: invalid RelativeSource mode self"}},
    });
}

TEST(MarkupExtensions, Bindings) {
    // The first positional argument is the path and later ones are dropped, while Path= overrides
    // a positional path. Mode is read without regard to letter case. When a named argument is
    // repeated, a later null clears it. For the source, a later one replaces an earlier one, and a
    // null or unsupported one leaves the earlier source in place. Recognised but unused properties
    // such as XPath pass silently; unknown names are reported.
    expect_evaluations({
        {"{Binding}", "{Binding path=none}", {}},
        {"{Binding Path=Title}", "{Binding path='Title'}", {}},
        {"{Binding A, Path=B}", "{Binding path='B'}", {}},
        {"{Binding A, B}", "{Binding path='A'}", {}},
        {"{Binding {x:Null}}", "{Binding path=none}", {}},
        {"{Binding A, Path={x:Null}}", "{Binding path=none}", {}},
        {"{Binding Path=Icon,, Mode=OneWay}", "{Binding path='Icon' mode=2}", {}},
        {"{Binding Path=Icon Mode=OneWay}", "{Binding path='Icon Mode=OneWay'}", {}},
        {"{Binding Mode=twoway, UpdateSourceTrigger=PropertyChanged}", "{Binding path=none mode=1 trigger=1}", {}},
        {"{Binding Mode=Sideways, UpdateSourceTrigger=Never, Mode={x:Null}}", "{Binding path=none}",
         {"line 1: invalid binding mode Sideways", "line 1: invalid UpdateSourceTrigger Never"}},
        {"{Binding ActualHeight, RelativeSource={RelativeSource TemplatedParent}}",
         "{Binding path='ActualHeight' source=TemplatedParent}", {}},
        {"{Binding RelativeSource={RelativeSource AncestorType=ListBox, AncestorLevel=2}}",
         "{Binding path=none source=FindAncestor(2, ListBox)}", {}},
        {"{Binding RelativeSource={Whatever Self}}", "{Binding path=none source=Self}", {}},
        {"{Binding RelativeSource=Self}", "{Binding path=none}", {"line 1: invalid RelativeSource"}},
        {"{Binding RelativeSource={RelativeSource PreviousData}}", "{Binding path=none}",
         {"line 1: RelativeSource PreviousData is not supported"}},
        {"{Binding Text, ElementName=box}", "{Binding path='Text' source=ElementName(box)}", {}},
        {"{Binding ElementName=box, RelativeSource={RelativeSource Self}}", "{Binding path=none source=Self}", {}},
        {"{Binding RelativeSource={RelativeSource Self}, Source=abc}", "{Binding path=none source=\"abc\"}", {}},
        {"{Binding Source={x:Static utilities:Settings.Instance}, ElementName={x:Null}}",
         "{Binding path=none source={x:Static Tallowin.Utilities.Settings.Instance}}", {}},
        {"{Binding ElementName=box, Source={Bogus}}", "{Binding path=none source=ElementName(box)}",
         {"line 1: unsupported markup extension Bogus"}},
        {"{Binding Converter={StaticResource conv}, ConverterParameter=5, FallbackValue={x:Null}, "
         "TargetNullValue=-}",
         "{Binding path=none converter={StaticResource conv} parameter=\"5\" fallback=Null null=\"-\"}", {}},
        {"{Binding Converter=c, Converter={Bogus}}", "{Binding path=none}",
         {"line 1: unsupported markup extension Bogus"}},
        {"{Binding StringFormat={}{0:F2} s}", "{Binding path=none format='{0:F2} s'}", {}},
        {"{Binding StringFormat='{}{0}, {1} '}", "{Binding path=none format='{0}, {1} '}", {}},
        {"{Binding StringFormat='{0}, {1} '}", "{Binding path=none format='{0}, {1} '}", {}},
        {"{Binding StringFormat='\\{}{0}'}", "{Binding path=none format='{}{0}'}", {}},
        {"{Binding StringFormat=a, StringFormat={x:Null}}", "{Binding path=none}", {}},
        {"{Binding XPath=a, IsAsync=True, ConverterCulture=de, BindingGroupName=g, NotifyOnSourceUpdated=True, "
         "NotifyOnTargetUpdated=True}",
         "{Binding path=none}", {}},
        {"{Binding Pth=A}", "{Binding path=none}", {"line 1: unknown binding property Pth"}},
        {"{MultiBinding StringFormat=x}", "{MultiBinding path=none format='x'}", {}},
        {"{MultiBindingExtension}", "{MultiBinding path=none}", {}},
    });
}

TEST(MarkupExtensions, BindingsKeepTheScopeOfTheirNode) {
    // The parenthesised path keeps its prefix unresolved, so the binding has to carry the node's
    // namespace scope: the same shared list, not a copy.
    const Evaluated e = evaluate("{Binding (utilities:Settings.Value)}");
    ASSERT_TRUE(e.node);
    ASSERT_EQ(e.node->properties.size(), 1u);
    const auto pending = e.node->properties[0].value.shared_extension();
    ASSERT_TRUE(pending && pending->binding);
    EXPECT_EQ(pending->binding->namespaces.lookup("utilities"), "clr-namespace:Tallowin.Utilities");
    EXPECT_TRUE(pending->binding->namespaces.shares_scope_with(e.node->scope));
    EXPECT_FALSE(pending->binding->is_multi);
}

// Width, Background and IsEnabled have typed targets, yet their extensions stay pending or null.
// "{}12", by contrast, is escaped text and is converted to the length 12.
TEST(MarkupExtensions, TypedTargetsTakeExtensionsUnconverted) {
    // An extension is never converted for its property at parse time.
    struct Case {
        std::string_view property, text, value;
    } cases[] = {
        {"Width", "{StaticResource w}", "{StaticResource w}"},
        {"Background", "{x:Static SystemColors.ControlBrush}", "{x:Static SystemColors.ControlBrush}"},
        {"IsEnabled", "{x:Null}", "Null"},
        {"Width", "{}12", "12"},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.text, c.property).value, c.value) << c.text;
}

// A resolver over a fixed table that counts its questions.
class TableResolver : public xaml::MarkupResolver {
public:
    // Keyed by a key's display string, so an x:Static key is stored under its braced display form.
    std::map<std::string, Value> table;
    // mutable because resolve is const. It records every key asked for, in order, found or not.
    mutable std::vector<std::string> asked;

    // Returns a copy of the table entry, or nullopt for an unknown key.
    std::optional<Value> resolve(const xaml::ResourceKey& key) const override {
        asked.push_back(key.display());
        const auto it = table.find(key.display());
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
};

TEST(MarkupToValue, EveryKindOfNodeValue) {
    TableResolver resolver;
    resolver.table["k"] = Value::number(7);
    resolver.table["{x:Static SystemColors.ControlBrush}"] = Value::string("brush");

    // Returns the Tag's raw Value before any conversion; every text given here yields exactly one
    // property.
    const auto value_of = [](std::string_view text) {
        const Evaluated e = evaluate(text);
        EXPECT_EQ(e.node->properties.size(), 1u) << text;
        return e.node->properties.at(0).value;
    };
    const auto convert = [&](const Value& v, xaml::PropertyType target) {
        return convert::markup_to_value(v, target, resolver);
    };
    using xaml::PropertyType;

    const Value text = value_of(" 12 ");
    // Text is trimmed for a Double target, so " 12 " gives 12, and text that does not parse, such
    // as abc, gives unset.
    EXPECT_EQ(convert(text, PropertyType::Double), Value::number(12));
    EXPECT_TRUE(convert(value_of("abc"), PropertyType::Double).is_unset());
    // For Str, Object and Property targets the result shares the parsed text itself: the pointers
    // are equal, and the spaces of " 12 " remain.
    for (const PropertyType t : {PropertyType::Str, PropertyType::Object, PropertyType::Property}) {
        const Value s = convert(text, t);
        ASSERT_TRUE(s.is(xaml::ValueKind::String));
        EXPECT_EQ(s.shared_text().get(), text.shared_text().get()) << "the same text, shared and untrimmed";
    }
    // A value that is already typed is returned unchanged, so a number given for Str stays a
    // number.
    EXPECT_EQ(convert(Value::number(3), PropertyType::Str), Value::number(3)) << "typed values are copied";

    EXPECT_EQ(convert(value_of("{StaticResource k}"), PropertyType::Double), Value::number(7));
    EXPECT_EQ(convert(value_of("{DynamicResource {x:Static SystemColors.ControlBrushKey}}"), PropertyType::Object),
              Value::string("brush"));
    EXPECT_TRUE(convert(value_of("{StaticResource missing}"), PropertyType::Double).is_unset());
    // Both StaticResource and DynamicResource go to the resolver. The DynamicResource key arrives
    // in its x:Static form with the Key suffix dropped, and the miss is recorded too.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"k", "{x:Static SystemColors.ControlBrush}", "missing"}));

    const Value binding = value_of("{Binding Title}");
    const Value object = convert(binding, PropertyType::Object);
    const auto description = object.downcast_object<const xaml::Binding>();
    ASSERT_TRUE(description);
    // Converting a Binding to Object yields the parsed Binding description itself, not a copy.
    EXPECT_EQ(description.get(), binding.shared_extension()->binding.get()) << "the description itself";

    // Only a TemplateBinding for Brush is tried here, and it gives unset. A known x:Static color
    // gives a Color value and an unknown member gives unset.
    EXPECT_TRUE(convert(value_of("{TemplateBinding Background}"), PropertyType::Brush).is_unset());
    EXPECT_EQ(convert(value_of("{x:Static Colors.Red}"), PropertyType::Color),
              Value::color(xaml::Color{255, 255, 0, 0}));
    EXPECT_TRUE(convert(value_of("{x:Static Nothing.AtAll}"), PropertyType::Color).is_unset());

    // Items: text items become Strings sharing their text, in order.
    const auto parsed = node::parse_xaml(fmt::format("<Button {}><Button.Tag>a<Border/>b</Button.Tag></Button>",
                                                     xaml::test::namespaces));
    ASSERT_TRUE(parsed);
    const Value& items = parsed->root->properties.at(0).value;
    ASSERT_TRUE(items.is(xaml::ValueKind::Items));
    const Value array = convert(items, PropertyType::Object);
    ASSERT_TRUE(array.as_array());
    ASSERT_EQ(array.as_array()->size(), 3u);
    // Text items become Strings that share the item's text, and items keep their order, so the
    // third is "b".
    EXPECT_EQ((*array.as_array())[0].shared_text().get(), items.shared_items()->at(0).text.get());
    EXPECT_EQ((*array.as_array())[2], Value::string("b"));
}

}  // namespace
