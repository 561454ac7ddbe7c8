/*
 * Keeps the bag's named values and its subscribers in two separate borrow cells, and tells
 * subscribers when a value changes. Each method holds a borrow only while it reads or writes that
 * cell. Subscriber callbacks therefore run with no borrow held and may read, set, subscribe or
 * unsubscribe on the same bag.
 */
#include "xaml/styling/property_bag.h"

#include <string>
#include <utility>
#include <vector>

namespace xaml {

namespace {
constexpr const char* values_field = "a property bag's values";
constexpr const char* subscribers_field = "a property bag's subscribers";
}  // namespace

std::shared_ptr<PropertyBag> PropertyBag::create() { return std::make_shared<PropertyBag>(); }

void PropertyBag::set(std::string_view name, Value value) {
    bool changed = false;
    // Holds the displaced value until the function returns, so it is released after the values
    // borrow ends and after the callbacks have run.
    Value replaced;
    {
        auto values = values_.borrow_mut(values_field);
        const auto it = values->find(name);
        if (it == values->end()) {
            values->emplace(std::string(name), std::move(value));
            changed = true;
        } else {
            changed = !Value::equals(it->second, value);
            replaced = std::exchange(it->second, std::move(value));
        }
    }
    // An equal value is still stored, but no subscriber is told.
    if (!changed) return;
    // The borrow ends with this statement, and the loop runs over the snapshot, so callbacks may
    // change the subscriber list while they run.
    const auto callbacks = subscribers_.borrow(subscribers_field)->snapshot();
    for (const auto& callback : callbacks) (*callback)(name);
}

std::optional<Value> PropertyBag::get(std::string_view name) {
    auto values = values_.borrow(values_field);
    const auto it = values->find(name);
    if (it == values->end()) return std::nullopt;
    return it->second;
}

// Always true: the bag accepts any name and any value.
bool PropertyBag::set_property(std::string_view name, const Value& value) {
    set(name, value);
    return true;
}

std::uint64_t PropertyBag::subscribe(SourceCallback callback) {
    return subscribers_.borrow_mut(subscribers_field)->add(std::move(callback));
}

void PropertyBag::unsubscribe(std::uint64_t token) {
    // The callbacks go after the borrow ended: releasing one may release
    // what it captured, which may call back into the bag.
    std::vector<std::shared_ptr<SourceCallback>> removed = subscribers_.borrow_mut(subscribers_field)->take(token);
}

std::size_t PropertyBag::subscriber_count() const {
    return subscribers_.borrow(subscribers_field)->snapshot().size();
}

}  // namespace xaml
