/*
 * Builds Style records from markup nodes and applies them to elements. On the building side,
 * style_from_node reads TargetType, BasedOn, the setters, Triggers and Resources, and
 * setters_from_nodes turns each Setter node into a Setter through resolve_setter_property and
 * setter_value. collect_template_names gathers the x:Name table of a template tree. On the
 * applying side, apply_style_values flattens a BasedOn chain into one setter list and one trigger
 * list, undoes what the record's former style wrote, then writes the new setters and starts the
 * triggers. apply_theme_style and apply_style choose the style (theme dictionary, Style property
 * or implicit resource) and the value layers it writes to.
 */
#include "xaml/styling/styles.h"

#include <fmt/format.h>

#include <algorithm>

#include "xaml/markup/markup.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/budget.h"
#include "xaml/styling/resources.h"
#include "xaml/styling/triggers.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace xaml {

// The cases follow the alternatives' order in SetterValue::Data: 0 Value, 1 ResourceKey, 2
// Binding, 3 TemplateBindingName, and index 4, the element markup, falls to 31; reordering Data
// changes every kind.
std::uint8_t SetterValue::kind() const {
    switch (data_.index()) {
    case 0: return static_cast<std::uint8_t>(std::get<Value>(data_).kind());
    case 1: return static_cast<std::uint8_t>(StoredKind::DynamicResource);
    case 2: return static_cast<std::uint8_t>(StoredKind::Binding);
    case 3: return static_cast<std::uint8_t>(StoredKind::TemplateBinding);
    default: return 31;
    }
}

std::vector<std::shared_ptr<const Style>> Style::based_on_chain(const std::shared_ptr<const Style>& style) {
    std::vector<std::shared_ptr<const Style>> chain;
    // Collected most derived first, then reversed: C based on B based on A gives C, B, A, returned
    // as A, B, C. The size check ends a BasedOn cycle after max_chain entries.
    for (std::shared_ptr<const Style> s = style; s && chain.size() < max_chain; s = s->based_on) chain.push_back(s);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace xaml

namespace style {

using xaml::ContentItem;
using xaml::Diagnostic;
using xaml::PropertyId;
using xaml::PropertyType;
using xaml::Setter;
using xaml::SetterValue;
using xaml::TypeId;
using xaml::Value;
using xaml::ValueKind;
using xaml::XamlNode;

namespace {

struct SetterTypes {
    TypeId setter, event_setter, framework_element;
};

// Built on first call as a function-local static, so each type name is looked up only once.
const SetterTypes& setter_types() {
    static const SetterTypes ids{types::required_type("Setter"), types::required_type("EventSetter"),
                                 types::required_type("FrameworkElement")};
    return ids;
}

// Once the list holds max_diagnostics entries, further messages are dropped.
void report(const MarkupContext& context, const XamlNode& node, std::string message) {
    if (context.diagnostics.size() < xaml::max_diagnostics)
        context.diagnostics.push_back(xaml::diagnostic_at(node, std::move(message)));
}

// The setter value of a raw markup value for the property; none after a
// diagnostic, or when it gives nothing.
std::optional<SetterValue> setter_value(const XamlNode& node, const Value& raw, PropertyId property,
                                        const MarkupContext& context) {
    // The property's declared type decides how text and Static extensions are converted.
    const PropertyType type = types::property_type(property);
    switch (raw.kind()) {
    case ValueKind::Text: {
        // String and Object properties keep the markup text as a string, with no conversion.
        if (type == PropertyType::Str || type == PropertyType::Object) return SetterValue(Value::string(raw.shared_text()));
        // Other types are converted from text with the node's folders; a failed conversion is
        // reported and yields no setter.
        auto converted = convert::text_to_value(*raw.shared_text(), type, xaml::folders_of(node));
        if (!converted) {
            report(context, node, converted.error().message);
            return std::nullopt;
        }
        return SetterValue(std::move(converted.value()));
    }
    case ValueKind::Extension: {
        const xaml::PendingExtension& extension = *raw.shared_extension();
        using Kind = xaml::PendingExtension::Kind;
        switch (extension.kind) {
        case Kind::StaticResource: {
            // A StaticResource is resolved once, when the style is built, and its value is stored
            // as a typed value.
            auto found = context.resolver.resolve(extension.key);
            if (!found) {
                report(context, node, fmt::format("StaticResource {} not found", extension.key.display()));
                return std::nullopt;
            }
            return SetterValue(std::move(*found));
        }
        // DynamicResource, Binding and TemplateBinding are kept unresolved; resolve_setter_value
        // turns them into stored values per target element.
        case Kind::DynamicResource: return SetterValue::dynamic_resource(extension.key);
        case Kind::Binding: return SetterValue::binding(extension.binding);
        case Kind::TemplateBinding: return SetterValue::template_binding(extension.name);
        case Kind::Static: return SetterValue(convert::markup_to_value(raw, type, context.resolver));
        }
        // An extension kind not handled above yields no setter and no diagnostic.
        return std::nullopt;
    }
    case ValueKind::ObjectElement: {
        const xaml::NodePtr child = raw.shared_object_element();
        // Element types stay markup, so each target builds its own element; any other object is
        // built once here, and the diagnostics of that build are collected into `dropped` and
        // discarded.
        if (types::type_kind(child->type) == xaml::TypeKind::Element) return SetterValue::element(child);
        std::vector<Diagnostic> dropped;
        Value built = convert::build_object_value(child, context.resolver, dropped);
        // An object that builds to unset gives no setter and no diagnostic.
        if (built.is_unset()) return std::nullopt;
        return SetterValue(std::move(built));
    }
    case ValueKind::Items:
        report(context, node, "a setter value must be a single object");
        return std::nullopt;
    default: return SetterValue(raw);
    }
}

// Declared ahead because collect_names_below and collect_names_in call each other.
void collect_names_in(const XamlNode& node, xaml::TemplateNameTable& names);

void collect_names_below(const xaml::NodePtr& node, xaml::TemplateNameTable& names) {
    const xaml::TypeKind kind = types::type_kind(node->type);
    // Names inside a nested Style, Template or Resources node are not collected; the root handed
    // to collect_names_in is not checked this way.
    if (kind == xaml::TypeKind::Style || kind == xaml::TypeKind::Template || kind == xaml::TypeKind::Resources) return;
    collect_names_in(*node, names);
}

void collect_names_in(const XamlNode& node, xaml::TemplateNameTable& names) {
    // insert_or_assign: when a name occurs twice, the type of the node visited last wins.
    if (node.name) names.insert_or_assign(*node.name, node.type);
    // Property values that hold nodes, either a list of Items or a single ObjectElement, are
    // searched before the node's content.
    for (const xaml::NodeProperty& entry : node.properties) {
        if (entry.value.is(ValueKind::Items)) {
            for (const ContentItem& item : *entry.value.shared_items())
                if (item.is_node()) collect_names_below(item.node, names);
        } else if (entry.value.is(ValueKind::ObjectElement)) {
            collect_names_below(entry.value.shared_object_element(), names);
        }
    }
    for (const ContentItem& item : node.content)
        if (item.is_node()) collect_names_below(item.node, names);
}

}  // namespace

std::shared_ptr<const xaml::Style> style_from_node(const xaml::NodePtr& node_ptr, const xaml::MarkupResolver& resolver,
                                                   std::vector<Diagnostic>& diagnostics) {
    const XamlNode& node = *node_ptr;
    const MarkupContext context{resolver, diagnostics};
    auto style = std::make_shared<xaml::Style>();
    // The TargetType is kept only as far as as_type gives a type.
    if (const Value* target = xaml::last_named_value(node, "TargetType")) style->target_type = target->as_type();
    if (const Value* based_on = xaml::last_named_value(node, "BasedOn")) {
        // BasedOn is converted as a Style value; an unset or null result is reported as not found,
        // and any other kind of value is reported with its type name.
        const Value base = convert::markup_to_value(*based_on, PropertyType::Style, resolver, diagnostics);
        if (auto shared = base.shared_style())
            style->based_on = std::move(shared);
        else if (base.is_unset() || base.is_null())
            report(context, node, "BasedOn style not found");
        else
            report(context, node, fmt::format("BasedOn is a {} instead of a Style", base.type_name()));
    }
    // Without its own TargetType a style takes its BasedOn style's, which was filled the same way,
    // so the type passes down the whole chain.
    if (!style->target_type && style->based_on) style->target_type = style->based_on->target_type;
    // The scope has no name table, so a setter with TargetName in a style fails in
    // resolve_setter_property with "not found in the template".
    const SetterScope scope{style->target_type, nullptr};
    const Value* setters = xaml::last_named_value(node, "Setters");
    // An explicit Setters property holding Items is used; otherwise the node's content is taken as
    // the setters.
    setters_from_nodes(setters && setters->is(ValueKind::Items) ? std::span<const ContentItem>(*setters->shared_items())
                                                                : std::span<const ContentItem>(node.content),
                       scope, context, style->setters);
    // A Triggers property of any kind other than Items is ignored without a diagnostic.
    if (const Value* triggers = xaml::last_named_value(node, "Triggers"); triggers && triggers->is(ValueKind::Items))
        triggers_from_nodes(*triggers->shared_items(), scope, context, style->triggers);
    if (const Value* resources = xaml::last_named_value(node, "Resources"))
        style->resources = resources_from_node(*resources, node, diagnostics);
    style->key = node.key;
    return style;
}

void setters_from_nodes(std::span<const ContentItem> items, const SetterScope& scope, const MarkupContext& context,
                        std::vector<Setter>& out) {
    const SetterTypes& k = setter_types();
    for (const ContentItem& item : items) {
        if (item.is_text()) continue;
        const XamlNode& node = *item.node;
        // EventSetter is checked before Setter, so an EventSetter node is reported and skipped
        // even if its type derives from Setter.
        if (types::is_subtype(node.type, k.event_setter)) {
            report(context, node, "EventSetter is not supported");
            continue;
        }
        if (!types::is_subtype(node.type, k.setter)) {
            report(context, node, fmt::format("unexpected {} in setters", types::type_name(node.type)));
            continue;
        }
        xaml::SharedText target_name;
        // A TargetName that is not text leaves target_name empty, and the setter aims at the
        // owner.
        if (const Value* name = xaml::last_named_value(node, "TargetName"))
            if (auto text = name->as_shared_text()) target_name = std::move(*text);
        std::optional<xaml::SharedText> property_text;
        if (const Value* property = xaml::last_named_value(node, "Property")) property_text = property->as_shared_text();
        // A missing Property, or one that is not text, drops the setter.
        if (!property_text) {
            report(context, node, "Setter without Property");
            continue;
        }
        auto property = resolve_setter_property(scope, **property_text, target_name, node.scope);
        if (!property) {
            report(context, node, property.error().message);
            continue;
        }
        Value raw;
        // A Value attribute wins; otherwise exactly one content item, text or node, is the value.
        // No content or several items are reported.
        if (const Value* value = xaml::last_named_value(node, "Value")) {
            raw = *value;
        } else if (node.content.size() == 1) {
            const ContentItem& only = node.content.front();
            raw = only.is_text() ? Value::text(only.text) : Value::object_element(only.node);
        } else {
            report(context, node, fmt::format("Setter for {} has no Value", xaml::lex::shortened(**property_text)));
            continue;
        }
        auto value = setter_value(node, raw, *property, context);
        // setter_value has already reported the failure, or had nothing to report.
        if (!value) continue;
        // Appended in markup order; chain_setters relies on this order to let later setters
        // replace earlier ones.
        out.push_back(Setter{std::move(*value), std::move(target_name), *property});
    }
}

tlx::Result<PropertyId> resolve_setter_property(const SetterScope& scope, std::string_view text,
                                                const xaml::SharedText& target_name,
                                                const xaml::NamespaceScope& namespaces) {
    const std::string_view trimmed = xaml::lex::trim(text);
    // Without a TargetType, properties are looked up on FrameworkElement.
    TypeId default_owner = scope.target_type.value_or(setter_types().framework_element);
    // TargetName makes the named part's type the owner; it fails when there is no name table, as
    // in styles, or when the name is absent.
    if (target_name) {
        const auto found = scope.names ? scope.names->find(std::string_view(*target_name)) : xaml::TemplateNameTable::const_iterator();
        if (!scope.names || found == scope.names->end())
            return tlx::fail(fmt::format("TargetName {} not found in the template", xaml::lex::shortened(*target_name)));
        default_owner = found->second;
    }
    auto unknown = [&] {
        return tlx::fail(fmt::format("unknown property {} on {}", xaml::lex::shortened(trimmed), types::type_name(default_owner)));
    };
    TypeId owner = default_owner;
    std::string_view member = trimmed;
    // "Owner.Member" is split at the first dot and the prefix resolved through the node's
    // namespaces: " Grid.Row " trims to "Grid.Row", giving owner Grid and member "Row".
    // default_owner then appears only in the error message.
    if (const auto dot = trimmed.find('.'); dot != std::string_view::npos) {
        const auto named = node::resolve_prefixed_type(namespaces, trimmed.substr(0, dot));
        if (!named) return unknown();
        owner = *named;
        member = trimmed.substr(dot + 1);
    }
    const auto found = types::find_member(owner, member);
    // A member that exists but is not a property, such as an event, is reported as unknown.
    if (!found || !found->is_property()) return unknown();
    return found->property;
}

// The root's own x:Name is included, since collect_names_in does not apply the Style, Template and
// Resources stop to the node it starts from.
void collect_template_names(const XamlNode& root, xaml::TemplateNameTable& names) { collect_names_in(root, names); }

}  // namespace style

namespace apply {

using xaml::Element;
using xaml::PropertyId;
using xaml::Setter;
using xaml::StoredValue;
using xaml::Style;
using xaml::Value;

namespace {

// The setters of the chain, base first, the most derived setter of each
// property last in its place; setters aimed at named parts left out.
std::vector<const Setter*> chain_setters(const std::vector<std::shared_ptr<const Style>>& chain) {
    // Example: A sets Width and Height, and B based on A sets Width; the result is Height from A,
    // then Width from B. Each setter searches the list, so the cost grows with the square of the
    // setter count.
    std::vector<const Setter*> list;
    for (const auto& style : chain)
        for (const Setter& setter : style->setters) {
            if (setter.target_name) continue;
            const auto earlier = std::find_if(list.begin(), list.end(),
                                              [&](const Setter* s) { return s->property == setter.property; });
            if (earlier != list.end()) list.erase(earlier);
            list.push_back(&setter);
        }
    return list;
}

// When exactly one style in the chain has triggers, its list is shared rather than copied.
std::shared_ptr<const xaml::TriggerList> chain_triggers(const std::vector<std::shared_ptr<const Style>>& chain) {
    const Style* only = nullptr;
    std::size_t count = 0;
    for (const auto& style : chain)
        if (!style->triggers.empty()) {
            only = style.get();
            ++count;
        }
    // No triggers anywhere gives null, and apply_style_values then sets up no triggers.
    if (count == 0) return nullptr;
    // One style with triggers: its own list, kept alive with the chain's last style.
    if (count == 1)
        for (const auto& style : chain)
            if (style.get() == only) return std::shared_ptr<const xaml::TriggerList>(style, &style->triggers);
    // With two or more styles carrying triggers, their lists are copied into a new one, base
    // style's first.
    auto list = std::make_shared<xaml::TriggerList>();
    for (const auto& style : chain) list->insert(list->end(), style->triggers.begin(), style->triggers.end());
    return list;
}

// The setters whose property a trigger sets on the owner itself.
std::vector<Setter> covered_setters(const std::vector<const Setter*>& setters, const xaml::TriggerList& triggers) {
    // Only trigger setters without TargetName count, since those write the owner's own property;
    // the matching style setters are copied.
    std::vector<Setter> covered;
    for (const Setter* setter : setters) {
        const bool set_by_trigger = std::any_of(triggers.begin(), triggers.end(), [&](const xaml::Trigger& t) {
            return std::any_of(t.setters.begin(), t.setters.end(), [&](const Setter& s) {
                return !s.target_name && s.property == setter->property;
            });
        });
        if (set_by_trigger) covered.push_back(*setter);
    }
    return covered;
}

bool contains(const std::vector<const Setter*>& setters, PropertyId property) {
    return std::any_of(setters.begin(), setters.end(), [&](const Setter* s) { return s->property == property; });
}

}  // namespace

// Returns false when it did nothing: the same style is already recorded, the budget level is
// refused, or a style circle was stopped. A null style clears the former values and returns true.
bool apply_style_values(const ElementPtr& element, xaml::StyleRecord& state, std::shared_ptr<const Style> style,
                        xaml::ValueLayer setter_layer, xaml::ValueLayer trigger_layer) {
    // The check compares pointers, so a separate Style with equal content is applied again.
    if (state.style.get("a style record") == style) return false;
    // Its values may apply further styles (a setter of Style, a Template
    // whose elements have styles) inside their change notifications, which
    // take the stack of two levels of building.
    const budget::Level level("Style", 2, markup_origin(element));
    if (!level) return false;
    // A style whose setters or triggers set the element's Style applies
    // another style inside its own application, and that one may bring the
    // first back: the circle ends at the element, reported once, and the
    // element keeps the style it has for the rest of the operation.
    if (state.circle_operation != 0 && state.circle_operation == budget::operation()) return false;
    // nesting counts applications on this record that are in progress one inside another. At the
    // limit the current operation is recorded, so later calls in the same operation return at the
    // check above without reporting again.
    if (state.nesting >= max_style_nesting) {
        state.circle_operation = budget::operation();
        report_about(element, fmt::format("the style of {} keeps replacing itself (its setters or triggers set "
                                          "Style); stopped after {} replacements one inside the other",
                                          Element::fmt_display(element), max_style_nesting));
        return false;
    }
    ++state.nesting;
    // The guard lowers nesting on every return from here on.
    const struct Unnest {
        xaml::StyleRecord& state;
        ~Unnest() { --state.nesting; }
    } unnest{state};
    // 1. The triggers of the former style, then its setter values that the
    // new style does not write again: a property that both write changes
    // once, from the old value to the new.
    if (const auto triggers = state.triggers.take("a style record's triggers")) unapply(triggers);
    // The new setters are computed before former values are cleared, so a property both styles
    // write is not cleared first.
    const auto chain = Style::based_on_chain(style);
    const std::vector<const Setter*> setters = chain_setters(chain);
    const std::vector<PropertyId> former = state.applied.take("a style record's properties");
    // Example: former {Width, Height}, and the new setters write Width: only Height is cleared
    // here.
    for (const PropertyId property : former)
        if (!contains(setters, property)) Element::clear_value(element, property, setter_layer);
    // Recorded before any setter runs, so applying the same style again from inside a change
    // notification stops at the first check.
    state.style.set(style, "a style record");
    if (!style) return true;
    // 2. A style for another type is applied all the same.
    if (style->target_type && !types::is_subtype(element->type_id(), *style->target_type))
        report_about(element, fmt::format("style for {} applied to {}", types::type_name(*style->target_type),
                                          types::type_name(element->type_id())));
    // 3. The setters.
    std::vector<PropertyId> applied;
    applied.reserve(setters.size());
    for (const Setter* setter : setters) {
        // A setter whose value resolves to nothing writes no value. If the former style wrote that
        // property, the property was skipped at the clearing step, so it is cleared here instead.
        if (auto value = resolve_setter_value(setter->value, element, setter->property, nullptr)) {
            Element::set_value(element, setter->property, setter_layer, std::move(value));
            applied.push_back(setter->property);
        } else if (std::find(former.begin(), former.end(), setter->property) != former.end()) {
            Element::clear_value(element, setter->property, setter_layer);
        }
    }
    {
        // A style applied meanwhile by a change notification recorded its own.
        auto recorded = state.applied.borrow_mut("a style record's properties");
        // Merged without duplicates rather than assigned, because a nested application during
        // set_value may already have filled the record.
        for (const PropertyId property : applied)
            if (std::find(recorded->begin(), recorded->end(), property) == recorded->end()) recorded->push_back(property);
    }
    // 4. The triggers.
    if (auto triggers = chain_triggers(chain)) {
        // Triggers write to trigger_layer; the covered setters are given only when setters and
        // triggers share one layer, as for theme styles.
        auto set = setup_triggers(element, triggers, trigger_layer, trigger_layer, false);
        if (setter_layer == trigger_layer) set->covered = covered_setters(setters, *triggers);
        // The started set is kept in state.triggers, which the next application takes and
        // unapplies before anything else.
        start_triggers(state.triggers, set);
    }
    return true;
}

std::optional<StoredValue> resolve_setter_value(const xaml::SetterValue& value, const ElementPtr& target,
                                                PropertyId property, const ElementPtr& templated_parent) {
    const auto& data = value.data();
    // A typed value is stored as it is, the same for every target.
    if (const Value* typed = std::get_if<Value>(&data)) return StoredValue(*typed);
    if (const auto* key = std::get_if<xaml::ResourceKey>(&data)) return StoredValue::dynamic_resource(*key);
    if (const auto* binding = std::get_if<std::shared_ptr<const xaml::Binding>>(&data)) {
        // Bindings need the registered instantiate_binding hook; without the hook, without a
        // binding, or when instantiation fails, nothing is stored.
        const auto instantiate = styling().instantiate_binding;
        if (!instantiate || !*binding) return std::nullopt;
        auto expression = instantiate(*binding, target, property);
        if (!expression) return std::nullopt;
        return StoredValue::binding(std::move(expression));
    }
    if (const auto* name = std::get_if<xaml::SetterValue::TemplateBindingName>(&data)) {
        // The source is the templated parent passed in, else the target's own; the name is looked
        // up on the source's type and only the property id is stored.
        const ElementPtr source = templated_parent ? templated_parent : Element::templated_parent(target);
        if (!source || !name->name) return std::nullopt;
        const auto member = types::find_member(source->type_id(), *name->name);
        if (!member || !member->is_property()) return std::nullopt;
        return StoredValue::template_binding(member->property);
    }
    // The only alternative left is element markup, built here anew for this target.
    const auto& node = std::get<std::shared_ptr<const xaml::XamlNode>>(data);
    // Every target gets an element of its own, owned by the target, whose
    // markup resolves its resources through the target.
    const ElementPtr built =
        build_owned_element(node, target, xaml::ApplyContext{templated_parent, nullptr, nullptr, xaml::layer::local});
    return StoredValue(Value::from_element(built));
}

}  // namespace apply

namespace styling {

using xaml::Element;
using xaml::Style;
using xaml::Value;

namespace {

struct StyledTypes {
    xaml::TypeId framework_element, framework_content_element, hyperlink;
};

const StyledTypes& styled_types() {
    static const StyledTypes ids{types::required_type("FrameworkElement"),
                                 types::required_type("FrameworkContentElement"), types::required_type("Hyperlink")};
    return ids;
}

// The first Style the theme dictionary holds for the type or its nearest base.
std::shared_ptr<const Style> theme_style_for(xaml::TypeId type) {
    const xaml::DictionaryPtr theme = resources::theme_resources();
    if (!theme) return nullptr;
    const xaml::ApplicationResolver resolver;
    for (std::optional<xaml::TypeId> t = type; t; t = types::base_type(*t))
        if (const auto found = xaml::ResourceDictionary::find(theme, xaml::ResourceKey::from_type(*t), resolver))
            if (auto style = found->shared_style()) return style;
    return nullptr;
}

}  // namespace

void apply_theme_style(const xaml::ElementPtr& element) {
    const StyledTypes& k = styled_types();
    const xaml::TypeId type = element->type_id();
    // Only FrameworkElement and Hyperlink types get theme styles.
    if (!types::is_subtype(type, k.framework_element) && !types::is_subtype(type, k.hyperlink)) return;
    std::shared_ptr<const Style> style;
    // With OverridesDefaultStyle set, the style stays null, which removes whatever an earlier
    // theme style wrote.
    if (!Element::get_bool(element, xaml::PropertyIds::get().framework_element_overrides_default_style))
        style = theme_style_for(type);
    const auto state = Element::attachment_or_default<xaml::ThemeStyleState>(element);
    // Setters and triggers both write the theme_style layer, so covered setters are computed for
    // theme styles.
    apply::apply_style_values(element, *state, std::move(style), xaml::layer::theme_style, xaml::layer::theme_style);
}

void apply_style(const xaml::ElementPtr& element) {
    const StyledTypes& k = styled_types();
    const xaml::TypeId type = element->type_id();
    if (!types::is_subtype(type, k.framework_element) && !types::is_subtype(type, k.framework_content_element)) return;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    // The Style property comes first; otherwise an implicit style is looked up in resources by the
    // exact type, with no walk through base types.
    std::shared_ptr<const Style> style = Element::get_value(element, ids.framework_element_style).shared_style();
    if (!style)
        if (const auto found = Element::find_resource(element, xaml::ResourceKey::from_type(type)))
            style = found->shared_style();
    const auto state = Element::attachment_or_default<xaml::StyleState>(element);
    // Setters go to the style layer and triggers to style_trigger; when nothing was applied, the
    // applied style is not recorded and resources are not refreshed.
    if (!apply::apply_style_values(element, *state, style, xaml::layer::style, xaml::layer::style_trigger)) return;
    Element::set_applied_style(element, style);
    if (!style) return;
    const auto chain = Style::based_on_chain(style);
    // Resource references are refreshed only when some style in the chain carries resources.
    if (std::none_of(chain.begin(), chain.end(), [](const auto& s) { return s->resources != nullptr; })) return;
    // The style's resources are now in scope below the element.
    for (const xaml::ElementPtr& child : Element::children(element)) Element::refresh_resource_references(child);
    const xaml::ElementPtr content = Element::get_value(element, ids.content_control_content).as_element();
    // The content is refreshed here only when its parent is some other element.
    if (content && Element::parent(content) != element) Element::refresh_resource_references(content);
}

}  // namespace styling
