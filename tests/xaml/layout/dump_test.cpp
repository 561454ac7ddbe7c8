/*
 * Checks the text that layout::dump_tree writes for a laid-out element tree and how
 * layout::append_dump_number formats numbers. Each element gets one line with its type, name,
 * bounds and desired size, indented two spaces per depth level. Marks such as clipped and disabled
 * follow on that line. Below it, a TextBlock gets a line with its escaped text, data context and
 * kind of local value, and a visibility binding gets a line with the value it resolves to. Each
 * test runs update_layout before dumping.
 */
#include "xaml/layout/dump.h"

#include <gtest/gtest.h>

#include <string>

#include "layout_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class Dump : public LayoutTest {};

// Dumps e into a fresh string; depth adds two spaces per level, so depth 3 gives six spaces.
std::string dumped(const ElementPtr& e, std::size_t depth = 0) {
    std::string out;
    layout::dump_tree(e, depth, out);
    return out;
}

// A Border named Bar, 100 by 30.5, so the dump must show the half with one decimal.
ElementPtr bar() {
    const ElementPtr root = named("Border", "Bar");
    set_size(root, 100, 30.5);
    return root;
}

TEST_F(Dump, OneLinePerElementWithItsBoundsAndDesiredSize) {
    const ElementPtr root = bar();
    layout::update_layout(root, 100, 30.5);
    EXPECT_EQ(dumped(root), "Border#Bar bounds=(0.0,0.0 100.0x30.5) desired=100.0x30.5\n");
    EXPECT_EQ(dumped(root, 3), "      Border#Bar bounds=(0.0,0.0 100.0x30.5) desired=100.0x30.5\n");
}

TEST_F(Dump, MarksAndTheTextLineOfATextBlock) {
    const ElementPtr root = bar();
    set(root, "FrameworkElement", "DataContext", Value::string("context"));
    const ElementPtr text = make("TextBlock");
    Element::add_child(root, text);
    set(text, "FrameworkElement", "Width", Value::number(200));
    set(text, "UIElement", "IsEnabled", Value::boolean(false));
    set(text, "TextBlock", "Text", Value::string("say \"hi\"\\\t\x01"));
    layout::update_layout(root, 100, 30.5);
    EXPECT_EQ(dumped(root), "Border#Bar bounds=(0.0,0.0 100.0x30.5) desired=100.0x30.5\n"
                          "  TextBlock bounds=(0.0,0.0 200.0x30.5) desired=100.0x0.0 clipped disabled\n"
                          "    text=\"say \\\"hi\\\"\\\\\\t\\u{1}\" dc=String local=value String\n");
}

TEST_F(Dump, TheLocalTextAndAVisibilityBindingAreShownAsTheyResolve) {
    const ElementPtr root = make("StackPanel");
    const ElementPtr plain = make("TextBlock");
    const ElementPtr bound = make("TextBlock");
    const ElementPtr referenced = make("TextBlock");
    for (const ElementPtr& e : {plain, bound, referenced}) Element::add_child(root, e);
    const auto visibility = bind(root, prop("UIElement", "Visibility"), enum_value(EnumType::Visibility, 0));
    bind(bound, prop("TextBlock", "Text"), Value::string("from data"));
    Element::set_value(referenced, prop("TextBlock", "Text"), layer::local,
                       std::optional<StoredValue>(StoredValue::dynamic_resource(ResourceKey::from_name("Caption"))));
    layout::update_layout(root, 50, 60);
    // Counted after layout, so the difference below is what the dump alone evaluates.
    const int evaluations = visibility->evaluations;
    EXPECT_EQ(dumped(root), "StackPanel bounds=(0.0,0.0 50.0x60.0) desired=0.0x0.0\n"
                          "  visibility binding -> Visibility Visible\n"
                          "  TextBlock bounds=(0.0,0.0 50.0x0.0) desired=0.0x0.0\n"
                          "    text=\"\" dc=Null local=none\n"
                          "  TextBlock bounds=(0.0,0.0 50.0x0.0) desired=0.0x0.0\n"
                          "    text=\"from data\" dc=Null local=binding valid=\"String\"\n"
                          "  TextBlock bounds=(0.0,0.0 50.0x0.0) desired=0.0x0.0\n"
                          "    text=\"\" dc=Null local=other\n");
    EXPECT_EQ(visibility->evaluations - evaluations, 2);
}

// 0.25 and -0.25 are exact halves and go to the even digit. 0.35 and 0.05 are stored just below
// and just above their halves, giving 0.3 and 0.1. -0.04 rounds to zero and loses its sign.
TEST_F(Dump, NumbersHaveOneDecimalExactHalvesGoToEvenAndZeroHasNoSign) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12, "12.0"},   {-3.5, "-3.5"},  {0.25, "0.2"},    {0.75, "0.8"},   {-0.25, "-0.2"},
        {0.35, "0.3"},  {0.05, "0.1"},   {-0.0, "0.0"},    {-0.04, "0.0"},  {-0.05, "-0.1"},
        {10.4, "10.4"}, {1e6, "1000000.0"}, {2.0 / 3, "0.7"},
    };
    for (const Case& c : cases) {
        // Starts with "x" to show the number is appended after existing text.
        std::string out = "x";
        layout::append_dump_number(out, c.value);
        EXPECT_EQ(out, std::string("x") + c.text) << c.value;
    }
}

}  // namespace
