// Templates and presenters: control templates with TemplateBinding,
// element identities kept and rebuilt, presenters showing content as
// elements, templates or text, the text view of a TextBox, and the
// triggers of data templates instantiated again under one host.
#include "xaml/styling/templates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "styling_support.h"
#include "xaml/controls/text_box.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/item_containers.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Texts = std::vector<std::string>;

using Templates = StylingTest;

TEST_F(Templates, AControlTemplateFollowsTheControlThroughTemplateBinding) {
    const ElementPtr button = view(R"(
<Button %ns% Tag="first"><Button.Template><ControlTemplate TargetType="Button">
  <Border x:Name="Chrome" Tag="{TemplateBinding Tag}"/>
</ControlTemplate></Button.Template></Button>)");
    const ElementPtr chrome = Element::lookup_name(button, "Chrome");
    ASSERT_TRUE(chrome);
    // Chrome is the template's root: it is a direct child of the button, and the button is also
    // its templated parent.
    EXPECT_EQ(Element::parent(chrome), button);
    EXPECT_EQ(Element::templated_parent(chrome), button);
    // The template layer holds the TemplateBinding as an expression, not a copied string, which is
    // why Tag follows the control's later change.
    EXPECT_EQ(at_layer(chrome, ids().framework_element_tag, layer::template_value), "kind 30");
    EXPECT_EQ(text_of(chrome, ids().framework_element_tag), "first");
    // Changing the control's local Tag flows through the TemplateBinding to Chrome.
    Element::set_value(button, ids().framework_element_tag, layer::local, Value::string("second"));
    EXPECT_EQ(text_of(chrome, ids().framework_element_tag), "second");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(Templates, TheSameTemplateKeepsItsElementsAndAnotherRebuildsThem) {
    // Two records of the same markup.
    std::string templates;
    // Keys A and B get identical markup, so only the identity of the template record can tell them
    // apart.
    for (const char* key : {"A", "B"})
        templates += fmt::format(R"(
    <ControlTemplate x:Key="{}" TargetType="Button">
      <Border x:Name="Chrome"/>
      <ControlTemplate.Triggers>
        <Trigger Property="IsMouseOver" Value="True"><Setter TargetName="Chrome" Property="Tag" Value="hot"/></Trigger>
      </ControlTemplate.Triggers>
    </ControlTemplate>)",
                                 key);
    const ElementPtr root = view("<StackPanel %ns%><StackPanel.Resources>" + templates +
                                 "</StackPanel.Resources><Button Template=\"{StaticResource A}\"/></StackPanel>");
    const ElementPtr button = first_of(root, "Button");
    // The counter is shared with the handler, which is added after the view was applied, so it
    // counts only the template applications that happen from here on.
    auto applied = std::make_shared<int>(0);
    Element::add_handler(button, "TemplateApplied", [applied](const ElementPtr&, EventArgs&) { ++*applied; });
    const ElementPtr chrome = Element::lookup_name(button, "Chrome");
    // This is the subscription count before any re-application; each later step must leave it
    // unchanged.
    const std::size_t subscriptions = Element::subscription_count(button);
    // The same record again, by another layer and by the step itself.
    Element::set_value(button, ids().control_template, layer::current,
                       *Element::find_resource(root, ResourceKey::from_name("A")));
    // Setting A at another layer and calling apply_template directly both meet the record the
    // button already has. Chrome stays the same element, no subscription is added and
    // TemplateApplied is not raised.
    apply::apply_template(button);
    EXPECT_EQ(Element::lookup_name(button, "Chrome"), chrome);
    EXPECT_EQ(Element::subscription_count(button), subscriptions);
    EXPECT_EQ(*applied, 0);
    // Another record with the same markup.
    Element::set_value(button, ids().control_template, layer::current,
                       *Element::find_resource(root, ResourceKey::from_name("B")));
    // Switching to B, which has the same markup but is a different record, builds a new Chrome,
    // detaches the old one and raises TemplateApplied once.
    const ElementPtr rebuilt = Element::lookup_name(button, "Chrome");
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, chrome);
    EXPECT_FALSE(Element::parent(chrome));
    EXPECT_EQ(*applied, 1);
    EXPECT_EQ(Element::subscription_count(button), subscriptions);
    // B's trigger targets only the rebuilt Chrome; the detached Chrome keeps its unset Tag, shown
    // as Null.
    Element::set_value(button, ids().ui_element_is_mouse_over, layer::current, Value::boolean(true));
    EXPECT_EQ(text_of(rebuilt, ids().framework_element_tag), "hot");
    EXPECT_EQ(text_of(chrome, ids().framework_element_tag), "Null");
}

TEST_F(Templates, ADataTemplateAsControlTemplateRemovesTheTreeAndBuildsNothing) {
    const ElementPtr button = view(R"(
<Button %ns%><Button.Template><ControlTemplate><Border/></ControlTemplate></Button.Template></Button>)");
    ASSERT_EQ(type_names(Element::children(button)), "Border");
    // The DataTemplate is built outside the view and set as the button's control template. Its
    // kind does not fit, so the old tree is removed and nothing is built; the diagnostics of
    // building it are not checked.
    const NodePtr data = parse_view(R"(<DataTemplate %ns%><Border/></DataTemplate>)");
    std::vector<Diagnostic> diagnostics;
    Element::set_value(button, ids().control_template, layer::local,
                       Value::framework_template(style::template_from_node(data, ApplicationResolver(), diagnostics)));
    EXPECT_EQ(Element::child_count(button), 0u);
}

TEST_F(Templates, EventsConnectInDataTemplatesOfTheViewButNotInControlTemplates) {
    const NodePtr node = parse_view(R"(
<StackPanel %ns%>
  <Button><Button.Template><ControlTemplate><Border x:Name="InControl" MouseDown="Control_OnDown"/></ControlTemplate></Button.Template></Button>
  <ContentPresenter Content="data">
    <ContentPresenter.ContentTemplate>
      <DataTemplate><Button x:Name="InData" Click="Data_OnClick"/></DataTemplate>
    </ContentPresenter.ContentTemplate>
  </ContentPresenter>
</StackPanel>)");
    const auto connector = std::make_shared<RecordingConnector>();
    const ElementPtr root = apply_view(node, connector);
    // Only the Click inside the data template is connected; the MouseDown inside the control
    // template never reaches the connector.
    EXPECT_EQ(connector->calls, Texts{"InData.Click=Data_OnClick"});
    EXPECT_EQ(taken_diagnostics(), Texts{});
    const ElementPtr presenter = first_of(root, "ContentPresenter");
    // The presenter's first child is the data template's Button, which has the presenter as its
    // templated parent and the content string as its DataContext.
    const ElementPtr shown = Element::children(presenter).at(0);
    EXPECT_EQ(Element::templated_parent(shown), presenter);
    EXPECT_EQ(text_of(shown, ids().framework_element_data_context), "data");
}

TEST_F(Templates, AHeaderPresenterShowsTheHeaderThroughTheHeaderTemplate) {
    const ElementPtr box = view(R"(
<GroupBox %ns% Header="Title" Content="Body">
  <GroupBox.HeaderTemplate><DataTemplate><Border x:Name="HeaderRoot"/></DataTemplate></GroupBox.HeaderTemplate>
  <GroupBox.Template><ControlTemplate TargetType="GroupBox">
    <StackPanel>
      <ContentPresenter x:Name="H" ContentSource="Header"/>
      <ContentPresenter x:Name="C"/>
      <ContentPresenter x:Name="Own" Content="own"/>
    </StackPanel>
  </ControlTemplate></GroupBox.Template>
</GroupBox>)");
    // H has ContentSource Header, so it shows the Header through the HeaderTemplate: the Border
    // root gets "Title" as its DataContext.
    const ElementPtr header = Element::children(Element::lookup_name(box, "H")).at(0);
    EXPECT_EQ(type_names({header}), "Border");
    EXPECT_EQ(text_of(header, ids().framework_element_data_context), "Title");
    // C names no source and no template, so it shows the Content, and the text becomes a
    // TextBlock.
    const ElementPtr content = Element::children(Element::lookup_name(box, "C")).at(0);
    EXPECT_EQ(text_of(content, ids().text_block_text), "Body");
    // Content given in the template's markup wins over the control's.
    const ElementPtr own = Element::children(Element::lookup_name(box, "Own")).at(0);
    // Own's "own" is set in the template markup and is not replaced by the GroupBox's Content.
    EXPECT_EQ(text_of(own, ids().text_block_text), "own");
}

TEST_F(Templates, ElementContentMovesIntoThePresenterAndLeavesItWhole) {
    const ElementPtr control = view(R"(
<ContentControl %ns%>
  <ContentControl.Template><ControlTemplate><ContentPresenter x:Name="P"/></ControlTemplate></ContentControl.Template>
  <Border x:Name="Body" Tag="kept"><TextBlock/></Border>
</ContentControl>)");
    const ElementPtr presenter = Element::lookup_name(control, "P");
    // Body is the control's Content, and the presenter hosts it as its child.
    const ElementPtr body = Element::get_value(control, ids().content_control_content).as_element();
    ASSERT_TRUE(body);
    EXPECT_EQ(Element::parent(body), presenter);
    EXPECT_TRUE(body->hosted());
    // Replacing Content with text detaches Body from the presenter but leaves it whole: its Tag is
    // kept and its TextBlock is still inside.
    Element::set_value(control, ids().content_control_content, layer::local, Value::string("text"));
    EXPECT_FALSE(Element::parent(body));
    EXPECT_EQ(text_of(body, ids().framework_element_tag), "kept");
    EXPECT_EQ(Element::child_count(body), 1u);
    // The presenter now shows the text through a new TextBlock.
    EXPECT_EQ(type_names(Element::children(presenter)), "TextBlock");
}

// Content that is the presenter, or an element the presenter lies in, cannot
// be shown inside it: the presenter refuses it before taking anything away,
// the tree stays whole, and a diagnostic names the control's markup.
TEST_F(Templates, ContentHoldingItsPresenterIsRefusedAndTheTreeStays) {
    // The binding hooks are installed so that the three Binding contents in this markup resolve to
    // elements.
    binding::install_hooks();
    // With a path given to apply_view, each diagnostic is prefixed with that path and the markup
    // line.
    const ElementPtr root = apply_view(parse_view(R"(<StackPanel %ns%>
  <StackPanel.Resources>
    <Style TargetType="ContentControl"><Setter Property="Template"><Setter.Value>
      <ControlTemplate TargetType="ContentControl"><Border><ContentPresenter/></Border></ControlTemplate>
    </Setter.Value></Setter></Style>
  </StackPanel.Resources>
  <ContentControl x:Name="Outer">
    <ContentControl x:Name="Inner" Content="{Binding ElementName=Outer}"/>
  </ContentControl>
  <ContentControl x:Name="Self" Content="{Binding RelativeSource={RelativeSource Self}}"/>
  <ContentPresenter x:Name="Presenter" Content="{Binding RelativeSource={RelativeSource Self}}"/>
  <Border x:Name="After"/>
</StackPanel>)",
                                                  "C:\\views\\cycle.xaml"));
    // Inner's content is Outer, which contains Inner; Self and Presenter are each given themselves
    // as content. All three are refused.
    EXPECT_EQ(taken_diagnostics(),
              (Texts{"C:\\views\\cycle.xaml:8: content ContentControl#Outer not shown in ContentControl#Inner: it is "
                     "that element or contains it",
                     "C:\\views\\cycle.xaml:10: content ContentControl#Self not shown in ContentControl#Self: it is "
                     "that element or contains it",
                     "C:\\views\\cycle.xaml:11: content ContentPresenter#Presenter not shown in "
                     "ContentPresenter#Presenter: it is that element or contains it"}));
    // Nothing left the tree.
    EXPECT_EQ(type_names(Element::children(root)), "ContentControl,ContentControl,ContentPresenter,Border");
    const ElementPtr outer = by_name(root, "Outer");
    const ElementPtr inner = by_name(root, "Inner");
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(Element::parent(outer), root);
    // Outer still owns Inner after the refusal, so nothing was moved.
    EXPECT_TRUE(Element::is_owner_or_self(outer, inner));
    const ElementPtr inner_presenter = first_of(inner, "ContentPresenter");
    ASSERT_TRUE(inner_presenter);
    // The refused presenters stay empty instead of holding a partial tree.
    EXPECT_EQ(Element::child_count(inner_presenter), 0u);
    EXPECT_EQ(Element::child_count(by_name(root, "Presenter")), 0u);
    // The presenter still shows content that fits.
    Element::set_value(inner, ids().content_control_content, layer::local, Value::string("fits"));
    EXPECT_EQ(type_names(Element::children(inner_presenter)), "TextBlock");
    EXPECT_EQ(taken_diagnostics(), Texts{});
}

TEST_F(Templates, TextContentIsShownByATextBlockOrAnAccessText) {
    // RecognizesAccessKey is true and the text holds an underscore, so an AccessText shows it with
    // the text unchanged.
    const ElementPtr presenter = view(R"(<ContentPresenter %ns% RecognizesAccessKey="True" Content="_File"/>)");
    ElementPtr shown = Element::children(presenter).at(0);
    EXPECT_EQ(type_names({shown}), "AccessText");
    EXPECT_EQ(text_of(shown, ids().access_text_text), "_File");
    // "File" without an underscore is shown by a plain TextBlock, and no local DataContext is set
    // on it.
    Element::set_value(presenter, ids().content_presenter_content, layer::local, Value::string("File"));
    shown = Element::children(presenter).at(0);
    EXPECT_EQ(type_names({shown}), "TextBlock");
    EXPECT_EQ(text_of(shown, ids().text_block_text), "File");
    EXPECT_EQ(at_layer(shown, ids().framework_element_data_context, layer::local), "none");
    // Non-text content such as 5 is shown as "5" and also becomes the TextBlock's DataContext.
    Element::set_value(presenter, ids().content_presenter_content, layer::local, Value::int32(5));
    shown = Element::children(presenter).at(0);
    EXPECT_EQ(text_of(shown, ids().text_block_text), "5");
    EXPECT_EQ(text_of(shown, ids().framework_element_data_context), "5");
    // Null content leaves the presenter with no child.
    Element::set_value(presenter, ids().content_presenter_content, layer::local, Value::null());
    EXPECT_EQ(Element::child_count(presenter), 0u);
}

// A and B have identical markup with a PART_ContentHost; the TextBox starts with A.
constexpr std::string_view text_box_view = R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <ControlTemplate x:Key="A" TargetType="TextBox"><ContentControl x:Name="PART_ContentHost"/></ControlTemplate>
    <ControlTemplate x:Key="B" TargetType="TextBox"><ContentControl x:Name="PART_ContentHost"/></ControlTemplate>
  </StackPanel.Resources>
  <TextBox Text="one" TextAlignment="Right" Template="{StaticResource A}"/>
</StackPanel>)";

// The text boxes' view updates of the controls.
void install_text_views() {
    // Copies the current hooks and replaces only update_text_view, so the other installed hooks
    // are kept.
    reactions::Hooks h = reactions::hooks();
    h.update_text_view = &controls::TextBox::update_view;
    reactions::set_hooks(h);
}

// TextBoxState holds the text element weakly; the result is null when there is no state or the
// element no longer exists.
ElementPtr text_view_of(const ElementPtr& text_box) {
    const auto state = Element::attachment<TextBoxState>(text_box);
    return state ? state->text_element.lock() : nullptr;
}

TEST_F(Templates, ATextBoxViewFollowsTheText) {
    install_text_views();
    const ElementPtr root = view(text_box_view);
    const ElementPtr text_box = first_of(root, "TextBox");
    const ElementPtr text = text_view_of(text_box);
    ASSERT_TRUE(text);
    const ElementPtr host = Element::lookup_name(text_box, "PART_ContentHost");
    // The host's Content is the element that holds the text view, so the TextBlock sits one level
    // inside that content.
    EXPECT_EQ(Element::get_value(host, ids().content_control_content).as_element(), Element::parent(text));
    EXPECT_EQ(text_of(text, ids().text_block_text), "one");
    // TextAlignment is copied from the TextBox onto the view's TextBlock.
    EXPECT_EQ(text_of(text, ids().text_block_text_alignment), "TextAlignment.Right");
    // A change to Text at the current layer reaches the view as well.
    Element::set_value(text_box, ids().text_box_text, layer::current, Value::string("typed"));
    EXPECT_EQ(text_of(text, ids().text_block_text), "typed");
}

TEST_F(Templates, ATextBoxKeepsOneViewSubscriptionAndDropsItWithItsTemplate) {
    install_text_views();
    const ElementPtr root = view(text_box_view);
    const ElementPtr text_box = first_of(root, "TextBox");
    // This count includes the single subscription that keeps the view in step with the TextBox.
    const std::size_t with_view = Element::subscription_count(text_box);
    const Value a = *Element::find_resource(root, ResourceKey::from_name("A"));
    const Value b = *Element::find_resource(root, ResourceKey::from_name("B"));
    // i % 2 picks B for even i and A for odd i: B, A, B, A, B. Each switch rebuilds the template,
    // yet the count stays the same.
    for (int i = 0; i < 5; ++i) {
        Element::set_value(text_box, ids().control_template, layer::local, i % 2 ? a : b);
        EXPECT_EQ(Element::subscription_count(text_box), with_view);
    }
    const ElementPtr text = text_view_of(text_box);
    // Clearing the template drops exactly one subscription and the text view. The old TextBlock
    // then keeps "one" after Text changes.
    Element::set_value(text_box, ids().control_template, layer::local, Value::null());
    EXPECT_EQ(Element::subscription_count(text_box), with_view - 1);
    EXPECT_FALSE(text_view_of(text_box));
    Element::set_value(text_box, ids().text_box_text, layer::local, Value::string("later"));
    EXPECT_EQ(text_of(text, ids().text_block_text), "one");
}

// A data template whose trigger sets the host's Width, instantiated under
// the same presenter again.
TEST_F(Templates, TheTriggersOfAReplacedDataTemplateInstanceAreUndone) {
    const ElementPtr root = view(R"(
<StackPanel %ns%>
  <StackPanel.Resources>
    <DataTemplate x:Key="Wide">
      <Border/>
      <DataTemplate.Triggers><Trigger Property="Tag" Value="on"><Setter Property="Width" Value="5"/></Trigger></DataTemplate.Triggers>
    </DataTemplate>
    <DataTemplate x:Key="Tall">
      <Border/>
      <DataTemplate.Triggers><Trigger Property="Tag" Value="on"><Setter Property="Height" Value="6"/></Trigger></DataTemplate.Triggers>
    </DataTemplate>
    <DataTemplate x:Key="Plain"><Border/></DataTemplate>
  </StackPanel.Resources>
  <ContentPresenter Tag="on" Content="x" ContentTemplate="{StaticResource Wide}"/>
</StackPanel>)");
    const ElementPtr presenter = first_of(root, "ContentPresenter");
    // The presenter's Tag is "on", so Wide's trigger writes Width 5 on the presenter's
    // template_trigger layer.
    EXPECT_EQ(at_layer(presenter, ids().framework_element_width, layer::template_trigger), "5");
    const std::size_t subscriptions = Element::subscription_count(presenter);
    // Switching to Tall undoes Wide's Width and applies Height 6, with the subscription count
    // unchanged.
    Element::set_value(presenter, ids().content_presenter_content_template, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("Tall")));
    EXPECT_EQ(at_layer(presenter, ids().framework_element_width, layer::template_trigger), "none");
    EXPECT_EQ(at_layer(presenter, ids().framework_element_height, layer::template_trigger), "6");
    EXPECT_EQ(Element::subscription_count(presenter), subscriptions);
    // Plain has no triggers, so Height is undone and one subscription fewer remains.
    Element::set_value(presenter, ids().content_presenter_content_template, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("Plain")));
    EXPECT_EQ(at_layer(presenter, ids().framework_element_height, layer::template_trigger), "none");
    EXPECT_EQ(Element::subscription_count(presenter), subscriptions - 1);
    // Text content takes the instance down with its triggers too.
    Element::set_value(presenter, ids().content_presenter_content_template, layer::local,
                       *Element::find_resource(root, ResourceKey::from_name("Wide")));
    EXPECT_EQ(at_layer(presenter, ids().framework_element_width, layer::template_trigger), "5");
    // Clearing ContentTemplate shows the text "x" through a TextBlock and removes Wide's Width
    // along with the instance.
    Element::clear_value(presenter, ids().content_presenter_content_template, layer::local);
    EXPECT_EQ(at_layer(presenter, ids().framework_element_width, layer::template_trigger), "none");
    EXPECT_EQ(type_names(Element::children(presenter)), "TextBlock");
}

TEST_F(Templates, ATemplateWithTwoRootsKeepsTheFirst) {
    const NodePtr node = parse_view(R"(
<ControlTemplate %ns%>
  <Border/>
  <TextBlock/>
</ControlTemplate>)");
    std::vector<Diagnostic> diagnostics;
    // A second root element is reported and dropped; the template keeps the Border and is of
    // Control kind.
    const auto templ = style::template_from_node(node, ApplicationResolver(), diagnostics);
    EXPECT_EQ(xaml::test::displays(diagnostics), Texts{"line 2: a template can only have one root element"});
    ASSERT_TRUE(templ->visual_tree);
    EXPECT_EQ(templ->visual_tree->type, test::type("Border"));
    EXPECT_EQ(templ->kind, FrameworkTemplateKind::Control);
}

}  // namespace
