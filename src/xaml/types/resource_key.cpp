/*
 * Makes, compares, hashes and prints resource keys. Equality and ResourceKeyHash look at the same
 * parts: the kind, plus the type id for Type keys or the text for String and Static keys. Equal
 * keys therefore always hash alike.
 */
#include "xaml/types/resource_key.h"

#include <functional>

#include "xaml/types/lexical.h"
#include "xaml/types/types.h"

namespace xaml {

ResourceKey ResourceKey::from_name(std::string_view name) { return ResourceKey{Kind::String, make_text(name), 0}; }

ResourceKey ResourceKey::from_type(TypeId type) { return ResourceKey{Kind::Type, nullptr, type}; }

ResourceKey ResourceKey::from_static(std::string_view name) { return ResourceKey{Kind::Static, make_text(name), 0}; }

bool ResourceKey::operator==(const ResourceKey& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::Type) return type == other.type;
    return name() == other.name();
}

void ResourceKey::fmt_display(std::string& out) const {
    switch (kind) {
    case Kind::String: out += lex::shortened(name()); break;
    case Kind::Type:
        out += "{x:Type ";
        out += types::type_name(type);
        out += '}';
        break;
    case Kind::Static:
        out += "{x:Static ";
        out += lex::shortened(name());
        out += '}';
        break;
    }
}

std::string ResourceKey::display() const {
    std::string out;
    fmt_display(out);
    return out;
}

std::size_t ResourceKeyHash::operator()(const ResourceKey& key) const {
    const std::size_t content = key.kind == ResourceKey::Kind::Type ? std::hash<TypeId>{}(key.type)
                                                                    : std::hash<std::string_view>{}(key.name());
    // Adding the kind keeps a String key and a Static key with the same text apart: their hashes
    // differ by 2, and operator== already tells them apart by kind.
    return content * 31 + static_cast<std::size_t>(key.kind);
}

}  // namespace xaml
