#pragma once
// The built forms of styles and templates as far as resource lookup and
// applying markup read them: the resources they carry, a style's BasedOn
// chain, a template's visual tree and the code-behind its event attributes
// connect to. The styles and templates code builds these records from
// markup and adds their setters and triggers.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "xaml/tree/borrow.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/schema.h"

namespace xaml {

class ResourceDictionary;
class EventConnector;
struct XamlNode;

// Shared and never changed once built.
class Style {
public:
    // A BasedOn chain is followed for at most this many styles (the style itself included).
    static constexpr std::size_t max_chain = 65;

    std::optional<TypeId> target_type;
    std::optional<ResourceKey> key;
    std::shared_ptr<const Style> based_on;
    std::shared_ptr<ResourceDictionary> resources;
};

enum class FrameworkTemplateKind : std::uint8_t {
    Control = 0,     // ControlTemplate or a subtype
    Data = 1,        // DataTemplate, HierarchicalDataTemplate, ItemContainerTemplate
    ItemsPanel = 2,  // ItemsPanelTemplate or a subtype
};

// Shared; only the event connector is filled in after building.
class FrameworkTemplate {
public:
    FrameworkTemplateKind kind = FrameworkTemplateKind::Data;
    std::optional<TypeId> target_type;
    std::optional<TypeId> data_type;
    std::shared_ptr<const XamlNode> visual_tree;  // the root node; none for an empty template
    std::shared_ptr<ResourceDictionary> resources;
    // The code-behind that event attributes inside the template connect to:
    // empty when built, taken from the markup that first stores the template.
    mutable BorrowCell<std::shared_ptr<EventConnector>> event_connector;
};

}  // namespace xaml
