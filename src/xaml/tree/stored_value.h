#pragma once
// What one precedence layer of an element property holds: a typed value, or
// a live expression evaluated at each recomputation (a DynamicResource
// reference, a binding, a TemplateBinding).

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "xaml/tree/rc.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/schema.h"
#include "xaml/types/value.h"

namespace xaml {

class Element;
using ElementPtr = Rc<Element>;

// The precedence layer of a stored value; a higher layer wins.
using ValueLayer = std::uint8_t;

namespace layer {
inline constexpr ValueLayer theme_style = 0;
inline constexpr ValueLayer style = 1;
inline constexpr ValueLayer template_trigger = 2;  // template triggers aimed at the templated control
inline constexpr ValueLayer style_trigger = 3;
inline constexpr ValueLayer template_value = 4;    // template markup, presenters, item containers
inline constexpr ValueLayer part_trigger = 5;      // template triggers aimed at named parts
inline constexpr ValueLayer local = 6;
inline constexpr ValueLayer current = 7;           // controls, input, focus, popups, animation
inline constexpr unsigned count = 8;
}  // namespace layer

// A live binding of one element property. The bindings code implements it;
// the property store stores, attaches, detaches and evaluates it.
class BindingExpression {
public:
    virtual ~BindingExpression() = default;

    // Called whenever the expression is stored at a layer (also when the
    // same expression is stored again).
    virtual void attach() = 0;
    // Called when it is replaced or cleared, and when its element is torn down.
    virtual void detach() = 0;
    virtual bool is_attached() const = 0;
    // The bound value, not yet adapted to the property's type; Unset when
    // the binding gives no value.
    virtual Value evaluate() = 0;
    // Marks the last result stale so that the next evaluation reads the source again.
    virtual void invalidate() = 0;

    // What a change of the sources recomputes: the target property, or none
    // when the expression notifies through a callback of its own
    // (`notify_callback`).
    virtual std::optional<PropertyId> notify_property() const = 0;
    virtual void notify_callback() = 0;
    // The element whose property the expression serves, while it lives.
    virtual ElementPtr target() const = 0;

    // Whether a value set the way user input does is passed back to the
    // source; `property_two_way` is the target property's schema flag.
    virtual bool writes_back(bool property_two_way) const = 0;
    // Passes the value back to the source (converter, source, path) and
    // marks the result stale; writes nothing when the source cannot take it.
    virtual void write_back(const Value& value) = 0;
};

// The kinds of a stored value: a typed value of a `ValueKind` up to
// Object, or one of these.
enum class StoredKind : std::uint8_t {
    DynamicResource = 28,
    Binding = 29,
    TemplateBinding = 30,
};

class StoredValue {
public:
    // A typed value (Unset counts as no value).
    StoredValue(Value value) : data_(std::move(value)) {}
    static StoredValue dynamic_resource(ResourceKey key) { return StoredValue(Data(std::move(key))); }
    static StoredValue binding(std::shared_ptr<BindingExpression> expression) {
        return StoredValue(Data(std::move(expression)));
    }
    // The value of `source` on the element's templated parent.
    static StoredValue template_binding(PropertyId source) { return StoredValue(Data(TemplateSource{source})); }

    // The value's kind byte: its `ValueKind` for a typed value, else 28 to 30.
    std::uint8_t kind() const;
    bool is_value() const { return data_.index() == 0; }
    bool is_dynamic_resource() const { return data_.index() == 1; }
    bool is_binding() const { return data_.index() == 2; }
    bool is_template_binding() const { return data_.index() == 3; }

    const Value* value() const { return std::get_if<Value>(&data_); }
    const ResourceKey* resource_key() const { return std::get_if<ResourceKey>(&data_); }
    const std::shared_ptr<BindingExpression>* expression() const {
        return std::get_if<std::shared_ptr<BindingExpression>>(&data_);
    }
    std::optional<PropertyId> template_source() const {
        if (const auto* t = std::get_if<TemplateSource>(&data_)) return t->property;
        return std::nullopt;
    }

    // Same kind and payload: values by `Value::equals`, keys by content,
    // bindings by identity.
    friend bool operator==(const StoredValue& a, const StoredValue& b);

private:
    struct TemplateSource {
        PropertyId property;
        bool operator==(const TemplateSource&) const = default;
    };
    using Data = std::variant<Value, ResourceKey, std::shared_ptr<BindingExpression>, TemplateSource>;
    explicit StoredValue(Data data) : data_(std::move(data)) {}

    Data data_;
};

}  // namespace xaml
