#pragma once
// The built forms of styles and templates: setters, triggers, the
// resources they carry, a style's BasedOn chain, a template's visual tree
// and the code-behind its event attributes connect to. The styles,
// triggers and templates code (styles.h, triggers.h, templates.h) builds
// these records from markup and applies them to elements.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "xaml/tree/borrow.h"
#include "xaml/types/keyed_hash.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/schema.h"
#include "xaml/types/value.h"

namespace xaml {

class ResourceDictionary;
class EventConnector;
struct Binding;
struct XamlNode;

// What a setter sets. Its kind numbers follow those of a stored value:
// a typed value (0 to 27), a DynamicResource key (28), a binding
// description (29), a TemplateBinding's property name (30), and one more,
// element markup (31), of which every target gets an element of its own.
class SetterValue {
public:
    struct TemplateBindingName {
        SharedText name;
    };
    using Data = std::variant<Value, ResourceKey, std::shared_ptr<const Binding>, TemplateBindingName,
                              std::shared_ptr<const XamlNode>>;

    SetterValue() = default;
    SetterValue(Value value) : data_(std::move(value)) {}
    static SetterValue dynamic_resource(ResourceKey key) { return SetterValue(Data(std::move(key))); }
    static SetterValue binding(std::shared_ptr<const Binding> binding) { return SetterValue(Data(std::move(binding))); }
    static SetterValue template_binding(SharedText name) { return SetterValue(Data(TemplateBindingName{std::move(name)})); }
    static SetterValue element(std::shared_ptr<const XamlNode> node) { return SetterValue(Data(std::move(node))); }

    // The kind byte: the value's `ValueKind` for a typed value, else 28 to 31.
    std::uint8_t kind() const;
    const Data& data() const { return data_; }

private:
    explicit SetterValue(Data data) : data_(std::move(data)) {}
    Data data_;
};

struct Setter {
    SetterValue value;
    // TargetName: only setters of template triggers name a part.
    SharedText target_name;
    PropertyId property = 0;
};

// One condition of a trigger: a property of the owner (or of a named part
// of its template) compared with a value, or a binding's result compared
// with one.
struct TriggerCondition {
    enum class Kind : std::uint8_t { Property, Data };

    Kind kind = Kind::Property;
    PropertyId property = 0;         // Property
    SharedText source_name;          // Property: the part watched instead of the owner
    std::shared_ptr<const Binding> binding;  // Data
    // Converted to the property's type for a Property condition; a Data
    // condition keeps text of the markup as a Text value, compared by the
    // rules of `apply::match_condition`.
    Value expected;
};

// Trigger, DataTrigger, MultiTrigger and MultiDataTrigger alike: active
// while every condition holds (a trigger without conditions never is).
struct Trigger {
    std::vector<TriggerCondition> conditions;
    std::vector<Setter> setters;
};

using TriggerList = std::vector<Trigger>;

// The x:Name of every named node of a template's visual tree and the type
// of that node. Names come from markup: the hash is keyed.
using TemplateNameTable = std::unordered_map<std::string, TypeId, KeyedTextHash, std::equal_to<>>;

// Shared and never changed once built.
class Style {
public:
    // A BasedOn chain is followed for at most this many styles (the style itself included).
    static constexpr std::size_t max_chain = 65;

    std::vector<Setter> setters;  // in markup order
    TriggerList triggers;         // in markup order
    // TargetType, else the BasedOn style's.
    std::optional<TypeId> target_type;
    std::optional<ResourceKey> key;
    std::shared_ptr<const Style> based_on;
    std::shared_ptr<ResourceDictionary> resources;

    // The style and its BasedOn ancestors, the most basic first, at most
    // `max_chain` (a BasedOn cycle is cut there).
    static std::vector<std::shared_ptr<const Style>> based_on_chain(const std::shared_ptr<const Style>& style);
};

enum class FrameworkTemplateKind : std::uint8_t {
    Control = 0,     // ControlTemplate or a subtype
    Data = 1,        // DataTemplate, HierarchicalDataTemplate, ItemContainerTemplate
    ItemsPanel = 2,  // ItemsPanelTemplate or a subtype
};

// Shared; only the event connector is filled in after building.
class FrameworkTemplate {
public:
    TriggerList triggers;
    FrameworkTemplateKind kind = FrameworkTemplateKind::Data;
    std::optional<TypeId> target_type;
    std::optional<TypeId> data_type;  // recorded; nothing chooses templates by it
    // The named nodes of the visual tree, which setters and conditions name.
    TemplateNameTable names;
    std::shared_ptr<const XamlNode> visual_tree;  // the root node; none for an empty template
    std::shared_ptr<ResourceDictionary> resources;
    // The code-behind that event attributes inside the template connect to:
    // empty when built, taken from the markup that first stores the template.
    mutable BorrowCell<std::shared_ptr<EventConnector>> event_connector;
};

}  // namespace xaml
