/*
 * Tests node::parse_xaml from document text to node tree. Tables of small documents, with {ns}
 * standing for the usual declarations, are compared against the support header's dump text and the
 * display strings of their diagnostics. Separate tests cover the path and line of diagnostics, XML
 * errors that end a parse, source folders and image paths, type names through namespaces and
 * scopes, and limits on depth, declarations, diagnostic size and count, heap use and prefix
 * lookups.
 */
#include "xaml/markup/node.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../types/colliding_keys.h"
#include "markup_support.h"
#include "support/allocations.h"
#include "xaml/types/graphics.h"
#include "xaml/types/types.h"

namespace {

using xaml::test::displays;
using xaml::test::dump;
using xaml::test::namespaces;

// `{ns}` in a text stands for the usual namespace declarations.
std::string with_namespaces(std::string_view text) {
    std::string out(text);
    // The search restarts from the start after each replacement. It ends because the inserted
    // declarations contain no {ns}.
    for (auto at = out.find("{ns}"); at != std::string::npos; at = out.find("{ns}"))
        out.replace(at, 4, namespaces);
    return out;
}

xaml::ParsedXaml parse_ok(std::string_view text, std::optional<std::string_view> path = {},
                          std::optional<std::string_view> resource_folder = {}) {
    // path names the document in diagnostics and source records; resource_folder is where
    // component URIs are resolved.
    auto parsed = node::parse_xaml(text, path, resource_folder);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
    // A failed parse is already reported above; the default result has a null root, which callers
    // test before use.
    return parsed ? std::move(parsed.value()) : xaml::ParsedXaml{};
}

struct TreeCase {
    // Passed to SCOPED_TRACE, so a failure names the case rather than its text.
    const char* what;
    std::string text;  // with {ns}
    std::string tree;
    std::vector<std::string> diagnostics;
};

void expect_trees(const std::vector<TreeCase>& cases) {
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const xaml::ParsedXaml parsed = parse_ok(with_namespaces(c.text));
        if (!parsed.root) continue;
        EXPECT_EQ(dump(*parsed.root), c.tree);
        EXPECT_EQ(displays(parsed.diagnostics), c.diagnostics);
    }
}

TEST(ParsedNodes, AttributesAndDirectives) {
    // Name and x:Name both name the node, and the later one wins, but only Name is also listed as
    // a property. Margin "1,2" expands to left and right 1, top and bottom 2. Tag keeps its
    // spaces. Unknown elements become Object and report each attribute. x:Shared is false only for
    // false in any letter case. Text for a Type property is trimmed and resolved, while text for
    // ContextMenu, Resources or Style is refused.
    expect_trees({
        {"properties in document order, converted by their type; Name then x:Name",
         "<Grid {ns} Name='a' Width='3' x:Name='b' Margin='1,2' Tag=' t ' Grid.Row='1'/>",
         "<Grid @1 name=b>\n"
         "  .FrameworkElement.Name = a\n"
         "  .FrameworkElement.Width = 3\n"
         "  .FrameworkElement.Margin = Thickness { left: 1.0, top: 2.0, right: 1.0, bottom: 2.0 }\n"
         "  .FrameworkElement.Tag = \" t \"\n"
         "  .Grid.Row = 1\n",
         {}},
        {"x:Name then Name: the later one names the node", "<Grid {ns} x:Name='b' Name='a'/>",
         "<Grid @1 name=a>\n"
         "  .FrameworkElement.Name = a\n",
         {}},
        {"a property given twice is listed twice, attribute first, property element after",
         "<Button {ns} Width='1'>\n<Button.Width>2</Button.Width></Button>",
         "<Button @1>\n"
         "  .FrameworkElement.Width = 1\n"
         "  .FrameworkElement.Width = 2\n",
         {}},
        {"an unknown element is an Object; each attribute Object lacks is reported",
         "<Frob {ns} Width='1' Foo='2'/>", "<Object @1>\n",
         {"line 1: unknown type Frob", "line 1: unknown member Width on Object", "line 1: unknown member Foo on Object"}},
        {"x directives: skipped, recorded, or refused; xml: attributes and xmlns-like names pass",
         "<Button {ns} x:Uid='u' x:Class='My.View' x:FieldModifier='public' x:Subclass='s' x:ClassModifier='c'"
         " x:TypeArguments='t' x:Foo='1' xml:lang='de' xml:space='preserve' xmlnsfoo='1'/>",
         "<Button @1 class=My.View>\n", {"line 1: unsupported directive x:Foo"}},
        {"x:Shared is false only for false in any letter case",
         "<ResourceDictionary {ns}><SolidColorBrush x:Key='a' x:Shared='FALSE'/>"
         "<SolidColorBrush x:Key='b' x:Shared='no'/></ResourceDictionary>",
         "<ResourceDictionary @1>\n"
         "  <SolidColorBrush @1 key=a unshared>\n"
         "  <SolidColorBrush @1 key=b>\n",
         {}},
        {"attached and foreign attributes, and events",
         "<Button {ns} xmlns:dd='urn:gong-wpf-dragdrop' xmlns:f='urn:foreign'\n"
         " Grid.Row='2' dd:DragDrop.IsDropTarget='True' f:Bar='1' f:Baz.Qux='1'\n"
         " Click='AppButton_OnClick' UIElement.MouseDown='Down' Mouse.Up='x'/>",
         "<Button @1>\n"
         "  .Grid.Row = 2\n"
         "  .GongSolutions.Wpf.DragDrop.DragDrop.IsDropTarget = true\n"
         "  !Click = AppButton_OnClick\n"
         "  !UIElement.MouseDown = Down\n",
         {"line 1: unsupported attribute {urn:foreign}Bar", "line 1: unknown member Baz.Qux on Button",
          "line 1: unknown member Mouse.Up on Button"}},
        {"an owner prefixed through the scope, and one in a clr namespace",
         "<Button {ns} xmlns:p='http://schemas.microsoft.com/winfx/2006/xaml/presentation'"
         " xmlns:c='clr-namespace:My.Ns' p:Grid.Column='1' c:Thing.Prop='1'/>",
         "<Button @1>\n"
         "  .Grid.Column = 1\n",
         {"line 1: unknown member Thing.Prop on Button"}},
        {"texts by property type: Object as written, Property trimmed, Type resolved, element-like refused",
         "<ResourceDictionary {ns}>\n"
         "<Setter Property=' Background ' Value=' v '/>\n"
         "<Style TargetType=' Button ' x:Key='s'/>\n"
         "<Style TargetType='Nope' x:Key='t'/>\n"
         "<Button ContextMenu='menu' Resources='r' Style='s' Width='wide'/>\n"
         "</ResourceDictionary>",
         "<ResourceDictionary @1>\n"
         "  <Setter @2>\n"
         "    .Setter.Property = \"Background\"\n"
         "    .Setter.Value = \" v \"\n"
         "  <Style @3 key=s>\n"
         "    .Style.TargetType = Type(Button)\n"
         "  <Style @4 key=t>\n"
         "  <Button @5>\n",
         {"line 4: unknown type Nope", "line 5: text \"menu\" is not valid here",
          "line 5: text \"r\" is not valid here", "line 5: Style values cannot be written as text (\"s\")",
          "line 5: cannot convert \"wide\" to length"}},
    });
}

TEST(ParsedNodes, Keys) {
    expect_trees({
        {"x:Key as text, as x:Type and x:Static, and keys that fail",
         "<ResourceDictionary {ns}>\n"
         "<SolidColorBrush x:Key=' k '/>\n"
         "<SolidColorBrush x:Key='{x:Type Button}'/>\n"
         "<SolidColorBrush x:Key='{x:Static SystemColors.ControlBrushKey}'/>\n"
         "<SolidColorBrush x:Key='{x:Static local:Foo.BarKey}'/>\n"
         "<SolidColorBrush x:Key='{}{x}'/>\n"
         "<SolidColorBrush x:Key='{x:Type Nope}'/>\n"
         "<SolidColorBrush x:Key='{Binding}'/>\n"
         "<SolidColorBrush x:Key='{x:Type'/>\n"
         "</ResourceDictionary>",
         "<ResourceDictionary @1>\n"
         "  <SolidColorBrush @2 key= k >\n"
         "  <SolidColorBrush @3 key={x:Type Button}>\n"
         "  <SolidColorBrush @4 key={x:Static SystemColors.ControlBrush}>\n"
         "  <SolidColorBrush @5 key=local:Foo.BarKey>\n"
         "  <SolidColorBrush @6 key={}{x}>\n"
         "  <SolidColorBrush @7>\n"
         "  <SolidColorBrush @8>\n"
         "  <SolidColorBrush @9>\n",
         {"line 7: unknown type Nope in x:Type", "line 7: unsupported resource key \"{x:Type Nope}\"",
          "line 8: unsupported resource key \"{Binding}\"",
          "line 9: unterminated markup extension at offset 7 in markup extension \"{x:Type\""}},
        {"implicit keys of styles and templates",
         "<ResourceDictionary {ns}>\n"
         "<Style TargetType='Button'/>\n"
         "<Style TargetType='{x:Type ToolTip}'/>\n"
         "<DataTemplate DataType='{x:Type Button}' TargetType='Label'/>\n"
         "<HierarchicalDataTemplate DataType='Border'/>\n"
         "<ControlTemplate TargetType='Label'/>\n"
         "<Style TargetType='Nope'/>\n"
         "<Style x:Key='k' TargetType='Button'/>\n"
         "<Style x:Key='{Binding}' TargetType='Button'/>\n"
         "<Button Tag='{x:Type Button}'/>\n"
         "</ResourceDictionary>",
         "<ResourceDictionary @1>\n"
         "  <Style @2 key={x:Type Button}>\n"
         "    .Style.TargetType = Type(Button)\n"
         "  <Style @3 key={x:Type ToolTip}>\n"
         "    .Style.TargetType = Type(ToolTip)\n"
         "  <DataTemplate @4 key={x:Type Button}>\n"
         "    .DataTemplate.DataType = Type(Button)\n"
         "  <HierarchicalDataTemplate @5 key={x:Type Border}>\n"
         "    .DataTemplate.DataType = Type(Border)\n"
         "  <ControlTemplate @6 key={x:Type Label}>\n"
         "    .ControlTemplate.TargetType = Type(Label)\n"
         "  <Style @7>\n"
         "  <Style @8 key=k>\n"
         "    .Style.TargetType = Type(Button)\n"
         "  <Style @9>\n"
         "    .Style.TargetType = Type(Button)\n"
         "  <Button @10>\n"
         "    .FrameworkElement.Tag = Type(Button)\n",
         {"line 4: unknown member TargetType on DataTemplate", "line 7: unknown type Nope",
          "line 9: unsupported resource key \"{Binding}\""}},
    });
}

TEST(ParsedNodes, ContentIsNormalised) {
    // Runs of white space become one blank. An only item is trimmed at both ends, the first item
    // keeps only its trailing blank, and the last item only its leading one. Texts of blanks alone
    // between elements are dropped. A comment splits a text in two, so " a " keeps both blanks as
    // a middle item. CDATA text is normalised like any other: " <a>  & " gives "<a> &".
    expect_trees({
        {"runs of white space become one blank; the only item is trimmed at both ends",
         "<TextBlock {ns}>  a \n b  </TextBlock>", "<TextBlock @1>\n  \"a b\"\n", {}},
        {"Unicode white space counts", "<TextBlock {ns}>\xC2\xA0" "a\xE3\x80\x80\xE2\x80\x83" "b\n</TextBlock>",
         "<TextBlock @1>\n  \"a b\"\n", {}},
        {"the first text keeps its trailing blank and the last its leading one",
         "<TextBlock {ns}>x <Run/> y</TextBlock>",
         "<TextBlock @1>\n"
         "  \"x \"\n"
         "  <Run @1>\n"
         "  \" y\"\n",
         {}},
        {"texts of blanks between elements disappear", "<StackPanel {ns}>\n  <Button/>\n  <Label/>\n</StackPanel>",
         "<StackPanel @1>\n"
         "  <Button @2>\n"
         "  <Label @3>\n",
         {}},
        {"a comment splits a text; places count before dropping",
         "<TextBlock {ns}>\n <Run/> a <!-- c --> b </TextBlock>",
         "<TextBlock @1>\n"
         "  <Run @2>\n"
         "  \" a \"\n"
         "  \" b\"\n",
         {}},
        {"CDATA is text; processing instructions are not content",
         "<TextBlock {ns}><?pi x?><![CDATA[ <a>  & ]]></TextBlock>", "<TextBlock @1>\n  \"<a> &\"\n", {}},
    });
}

TEST(ParsedNodes, PropertyElements) {
    // An empty Tag element gives the empty text, " 12 " for Width converts to 12, and "high" for
    // Height is reported and dropped. Mixed content gives items. Resources takes a single
    // ResourceDictionary as an object element; one other element, two dictionaries or text all
    // give items. Unknown owners and members are reported, and elements inside a property element
    // resolve their prefixes with that element's declarations, so q:Thing becomes Q.Thing.
    expect_trees({
        {"values by the property's type and the items given",
         "<Grid {ns}>\n"
         "<Button>\n"
         "  <Button.Content>\n"
         "    <!-- one element and a comment -->\n"
         "    <Border/>\n"
         "  </Button.Content>\n"
         "  <Button.Tag></Button.Tag>\n"
         "  <Button.Width> 12 </Button.Width>\n"
         "  <Button.Height>high</Button.Height>\n"
         "  <Button.ToolTip>a<Border/>b</Button.ToolTip>\n"
         "</Button>\n"
         "<Grid.ColumnDefinitions><ColumnDefinition/></Grid.ColumnDefinitions>\n"
         "<Grid.RowDefinitions/>\n"
         "<Grid.Resources><ResourceDictionary/></Grid.Resources>\n"
         "</Grid>",
         "<Grid @1>\n"
         "  .Grid.ColumnDefinitions = [ColumnDefinition]\n"
         "  .Grid.RowDefinitions = []\n"
         "  .FrameworkElement.Resources = \n"
         "    <ResourceDictionary @14>\n"
         "  <Button @2>\n"
         "    .ContentControl.Content = \n"
         "      <Border @5>\n"
         "    .FrameworkElement.Tag = \"\"\n"
         "    .FrameworkElement.Width = 12\n"
         "    .FrameworkElement.ToolTip = [\"a\", Border, \"b\"]\n",
         {"line 9: cannot convert \"high\" to length"}},
        {"dictionaries: one dictionary element is an object element, anything else items",
         "<StackPanel {ns}>\n"
         "<Border><Border.Resources><SolidColorBrush x:Key='a'/></Border.Resources></Border>\n"
         "<Border><Border.Resources><ResourceDictionary/><ResourceDictionary/></Border.Resources></Border>\n"
         "<Border><Border.Resources>text</Border.Resources></Border>\n"
         "</StackPanel>",
         "<StackPanel @1>\n"
         "  <Border @2>\n"
         "    .FrameworkElement.Resources = [SolidColorBrush]\n"
         "  <Border @3>\n"
         "    .FrameworkElement.Resources = [ResourceDictionary, ResourceDictionary]\n"
         "  <Border @4>\n"
         "    .FrameworkElement.Resources = [\"text\"]\n",
         {}},
        {"text for a type; unknown owners and members; elements inside are built with the element's scope",
         "<Style {ns} x:Key='k'>\n"
         "<Style.TargetType> Button </Style.TargetType>\n"
         "<Nope.Tag/>\n"
         "<Style.Nope/>\n"
         "<Button.Click/>\n"
         "<Style.Resources xmlns:q='clr-namespace:Q'><q:Thing/></Style.Resources>\n"
         "</Style>",
         "<Style @1 key=k>\n"
         "  .Style.TargetType = Type(Button)\n"
         "  .Style.Resources = [Object]\n",
         {"line 3: unknown type Nope in property element", "line 4: unknown property Style.Nope",
          "line 5: unknown property Button.Click", "line 6: unknown type Q.Thing"}},
    });
}

TEST(ParsedNodes, IgnorableAndDesignNamespaces) {
    const std::string compat = "xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' "
                               "xmlns:d='http://schemas.microsoft.com/expression/blend/2008' xmlns:c='urn:custom'";
    expect_trees({
        {"design and compatibility namespaces vanish; an ignorable one vanishes everywhere after",
         "<Grid {ns} " + compat + " mc:Ignorable='d  c nope' d:DesignWidth='3' mc:Other='1' c:A='1'>\n"
         "<d:Thing><Frob/></d:Thing>\n"
         "<Button d:Foo='1' c:Bar='2' Width='1'/>\n"
         "<c:Thing/>\n"
         "<mc:AlternateContent><Frob/></mc:AlternateContent>\n"
         "<Label><Label.Content><c:X/><Border/></Label.Content></Label>\n"
         "</Grid>",
         "<Grid @1>\n"
         "  <Button @3>\n"
         "    .FrameworkElement.Width = 1\n"
         "  <Label @6>\n"
         "    .ContentControl.Content = \n"
         "      <Border @6>\n",
         {}},
        {"the list grows during the parse and lasts to its end, beyond the declaring element",
         "<StackPanel {ns} " + compat + ">\n"
         "<Button c:A='1'/>\n"
         "<Button mc:Ignorable='c'/>\n"
         "<Button c:B='1'><c:Child/></Button>\n"
         "</StackPanel>",
         "<StackPanel @1>\n"
         "  <Button @2>\n"
         "  <Button @3>\n"
         "  <Button @4>\n",
         {"line 2: unsupported attribute {urn:custom}A"}},
    });
}

TEST(ParsedNodes, DiagnosticsCarryPathAndLine) {
    const std::string text = with_namespaces(
        "<StackPanel {ns}>\n"
        "<Frob/>\n"
        "<Button\n"
        "   Width='x'\n"
        "   Tag='{Binding'>\n"
        "  <Button.Height>\n"
        "   y</Button.Height>\n"
        "</Button>\n"
        "</StackPanel>");
    const auto with_path = parse_ok(text, "C:\\themes\\a.xaml");
    EXPECT_EQ(displays(with_path.diagnostics),
              (std::vector<std::string>{
                  "C:\\themes\\a.xaml:2: unknown type Frob",
                  "C:\\themes\\a.xaml:3: cannot convert \"x\" to length",
                  "C:\\themes\\a.xaml:3: unterminated markup extension at offset 8 in markup extension \"{Binding\"",
                  "C:\\themes\\a.xaml:6: cannot convert \"y\" to length",
              }));
    const auto without = parse_ok(text);
    ASSERT_EQ(without.diagnostics.size(), 4u);
    EXPECT_EQ(without.diagnostics[1].display(), "line 3: cannot convert \"x\" to length");
    // Without a path a diagnostic has no source and displays as "line N:".
    EXPECT_FALSE(without.diagnostics[1].source);
}

// A namespace URI is written once but named in the diagnostic of every
// attribute and element of its namespace: a file of 145 KB must not make
// hundreds of megabytes of messages. A parse keeps 1000 diagnostics, and
// names and URIs longer than 100 bytes are shortened in them; the type
// name of each element is not even built whole (the memory the parse asks
// for stays a small multiple of the file).
TEST(ParsedNodes, DiagnosticsStayBoundedWhateverTheFile) {
    // A URI of just over 100 KiB, named by 2000 attributes and 2000 elements, would give hundreds
    // of megabytes of messages if each were copied whole.
    const std::string uri = "urn:" + std::string(100 * 1024, 'u');
    std::string text = "<StackPanel xmlns='http://schemas.microsoft.com/winfx/2006/xaml/presentation' xmlns:u='" + uri + "'";
    for (int i = 0; i < 2000; ++i) text += fmt::format(" u:a{}='1'", i);
    text += ">";
    // Doubled braces are fmt escapes that print literal braces, so each Tag reads {x:Static
    // u:S.Mi}. Each element redeclares x with the language namespace.
    for (int i = 0; i < 2000; ++i) text += fmt::format("<u:e{0} Tag='{{x:Static u:S.M{0}}}' xmlns:x='{1}'/>", i,
                                                       xaml::language_namespace);
    text += "</StackPanel>";
    ASSERT_LT(text.size(), 300u * 1024);
    const std::uint64_t before = tests::allocated_bytes();
    const auto parsed = parse_ok(text, "C:\\themes\\hostile.xaml");
    // Heap bytes asked for during the parse must stay below 20 times the document size.
    EXPECT_LT(tests::allocated_bytes() - before, 20 * text.size());
    ASSERT_EQ(parsed.diagnostics.size(), xaml::max_diagnostics);
    std::size_t bytes = 0;
    for (const xaml::Diagnostic& d : parsed.diagnostics) {
        bytes += d.display().size();
        EXPECT_LE(d.message.size(), 160u) << d.message.substr(0, 200);
    }
    // On average each of the max_diagnostics displays may take 200 bytes, path and line included.
    EXPECT_LE(bytes, xaml::max_diagnostics * 200);
    // The shortened URI keeps its beginning and its end.
    EXPECT_EQ(parsed.diagnostics.front().message,
              "unsupported attribute {urn:" + std::string(56, 'u') + "..." + std::string(37, 'u') + "}a0");

    // Long names in the other messages of a parse, and a long prefixed
    // markup extension name.
    const std::string name(5000, 'N');
    const std::string names = with_namespaces(
        "<StackPanel {ns} xmlns:u='" + uri + "' x:" + name + "='1' " + name + "='1' Tag='{u:" + name + "}'>"
        "<" + name + "/><Button." + name + "/><" + name + "." + name + "/><Button Grid.Row='1' Tag='{x:Type " + name +
        "}'/></StackPanel>");
    const auto named = parse_ok(names);
    ASSERT_EQ(named.diagnostics.size(), 7u);
    // Each of the seven messages, including the one for a prefixed extension name of 5000 N's,
    // stays at most 260 bytes.
    for (const xaml::Diagnostic& d : named.diagnostics) EXPECT_LE(d.message.size(), 260u) << d.message.substr(0, 300);
}

TEST(ParsedNodes, XmlErrorsEndTheParse) {
    // A DOCTYPE, mismatched tags, an undeclared prefix, an empty text and a repeated attribute
    // each fail in the XML reader itself.
    const std::vector<std::string> texts = {"<!DOCTYPE a><a/>", "<a><b></a>", "<p:a/>", "", "<a x='1' x='2'/>"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const auto reader = xml::parse(std::string_view(text));
        ASSERT_FALSE(reader);
        const auto without = node::parse_xaml(text);
        ASSERT_FALSE(without);
        // Without a path the reader's message follows ": " with nothing before it. With a path it
        // follows the path and ": ".
        EXPECT_EQ(without.error().message, ": " + reader.error().message);
        const auto with = node::parse_xaml(text, "C:\\v\\view.xaml");
        ASSERT_FALSE(with);
        EXPECT_EQ(with.error().message, "C:\\v\\view.xaml: " + reader.error().message);
    }
}

TEST(ParsedNodes, SourceFoldersResolveRelativeUris) {
    struct Case {
        std::optional<std::string_view> path;
        std::optional<std::string_view> document_folder;
    } cases[] = {
        {"C:\\t\\v.xaml", "C:\\t"},
        {"a/b/v.xaml", "a/b"},
        {"C:\\v.xaml", "C:\\"},
        {"/v.xaml", "/"},
        {"v.xaml", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("(no path)"));
        // The resource folder R:\res is given every time, while the path changes from case to
        // case.
        const auto parsed = parse_ok(with_namespaces("<Image {ns}/>"), c.path, "R:\\res");
        ASSERT_TRUE(parsed.root);
        const xaml::MarkupSource& source = *parsed.root->source;
        EXPECT_EQ(source.path, c.path ? std::optional<std::string>(*c.path) : std::nullopt);
        EXPECT_EQ(source.folders.document_folder,
                  c.document_folder ? std::optional<std::string>(*c.document_folder) : std::nullopt);
        EXPECT_EQ(source.folders.resource_folder, "R:\\res");
    }

    // A relative image URI is resolved against the document folder and normalised, so img/../a.png
    // under C:\t gives C:\t\a.png. A /Themes;component/ URI goes under the resource folder with
    // %20 decoded, giving R:\res\b c.png.
    const auto parsed = parse_ok(with_namespaces("<StackPanel {ns}><Image Source='img/../a.png'/>"
                                                 "<Image Source='/Themes;component/b%20c.png'/></StackPanel>"),
                                 "C:\\t\\v.xaml", "R:\\res");
    ASSERT_EQ(parsed.root->content.size(), 2u);
    std::vector<std::string> paths;
    for (const xaml::ContentItem& item : parsed.root->content) {
        ASSERT_EQ(item.node->properties.size(), 1u);
        const xaml::ImageSource* image = item.node->properties[0].value.as_image_source();
        ASSERT_TRUE(image && image->path());
        paths.push_back(*image->path());
        // Every node of one parse points at one shared source record.
        EXPECT_EQ(item.node->source, parsed.root->source) << "one source record per text";
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"C:\\t\\a.png", "R:\\res\\b c.png"}));
}

TEST(ParsedNodes, NamespaceNames) {
    struct Case {
        std::string_view uri, local, full;
    } cases[] = {
        {"http://schemas.microsoft.com/winfx/2006/xaml/presentation", "Button", "Button"},
        {"", "Button", "Button"},
        {"http://schemas.microsoft.com/winfx/2006/xaml", "Type", "x:Type"},
        {"urn:gong-wpf-dragdrop", "DragDrop", "GongSolutions.Wpf.DragDrop.DragDrop"},
        {"clr-namespace:Tallowin.Utilities", "Settings", "Tallowin.Utilities.Settings"},
        {"clr-namespace: Tallowin.Controls ;assembly=Tallowin", "TaskButton", "Tallowin.Controls.TaskButton"},
        {"clr-namespace:;assembly=x", "Plain", "Plain"},
        {"urn:other", "Thing", "urn:other#Thing"},
    };
    // Presentation and empty URIs give bare names, and the language URI gives x:. A mapped URI
    // gives its dotted type name. clr-namespace gives the namespace, trimmed and without its
    // assembly, or a bare name if it is empty. Any other URI gives uri#name.
    for (const Case& c : cases) EXPECT_EQ(node::full_type_name(c.uri, c.local), c.full) << c.uri;

    const auto type = [](std::string_view name) { return types::find_type(name); };
    EXPECT_EQ(node::resolve_type("", "Button"), type("Button"));
    // When the plain name is not a type, the lookup tries the name with Extension appended.
    EXPECT_EQ(node::resolve_type("", "StaticResource"), type("StaticResourceExtension")) << "Extension appended";
    EXPECT_EQ(node::resolve_type("http://schemas.microsoft.com/winfx/2006/xaml", "Null"), type("x:Null"));
    EXPECT_EQ(node::resolve_type("urn:gong-wpf-dragdrop", "DragDrop"), type("GongSolutions.Wpf.DragDrop.DragDrop"));
    EXPECT_EQ(node::resolve_type("urn:other", "Button"), std::nullopt);

    const auto parsed = parse_ok(
        "<a:Grid xmlns:a='http://schemas.microsoft.com/winfx/2006/xaml/presentation'"
        " xmlns:x='http://schemas.microsoft.com/winfx/2006/xaml' xmlns:u='clr-namespace:Tallowin.Utilities'>"
        "<a:Grid xmlns='urn:d'/></a:Grid>");
    ASSERT_TRUE(parsed.root);
    const xaml::NamespaceScope& outer = parsed.root->scope;
    const xaml::NamespaceScope& inner = parsed.root->content.at(0).node->scope;
    struct Prefixed {
        const xaml::NamespaceScope* scope;
        std::string_view text;
        std::optional<xaml::TypeId> type;
        std::string_view full;
    } prefixed[] = {
        {&outer, "Button", type("Button"), "Button"},  // no default namespace: the presentation one
        {&outer, "a:Button", type("Button"), "Button"},
        {&outer, "x:Static", type("x:Static"), "x:Static"},
        {&outer, "q:Button", type("Button"), "Button"},  // an undeclared prefix: no namespace
        {&outer, "u:Settings", std::nullopt, "Tallowin.Utilities.Settings"},
        {&inner, "Button", std::nullopt, "urn:d#Button"},
    };
    for (const Prefixed& p : prefixed) {
        EXPECT_EQ(node::resolve_prefixed_type(*p.scope, p.text), p.type) << p.text;
        EXPECT_EQ(node::full_prefixed_name(*p.scope, p.text), p.full) << p.text;
    }
}

TEST(ParsedNodes, NamespaceScopes) {
    // p is bound to urn:1, then urn:2, then urn:1 again: the innermost binding
    // must win although the outer list already holds the same pair.
    const auto parsed = parse_ok(
        "<Grid xmlns='http://schemas.microsoft.com/winfx/2006/xaml/presentation' xmlns:p='urn:1'>"
        "<Grid xmlns:p='urn:2'><Grid xmlns:p='urn:1'><Grid/></Grid></Grid>"
        "<Grid xmlns:p='urn:1' xmlns:q='urn:q'/><Grid xmlns:p='urn:1'/></Grid>");
    ASSERT_TRUE(parsed.root);
    const xaml::XamlNode& root = *parsed.root;
    ASSERT_EQ(root.content.size(), 3u);
    const xaml::XamlNode& middle = *root.content[0].node;
    const xaml::XamlNode& inner = *middle.content.at(0).node;
    const xaml::XamlNode& innermost = *inner.content.at(0).node;
    // The root's list holds the default namespace and p bound to urn:1.
    EXPECT_EQ(root.scope.lookup("p"), "urn:1");
    EXPECT_EQ(root.scope.lookup(""), "http://schemas.microsoft.com/winfx/2006/xaml/presentation");
    EXPECT_EQ(root.scope.lookup("q"), std::nullopt);
    EXPECT_EQ(middle.scope.lookup("p"), "urn:2");
    EXPECT_EQ(inner.scope.lookup("p"), "urn:1");
    EXPECT_EQ(innermost.scope.lookup("p"), "urn:1");
    EXPECT_TRUE(innermost.scope.shares_scope_with(inner.scope)) << "no declarations: the parent's list";
    // 4 entries: the root's 2, p bound to urn:2 by middle, and p bound to urn:1 again. That last
    // one is added because the binding in force there is urn:2, although the root's list already
    // holds the same pair.
    EXPECT_EQ(inner.scope.entries().size(), 4u);

    const xaml::XamlNode& second = *root.content[1].node;
    // 3 entries: p bound to urn:1 is already in force, so only q is added to the root's 2.
    EXPECT_EQ(second.scope.entries().size(), 3u) << "a binding already in force adds nothing";
    EXPECT_EQ(second.scope.lookup("q"), "urn:q");
    // The third child's only declaration is already in force, so it shares the root's list without
    // adding to it.
    EXPECT_TRUE(root.content[2].node->scope.shares_scope_with(root.scope));
}

TEST(ParsedNodes, DeepDocumentsAreBuilt) {
    std::string text = "<StackPanel xmlns='http://schemas.microsoft.com/winfx/2006/xaml/presentation'>";
    // A StackPanel with max_depth - 1 Borders inside makes exactly max_depth nested elements.
    for (std::uint32_t i = 1; i < xml::max_depth; ++i) text += "<Border>";
    for (std::uint32_t i = 1; i < xml::max_depth; ++i) text += "</Border>";
    text += "</StackPanel>";
    const auto parsed = parse_ok(text);
    ASSERT_TRUE(parsed.root);
    // The walk counts the root as 1 and follows the first child down to the Border with no
    // content.
    std::uint32_t depth = 1;
    for (const xaml::XamlNode* n = parsed.root.get(); !n->content.empty(); n = n->content[0].node.get()) ++depth;
    EXPECT_EQ(depth, xml::max_depth);
}

TEST(ParsedNodes, ManyDeclarationsStayLinear) {
    // As many prefixes as a tag may declare, declared and made ignorable on
    // the root, and as many children that each declare one more: every
    // child's scope and lookups must not cost the size of the root's
    // declarations.
    constexpr int count = static_cast<int>(xml::max_declarations) - 2;  // beside xmlns and xmlns:mc
    // The root declares xmlns, xmlns:mc and count prefixes, which is max_declarations.
    // mc:Ignorable is an attribute, not a declaration, so it does not count.
    std::string text = "<StackPanel xmlns='http://schemas.microsoft.com/winfx/2006/xaml/presentation'"
                       " xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006' mc:Ignorable='";
    for (int i = 0; i < count; ++i) text += fmt::format(" p{}", i);
    text += "'";
    for (int i = 0; i < count; ++i) text += fmt::format(" xmlns:p{0}='urn:{0}'", i);
    text += ">";
    // Each p{i}:A is ignorable and vanishes without a diagnostic, leaving Grid.Row as each child's
    // only property.
    for (int i = 0; i < count; ++i) text += fmt::format("<Button xmlns:q='urn:q{0}' Grid.Row='1' p{0}:A='1'/>", i);
    text += "</StackPanel>";
    const auto parsed = parse_ok(text);
    ASSERT_TRUE(parsed.root);
    EXPECT_TRUE(parsed.diagnostics.empty());
    ASSERT_EQ(parsed.root->content.size(), static_cast<std::size_t>(count));
    const xaml::XamlNode& last = *parsed.root->content.back().node;
    EXPECT_EQ(last.scope.lookup("q"), fmt::format("urn:q{}", count - 1));
    EXPECT_EQ(last.scope.lookup("p0"), "urn:0");
    // The root's count + 2 entries plus the child's own q.
    EXPECT_EQ(last.scope.entries().size(), static_cast<std::size_t>(count) + 3);
    ASSERT_EQ(last.properties.size(), 1u);
    // Grid.Row converts its text to an int32.
    EXPECT_EQ(last.properties[0].value, xaml::Value::int32(1));
}

// A parse takes the memory of its nodes and their lists in large blocks of
// its own, not in several small blocks per element: a view of ordinary
// controls (names, events, bindings, resource references, text) asks the
// heap a few times per element. The nodes outlive the parse's other data
// and go with their last holder, taking their blocks along.
TEST(ParsedNodes, AParseAsksTheHeapAFewTimesPerElement) {
    std::string text = with_namespaces("<StackPanel {ns}>");
    constexpr int rows = 200;
    // Doubled braces are fmt escapes for the literal {StaticResource S}. Blank text between the
    // elements is dropped, so the root's content is the rows, one per index.
    for (int row = 0; row < rows; ++row)
        text += fmt::format(
            "<StackPanel Grid.Column='1' Orientation='Horizontal'>\n"
            "  <Button x:Name='Task{0}' Style='{{StaticResource S}}' Click='OnClick' Margin='1,0' Width='160'>\n"
            "    <DockPanel><Image Width='16' Height='16'/><TextBlock TextTrimming='CharacterEllipsis'/></DockPanel>\n"
            "  </Button>\n"
            "  <TextBlock Margin='4,0' VerticalAlignment='Center'>Window <Run FontWeight='Bold'>more</Run></TextBlock>\n"
            "</StackPanel>\n",
            row);
    text += "</StackPanel>";
    // Each row holds 7 elements: a StackPanel, Button, DockPanel, Image, two TextBlocks and a Run.
    // Adding the root gives 1 + 200 * 7 = 1401.
    const double elements = 1 + rows * 7.0;
    const std::uint64_t before = tests::allocation_count();
    auto parsed = node::parse_xaml(text);
    const double per_element = static_cast<double>(tests::allocation_count() - before) / elements;
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->diagnostics.empty());
    // Fewer than 3 heap requests per element on average, counting every allocation the parse
    // makes.
    EXPECT_LT(per_element, 3.0);
    // The nodes outlive the parse and the others around them.
    const xaml::NodePtr button = parsed->root->content.at(5).node->content.at(0).node;
    // Dropping the root must leave the held Button and its subtree whole, since they go only with
    // their last holder.
    parsed->root.reset();
    EXPECT_EQ(*button->name, "Task5");
    // The Button's first child is the DockPanel, with its Image and TextBlock.
    EXPECT_EQ(button->content.at(0).node->content.size(), 2u);
}

// Prefixes chosen to collide under the library's string hash cost a scope
// no more than any others. Counts the table nodes visited.
TEST(ParsedNodes, PrefixesChosenToCollideCostLinearWork) {
    // The set must really collide under the library's hash, or the test would not test collisions.
    const std::vector<std::string> prefixes = xaml::test::colliding_texts(12);
    ASSERT_TRUE(xaml::test::collide_in_library_hash(prefixes));
    std::vector<xaml::ScopeEntry> entries;
    for (std::size_t i = 0; i < prefixes.size(); ++i)
        entries.push_back({xaml::make_text(prefixes[i]), xaml::make_text(fmt::format("urn:{}", i))});
    // One scope holds every prefix, each bound to urn:i by its index.
    const xaml::NamespaceScope scope = xaml::NamespaceScope().extended(std::move(entries));
    // lookup_probes counts the table nodes visited. The bound is four per prefix, however many of
    // them collide.
    EXPECT_LE(scope.lookup_probes(), 4 * prefixes.size());
    EXPECT_EQ(scope.lookup(prefixes[0]), "urn:0");
    // The test reads index 4095, so the set holds at least 4096 prefixes; the last one must still
    // resolve.
    EXPECT_EQ(scope.lookup(prefixes[4095]), "urn:4095");
    EXPECT_EQ(scope.lookup("other"), std::nullopt);
}

}  // namespace
