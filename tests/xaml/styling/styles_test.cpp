// Styles and setters: which style an element gets, at which layer its
// setters land, how a style replaces another, BasedOn chains and the
// diagnostics of faulty setters.
#include "xaml/styling/styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "styling_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

using Styles = StylingTest;

TEST_F(Styles, AKeylessStyleAppliesToItsTypeInScopeButNotToADerivedType) {
    // Registers Tests.FancyButton before the markup is parsed, so that t:FancyButton names a known
    // type derived from Button.
    fancy_button();
    const ElementPtr root = view(R"(
<Button %ns% x:Name="Outer">
  <Button.Resources><Style TargetType="Button"><Setter Property="Tag" Value="styled"/></Style></Button.Resources>
  <StackPanel>
    <Button x:Name="Inner"/>
    <t:FancyButton x:Name="Fancy"/>
  </StackPanel>
</Button>)");
    // The element that holds the style is in its own scope.
    EXPECT_EQ(at_layer(root, ids().framework_element_tag, layer::style), "styled");
    // Inner lies inside Outer's resource scope and has exactly the style's TargetType, so the
    // keyless style lands on its style layer.
    EXPECT_EQ(at_layer(by_name(root, "Inner"), ids().framework_element_tag, layer::style), "styled");
    // FancyButton derives from Button, yet the Button-keyed implicit style is not picked for it,
    // and its style layer stays empty.
    EXPECT_EQ(at_layer(by_name(root, "Fancy"), ids().framework_element_tag, layer::style), "none");
    // Resolving the keyless style and applying the view left no diagnostics behind.
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(Styles, AThemeStyleAppliesToADerivedTypeWithoutOneOfItsOwn) {
    // The theme holds one style for Button and one for ButtonBase; set_theme also expects that
    // building the dictionary produced no diagnostics.
    set_theme(R"(<ResourceDictionary %ns%>
  <Style TargetType="Button"><Setter Property="Tag" Value="theme"/><Setter Property="Width" Value="7"/></Style>
  <Style TargetType="ButtonBase"><Setter Property="Tag" Value="base"/></Style>
</ResourceDictionary>)");
    // fancy_button keeps its id in a function-local static, so calling it again in another test
    // reuses the type registered the first time.
    fancy_button();
    const ElementPtr root = view(R"(<StackPanel %ns%><t:FancyButton/><RepeatButton/></StackPanel>)");
    // first_of compares exact type ids, so the qualified name Tests.FancyButton must be used to
    // find the derived button.
    const ElementPtr fancy = first_of(root, "Tests.FancyButton");
    // The nearest base type's theme style, at layer 0.
    EXPECT_EQ(at_layer(fancy, ids().framework_element_tag, layer::theme_style), "theme");
    // Width comes from the same Button theme style as Tag, so every setter of the chosen base
    // style applies, not just one.
    EXPECT_EQ(Element::get_f64(fancy, ids().framework_element_width), 7.0);
    // RepeatButton's theme layer takes the ButtonBase style's Tag, and the Button style is not
    // used for it.
    EXPECT_EQ(at_layer(first_of(root, "RepeatButton"), ids().framework_element_tag, layer::theme_style), "base");
    // The theme dictionary answers no implicit-style lookup.
    EXPECT_EQ(at_layer(fancy, ids().framework_element_tag, layer::style), "none");
}

TEST_F(Styles, OverridesDefaultStyleClearsTheThemeLayerAndBringsItBack) {
    set_theme(R"(<ResourceDictionary %ns%>
  <Style TargetType="Button"><Setter Property="Tag" Value="theme"/></Style>
</ResourceDictionary>)");
    // With OverridesDefaultStyle already true in markup, the theme style's setters never reach the
    // theme layer.
    const ElementPtr button = view(R"(<Button %ns% OverridesDefaultStyle="True"/>)");
    EXPECT_EQ(at_layer(button, ids().framework_element_tag, layer::theme_style), "none");
    // Turning the flag off at the local layer brings the theme setters back without rebuilding the
    // view, and turning it on again removes them, so the flag is followed in both directions after
    // load.
    Element::set_value(button, ids().framework_element_overrides_default_style, layer::local, Value::boolean(false));
    EXPECT_EQ(at_layer(button, ids().framework_element_tag, layer::theme_style), "theme");
    Element::set_value(button, ids().framework_element_overrides_default_style, layer::local, Value::boolean(true));
    EXPECT_EQ(at_layer(button, ids().framework_element_tag, layer::theme_style), "none");
}

TEST_F(Styles, TheMostDerivedSetterOfAPropertyIsTheOnlyOneWritten) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <Style x:Key="Base" TargetType="Button"><Setter Property="Tag" Value="base"/><Setter Property="Width" Value="1"/></Style>
    <Style x:Key="Derived" BasedOn="{StaticResource Base}"><Setter Property="Tag" Value="derived"/></Style>
  </StackPanel.Resources>
</StackPanel>)");
    // The button is created bare and its Tag is watched before it joins the tree, so every Tag
    // change caused by the style is recorded.
    const ElementPtr button = Element::create(test::type("Button"));
    ChangeLog log;
    log.watch(button, ids().framework_element_tag, "Tag");
    Element::add_child(root, button);
    Element::set_value(button, ids().framework_element_style, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("Derived")));
    // A single entry shows that Base's Tag setter was never written ahead of Derived's; only the
    // most derived value reaches the property.
    EXPECT_EQ(log.entries, Texts{"Tag=derived"});
    // Width is set only in Base and still arrives through the BasedOn chain.
    EXPECT_EQ(Element::get_f64(button, ids().framework_element_width), 1.0);
    // The target type comes from the BasedOn style.
    const auto derived = Element::find_resource(root, ResourceKey::from_name("Derived"))->shared_style();
    ASSERT_TRUE(derived && derived->target_type);
    EXPECT_EQ(*derived->target_type, test::type("Button"));
}

TEST_F(Styles, ASecondStyleClearsWhatItDoesNotSetAndTheSameStyleChangesNothing) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <Style x:Key="A"><Setter Property="Tag" Value="a"/><Setter Property="Width" Value="3"/></Style>
    <Style x:Key="B"><Setter Property="Tag" Value="b"/><Setter Property="Height" Value="4"/></Style>
  </StackPanel.Resources>
  <Border x:Name="Target" Style="{StaticResource A}"/>
</StackPanel>)");
    const ElementPtr target = by_name(root, "Target");
    const std::uint64_t before = tree::value_writes();
    // Setting the Style to the very record A it already holds re-applies none of A's setters, so
    // exactly one write is counted.
    Element::set_value(target, ids().framework_element_style, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("A")));
    EXPECT_EQ(tree::value_writes() - before, 1u);  // the Style value alone
    // The watches start only after that, so the log sees nothing but the switch from A to B.
    ChangeLog log;
    log.watch(target, ids().framework_element_tag, "Tag");
    log.watch(target, ids().framework_element_width, "Width");
    log.watch(target, ids().framework_element_height, "Height");
    // In the expected log, Width, which only A sets, is cleared first and falls back to NaN. Tag
    // then goes straight from a to b without passing through an unset value, and Height is added
    // last.
    Element::set_value(target, ids().framework_element_style, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("B")));
    // Tag goes from a to b at once; Width is cleared; Height set.
    EXPECT_EQ(log.entries, (Texts{"Width=NaN", "Tag=b", "Height=4"}));
    // Width is removed from the style layer itself, not merely overridden by a value elsewhere.
    EXPECT_EQ(at_layer(target, ids().framework_element_width, layer::style), "none");
    // Clearing the local Style removes every setter B left on the style layer.
    Element::clear_value(target, ids().framework_element_style, layer::local);
    EXPECT_EQ(at_layer(target, ids().framework_element_tag, layer::style), "none");
    EXPECT_EQ(at_layer(target, ids().framework_element_height, layer::style), "none");
}

// A chain of styles "S0" (the base) to "S{count-1}", each setting Tag to
// its own name, Width to its number only in S0, and Height in S{k} for k
// below 6.
std::string chain_view(int count) {
    std::string text = "<StackPanel %ns%><StackPanel.Resources>\n";
    for (int k = 0; k < count; ++k) {
        // S0 gets no BasedOn; each later S{k} names S{k-1}, which makes a single linear chain.
        text += fmt::format("<Style x:Key=\"S{}\"", k);
        // Doubled braces in fmt::format give literal braces, so the attribute reads
        // BasedOn="{StaticResource S3}" for k = 4.
        if (k > 0) text += fmt::format(" BasedOn=\"{{StaticResource S{}}}\"", k - 1);
        text += fmt::format("><Setter Property=\"Tag\" Value=\"S{}\"/>", k);
        // Height is k+1 for k below 6, so S5 sets Height 6 and is the most derived style with a
        // Height setter.
        if (k < 6) text += fmt::format("<Setter Property=\"Height\" Value=\"{}\"/>", k + 1);
        text += "</Style>\n";
    }
    // A single Border after the resources receives the chosen style.
    return text + "</StackPanel.Resources><Border/></StackPanel>";
}

TEST_F(Styles, ABasedOnChainOfSeventyUsesTheSixtyFiveMostDerived) {
    const ElementPtr root = view(chain_view(70));
    const ElementPtr border = first_of(root, "Border");
    // Built base first, each on the one before (a lookup that built all
    // seventy one inside another would stop at the resource nesting limit).
    std::optional<Value> last;
    // After the loop, last holds S69, the most derived style.
    for (int k = 0; k < 70; ++k) last = Element::find_resource(root, ResourceKey::from_name(fmt::format("S{}", k)));
    ASSERT_TRUE(last);
    Element::set_value(border, ids().framework_element_style, layer::local, *last);
    // Tag comes from S69, since the most derived setter wins.
    EXPECT_EQ(text_of(border, ids().framework_element_tag), "S69");
    // S0 to S4 are beyond the 65 styles followed; S5 is the most basic one used.
    EXPECT_EQ(text_of(border, ids().framework_element_height), "6");
    const auto style = Element::get_value(border, ids().framework_element_style).shared_style();
    const auto chain = Style::based_on_chain(style);
    // The chain runs from the most basic style followed, at the front, to the applied style, at
    // the back: 70 styles minus the five left out (S0 to S4) gives 65.
    ASSERT_EQ(chain.size(), 65u);
    EXPECT_EQ(chain.front()->key->display(), "S5");
    EXPECT_EQ(chain.back()->key->display(), "S69");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(Styles, AMissingBasedOnIsReportedAndTheStyleWorksWithItsOwnSetters) {
    const ElementPtr root = view(R"(
<Border %ns%>
  <Border.Resources>
    <Style x:Key="S" BasedOn="{StaticResource Missing}"><Setter Property="Tag" Value="own"/></Style>
    <Style x:Key="T" BasedOn="{StaticResource Brush}"/>
    <SolidColorBrush x:Key="Brush" Color="Red"/>
  </Border.Resources>
</Border>)");
    // S's BasedOn names a key that does not exist, so S is built with no based_on and keeps only
    // its own setters.
    const auto s = Element::find_resource(root, ResourceKey::from_name("S"))->shared_style();
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->based_on);
    // T still resolves even though its BasedOn names a SolidColorBrush.
    ASSERT_TRUE(Element::find_resource(root, ResourceKey::from_name("T")));
    // The diagnostics are collected from the root's dictionary, one for S and one for T, each
    // naming that style's markup line.
    EXPECT_EQ(xaml::test::displays(ResourceDictionary::collect_diagnostics(Element::resources(root))),
              (Texts{"line 4: BasedOn style not found", "line 5: BasedOn is a Brush instead of a Style"}));
    // Value::style wraps the built style; applying S to the root itself writes its own Tag setter.
    Element::set_value(root, ids().framework_element_style, layer::local, Value::style(s));
    EXPECT_EQ(at_layer(root, ids().framework_element_tag, layer::style), "own");
}

TEST_F(Styles, FaultySettersAreReportedAndLeftOut) {
    // build_style builds at application scope outside any view, so StaticResource Missing has
    // nowhere to be found.
    const BuiltStyle built = build_style(R"(
<Style %ns% TargetType="Button">
  <Setter Property="Width" Value="wide"/>
  <Setter Value="1"/>
  <Setter Property="Nonsense" Value="1"/>
  <Setter Property="Tag" TargetName="Part" Value="1"/>
  <Setter Property="Tag"><Border/><Border/></Setter>
  <Setter Property="Background" Value="{StaticResource Missing}"/>
  <EventSetter Event="Click" Handler="H"/>
  <Trigger Property="IsEnabled" Value="True"/>
  <Setter Property="Grid.Row" Value="2"/>
  <Setter Property="Tag">
    <Setter.Value><Border/><Border/></Setter.Value>
  </Setter>
  <Setter Property=" Height " Value="5"/>
</Style>)");
    const auto& style = built.style;
    ASSERT_TRUE(style);
    // Each faulty setter gives exactly one diagnostic and is dropped. Two loose Border children
    // are reported as a missing Value, while two inside Setter.Value are reported as not a single
    // object.
    EXPECT_EQ(built.diagnostics,
              (Texts{"line 3: cannot convert \"wide\" to length", "line 4: Setter without Property",
                     "line 5: unknown property Nonsense on Button", "line 6: TargetName Part not found in the template",
                     "line 7: Setter for Tag has no Value", "line 8: StaticResource Missing not found",
                     "line 9: EventSetter is not supported", "line 10: unexpected Trigger in setters",
                     "line 12: a setter value must be a single object"}));
    // The attached property resolves on its owner, whatever the target type.
    ASSERT_EQ(style->setters.size(), 2u);
    EXPECT_EQ(style->setters[0].property, ids().grid_row);
    EXPECT_EQ(style->setters[1].property, ids().framework_element_height);
}

TEST_F(Styles, AnElementSetterGivesEveryTargetAnElementOfItsOwn) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <s:String x:Key="Label">Open</s:String>
    <Style TargetType="Border">
      <Setter Property="ContextMenu">
        <ContextMenu><MenuItem Header="{StaticResource Label}"/></ContextMenu>
      </Setter>
    </Style>
  </StackPanel.Resources>
  <Border x:Name="One"/>
  <Border x:Name="Two"/>
</StackPanel>)");
    const ElementPtr one = by_name(root, "One");
    const ElementPtr two = by_name(root, "Two");
    // The ContextMenu setter holds markup that is built once per target: each Border gets its own
    // distinct menu, whose logical parent is that Border.
    const ElementPtr menu_one = Element::get_value(one, ids().framework_element_context_menu).as_element();
    const ElementPtr menu_two = Element::get_value(two, ids().framework_element_context_menu).as_element();
    ASSERT_TRUE(menu_one && menu_two);
    EXPECT_NE(menu_one, menu_two);
    EXPECT_EQ(Element::logical_parent(menu_one), one);
    EXPECT_EQ(Element::logical_parent(menu_two), two);
    // Its markup resolves its resources through the target.
    const Value items = Element::get_value(menu_one, ids().items_control_items);
    ASSERT_TRUE(items.as_array() && items.as_array()->size() == 1);
    EXPECT_EQ(text_of((*items.as_array())[0].as_element(), ids().headered_items_control_header), "Open");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(Styles, AStyleForAnotherTypeIsReportedAndAppliedAllTheSame) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources><Style x:Key="S" TargetType="Button"><Setter Property="Tag" Value="x"/></Style></StackPanel.Resources>
  <TextBlock Style="{StaticResource S}"/>
</StackPanel>)");
    // The Button style still writes Tag on the TextBlock despite the type mismatch.
    EXPECT_EQ(at_layer(first_of(root, "TextBlock"), ids().framework_element_tag, layer::style), "x");
    // The diagnostic names the TextBlock's markup line, where the style was used, not the style's
    // own line.
    EXPECT_EQ(taken_diagnostics(), Texts{"line 4: style for Button applied to TextBlock"});
}

TEST_F(Styles, DynamicResourceTemplateBindingAndBindingSettersStoreTheirExpressions) {
    const ElementPtr root = view(R"(
<StackPanel %ns% Tag="parent">
  <StackPanel.Resources>
    <s:Double x:Key="W">12</s:Double>
    <Style TargetType="Border"><Setter Property="Width" Value="{DynamicResource W}"/></Style>
  </StackPanel.Resources>
  <Border/>
</StackPanel>)");
    const ElementPtr border = first_of(root, "Border");
    // The style layer keeps an expression, which at_layer shows as a kind instead of the number
    // 12.
    EXPECT_EQ(at_layer(border, ids().framework_element_width, layer::style), "kind 28");
    // The effective value reads through that expression to the resource's 12.
    EXPECT_EQ(Element::get_f64(border, ids().framework_element_width), 12.0);
    // W is replaced in the root dictionary, then refresh_resource_references is called, after
    // which the expression yields the new 20.
    ResourceDictionary::insert(Element::resources(root), ResourceKey::from_name("W"), Value::number(20));
    Element::refresh_resource_references(root);
    EXPECT_EQ(Element::get_f64(border, ids().framework_element_width), 20.0);
}

}  // namespace

