#pragma once
// What the binding tests share: a fixture that plugs the bindings code into
// applying markup (and starts without a formatter hook), converters that
// count their calls, a binding source whose announcements the test makes,
// and short ways to read bound properties.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "apply_support.h"
#include "xaml/styling/binding.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/property_bag.h"
#include "xaml/types/property_ids.h"

namespace xaml::test {

class BindingTest : public ApplyTest {
protected:
    void SetUp() override {
        ApplyTest::SetUp();
        binding::install_hooks();
        binding::set_formatter_hook(nullptr);
        calls = 0;
    }
    void TearDown() override {
        binding::set_formatter_hook(nullptr);
        ApplyTest::TearDown();
    }

    static ElementPtr view(std::string_view text) { return apply_view(parse_view(text)); }

    // Puts a value into the application dictionary under the name.
    static void add_resource(std::string_view key, Value value) {
        ResourceDictionary::insert(resources::application_resources(), ResourceKey::from_name(key), std::move(value));
    }

    // "count": a converter that counts its calls and passes the value on;
    // "inc": one that counts and adds 1 to a number (0 for anything else).
    void add_counting_converters() {
        add_resource("count", binding::make_converter([this](const Value& v, const Value&) {
                         ++calls;
                         return v;
                     }));
        add_resource("inc", binding::make_converter([this](const Value& v, const Value&) {
                         ++calls;
                         return Value::number(v.as_number().value_or(-1.0) + 1.0);
                     }));
    }

    int calls = 0;
};

// The effective value's text.
inline std::string effective_text(const ElementPtr& e, PropertyId property) { return Element::get_value(e, property).to_text(); }
inline std::string text(const ElementPtr& e) { return effective_text(e, ids().text_block_text); }
inline std::string tag(const ElementPtr& e) { return effective_text(e, ids().framework_element_tag); }

inline ElementPtr find(const ElementPtr& root, std::string_view name) {
    ElementPtr found = Element::find_name(root, name);
    EXPECT_TRUE(found) << name;
    return found;
}

inline void set_data_context(const ElementPtr& e, const std::shared_ptr<BindingSource>& source) {
    Element::set_value(e, ids().framework_element_data_context, layer::local, Value::from_binding_source(source));
}

inline std::shared_ptr<PropertyBag> bag_of(std::initializer_list<std::pair<const char*, Value>> values) {
    auto bag = PropertyBag::create();
    for (const auto& [name, value] : values) bag->set(name, value);
    return bag;
}

// A binding source whose values and announcements the test makes itself.
class ScriptedSource final : public BindingSource {
public:
    std::optional<Value> get(std::string_view name) override {
        ++reads;
        const auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    std::uint64_t subscribe(SourceCallback callback) override { return subscribers.add(std::move(callback)); }
    void unsubscribe(std::uint64_t token) override { subscribers.remove(token); }
    void announce(std::string_view name) { subscribers.call(name); }

    std::map<std::string, Value> values;
    tlx::SubscriberList<SourceCallback> subscribers;
    int reads = 0;
};

}  // namespace xaml::test
