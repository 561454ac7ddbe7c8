/*
 * Turns a XAML document into a tree of immutable nodes. parse_xaml parses the XML, records the
 * source path and its folders, and has a Builder build the root node recursively. For each
 * element, build_node extends the namespace scope, resolves the element's type and reads
 * attributes as directives, properties or events. Child elements become property elements or
 * content, text is normalised, and a Style or template may get a key from its target type. All
 * nodes of one parse share an arena, and every diagnostic goes through report, which caps their
 * number.
 */
#include "xaml/markup/node.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <memory_resource>
#include <unordered_map>

#include "base/fatal.h"
#include "base/files.h"
#include "xaml/types/keyed_hash.h"
#include "xaml/types/lexical.h"
#include "xaml/markup/markup.h"
#include "xaml/types/types.h"

namespace xaml {

// The declarations of one element over the scope of its parent. A level
// with many declarations gets an index with a keyed hash, so that lookups
// stay cheap however many prefixes a (hostile) document declares, and
// whatever they are.
struct NamespaceScope::Level {
    // A level with this many entries or more gets an index; smaller levels are scanned, since a
    // few comparisons cost less than hashing.
    static constexpr std::size_t indexed_from = 8;

    std::vector<ScopeEntry> entries;
    std::shared_ptr<const Level> parent;
    // Keys and values view the texts owned by entries, which live as long as the level. With a
    // duplicate prefix, emplace keeps the first entry, as the linear scan in find does.
    std::unordered_map<std::string_view, std::string_view, KeyedTextHash> index;

    // Returns the first entry with this prefix, from the index when the level has one and
    // otherwise by a scan.
    std::optional<std::string_view> find(std::string_view prefix) const {
        if (!index.empty()) {
            const auto it = index.find(prefix);
            return it == index.end() ? std::nullopt : std::optional(it->second);
        }
        for (const ScopeEntry& e : entries)
            if (*e.prefix == prefix) return std::string_view(*e.uri);
        return std::nullopt;
    }
};

// Walks from the innermost level outwards, so a prefix redeclared on an inner element shadows the
// outer one. An empty scope finds nothing.
std::optional<std::string_view> NamespaceScope::lookup(std::string_view prefix) const {
    for (const Level* level = level_.get(); level; level = level->parent.get())
        if (const auto uri = level->find(prefix)) return uri;
    return std::nullopt;
}

// Levels are gathered innermost first and then read in reverse, so the outermost declarations come
// first. A redeclared prefix appears once per level that declares it, the inner one later.
std::vector<ScopeEntry> NamespaceScope::entries() const {
    std::vector<const Level*> levels;
    for (const Level* level = level_.get(); level; level = level->parent.get()) levels.push_back(level);
    std::vector<ScopeEntry> out;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        out.insert(out.end(), (*it)->entries.begin(), (*it)->entries.end());
    return out;
}

// Sums the probe counts of every level's index in the chain.
std::uint64_t NamespaceScope::lookup_probes() const {
    std::uint64_t probes = 0;
    for (const Level* level = level_.get(); level; level = level->parent.get()) probes += xaml::lookup_probes(level->index);
    return probes;
}

// Parents are shared, not copied: each element adds at most one level that points at its parent's.
// With no new entries, the result shares this scope's level.
NamespaceScope NamespaceScope::extended(std::vector<ScopeEntry> more) const {
    if (more.empty()) return *this;
    auto level = std::make_shared<Level>();
    level->entries = std::move(more);
    level->parent = level_;
    if (level->entries.size() >= Level::indexed_from)
        for (const ScopeEntry& e : level->entries) level->index.emplace(*e.prefix, *e.uri);
    NamespaceScope out;
    out.level_ = std::move(level);
    return out;
}

// Scans from the end, so a property set twice (say by an attribute and then a property element)
// yields the later setting.
const Value* XamlNode::last_value(PropertyId property) const {
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
        if (it->property == property) return &it->value;
    return nullptr;
}

// Explicit content children win. Otherwise the last value of the type's content property is shaped
// into a list: Items as they are, one node or one text as a single item, and any other kind as
// nothing.
std::vector<ContentItem> XamlNode::content_items() const {
    if (!content.empty()) return {content.begin(), content.end()};
    const auto property = types::content_property(type);
    const Value* value = property ? last_value(*property) : nullptr;
    if (!value) return {};
    switch (value->kind()) {
    case ValueKind::Items: return *value->shared_items();
    case ValueKind::ObjectElement: return {ContentItem::from_node(value->shared_object_element())};
    case ValueKind::Text: return {ContentItem::from_text(value->shared_text())};
    default: return {};
    }
}

// A node without a source gets one shared empty set of bases.
const convert::UriBases& folders_of(const MarkupSource* source) {
    static const convert::UriBases none;
    return source ? source->folders : none;
}

Diagnostic diagnostic_at(const MarkupSource* source, std::uint32_t line, std::string message) {
    return Diagnostic{std::move(message), source ? source->path : std::nullopt, line};
}

// Only a property member counts: an event or an unknown name gives null even when the node has
// entries.
const NodeProperty* last_named_entry(const XamlNode& node, std::string_view name) {
    const auto member = types::find_member(node.type, name);
    if (!member || !member->is_property()) return nullptr;
    for (auto it = node.properties.rbegin(); it != node.properties.rend(); ++it)
        if (it->property == member->property) return &*it;
    return nullptr;
}

}  // namespace xaml

namespace node {

namespace {

using xaml::ContentItem;
using xaml::NamespaceScope;
using xaml::NodePtr;
using xaml::ParseContext;
using xaml::PropertyType;
using xaml::TypeId;
using xaml::Value;
using xaml::XamlNode;
namespace lex = xaml::lex;

// An empty URI counts with the presentation namespace as not foreign.
bool is_foreign(std::string_view uri) { return !uri.empty() && uri != xaml::presentation_namespace; }

// The namespace a possibly prefixed type name stands for, and its local name.
std::pair<std::string_view, std::string_view> split_prefixed(const NamespaceScope& scope, std::string_view text) {
    // Without a colon, the default namespace applies, or the presentation namespace if none is
    // declared. With an undeclared prefix, the URI is empty.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return {scope.lookup("").value_or(xaml::presentation_namespace), text};
    return {scope.lookup(text.substr(0, colon)).value_or(std::string_view()), text.substr(colon + 1)};
}

// The path without its last component; none when it has only one. A root
// ("C:\", "/") keeps its separator.
std::optional<std::string> folder_of(std::string_view path) {
    std::string folder = files::parent_folder(path);
    if (folder.empty()) return std::nullopt;
    return folder;
}

// The memory of one parse's nodes: each node, with its control block, and
// its lists come from it, and it goes when the last of the nodes goes. A
// parse thus asks the heap for a few large blocks instead of several small
// ones per element. Nodes are immutable once built, so nothing is freed
// before the end; they may be released on any thread.
struct NodeArena {
    // The first block: about what the nodes of a text that long take (a
    // few times its size), so that a small text takes a small block.
    explicit NodeArena(std::size_t text_size)
        : memory(std::clamp<std::size_t>(text_size * 4, 1024, std::size_t{1} << 20)) {}
    // The first buffer comes from the clamp above: a 100-byte text asks 400, raised to 1024; a 1
    // MB text asks 4 MB, cut to 1 MiB. Later buffers come from the heap as the monotonic resource
    // needs them.
    std::pmr::monotonic_buffer_resource memory;
};

// Hands out the arena's memory and keeps the arena alive (the control
// block of a node made with it holds a copy).
template <class T>
class ArenaAllocator {
public:
    using value_type = T;

    // Each copy, rebound copies included, holds a reference to the arena, so memory stays until
    // the last node made with it is released.
    explicit ArenaAllocator(std::shared_ptr<NodeArena> arena) : arena_(std::move(arena)) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) : arena_(other.arena()) {}

    T* allocate(std::size_t n) { return static_cast<T*>(arena_->memory.allocate(n * sizeof(T), alignof(T))); }
    // Nothing is given back one piece at a time: the monotonic resource frees everything when the
    // arena is destroyed.
    void deallocate(T*, std::size_t) noexcept {}

    const std::shared_ptr<NodeArena>& arena() const { return arena_; }
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const {
        return arena_ == other.arena();
    }

private:
    std::shared_ptr<NodeArena> arena_;
};

// A content item as collected, before normalising: a text view into the
// XML document, or a node.
struct RawItem {
    std::string_view text;
    NodePtr node;
};

// Drops texts that are empty or all white space, turns each run of white
// space into one blank and trims the item at the first place at its start
// and the one at the last place at its end (places counted before dropping).
template <class Out>
void normalize_content(const std::vector<RawItem>& items, Out& out) {
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].node) {
            out.push_back(ContentItem::from_node(items[i].node));
            continue;
        }
        const std::string_view text = items[i].text;
        // A text made only of white space is dropped whole.
        if (lex::trim(text).empty()) continue;
        std::string s;
        s.reserve(text.size());
        bool in_space = false;
        // Each run of white space (as lex::white_space_at sees it) is written as one blank. For
        // example, "\n  Hello\n  " becomes " Hello ".
        for (std::size_t p = 0; p < text.size();) {
            if (const std::size_t n = lex::white_space_at(text, p)) {
                if (!in_space) s += ' ';
                in_space = true;
                p += n;
            } else {
                s += text[p++];
                in_space = false;
            }
        }
        // Example: for items "\n Hello\n ", a node and "  world ", the first becomes "Hello " and
        // the last " world"; only the item at place 0 loses a leading blank.
        if (i == 0 && s.front() == ' ') s.erase(0, 1);
        if (i + 1 == items.size() && s.back() == ' ') s.pop_back();
        out.push_back(ContentItem::from_text(std::make_shared<const std::string>(std::move(s))));
    }
}

class Builder {
public:
    // DataTemplate is looked up once. If the schema lacks it, Object is used in its place for the
    // subtype test in implicit_key.
    Builder(ParseContext& context, TypeId object_type, std::size_t text_size)
        : context_(context), object_type_(object_type), nodes_(std::make_shared<NodeArena>(text_size)) {
        const auto data_template = types::find_type("DataTemplate");
        data_template_ = data_template.value_or(object_type);
    }

    NodePtr build_node(const xml::Element& element, const NamespaceScope& parent_scope);

private:
    // The set lives in the context and is never cleared, so a namespace marked ignorable stays
    // ignored for the rest of the parse, later sibling subtrees included.
    bool is_ignorable(std::string_view uri) const {
        return !context_.ignorable.empty() && context_.ignorable.find(uri) != context_.ignorable.end();
    }
    // Elements of these namespaces are left out with their whole subtree.
    bool is_skipped_element(const xml::Element& element) const {
        const std::string_view uri = element.namespace_uri();
        return uri == xaml::blend_namespace || uri == xaml::compatibility_namespace || is_ignorable(uri);
    }

    void read_ignorable(const xml::Element& element, const NamespaceScope& scope);
    void read_directive(XamlNode& node, const xml::Attribute& attribute);
    void read_key(XamlNode& node, std::string_view value);
    void read_attribute(XamlNode& node, const xml::Attribute& attribute);
    std::optional<Value> attribute_value(const XamlNode& node, PropertyType type, std::string_view value);
    void read_property_element(XamlNode& node, const xml::Element& element);
    void implicit_key(XamlNode& node);

    // Goes through node::report, which drops messages past the cap.
    void report(std::uint32_t line, std::string message) { node::report(context_, line, std::move(message)); }

    // A list to collect the items of one element in, kept for the next
    // element at the same depth.
    std::vector<RawItem>& raw_items() {
        // Lists are reused by depth, so a parse allocates one list per nesting level rather than
        // one per element. The deque keeps the references of shallower levels valid when a deeper
        // one is added.
        if (raw_depth_ == raw_.size()) raw_.emplace_back();
        std::vector<RawItem>& items = raw_[raw_depth_];
        items.clear();
        return items;
    }
    // Raises the depth for the children of the current element and lowers it on every way out of
    // the block.
    struct RawLevel {
        Builder& b;
        explicit RawLevel(Builder& builder) : b(builder) { ++b.raw_depth_; }
        ~RawLevel() { --b.raw_depth_; }
    };

    ParseContext& context_;
    TypeId object_type_;
    TypeId data_template_;
    ArenaAllocator<XamlNode> nodes_;
    std::deque<std::vector<RawItem>> raw_;  // one list per depth; growing keeps the others in place
    // How many elements are collecting children right now; it is the index of the next list to
    // hand out.
    std::size_t raw_depth_ = 0;
};

// Splits the mc:Ignorable value on white space and resolves each prefix in the element's own
// scope. For example, "d mc" adds the URIs bound to d and mc. A prefix that is not declared is
// passed over without a diagnostic.
void Builder::read_ignorable(const xml::Element& element, const NamespaceScope& scope) {
    const xml::Attribute* a = element.find_attribute(xaml::compatibility_namespace, "Ignorable");
    if (!a) return;
    const std::string_view value = a->value;
    std::size_t p = 0;
    while (p < value.size()) {
        if (const std::size_t n = lex::white_space_at(value, p)) {
            p += n;
            continue;
        }
        const std::size_t start = p;
        while (p < value.size() && !lex::white_space_at(value, p)) ++p;
        const auto uri = scope.lookup(value.substr(start, p - start));
        if (uri) context_.ignorable.emplace(*uri);
    }
}

NodePtr Builder::build_node(const xml::Element& element, const NamespaceScope& parent_scope) {
    // The node and its control block come from the arena; the node is given the arena's resource
    // so that its own lists use it too.
    auto node = std::allocate_shared<XamlNode>(nodes_, &nodes_.arena()->memory);
    // The scope is extended first, because the element's own declarations apply to its
    // mc:Ignorable prefixes and to prefixed names in its attribute values.
    node->scope = extend_scope(parent_scope, element.declarations());
    node->source = context_.source;
    node->line = element.line();
    read_ignorable(element, node->scope);

    const auto type = resolve_type(element.namespace_uri(), element.local_name());
    if (!type)
        report(node->line, "unknown type " + type_name_for_message(element.namespace_uri(), element.local_name()));
    // An unknown element is still built as Object, so its attributes and children are read and
    // reported.
    node->type = type.value_or(object_type_);

    bool key_written = false;
    // Property elements are counted only to reserve room for properties; skipped ones are counted
    // too, which only overestimates.
    std::size_t property_elements = 0;
    for (const xml::Node child : element.children())
        if (!child.is_text() && child.element().local_name().find('.') != std::string_view::npos) ++property_elements;
    node->properties.reserve(element.attributes().size() + property_elements);
    for (const xml::Attribute& a : element.attributes()) {
        if (a.namespace_uri == xaml::language_namespace) {
            // Recorded even when the key then fails to parse, so that implicit_key never stands in
            // for a written x:Key.
            key_written = key_written || a.local_name() == "Key";
            read_directive(*node, a);
        } else {
            read_attribute(*node, a);
        }
    }

    {
        // The list is taken before RawLevel raises the depth, so this element uses this depth's
        // list and its children's build_node calls use the next one. In the other order, a child
        // would clear this list.
        std::vector<RawItem>& items = raw_items();
        const RawLevel level(*this);
        for (const xml::Node child : element.children()) {
            if (child.is_text()) {
                items.push_back({child.text(), nullptr});
                continue;
            }
            const xml::Element e = child.element();
            if (is_skipped_element(e)) continue;
            // A dotted name is a property element; the text around it still goes to the content.
            if (e.local_name().find('.') != std::string_view::npos)
                read_property_element(*node, e);
            else
                items.push_back({{}, build_node(e, node->scope)});
        }
        normalize_content(items, node->content);
        // Releases the node references at once instead of when the list is next reused.
        items.clear();
    }

    if (!key_written) implicit_key(*node);
    return node;
}

void Builder::read_directive(XamlNode& node, const xml::Attribute& a) {
    const std::string_view name = a.local_name();
    if (name == "Key") {
        read_key(node, a.value);
    } else if (name == "Name") {
        node.name = xaml::make_text(a.value);
    } else if (name == "Class") {
        node.class_name = xaml::make_text(a.value);
    } else if (name == "Shared") {
        // Any value but "false", compared ignoring case, leaves the node shared.
        node.shared = !lex::iequals(a.value, "false");
    } else if (name != "Uid" && name != "Subclass" && name != "FieldModifier" && name != "ClassModifier" &&
               name != "TypeArguments") {
        report(node.line, fmt::format("unsupported directive x:{}", lex::shortened(name)));
    }
}

// A plain text key is made from the attribute value. Among extensions, only x:Type and x:Static
// give a key; any other is reported, and a syntax error is reported and leaves no key.
void Builder::read_key(XamlNode& node, std::string_view value) {
    xaml::AttributeValue parsed = markup::parse_attribute_value(value);
    switch (parsed.kind) {
    case xaml::AttributeValue::Kind::Text: node.key = xaml::ResourceKey::from_name(value); break;
    case xaml::AttributeValue::Kind::Error: report(node.line, std::move(parsed.error)); break;
    case xaml::AttributeValue::Kind::Extension:
        node.key = markup::resource_key_from_extension(context_, node.line, parsed.extension, node.scope);
        if (!node.key) report(node.line, fmt::format("unsupported resource key {}", lex::quoted_value(value)));
        break;
    }
}

void Builder::read_attribute(XamlNode& node, const xml::Attribute& a) {
    const std::string_view uri = a.namespace_uri;
    const std::string_view local = a.local_name();
    // Attributes in the xml, Blend, compatibility or ignorable namespaces are dropped without a
    // diagnostic.
    if (uri == xml::xml_namespace || uri == xaml::blend_namespace || uri == xaml::compatibility_namespace ||
        is_ignorable(uri))
        return;
    const auto dot = local.find('.');
    // A foreign namespace can only qualify an attached member, as in a dotted name; a plain name
    // there is reported.
    if (is_foreign(uri) && dot == std::string_view::npos) {
        report(node.line, fmt::format("unsupported attribute {{{}}}{}", lex::shortened(uri), lex::shortened(local)));
        return;
    }
    if (uri.empty() && local.starts_with("xmlns")) return;
    // Only the presentation namespace or none is left for a name without a '.'.
    if (local == "Name") node.name = xaml::make_text(a.value);

    std::optional<TypeId> owner = node.type;
    std::string_view member_name = local;
    // For a dotted name such as "Grid.Row", the owner is Grid and the member Row. In a native
    // namespace the owner resolves through the scope's default namespace first and then the
    // presentation namespace.
    if (dot != std::string_view::npos) {
        const std::string_view owner_name = local.substr(0, dot);
        member_name = local.substr(dot + 1);
        if (is_foreign(uri)) {
            owner = resolve_type(uri, owner_name);
        } else {
            owner = resolve_prefixed_type(node.scope, owner_name);
            if (!owner) owner = resolve_type(xaml::presentation_namespace, owner_name);
        }
    }
    const auto member = owner ? types::find_member(*owner, member_name) : std::nullopt;
    if (!member) {
        report(node.line, fmt::format("unknown member {} on {}", lex::shortened(local), types::type_name(node.type)));
        return;
    }
    // Events are kept as the attribute's name and the handler text, not as properties.
    if (member->is_event()) {
        node.events.push_back({xaml::make_text(local), xaml::make_text(a.value)});
        return;
    }
    // A value that fails to convert is left out; the conversion has already reported why.
    if (auto value = attribute_value(node, types::property_type(member->property), a.value))
        node.properties.push_back({member->property, std::move(*value)});
}

// Text is converted for the property's type, an extension is evaluated or kept pending, and a
// syntax error is reported with no value.
std::optional<Value> Builder::attribute_value(const XamlNode& node, PropertyType type, std::string_view value) {
    xaml::AttributeValue parsed = markup::parse_attribute_value(value);
    switch (parsed.kind) {
    case xaml::AttributeValue::Kind::Text: return text_value(context_, node.line, type, parsed.text, node.scope);
    case xaml::AttributeValue::Kind::Error: report(node.line, std::move(parsed.error)); return std::nullopt;
    case xaml::AttributeValue::Kind::Extension:
        return markup::evaluate_extension(context_, node.line, parsed.extension, node.scope);
    }
    return std::nullopt;
}

void Builder::read_property_element(XamlNode& node, const xml::Element& element) {
    const std::uint32_t line = element.line();
    // The property element's own declarations apply only to its children and do not reach the
    // node's scope.
    const NamespaceScope scope = extend_scope(node.scope, element.declarations());
    const std::string_view local = element.local_name();
    const auto dot = local.find('.');
    // build_node only passes names with a dot, so dot is never npos here.
    const std::string_view owner_name = local.substr(0, dot);
    const std::string_view member_name = local.substr(dot + 1);
    const auto owner = resolve_type(element.namespace_uri(), owner_name);
    if (!owner) {
        report(line, fmt::format("unknown type {} in property element",
                                 type_name_for_message(element.namespace_uri(), owner_name)));
        return;
    }
    const auto member = types::find_member(*owner, member_name);
    if (!member || !member->is_property()) {
        report(line, fmt::format("unknown property {}.{}", lex::shortened(owner_name), lex::shortened(member_name)));
        return;
    }

    // The children are normalised on their own, so trimming at the first and last place counts
    // only this element's children.
    std::vector<ContentItem> items;
    {
        std::vector<RawItem>& raw = raw_items();
        const RawLevel level(*this);
        for (const xml::Node child : element.children()) {
            if (child.is_text()) {
                raw.push_back({child.text(), nullptr});
            } else if (const xml::Element e = child.element(); !is_skipped_element(e)) {
                raw.push_back({{}, build_node(e, scope)});
            }
        }
        normalize_content(raw, items);
        raw.clear();
    }
    // Moves the items out; each branch below calls it at most once and checks the items before
    // that.
    auto all_items = [&] { return Value::items(std::make_shared<const std::vector<ContentItem>>(std::move(items))); };

    std::optional<Value> value;
    const PropertyType type = types::property_type(member->property);
    // A resource dictionary holding one Resources-kind node takes that node; otherwise it keeps
    // the item list. A collection always keeps the list, even with one item.
    if (type == PropertyType::ResourceDictionary) {
        if (items.size() == 1 && items[0].is_node() &&
            types::type_kind(items[0].node->type) == xaml::TypeKind::Resources)
            value = Value::object_element(items[0].node);
        else
            value = all_items();
    } else if (type == PropertyType::Collection) {
        value = all_items();
    } else if (items.empty()) {
        value = Value::text(xaml::make_text(""));
    } else if (items.size() > 1) {
        value = all_items();
    } else if (items[0].is_node()) {
        value = Value::object_element(items[0].node);
    } else {
        value = text_value(context_, line, type, *items[0].text, scope);
    }
    if (value) node.properties.push_back({member->property, std::move(*value)});
}

// A Style or template with no x:Key is keyed by its TargetType, or by DataType for a DataTemplate
// subtype. For example, <Style TargetType="Button"> gets the key of type Button. A value that is
// not a type leaves the node without a key.
void Builder::implicit_key(XamlNode& node) {
    const xaml::TypeKind kind = types::type_kind(node.type);
    if (kind != xaml::TypeKind::Style && kind != xaml::TypeKind::Template) return;
    const bool data_template = types::is_subtype(node.type, data_template_);
    const auto member = types::find_member(node.type, data_template ? "DataType" : "TargetType");
    if (!member || !member->is_property()) return;
    const Value* value = node.last_value(member->property);
    if (const auto type = value ? value->as_type() : std::nullopt) node.key = xaml::ResourceKey::from_type(*type);
}

}  // namespace

// Only an XML error fails the call, and its message is prefixed with the path, or with nothing.
// Every other problem becomes a diagnostic returned with the tree.
tlx::Result<xaml::ParsedXaml> parse_xaml(std::string_view text, std::optional<std::string_view> source_path,
                                         std::optional<std::string_view> resource_folder, xml::ParseOptions options) {
    auto document = xml::parse(text, options);
    if (!document)
        return tlx::fail(fmt::format("{}: {}", source_path.value_or(std::string_view()), document.error().message));

    auto source = std::make_shared<xaml::MarkupSource>();
    if (source_path) {
        source->path = std::string(*source_path);
        source->folders.document_folder = folder_of(*source_path);
    }
    if (resource_folder) source->folders.resource_folder = std::string(*resource_folder);

    const auto object_type = types::find_type("Object");
    // A schema without Object is fatal, since every unknown element falls back to it.
    if (!object_type) fatal::fatal_error("the schema has no type Object");

    ParseContext context;
    context.source = std::move(source);
    // The builder is a temporary; the nodes' control blocks keep the arena alive after it goes.
    NodePtr root = Builder(context, *object_type, text.size()).build_node(document->root(), NamespaceScope());
    return xaml::ParsedXaml{std::move(context.diagnostics), std::move(root)};
}

// A declaration that binds a prefix to the URI it already has is dropped. When all are dropped,
// the parent scope is shared and no level is added.
NamespaceScope extend_scope(const NamespaceScope& parent, std::span<const xml::NamespaceDeclaration> declarations) {
    std::vector<xaml::ScopeEntry> more;
    for (const xml::NamespaceDeclaration& d : declarations) {
        if (parent.lookup(d.prefix) == d.uri) continue;
        more.push_back({xaml::make_text(d.prefix), xaml::make_text(d.uri)});
    }
    return parent.extended(std::move(more));
}

namespace {

// What full_type_name joins: the namespace's part, a separator and the local name.
struct TypeNameParts {
    std::string_view head;
    std::string_view separator;
    std::string_view local;

    std::size_t size() const { return head.size() + separator.size() + local.size(); }
    std::string joined() const {
        std::string out;
        out.reserve(size());
        out.append(head).append(separator).append(local);
        return out;
    }
};

// Examples: the presentation namespace gives "Button", the language namespace "x:Type",
// "clr-namespace:My.Controls;assembly=Lib" gives "My.Controls.Widget", and any other URI gives
// "uri#local". A clr-namespace with an empty namespace gives the bare local name.
TypeNameParts type_name_parts(std::string_view uri, std::string_view local) {
    if (!is_foreign(uri)) return {{}, {}, local};
    if (uri == xaml::language_namespace) return {"x", ":", local};
    if (uri == xaml::dragdrop_namespace) return {"GongSolutions.Wpf.DragDrop", ".", local};
    constexpr std::string_view clr = "clr-namespace:";
    if (uri.starts_with(clr)) {
        std::string_view ns = uri.substr(clr.size());
        ns = lex::trim(ns.substr(0, ns.find(';')));
        if (ns.empty()) return {{}, {}, local};
        return {ns, ".", local};
    }
    return {uri, "#", local};
}

}  // namespace

std::string full_type_name(std::string_view uri, std::string_view local) {
    return type_name_parts(uri, local).joined();
}

std::string type_name_for_message(std::string_view uri, std::string_view local) {
    const TypeNameParts parts = type_name_parts(uri, local);
    // A name over the limit is shown with its namespace part and local name shortened separately.
    if (parts.size() <= max_name_length) return parts.joined();
    return lex::shortened(parts.head) + std::string(parts.separator) + lex::shortened(parts.local);
}

// Tries the name and then the name with "Extension" added, so "x:Static" also finds
// "x:StaticExtension".
std::optional<TypeId> resolve_type(std::string_view uri, std::string_view local) {
    const TypeNameParts parts = type_name_parts(uri, local);
    constexpr std::string_view suffix = "Extension";
    // Not even built: a hostile file may name a long URI in every element.
    if (parts.size() + suffix.size() > max_name_length) return std::nullopt;
    std::string name = parts.joined();
    if (auto type = types::find_type(name)) return type;
    name += suffix;
    return types::find_type(name);
}

std::optional<TypeId> resolve_prefixed_type(const NamespaceScope& scope, std::string_view text) {
    const auto [uri, local] = split_prefixed(scope, text);
    return resolve_type(uri, local);
}

std::string full_prefixed_name(const NamespaceScope& scope, std::string_view text) {
    const auto [uri, local] = split_prefixed(scope, text);
    return type_name_for_message(uri, local);
}

// Once max_diagnostics messages are stored, later ones are dropped without notice.
void report(ParseContext& context, std::uint32_t line, std::string message) {
    if (context.diagnostics.size() >= xaml::max_diagnostics) return;
    context.diagnostics.push_back(xaml::diagnostic_at(context.source.get(), line, std::move(message)));
}

std::optional<Value> text_value(ParseContext& context, std::uint32_t line, PropertyType type, std::string_view text,
                                const NamespaceScope& scope) {
    // Object keeps the text as written and Property trims it. Type resolves a prefixed name, and
    // kinds that need an element reject text.
    switch (type) {
    case PropertyType::Object: return Value::text(xaml::make_text(text));
    case PropertyType::Property: return Value::text(xaml::make_text(lex::trim(text)));
    case PropertyType::Type:
        if (const auto t = resolve_prefixed_type(scope, lex::trim(text))) return Value::type(*t);
        report(context, line, fmt::format("unknown type {}", lex::shortened(text)));
        return std::nullopt;
    case PropertyType::Element:
    case PropertyType::Binding:
    case PropertyType::ResourceDictionary:
    case PropertyType::Collection:
        report(context, line, fmt::format("text {} is not valid here", lex::quoted_value(text)));
        return std::nullopt;
    default: break;
    }
    // Every other type is converted from text; relative URIs resolve against the document's and
    // resources' folders.
    auto value = convert::text_to_value(text, type, xaml::folders_of(context.source.get()));
    if (!value) {
        report(context, line, value.error().message);
        return std::nullopt;
    }
    return std::move(value.value());
}

}  // namespace node
