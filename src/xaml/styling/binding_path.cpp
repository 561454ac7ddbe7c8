/*
 * Turns a binding path's text into segments and walks one segment at a time from a current value.
 * parse_path splits the text on '.', '[' and '(' into names, indexes and attached names.
 * path_value then picks a lookup by the value's kind: a string gives its Length, a transform its
 * components, an array its Count, Length or an item, an element its property or rendered size, and
 * a binding source a named property. Element and source steps also say what to watch, so a change
 * there can recompute the binding; a step without a value means the segment found nothing.
 */
#include "xaml/styling/binding_path.h"

#include <limits>

#include "base/text.h"
#include "xaml/types/graphics.h"
#include "xaml/types/types.h"

namespace binding {

namespace {

using xaml::PathStep;
using xaml::Value;

// An unsigned 64-bit decimal number with an optional leading '+'.
std::optional<std::uint64_t> read_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Refuses a digit that would overflow: with n at 1844674407370955161, the digit 6 passes
        // the uint64 maximum, so the index is unreadable instead of wrapping.
        if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return n;
}

// The characters up to the closing character (or the end); `i` moves past it.
std::string_view collect(std::string_view text, std::size_t& i, char close) {
    const std::size_t start = i;
    std::size_t end = text.find(close, start);
    if (end == std::string_view::npos) end = text.size();
    // Without the closing character, `i` stops at the end, so an unclosed '[' or '(' takes the
    // rest of the text.
    i = end < text.size() ? end + 1 : end;
    return text.substr(start, end - start);
}

// The name a segment gives a transform or a binding source: a name, the
// property of an attached segment.
const std::string* plain_name(const xaml::PathSegment& segment) {
    if (const auto* name = std::get_if<xaml::PathName>(&segment)) return &name->name;
    if (const auto* attached = std::get_if<xaml::PathAttached>(&segment)) return &attached->property;
    return nullptr;
}

std::optional<Value> transform_step(const xaml::Transform& transform, const std::string& name) {
    // Only rotate, scale and translate transforms have readable parts; any other kind or name
    // gives no value.
    if (const auto* r = std::get_if<xaml::RotateTransform>(&transform.data)) {
        if (name == "Angle") return Value::number(r->angle);
    } else if (const auto* s = std::get_if<xaml::ScaleTransform>(&transform.data)) {
        if (name == "ScaleX") return Value::number(s->scale_x);
        if (name == "ScaleY") return Value::number(s->scale_y);
    } else if (const auto* t = std::get_if<xaml::TranslateTransform>(&transform.data)) {
        if (name == "X") return Value::number(t->x);
        if (name == "Y") return Value::number(t->y);
    }
    return std::nullopt;
}

PathStep element_step(const xaml::ElementPtr& element, const xaml::PathSegment& segment,
                      const xaml::NamespaceScope& namespaces) {
    PathStep step;
    if (const auto* name = std::get_if<xaml::PathName>(&segment);
        name && (name->name == "ActualWidth" || name->name == "ActualHeight")) {
        // ActualWidth and ActualHeight come from the layout's render size, not from a property, so
        // they watch the element's size instead.
        const xaml::Size size = xaml::Element::layout(element)->render_size;
        step.value = Value::number(name->name == "ActualWidth" ? size.width : size.height);
        step.watch = xaml::WatchElementSize{xaml::ElementWeak(element)};
        return step;
    }
    const auto property = element_property(element->type_id(), segment, namespaces);
    // An unknown name leaves the step empty, with nothing watched.
    if (!property) return step;
    step.value = xaml::Element::get_value(element, *property);
    step.watch = xaml::WatchElementProperty{xaml::ElementWeak(element), *property};
    return step;
}

PathStep source_step(const std::shared_ptr<xaml::BindingSource>& source, const xaml::PathSegment& segment) {
    std::string name = source_property_name(segment);
    PathStep step;
    step.value = source->get(name);
    // The same name is both read and watched, so index segments watch the key "[n]" they were read
    // by.
    step.watch = xaml::WatchObjectProperty{std::move(name), source};
    return step;
}

}  // namespace

std::optional<xaml::PropertyId> element_property(xaml::TypeId type, const xaml::PathSegment& segment,
                                                 const xaml::NamespaceScope& namespaces) {
    // A plain name is looked up on the element's own type; an attached one on its owner type,
    // resolved through the binding's namespaces. A member that is not a property gives none.
    std::optional<xaml::Member> member;
    if (const auto* name = std::get_if<xaml::PathName>(&segment)) {
        member = types::find_member(type, name->name);
    } else if (const auto* attached = std::get_if<xaml::PathAttached>(&segment)) {
        // A prefix the binding's scope does not declare names no type here.
        const std::size_t colon = attached->owner.find(':');
        if (colon != std::string::npos && !namespaces.lookup(std::string_view(attached->owner).substr(0, colon)))
            return std::nullopt;
        if (const auto owner = node::resolve_prefixed_type(namespaces, attached->owner))
            member = types::find_member(*owner, attached->property);
    }
    if (!member || !member->is_property()) return std::nullopt;
    return member->property;
}

std::string source_property_name(const xaml::PathSegment& segment) {
    if (const std::string* plain = plain_name(segment)) return *plain;
    // An index segment becomes a bracketed key, so index 3 reads the source property "[3]".
    return "[" + std::to_string(std::get<xaml::PathIndex>(segment).index) + "]";
}

void push_path_segment(std::string& pending, std::vector<xaml::PathSegment>& segments) {
    // Empty text, left by a leading dot or by a dot after ']' or ')', adds no segment.
    if (!pending.empty() && pending != ".") segments.push_back(xaml::PathName{pending});
    pending.clear();
}

// For example "Items[2].(Grid.Row)" gives the name Items, the index 2 and the attached Grid with
// property Row; an index that does not read as a number, such as "[x]", is dropped.
std::vector<xaml::PathSegment> parse_path(std::string_view text) {
    // The special characters are ASCII, so walking bytes walks characters.
    std::vector<xaml::PathSegment> segments;
    std::string pending;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c == '.') {
            push_path_segment(pending, segments);
        } else if (c == '[') {
            push_path_segment(pending, segments);
            if (const auto index = read_index(collect(text, i, ']'))) segments.push_back(xaml::PathIndex{*index});
        } else if (c == '(') {
            push_path_segment(pending, segments);
            const std::string_view inner = collect(text, i, ')');
            // The last dot splits owner from property, so "(a.b.Prop)" gives owner "a.b" and
            // property "Prop"; with no dot the whole text is a name.
            const std::size_t dot = inner.rfind('.');
            if (dot == std::string_view::npos)
                segments.push_back(xaml::PathName{std::string(inner)});
            else
                segments.push_back(xaml::PathAttached{std::string(inner.substr(0, dot)), std::string(inner.substr(dot + 1))});
        } else {
            pending += c;
        }
    }
    push_path_segment(pending, segments);
    return segments;
}

PathStep path_value(const Value& current, const xaml::PathSegment& segment, const xaml::NamespaceScope& namespaces) {
    PathStep step;
    const std::string* name = plain_name(segment);
    switch (current.kind()) {
    case xaml::ValueKind::String:
        if (const auto* n = std::get_if<xaml::PathName>(&segment); n && n->name == "Length") {
            const std::string& text = *current.as_string();
            std::int64_t count = 0;
            // Counts characters, not bytes, as decode_utf8 moves `i` past each one: "héllo" gives
            // 5, though it takes 6 bytes.
            for (std::size_t i = 0; i < text.size(); ++count) tlx::decode_utf8(text, i);
            step.value = Value::int32(count);
        }
        return step;
    case xaml::ValueKind::Transform:
        if (name) step.value = transform_step(*current.as_transform(), *name);
        return step;
    case xaml::ValueKind::Array: {
        const xaml::ValueList& items = *current.as_array();
        if (const auto* n = std::get_if<xaml::PathName>(&segment); n && (n->name == "Count" || n->name == "Length"))
            step.value = Value::int32(static_cast<std::int64_t>(items.size()));
        else if (const auto* index = std::get_if<xaml::PathIndex>(&segment); index && index->index < items.size())
            step.value = items[static_cast<std::size_t>(index->index)];
        return step;
    }
    case xaml::ValueKind::Object:
        // An element is tried before a binding source; any other object gives nothing.
        if (const xaml::ElementPtr element = current.as_element()) return element_step(element, segment, namespaces);
        if (const auto source = as_binding_source(current)) return source_step(source, segment);
        return step;
    default: return step;
    }
}

}  // namespace binding
