#pragma once
// How bindings talk to the application's objects: a `BindingSource`
// presents named properties with change notification, a `ValueConverter`
// converts a bound value (and back), a `MultiValueConverter` joins the
// values of a MultiBinding. Each reaches the engine as an Object value that
// holds the shared object; the engine tells them apart by the interface
// the object implements.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "xaml/types/value.h"

namespace xaml {

// Called with the name of the property that changed; an empty name says
// that any property may have changed.
using SourceCallback = std::function<void(std::string_view changed)>;

class BindingSource : public virtual DynamicObject {
public:
    // None when the object has no such property.
    virtual std::optional<Value> get(std::string_view name) = 0;
    // Whether the object took the value; by default it takes nothing.
    virtual bool set_property(std::string_view name, const Value& value) {
        (void)name;
        (void)value;
        return false;
    }
    virtual std::uint64_t subscribe(SourceCallback callback) = 0;
    virtual void unsubscribe(std::uint64_t token) = 0;
};

class ValueConverter : public virtual DynamicObject {
public:
    virtual Value convert(const Value& value, const Value& parameter) = 0;
    // Unset (nothing to write back) by default.
    virtual Value convert_back(const Value& value, const Value& parameter) {
        (void)value;
        (void)parameter;
        return Value();
    }
};

class MultiValueConverter : public virtual DynamicObject {
public:
    virtual Value convert(const ValueList& values, const Value& parameter) = 0;
};

}  // namespace xaml

namespace binding {

using ConvertFunction = std::function<xaml::Value(const xaml::Value& value, const xaml::Value& parameter)>;
using MultiConvertFunction = std::function<xaml::Value(const xaml::ValueList& values, const xaml::Value& parameter)>;

// A converter value made from a function or closure (ConvertBack gives
// Unset), or from a pair of them.
xaml::Value make_converter(ConvertFunction convert, ConvertFunction convert_back = nullptr);
xaml::Value make_multi_converter(MultiConvertFunction convert);

// The converter a value holds; null for any other value.
std::shared_ptr<xaml::ValueConverter> as_converter(const xaml::Value& value);
std::shared_ptr<xaml::MultiValueConverter> as_multi_converter(const xaml::Value& value);
// The binding source a value holds; null for any other value.
std::shared_ptr<xaml::BindingSource> as_binding_source(const xaml::Value& value);

}  // namespace binding
