/*
 * Reads the line-based schema text into types, properties and member entries, and answers lookups
 * by name and by id. parse keeps the type of the last `type` line as the current type, and the
 * property, `!` event and `=` alias lines that follow attach members to it; after the last line,
 * one value type per enumeration but Cursor is added. Type and property ids are indexes into their
 * vectors, given in order of registration. Members live in a map from name to a list of (type,
 * member) entries: find_own_member looks at one type, find_member follows the base chain. A line
 * parse rejects is reported through fatal_error with its number.
 */
#include "xaml/types/schema.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/fatal.h"
#include "xaml/types/lexical.h"

namespace {

using xaml::PropertyType;

// A property-type keyword of the schema text, the PropertyType it stands for, and the name
// property_type_name prints.
struct Keyword {
    std::string_view word;
    PropertyType type;
    std::string_view name;
};

// The property-type keywords and debug names, in code order.
constexpr std::array<Keyword, 34> keywords{{
    {"bool", PropertyType::Bool, "Bool"},
    {"nbool", PropertyType::NullableBool, "NullableBool"},
    {"int", PropertyType::Int, "Int"},
    {"double", PropertyType::Double, "Double"},
    {"length", PropertyType::Length, "Length"},
    {"str", PropertyType::Str, "Str"},
    {"object", PropertyType::Object, "Object"},
    {"thickness", PropertyType::Thickness, "Thickness"},
    {"corner", PropertyType::CornerRadius, "CornerRadius"},
    {"point", PropertyType::Point, "Point"},
    {"size", PropertyType::Size, "Size"},
    {"rect", PropertyType::Rect, "Rect"},
    {"color", PropertyType::Color, "Color"},
    {"brush", PropertyType::Brush, "Brush"},
    {"geometry", PropertyType::Geometry, "Geometry"},
    {"transform", PropertyType::Transform, "Transform"},
    {"effect", PropertyType::Effect, "Effect"},
    {"image", PropertyType::ImageSource, "ImageSource"},
    {"gridlength", PropertyType::GridLength, "GridLength"},
    {"fontweight", PropertyType::FontWeight, "FontWeight"},
    {"fontfamily", PropertyType::FontFamily, "FontFamily"},
    {"style", PropertyType::Style, "Style"},
    {"template", PropertyType::Template, "Template"},
    {"doubles", PropertyType::Doubles, "Doubles"},
    {"type", PropertyType::Type, "Type"},
    {"uri", PropertyType::Uri, "Uri"},
    {"duration", PropertyType::Duration, "Duration"},
    {"drawing", PropertyType::Drawing, "Drawing"},
    {"element", PropertyType::Element, "Element"},
    {"property", PropertyType::Property, "Property"},
    {"binding", PropertyType::Binding, "Binding"},
    {"resources", PropertyType::ResourceDictionary, "ResourceDictionary"},
    {"collection", PropertyType::Collection, "Collection"},
    {"event", PropertyType::Event, "Event"},
}};

// The position of a word is cast to TypeKind in parse, so the order here must follow the order of
// TypeKind's values.
constexpr std::array<std::string_view, 13> kind_keywords{
    "element", "value", "style", "setter", "trigger", "condition", "template",
    "resources", "binding", "markup", "array", "object", "custom"};

// Cuts a trimmed line into words (see the format of the schema text).
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::size_t n = xaml::lex::white_space_at(line, i)) {
            i += n;
            continue;
        }
        // A quote opens a word that may hold white space and runs to the next quote, without the
        // quotes; with no closing quote it takes the rest of the line. For `Tag str 'a b'` the
        // words are Tag, str and a b.
        if (line[i] == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            words.push_back(line.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? line.size() : close + 1;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && xaml::lex::white_space_at(line, i) == 0) ++i;
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Reports the raw line, without its trailing CR but untrimmed, after the 1-based line number;
// never returns, so callers may use a checked lookup's result on the next line.
[[noreturn]] void line_fault(std::size_t number, std::string_view message, std::string_view line) {
    fatal::fatal_error(fmt::format("schema line {}: {}: {}", number, message, line));
}

}  // namespace

namespace xaml {

// Enumeration types are not in the keyword table, so they are checked first; a value matching no
// keyword prints as its number.
std::string property_type_name(PropertyType type) {
    if (is_enum(type)) return fmt::format("Enum({})", enum_type_name(enum_of(type)));
    for (const Keyword& k : keywords)
        if (k.type == type) return std::string(k.name);
    return fmt::format("PropertyType({})", static_cast<unsigned>(type));
}

Schema Schema::parse(std::string_view text) {
    Schema s;
    std::optional<TypeId> current;
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        ++number;
        const std::string_view line = lex::trim(raw);
        // Only a # that begins the trimmed line marks a comment; a # later in a line is part of a
        // word.
        if (line.empty() || line.front() == '#') continue;
        const auto words = split_words(line);
        // A trimmed, non-empty line always yields at least one word, since its first byte is
        // either a quote or a non-space, so words[0] exists.
        const std::string_view first = words[0];

        // Form: type Name : Base kind options, with - as Base for no base; `type Button :
        // ButtonBase element content=Content` makes Button an element type whose content property
        // is named Content.
        if (first == "type") {
            if (words.size() < 5 || words[2] != ":") line_fault(number, "expected `type Name : Base kind`", raw);
            TypeDef def;
            def.full_name = std::string(words[1]);
            if (words[3] != "-") def.base = std::string(words[3]);
            bool kind_found = false;
            for (std::size_t k = 0; k < kind_keywords.size(); ++k) {
                if (kind_keywords[k] == words[4]) {
                    def.kind = static_cast<TypeKind>(k);
                    kind_found = true;
                }
            }
            if (!kind_found) line_fault(number, "unknown kind", raw);
            for (std::size_t w = 5; w < words.size(); ++w) {
                const std::string_view option = words[w];
                if (option.starts_with("content=")) {
                    def.content_property = std::string(option.substr(8));
                } else if (option.starts_with("text=")) {
                    const auto type = schema::parse_property_type(option.substr(5));
                    if (!type) line_fault(number, "unknown text type", raw);
                    def.text_type = type;
                } else {
                    line_fault(number, "unknown type option", raw);
                }
            }
            // add_type returns the id of a type already registered under this name without
            // applying the new line, so a repeated type line reopens that type for the members
            // that follow.
            current = s.add_type(def);
        } else if (first == "!") {
            if (!current) line_fault(number, "event outside a type", raw);
            for (std::size_t w = 1; w < words.size(); ++w)
                s.enter_member(*current, words[w], Member{Member::Kind::Event, 0}, false);
            s.event_count_ += words.size() - 1;
        } else if (first == "=") {
            if (!current) line_fault(number, "alias outside a type", raw);
            if (words.size() < 3) line_fault(number, "index out of range", raw);
            const std::string_view target = words[2];
            const std::size_t dot = target.find('.');
            if (dot == std::string_view::npos) line_fault(number, "alias needs Owner.Prop", raw);
            const auto owner = s.find_type(target.substr(0, dot));
            const auto member = owner ? s.find_own_member(*owner, target.substr(dot + 1)) : std::nullopt;
            if (!member || !member->is_property()) line_fault(number, "alias source not found", raw);
            s.enter_member(*current, words[1], *member, true);
            ++s.alias_count_;
        } else {
            // Form: Name vtype default flags, with - for no default; `Margin thickness 0 m` gives
            // a Thickness property with default text 0 that affects measure and render.
            if (!current) line_fault(number, "property outside a type", raw);
            if (words.size() < 3) line_fault(number, "expected `Name vtype default`", raw);
            PropertyDef def;
            def.name = std::string(words[0]);
            const auto type = schema::parse_property_type(words[1]);
            if (!type) line_fault(number, "unknown value type", raw);
            def.value_type = *type;
            if (words[2] != "-") def.default_text = std::string(words[2]);
            for (std::size_t w = 3; w < words.size(); ++w) {
                const std::string_view flag = words[w];
                PropertyFlags& f = def.flags;
                if (flag == "inh") f.inherits = true;
                else if (flag == "ro") f.read_only = true;
                else if (flag == "att") f.attached = true;
                else if (flag == "m") f.affects_measure = f.affects_render = true;
                else if (flag == "a") f.affects_arrange = f.affects_render = true;
                else if (flag == "r") f.affects_render = true;
                else if (flag == "tw") f.two_way = true;
                else line_fault(number, "unknown flag", raw);
            }
            s.add_property(*current, def);
        }
    }

    // One value type per enumeration, but Cursor.
    for (unsigned e = 0; e < enum_type_count; ++e) {
        const auto type = static_cast<EnumType>(e);
        if (type == EnumType::Cursor) continue;
        // These types name ValueType as their base, so the text must declare a ValueType type or
        // add_type ends in a fatal error; their text type is the enumeration's own property type.
        s.add_type(TypeDef{std::string(enum_type_name(type)), std::string("ValueType"), std::nullopt,
                           TypeKind::Value, enum_property_type(type)});
    }
    return s;
}

// Keeps a copy of the name in names_ and returns a view of it; members_ keys are such views, so
// they stay valid only while names_ keeps its elements in place.
std::string_view Schema::intern(std::string_view name) { return names_.emplace_back(name); }

// A name already registered returns its id and the new definition is dropped. The base must be
// registered first, else fatal; a type without its own content property takes its base's name.
TypeId Schema::add_type(const TypeDef& def) {
    if (auto existing = find_type(def.full_name)) return *existing;
    std::optional<TypeId> base;
    if (def.base) {
        base = find_type(*def.base);
        if (!base) fatal::fatal_error(fmt::format("base type {} of {} is not registered", *def.base, def.full_name));
    }
    TypeInfo& info = types_.emplace_back();
    info.base = base;
    info.full_name = def.full_name;
    if (def.content_property) info.content_property = def.content_property;
    else if (base) info.content_property = types_[*base].content_property;
    info.id = static_cast<TypeId>(types_.size() - 1);
    info.kind = def.kind;
    info.text_type = def.text_type;
    type_index_.emplace(info.full_name, info.id);
    return info.id;
}

// The first property of a name on a type wins, and an alias counts as a property here; an event
// entry of the same name is replaced by the new property.
void Schema::add_property(TypeId owner, const PropertyDef& def) {
    type(owner);  // an unknown owner is fatal
    if (const MemberEntry* e = find_entry(owner, def.name); e && e->member.is_property()) return;
    PropertyInfo& info = properties_.emplace_back();
    info.name = def.name;
    info.default_text = def.default_text;
    info.id = static_cast<PropertyId>(properties_.size() - 1);
    info.owner = owner;
    info.value_type = def.value_type;
    info.flags = def.flags;
    enter_member(owner, info.name, Member{Member::Kind::Property, info.id}, true);
}

Schema::MemberEntry* Schema::find_entry(TypeId type, std::string_view name) {
    const auto it = members_.find(name);
    if (it == members_.end()) return nullptr;
    for (MemberEntry& e : it->second)
        if (e.type == type) return &e;
    return nullptr;
}

void Schema::enter_member(TypeId type, std::string_view name, Member member, bool replace) {
    if (MemberEntry* e = find_entry(type, name)) {
        if (replace) e->member = member;
        return;
    }
    auto it = members_.find(name);
    if (it == members_.end()) it = members_.emplace(intern(name), MemberList{}).first;
    it->second.push_back(MemberEntry{type, member});
}

std::optional<TypeId> Schema::find_type(std::string_view full_name) const {
    const auto it = type_index_.find(full_name);
    if (it == type_index_.end()) return std::nullopt;
    return it->second;
}

const TypeInfo& Schema::type(TypeId id) const {
    if (id >= types_.size())
        fatal::fatal_error(fmt::format("type id {} is out of range ({} types)", id, types_.size()));
    return types_[id];
}

const PropertyInfo& Schema::property(PropertyId id) const {
    if (id >= properties_.size())
        fatal::fatal_error(fmt::format("property id {} is out of range ({} properties)", id, properties_.size()));
    return properties_[id];
}

std::optional<Member> Schema::find_own_member(TypeId type, std::string_view name) const {
    const auto it = members_.find(name);
    if (it == members_.end()) return std::nullopt;
    for (const MemberEntry& e : it->second)
        if (e.type == type) return e.member;
    return std::nullopt;
}

// Walks from the type up through its bases and returns the member of the nearest type, so a member
// redeclared on a subtype hides the base's member of the same name.
std::optional<Member> Schema::find_member(TypeId type, std::string_view name) const {
    this->type(type);  // an unknown type is fatal
    const auto it = members_.find(name);
    if (it == members_.end()) return std::nullopt;
    const MemberList& list = it->second;
    for (std::optional<TypeId> t = type; t; t = types_[*t].base) {
        for (const MemberEntry& e : list)
            if (e.type == *t) return e.member;
    }
    return std::nullopt;
}

bool Schema::is_subtype(TypeId type, TypeId base) const {
    this->type(type);
    this->type(base);
    for (std::optional<TypeId> t = type; t; t = types_[*t].base)
        if (*t == base) return true;
    return false;
}

// The name can resolve to an inherited or alias property; a name that finds nothing or an event
// gives none.
std::optional<PropertyId> Schema::content_property(TypeId id) const {
    const TypeInfo& info = type(id);
    if (!info.content_property) return std::nullopt;
    const auto member = find_member(id, *info.content_property);
    if (!member || !member->is_property()) return std::nullopt;
    return member->property;
}

}  // namespace xaml

namespace schema {

// Keywords are tried first, so a keyword wins over an enumeration of the same name; matching is
// exact, with no case folding.
std::optional<xaml::PropertyType> parse_property_type(std::string_view word) {
    for (const Keyword& k : keywords)
        if (k.word == word) return k.type;
    if (const auto e = value::find_enum_type(word)) return xaml::enum_property_type(*e);
    return std::nullopt;
}

}  // namespace schema
