#pragma once
// Parsed markup: XAML text read into a tree of immutable, shared nodes. Each
// node has its type resolved, its attribute values converted to typed
// values where the property's type allows (markup extensions parsed and,
// where they need no live element, evaluated), its property elements
// folded into its property list, its text content normalised and its x
// directives taken out. Problems of the markup become diagnostics beside
// the root and leave out what they concern; only an error of the XML itself
// ends a parse.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xaml/types/convert.h"
#include "xaml/types/diagnostic.h"
#include "xaml/types/primitives.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/schema.h"
#include "xaml/types/value.h"
#include "xaml/markup/xml_reader.h"

namespace xaml {

// The XML namespaces that markup gives a meaning of their own.
inline constexpr std::string_view presentation_namespace = "http://schemas.microsoft.com/winfx/2006/xaml/presentation";
inline constexpr std::string_view language_namespace = "http://schemas.microsoft.com/winfx/2006/xaml";
inline constexpr std::string_view compatibility_namespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr std::string_view blend_namespace = "http://schemas.microsoft.com/expression/blend/2008";
inline constexpr std::string_view dragdrop_namespace = "urn:gong-wpf-dragdrop";

// The text a parse read: the path shown in diagnostics and the folders that
// relative URIs in its attribute texts resolve against (the path's folder
// and the resource folder the caller gave).
struct MarkupSource {
    std::optional<std::string> path;
    convert::UriBases folders;
};

// One namespace declaration in force; the default namespace has the empty prefix.
struct ScopeEntry {
    SharedText prefix;
    SharedText uri;
};

// The namespace declarations in force at a node, searched from the
// innermost declaration outwards, so an inner declaration hides an outer
// one. Each element that declares something adds a level of its own over
// its parent's scope; the others share their parent's scope.
class NamespaceScope {
public:
    NamespaceScope() = default;

    // The URI the prefix stands for; none when it is not declared.
    std::optional<std::string_view> lookup(std::string_view prefix) const;
    // Every declaration in force, outermost first (shadowed ones included).
    std::vector<ScopeEntry> entries() const;
    // Whether both are the same shared scope (not merely equal ones).
    bool shares_scope_with(const NamespaceScope& other) const { return level_ == other.level_; }
    // This scope with one more level; this same scope when `more` is empty.
    // Prefixes within `more` must differ (as they do on one element).
    NamespaceScope extended(std::vector<ScopeEntry> more) const;
    // A probe for tests: the table nodes that looking up every prefix of the
    // indexed levels once visits (see `lookup_probes`).
    std::uint64_t lookup_probes() const;

private:
    struct Level;
    std::shared_ptr<const Level> level_;
};

struct XamlNode;
using NodePtr = std::shared_ptr<const XamlNode>;

// A piece of a node's content: a text or a child node.
struct ContentItem {
    SharedText text;  // set for a text item
    NodePtr node;     // set for a node item

    static ContentItem from_text(SharedText text) { return ContentItem{std::move(text), nullptr}; }
    static ContentItem from_node(NodePtr node) { return ContentItem{nullptr, std::move(node)}; }
    bool is_node() const { return node != nullptr; }
    bool is_text() const { return node == nullptr; }
};

struct NodeProperty {
    PropertyId property = 0;
    // A typed value or one of the markup-side kinds Text, Extension,
    // ObjectElement and Items.
    Value value;
};

struct EventAssignment {
    SharedText event;    // the attribute's local name as written ("Click", "Mouse.MouseDown")
    SharedText handler;  // the attribute value as written
};

// One markup element. Immutable once parsed and shared by everything that
// reads it. A parse makes its nodes and their lists in memory of its own,
// which goes with the last of them (`node::parse_xaml`); a node made
// otherwise takes its lists from the heap.
struct XamlNode {
    explicit XamlNode(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
        : properties(memory), content(memory), events(memory) {}

    TypeId type = 0;  // Object when the element's type is unknown
    // Attributes that name properties in document order, then property
    // elements in document order; a property given twice is listed twice.
    std::pmr::vector<NodeProperty> properties;
    std::pmr::vector<ContentItem> content;
    std::pmr::vector<EventAssignment> events;
    // From x:Key, or the implicit key of a style or template.
    std::optional<ResourceKey> key;
    NamespaceScope scope;
    std::shared_ptr<const MarkupSource> source;
    SharedText name;        // x:Name or Name, whichever came later; null: none
    SharedText class_name;  // x:Class as written; null: none
    std::uint32_t line = 0;  // of the start tag
    bool shared = true;      // x:Shared

    // The last entry's value for the property; null when there is none.
    const Value* last_value(PropertyId property) const;
    // The explicit content when there is any; else the last value of the
    // type's content property as items (an Items value's items, one node
    // for an object element, one text for a Text); else none.
    std::vector<ContentItem> content_items() const;
};

// The folders that relative URIs in the source's texts resolve against;
// none without a source.
const convert::UriBases& folders_of(const MarkupSource* source);
inline const convert::UriBases& folders_of(const XamlNode& node) { return folders_of(node.source.get()); }

// A diagnostic at a line of the source, without a path when there is no source.
Diagnostic diagnostic_at(const MarkupSource* source, std::uint32_t line, std::string message);
// A diagnostic at the node's start tag.
inline Diagnostic diagnostic_at(const XamlNode& node, std::string message) {
    return diagnostic_at(node.source.get(), node.line, std::move(message));
}

// The node's last entry for the property of that name on its type; null
// when the type has no such property or the node does not give it.
const NodeProperty* last_named_entry(const XamlNode& node, std::string_view name);
// The value of that entry; null when there is none.
inline const Value* last_named_value(const XamlNode& node, std::string_view name) {
    const NodeProperty* entry = last_named_entry(node, name);
    return entry ? &entry->value : nullptr;
}

// The state of one parse.
struct ParseContext {
    std::vector<Diagnostic> diagnostics;
    // URIs named by mc:Ignorable so far; they stay ignorable to the end of the parse.
    std::set<std::string, std::less<>> ignorable;
    std::shared_ptr<const MarkupSource> source;
};

struct ParsedXaml {
    std::vector<Diagnostic> diagnostics;
    NodePtr root;
};

}  // namespace xaml

namespace node {

// Reads a XAML text. An error of the XML gives "{path}: {reader's message}"
// (the path empty when there is none) and no node. `options` go to the XML
// reader (a text decoded from UTF-16 ignores the encoding it declares).
tlx::Result<xaml::ParsedXaml> parse_xaml(std::string_view text, std::optional<std::string_view> source_path = {},
                                         std::optional<std::string_view> resource_folder = {},
                                         xml::ParseOptions options = {});

// A scope extended by an element's own declarations. A declaration that
// the scope already resolves the same way adds nothing; an element that
// adds nothing shares its parent's list.
xaml::NamespaceScope extend_scope(const xaml::NamespaceScope& parent,
                                  std::span<const xml::NamespaceDeclaration> declarations);

// No type or static name of the program is longer: a longer name, which
// only a hostile file writes, names nothing and is not even built whole.
inline constexpr std::size_t max_name_length = 1024;

// The full type name that an XML namespace and local name stand for:
// the plain name in the presentation namespace (or none), "x:" + name in the
// language namespace, the namespace of a "clr-namespace:" URI + "." + name,
// and URI + "#" + name for any other URI.
std::string full_type_name(std::string_view namespace_uri, std::string_view local_name);
// The same, for a message: when longer than `max_name_length`, from the
// shortened URI and local name (`lex::shortened`).
std::string type_name_for_message(std::string_view namespace_uri, std::string_view local_name);
// The registered type of full_type_name, else of that name + "Extension";
// none for a name longer than `max_name_length`.
std::optional<xaml::TypeId> resolve_type(std::string_view namespace_uri, std::string_view local_name);
// A type name with or without a prefix ("Button", "local:TaskButton"),
// split at its first ':'. No prefix means the default namespace in scope
// (the presentation namespace when none is declared); an undeclared
// prefix means no namespace.
std::optional<xaml::TypeId> resolve_prefixed_type(const xaml::NamespaceScope& scope, std::string_view text);
// The full name of such a text (markup extensions, x:Static members); a
// name too long to name anything comes back shortened.
std::string full_prefixed_name(const xaml::NamespaceScope& scope, std::string_view text);

// Appends a diagnostic for the given line of the text being parsed.
void report(xaml::ParseContext& context, std::uint32_t line, std::string message);

// The node value of a text for a property type: Object keeps the text,
// Property trims it, Type resolves it as a type name, properties that take
// elements, bindings, dictionaries or collections refuse text, and every
// other type converts it. Failures are reported; none is returned then.
std::optional<xaml::Value> text_value(xaml::ParseContext& context, std::uint32_t line, xaml::PropertyType type,
                                      std::string_view text, const xaml::NamespaceScope& scope);

}  // namespace node
