// The settings as a binding source: reading by name, writing through a
// settings edit that the store saves before it tells anyone, refusals that
// change nothing, and subscriptions by name.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/presentation/settings_bridge.h"
#include "shell/settings_scope.h"
#include "support/temp_dir.h"
#include "xaml/styling/binding_source.h"
#include "xaml/types/statics.h"

namespace {

using xaml::EnumType;
using xaml::Value;
using xaml::ValueKind;

class SettingsBridgeTest : public testing::Test {
public:
    std::shared_ptr<settings_bridge::SettingsBridge> bridge = settings_bridge::thread_bridge();

    static std::string file() { return tests::read_file(zq_settings::settings_path()); }
    static zq_settings::Settings settings() { return zq_settings::get(); }

    tests::SettingsScope scope;
};

TEST_F(SettingsBridgeTest, GetGivesEachKindOfSetting) {
    EXPECT_EQ(bridge->get("Edge"), Value::enumeration(EnumType::AppBarEdge, 3));
    EXPECT_EQ(bridge->get("Edge")->kind(), ValueKind::Enum);
    EXPECT_EQ(bridge->get("RowCount")->kind(), ValueKind::Int32);
    EXPECT_EQ(bridge->get("TaskbarScale")->kind(), ValueKind::Double);
    EXPECT_EQ(bridge->get("ShowClock"), Value::boolean(true));
    EXPECT_EQ(*bridge->get("Theme")->as_string(), "Windows 95-98");
    // Another enumeration is its member number.
    EXPECT_EQ(bridge->get("TaskButtonGrouping")->kind(), ValueKind::Int32);

    zq_settings::SettingsEdit edit;
    edit.set_quick_launch_order({"b.lnk", "a.lnk"});
    edit.set_notify_icon_behaviors({{std::string("x"), 2}});
    zq_settings::update(std::move(edit));
    const std::optional<Value> order = bridge->get("QuickLaunchOrder");
    ASSERT_TRUE(order && order->as_array());
    ASSERT_EQ(order->as_array()->size(), 2u);
    EXPECT_EQ(*(*order->as_array())[0].as_string(), "b.lnk");
    EXPECT_EQ(bridge->get("NotifyIconBehaviors")->kind(), ValueKind::Unset);

    // Names are exact.
    EXPECT_FALSE(bridge->get("showclock"));
    EXPECT_FALSE(bridge->get(""));
}

TEST_F(SettingsBridgeTest, SetConvertsNumbersAsTheSettingNeeds) {
    EXPECT_TRUE(bridge->set_property("RowCount", Value::number(2.7)));
    EXPECT_EQ(settings().row_count, 2);
    EXPECT_TRUE(bridge->set_property("TaskbarScale", Value::int32(2)));
    EXPECT_EQ(settings().taskbar_scale, 2.0);

    for (const Value& right : {Value::int32(2), Value::number(2.0), Value::enumeration(EnumType::Dock, 2)}) {
        EXPECT_TRUE(bridge->set_property("Edge", Value::int32(0)));
        EXPECT_TRUE(bridge->set_property("Edge", right)) << right.display();
        EXPECT_EQ(settings().edge, zq_settings::AppBarEdge::Right) << right.display();
    }
    EXPECT_TRUE(bridge->set_property("Theme", Value::string("Watercolor")));
    EXPECT_EQ(settings().theme, "Watercolor");
}

// A refusal changes nothing: not the settings, not the file, no subscriber.
TEST_F(SettingsBridgeTest, RefusedValuesAnswerFalseAndTouchNothing) {
    int told = 0;
    const std::uint64_t token = bridge->subscribe([&](std::string_view) { ++told; });
    ASSERT_TRUE(bridge->set_property("RowCount", Value::int32(3)));
    ASSERT_EQ(told, 1);
    ASSERT_TRUE(tests::file_exists(zq_settings::settings_path()));
    std::remove(zq_settings::settings_path().c_str());

    struct Case {
        const char* name;
        Value value;
    };
    const std::vector<Case> refused = {
        {"ShowClock", Value::string("true")},      // a text is no Boolean
        {"Edge", Value::int32(5)},                 // no such member
        {"RowCount", Value::int32(-5)},            // outside 1-20: the store ignores it
        {"RowCount", Value::number(21.0)},         // likewise
        {"TaskbarScale", Value::number(9.0)},      // outside 0.5-4
        {"InvertNotifyIcons", Value::string("x")}, // lists cannot be written
        {"NotifyIconBehaviors", Value()},
        {"NoSuchSetting", Value::boolean(true)},
        {"Theme", Value::boolean(true)},
    };
    const zq_settings::Settings before = settings();
    for (const Case& c : refused) EXPECT_FALSE(bridge->set_property(c.name, c.value)) << c.name;
    EXPECT_EQ(settings(), before);
    EXPECT_FALSE(tests::file_exists(zq_settings::settings_path())) << "a refused value saved the settings";
    EXPECT_EQ(told, 1);

    // The value already held: accepted, but nothing is saved or told.
    EXPECT_TRUE(bridge->set_property("ShowClock", Value::boolean(true)));
    EXPECT_TRUE(bridge->set_property("RowCount", Value::int32(3)));
    EXPECT_FALSE(tests::file_exists(zq_settings::settings_path()));
    EXPECT_EQ(told, 1);
    bridge->unsubscribe(token);
}

// The file holds the new value before the first subscriber runs, and the
// subscribers are told in the order they subscribed, by name.
TEST_F(SettingsBridgeTest, SavesBeforeTellingSubscribersInOrder) {
    std::vector<std::string> calls;
    const std::uint64_t first = bridge->subscribe([&](std::string_view name) {
        calls.push_back("first " + std::string(name));
        calls.push_back(file().find("\"RowCount\": 2,") != std::string::npos ? "file saved" : "file old");
    });
    const std::uint64_t second = bridge->subscribe([&](std::string_view name) {
        calls.push_back("second " + std::string(name));
        calls.push_back("RowCount " + std::to_string(settings().row_count));
    });
    EXPECT_TRUE(bridge->set_property("RowCount", Value::number(2.7)));
    EXPECT_EQ(calls, (std::vector<std::string>{"first RowCount", "file saved", "second RowCount", "RowCount 2"}));
    bridge->unsubscribe(first);
    bridge->unsubscribe(second);
    EXPECT_EQ(bridge->subscription_count(), 0u);
}

// Tokens count from 1 on each thread; an unsubscribed token stays unknown.
TEST(SettingsBridgeThread, TokensCountPerThreadAndUnsubscribeOnce) {
    std::vector<std::uint64_t> tokens;
    int told_first = 0, told_second = 0;
    std::size_t live_after = 99;
    std::thread([&] {
        tests::SettingsScope scope;
        const auto bridge = settings_bridge::thread_bridge();
        tokens.push_back(bridge->subscribe([&](std::string_view) { ++told_first; }));
        tokens.push_back(bridge->subscribe([&](std::string_view) { ++told_second; }));
        bridge->unsubscribe(tokens[0]);
        bridge->unsubscribe(tokens[0]);
        bridge->set_property("ShowClock", Value::boolean(false));
        live_after = bridge->subscription_count();
        bridge->unsubscribe(tokens[1]);
    }).join();
    EXPECT_EQ(tokens, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(told_first, 0);
    EXPECT_EQ(told_second, 1);
    EXPECT_EQ(live_after, 1u);
}

// The static member gives the thread's bridge: every value a new identity,
// all of them the same source.
TEST_F(SettingsBridgeTest, InstanceWrapsTheThreadsBridge) {
    const Value a = settings_bridge::instance();
    const Value b = settings_bridge::instance();
    EXPECT_NE(a, b);
    EXPECT_EQ(binding::as_binding_source(a), binding::as_binding_source(b));
    EXPECT_EQ(binding::as_binding_source(a), std::static_pointer_cast<xaml::BindingSource>(bridge));
}

}  // namespace
