#pragma once
// The process-wide type and property registry, built from the schema text at
// first use and extended by the application's registrations. Every lookup
// holds the registry's shared lock while it reads; registrations hold the
// exclusive lock. Ids the registry never issued are fatal.

#include <optional>
#include <string_view>

#include "xaml/types/schema.h"

namespace types {

// Exact, case-sensitive full name ("Button", "x:Type", "System.Windows.Media.Color").
std::optional<xaml::TypeId> find_type(std::string_view full_name);
// The same for a type the engine cannot work without: an unknown name is
// fatal ("unknown type {name}").
xaml::TypeId required_type(std::string_view full_name);
std::string_view type_name(xaml::TypeId type);  // lives as long as the process
xaml::TypeKind type_kind(xaml::TypeId type);
std::optional<xaml::TypeId> base_type(xaml::TypeId type);
std::optional<xaml::PropertyType> text_conversion_type(xaml::TypeId type);
// The content property name (own or taken from the base at registration)
// looked up as a member of the type; none when it is no property there.
std::optional<xaml::PropertyId> content_property(xaml::TypeId type);
bool is_subtype(xaml::TypeId type, xaml::TypeId base);
bool is_subtype_named(xaml::TypeId type, std::string_view base_name);
// Declared on the type, else on its nearest base.
std::optional<xaml::Member> find_member(xaml::TypeId type, std::string_view name);

std::string_view property_name(xaml::PropertyId property);  // lives as long as the process
xaml::PropertyType property_type(xaml::PropertyId property);
xaml::PropertyFlags property_flags(xaml::PropertyId property);
std::string_view property_default_text(xaml::PropertyId property);
xaml::TypeId property_owner(xaml::PropertyId property);
std::size_t property_count();
std::size_t type_count();

// The entry of a map keyed by full type name for the type, else for its
// nearest base type that has one; null when none has.
template <class Map>
const typename Map::mapped_type* find_for_type_or_base(const Map& map, xaml::TypeId type) {
    for (std::optional<xaml::TypeId> t = type; t; t = base_type(*t)) {
        const auto it = map.find(type_name(*t));
        if (it != map.end()) return &it->second;
    }
    return nullptr;
}

xaml::TypeId register_type(const xaml::TypeDef& def);
void register_property(xaml::TypeId owner, const xaml::PropertyDef& def);

}  // namespace types
