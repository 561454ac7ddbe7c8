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

}  // namespace
