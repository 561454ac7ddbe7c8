#include "xaml/styling/composite_format.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../types/test_values.h"
#include "xaml/styling/property_bag.h"

namespace {

using namespace xaml;
using Texts = std::vector<std::string>;

// Removes the thread's formatter hook before and after each test.
class FormatTest : public ::testing::Test {
protected:
    void SetUp() override { binding::set_formatter_hook(nullptr); }
    void TearDown() override { binding::set_formatter_hook(nullptr); }

    // A hook that formats Int32 values as "<n|specifier>", records every
    // call, and leaves every other value to its text.
    void install_recording_hook() {
        binding::set_formatter_hook(std::make_shared<const std::function<std::optional<std::string>(
                                        const Value&, std::string_view)>>(
            [this](const Value& value, std::string_view specifier) -> std::optional<std::string> {
                calls.push_back(value.to_text() + "|" + std::string(specifier));
                if (!value.is(ValueKind::Int32)) return std::nullopt;
                return "<" + value.to_text() + "|" + std::string(specifier) + ">";
            }));
    }

    Texts calls;
};

TEST_F(FormatTest, ItemsAreReplacedByTheirValuesWithoutAHook) {
    const ValueList two{Value::int32(3), Value::int32(1)};
    struct Case {
        const char* format;
        ValueList values;
        const char* expected;
    };
    const Case cases[] = {
        {"{0}%", {Value::int32(125)}, "125%"},
        {"{1} of {0}", two, "1 of 3"},
        {"{{0}}", two, "{0}"},
        {"{2}", two, ""},
        {"{}", two, "3"},                       // an empty index counts as 0
        {"{0,8}|", two, "3|"},                  // the alignment has no effect
        {"{+1}{-1}{x}{99999999999999999999999}", two, "1333"},  // a sign, other characters, overflow: 0
        {"a}b{0}", two, "a}b3"},                // a lone '}' is kept
        {"x{0", two, "x{0"},                    // '{' without a later '}' is kept with what follows
        {"{0:N2} {1:}", two, "3 1"},            // specifiers are ignored without a hook
        {"{0} {1}", {Value(), Value::null()}, " "},
        {"{0}", {Value::boolean(true)}, "True"},
        {"{0}", {}, ""},
        {"{{{0}}}", two, "{3}"},
    };
    for (const Case& c : cases) EXPECT_EQ(binding::format_composite(c.format, c.values), c.expected) << c.format;
}

TEST_F(FormatTest, AFormatWithoutBracesIsTheSpecifierOfTheFirstValue) {
    // Without a hook the format is lost: the plain text of the value.
    EXPECT_EQ(binding::format_composite("N2", {Value::number(2.5)}), "2.5");
    EXPECT_EQ(binding::format_composite("N2", {}), "");
    install_recording_hook();
    EXPECT_EQ(binding::format_composite("hh:mm tt", {Value::int32(7), Value::int32(8)}), "<7|hh:mm tt>");
    EXPECT_EQ(calls, Texts{"7|hh:mm tt"});
}

TEST_F(FormatTest, TheHookGetsTheSpecifierAfterTheFirstColon) {
    install_recording_hook();
    EXPECT_EQ(binding::format_composite("at {0:HH:mm}, {1:}{2,5:x}: {3}",
                                        {Value::int32(9), Value::int32(10), Value::string("s"), Value::number(1.5)}),
              "at <9|HH:mm>, <10|>s: 1.5");
    EXPECT_EQ(calls, (Texts{"9|HH:mm", "10|", "s|x", "1.5|"}));
    // Removing the hook brings plain texts back.
    binding::set_formatter_hook(nullptr);
    EXPECT_EQ(binding::format_value(Value::int32(9), "HH:mm"), "9");
}

// Unmatched braces: each '{' without a later '}' is kept, and finding that
// out must not scan the rest of the text again for every one of them.
// Counts the characters examined, not time.
TEST_F(FormatTest, UnmatchedBracesCostLinearWork) {
    constexpr std::size_t pairs = 100000;
    std::string unmatched;
    for (std::size_t i = 0; i < pairs; ++i) unmatched += "{a";
    struct Case {
        std::string format;
        std::string expected;
    };
    const Case cases[] = {
        {unmatched, unmatched},
        // Doubled braces among them still stand for one brace.
        {unmatched + "{{" + unmatched, unmatched + "{" + unmatched},
        // A '}' at the very end closes the first '{' before it: one item
        // reaching over everything, whose index does not read and counts as 0.
        {unmatched + "}", "v"},
        {"{0}" + unmatched + "{0}", "vv"},
    };
    for (const Case& c : cases) {
        binding::format_scans() = 0;
        const std::string result = binding::format_composite(c.format, {Value::string("v")});
        EXPECT_TRUE(result == c.expected) << result.size() << " bytes instead of " << c.expected.size();
        EXPECT_LE(binding::format_scans(), 4 * c.format.size()) << c.format.size();
    }
}

TEST_F(FormatTest, EachThreadHasItsOwnHook) {
    install_recording_hook();
    std::string other;
    std::thread([&] { other = binding::format_value(Value::int32(4), "x"); }).join();
    EXPECT_EQ(other, "4");
    EXPECT_EQ(binding::format_value(Value::int32(4), "x"), "<4|x>");
}

// ---- property bags ----

TEST(PropertyBag, SetNotifiesOnlyWhenTheValueChanges) {
    const auto bag = PropertyBag::create();
    Texts heard;
    const std::uint64_t token = bag->subscribe([&](std::string_view name) { heard.emplace_back(name); });
    EXPECT_EQ(token, 1u);
    EXPECT_FALSE(bag->get("Count"));
    bag->set("Count", Value::number(3.0));   // new: notifies
    bag->set("Count", Value::int32(3));      // equal to 3.0: stored, not notified
    EXPECT_EQ(bag->get("Count")->kind(), ValueKind::Int32);
    bag->set("Count", Value::int32(4));      // changed
    EXPECT_TRUE(bag->set_property("Title", Value::string("a")));
    bag->set("Title", Value::string("a"));   // texts compare by content
    EXPECT_EQ(heard, (Texts{"Count", "Count", "Title"}));
    EXPECT_EQ(bag->get("Title")->display(), "a");
}

TEST(PropertyBag, TokensCountFromOneAndUnsubscribingTwiceIsHarmless) {
    const auto bag = PropertyBag::create();
    int first = 0, second = 0;
    const std::uint64_t a = bag->subscribe([&](std::string_view) { ++first; });
    const std::uint64_t b = bag->subscribe([&](std::string_view) { ++second; });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    bag->unsubscribe(a);
    bag->unsubscribe(a);
    bag->unsubscribe(99);
    bag->set("x", Value::int32(1));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(bag->subscriber_count(), 1u);
}

TEST(PropertyBag, CallbacksMaySubscribeUnsubscribeAndSetWhileTheyAreCalled) {
    const auto bag = PropertyBag::create();
    Texts heard;
    std::uint64_t self = 0;
    self = bag->subscribe([&](std::string_view name) {
        heard.push_back("first " + std::string(name));
        bag->unsubscribe(self);
        bag->subscribe([&](std::string_view n) { heard.push_back("late " + std::string(n)); });
        if (name == "a") bag->set("b", Value::int32(2));
    });
    bag->subscribe([&](std::string_view name) {
        heard.push_back("second " + std::string(name) + "=" + bag->get(name)->to_text());
    });
    bag->set("a", Value::int32(1));
    // The nested set reached the subscribers of its own time; the outer
    // notification goes on with the list copied before it began.
    EXPECT_EQ(heard, (Texts{"first a", "second b=2", "late b", "second a=1"}));
}

TEST(PropertyBag, TravelsInAValueAsABindingSource) {
    const auto bag = PropertyBag::create();
    bag->set("Title", Value::string("t"));
    const Value held = Value::from_binding_source(bag);
    ASSERT_EQ(held.kind(), ValueKind::Object);
    const auto source = binding::as_binding_source(held);
    ASSERT_EQ(source, std::shared_ptr<BindingSource>(bag));
    EXPECT_EQ(source->get("Title")->to_text(), "t");
    // A bag wrapped as itself is found through the interface too.
    EXPECT_EQ(binding::as_binding_source(Value::from_object(bag)), source);
    EXPECT_FALSE(binding::as_binding_source(Value::string("Title")));
    EXPECT_FALSE(binding::as_converter(held));
    EXPECT_TRUE(Value::from_binding_source(nullptr).is_null());
}

TEST(Converters, MadeFromFunctionsAndRecognisedByTheirInterface) {
    const Value one = binding::make_converter([](const Value& v, const Value& p) {
        return Value::string(v.to_text() + "+" + p.to_text());
    });
    const auto converter = binding::as_converter(one);
    ASSERT_TRUE(converter);
    EXPECT_FALSE(binding::as_multi_converter(one));
    EXPECT_EQ(converter->convert(Value::int32(1), Value::string("p")).to_text(), "1+p");
    EXPECT_TRUE(converter->convert_back(Value::int32(1), Value()).is_unset());

    const Value pair = binding::make_converter([](const Value& v, const Value&) { return v; },
                                               [](const Value& v, const Value&) { return Value::string("back " + v.to_text()); });
    EXPECT_EQ(binding::as_converter(pair)->convert_back(Value::int32(2), Value()).to_text(), "back 2");

    const Value multi = binding::make_multi_converter([](const ValueList& values, const Value&) {
        return Value::int32(static_cast<std::int64_t>(values.size()));
    });
    ASSERT_TRUE(binding::as_multi_converter(multi));
    EXPECT_FALSE(binding::as_converter(multi));
    EXPECT_EQ(binding::as_multi_converter(multi)->convert({Value(), Value()}, Value()).to_text(), "2");
}

}  // namespace
