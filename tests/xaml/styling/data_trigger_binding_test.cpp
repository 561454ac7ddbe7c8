// Data triggers with the engine's own bindings: a condition bound to a
// property bag follows the bag.

#include <gtest/gtest.h>

#include "binding_support.h"
#include "styling_support.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/property_bag.h"

namespace {

using namespace xaml;
using xaml::test::ids;
using xaml::test::set_data_context;
using xaml::test::tag;
using Texts = std::vector<std::string>;

std::shared_ptr<PropertyBag> bag_with_state(const char* state) {
    auto bag = PropertyBag::create();
    bag->set("State", Value::string(state));
    return bag;
}

class DataTriggerBindings : public xaml::test::StylingTest {
protected:
    void SetUp() override {
        StylingTest::SetUp();
        binding::install_hooks();
    }
};

TEST_F(DataTriggerBindings, AConditionBoundToABagFollowsIt) {
    const ElementPtr border = view(R"(
<Border %ns%><Border.Style><Style>
  <Style.Triggers>
    <DataTrigger Binding="{Binding State}" Value="Busy"><Setter Property="Tag" Value="busy"/></DataTrigger>
  </Style.Triggers>
</Style></Border.Style></Border>)");
    EXPECT_EQ(tag(border), "");
    const auto bag = bag_with_state("Idle");
    set_data_context(border, bag);
    EXPECT_EQ(tag(border), "");
    bag->set("State", Value::string("Busy"));
    EXPECT_EQ(tag(border), "busy");
    bag->set("State", Value::string("Idle"));
    EXPECT_EQ(tag(border), "");
    // Another data context is followed too.
    set_data_context(border, bag_with_state("Busy"));
    EXPECT_EQ(tag(border), "busy");
}

// A data trigger that sets Style on its own element brings back, each time
// its style is replaced, the style that set it off: the circle is stopped
// at the element and reported once, at the element's markup, and the
// elements around it keep their values. Counts the work of the load.
TEST_F(DataTriggerBindings, ADataTriggerSettingItsOwnStyleIsStoppedAtItsElement) {
    using xaml::test::fancy_button;
    fancy_button();
    auto parsed = node::parse_xaml(xaml::test::with_namespaces(R"(<StackPanel %ns%>
  <StackPanel.Resources>
    <Style x:Key="Other" TargetType="Button"><Setter Property="Tag" Value="other"/></Style>
    <Style TargetType="t:FancyButton">
      <Style.Triggers>
        <DataTrigger Binding="{Binding Style, RelativeSource={RelativeSource Self}}" Value="{x:Null}">
          <Setter Property="Style" Value="{StaticResource Other}"/>
        </DataTrigger>
      </Style.Triggers>
    </Style>
  </StackPanel.Resources>
  <Button x:Name="Before" Tag="before" Width="3"/>
  <t:FancyButton x:Name="First"/>
  <t:FancyButton x:Name="Second"/>
  <Button x:Name="After" Tag="after" Width="5" Style="{StaticResource Other}"/>
  <Border x:Name="Last" Tag="last" Width="7"/>
</StackPanel>)"),
                                   "C:\\themes\\circle.xaml");
    ASSERT_TRUE(parsed);
    const std::uint64_t writes = tree::value_writes();
    const ElementPtr root = apply_view(parsed->root);
    EXPECT_EQ(xaml::test::taken_diagnostics(),
              (std::vector<std::string>{
                  "C:\\themes\\circle.xaml:13: the style of Tests.FancyButton#First keeps replacing itself (its "
                  "setters or triggers set Style); stopped after 4 replacements one inside the other",
                  "C:\\themes\\circle.xaml:14: the style of Tests.FancyButton#Second keeps replacing itself (its "
                  "setters or triggers set Style); stopped after 4 replacements one inside the other"}));
    EXPECT_LT(tree::value_writes() - writes, 1000u);
    struct Expected {
        const char* name;
        const char* tag;
        double width;
    };
    for (const Expected& e : {Expected{"Before", "before", 3}, Expected{"After", "after", 5}, Expected{"Last", "last", 7}}) {
        const ElementPtr element = Element::lookup_name(root, e.name);
        ASSERT_TRUE(element) << e.name;
        EXPECT_EQ(tag(element), e.tag);
        EXPECT_EQ(Element::get_f64(element, ids().framework_element_width), e.width);
    }
    EXPECT_EQ(Element::child_count(root), 5u);
}

}  // namespace
