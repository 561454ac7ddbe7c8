/*
 * Implements Value as a kind tag over a union. Plain kinds are written into the union by
 * plain_value and copied with memcpy. Shared kinds hold a std::shared_ptr<const void> that
 * shared_value constructs in place and release destroys by hand, so every constructor and
 * assignment must keep kind_ and the live union member in step. Accessors check kind_ before
 * reading the union and answer none for other kinds. Equality, the binding text of to_text and the
 * diagnostic text of fmt_display each switch on the kind.
 */
#include "xaml/types/value.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "xaml/types/graphics.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace xaml {

namespace {

// Indexed by ValueKind's numeric value, so the order must follow the enum exactly: 28 typed kinds,
// then four markup kinds.
constexpr std::array<std::string_view, 32> kind_names{
    "Unset", "Null", "Boolean", "Int32", "Double", "String", "Enum", "Thickness",
    "CornerRadius", "Point", "Size", "Rect", "Color", "GridLength", "FontWeight", "FontFamily",
    "Brush", "Geometry", "Transform", "Effect", "ImageSource", "Drawing", "DoubleCollection", "Style",
    "FrameworkTemplate", "Type", "Array", "Object", "Text", "Extension", "ObjectElement", "Items"};

// The number text of to_text: "NaN", "∞", "-∞" or the shortest decimal form.
void append_number_text(std::string& out, double d) {
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d > 0 ? "\xE2\x88\x9E" : "-\xE2\x88\x9E";
    else lex::append_shortest(out, d);
}

// The number text of display forms: "inf", "-inf", "NaN", else the shortest
// decimal form (or the requested number of decimals).
void append_display_number(std::string& out, double d, std::optional<int> precision, bool force_decimal) {
    // With a precision the number is printed in fixed-point: 2.5 with precision 3 gives "2.500".
    if (std::isnan(d)) {
        out += "NaN";
    } else if (std::isinf(d)) {
        out += d > 0 ? "inf" : "-inf";
    } else if (precision) {
        out += fmt::format("{:.{}f}", d, *precision);
    } else {
        // The search starts at the new digits so that a '.' already in out is not counted: after
        // "Thickness { left: 1.5, top: ", the value 2 still gets ".0".
        const std::size_t start = out.size();
        lex::append_shortest(out, d);
        if (force_decimal && out.find('.', start) == std::string::npos) out += ".0";
    }
}

std::string_view member_text(EnumValue e) {
    std::string_view name = value::enum_member_name(e.type, e.member);
    while (!name.empty() && name.back() == '_') name.remove_suffix(1);
    return name;
}

}  // namespace

std::string_view kind_name(ValueKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // Numbers past the table give "?" instead of reading out of bounds.
    return index < kind_names.size() ? kind_names[index] : std::string_view("?");
}

Value::Value(const Value& other) noexcept : kind_(other.kind_) {
    // A shared payload is copy-constructed in place, adding one owner. A plain payload is copied
    // as the raw bytes of the whole union, whichever member is live.
    if (is_shared_kind(kind_)) new (&u_.ptr) std::shared_ptr<const void>(other.u_.ptr);
    else std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
}

void Value::take(Value& other) noexcept {
    kind_ = other.kind_;
    // The moved-from link is destroyed here and other is set to Unset, so its later release() does
    // not destroy the link a second time. A plain payload is only copied, and other keeps its kind
    // and bytes.
    if (is_shared_kind(kind_)) {
        new (&u_.ptr) std::shared_ptr<const void>(std::move(other.u_.ptr));
        other.u_.ptr.~shared_ptr();
        other.kind_ = ValueKind::Unset;
    } else {
        std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
    }
}

// Starts as Unset so that take() finds no payload to overwrite.
Value::Value(Value&& other) noexcept : kind_(ValueKind::Unset) { take(other); }

Value& Value::operator=(const Value& other) noexcept {
    if (this != &other) {
        // Copying first keeps the record alive even when other lives inside a record that this
        // value's release would free, such as an element of its own array.
        Value copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

// A null pointer becomes Null, so each value of a shared kind holds a non-null link; equals and
// to_text dereference it without a check.
Value Value::shared_value(ValueKind kind, std::shared_ptr<const void> ptr) {
    if (!ptr) return null();
    Value v(kind);
    // Value(kind) leaves the union unconstructed, so the shared_ptr is built with placement new.
    new (&v.u_.ptr) std::shared_ptr<const void>(std::move(ptr));
    return v;
}

Value Value::boolean(bool x) { return plain_value(ValueKind::Boolean, &Payload::b, x); }

Value Value::int32(std::int64_t x) { return plain_value(ValueKind::Int32, &Payload::i, x); }

Value Value::number(double x) { return plain_value(ValueKind::Double, &Payload::d, x); }

Value Value::string(std::string_view text) { return shared_value(ValueKind::String, make_text(text)); }
Value Value::string(SharedText text) { return shared_value(ValueKind::String, std::move(text)); }

Value Value::enumeration(EnumValue x) { return plain_value(ValueKind::Enum, &Payload::e, x); }

Value Value::thickness(const Thickness& x) { return plain_value(ValueKind::Thickness, &Payload::th, x); }

Value Value::corner_radius(const CornerRadius& x) { return plain_value(ValueKind::CornerRadius, &Payload::cr, x); }

Value Value::point(const Point& x) { return plain_value(ValueKind::Point, &Payload::p, x); }

Value Value::size(const Size& x) { return plain_value(ValueKind::Size, &Payload::s, x); }

Value Value::rect(const Rect& x) { return plain_value(ValueKind::Rect, &Payload::r, x); }

Value Value::color(const Color& x) { return plain_value(ValueKind::Color, &Payload::c, x); }

Value Value::grid_length(const GridLength& x) { return plain_value(ValueKind::GridLength, &Payload::g, x); }

Value Value::font_weight(std::uint16_t weight) { return plain_value(ValueKind::FontWeight, &Payload::w, weight); }

Value Value::font_family(std::string_view family) { return shared_value(ValueKind::FontFamily, make_text(family)); }
Value Value::font_family(SharedText family) { return shared_value(ValueKind::FontFamily, std::move(family)); }
Value Value::brush(std::shared_ptr<const Brush> x) { return shared_value(ValueKind::Brush, std::move(x)); }
Value Value::geometry(std::shared_ptr<const Geometry> x) { return shared_value(ValueKind::Geometry, std::move(x)); }
Value Value::transform(std::shared_ptr<const Transform> x) { return shared_value(ValueKind::Transform, std::move(x)); }
Value Value::effect(std::shared_ptr<const Effect> x) { return shared_value(ValueKind::Effect, std::move(x)); }
Value Value::image_source(std::shared_ptr<const ImageSource> x) {
    return shared_value(ValueKind::ImageSource, std::move(x));
}
Value Value::drawing(std::shared_ptr<const Drawing> x) { return shared_value(ValueKind::Drawing, std::move(x)); }
Value Value::double_collection(std::shared_ptr<const DoubleCollection> x) {
    return shared_value(ValueKind::DoubleCollection, std::move(x));
}
Value Value::style(std::shared_ptr<const Style> x) { return shared_value(ValueKind::Style, std::move(x)); }
Value Value::framework_template(std::shared_ptr<const FrameworkTemplate> x) {
    return shared_value(ValueKind::FrameworkTemplate, std::move(x));
}

Value Value::type(TypeId id) { return plain_value(ValueKind::Type, &Payload::t, id); }

Value Value::array(std::shared_ptr<const ValueList> items) { return shared_value(ValueKind::Array, std::move(items)); }
// Moves the list into a new shared record; later copies of the value share that one list.
Value Value::array(ValueList items) { return array(std::make_shared<const ValueList>(std::move(items))); }
Value Value::text(SharedText text) { return shared_value(ValueKind::Text, std::move(text)); }
Value Value::extension(std::shared_ptr<const PendingExtension> x) {
    return shared_value(ValueKind::Extension, std::move(x));
}
Value Value::object_element(std::shared_ptr<const XamlNode> node) {
    return shared_value(ValueKind::ObjectElement, std::move(node));
}
Value Value::items(std::shared_ptr<const std::vector<ContentItem>> items) {
    return shared_value(ValueKind::Items, std::move(items));
}

std::optional<bool> Value::as_bool() const { return plain_as(ValueKind::Boolean, &Payload::b); }

std::optional<std::int64_t> Value::as_int() const { return plain_as(ValueKind::Int32, &Payload::i); }

std::optional<double> Value::as_double() const { return plain_as(ValueKind::Double, &Payload::d); }

std::optional<double> Value::as_number() const {
    if (kind_ == ValueKind::Double) return u_.d;
    // Integers beyond 2^53 lose precision in this conversion.
    if (kind_ == ValueKind::Int32) return static_cast<double>(u_.i);
    return std::nullopt;
}

const std::string* Value::as_string() const { return record<std::string>(ValueKind::String); }

std::optional<EnumValue> Value::as_enum() const { return plain_as(ValueKind::Enum, &Payload::e); }

std::optional<std::uint8_t> Value::enum_member(EnumType type) const {
    if (kind_ != ValueKind::Enum || u_.e.type != type) return std::nullopt;
    return u_.e.member;
}

std::optional<Thickness> Value::as_thickness() const { return plain_as(ValueKind::Thickness, &Payload::th); }

std::optional<CornerRadius> Value::as_corner_radius() const { return plain_as(ValueKind::CornerRadius, &Payload::cr); }

std::optional<Point> Value::as_point() const { return plain_as(ValueKind::Point, &Payload::p); }

std::optional<Size> Value::as_size() const { return plain_as(ValueKind::Size, &Payload::s); }

std::optional<Rect> Value::as_rect() const { return plain_as(ValueKind::Rect, &Payload::r); }

std::optional<Color> Value::as_color() const { return plain_as(ValueKind::Color, &Payload::c); }

std::optional<GridLength> Value::as_grid_length() const { return plain_as(ValueKind::GridLength, &Payload::g); }

std::optional<std::uint16_t> Value::as_font_weight() const { return plain_as(ValueKind::FontWeight, &Payload::w); }

const std::string* Value::as_font_family() const { return record<std::string>(ValueKind::FontFamily); }

std::optional<TypeId> Value::as_type() const { return plain_as(ValueKind::Type, &Payload::t); }

SharedText Value::shared_text() const {
    // Shares ownership of the text record. The cast relies on all three kinds storing a
    // std::string.
    if (kind_ == ValueKind::String || kind_ == ValueKind::FontFamily || kind_ == ValueKind::Text)
        return std::static_pointer_cast<const std::string>(u_.ptr);
    return nullptr;
}

bool Value::equals(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_) {
        // A number of the other kind compares by value after the integer is converted: Int32 3
        // equals Double 3.0, but Int32 3 does not equal Double 3.5.
        if (a.kind_ == ValueKind::Int32 && b.kind_ == ValueKind::Double)
            return static_cast<double>(a.u_.i) == b.u_.d;
        if (a.kind_ == ValueKind::Double && b.kind_ == ValueKind::Int32)
            return a.u_.d == static_cast<double>(b.u_.i);
        return false;
    }
    switch (a.kind_) {
    case ValueKind::Unset:
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return a.u_.b == b.u_.b;
    case ValueKind::Int32: return a.u_.i == b.u_.i;
    // Unlike ==, two NaNs count as equal, so setting NaN over NaN counts as no change.
    case ValueKind::Double: return a.u_.d == b.u_.d || (std::isnan(a.u_.d) && std::isnan(b.u_.d));
    case ValueKind::String:
    case ValueKind::FontFamily:
        // The same record short-circuits; otherwise the texts compare by content.
        return a.u_.ptr == b.u_.ptr ||
               *static_cast<const std::string*>(a.u_.ptr.get()) == *static_cast<const std::string*>(b.u_.ptr.get());
    case ValueKind::Enum: return a.u_.e == b.u_.e;
    case ValueKind::Thickness: return a.u_.th == b.u_.th;
    case ValueKind::CornerRadius: return a.u_.cr == b.u_.cr;
    case ValueKind::Point: return a.u_.p == b.u_.p;
    case ValueKind::Size: return a.u_.s == b.u_.s;
    case ValueKind::Rect: return a.u_.r == b.u_.r;
    case ValueKind::Color: return a.u_.c == b.u_.c;
    case ValueKind::GridLength: return a.u_.g == b.u_.g;
    case ValueKind::FontWeight: return a.u_.w == b.u_.w;
    case ValueKind::DoubleCollection:
        return a.u_.ptr == b.u_.ptr || a.as_double_collection()->values == b.as_double_collection()->values;
    case ValueKind::Type: return a.u_.t == b.u_.t;
    // Text values land here too and compare by identity, unlike String values.
    default: return a.u_.ptr == b.u_.ptr;  // shared records compare by identity
    }
}

std::string_view Value::type_name() const {
    if (kind_ == ValueKind::Enum) return enum_type_name(u_.e.type);
    return kind_name(kind_);
}

std::string Value::to_text() const {
    std::string out;
    switch (kind_) {
    case ValueKind::Unset:
    case ValueKind::Null: break;
    // Capitalized here, but lower-case in fmt_display.
    case ValueKind::Boolean: out = u_.b ? "True" : "False"; break;
    case ValueKind::Int32: out = std::to_string(u_.i); break;
    case ValueKind::Double: append_number_text(out, u_.d); break;
    case ValueKind::String: out = *as_string(); break;
    case ValueKind::Enum: out = member_text(u_.e); break;
    // For instance, a FontFamily or Brush value gives its kind name, "FontFamily" or "Brush", not
    // its content.
    default: out = kind_name(kind_); break;
    }
    return out;
}

void Value::fmt_display(std::string& out, std::optional<int> precision) const {
    switch (kind_) {
    case ValueKind::Boolean: out += u_.b ? "true" : "false"; break;
    case ValueKind::Int32: out += std::to_string(u_.i); break;
    case ValueKind::Double: append_display_number(out, u_.d, precision, false); break;
    case ValueKind::String: out += *as_string(); break;
    case ValueKind::Enum:
        out += enum_type_name(u_.e.type);
        out += '.';
        out += value::enum_member_name(u_.e.type, u_.e.member);
        break;
    case ValueKind::Thickness: {
        const Thickness& t = u_.th;
        out += "Thickness { left: ";
        // force_decimal makes whole sides read as decimals, so a left side of 1 prints "1.0".
        append_display_number(out, t.left, std::nullopt, true);
        out += ", top: ";
        append_display_number(out, t.top, std::nullopt, true);
        out += ", right: ";
        append_display_number(out, t.right, std::nullopt, true);
        out += ", bottom: ";
        append_display_number(out, t.bottom, std::nullopt, true);
        out += " }";
        break;
    }
    // Alpha comes first, in upper-case hex: a 255, r 0, g 128, b 0 prints "#FF008000".
    case ValueKind::Color: out += fmt::format("#{:02X}{:02X}{:02X}{:02X}", u_.c.a, u_.c.r, u_.c.g, u_.c.b); break;
    // Looks the name up in the type registry, which takes the registry's shared lock.
    case ValueKind::Type: out += fmt::format("Type({})", types::type_name(u_.t)); break;
    case ValueKind::Unset:
    // Unlike to_text, which gives empty text for these, the display names them.
    case ValueKind::Null: out += kind_name(kind_); break;
    default:
        // Every other kind prints its name in angle brackets, for example "<Brush>".
        out += '<';
        out += kind_name(kind_);
        out += '>';
        break;
    }
}

std::string Value::display() const {
    std::string out;
    fmt_display(out);
    return out;
}

std::optional<SharedText> Value::as_shared_text() const {
    if (kind_ == ValueKind::Text) return shared_text();
    // Unset and Null count as typed, so they give a new empty text; Int32 42 gives a new text "42"
    // on each call.
    if (!is_typed()) return std::nullopt;
    return make_text(to_text());
}

std::optional<SharedText> Value::as_shared_text(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    return value->as_shared_text();
}

}  // namespace xaml
