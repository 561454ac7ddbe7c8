// Bound dates and times in the user's formats through the binding engine's
// formatter hook.

#include <gtest/gtest.h>

#include "app/presentation/clock_format.h"
#include "support/message_loop.h"
#include "xaml/styling/composite_format.h"

namespace {

using xaml::Value;

// The fixed moment is 2024-03-05 14:07:09. day_of_week is set by hand to 2, and the dddd case
// expects Tuesday.
datetime::DateTime afternoon() {
    datetime::DateTime date;
    date.year = 2024, date.month = 3, date.day = 5, date.hour = 14, date.minute = 7, date.second = 9;
    date.day_of_week = 2;
    return date;
}

// A fresh thread reads the user's default locale: Wine's is en-US.
TEST(ClockFormat, HookUsesTheUsersLocale) {
    std::vector<std::string> texts;
    tests::run_on_new_thread([&] {
        binding::set_formatter_hook(clock_format::formatter_hook());
        const Value now = clock_format::date_time_value(afternoon());
        texts.push_back(binding::format_composite("{0:t}", {now}));
        texts.push_back(binding::format_composite("{0:d} {0:T}", {now}));
        texts.push_back(binding::format_value(now, "dddd"));
        texts.push_back(binding::format_composite("{0:t}", {Value::number(1.5)}));
        binding::set_formatter_hook(nullptr);
    });
    EXPECT_EQ(texts, (std::vector<std::string>{"2:07 PM", "3/5/2024 2:07:09 PM", "Tuesday", "1.5"}));
}

// The hook returns an empty result for every value that is not a clock_format date, including an
// object value. Those values are left to the engine. A date with a custom pattern gets formatted
// text.
TEST(ClockFormat, OtherValuesAreLeftToTheEngine) {
    for (const Value& value : {Value::string("t"), Value::int32(3), Value(), Value::from_object(std::make_shared<int>(1))})
        EXPECT_FALSE(clock_format::date_time_format_hook(value, "t")) << value.display();
    EXPECT_EQ(clock_format::date_time_format_hook(clock_format::date_time_value(afternoon()), "HH:mm"), "14:07");
}

}  // namespace
