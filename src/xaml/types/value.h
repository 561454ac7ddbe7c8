#pragma once
// The engine's one value type: a kind and the kind's payload. Plain kinds
// are stored inline; shared kinds hold one reference-counted link, so a copy
// adds an owner and never copies the record. Values belong to the thread
// that made them.

#include <fmt/core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "xaml/types/enums.h"
#include "xaml/types/primitives.h"
#include "xaml/types/schema.h"

namespace xaml {

struct Brush;
struct Geometry;
struct Transform;
struct Effect;
struct ImageSource;
struct Drawing;
struct DoubleCollection;
class Style;
class FrameworkTemplate;
// Markup-side payloads, made by the markup reader.
struct PendingExtension;
struct XamlNode;
struct ContentItem;

class Value;
using ValueList = std::vector<Value>;

template <class T>
class Rc;
class Element;
class BindingSource;

enum class ValueKind : std::uint8_t {
    Unset = 0,
    Null,
    Boolean,
    Int32,  // holds a signed 64-bit integer
    Double,
    String,
    Enum,
    Thickness,
    CornerRadius,
    Point,
    Size,  // 10
    Rect,
    Color,
    GridLength,
    FontWeight,
    FontFamily,
    Brush,
    Geometry,
    Transform,
    Effect,
    ImageSource,  // 20
    Drawing,
    DoubleCollection,
    Style,
    FrameworkTemplate,
    Type,
    Array,
    Object,  // 27, the last typed kind
    // Markup-side kinds: only the values of parsed nodes hold them.
    Text,
    Extension,
    ObjectElement,
    Items,
};

// Objects that may be asked for through an interface they implement
// (`Value::downcast_object_dyn`) derive from this root.
class DynamicObject {
public:
    virtual ~DynamicObject() = default;
};

// What an Object value holds: the object and its run-time type identity.
// Its own address is the value's identity.
class ObjectHolder {
public:
    template <class T>
    explicit ObjectHolder(std::shared_ptr<T> object);

    // The most-derived type of the object.
    const std::type_info& type() const { return *type_; }
    // The static type it was wrapped as.
    const std::type_info& wrapped_type() const { return *wrapped_type_; }

    template <class T>
    std::shared_ptr<T> downcast() const;
    template <class I>
    std::shared_ptr<I> downcast_dyn() const;

private:
    std::shared_ptr<void> object_;  // points at the most-derived object
    void* wrapped_ = nullptr;       // the object as the static type it was wrapped as
    const std::type_info* type_ = nullptr;
    const std::type_info* wrapped_type_ = nullptr;
    DynamicObject* dynamic_ = nullptr;
};

class Value {
public:
    Value() noexcept : kind_(ValueKind::Unset) {}
    Value(const Value& other) noexcept;
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other) noexcept;
    Value& operator=(Value&& other) noexcept;
    ~Value() { release(); }

    static Value null() { return Value(ValueKind::Null); }
    static Value boolean(bool v);
    static Value int32(std::int64_t v);
    static Value number(double v);
    static Value string(std::string_view text);
    static Value string(SharedText text);
    static Value enumeration(EnumValue v);
    static Value enumeration(EnumType type, std::uint8_t member) { return enumeration(EnumValue{type, member}); }
    static Value thickness(const Thickness& v);
    static Value corner_radius(const CornerRadius& v);
    static Value point(const Point& v);
    static Value size(const Size& v);
    static Value rect(const Rect& v);
    static Value color(const Color& v);
    static Value grid_length(const GridLength& v);
    static Value font_weight(std::uint16_t weight);
    static Value font_family(std::string_view family);
    static Value font_family(SharedText family);
    static Value brush(std::shared_ptr<const Brush> v);
    static Value geometry(std::shared_ptr<const Geometry> v);
    static Value transform(std::shared_ptr<const Transform> v);
    static Value effect(std::shared_ptr<const Effect> v);
    static Value image_source(std::shared_ptr<const ImageSource> v);
    static Value drawing(std::shared_ptr<const Drawing> v);
    static Value double_collection(std::shared_ptr<const DoubleCollection> v);
    static Value style(std::shared_ptr<const Style> v);
    static Value framework_template(std::shared_ptr<const FrameworkTemplate> v);
    static Value type(TypeId id);
    static Value array(std::shared_ptr<const ValueList> items);
    static Value array(ValueList items);
    // Wraps a shared object with its type identity; every call makes a new
    // identity. A null pointer gives Null.
    template <class T>
    static Value from_object(std::shared_ptr<T> object);
    // An Object value holding one more link to the element (a new identity
    // each call); an empty link gives Null.
    static Value from_element(const Rc<Element>& element);
    // An Object value holding the binding source (the bindings code
    // defines it); a null pointer gives Null.
    static Value from_binding_source(std::shared_ptr<BindingSource> source);
    // Markup-side kinds.
    static Value text(SharedText text);
    static Value extension(std::shared_ptr<const PendingExtension> v);
    static Value object_element(std::shared_ptr<const XamlNode> node);
    static Value items(std::shared_ptr<const std::vector<ContentItem>> items);

    ValueKind kind() const { return kind_; }
    bool is(ValueKind k) const { return kind_ == k; }
    bool is_unset() const { return kind_ == ValueKind::Unset; }
    bool is_null() const { return kind_ == ValueKind::Null; }
    bool is_typed() const { return kind_ <= ValueKind::Object; }

    // Each accessor answers none (or nullptr) for a value of another kind.
    std::optional<bool> as_bool() const;
    bool is_true() const { return kind_ == ValueKind::Boolean && u_.b; }
    std::optional<std::int64_t> as_int() const;
    std::optional<double> as_double() const;  // Double only
    std::optional<double> as_number() const;  // Int32 or Double
    const std::string* as_string() const;     // String
    std::optional<EnumValue> as_enum() const;
    // The member index when the value is a member of that enumeration.
    std::optional<std::uint8_t> enum_member(EnumType type) const;
    std::optional<Thickness> as_thickness() const;
    std::optional<CornerRadius> as_corner_radius() const;
    std::optional<Point> as_point() const;
    std::optional<Size> as_size() const;
    std::optional<Rect> as_rect() const;
    std::optional<Color> as_color() const;
    std::optional<GridLength> as_grid_length() const;
    std::optional<std::uint16_t> as_font_weight() const;
    const std::string* as_font_family() const;
    std::optional<TypeId> as_type() const;
    // The shared text of a String, FontFamily or Text value.
    SharedText shared_text() const;

    const Brush* as_brush() const { return record<Brush>(ValueKind::Brush); }
    const Geometry* as_geometry() const { return record<Geometry>(ValueKind::Geometry); }
    const Transform* as_transform() const { return record<Transform>(ValueKind::Transform); }
    const Effect* as_effect() const { return record<Effect>(ValueKind::Effect); }
    const ImageSource* as_image_source() const { return record<ImageSource>(ValueKind::ImageSource); }
    const Drawing* as_drawing() const { return record<Drawing>(ValueKind::Drawing); }
    const DoubleCollection* as_double_collection() const {
        return record<DoubleCollection>(ValueKind::DoubleCollection);
    }
    const ValueList* as_array() const { return record<ValueList>(ValueKind::Array); }
    // Shared links to the records (one more owner).
    std::shared_ptr<const Brush> shared_brush() const { return shared<Brush>(ValueKind::Brush); }
    std::shared_ptr<const Geometry> shared_geometry() const { return shared<Geometry>(ValueKind::Geometry); }
    std::shared_ptr<const Transform> shared_transform() const { return shared<Transform>(ValueKind::Transform); }
    std::shared_ptr<const Effect> shared_effect() const { return shared<Effect>(ValueKind::Effect); }
    std::shared_ptr<const ImageSource> shared_image_source() const {
        return shared<ImageSource>(ValueKind::ImageSource);
    }
    std::shared_ptr<const Drawing> shared_drawing() const { return shared<Drawing>(ValueKind::Drawing); }
    std::shared_ptr<const DoubleCollection> shared_double_collection() const {
        return shared<DoubleCollection>(ValueKind::DoubleCollection);
    }
    std::shared_ptr<const Style> shared_style() const { return shared<Style>(ValueKind::Style); }
    std::shared_ptr<const FrameworkTemplate> shared_template() const {
        return shared<FrameworkTemplate>(ValueKind::FrameworkTemplate);
    }
    std::shared_ptr<const ValueList> shared_array() const { return shared<ValueList>(ValueKind::Array); }
    std::shared_ptr<const PendingExtension> shared_extension() const {
        return shared<PendingExtension>(ValueKind::Extension);
    }
    std::shared_ptr<const XamlNode> shared_object_element() const {
        return shared<XamlNode>(ValueKind::ObjectElement);
    }
    std::shared_ptr<const std::vector<ContentItem>> shared_items() const {
        return shared<std::vector<ContentItem>>(ValueKind::Items);
    }
    const ObjectHolder* as_object() const { return record<ObjectHolder>(ValueKind::Object); }

    // The held object when it is exactly of type T (its most-derived type).
    template <class T>
    std::shared_ptr<T> downcast_object() const;
    // The held object as interface I: when it was wrapped as I, or when it
    // derives from DynamicObject and implements I.
    template <class I>
    std::shared_ptr<I> downcast_object_dyn() const;
    // The element of an Object value made by from_element, or of the weak
    // reference that a property store keeps in its place (empty once that
    // element is gone); empty otherwise.
    Rc<Element> as_element() const;

    // Adapts a value that an expression produced to a property's type: an
    // Int32 for a Double or length property becomes a Double; a Double for
    // an Int property becomes an Int32 when it is finite and whole
    // (saturating); a String for a property of another type than Str,
    // Object, Uri, Property and Event is converted from text, and stays a
    // String when that fails. Everything else is returned unchanged.
    static Value coerce_to(Value value, PropertyType type);

    // Whether a property's effective value changed: kinds must match (but
    // Int32 and Double compare as numbers); NaN equals NaN for Double; texts
    // and number lists compare by content; brushes, geometries, styles,
    // arrays, objects and the other shared records by identity.
    static bool equals(const Value& a, const Value& b);
    bool operator==(const Value& other) const { return equals(*this, other); }

    // The text of a value for bindings and formatting: "" for Unset and Null,
    // "True"/"False", decimal numbers (shortest round-trip, no exponent, NaN,
    // ∞ and -∞), the text of a String, an enum member's name without trailing
    // underscores; else the kind's name.
    std::string to_text() const;
    // The kind's name ("Int32", "Brush" ...); an enumeration's name for an enum value.
    std::string_view type_name() const;
    // The display text for diagnostics and test output; `precision` applies
    // to Double values.
    void fmt_display(std::string& out, std::optional<int> precision = std::nullopt) const;
    std::string display() const;

    // For a Text value its own shared text; for a typed value to_text as a
    // new shared text; none for the other markup-side kinds.
    std::optional<SharedText> as_shared_text() const;
    static std::optional<SharedText> as_shared_text(const std::optional<Value>& value);

private:
    explicit Value(ValueKind kind) noexcept : kind_(kind) {}
    static constexpr bool is_shared_kind(ValueKind k) {
        constexpr std::uint32_t mask = (1u << 5) | (0x3FFu << 15) | (0x3Fu << 26);  // 5, 15..24, 26..31
        return (mask >> static_cast<unsigned>(k)) & 1u;
    }
    static Value shared_value(ValueKind kind, std::shared_ptr<const void> ptr);
    union Payload;
    template <class T>
    static Value plain_value(ValueKind kind, T Payload::*member, const T& x) {
        Value v(kind);
        v.u_.*member = x;
        return v;
    }
    template <class T>
    std::optional<T> plain_as(ValueKind kind, T Payload::*member) const {
        if (kind_ != kind) return std::nullopt;
        return u_.*member;
    }
    // Moves `other`'s payload into this value, which holds none; `other` becomes Unset.
    void take(Value& other) noexcept;
    void release() noexcept {
        if (is_shared_kind(kind_)) u_.ptr.~shared_ptr();
    }
    template <class T>
    const T* record(ValueKind k) const {
        return kind_ == k ? static_cast<const T*>(u_.ptr.get()) : nullptr;
    }
    template <class T>
    std::shared_ptr<const T> shared(ValueKind k) const {
        return kind_ == k ? std::static_pointer_cast<const T>(u_.ptr) : nullptr;
    }

    union Payload {
        Payload() {}
        ~Payload() {}
        bool b;
        std::int64_t i;
        double d;
        EnumValue e;
        Color c;
        GridLength g;
        std::uint16_t w;
        TypeId t;
        Point p;
        Size s;
        Rect r;
        Thickness th;
        CornerRadius cr;
        std::shared_ptr<const void> ptr;
    };

    ValueKind kind_;
    Payload u_;
};

// ---- templates ----

template <class T>
ObjectHolder::ObjectHolder(std::shared_ptr<T> object) {
    using U = std::remove_const_t<T>;
    std::shared_ptr<U> o = std::const_pointer_cast<U>(std::move(object));
    wrapped_ = static_cast<void*>(o.get());
    wrapped_type_ = &typeid(U);
    if constexpr (std::is_base_of_v<DynamicObject, U>) dynamic_ = o.get();
    if constexpr (std::is_polymorphic_v<U>) {
        type_ = &typeid(*o);
        void* most_derived = dynamic_cast<void*>(o.get());
        object_ = std::shared_ptr<void>(o, most_derived);
    } else {
        type_ = &typeid(U);
        object_ = std::move(o);
    }
}

template <class T>
std::shared_ptr<T> ObjectHolder::downcast() const {
    if (*type_ != typeid(std::remove_const_t<T>)) return nullptr;
    return std::shared_ptr<T>(object_, static_cast<T*>(object_.get()));
}

template <class I>
std::shared_ptr<I> ObjectHolder::downcast_dyn() const {
    if (*wrapped_type_ == typeid(std::remove_const_t<I>)) return std::shared_ptr<I>(object_, static_cast<I*>(wrapped_));
    if (*type_ == typeid(std::remove_const_t<I>)) return std::shared_ptr<I>(object_, static_cast<I*>(object_.get()));
    if constexpr (std::is_polymorphic_v<I>) {
        if (dynamic_) {
            if (I* p = dynamic_cast<I*>(dynamic_)) return std::shared_ptr<I>(object_, p);
        }
    }
    return nullptr;
}

template <class T>
Value Value::from_object(std::shared_ptr<T> object) {
    if (!object) return null();
    return shared_value(ValueKind::Object, std::make_shared<const ObjectHolder>(std::move(object)));
}

template <class T>
std::shared_ptr<T> Value::downcast_object() const {
    const ObjectHolder* h = as_object();
    return h ? h->downcast<T>() : nullptr;
}

template <class I>
std::shared_ptr<I> Value::downcast_object_dyn() const {
    const ObjectHolder* h = as_object();
    return h ? h->downcast_dyn<I>() : nullptr;
}

// The name of a value kind ("Unset" ... "Object", "Text" ... "Items").
std::string_view kind_name(ValueKind kind);

}  // namespace xaml

// fmt::format("{}", value) writes the display text; "{:.3}" sets the
// precision of Double values.
template <>
struct fmt::formatter<xaml::Value> {
    std::optional<int> precision;

    constexpr auto parse(format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '.') {
            ++it;
            int p = 0;
            while (it != ctx.end() && *it >= '0' && *it <= '9') p = p * 10 + (*it++ - '0');
            precision = p;
        }
        return it;
    }

    template <class Context>
    auto format(const xaml::Value& v, Context& ctx) const {
        std::string text;
        v.fmt_display(text, precision);
        return fmt::format_to(ctx.out(), "{}", text);
    }
};
