#pragma once
// Conversion of attribute text to typed values, culture-invariant: "." is
// the only decimal point and names compare in ASCII letter case only where
// stated. The parsers answer none for text they do not accept;
// `text_to_value` adds the message ("cannot convert {} to {}" ...).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xaml/types/diagnostic.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/schema.h"
#include "xaml/types/value.h"

namespace xaml {

// Resolves a resource key in its holder's scope (from an element upward,
// or in the application dictionary); none when the key is not found.
class MarkupResolver {
public:
    virtual ~MarkupResolver() = default;
    virtual std::optional<Value> resolve(const ResourceKey& key) const = 0;
};

}  // namespace xaml

namespace convert {

// The folders that relative URIs resolve against: the folder of the markup
// file the text came from, and the resource folder given when that markup
// was read. Callers without a document leave both empty.
struct UriBases {
    std::optional<std::string> document_folder;
    std::optional<std::string> resource_folder;
};

// Text to a value of the target type. The text is trimmed of Unicode white
// space first, except for Str, Object and Event targets, which keep it
// exactly. A failure's message names the untrimmed text.
tlx::Result<xaml::Value> text_to_value(std::string_view text, xaml::PropertyType target, const UriBases& bases = {});

// Any value of a parsed node as a typed value for the target; never fails,
// every failure gives Unset. Typed values are copied; a Text is a String
// sharing it for Str, Object and Property targets, else converted (no base
// folders); StaticResource and DynamicResource ask the resolver at once; a
// Binding gives an Object holding its shared description; a TemplateBinding
// gives Unset; x:Static resolves the static name; an object element is
// built (`build_object_value`); Items give an Array in item order (a text
// item as a String sharing its text, a node built).
xaml::Value markup_to_value(const xaml::Value& value, xaml::PropertyType target,
                            const xaml::MarkupResolver& resolver);
// The same, with the diagnostics of building object elements appended to the list.
xaml::Value markup_to_value(const xaml::Value& value, xaml::PropertyType target,
                            const xaml::MarkupResolver& resolver, std::vector<xaml::Diagnostic>& diagnostics);

// ---- object elements ----

// Builds the value of an object element given the node (an application
// object type registers one per type's full name; a factory of a base type
// serves derived types without their own).
using ObjectFactory = std::function<xaml::Value(const std::shared_ptr<const xaml::XamlNode>& node)>;

// The value an object element stands for, built recursively: text content
// of a type with a text conversion, the engine's brushes, pens, geometries,
// transforms, effects, drawings, images and plain values, styles,
// templates, dictionaries and bindings, resource references through the
// resolver, then registered factories. Element markup and the
// application's own types without a factory give a node Object (an Object
// value holding the node, built where the value is used). A node that
// cannot be built gives Unset; problems are appended to the list.
xaml::Value build_object_value(const std::shared_ptr<const xaml::XamlNode>& node,
                               const xaml::MarkupResolver& resolver, std::vector<xaml::Diagnostic>& diagnostics);
// The same with resources looked up from the element upwards; the
// diagnostics are dropped.
xaml::Value build_object_value_default(const std::shared_ptr<const xaml::XamlNode>& node,
                                       const xaml::Rc<xaml::Element>& element);
// Inserts or replaces the calling thread's factory of the type's full name.
void register_object_factory(std::string type_name, ObjectFactory factory);
// The node of a node Object; null for any other value.
std::shared_ptr<const xaml::XamlNode> node_of_object(const xaml::Value& value);

// Whether a text stays a String for a property of the type (Str, Object,
// Uri, Property and Event) rather than being converted.
bool keeps_text(xaml::PropertyType type);

// The target name of text_to_value's messages ("Boolean", "length",
// "HorizontalAlignment" ...).
std::string_view target_name(xaml::PropertyType target);

// "true" or "false" in any ASCII letter case.
std::optional<bool> parse_bool(std::string_view text);
// A finite decimal number, or exactly "Infinity", "+Infinity", "-Infinity", "NaN".
std::optional<double> parse_double(std::string_view text);
// A number, optionally with a unit px, in, cm or pt (any letter case), or
// "auto" (NaN).
std::optional<double> parse_length(std::string_view text);
// The pieces between white space and commas, empty pieces skipped.
std::vector<std::string_view> split_number_items(std::string_view text);
// Lengths separated by white space or commas; the empty text gives an empty list.
std::optional<std::vector<double>> parse_number_list(std::string_view text);
// "#RGB", "#ARGB", "#RRGGBB", "#AARRGGBB", "sc#" with 3 or 4 numbers, or a named colour.
std::optional<xaml::Color> parse_color(std::string_view text);
// "Identity" (any case) or six numbers: m11, m12, m21, m22, offsetX, offsetY.
std::optional<std::array<double, 6>> parse_matrix(std::string_view text);
// A member name (any ASCII letter case) or a member index; "self" is
// RelativeSourceMode's Self_.
std::optional<std::uint8_t> parse_enum_member(xaml::EnumType type, std::string_view text);
// "Forever", "Automatic", days, "h:m", "h:m:s" and "d.h:m[:s]" in seconds.
std::optional<double> parse_duration(std::string_view text);
std::optional<xaml::GridLength> parse_grid_length(std::string_view text);

// A pack URI, file URI, rooted resource text, absolute path or relative
// path resolved to a file-system path; none for the empty text. The
// schemes match in any letter case. The result has its "." and ".."
// components resolved and must pass `local_path`: a text that names
// another machine (a UNC path, a file URI with a host, a device or NT
// path) is refused with none, in every form, whatever the folders say:
// markup may come from a user's theme file, and the program reaches no
// other machine on its own.
std::optional<std::string> resolve_pack_uri(std::string_view text, const UriBases& bases);
// The path with "." and ".." resolved (never above a drive or root) and
// backslashes between its components, when that is a path Windows takes
// for a local file: a drive path ("C:\x"), or a relative or rooted one
// ("x\y", "\x"). None for anything that begins with two separators
// (\\server\share, \\?\..., \\.\..., either separator) or with \??\ (the NT
// namespace) once the ".." are resolved.
std::optional<std::string> local_path(std::string_view path);
// Every "%20" replaced by a blank.
std::string unescape_spaces(std::string_view text);

}  // namespace convert
