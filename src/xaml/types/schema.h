#pragma once
// The vocabulary that describes XAML types and properties, and the registry
// (`Schema`) built from the schema text that declares them. The process-wide
// registry and its locked lookups are in xaml/types.h; a `Schema` on its own
// is a plain single-owner record (tests build their own).

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xaml/types/enums.h"

namespace xaml {

// Index of a type in the registry's type table (0 is `Object`).
using TypeId = std::uint32_t;
// Index of a property in the registry's property table.
using PropertyId = std::uint32_t;

// How an object element of a type is built.
enum class TypeKind : std::uint8_t {
    Element = 0,
    Value,
    Style,
    Setter,
    Trigger,
    Condition,
    Template,
    Resources,
    Binding,
    Markup,
    Array,
    Object,
    Custom,
};

// The declared value type of a property: codes 0 to 48 are the enumeration
// of that `EnumType` code, 49 to 83 the other kinds (70 is not used).
enum class PropertyType : std::uint8_t {
    Bool = 49,
    NullableBool = 50,
    Int = 51,
    Double = 52,
    Length = 53,
    Str = 54,
    Object = 55,
    Thickness = 56,
    CornerRadius = 57,
    Point = 58,
    Size = 59,
    Rect = 60,
    Color = 61,
    Brush = 62,
    Geometry = 63,
    Transform = 64,
    Effect = 65,
    ImageSource = 66,
    GridLength = 67,
    FontWeight = 68,
    FontFamily = 69,
    Style = 71,
    Template = 72,
    Doubles = 73,
    Type = 74,
    Uri = 75,
    Duration = 76,
    Drawing = 77,
    Element = 78,
    Property = 79,
    Binding = 80,
    ResourceDictionary = 81,
    Collection = 82,
    Event = 83,
};

constexpr PropertyType enum_property_type(EnumType type) { return static_cast<PropertyType>(type); }
constexpr bool is_enum(PropertyType type) { return static_cast<unsigned>(type) < enum_type_count; }
// The enumeration of an enum property type; only meaningful when is_enum.
constexpr EnumType enum_of(PropertyType type) { return static_cast<EnumType>(type); }

// The debug name of a property type: the name of its table entry
// ("Bool", "Thickness", "Template" ...), "Enum(Visibility)" for an enumeration.
std::string property_type_name(PropertyType type);

struct PropertyFlags {
    bool inherits = false;
    bool read_only = false;
    bool attached = false;
    bool affects_measure = false;
    bool affects_arrange = false;
    bool affects_render = false;
    bool two_way = false;

    bool operator==(const PropertyFlags&) const = default;
};

// What a name means on a type.
struct Member {
    enum class Kind : std::uint8_t { Property, Event };
    Kind kind = Kind::Property;
    PropertyId property = 0;  // for Property only

    bool is_property() const { return kind == Kind::Property; }
    bool is_event() const { return kind == Kind::Event; }
    bool operator==(const Member&) const = default;
};

struct TypeInfo {
    std::optional<TypeId> base;
    std::string full_name;
    std::optional<std::string> content_property;
    TypeId id = 0;
    TypeKind kind = TypeKind::Object;
    std::optional<PropertyType> text_type;
};

struct PropertyInfo {
    std::string name;
    std::string default_text;
    PropertyId id = 0;
    TypeId owner = 0;
    PropertyType value_type = PropertyType::Object;
    PropertyFlags flags;
};

// What a type registration supplies.
struct TypeDef {
    std::string full_name;
    std::optional<std::string> base;  // none only for a root
    std::optional<std::string> content_property;
    TypeKind kind = TypeKind::Custom;
    std::optional<PropertyType> text_type;
};

// What a property registration supplies.
struct PropertyDef {
    std::string name;
    std::string default_text;
    PropertyType value_type = PropertyType::Object;
    PropertyFlags flags;
};

class Schema {
public:
    Schema() = default;
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;
    Schema(Schema&&) = default;
    Schema& operator=(Schema&&) = default;

    // Reads a schema text and adds one value type per enumeration (but
    // Cursor) after its types. Any fault of the text is fatal:
    // "schema line {}: {}: {}" (line number, message, the line).
    static Schema parse(std::string_view text);

    // Adds a type; a registered name returns its id and changes nothing.
    // An unknown base is fatal.
    TypeId add_type(const TypeDef& def);
    // Adds a property to `owner` unless the owner already has a property
    // (declared or alias) of that name; it replaces an event of that name.
    void add_property(TypeId owner, const PropertyDef& def);

    std::optional<TypeId> find_type(std::string_view full_name) const;
    // Ids the registry never issued are fatal.
    const TypeInfo& type(TypeId id) const;
    const PropertyInfo& property(PropertyId id) const;
    // The member declared on the type itself, else on its nearest base.
    std::optional<Member> find_member(TypeId type, std::string_view name) const;
    // The member declared on the type itself only.
    std::optional<Member> find_own_member(TypeId type, std::string_view name) const;
    bool is_subtype(TypeId type, TypeId base) const;
    std::optional<PropertyId> content_property(TypeId type) const;

    std::size_t type_count() const { return types_.size(); }
    std::size_t property_count() const { return properties_.size(); }
    // Names entered by alias lines and by event lines.
    std::size_t alias_count() const { return alias_count_; }
    std::size_t event_count() const { return event_count_; }

private:
    struct MemberEntry {
        TypeId type;
        Member member;
    };
    using MemberList = std::vector<MemberEntry>;

    // Enters (type, name); `replace` decides whether an existing entry of the
    // pair is overwritten.
    void enter_member(TypeId type, std::string_view name, Member member, bool replace);
    MemberEntry* find_entry(TypeId type, std::string_view name);
    std::string_view intern(std::string_view name);

    // Deques keep every record (and so every name) at its address.
    std::deque<TypeInfo> types_;
    std::deque<PropertyInfo> properties_;
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, TypeId> type_index_;
    // Member name -> the types that declare it (own members only).
    std::unordered_map<std::string_view, MemberList> members_;
    std::size_t alias_count_ = 0;
    std::size_t event_count_ = 0;
};

}  // namespace xaml

namespace schema {

// The schema text the program carries.
std::string_view text();

// A `PropertyType` keyword ("bool", "thickness" ...) or an enumeration name.
std::optional<xaml::PropertyType> parse_property_type(std::string_view word);

}  // namespace schema
