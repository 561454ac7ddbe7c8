// What bounds bindings: write-backs through two-way bindings that lead back
// to each other, chains of bindings that keep changing one another, and
// the strong links a binding holds, which must not keep removed trees alive.

#include "xaml/styling/binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding_support.h"

namespace {

using namespace xaml;
using xaml::test::bag_of;
using xaml::test::BindingTest;
using xaml::test::find;
using xaml::test::ids;
using xaml::test::prop;
using xaml::test::set_data_context;
using xaml::test::tag;
using xaml::test::taken_diagnostics;
using xaml::test::effective_text;
using Texts = std::vector<std::string>;

// The diagnostics whose text contains the part.
Texts containing(const Texts& all, std::string_view part) {
    Texts found;
    for (const std::string& d : all)
        if (d.find(part) != std::string::npos) found.push_back(d);
    return found;
}

TEST_F(BindingTest, TwoWayBindingsWritingBackIntoEachOtherStop) {
    int written_back = 0;
    add_resource("through", binding::make_converter([](const Value& v, const Value&) { return v; },
                                                    [&](const Value& v, const Value&) {
                                                        ++written_back;
                                                        return v;
                                                    }));
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <TextBox x:Name="A" Text="{Binding Text, ElementName=B, Mode=TwoWay, Converter={StaticResource through}}"/>
  <TextBox x:Name="B" Text="{Binding Text, ElementName=A, Mode=TwoWay, Converter={StaticResource through}}"/>
</StackPanel>)");
    const ElementPtr a = find(root, "A");
    // A looked for B before B existed: now it finds it.
    Element::refresh_bindings(a);
    taken_diagnostics();
    Element::set_current_value(a, prop("TextBox", "Text"), Value::string("typed"));
    // Each write-back passed the value on to the other element, whose binding
    // wrote it back again, until the limit.
    EXPECT_EQ(written_back, static_cast<int>(binding::max_write_back_depth));
    const Texts stopped = containing(taken_diagnostics(), "write-backs through bindings nested more than 32 deep");
    ASSERT_EQ(stopped.size(), 1u);
    // Named at the markup of the element whose write-back stopped.
    EXPECT_TRUE(stopped[0].starts_with("line 2: ") || stopped[0].starts_with("line 3: ")) << stopped[0];
    // The tree is still usable, and a second attempt stops the same way.
    written_back = 0;
    Element::set_current_value(find(root, "B"), prop("TextBox", "Text"), Value::string("again"));
    EXPECT_EQ(written_back, static_cast<int>(binding::max_write_back_depth));
    EXPECT_EQ(containing(taken_diagnostics(), "write-back of TextBox#").size(), 1u);
}

TEST_F(BindingTest, BindingsThatKeepChangingEachOtherStop) {
    add_counting_converters();
    const ElementPtr root = view(R"(<StackPanel %ns%>
  <Border x:Name="A" Tag="{Binding Tag, ElementName=B, Converter={StaticResource inc}}"/>
  <Border x:Name="B" Tag="{Binding Tag, ElementName=A, Converter={StaticResource inc}}"/>
</StackPanel>)");
    taken_diagnostics();
    calls = 0;
    // A finds B now: every change of one makes the other one larger.
    Element::refresh_bindings(find(root, "A"));
    EXPECT_LE(calls, static_cast<int>(binding::max_nesting) + 2);
    EXPECT_GE(calls, static_cast<int>(binding::max_nesting));
    const Texts unsettled = containing(taken_diagnostics(), "bindings did not settle");
    ASSERT_EQ(unsettled.size(), 1u);
    EXPECT_NE(unsettled[0].find("more than 64 bindings"), std::string::npos) << unsettled[0];
    // Both still hold numbers, and the next change again ends.
    EXPECT_TRUE(Element::get_value(find(root, "A"), ids().framework_element_tag).as_number());
    calls = 0;
    Element::refresh_bindings(find(root, "B"));
    EXPECT_LE(calls, static_cast<int>(binding::max_nesting) + 2);
}

TEST_F(BindingTest, ALongChainOfBindingsIsCutWhereItGetsTooDeep) {
    // Each element shows the Tag of the one before it; the first is set last.
    constexpr int length = 1000;
    std::string markup = "<StackPanel %ns%>\n<Border x:Name=\"E0\"/>\n";
    for (int i = 1; i < length; ++i)
        markup += "<Border x:Name=\"E" + std::to_string(i) + "\" Tag=\"{Binding Tag, ElementName=E" +
                  std::to_string(i - 1) + "}\"/>\n";
    markup += "</StackPanel>";
    const ElementPtr root = view(markup);
    taken_diagnostics();
    Element::set_value(find(root, "E0"), ids().framework_element_tag, layer::local, Value::string("go"));
    EXPECT_EQ(tag(find(root, "E1")), "go");
    EXPECT_EQ(tag(find(root, "E" + std::to_string(binding::max_nesting))), "go");
    EXPECT_EQ(tag(find(root, "E" + std::to_string(length - 1))), "");
    EXPECT_EQ(containing(taken_diagnostics(), "bindings did not settle").size(), 1u);
}

TEST_F(BindingTest, ACachedAncestorDoesNotKeepARemovedTreeAlive) {
    add_resource("pair", binding::make_converter([](const Value& v, const Value&) { return Value::array(ValueList{v, v}); }));
    const std::size_t before = Element::live_count();
    const auto bag = bag_of({{"Title", Value::string("t")}});
    {
        const ElementPtr host = Element::create(xaml::test::type("StackPanel"));
        ElementPtr removed = view(R"(<Grid %ns%>
  <StackPanel x:Name="Inner">
    <Border x:Name="Ancestor" Tag="{Binding RelativeSource={RelativeSource AncestorType=Grid}}"/>
    <Border x:Name="Itself" Tag="{Binding RelativeSource={RelativeSource Self}}"/>
    <Border x:Name="Both" Tag="{Binding Converter={StaticResource pair}, RelativeSource={RelativeSource Self}}"/>
    <TextBlock Text="{Binding Title}"/>
  </StackPanel>
  <Button x:Name="Owner"><Button.ContextMenu>
    <ContextMenu x:Name="Menu" PlacementTarget="{Binding RelativeSource={RelativeSource AncestorType=Button}}"/>
  </Button.ContextMenu></Button>
</Grid>)");
        Element::add_child(host, removed);
        set_data_context(host, bag);
        // The bound values are the elements themselves, found again while they live.
        EXPECT_EQ(Element::get_value(find(removed, "Ancestor"), ids().framework_element_tag).as_element(), removed);
        EXPECT_EQ(Element::get_value(find(removed, "Itself"), ids().framework_element_tag).as_element(),
                  find(removed, "Itself"));
        const Value both = Element::get_value(find(removed, "Both"), ids().framework_element_tag);
        ASSERT_TRUE(both.as_array() && both.as_array()->size() == 2);
        EXPECT_EQ(both.as_array()->at(1).as_element(), find(removed, "Both"));
        const ElementPtr menu = find(removed, "Menu");
        EXPECT_EQ(Element::get_value(menu, ids().context_menu_placement_target).as_element(), find(removed, "Owner"));
        EXPECT_GT(bag->subscriber_count(), 0u);
        Element::remove_child(host, removed);
    }
    EXPECT_EQ(Element::live_count(), before);
    EXPECT_EQ(bag->subscriber_count(), 0u);
}

TEST_F(BindingTest, ABindingLetsGoOfItsSourcesWhenDetachedOrDropped) {
    const ElementPtr e = Element::create(xaml::test::type("TextBlock"));
    const auto bag = bag_of({{"Title", Value::string("t")}});
    set_data_context(e, bag);
    const auto make = [&] {
        return LiveBinding::create(Binding::from_path("Title"), e, BindingNotify::to_property(ids().text_block_text));
    };
    // Not attached: it answers, and watches nothing.
    auto live = make();
    EXPECT_EQ(live->evaluate().to_text(), "t");
    EXPECT_EQ(live->subscription_count(), 0u);
    EXPECT_EQ(bag->subscriber_count(), 0u);
    // Attached, it watches the bag and the element's DataContext.
    live->attach();
    EXPECT_EQ(live->evaluate().to_text(), "t");
    EXPECT_EQ(bag->subscriber_count(), 1u);
    const std::size_t element_subscriptions = Element::subscription_count(e);
    EXPECT_GE(element_subscriptions, 1u);
    // Dropped without being detached (as an owner that forgets it would).
    live.reset();
    EXPECT_EQ(bag->subscriber_count(), 0u);
    EXPECT_EQ(Element::subscription_count(e), element_subscriptions - 1);
}

}  // namespace
