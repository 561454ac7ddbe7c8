// Values of parsed nodes made typed for a target property.

#include "xaml/types/convert.h"
#include "xaml/markup/markup.h"
#include "xaml/markup/node.h"
#include "xaml/types/statics.h"

namespace convert {

namespace {

using xaml::PropertyType;
using xaml::Value;

// Resource extensions are looked up through the resolver now, and a missing key gives an empty
// Value. A Binding travels as an object, a TemplateBinding gives an empty Value here, and x:Static
// is looked up by its full member name.
Value pending_value(const xaml::PendingExtension& p, const xaml::MarkupResolver& resolver) {
    using Kind = xaml::PendingExtension::Kind;
    switch (p.kind) {
    case Kind::StaticResource:
    case Kind::DynamicResource: return resolver.resolve(p.key).value_or(Value());
    case Kind::Binding: return Value::from_object(p.binding);
    case Kind::TemplateBinding: return Value();
    case Kind::Static: return statics::resolve_static(*p.name).value_or(Value());
    }
    return Value();
}

}  // namespace

// Text stays a string for Str, Object and Property targets and is converted for all others; a
// failed conversion gives an empty Value. Items become an array: text items as strings, nodes as
// built objects. Any other kind passes through unchanged.
Value markup_to_value(const Value& value, PropertyType target, const xaml::MarkupResolver& resolver,
                      std::vector<xaml::Diagnostic>& diagnostics) {
    switch (value.kind()) {
    case xaml::ValueKind::Text: {
        if (target == PropertyType::Str || target == PropertyType::Object || target == PropertyType::Property)
            return Value::string(value.shared_text());
        auto converted = text_to_value(*value.shared_text(), target);
        return converted ? std::move(converted.value()) : Value();
    }
    case xaml::ValueKind::Extension: return pending_value(*value.shared_extension(), resolver);
    case xaml::ValueKind::ObjectElement:
        return build_object_value(value.shared_object_element(), resolver, diagnostics);
    case xaml::ValueKind::Items: {
        xaml::ValueList out;
        const auto items = value.shared_items();
        out.reserve(items->size());
        for (const xaml::ContentItem& item : *items)
            out.push_back(item.is_text() ? Value::string(item.text)
                                         : build_object_value(item.node, resolver, diagnostics));
        return Value::array(std::move(out));
    }
    default: return value;
    }
}

Value markup_to_value(const Value& value, PropertyType target, const xaml::MarkupResolver& resolver) {
    // Diagnostics from building object elements are collected and then dropped.
    std::vector<xaml::Diagnostic> dropped;
    return markup_to_value(value, target, resolver, dropped);
}

}  // namespace convert
