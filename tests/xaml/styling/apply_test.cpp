/*
 * Tests how a parsed markup node becomes a live element tree: values converted by property type,
 * names entered in the root's scope, handlers passed to a connector, content routed by container
 * kind, resources installed before attribute values are resolved, and markup extensions resolved
 * or kept as expressions. Type initializers and styling hooks are checked for when they run. Each
 * test runs under ApplyTest, which empties the hooks, the application and theme dictionaries and
 * the per-thread diagnostics before and after, so diagnostics taken in a test come only from that
 * test. Most tests parse with parse_view, build with apply_view, then compare displayed values and
 * taken diagnostics.
 */
#include "xaml/styling/apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_support.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/styling/style.h"

namespace {

using namespace xaml;
using xaml::test::ApplyTest;
using xaml::test::RecordingConnector;
using xaml::test::parse_view;
using xaml::test::prop;
using xaml::test::taken_diagnostics;
using xaml::test::ids;
using xaml::test::type;
using xaml::test::type_names;
using Texts = std::vector<std::string>;

// Reads only the local layer, not the effective value, so a test sees exactly what markup stored
// rather than defaults or styled values; "none" means nothing was stored, and "kind N" means a
// stored entry with no plain value, shown by its kind.
std::string local_text(const ElementPtr& e, PropertyId p) {
    const auto stored = Element::layer_value(e, p, layer::local);
    if (!stored) return "none";
    const Value* v = stored->value();
    return v ? v->display() : fmt::format("kind {}", stored->kind());
}

// Fails the test without stopping it when the value is not a brush or not a solid one, and then
// returns a default Color, so the caller's comparison fails too instead of reading through a null
// pointer.
Color solid_color_of(const Value& v) {
    const Brush* b = v.as_brush();
    EXPECT_TRUE(b) << v.display();
    const auto* solid = b ? std::get_if<SolidBrush>(&b->data) : nullptr;
    EXPECT_TRUE(solid);
    return solid ? solid->color : Color{};
}

// One view covers the main paths at once: enum, thickness and Object conversion, nested children,
// button content, the root's name scope, handler connection and registration of the root with the
// tree.
TEST_F(ApplyTest, ViewBecomesLiveTreeWithValuesNamesHandlersAndContent) {
    const NodePtr view = parse_view(R"(
<StackPanel %ns% x:Name="Root" Orientation="Horizontal" Margin="1,2" Tag="  5 " Loaded="Root_OnLoaded">
  <Border x:Name="Frame" Background="Red" Width="20">
    <TextBlock x:Name="Label" Text="Hi"/>
  </Border>
  <Button x:Name="Go" Click="Go_OnClick" MouseEnter="Go_OnEnter">Press</Button>
</StackPanel>)");
    const auto connector = std::make_shared<RecordingConnector>();
    const ElementPtr root = ApplyTest::apply_view(view, connector);

    EXPECT_EQ(*Element::name(root), "Root");
    EXPECT_EQ(Element::get_value(root, ids().stack_panel_orientation).display(), "Orientation.Horizontal");
    // Two numbers are repeated to four, so "1,2" gives {1, 2, 1, 2}.
    EXPECT_EQ(Element::get_value(root, ids().framework_element_margin).as_thickness(), (Thickness{1, 2, 1, 2}));
    // An Object property keeps the text exactly as written.
    EXPECT_EQ(local_text(root, ids().framework_element_tag), "  5 ");

    const ElementList children = Element::children(root);
    ASSERT_EQ(type_names(children), "Border,Button");
    const ElementPtr frame = children[0];
    EXPECT_EQ(solid_color_of(Element::get_value(frame, ids().border_background)), (Color{255, 255, 0, 0}));
    EXPECT_EQ(Element::get_f64(frame, ids().framework_element_width), 20.0);
    ASSERT_EQ(type_names(Element::children(frame)), "TextBlock");
    EXPECT_EQ(Element::get_value(Element::children(frame)[0], ids().text_block_text).display(), "Hi");

    // Button content is owned by the button, not one of its children.
    const Value content = Element::get_value(children[1], ids().content_control_content);
    EXPECT_EQ(content.display(), "Press");
    EXPECT_EQ(Element::child_count(children[1]), 0u);

    // All four names, the root's own included, land in one scope because apply_view makes the root
    // the name-scope owner, so nested names are found from the root.
    for (const char* name : {"Root", "Frame", "Label", "Go"}) EXPECT_TRUE(Element::lookup_name(root, name)) << name;
    EXPECT_EQ(Element::lookup_name(root, "Go"), children[1]);
    // Connections follow document order and, within one element, attribute order; an element
    // without a name would show as "?".
    EXPECT_EQ(connector->calls, (Texts{"Root.Loaded=Root_OnLoaded", "Go.Click=Go_OnClick", "Go.MouseEnter=Go_OnEnter"}));

    bool registered = false;
    // The callback sees every registered root; applying a view must have registered the new root,
    // which the flag records.
    tree::for_each_root([&](const ElementPtr& r) { registered = registered || r == root; });
    EXPECT_TRUE(registered);
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(ApplyTest, ContentGoesWhereTheContainerTakesIt) {
    // In a decorator, text followed by an element keeps nothing while two elements keep the first;
    // a Run gathers its text pieces and drops the Button between them, giving "one two"; an
    // ItemsControl takes text, elements and object values alike as items.
    struct Case {
        const char* markup;
        const char* expected;  // what describe() below shows
        Texts diagnostics;
    } cases[] = {
        {"<StackPanel %ns%>\n  loose <Border/></StackPanel>", "children=Border", {R"(line 1: text "loose " in a panel)"}},
        {"<Border %ns%>text<Button/></Border>", "children=", {"line 1: a decorator can only have one child"}},
        {"<Border %ns%><Button/><TextBlock/></Border>", "children=Button",
         {"line 1: a decorator can only have one child"}},
        {"<Border %ns%>only text</Border>", "children=", {}},
        {"<AdornerDecorator %ns%><Button/><TextBlock/></AdornerDecorator>", "children=Button",
         {"line 1: a decorator can only have one child"}},
        {"<ContentControl %ns%><Button/><TextBlock/></ContentControl>", "children= content=Button(owned)",
         {"line 1: ContentControl can only have one content child"}},
        {"<Run %ns%>one <Button/>two</Run>", "children= text=one two", {}},
        {"<TextBlock %ns%>Hello <Run>world</Run></TextBlock>", "children= inlines=[Hello , Run(owned) world]", {}},
        {"<ItemsControl %ns%>first<Button/><SolidColorBrush Color=\"Red\"/></ItemsControl>",
         "children= items=[first, Button(owned), <Brush>]", {}},
        {"<Image %ns%>text</Image>", "children=", {"line 1: Image does not take content"}},
        {"<StackPanel %ns%/>", "children=", {}},
    };
    for (const Case& c : cases) {
        // Tags any failure with the case's markup; diagnostics are taken at the end of each
        // iteration, so the next case starts with none.
        SCOPED_TRACE(c.markup);
        const ElementPtr e = ApplyTest::apply_view(parse_view(c.markup));
        // An element value shows its type and whether its logical parent is the container
        // ("owned"); a Run also shows its text, which is how inlines are told apart from plain
        // strings.
        auto shown = [&](const Value& v) -> std::string {
            if (const ElementPtr owned = v.as_element()) {
                std::string out = fmt::format("{}({})", types::type_name(owned->type_id()),
                                              Element::logical_parent(owned) == e ? "owned" : "?");
                if (types::is_subtype(owned->type_id(), type("Run")))
                    out += " " + Element::get_value(owned, ids().run_text).display();
                return out;
            }
            return v.display();
        };
        // Joins items with ", " after the opening bracket; a value that is not an array gives
        // "[]".
        auto list = [&](const Value& v) {
            std::string out = "[";
            if (const ValueList* items = v.as_array())
                for (const Value& item : *items) out += (out.size() > 1 ? ", " : "") + shown(item);
            return out + "]";
        };
        // Each content property is described only when set on the element itself, so default
        // values never show up in the expected text.
        std::string described = "children=" + type_names(Element::children(e));
        if (Element::has_own_value(e, ids().content_control_content))
            described += " content=" + shown(Element::get_value(e, ids().content_control_content));
        if (Element::has_own_value(e, ids().run_text))
            described += " text=" + Element::get_value(e, ids().run_text).display();
        if (Element::has_own_value(e, ids().text_block_inlines))
            described += " inlines=" + list(Element::get_value(e, ids().text_block_inlines));
        if (Element::has_own_value(e, ids().items_control_items))
            described += " items=" + list(Element::get_value(e, ids().items_control_items));
        EXPECT_EQ(described, c.expected);
        EXPECT_EQ(taken_diagnostics(), c.diagnostics);
    }
}

TEST_F(ApplyTest, ResourcesComeFirstSoStaticResourcesOfTheSameNodeFindThem) {
    const ElementPtr e = ApplyTest::apply_view(parse_view(R"(
<Border %ns% Background="{StaticResource Fill}" Width="{StaticResource Missing}">
  <Border.Resources>
    <SolidColorBrush x:Key="Fill" Color="Blue"/>
  </Border.Resources>
</Border>)"));
    EXPECT_EQ(solid_color_of(Element::get_value(e, ids().border_background)), (Color{255, 0, 0, 255}));
    EXPECT_FALSE(Element::has_own_value(e, ids().framework_element_width));
    EXPECT_EQ(taken_diagnostics(), Texts{"line 2: StaticResource Missing not found"});
}

// Of two Resources entries on one element only the later takes effect.
TEST_F(ApplyTest, OnlyTheLastResourcesEntryIsInstalledAndExistingResourcesGainItAsMerged) {
    const NodePtr view = parse_view(R"(
<Border %ns%>
  <Border.Resources><s:String x:Key="a">first</s:String></Border.Resources>
  <Border.Resources><s:String x:Key="b">second</s:String></Border.Resources>
</Border>)");
    ASSERT_TRUE(view);
    ElementPtr e = Element::create(view->type);
    Element::apply_markup(e, view, nullptr);
    // "a" came only from the first entry, which the second replaced.
    EXPECT_FALSE(Element::find_resource(e, ResourceKey::from_name("a")));
    EXPECT_EQ(Element::find_resource(e, ResourceKey::from_name("b")).value_or(Value()).display(), "second");

    // An element that had resources keeps them and merges the new ones.
    e = Element::create(view->type);
    // A dictionary set before applying stays the element's own; the markup's dictionary is added
    // as its single merged dictionary, so "a" resolves from own and "b" from merged.
    const DictionaryPtr own = ResourceDictionary::create();
    ResourceDictionary::insert(own, ResourceKey::from_name("a"), Value::string("own"));
    Element::set_resources(e, own);
    Element::apply_markup(e, view, nullptr);
    EXPECT_EQ(Element::resources(e), own);
    EXPECT_EQ(own->merged().size(), 1u);
    EXPECT_EQ(Element::find_resource(e, ResourceKey::from_name("a")).value_or(Value()).display(), "own");
    EXPECT_EQ(Element::find_resource(e, ResourceKey::from_name("b")).value_or(Value()).display(), "second");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(ApplyTest, MarkupExtensionsAreResolvedOrStoredAsExpressions) {
    const NodePtr view = parse_view(R"(<StackPanel %ns%>
  <Button Background="{DynamicResource Fill}" Width="{TemplateBinding Width}"/>
  <Button HorizontalAlignment="{x:Static HorizontalAlignment.Center}" Tag="{x:Static Nowhere.Nothing}"/>
  <Button Width="{TemplateBinding Height}" Height="{TemplateBinding Nope}"/>
</StackPanel>)");
    // Outside a template.
    const ElementPtr root = ApplyTest::apply_view(view);
    const ElementList buttons = Element::children(root);
    ASSERT_EQ(buttons.size(), 3u);
    // A DynamicResource is stored at the local layer as an expression holding its key, not
    // resolved while applying.
    const auto dynamic = Element::layer_value(buttons[0], ids().control_background, layer::local);
    ASSERT_TRUE(dynamic && dynamic->is_dynamic_resource());
    EXPECT_EQ(dynamic->resource_key()->display(), "Fill");
    EXPECT_EQ(Element::get_value(buttons[1], ids().framework_element_horizontal_alignment).display(),
              "HorizontalAlignment.Center");
    // An x:Static naming an unknown member leaves Tag unset and only reports it.
    EXPECT_FALSE(Element::has_own_value(buttons[1], ids().framework_element_tag));
    EXPECT_EQ(taken_diagnostics(), (Texts{"line 2: TemplateBinding outside a template",
                                          "line 3: x:Static Nowhere.Nothing not found",
                                          "line 4: TemplateBinding outside a template",
                                          "line 4: TemplateBinding outside a template"}));

    // Inside one, a TemplateBinding names a property of the templated parent.
    const ElementPtr control = Element::create(type("Button"));
    const ElementPtr host = Element::create(type("Grid"));
    // The context names the Button as templated parent and uses the template layer, so bindings
    // resolve against Button properties: Width becomes a template binding reading Height, while
    // Nope, not a Button property, is reported and dropped.
    apply::build_element(view->content.at(2).node, host,
                         ApplyContext{control, control, nullptr, layer::template_value});
    const ElementPtr built = Element::children(host).at(0);
    const auto bound = Element::layer_value(built, ids().framework_element_width, layer::template_value);
    ASSERT_TRUE(bound && bound->is_template_binding());
    EXPECT_EQ(bound->template_source(), ids().framework_element_height);
    EXPECT_EQ(Element::templated_parent(built), control);
    EXPECT_EQ(taken_diagnostics(), Texts{"line 4: TemplateBinding: Button has no property Nope"});
}

// A leading "{}" escapes the braces, so Tag stores "{literal}" rather than parsing a markup
// extension; an empty property element gives Width empty text, which length conversion rejects,
// leaving Width unset; property-element text for an Object property is stored as written.
TEST_F(ApplyTest, AttributeTextIsStoredAsWrittenOrConvertedByThePropertyType) {
    const ElementPtr e = ApplyTest::apply_view(parse_view(R"(<Border %ns% Tag="{}{literal}">
  <Border.Width></Border.Width>
  <Border.ToolTip>tip text</Border.ToolTip>
</Border>)"));
    EXPECT_EQ(local_text(e, ids().framework_element_tag), "{literal}");
    EXPECT_EQ(local_text(e, ids().framework_element_tool_tip), "tip text");
    EXPECT_FALSE(Element::has_own_value(e, ids().framework_element_width));
    EXPECT_EQ(taken_diagnostics(), Texts{R"(line 1: cannot convert "" to length)"});
}

// Brushes and transforms in property elements are built as values; an element such as the ToolTip
// TextBlock becomes owned by the Border, with a logical parent but no visual parent, and its name
// still enters the root's scope.
TEST_F(ApplyTest, ObjectElementsBecomeValuesOrOwnedElements) {
    const ElementPtr e = ApplyTest::apply_view(parse_view(R"(<Border %ns%>
  <Border.Background><LinearGradientBrush><GradientStop Color="Red"/><GradientStop Color="Blue" Offset="1"/></LinearGradientBrush></Border.Background>
  <Border.RenderTransform><ScaleTransform ScaleX="2"/></Border.RenderTransform>
  <Border.ToolTip><TextBlock x:Name="Tip" Text="tip"/></Border.ToolTip>
  <Border.Tag><x:Array><s:String>a</s:String><Button/></x:Array></Border.Tag>
</Border>)"));
    const Brush* background = Element::get_value(e, ids().border_background).as_brush();
    ASSERT_TRUE(background);
    const auto* gradient = std::get_if<LinearGradientBrush>(&background->data);
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->stops.size(), 2u);
    const Transform* transform = Element::get_value(e, ids().ui_element_render_transform).as_transform();
    ASSERT_TRUE(transform);
    EXPECT_EQ(std::get<ScaleTransform>(transform->data).scale_x, 2.0);

    const ElementPtr tip = Element::get_value(e, ids().framework_element_tool_tip).as_element();
    ASSERT_TRUE(tip);
    EXPECT_EQ(Element::logical_parent(tip), e);
    EXPECT_EQ(Element::parent(tip), nullptr);
    EXPECT_EQ(Element::lookup_name(e, "Tip"), tip);

    // Element markup inside an object value stays markup, to be made where it is used.
    const ValueList* array = Element::get_value(e, ids().framework_element_tag).as_array();
    ASSERT_TRUE(array && array->size() == 2u);
    EXPECT_EQ((*array)[0].display(), "a");
    // node_of_object yields the markup node held by an object value; the Button inside x:Array is
    // kept as such a node, not built.
    const NodePtr button = convert::node_of_object((*array)[1]);
    ASSERT_TRUE(button) << (*array)[1].display();
    EXPECT_EQ(types::type_name(button->type), "Button");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// A resource written as element markup is built afresh at each StaticResource use, so each
// ContentControl owns a distinct Button, both carrying the Tag from the shared markup.
TEST_F(ApplyTest, ResourcesHoldingElementMarkupGiveEachUseItsOwnElement) {
    const ElementPtr root = ApplyTest::apply_view(parse_view(R"(<StackPanel %ns%>
  <StackPanel.Resources><Button x:Key="b" Tag="shared markup"/></StackPanel.Resources>
  <ContentControl Content="{StaticResource b}"/>
  <ContentControl Content="{StaticResource b}"/>
</StackPanel>)"));
    const ElementList users = Element::children(root);
    ASSERT_EQ(users.size(), 2u);
    const ElementPtr first = Element::get_value(users[0], ids().content_control_content).as_element();
    const ElementPtr second = Element::get_value(users[1], ids().content_control_content).as_element();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(Element::logical_parent(first), users[0]);
    EXPECT_EQ(Element::logical_parent(second), users[1]);
    EXPECT_EQ(local_text(second, ids().framework_element_tag), "shared markup");
}

TEST_F(ApplyTest, GridDefinitionsAreReadWithDefaults) {
    const ElementPtr grid = ApplyTest::apply_view(parse_view(R"(<Grid %ns%>
  <Grid.Resources><GridLength x:Key="w">2*</GridLength></Grid.Resources>
  <Grid.ColumnDefinitions>
    <ColumnDefinition/>
    <ColumnDefinition Width="Auto" MinWidth="5" MaxWidth="50"/>
    <ColumnDefinition Width="{StaticResource w}"/>
  </Grid.ColumnDefinitions>
  <Grid.RowDefinitions><RowDefinition Height="30" MinHeight="1"/></Grid.RowDefinitions>
</Grid>)"));
    // Shows each definition as (unit as a number, size value, minimum, maximum); a value that is
    // not an array gives "none", and an entry that is not a definition ends with "not a
    // definition".
    auto described = [&](PropertyId p) {
        std::string out;
        const ValueList* list = Element::get_value(grid, p).as_array();
        if (!list) return std::string("none");
        for (const Value& v : *list) {
            const auto d = v.downcast_object<const GridDefinition>();
            if (!d) return std::string("not a definition");
            out += fmt::format("({} {} {} {})", static_cast<int>(d->size.unit), d->size.value, d->minimum, d->maximum);
        }
        return out;
    };
    // A bare ColumnDefinition shows the same unit as the "2*" resource with value 1, so its
    // default is one star; Auto shows unit 0 with its limits 5 and 50; unset limits are 0 and
    // infinity.
    EXPECT_EQ(described(ids().grid_column_definitions), "(2 1 0 inf)(0 0 5 50)(2 2 0 inf)");
    // A plain 30 shows unit 1, and MinHeight 1 is kept as the minimum.
    EXPECT_EQ(described(ids().grid_row_definitions), "(1 30 1 inf)");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Without a connector, the two handlers of one node yield a single diagnostic naming the element's
// type, not one per event.
TEST_F(ApplyTest, EventsWithoutConnectorAreReportedOncePerNodeOnlyAtTheLocalLayer) {
    const NodePtr view = parse_view(R"(<StackPanel %ns%>
  <Button Click="A" MouseEnter="B"/>
  <Border.Triggers><EventTrigger/></Border.Triggers>
</StackPanel>)");
    const ElementPtr root = ApplyTest::apply_view(view);
    EXPECT_EQ(taken_diagnostics(), Texts{"line 2: event handlers on Button were not connected"});
    // Triggers of an element are not taken.
    EXPECT_FALSE(Element::has_own_value(root, prop("FrameworkElement", "Triggers")));

    const ElementPtr host = Element::create(type("Grid"));
    // Building the same Button at the template layer without a connector reports nothing.
    apply::build_element(view->content.at(0).node, host, ApplyContext{nullptr, nullptr, nullptr, layer::template_value});
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Without a parent the element is built the same, standing alone.
TEST_F(ApplyTest, AnElementBuiltWithoutAParentStandsAlone) {
    const NodePtr view = parse_view(R"(<StackPanel %ns%><Border Width="12"><TextBlock Text="in"/></Border></StackPanel>)");
    // build_element returns the element it made, here from the Border node, the view's first
    // content.
    const ElementPtr built =
        apply::build_element(view->content.at(0).node, nullptr, ApplyContext{nullptr, nullptr, nullptr, layer::local});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->type_id(), type("Border"));
    EXPECT_FALSE(Element::parent(built));
    EXPECT_EQ(Element::get_value(built, prop("FrameworkElement", "Width")).as_double(), 12);
    ASSERT_EQ(Element::child_count(built), 1u);
    EXPECT_EQ(Element::children(built).at(0)->type_id(), type("TextBlock"));
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(ApplyTest, NamesReplaceEarlierEntriesOfTheScopeSilently) {
    const ElementPtr root = ApplyTest::apply_view(parse_view(R"(<StackPanel %ns%>
  <Button x:Name="Same"/>
  <Border x:Name="Same"/>
</StackPanel>)"));
    // The later Border wins the shared name, and lookup finds it at child index 1.
    EXPECT_EQ(Element::lookup_name(root, "Same"), Element::children(root).at(1));
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// ApplyOther derives from ApplyDerived, which derives from ApplyBase; only the initializer of the
// nearest ancestor type that has one runs, once, so "derived" is recorded and "base" is not.
TEST_F(ApplyTest, TypeInitializerOfTheNearestTypeRunsBeforeTheMarkupWhereTheElementIsUsed) {
    const TypeId base = types::register_type({"Tests.ApplyBase", "ContentControl", std::nullopt, TypeKind::Element, std::nullopt});
    types::register_type({"Tests.ApplyDerived", "Tests.ApplyBase", std::nullopt, TypeKind::Element, std::nullopt});
    types::register_type({"Tests.ApplyOther", "Tests.ApplyDerived", std::nullopt, TypeKind::Element, std::nullopt});
    // Static so the captureless lambda can reach it; cleared because its entries would otherwise
    // outlive a run.
    static Texts ran;
    ran.clear();
    const NodePtr control_view = parse_view(R"(<ContentControl %ns% Tag="from the view" Width="10"/>)");
    apply::register_type_initializer("Tests.ApplyBase", [](const ElementPtr&) { ran.push_back("base"); });
    // This initializer applies a view of its own at the local layer; since it runs before the
    // markup where the element is used, that markup's Tag replaces "from the view", while Width 10
    // from the view stays.
    apply::register_type_initializer("Tests.ApplyDerived", [control_view](const ElementPtr& e) {
        ran.push_back("derived");
        apply::apply_node(e, control_view, ApplyContext{nullptr, e, nullptr, layer::local});
    });
    const ElementPtr root = ApplyTest::apply_view(parse_view(R"(<StackPanel %ns%>
  <t:ApplyOther Tag="where used"/>
</StackPanel>)"));
    const ElementPtr used = Element::children(root).at(0);
    EXPECT_EQ(ran, Texts{"derived"});
    EXPECT_EQ(local_text(used, ids().framework_element_tag), "where used");
    EXPECT_EQ(Element::get_f64(used, ids().framework_element_width), 10.0);

    ran.clear();
    // Run directly for ApplyBase, the base initializer is the one chosen.
    apply::run_type_initializer(Element::create(base), base);
    EXPECT_EQ(ran, Texts{"base"});
    // Elements made by code get their initializer through the tree.
    ran.clear();
    tree::create_element(*types::find_type("Tests.ApplyOther"));
    EXPECT_EQ(ran, Texts{"derived"});
}

// A listed name makes the Button keep its ContextMenu as a ContextMenuMarkup attachment holding
// the node, the name-scope owner, the connector and the layer, so the menu can be built later;
// other Buttons get a built menu at once.
TEST_F(ApplyTest, ContextMenuOfAListedNameIsKeptAsMarkup) {
    apply::keep_context_menu_markup("AppButton");
    const auto connector = std::make_shared<RecordingConnector>();
    const ElementPtr root = ApplyTest::apply_view(parse_view(R"(<StackPanel %ns%>
  <Button x:Name="AppButton"><Button.ContextMenu><ContextMenu/></Button.ContextMenu></Button>
  <Button x:Name="Other"><Button.ContextMenu><ContextMenu/></Button.ContextMenu></Button>
</StackPanel>)"),
                                                  connector);
    const ElementPtr lazy = Element::lookup_name(root, "AppButton");
    const ElementPtr eager = Element::lookup_name(root, "Other");
    EXPECT_FALSE(Element::has_own_value(lazy, ids().framework_element_context_menu));
    const auto markup = Element::attachment<ContextMenuMarkup>(lazy);
    ASSERT_TRUE(markup);
    EXPECT_EQ(types::type_name(markup->node->type), "ContextMenu");
    // The owner is held weakly, so lock() yields the root only while the root is alive.
    EXPECT_EQ(markup->name_scope_owner.lock(), root);
    EXPECT_EQ(markup->connector, connector);
    EXPECT_EQ(markup->layer, layer::local);
    EXPECT_TRUE(Element::get_value(eager, ids().framework_element_context_menu).as_element());
    EXPECT_FALSE(Element::attachment<ContextMenuMarkup>(eager));
}

// A function-local static so the captureless styling hooks can append to it.
Texts& styling_steps() {
    static Texts steps;
    return steps;
}

// Records the hook name, the element type and its child count at call time; the count shows
// whether the children were already built.
void record_step(const char* name, const ElementPtr& e) {
    styling_steps().push_back(
        fmt::format("{} {} children={}", name, types::type_name(e->type_id()), Element::child_count(e)));
}

// Each element runs theme, style, template and presenter in that order, after its own markup; the
// Button's steps all come before the StackPanel's, and the StackPanel already shows one child when
// its steps run.
TEST_F(ApplyTest, StylingStepsRunLastInOrderAndTemplatesKeepTheConnector) {
    static std::shared_ptr<const FrameworkTemplate> made;
    styling_steps().clear();
    StylingHooks hooks;
    hooks.apply_theme_style = [](const ElementPtr& e) { record_step("theme", e); };
    hooks.apply_style = [](const ElementPtr& e) { record_step("style", e); };
    hooks.apply_template = [](const ElementPtr& e) { record_step("template", e); };
    hooks.apply_presenter = [](const ElementPtr& e) { record_step("presenter", e); };
    // Returns a fresh template and keeps it in made, so the test can check that the Button's
    // Template value is that very object and that it carries the view's connector.
    hooks.template_from_node = [](const NodePtr&, const MarkupResolver&, std::vector<Diagnostic>&) {
        auto t = std::make_shared<FrameworkTemplate>();
        made = t;
        return std::shared_ptr<const FrameworkTemplate>(t);
    };
    apply::set_styling(hooks);
    const auto connector = std::make_shared<RecordingConnector>();
    const ElementPtr root = ApplyTest::apply_view(parse_view(R"(<StackPanel %ns%>
  <Button><Button.Template><ControlTemplate/></Button.Template></Button>
</StackPanel>)"),
                                                  connector);
    EXPECT_EQ(styling_steps(), (Texts{"theme Button children=0", "style Button children=0", "template Button children=0",
                            "presenter Button children=0", "theme StackPanel children=1", "style StackPanel children=1",
                            "template StackPanel children=1", "presenter StackPanel children=1"}));
    ASSERT_TRUE(made);
    EXPECT_EQ(Element::get_value(Element::children(root).at(0), ids().control_template).shared_template(), made);
    EXPECT_EQ(made->event_connector.get(), connector);
}

TEST_F(ApplyTest, BindingsAreStoredThroughTheBindingsCode) {
    const NodePtr view = parse_view(R"(<Border %ns% Tag="{Binding Title}"/>)");
    // Without the bindings code nothing is stored.
    EXPECT_FALSE(Element::has_own_value(ApplyTest::apply_view(view), ids().framework_element_tag));

    static std::vector<std::pair<std::string, PropertyId>> made;
    made.clear();
    StylingHooks hooks;
    // Called once per Binding with the target element and property; the returned expression is
    // stored at the local layer and supplies the effective value.
    hooks.instantiate_binding = [](const std::shared_ptr<const Binding>& binding, const ElementPtr& target,
                                   PropertyId property) -> std::shared_ptr<BindingExpression> {
        made.emplace_back(*binding->path, property);
        return std::make_shared<test::FakeBinding>(target, property, Value::string("bound"));
    };
    apply::set_styling(hooks);
    const ElementPtr e = ApplyTest::apply_view(view);
    const auto stored = Element::layer_value(e, ids().framework_element_tag, layer::local);
    ASSERT_TRUE(stored && stored->is_binding());
    EXPECT_EQ(made, (std::vector<std::pair<std::string, PropertyId>>{{"Title", ids().framework_element_tag}}));
    EXPECT_EQ(Element::get_value(e, ids().framework_element_tag).display(), "bound");
}

TEST_F(ApplyTest, ThreadDiagnosticsKeepTheFirstThousandUntilTaken) {
    // A null source displays as "line N".
    for (int i = 0; i < 1005; ++i) apply::report(nullptr, static_cast<std::uint32_t>(i + 1), "m");
    MarkupSource source;
    source.path = "view.xaml";
    apply::report(&source, 1, "dropped");
    const auto taken = apply::take_diagnostics();
    ASSERT_EQ(taken.size(), 1000u);
    EXPECT_EQ(taken.back().display(), "line 1000: m");
    // Once the list is taken there is room again, and a report with a source shows its path before
    // the line.
    apply::report(&source, 7, "kept");
    EXPECT_EQ(taken_diagnostics(), Texts{"view.xaml:7: kept"});
}

}  // namespace
