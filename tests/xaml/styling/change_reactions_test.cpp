// The engine's reactions to property changes: HasContent, owned tooltips
// and menus, posted popup changes, re-applied styles and templates, and
// the place where the controls' own reactions come first.
#include "xaml/styling/change_reactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "styling_support.h"
#include "xaml/styling/templates.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

using ChangeReactions = StylingTest;

// Setting "a" raises HasContent from false to true, and that entry is logged before Content=a;
// setting "b" leaves HasContent true, so only Content=b is logged; setting null logs
// HasContent=false before Content=Null.
TEST_F(ChangeReactions, ContentDecidesHasContentBeforeContentsSubscribersHearOfIt) {
    const ElementPtr control = view(R"(<ContentControl %ns%/>)");
    const PropertyId has_content = test::prop("ContentControl", "HasContent");
    ChangeLog log;
    log.watch(control, ids().content_control_content, "Content");
    log.watch(control, has_content, "HasContent");
    Element::set_value(control, ids().content_control_content, layer::local, Value::string("a"));
    Element::set_value(control, ids().content_control_content, layer::local, Value::string("b"));
    Element::set_value(control, ids().content_control_content, layer::local, Value::null());
    EXPECT_EQ(log.entries, (Texts{"HasContent=true", "Content=a", "Content=b", "HasContent=false", "Content=Null"}));
    // The engine writes HasContent into the local layer, so after the content is cleared that
    // layer holds "false".
    EXPECT_EQ(at_layer(control, has_content, layer::local), "false");
}

TEST_F(ChangeReactions, AToolTipElementJoinsItsOwnerAndResolvesThroughIt) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources><s:String x:Key="Tip">from the owner</s:String></StackPanel.Resources>
  <Border/>
</StackPanel>)");
    const ElementPtr border = first_of(root, "Border");
    const ElementPtr tip = Element::create(test::type("ToolTip"));
    // The content is a dynamic resource reference, and the tip has no owner yet. The key cannot be
    // found, so Content reads Null.
    Element::set_value(tip, ids().content_control_content, layer::local,
                       std::optional<StoredValue>(StoredValue::dynamic_resource(ResourceKey::from_name("Tip"))));
    EXPECT_EQ(text_of(tip, ids().content_control_content), "Null");
    // Assigning the tip as the Border's ToolTip makes the Border its logical parent. The pending
    // resource then resolves upward to the StackPanel's "Tip" entry.
    Element::set_value(border, ids().framework_element_tool_tip, layer::local, Value::from_element(tip));
    EXPECT_EQ(Element::logical_parent(tip), border);
    EXPECT_EQ(text_of(tip, ids().content_control_content), "from the owner");
}

TEST_F(ChangeReactions, PopupChangesRunLaterWithTheValueTheyWereMadeFor) {
    // It is static so that the captureless hook lambdas can reach it, and it is cleared because it
    // outlives each run.
    static Texts calls;
    calls.clear();
    // This copies the current hooks and replaces only the two popup callbacks.
    reactions::Hooks hooks = reactions::hooks();
    hooks.open_popup = [](const ElementPtr&) { calls.push_back("open"); };
    hooks.close_popup = [](const ElementPtr&) { calls.push_back("close"); };
    reactions::set_hooks(hooks);
    const ElementPtr popup = Element::create(test::type("Popup"));
    Element::set_value(popup, ids().popup_is_open, layer::local, Value::boolean(true));
    Element::set_value(popup, ids().popup_is_open, layer::local, Value::boolean(false));
    // IsOpen changes are posted to the dispatcher rather than acted on during set_value, so
    // nothing runs until the dispatcher is pumped.
    EXPECT_TRUE(calls.empty());
    run_dispatcher();
    // The first task finds IsOpen false and opens nothing.
    EXPECT_EQ(calls, Texts{"close"});
    // A single change to true with nothing after it yields exactly one open call on the next run.
    Element::set_value(popup, ids().popup_is_open, layer::local, Value::boolean(true));
    run_dispatcher();
    EXPECT_EQ(calls, (Texts{"close", "open"}));
}

TEST_F(ChangeReactions, StyleTemplateAndOverridesDefaultStyleApplyAnew) {
    set_theme(R"(<ResourceDictionary %ns%>
  <Style TargetType="Button"><Setter Property="Tag" Value="theme"/></Style>
</ResourceDictionary>)");
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <Style x:Key="S"><Setter Property="Width" Value="3"/></Style>
    <ControlTemplate x:Key="T"><Border/></ControlTemplate>
  </StackPanel.Resources>
  <Button/>
</StackPanel>)");
    const ElementPtr button = first_of(root, "Button");
    // Assigning Style locally applies its setters at once, so Width comes from style "S".
    Element::set_value(button, ids().framework_element_style, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("S")));
    EXPECT_EQ(Element::get_f64(button, ids().framework_element_width), 3.0);
    // applied_style reports the same shared style object that the Style property holds.
    EXPECT_EQ(Element::applied_style(button), Element::get_value(button, ids().framework_element_style).shared_style());
    // Setting Template rebuilds the button's children from the ControlTemplate, leaving the Border
    // as the only child.
    Element::set_value(button, ids().control_template, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("T")));
    EXPECT_EQ(type_names(Element::children(button)), "Border");
    // With OverridesDefaultStyle true, the theme's Button style is no longer applied, so its Tag
    // setter value "theme" is gone and Tag reads Null.
    Element::set_value(button, ids().framework_element_overrides_default_style, layer::local, Value::boolean(true));
    EXPECT_EQ(text_of(button, ids().framework_element_tag), "Null");
}

TEST_F(ChangeReactions, TheControlsReactionsRunFirst) {
    static Texts order;
    order.clear();
    reactions::Hooks hooks = reactions::hooks();
    // The hook records HasContent as the control-level reaction sees it, but only for Content
    // changes.
    hooks.control_reactions = [](const ElementPtr& e, PropertyId p) {
        if (p == ids().content_control_content)
            order.push_back(fmt::format("controls HasContent={}",
                                        text_of(e, test::prop("ContentControl", "HasContent"))));
    };
    reactions::set_hooks(hooks);
    const ElementPtr control = view(R"(<ContentControl %ns%/>)");
    Element::subscribe(control, SubscriptionFilter::one(ids().content_control_content), [](const ElementPtr& e, PropertyId) {
        order.push_back(fmt::format("subscriber HasContent={}", text_of(e, test::prop("ContentControl", "HasContent"))));
    });
    Element::set_value(control, ids().content_control_content, layer::local, Value::string("a"));
    // The control reaction still sees false, while the subscriber sees true. Control reactions
    // therefore run before the engine updates HasContent, and that update happens before
    // subscribers are notified.
    EXPECT_EQ(order, (Texts{"controls HasContent=false", "subscriber HasContent=true"}));
}

}  // namespace
