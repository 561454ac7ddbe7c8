// Triggers: property and data conditions, the layers their setters write,
// passes, cycles, undoing, and a theme style's triggers over its own
// setters.
#include "xaml/styling/triggers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "styling_support.h"
#include "xaml/styling/apply.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

using Triggers = StylingTest;

// A Border whose style's Tag is "hot" while the mouse is over it, else "normal".
constexpr std::string_view hot_border = R"(
<Border %ns%><Border.Style><Style>
  <Setter Property="Tag" Value="normal"/>
  <Style.Triggers>
    <Trigger Property="IsMouseOver" Value="True"><Setter Property="Tag" Value="hot"/></Trigger>
  </Style.Triggers>
</Style></Border.Style></Border>)";

// Writes IsMouseOver on the current layer, as input handling would, so that a test can turn
// mouse-over conditions on and off; passing false writes a false value and does not clear the
// layer.
void hover(const ElementPtr& e, bool over) {
    Element::set_value(e, ids().ui_element_is_mouse_over, layer::current, Value::boolean(over));
}

// at_layer reads a single layer, and the text "none" means nothing is set there. After the trigger
// turns off, its layer is empty again, so the effective Tag falls back to the style setter's
// "normal".
TEST_F(Triggers, AMouseOverTriggerSetsItsLayerAndGivesTheSetterValueBack) {
    const ElementPtr border = view(hot_border);
    EXPECT_EQ(text_of(border, ids().framework_element_tag), "normal");
    hover(border, true);
    EXPECT_EQ(at_layer(border, ids().framework_element_tag, layer::style_trigger), "hot");
    EXPECT_EQ(text_of(border, ids().framework_element_tag), "hot");
    hover(border, false);
    EXPECT_EQ(at_layer(border, ids().framework_element_tag, layer::style_trigger), "none");
    EXPECT_EQ(text_of(border, ids().framework_element_tag), "normal");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Both conditions hold after the two local writes, and the later trigger's "second" wins. Clearing
// Height turns only the second trigger off. The first trigger is still active, so it takes over
// Tag in that same pass, which is why the log ends with "first" and never shows an unset Tag.
TEST_F(Triggers, TheLaterOfTwoActiveTriggersWinsAndTheEarlierTakesOverInTheSamePass) {
    const ElementPtr border = view(R"(
<Border %ns%><Border.Style><Style>
  <Style.Triggers>
    <Trigger Property="Opacity" Value="0.5"><Setter Property="Tag" Value="first"/></Trigger>
    <Trigger Property="Height" Value="5"><Setter Property="Tag" Value="second"/></Trigger>
  </Style.Triggers>
</Style></Border.Style></Border>)");
    // The log records Tag's changes in order, which is how the test shows the value goes straight
    // from "second" to "first".
    ChangeLog log;
    log.watch(border, ids().framework_element_tag, "Tag");
    Element::set_value(border, ids().ui_element_opacity, layer::local, Value::number(0.5));
    Element::set_value(border, ids().framework_element_height, layer::local, Value::number(5));
    // The count starts after both conditions hold, so it measures only the clear and the trigger
    // pass it causes.
    const std::uint64_t before = tree::value_writes();
    Element::clear_value(border, ids().framework_element_height, layer::local);
    // The Height cleared and one write of the first trigger's value: Tag
    // never falls back in between.
    EXPECT_EQ(tree::value_writes() - before, 2u);
    EXPECT_EQ(log.entries, (Texts{"Tag=first", "Tag=second", "Tag=first"}));
}

// Setters without TargetName write the templated control on the template-trigger layer. Setters
// with TargetName write the named part on the part-trigger layer. One Setter of the first trigger
// has each kind, so a single hover checks both layers.
TEST_F(Triggers, TemplateTriggersWriteTheControlAtLayerTwoAndNamedPartsAtLayerFive) {
    const ElementPtr button = view(R"(
<Button %ns%><Button.Template><ControlTemplate TargetType="Button">
  <Border x:Name="Part"/>
  <ControlTemplate.Triggers>
    <Trigger Property="IsMouseOver" Value="True">
      <Setter TargetName="Part" Property="Tag" Value="part"/>
      <Setter Property="Tag" Value="self"/>
    </Trigger>
    <Trigger SourceName="Part" Property="Width" Value="9"><Setter Property="Height" Value="2"/></Trigger>
  </ControlTemplate.Triggers>
</ControlTemplate></Button.Template></Button>)");
    // The name is looked up from the button, so it finds the template's element.
    const ElementPtr part = Element::lookup_name(button, "Part");
    ASSERT_TRUE(part);
    hover(button, true);
    EXPECT_EQ(at_layer(part, ids().framework_element_tag, layer::part_trigger), "part");
    EXPECT_EQ(at_layer(button, ids().framework_element_tag, layer::template_trigger), "self");
    // A condition on a named part watches the part.
    Element::set_value(part, ids().framework_element_width, layer::local, Value::number(9));
    EXPECT_EQ(at_layer(button, ids().framework_element_height, layer::template_trigger), "2");
    // Turning the hover off clears both of the first trigger's targets. Width on the part is still
    // 9, and no assertion is made on the button's Height here.
    hover(button, false);
    EXPECT_EQ(at_layer(part, ids().framework_element_tag, layer::part_trigger), "none");
    EXPECT_EQ(at_layer(button, ids().framework_element_tag, layer::template_trigger), "none");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

// Each row gives the actual value, the expected value and whether match_condition holds for them.
// Expected text is converted according to the actual value's kind. An int32 accepts "+3" but not
// "3.0". A number compares 0.5 with "0.50" numerically. NaN matches nothing, not even "NaN".
// Enumerations are matched by name, and an unset Value matches blank text.
TEST(TriggerConditions, MatchingFollowsTheKindOfTheActualValue) {
    struct Case {
        Value actual;
        Value expected;
        bool holds;
    };
    // make_text builds markup text, which is trimmed before matching; Value::string is a bound
    // string, which is compared as it stands.
    const auto text = [](std::string_view t) { return Value::text(make_text(t)); };
    const EnumValue visible{EnumType::Visibility, 0};
    const Case cases[] = {
        // Markup text of a data condition is trimmed; the bound string is not.
        {Value::int32(3), text(" 3 "), true},
        {Value::string("3"), text(" 3 "), true},
        {Value::string(" 3"), text(" 3 "), false},
        {Value::int32(3), text("+3"), true},
        {Value::int32(3), text("3.0"), false},
        {Value::int32(-9223372036854775807 - 1), text("-9223372036854775808"), true},
        {Value::int32(0), text("9223372036854775808"), false},
        {Value::number(0.5), text("0.50"), true},
        {Value::number(std::nan("")), text("NaN"), false},
        {Value::boolean(true), text("true"), true},
        {Value::boolean(true), text("False"), false},
        {Value::enumeration(visible), text("Visible"), true},
        {Value::enumeration(visible), text("Hidden"), false},
        {Value(), text("  "), true},
        {Value::null(), text("x"), false},
        // No Value: Unset or Null.
        {Value(), Value::null(), true},
        {Value::null(), Value::null(), true},
        {Value::string(""), Value::null(), false},
        // Typed expected values: equal, else a String of their text.
        {Value::number(2), Value::int32(2), true},
        {Value::string("Visible"), Value::enumeration(visible), true},
        {Value::string("visible"), Value::enumeration(visible), false},
    };
    // The message shows both values, so a failing row can be told apart from the rest of the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(apply::match_condition(c.actual, c.expected), c.holds)
            << c.actual.display() << " against " << c.expected.display();
}

// Data conditions with a stand-in for the bindings code: each expression
// reads the value the test gives its path and calls the trigger set back
// when the test changes it.
struct DataBinding : test::FakeBinding {
    // FakeBinding starts with no value (nullopt); instantiate below then sets the value from the
    // test's table.
    DataBinding(const ElementPtr& target, std::function<void()> changed)
        : FakeBinding(target, std::nullopt), changed_(std::move(changed)) {}
    // The trigger set passes its callback in as changed; this override forwards the binding's
    // notification to it.
    void notify_callback() override { changed_(); }
    std::function<void()> changed_;
};

// The state is static so that the plain function pointer installed as the hook can reach it. It
// outlives each test, so DataTriggers::SetUp clears it.
struct DataSources {
    static inline std::map<std::string, Value> values;
    static inline std::vector<std::pair<std::string, std::shared_ptr<DataBinding>>> made;

    // Dereferences the binding's path, so the binding must have one. values[] inserts a default
    // Value for a path the test never set, so "Missing" starts as a default Value, which the table
    // above treats like Unset. Each expression is recorded with its path so that set can reach it
    // later.
    static std::shared_ptr<BindingExpression> instantiate(const std::shared_ptr<const Binding>& binding,
                                                          const ElementPtr& target, std::function<void()> changed) {
        auto expression = std::make_shared<DataBinding>(target, std::move(changed));
        expression->value = values[*binding->path];
        made.emplace_back(*binding->path, expression);
        return expression;
    }
    // Stores the value for expressions made later. Then, for every expression already made on that
    // path, it updates the value and reports the change through tree::on_binding_source_changed,
    // which is how the triggers get re-evaluated in these tests.
    static void set(const std::string& path, Value value) {
        values[path] = value;
        for (auto& [p, expression] : made)
            if (p == path) {
                expression->value = value;
                tree::on_binding_source_changed(expression);
            }
    }
};

class DataTriggers : public StylingTest {
protected:
    // The base SetUp runs first. The current hooks are then copied and only the binding factory is
    // replaced, so every other styling hook is kept.
    void SetUp() override {
        StylingTest::SetUp();
        DataSources::values.clear();
        DataSources::made.clear();
        StylingHooks hooks = apply::styling();
        hooks.instantiate_binding_callback = &DataSources::instantiate;
        apply::set_styling(hooks);
    }
};

TEST_F(DataTriggers, BoundValuesAreComparedWithTheMarkupText) {
    DataSources::values["Count"] = Value::int32(3);
    const ElementPtr border = view(R"(
<Border %ns%><Border.Style><Style>
  <Style.Triggers>
    <DataTrigger Binding="{Binding Count}" Value=" 3 "><Setter Property="Tag" Value="three"/></DataTrigger>
    <DataTrigger Binding="{Binding Missing}"><Setter Property="Width" Value="1"/></DataTrigger>
  </Style.Triggers>
</Style></Border.Style></Border>)");
    // One expression is made per DataTrigger, in markup order, so made[0] is the Count binding.
    ASSERT_EQ(DataSources::made.size(), 2u);
    EXPECT_TRUE(DataSources::made[0].second->attached);
    EXPECT_EQ(text_of(border, ids().framework_element_tag), "three");
    // Without Value: holds while the bound value is Unset or Null.
    EXPECT_EQ(Element::get_f64(border, ids().framework_element_width), 1.0);
    // The bound string " 3" is not trimmed, so it differs from the trimmed markup text "3" and the
    // trigger turns off. The plain "3" two lines below matches again.
    DataSources::set("Count", Value::string(" 3"));
    EXPECT_EQ(at_layer(border, ids().framework_element_tag, layer::style_trigger), "none");
    DataSources::set("Count", Value::string("3"));
    EXPECT_EQ(text_of(border, ids().framework_element_tag), "three");
    // Once Missing has a value, the DataTrigger without Value stops holding and its Width leaves
    // the trigger layer.
    DataSources::set("Missing", Value::string("here"));
    EXPECT_EQ(at_layer(border, ids().framework_element_width, layer::style_trigger), "none");
    // Undoing the style detaches the expressions.
    Element::set_value(border, ids().framework_element_style, layer::local, Value::null());
    EXPECT_FALSE(DataSources::made[0].second->attached);
    EXPECT_EQ(at_layer(border, ids().framework_element_tag, layer::style_trigger), "none");
}

TEST_F(Triggers, FaultyConditionsAreReportedAndMultiTriggersKeepTheRest) {
    // Every faulty trigger or entry is reported with its markup line. The only one kept is the
    // MultiTrigger, with its unconvertible condition removed; the other faulty triggers and the
    // stray Setter are dropped.
    const BuiltStyle built = build_style(R"(
<Style %ns% TargetType="Border">
  <Style.Triggers>
    <Trigger Property="Nonsense" Value="1"><Setter Property="Tag" Value="a"/></Trigger>
    <Trigger Value="1"><Setter Property="Tag" Value="b"/></Trigger>
    <MultiTrigger>
      <MultiTrigger.Conditions><Condition Property="Width" Value="wide"/></MultiTrigger.Conditions>
      <Setter Property="Tag" Value="never"/>
    </MultiTrigger>
    <Trigger SourceName="Part" Property="Width" Value="1"/>
    <DataTrigger Value="1"/>
    <DataTrigger Binding="{StaticResource Key}" Value="1"/>
    <EventTrigger RoutedEvent="Loaded"/>
    <Setter Property="Tag" Value="c"/>
  </Style.Triggers>
</Style>)");
    const auto& style = built.style;
    ASSERT_TRUE(style);
    EXPECT_EQ(built.diagnostics,
              (Texts{"line 4: unknown property Nonsense on Border", "line 5: trigger condition without Property",
                     "line 7: cannot convert \"wide\" to length", "line 10: TargetName Part not found in the template",
                     "line 11: DataTrigger without Binding", "line 12: Binding must be a binding",
                     "line 14: unexpected Setter in triggers"}));
    // The MultiTrigger is kept without conditions and is never active.
    ASSERT_EQ(style->triggers.size(), 1u);
    // A MultiTrigger with no conditions left is never active, as the "none" on the trigger layer
    // below confirms.
    EXPECT_TRUE(style->triggers[0].conditions.empty());
    // The element is created directly instead of through view, and the style is set as a local
    // value.
    const ElementPtr border = Element::create(test::type("Border"));
    Element::set_value(border, ids().framework_element_style, layer::local, Value::style(style));
    EXPECT_EQ(at_layer(border, ids().framework_element_tag, layer::style_trigger), "none");
}

// The setter gives Tag "A". The first trigger then sets "B", which turns it off and turns the
// second trigger on, which sets "A" again. The cycle is cut after 9 passes with a single
// diagnostic. The third trigger is independent of the cycle.
TEST_F(Triggers, TriggersThatKeepSwitchingEachOtherStopAfterNinePassesAndKeepWorking) {
    const ElementPtr border = view(R"(
<Border %ns%><Border.Style><Style>
  <Setter Property="Tag" Value="A"/>
  <Style.Triggers>
    <Trigger Property="Tag" Value="A"><Setter Property="Tag" Value="B"/></Trigger>
    <Trigger Property="Tag" Value="B"><Setter Property="Tag" Value="A"/></Trigger>
    <Trigger Property="IsMouseOver" Value="True"><Setter Property="Width" Value="4"/></Trigger>
  </Style.Triggers>
</Style></Border.Style></Border>)");
    const Texts diagnostics = taken_diagnostics();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "line 2: triggers of Border kept changing their own conditions; stopped after 9 passes");
    // The set still answers other changes (which start the cycle anew).
    ChangeLog log;
    log.watch(border, ids().framework_element_tag, "Tag");
    // Hovering re-evaluates the set. The mouse-over trigger applies its Width, and the A/B cycle
    // runs again: 9 logged Tag changes and one more diagnostic.
    hover(border, true);
    EXPECT_EQ(Element::get_f64(border, ids().framework_element_width), 4.0);
    EXPECT_EQ(log.entries.size(), 9u);
    EXPECT_EQ(taken_diagnostics().size(), 1u);
    // And undoing it leaves nothing of its values.
    Element::set_value(border, ids().framework_element_style, layer::local, Value::null());
    EXPECT_EQ(at_layer(border, ids().framework_element_tag, layer::style_trigger), "none");
    EXPECT_EQ(at_layer(border, ids().framework_element_width, layer::style_trigger), "none");
    // After the style is undone, only the log's own subscription remains, so every subscription
    // the trigger set made has been removed.
    EXPECT_EQ(Element::subscription_count(border), 1u);  // the log's
}

TEST_F(Triggers, UndoingAStyleClearsTheTriggerValuesBeforeTheSetterValues) {
    const ElementPtr border = view(hot_border);
    hover(border, true);
    ChangeLog log;
    log.watch(border, ids().framework_element_tag, "Tag");
    // The log shows "normal" first, because the trigger layer is cleared before the setter layer.
    // In the other order, Tag would go from "hot" to Null without ever showing "normal".
    Element::set_value(border, ids().framework_element_style, layer::local, Value::null());
    EXPECT_EQ(log.entries, (Texts{"Tag=normal", "Tag=Null"}));
    // The undone set no longer watches IsMouseOver.
    hover(border, false);
    hover(border, true);
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(Triggers, AConditionOnAPartThatIsNotThereYetIsLookedUpAgainAtEveryEvaluation) {
    // The menu of a part named so is kept as markup until it is first used.
    apply::keep_context_menu_markup("LazyMenuHolderOfTheTriggerTest");
    const ElementPtr button = view(R"(
<Button %ns%><Button.Template><ControlTemplate TargetType="Button">
  <Border x:Name="LazyMenuHolderOfTheTriggerTest">
    <Border.ContextMenu><ContextMenu x:Name="Menu"/></Border.ContextMenu>
  </Border>
  <ControlTemplate.Triggers>
    <MultiTrigger>
      <MultiTrigger.Conditions>
        <Condition SourceName="Menu" Property="Tag" Value="open"/>
        <Condition Property="IsMouseOver" Value="True"/>
      </MultiTrigger.Conditions>
      <Setter Property="Width" Value="3"/>
    </MultiTrigger>
  </ControlTemplate.Triggers>
</ControlTemplate></Button.Template></Button>)");
    // At this point the condition on Menu cannot find its source, so the MultiTrigger cannot hold
    // even while the mouse is over the button.
    ASSERT_FALSE(Element::lookup_name(button, "Menu"));
    hover(button, true);
    EXPECT_EQ(at_layer(button, ids().framework_element_width, layer::template_trigger), "none");
    // The menu is built the way the popup code builds it.
    const ElementPtr holder = Element::lookup_name(button, "LazyMenuHolderOfTheTriggerTest");
    const auto markup = Element::attachment<ContextMenuMarkup>(holder);
    ASSERT_TRUE(markup);
    // The context gives the button as both owner and templated parent, and uses the layer stored
    // with the markup, as the popup code does.
    const ElementPtr menu = apply::build_owned_element(
        markup->node, holder, ApplyContext{button, button, nullptr, markup->layer});
    Element::set_value(menu, ids().framework_element_tag, layer::local, Value::string("open"));
    // No subscription watches the menu: nothing happens until another condition changes.
    EXPECT_EQ(at_layer(button, ids().framework_element_width, layer::template_trigger), "none");
    // A hover off and on makes the set evaluate again. This time the lookup finds Menu with Tag
    // "open", both conditions hold, and Width becomes 3.
    hover(button, false);
    hover(button, true);
    EXPECT_EQ(at_layer(button, ids().framework_element_width, layer::template_trigger), "3");
}

TEST_F(Triggers, OneTriggerFlipWritesOnlyTheTriggersSetters) {
    const ElementPtr button = view(R"(
<Button %ns%><Button.Style><Style>
  <Setter Property="Tag" Value="normal"/><Setter Property="Width" Value="1"/><Setter Property="Height" Value="2"/>
  <Setter Property="Opacity" Value="1"/><Setter Property="Margin" Value="1"/><Setter Property="Padding" Value="1"/>
  <Style.Triggers>
    <Trigger Property="IsMouseOver" Value="True">
      <Setter Property="Tag" Value="hot"/><Setter Property="Opacity" Value="0.5"/>
    </Trigger>
  </Style.Triggers>
</Style></Button.Style></Button>)");
    std::uint64_t before = tree::value_writes();
    hover(button, true);
    // The four setters the trigger does not touch (Width, Height, Margin, Padding) are not written
    // again, in either direction.
    EXPECT_EQ(tree::value_writes() - before, 3u);  // IsMouseOver and the two setters
    before = tree::value_writes();
    hover(button, false);
    EXPECT_EQ(tree::value_writes() - before, 3u);
}

// A theme style whose trigger sets a property that one of its setters sets
// too, on the same layer: when the trigger turns off, the setter's value
// comes back.
TEST_F(Triggers, AThemeTriggerGivesTheThemeSettersValueBackWhenItTurnsOff) {
    // The MenuItem style lives in the theme, so both its setters and its trigger write the
    // theme-style layer, and they overlap on Template and Tag.
    set_theme(R"(<ResourceDictionary %ns%>
  <ControlTemplate x:Key="Leaf" TargetType="MenuItem"><Border x:Name="LeafRoot"/></ControlTemplate>
  <ControlTemplate x:Key="Branch" TargetType="MenuItem"><StackPanel x:Name="BranchRoot"/></ControlTemplate>
  <Style TargetType="MenuItem">
    <Setter Property="Template" Value="{StaticResource Leaf}"/>
    <Setter Property="Tag" Value="leaf"/>
    <Style.Triggers>
      <Trigger Property="HasItems" Value="True">
        <Setter Property="Template" Value="{StaticResource Branch}"/>
        <Setter Property="Tag" Value="branch"/>
      </Trigger>
    </Style.Triggers>
  </Style>
</ResourceDictionary>)");
    const ElementPtr item = view(R"(<MenuItem %ns%/>)");
    // With no items, the setter's Leaf template is applied.
    EXPECT_TRUE(Element::lookup_name(item, "LeafRoot"));
    // A non-empty Items makes HasItems true, so the trigger swaps in the Branch template and sets
    // the Tag "branch".
    Element::set_value(item, ids().items_control_items, layer::local, Value::array({Value::string("child")}));
    EXPECT_EQ(text_of(item, ids().framework_element_tag), "branch");
    EXPECT_EQ(xaml::test::type_names(Element::children(item)), "StackPanel");
    // The item loses its items: it gets its leaf template back.
    Element::set_value(item, ids().items_control_items, layer::local, Value::array(ValueList{}));
    EXPECT_EQ(text_of(item, ids().framework_element_tag), "leaf");
    EXPECT_EQ(xaml::test::type_names(Element::children(item)), "Border");
    EXPECT_TRUE(Element::get_value(item, ids().control_template).shared_template());
    // Without the theme style the values go.
    Element::set_value(item, ids().framework_element_overrides_default_style, layer::local, Value::boolean(true));
    EXPECT_EQ(at_layer(item, ids().framework_element_tag, layer::theme_style), "none");
    EXPECT_EQ(Element::child_count(item), 0u);
}

}  // namespace
