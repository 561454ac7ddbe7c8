#pragma once
// The key of a resource: a text, a type, or a static member name (such as
// "SystemColors.ControlBrush"). Keys compare by kind and content.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "xaml/types/primitives.h"
#include "xaml/types/schema.h"

namespace xaml {

struct ResourceKey {
    enum class Kind : std::uint8_t { String = 0, Type = 1, Static = 2 };

    Kind kind = Kind::String;
    SharedText text;  // String and Static keys
    TypeId type = 0;  // Type keys

    // A String key with its own shared copy of the text.
    static ResourceKey from_name(std::string_view name);
    static ResourceKey from_type(TypeId type);
    static ResourceKey from_static(std::string_view name);

    std::string_view name() const { return text ? std::string_view(*text) : std::string_view(); }
    bool operator==(const ResourceKey& other) const;

    // The text of a String key, "{x:Type Name}" or "{x:Static Name}", for
    // messages: a name longer than 100 bytes is shortened (`lex::shortened`).
    void fmt_display(std::string& out) const;
    std::string display() const;
};

struct ResourceKeyHash {
    std::size_t operator()(const ResourceKey& key) const;
};

}  // namespace xaml
