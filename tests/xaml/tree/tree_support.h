#pragma once
// What the element-tree tests share: property and type lookups by name, a
// binding expression the tests drive by hand, and a way to run the
// dispatcher's queued work.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "support/message_loop.h"
#include "../types/test_values.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace xaml::test {

using xaml::ids;

inline TypeId type(std::string_view name) {
    const auto id = types::find_type(name);
    EXPECT_TRUE(id.has_value()) << name;
    return id.value_or(0);
}

inline PropertyId prop(std::string_view owner, std::string_view name) {
    const auto member = types::find_member(type(owner), name);
    EXPECT_TRUE(member && member->is_property()) << owner << "." << name;
    return member ? member->property : 0;
}

inline ElementPtr make(std::string_view type_name) { return Element::create(type(type_name)); }

inline ElementPtr named(std::string_view type_name, std::string_view name) {
    ElementPtr e = make(type_name);
    Element::set_name(e, make_text(name));
    return e;
}

// New elements of these types, each the child of the one before.
inline ElementList chain(std::initializer_list<std::string_view> type_names) {
    ElementList made;
    for (std::string_view name : type_names) {
        made.push_back(make(name));
        if (made.size() > 1) Element::add_child(made[made.size() - 2], made.back());
    }
    return made;
}

// What the layout pass would have written: the position in the parent and the size.
inline void place(const ElementPtr& e, double x, double y, double w, double h) {
    auto state = Element::layout_mut(e);
    state->layout_bounds = Rect{x, y, w, h};
    state->render_size = Size{w, h};
}

// `levels` Borders of 10 x 10, each holding the next `step` to the right
// of it, built from the innermost up so that no insertion walks up a deep
// tree. Returns the outermost; `innermost` is the last.
inline ElementPtr moved_chain(int levels, double step, ElementPtr& innermost) {
    innermost = make("Border");
    place(innermost, step, 0, 10, 10);
    ElementPtr chain = innermost;
    for (int i = 1; i < levels; ++i) {
        ElementPtr next = make("Border");
        place(next, step, 0, 10, 10);
        Element::add_child(next, chain);
        chain = std::move(next);
    }
    return chain;
}

// Runs every task queued on the calling thread's dispatcher so far.
inline void run_dispatcher() {
    bool reached = false;
    dispatcher::post([&] { reached = true; });
    ASSERT_TRUE(tests::pump_until([&] { return reached; }));
}

// A binding whose value, mode and notification the test sets.
class FakeBinding : public BindingExpression {
public:
    FakeBinding(const ElementPtr& target, std::optional<PropertyId> notify, Value value = Value())
        : target_(target), notify_(notify), value(std::move(value)) {}

    void attach() override {
        attached = true;
        ++attach_count;
        valid = false;
    }
    void detach() override {
        attached = false;
        ++detach_count;
    }
    bool is_attached() const override { return attached; }
    Value evaluate() override {
        ++evaluations;
        valid = true;
        return value;
    }
    void invalidate() override { valid = false; }
    std::optional<PropertyId> notify_property() const override { return notify_; }
    void notify_callback() override { ++callbacks; }
    ElementPtr target() const override { return target_.lock(); }
    bool writes_back(bool property_two_way) const override { return two_way || (default_mode && property_two_way); }
    void write_back(const Value& v) override {
        written.push_back(v);
        if (source_takes_writes) value = v;
        valid = false;
    }

    ElementWeak target_;
    std::optional<PropertyId> notify_;
    Value value;
    bool two_way = false;       // TwoWay or OneWayToSource
    bool default_mode = false;  // Default: writes back on two-way properties
    bool source_takes_writes = true;
    bool attached = false;
    bool valid = false;
    int attach_count = 0;
    int detach_count = 0;
    int evaluations = 0;
    int callbacks = 0;
    std::vector<Value> written;
};

inline std::shared_ptr<FakeBinding> bind(const ElementPtr& element, PropertyId property, Value value,
                                         ValueLayer layer = layer::local) {
    auto binding = std::make_shared<FakeBinding>(element, property, std::move(value));
    Element::set_value(element, property, layer, StoredValue::binding(binding));
    return binding;
}

}  // namespace xaml::test
