#pragma once
// Markup extensions: attribute values such as "{Binding Path=Icon,
// Mode=OneWay}" or "{StaticResource {x:Type ToolTip}}" read into their
// parts and evaluated while a node is built. x:Null, x:Type and
// RelativeSource become values at once; StaticResource, DynamicResource,
// Binding, MultiBinding, TemplateBinding and x:Static need a live element or
// the resources in scope and become pending extensions, evaluated where the
// node is applied.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xaml/markup/binding.h"
#include "xaml/markup/node.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/value.h"

namespace xaml {

struct MarkupExtension;

// An argument: a text, or a nested extension.
struct MarkupArgument {
    std::string text;
    std::unique_ptr<MarkupExtension> extension;

    bool is_extension() const { return extension != nullptr; }
};

struct NamedArgument {
    std::string name;
    MarkupArgument value;
};

struct MarkupExtension {
    std::string type_name;  // as written, with its prefix
    std::vector<MarkupArgument> positional;
    std::vector<NamedArgument> named;
};

// A markup extension kept in a node (value kind Extension) until the node
// is applied to an element.
struct PendingExtension {
    enum class Kind : std::uint8_t {
        StaticResource = 0,
        DynamicResource = 1,
        Binding = 2,
        TemplateBinding = 3,
        Static = 4,
    };

    Kind kind = Kind::StaticResource;
    ResourceKey key;                         // StaticResource, DynamicResource
    std::shared_ptr<const Binding> binding;  // Binding
    // TemplateBinding: the property name, trimmed. Static: the member name
    // with its owner written as a full type name.
    SharedText name;
};

// Where reading an extension has got to: the trimmed attribute value, the
// byte position in it and how deep extensions nest at that point.
struct MarkupCursor {
    std::string_view text;
    std::size_t pos = 0;
    std::uint32_t depth = 0;
};

// An attribute value read as plain text, an extension or a syntax error.
struct AttributeValue {
    enum class Kind : std::uint8_t { Text, Extension, Error };

    Kind kind = Kind::Text;
    std::string_view text;  // Text: a part of the value given
    MarkupExtension extension;
    std::string error;  // the diagnostic's message
};

}  // namespace xaml

namespace markup {

// Extensions may nest this deep inside one another (the outermost is level 1).
inline constexpr std::uint32_t max_nesting = 32;

// "{}" followed by anything is plain text without those two characters; a
// value that starts with '{' after white space is one extension, nothing
// but white space after it; anything else is plain text as written.
xaml::AttributeValue parse_attribute_value(std::string_view text);

// Reads one extension from the cursor and leaves the cursor after its
// closing brace. An error's message is the bare reason; the cursor is left
// where it arose.
tlx::Result<xaml::MarkupExtension> parse_markup_extension(xaml::MarkupCursor& cursor);
tlx::Result<xaml::MarkupArgument> parse_argument_value(xaml::MarkupCursor& cursor);

// The canonical name of an extension's type: its full name, without a
// trailing "Extension" when the shorter name is registered ("x:StaticExtension"
// is "x:Static" whatever prefix the language namespace has).
std::string extension_name(const xaml::NamespaceScope& scope, std::string_view type_name);

// None, a typed value, or a value of kind Extension holding the pending
// extension. Diagnostics go to the context at the given line.
std::optional<xaml::Value> evaluate_extension(xaml::ParseContext& context, std::uint32_t line,
                                              const xaml::MarkupExtension& extension,
                                              const xaml::NamespaceScope& scope);

// A text argument as a Text value; an extension evaluated.
std::optional<xaml::Value> argument_to_value(xaml::ParseContext& context, std::uint32_t line,
                                             const xaml::MarkupArgument& argument, const xaml::NamespaceScope& scope);

// The resource key an x:Type or x:Static extension names; none for any other.
std::optional<xaml::ResourceKey> resource_key_from_extension(xaml::ParseContext& context, std::uint32_t line,
                                                             const xaml::MarkupExtension& extension,
                                                             const xaml::NamespaceScope& scope);

std::optional<xaml::RelativeSource> relative_source_from_extension(xaml::ParseContext& context, std::uint32_t line,
                                                                   const xaml::MarkupExtension& extension,
                                                                   const xaml::NamespaceScope& scope);

}  // namespace markup
