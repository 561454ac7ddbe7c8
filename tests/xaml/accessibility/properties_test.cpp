// What a client hears of each kind of element (names, values,
// descriptions, roles, states, shortcuts, default actions) and what the
// default action does.

#include "xaml/accessibility/properties.h"

#include <gtest/gtest.h>

#include "accessibility_support.h"
#include "support/message_loop.h"

namespace {

using namespace accessibility_test;
using Lines = std::vector<std::string>;

// Each element sits alone in a 40 x 20 cell of a grid spaced 50 across and 30 down, so none covers
// another. The cases below pick elements by x:Name. "Twice" repeats "Mail", once padded with
// spaces, and the expected name "Mail 3 new" shows that a repeated, trimmed text is joined only
// once. "Caption" keeps its padding as " Clock ".
const std::string controls_scene = face_scene(R"(
  <Button x:Name="Keyed" Template="{StaticResource Face}" Canvas.Left="0" Canvas.Top="0" Width="40" Height="20">
    <AccessText Text="_Open"/>
  </Button>
  <Button x:Name="Picture" Template="{StaticResource Face}" ToolTip="Show desktop" Canvas.Left="50" Canvas.Top="0"
          Width="40" Height="20"/>
  <Button x:Name="Tipped" Template="{StaticResource Face}" ToolTip="Opens the menu" Canvas.Left="100" Canvas.Top="0"
          Width="40" Height="20"><TextBlock Text="Start"/></Button>
  <Button x:Name="Twice" Template="{StaticResource Face}" Canvas.Left="150" Canvas.Top="0" Width="40" Height="20">
    <StackPanel><TextBlock Text="Mail"/><TextBlock Text=" Mail "/><TextBlock Text="3 new"/></StackPanel>
  </Button>
  <TextBox x:Name="Edit" Text="typed" Canvas.Left="0" Canvas.Top="30" Width="40" Height="20"/>
  <TextBox x:Name="TippedEdit" Text="x" ToolTip="Search" Canvas.Left="50" Canvas.Top="30" Width="40" Height="20"/>
  <Slider x:Name="Volume" Minimum="0" Maximum="100" Value="12.5" Canvas.Left="100" Canvas.Top="30" Width="40"
          Height="20"/>
  <Button x:Name="Titled" Template="{StaticResource Face}" Canvas.Left="150" Canvas.Top="30" Width="40" Height="20"/>
  <CheckBox x:Name="Checked" Template="{StaticResource Face}" IsChecked="True" Canvas.Left="0" Canvas.Top="60"
            Width="40" Height="20"/>
  <CheckBox x:Name="Unknown" Template="{StaticResource Face}" IsThreeState="True" IsChecked="{x:Null}"
            Canvas.Left="50" Canvas.Top="60" Width="40" Height="20"/>
  <ToggleButton x:Name="Pressed" Template="{StaticResource Face}" IsChecked="True" Canvas.Left="100" Canvas.Top="60"
                Width="40" Height="20"/>
  <ListBoxItem x:Name="Chosen" Template="{StaticResource Face}" IsSelected="True" Canvas.Left="150" Canvas.Top="60"
               Width="40" Height="20"><TextBlock Text="Row"/></ListBoxItem>
  <Button x:Name="Disabled" Template="{StaticResource Face}" IsEnabled="False" Canvas.Left="0" Canvas.Top="90"
          Width="40" Height="20"><TextBlock Text="Off"/></Button>
  <Button x:Name="Sharp" Template="{StaticResource Face}" Canvas.Left="50" Canvas.Top="90" Width="40" Height="20">
    <AccessText Text="Stra_ße"/>
  </Button>
  <TextBlock x:Name="Caption" Text=" Clock " Canvas.Left="100" Canvas.Top="90" Width="40" Height="20"/>
  <Button x:Name="Blank" Template="{StaticResource Face}" Canvas.Left="150" Canvas.Top="90" Width="40" Height="20"/>
  <RadioButton x:Name="Radio" Template="{StaticResource Face}" Canvas.Left="0" Canvas.Top="120" Width="40"
               Height="20"/>
)");

// An empty fixture, so every test here runs with AccessibilityTest's setup unchanged.
class AccessibleProperties : public AccessibilityTest {};

// Asks the window's accessible object for every property of each element, addressing the element
// by its child id, then asks the same questions of the window itself through the self child.
TEST_F(AccessibleProperties, EachKindOfElementIsDescribedAsAClientExpects) {
    const ElementPtr root = view(controls_scene);
    const HostWindowPtr window = show(root, 300, 200);
    // "Titled" has no content, so the name expected for it can only come from the Title entry of
    // this data context.
    set_data_context(find(root, "Titled"), bag_of({{"Title", Value::string("Firefox")}}));
    // Focus goes to "Chosen" so that its state also carries STATE_SYSTEM_FOCUSED; no other case
    // expects that flag.
    focus::set_focus(find(root, "Chosen"));
    const auto object = object_of(window);
    // Every later call goes through object, so the test stops here if the window has no accessible
    // object.
    ASSERT_TRUE(object);

    // One row per element, holding what each getter should report for it.
    struct Expected {
        const char* element;
        std::string name;
        std::string value;  // "<S_FALSE>" when there is none
        std::string description;
        std::int32_t role;
        std::uint32_t state;
        std::string shortcut;  // "<S_FALSE>" when there is none
        std::string action;    // "<S_FALSE>" when there is none
    };
    // Two kinds of absence are kept apart. refused is what the text lambda reports for an S_FALSE
    // answer. none is the text an S_OK answer gives when it carries no usable string.
    const std::string none = "<null>", refused = "<S_FALSE>";
    // Every element except the TextBlock "Caption" is focusable, and each row ORs its extra flags
    // onto this base.
    const std::uint32_t focusable = STATE_SYSTEM_FOCUSABLE;
    // "Keyed" gets "Alt+O" from the underscore in "_Open". "Sharp" gets "Alt+SS" because its key ß
    // upper-cases to two letters. "Checked" offers "Uncheck" while the null-valued "Unknown"
    // offers "Check". "Disabled" stays focusable and pressable but adds STATE_SYSTEM_UNAVAILABLE.
    const Expected cases[] = {
        {"Keyed", "Open", refused, none, 43, focusable, "Alt+O", "Press"},
        {"Picture", "Show desktop", refused, none, 43, focusable, refused, "Press"},
        {"Tipped", "Start", refused, "Opens the menu", 43, focusable, refused, "Press"},
        {"Twice", "Mail 3 new", refused, none, 43, focusable, refused, "Press"},
        {"Edit", none, "typed", none, 42, focusable, refused, refused},
        {"TippedEdit", "Search", "x", none, 42, focusable, refused, refused},
        {"Volume", none, "12.5", none, 51, focusable, refused, refused},
        {"Titled", "Firefox", refused, none, 43, focusable, refused, "Press"},
        {"Checked", none, refused, none, 44, focusable | STATE_SYSTEM_CHECKED, refused, "Uncheck"},
        {"Unknown", none, refused, none, 44, focusable, refused, "Check"},
        {"Pressed", none, refused, none, 43, focusable | STATE_SYSTEM_PRESSED, refused, "Press"},
        {"Chosen", "Row", refused, none, 34,
         focusable | STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED, refused, "Select"},
        {"Disabled", "Off", refused, none, 43, focusable | STATE_SYSTEM_UNAVAILABLE, refused, "Press"},
        {"Sharp", "Straße", refused, none, 43, focusable, "Alt+SS", "Press"},
        {"Caption", " Clock ", refused, none, 41, STATE_SYSTEM_READONLY, refused, refused},
        {"Blank", none, refused, none, 43, focusable, refused, "Press"},
        {"Radio", none, refused, none, 45, focusable, refused, "Select"},
    };
    // On S_FALSE the returned string is released here with SysFreeString, which accepts null, and
    // the marker is returned. Every other result goes to take_text, which lets b be reused by the
    // next getter.
    auto text = [](HRESULT hr, BSTR b) { return hr == S_FALSE ? (SysFreeString(b), std::string("<S_FALSE>")) : take_text(b); };
    for (const Expected& e : cases) {
        // The element's id is narrowed to 32 bits and wrapped as the VARIANT child id that all the
        // getters take.
        const VARIANT child = child_var(static_cast<std::int32_t>(id_of(find(root, e.element))));
        BSTR b = nullptr;
        HRESULT hr = object->get_accName(child, &b);
        // Only the name must always answer S_OK. Every other getter may answer S_FALSE, which
        // text() turns into refused.
        EXPECT_EQ(hr, S_OK) << e.element;
        EXPECT_EQ(text(hr, b), e.name) << e.element;
        hr = object->get_accValue(child, &b);
        EXPECT_EQ(text(hr, b), e.value) << e.element;
        hr = object->get_accDescription(child, &b);
        EXPECT_EQ(text(hr, b), e.description) << e.element;
        VARIANT v;
        // Role and state come back in the same VARIANT. The calls are asserted so that V_I4 never
        // reads a VARIANT a failed call left unset.
        ASSERT_EQ(object->get_accRole(child, &v), S_OK) << e.element;
        EXPECT_EQ(V_I4(&v), e.role) << e.element;
        ASSERT_EQ(object->get_accState(child, &v), S_OK) << e.element;
        // On failure the state is also printed in hex so the differing flag bits can be read off.
        EXPECT_EQ(static_cast<std::uint32_t>(V_I4(&v)), e.state) << e.element << std::hex << " 0x" << V_I4(&v);
        hr = object->get_accKeyboardShortcut(child, &b);
        EXPECT_EQ(text(hr, b), e.shortcut) << e.element;
        hr = object->get_accDefaultAction(child, &b);
        EXPECT_EQ(text(hr, b), e.action) << e.element;
    }

    // The window itself.
    SetWindowTextW(window->hwnd(), L"Taskbar");
    // self_var addresses the window's own object rather than a child, and its name follows the
    // window title set just above.
    BSTR b = nullptr;
    VARIANT v;
    EXPECT_EQ(object->get_accName(self_var(), &b), S_OK);
    EXPECT_EQ(take_text(b), "Taskbar");
    ASSERT_EQ(object->get_accRole(self_var(), &v), S_OK);
    EXPECT_EQ(V_I4(&v), 10);
    ASSERT_EQ(object->get_accState(self_var(), &v), S_OK);
    EXPECT_EQ(V_I4(&v), 0);
    // The window refuses a value, a shortcut and a default action.
    EXPECT_EQ(object->get_accValue(self_var(), &b), S_FALSE);
    EXPECT_EQ(object->get_accKeyboardShortcut(self_var(), &b), S_FALSE);
    EXPECT_EQ(object->get_accDefaultAction(self_var(), &b), S_FALSE);
    EXPECT_EQ(object->get_accDescription(self_var(), &b), S_OK);
    // The description answers S_OK yet leaves b null, so the window has no description text.
    EXPECT_EQ(b, nullptr);
}

// upper_case returns a string rather than one character because the full mapping can lengthen: ß
// becomes "SS", the ligature ﬁ becomes "FI", and ŉ becomes "ʼN". This is what gives "Sharp" its
// "Alt+SS" above. Characters without case, such as '1' and '_', come back unchanged.
TEST_F(AccessibleProperties, UpperCaseOfAnAccessKeyUsesTheFullMapping) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'a', "A"}, {U'ß', "SS"}, {U'ﬁ', "FI"}, {U'é', "É"}, {U'ж', "Ж"}, {U'1', "1"}, {U'_', "_"}, {U'ŉ', "ʼN"}};
    // The code point is printed as a number because a char32_t does not stream as text.
    for (const auto& [c, upper] : cases) EXPECT_EQ(accessibility::upper_case(c), upper) << static_cast<unsigned>(c);
}

// The default action clicks later, from the thread's queue, through the
// window's own mouse handling; a disabled element is refused at once and
// a covered one is left alone.
TEST_F(AccessibleProperties, TheDefaultActionClicksOnlyWhatAUserCouldClick) {
    // The centre of "Under" is (130, 20), which lies inside the Border spanning 100..160 by 0..40.
    // The Border is declared later, so it covers that point. "Box" starts unchecked.
    const ElementPtr root = view(face_scene(R"(
  <Button x:Name="Go" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="10" Width="40" Height="20"/>
  <Button x:Name="Off" Template="{StaticResource Face}" IsEnabled="False" Canvas.Left="60" Canvas.Top="10"
          Width="40" Height="20"/>
  <Button x:Name="Under" Template="{StaticResource Face}" Canvas.Left="110" Canvas.Top="10" Width="40" Height="20"/>
  <Border Background="Red" Canvas.Left="100" Canvas.Top="0" Width="60" Height="40"/>
  <CheckBox x:Name="Box" Template="{StaticResource Face}" Canvas.Left="10" Canvas.Top="50" Width="40" Height="20"/>
)"));
    const HostWindowPtr window = show(root);
    const auto object = object_of(window);
    ASSERT_TRUE(object);
    EventLog log;
    // Only Click is logged, so the log shows exactly which default actions reached the element.
    for (const char* name : {"Go", "Off", "Under", "Box"}) log.watch(find(root, name), {"Click"});
    // Builds the child VARIANT for an element named in the scene.
    auto child = [&](const char* name) { return child_var(static_cast<std::int32_t>(id_of(find(root, name)))); };

    // A disabled element is refused synchronously, before anything is queued.
    EXPECT_EQ(object->accDoDefaultAction(child("Off")), E_INVALIDARG);
    // The window itself has no default action to run.
    EXPECT_EQ(object->accDoDefaultAction(self_var()), S_FALSE);
    // "Under" is listed (it is rendered), but the border covers its centre.
    EXPECT_EQ(object->accDoDefaultAction(child("Under")), S_OK);
    EXPECT_EQ(object->accDoDefaultAction(child("Go")), S_OK);
    EXPECT_EQ(object->accDoDefaultAction(child("Box")), S_OK);
    // Every accepted request has only been queued, so nothing is clicked during the client's call.
    EXPECT_EQ(log.take(), Lines{}) << "clicked inside the client's call";
    // Running the queue performs the clicks in the order they were requested. "Under" is missing
    // from the log because its centre hits the Border.
    tests::pump_pending();
    EXPECT_EQ(log.take(), (Lines{"Go:Click", "Box:Click"}));
    // The queued click goes through the CheckBox's own toggling, so "Box" changes from unchecked
    // to checked.
    EXPECT_EQ(shown(find(root, "Box"), "IsChecked"), "True");

    // An element disabled before the queued click runs is not clicked.
    EXPECT_EQ(object->accDoDefaultAction(child("Go")), S_OK);
    // Go is disabled after its click is queued and before the queue runs, so the queued click must
    // check enablement when it executes.
    Element::set_property_by_name(find(root, "Go"), "IsEnabled", Value::boolean(false));
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{});
}

}  // namespace

namespace {

// A field without a tooltip of its own is named by the Label that stands
// for it: beside it, or beside the panel that holds it; a tooltip still
// comes first; a label for something else names nothing; and only the
// first 32 children of a level are looked at.
TEST_F(AccessibleProperties, FieldsAreNamedByTheirLabels) {
    // Thirty-two other labels come before FarLabel, which makes it the 33rd child of its panel,
    // one past the 32 that are searched. That is why "Far" ends up with an empty name.
    std::string far_labels;
    for (int i = 0; i < 32; ++i) far_labels += "<Label Content=\"Other " + std::to_string(i) + "\"/>";
    // The Label style reduces each label to a bare ContentPresenter. Theme has its label beside it
    // in a DockPanel. Zone sits in a UniformGrid whose sibling is ZoneLabel. Search has both a
    // tooltip and a label. ElsewhereLabel stands next to the Slider but points at Theme.
    const ElementPtr root = view(R"(<StackPanel %ns% x:Name="Root" Background="White">
      <StackPanel.Resources>
        <Style TargetType="Label"><Setter Property="Template"><Setter.Value>
          <ControlTemplate TargetType="Label"><ContentPresenter/></ControlTemplate>
        </Setter.Value></Setter></Style>
      </StackPanel.Resources>
      <DockPanel>
        <Label x:Name="ThemeLabel"><AccessText Text="_Theme:"/></Label>
        <ComboBox x:Name="Theme" Width="100"/>
      </DockPanel>
      <StackPanel>
        <Label x:Name="ZoneLabel" Content="Time zones:"/>
        <UniformGrid Columns="2">
          <ComboBox x:Name="Zone" Width="50"/>
          <ComboBox x:Name="SecondZone" Width="50"/>
        </UniformGrid>
      </StackPanel>
      <DockPanel>
        <Label x:Name="SearchLabel" Content="Find:"/>
        <TextBox x:Name="Search" ToolTip="Search the options" Width="80"/>
        <Label x:Name="ElsewhereLabel" Content="Not this one"/>
        <Slider x:Name="Width" Width="80"/>
      </DockPanel>
      <StackPanel>)" + far_labels + R"(<Label x:Name="FarLabel" Content="Far:"/><TextBox x:Name="Far" Width="40"/>
      </StackPanel>
    </StackPanel>)");
    // Each label's target is set by hand. SecondZone is never a target, and Width is only a
    // neighbour of ElsewhereLabel.
    const std::pair<const char*, const char*> targets[] = {{"ThemeLabel", "Theme"},   {"ZoneLabel", "Zone"},
                                                           {"SearchLabel", "Search"}, {"ElsewhereLabel", "Theme"},
                                                           {"FarLabel", "Far"}};
    // label_target is written on the local layer as an element value, the same way markup would
    // bind it.
    for (const auto& [label, target] : targets)
        Element::set_value(find(root, label), xaml::PropertyIds::get().label_target, xaml::layer::local,
                           Value::from_element(find(root, target)));
    show(root, 400, 700);
    // Theme reads "Theme:" without its access-key underscore. Zone is named by the label beside
    // its panel, but SecondZone, in the same panel, is not. Search's tooltip outranks its label.
    // Width is empty because the label beside it targets Theme.
    const std::pair<const char*, std::string> cases[] = {
        {"Theme", "Theme:"}, {"Zone", "Time zones:"}, {"SecondZone", ""},
        {"Search", "Search the options"}, {"Width", ""}, {"Far", ""},
    };
    // accessible_name is called directly, without going through the COM object.
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(accessibility::accessible_name(find(root, name)), expected) << name;
}

}  // namespace

namespace {

// A name the markup gives (AutomationProperties.Name) is what a client
// hears, before a tooltip, a label or a caption, without the access-key
// mark of a label's text; a blank one leaves the usual sources to speak.
TEST_F(AccessibleProperties, ANameTheMarkupGivesComesFirst) {
    // Scale has a markup name, a tooltip and a label, and the markup name outranks both. Second's
    // name loses its underscore. Help's name replaces its "?" content. Blank's whitespace-only
    // name is ignored, so its tooltip is used.
    const ElementPtr root = view(R"(<StackPanel %ns% x:Name="Root" Background="White">
      <DockPanel>
        <Label x:Name="ScaleLabel" Content="Scale:"/>
        <Slider x:Name="Scale" AutomationProperties.Name="Taskbar scale" ToolTip="Drag" Width="80"/>
      </DockPanel>
      <ComboBox x:Name="Second" AutomationProperties.Name="Second _time zone:" Width="50"/>
      <Button x:Name="Help" AutomationProperties.Name="Clock format help" Content="?"/>
      <TextBox x:Name="Blank" AutomationProperties.Name="  " ToolTip="Clock format" Width="40"/>
    </StackPanel>)");
    // ScaleLabel targets Scale so that there is a label for the markup name to outrank.
    Element::set_value(find(root, "ScaleLabel"), xaml::PropertyIds::get().label_target, xaml::layer::local,
                       Value::from_element(find(root, "Scale")));
    show(root, 300, 200);
    const std::pair<const char*, const char*> cases[] = {
        {"Scale", "Taskbar scale"}, {"Second", "Second time zone:"}, {"Help", "Clock format help"},
        {"Blank", "Clock format"}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(accessibility::accessible_name(find(root, name)), expected) << name;
}

}  // namespace
