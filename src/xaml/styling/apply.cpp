/*
 * Builds elements from parsed markup nodes and applies each node's resources, properties, event
 * handlers and content, then the styling steps. Element::apply_markup starts at a root, and
 * apply_node walks one node: apply_property sends each entry by the kind of its value, and
 * add_content places nested items by the element's type. Nested items come back into build_element
 * (visual children) or build_owned_element (values owned by an element), so the whole tree is
 * applied depth first. Each thread keeps its own diagnostics, type initializers and kept context
 * menu names. The styling hooks are one process-wide copy that set_styling replaces.
 */
#include "xaml/styling/apply.h"

#include <fmt/format.h>

#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/per_thread.h"
#include "xaml/types/lexical.h"
#include "xaml/markup/markup.h"
#include "xaml/styling/budget.h"
#include "xaml/types/property_ids.h"
#include "xaml/styling/resources.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"

namespace apply {

namespace {

using xaml::ContentItem;
using xaml::Diagnostic;
using xaml::Element;
using xaml::NodeProperty;
using xaml::PropertyId;
using xaml::PropertyIds;
using xaml::PropertyType;
using xaml::StoredValue;
using xaml::TypeId;
using xaml::Value;
using xaml::ValueKind;
using xaml::XamlNode;

// The per-thread state: diagnostics waiting for take_diagnostics, type initializers by type name,
// and the element names whose ContextMenu markup is kept rather than built.
struct ThreadApply {
    std::vector<Diagnostic> diagnostics;
    xaml::TextMap<std::shared_ptr<const TypeInitializer>> initializers;
    std::unordered_set<std::string, xaml::TextHash, std::equal_to<>> lazy_context_menus;
};

// The calling thread's ThreadApply, so registrations and diagnostics made on one thread are not
// seen on another.
ThreadApply& thread_apply() {
    static tlx::PerThread<ThreadApply> states;
    return states.get_or_leaked();
}

// One copy shared by every thread. A hook left empty makes its styling step do nothing.
xaml::StylingHooks installed_styling;

// The types the container rules test, looked up once per process. An
// AdornerDecorator holds its child the way a Decorator does.
struct ContainerTypes {
    TypeId panel, decorator, adorner_decorator, text_block, span, run, access_text, items_control, column_definition;
};

// A function-local static, so the nine lookups run on the first call only.
const ContainerTypes& container_types() {
    using types::required_type;
    static const ContainerTypes ids{required_type("Panel"),      required_type("Decorator"),
                                    required_type("AdornerDecorator"),
                                    required_type("TextBlock"),  required_type("Span"),
                                    required_type("Run"),        required_type("AccessText"),
                                    required_type("ItemsControl"), required_type("ColumnDefinition")};
    return ids;
}

// Reports at the node's markup source and line.
void report_at(const XamlNode& node, std::string message) { report(node.source.get(), node.line, std::move(message)); }

// Stores a value at the context's layer; a value that could not be made
// (Unset) is left out.
void write(const ElementPtr& element, PropertyId property, const ApplyContext& context, Value value) {
    if (value.is_unset()) return;
    Element::set_value(element, property, context.layer, std::move(value));
}

// Unlike write, there is no Unset check: binding, resource and template binding references are
// always stored.
void write_stored(const ElementPtr& element, PropertyId property, const ApplyContext& context, StoredValue value) {
    Element::set_value(element, property, context.layer, std::optional<StoredValue>(std::move(value)));
}

// One item of an items list, a collection or a single content value: a
// text as a String, element markup as a new owned element, anything else
// as its object value.
Value item_value(const ContentItem& item, const ElementPtr& element, const ApplyContext& context) {
    if (item.is_text()) return Value::string(item.text);
    if (types::type_kind(item.node->type) == xaml::TypeKind::Element)
        return Value::from_element(build_owned_element(item.node, element, context));
    // Non-element objects are built by default conversion; materialize_value then turns one that
    // still holds element markup into an owned element.
    return materialize_value(convert::build_object_value_default(item.node, element), element, context);
}

// Builds the items in order into one Array value; an empty span gives an empty array.
Value items_array(std::span<const ContentItem> items, const ElementPtr& element, const ApplyContext& context) {
    xaml::ValueList values;
    values.reserve(items.size());
    for (const ContentItem& item : items) values.push_back(item_value(item, element, context));
    return Value::array(std::move(values));
}

void store_binding(const ElementPtr& element, PropertyId property, const ApplyContext& context,
                   const std::shared_ptr<const xaml::Binding>& binding) {
    // Nothing is stored when there is no binding, no instantiate hook is installed, or the hook
    // returns no expression.
    const auto instantiate = styling().instantiate_binding;
    if (!binding || !instantiate) return;
    if (auto expression = instantiate(binding, element, property))
        write_stored(element, property, context, StoredValue::binding(std::move(expression)));
}

// StaticResource and x:Static are resolved now and coerced to the property type. DynamicResource,
// Binding and TemplateBinding are stored as references. A failed lookup is reported at the node
// and leaves the property unwritten.
void apply_extension(const ElementPtr& element, const XamlNode& node, PropertyId property, PropertyType type,
                     const xaml::PendingExtension& extension, const ApplyContext& context) {
    using Kind = xaml::PendingExtension::Kind;
    switch (extension.kind) {
    case Kind::StaticResource: {
        // Resources declared on this same node are already visible here, because install_resources
        // runs before any property.
        auto found = Element::find_resource(element, extension.key);
        if (!found) {
            report_at(node, fmt::format("StaticResource {} not found", extension.key.display()));
            return;
        }
        // A resource that holds element markup becomes a new element owned by this one before it
        // is coerced.
        write(element, property, context,
              Value::coerce_to(materialize_value(std::move(*found), element, context), type));
        return;
    }
    case Kind::DynamicResource:
        write_stored(element, property, context, StoredValue::dynamic_resource(extension.key));
        return;
    case Kind::Binding: store_binding(element, property, context, extension.binding); return;
    case Kind::TemplateBinding: {
        // The member is looked up on the templated parent's type, not on the element's, and only a
        // property member is accepted.
        if (!context.templated_parent) {
            report_at(node, "TemplateBinding outside a template");
            return;
        }
        const TypeId owner = context.templated_parent->type_id();
        const auto member = types::find_member(owner, *extension.name);
        if (!member || !member->is_property()) {
            report_at(node, fmt::format("TemplateBinding: {} has no property {}", types::type_name(owner),
                                        xaml::lex::shortened(*extension.name)));
            return;
        }
        write_stored(element, property, context, StoredValue::template_binding(member->property));
        return;
    }
    case Kind::Static: {
        // Resolved by name at apply time; unlike StaticResource, the result is not passed through
        // materialize_value.
        auto found = statics::resolve_static(*extension.name);
        if (!found) {
            report_at(node, fmt::format("x:Static {} not found", xaml::lex::shortened(*extension.name)));
            return;
        }
        write(element, property, context, Value::coerce_to(std::move(*found), type));
        return;
    }
    }
}

// Element types are built as owned elements, Binding nodes go through the binding_from_node hook,
// and any other object is converted, materialized and coerced to the property type.
void apply_object_element(const ElementPtr& element, PropertyId property, PropertyType type,
                          const xaml::NodePtr& child, const ApplyContext& context) {
    const PropertyIds& ids = PropertyIds::get();
    switch (types::type_kind(child->type)) {
    case xaml::TypeKind::Element: {
        // When the element's name was given to keep_context_menu_markup, the menu is not built.
        // Instead the markup is attached to the element, along with weak links to the templated
        // parent and name scope owner, the connector and the layer. An unnamed element always
        // takes the building path.
        if (property == ids.framework_element_context_menu) {
            const xaml::SharedText name = Element::name(element);
            const auto& lazy = thread_apply().lazy_context_menus;
            if (name && lazy.find(std::string_view(*name)) != lazy.end()) {
                auto markup = std::make_shared<xaml::ContextMenuMarkup>();
                markup->node = child;
                if (context.templated_parent) markup->templated_parent = xaml::ElementWeak(context.templated_parent);
                if (context.name_scope_owner) markup->name_scope_owner = xaml::ElementWeak(context.name_scope_owner);
                markup->connector = context.connector;
                markup->layer = context.layer;
                tree::set_attachment(element, std::move(markup));
                return;
            }
        }
        const ElementPtr built = build_owned_element(child, element, context);
        write(element, property, context, Value::from_element(built));
        if (property == ids.framework_element_context_menu) {
            // The menu goes down with its owner, opened or not: its items
            // and theirs hold links among themselves that only a tear-down
            // undoes.
            Element::add_disconnect_action(element, [owner = xaml::ElementWeak(element), menu = xaml::ElementWeak(built)] {
                // Both captures are weak, so the action keeps neither element alive. The menu is
                // torn down only while it is still the owner's ContextMenu, so a menu replaced
                // since then is left alone.
                const ElementPtr o = owner.lock();
                const ElementPtr m = menu.lock();
                if (o && m && Element::get_value(o, PropertyIds::get().framework_element_context_menu).as_element() == m)
                    Element::disconnect_subtree(m);
            });
        }
        return;
    }
    case xaml::TypeKind::Binding: {
        // Without a binding_from_node hook, a Binding given as an object element is dropped
        // without a report.
        const auto from_node = styling().binding_from_node;
        if (from_node) store_binding(element, property, context, from_node(child));
        return;
    }
    default: {
        Value built = convert::build_object_value_default(child, element);
        // A template built here takes the context's event connector only when it has none; an
        // existing connector is never replaced.
        if (const auto templ = built.shared_template(); templ && context.connector) {
            auto connector = templ->event_connector.borrow_mut("a template's event connector");
            if (!*connector) *connector = context.connector;
        }
        write(element, property, context, Value::coerce_to(materialize_value(std::move(built), element, context), type));
        return;
    }
    }
}

// The content property and TextBlock.Inlines go through add_content. Grid column and row
// definitions become GridDefinition objects, with text items skipped. A collection named Triggers
// is dropped, and anything else is stored as an array of item values.
void apply_items(const ElementPtr& element, const XamlNode& node, PropertyId property, PropertyType type,
                 bool is_content, std::span<const ContentItem> items, const ApplyContext& context) {
    const PropertyIds& ids = PropertyIds::get();
    if (is_content || property == ids.text_block_inlines) {
        add_content(element, items, context, node);
        return;
    }
    if (property == ids.grid_column_definitions || property == ids.grid_row_definitions) {
        xaml::ValueList definitions;
        for (const ContentItem& item : items)
            if (item.is_node())
                definitions.push_back(
                    Value::from_object(std::make_shared<const xaml::GridDefinition>(grid_definition(*item.node, element))));
        write(element, property, context, Value::array(std::move(definitions)));
        return;
    }
    // This matches by property name alone, so any type's collection called Triggers is skipped
    // here.
    if (type == PropertyType::Collection && types::property_name(property) == "Triggers")
        return;
    write(element, property, context, items_array(items, element, context));
}

// Sends one property entry by the kind of its value. Extensions, object elements and item lists
// have their own paths, and any other kind is stored as it is.
void apply_property(const ElementPtr& element, const XamlNode& node, const NodeProperty& entry,
                    std::optional<PropertyId> content, const ApplyContext& context) {
    const PropertyId property = entry.property;
    const PropertyType type = types::property_type(property);
    // True only when the type has a content property and this entry sets it.
    const bool is_content = content && *content == property;
    const Value& value = entry.value;
    switch (value.kind()) {
    case ValueKind::Text: {
        // For example, text written directly inside a collection content property is added as one
        // text item rather than converted to a value.
        if (is_content && type == PropertyType::Collection) {
            const ContentItem item = ContentItem::from_text(value.shared_text());
            add_content(element, {&item, 1}, context, node);
            return;
        }
        if (convert::keeps_text(type)) {
            write(element, property, context, Value::string(value.shared_text()));
            return;
        }
        // A conversion failure is reported at the node and the property is left unwritten.
        auto converted = convert::text_to_value(*value.shared_text(), type, xaml::folders_of(node));
        if (!converted) {
            report_at(node, converted.error().message);
            return;
        }
        write(element, property, context, std::move(converted.value()));
        return;
    }
    case ValueKind::Extension:
        apply_extension(element, node, property, type, *value.shared_extension(), context);
        return;
    case ValueKind::ObjectElement:
        // An object element in the content property is added like nested content, so a panel gets
        // it as a child rather than as a property value.
        if (is_content) {
            const ContentItem item = ContentItem::from_node(value.shared_object_element());
            add_content(element, {&item, 1}, context, node);
            return;
        }
        apply_object_element(element, property, type, value.shared_object_element(), context);
        return;
    case ValueKind::Items:
        apply_items(element, node, property, type, is_content, *value.shared_items(), context);
        return;
    default: write(element, property, context, value); return;
    }
}

// Installs the node's last Resources before any other value, so that
// StaticResource references of the same node find them.
void install_resources(const ElementPtr& element, const XamlNode& node) {
    const PropertyId resources_property = PropertyIds::get().framework_element_resources;
    // When the node sets Resources more than once, only its last value counts.
    const Value* value = node.last_value(resources_property);
    if (!value) return;
    std::vector<Diagnostic> diagnostics;
    // Diagnostics from building the dictionary go to the thread's list and are subject to its cap.
    xaml::DictionaryPtr dictionary = style::resources_from_node(*value, node, diagnostics);
    for (Diagnostic& d : diagnostics) push_diagnostic(std::move(d));
    // An element that already has a dictionary keeps it and gets the new one merged in. Only a
    // newly set dictionary is followed by refresh_resource_references.
    if (const xaml::DictionaryPtr existing = Element::resources(element)) {
        xaml::ResourceDictionary::add_merged(existing, std::move(dictionary));
        return;
    }
    Element::set_resources(element, std::move(dictionary));
    Element::refresh_resource_references(element);
}

}  // namespace

// The steps always run in this order: theme style, style, template, presenter. Each one calls its
// installed hook, if any.
void apply_styling_steps(const ElementPtr& element) {
    apply_theme_style(element);
    apply_style(element);
    apply_template(element);
    apply_presenter(element);
}

// ---- applying ----

void apply_node(const ElementPtr& element, const NodePtr& node_ptr, const ApplyContext& context) {
    // Applies a node to an element that already exists. Origin, name, resources, properties and
    // events come first, then nested content. The styling steps run last, after every local value
    // and child is in place.
    const XamlNode& node = *node_ptr;
    // A refusal inside a template instance is reported at the control the
    // template is built for.
    const budget::Level level(node, context.templated_parent ? markup_origin(context.templated_parent)
                                                             : Element::Origin{});
    // When the budget refuses the node, nothing of it is applied, not even its origin or name.
    if (!level) return;
    Element::set_origin(element, node.source, node.line);
    const PropertyIds& ids = PropertyIds::get();
    if (node.name) {
        Element::set_name(element, node.name);
        // The name is registered only in the context's name scope owner; without an owner it is
        // set on the element alone.
        if (context.name_scope_owner) Element::register_name(context.name_scope_owner, *node.name, element);
    }
    install_resources(element, node);
    const std::optional<PropertyId> content = types::content_property(element->type_id());
    // Resources are skipped here because install_resources has already handled them; the other
    // entries apply in node order.
    for (const NodeProperty& entry : node.properties)
        if (entry.property != ids.framework_element_resources) apply_property(element, node, entry, content, context);
    // Handlers are connected only when there is a connector. Without one, missing connections are
    // reported at the local layer only; at any other layer they are dropped without a report.
    if (context.connector) {
        for (const xaml::EventAssignment& e : node.events) context.connector->connect(element, *e.event, *e.handler);
    } else if (!node.events.empty() && context.layer == xaml::layer::local) {
        report_at(node, fmt::format("event handlers on {} were not connected", types::type_name(node.type)));
    }
    // Each nested child is applied fully, down to its own styling steps, before the next one is
    // built.
    add_content(element, node.content, context, node);
    apply_styling_steps(element);
}

// The element joins parent as a visual child before its markup is applied, and a null parent
// leaves it unattached. The type initializer runs before any markup value is written.
ElementPtr build_element(const NodePtr& node, const ElementPtr& parent, const ApplyContext& context) {
    ElementPtr element = Element::create(node->type);
    if (parent) Element::add_child(parent, element);
    Element::set_templated_parent(element, context.templated_parent);
    run_type_initializer(element, node->type);
    apply_node(element, node, context);
    return element;
}

// Like build_element, but the element is only given owner as its logical parent and is never added
// as a child. This path serves property values, inlines and items.
ElementPtr build_owned_element(const NodePtr& node, const ElementPtr& owner, const ApplyContext& context) {
    ElementPtr element = Element::create(node->type);
    Element::set_logical_parent(element, owner);
    Element::set_templated_parent(element, context.templated_parent);
    run_type_initializer(element, node->type);
    apply_node(element, node, context);
    return element;
}

// Uses the initializer registered for the type or for a base type. The shared_ptr is copied out
// first, so an initializer that registers initializers, and so replaces its own map entry, still
// runs on a live object.
void run_type_initializer(const ElementPtr& element, TypeId type) {
    std::shared_ptr<const TypeInitializer> initializer;
    {
        const auto& initializers = thread_apply().initializers;
        // With no registrations on this thread, the lookup is skipped.
        if (initializers.empty()) return;
        if (const auto* found = types::find_for_type_or_base(initializers, type)) initializer = *found;
    }
    if (initializer) (*initializer)(element);
}

// The first matching rule decides. Panels build every node as a child and report text. Decorators
// build only the first item. TextBlock and Span take inline values, Run and AccessText join their
// texts, and ItemsControl takes its items. Any other type uses its content property.
void add_content(const ElementPtr& element, std::span<const ContentItem> items, const ApplyContext& context,
                 const XamlNode& node) {
    if (items.empty()) return;
    const PropertyIds& ids = PropertyIds::get();
    const ContainerTypes& k = container_types();
    const TypeId type = element->type_id();
    if (types::is_subtype(type, k.panel)) {
        for (const ContentItem& item : items) {
            if (item.is_node())
                build_element(item.node, element, context);
            else
                report_at(node, fmt::format("text {} in a panel", xaml::lex::quoted_value(*item.text)));
        }
        return;
    }
    if (types::is_subtype(type, k.decorator) || types::is_subtype(type, k.adorner_decorator)) {
        // A first item that is text is dropped without a report; items after the first are
        // reported and never built.
        if (items.front().is_node()) build_element(items.front().node, element, context);
        if (items.size() > 1) report_at(node, "a decorator can only have one child");
        return;
    }
    if (types::is_subtype(type, k.text_block) || types::is_subtype(type, k.span)) {
        xaml::ValueList inlines;
        inlines.reserve(items.size());
        for (const ContentItem& item : items)
            inlines.push_back(item.is_text() ? Value::string(item.text)
                                             : Value::from_element(build_owned_element(item.node, element, context)));
        const auto member = types::find_member(type, "Inlines");
        // A subtype that has its own Inlines property writes there; otherwise TextBlock.Inlines is
        // used.
        const PropertyId target = member && member->is_property() ? member->property : ids.text_block_inlines;
        write(element, target, context, Value::array(std::move(inlines)));
        return;
    }
    if (types::is_subtype(type, k.run) || types::is_subtype(type, k.access_text)) {
        std::string text;
        // Element items are ignored; for example, the text items "a" and "b" give "ab".
        for (const ContentItem& item : items)
            if (item.is_text()) text += *item.text;
        write(element, types::content_property(type).value_or(ids.run_text), context, Value::string(text));
        return;
    }
    if (types::is_subtype(type, k.items_control)) {
        write(element, ids.items_control_items, context, items_array(items, element, context));
        return;
    }
    const auto content = types::content_property(type);
    if (!content) {
        report_at(node, fmt::format("{} does not take content", types::type_name(type)));
        return;
    }
    if (types::property_type(*content) == PropertyType::Collection) {
        write(element, *content, context, items_array(items, element, context));
        return;
    }
    // Only the first item is stored; any further items are reported but not built.
    if (items.size() > 1) report_at(node, fmt::format("{} can only have one content child", types::type_name(type)));
    write(element, *content, context, item_value(items.front(), element, context));
}

// A value that still holds element markup is built into an element owned by element; any other
// value passes through unchanged.
Value materialize_value(Value value, const ElementPtr& element, const ApplyContext& context) {
    if (const NodePtr node = convert::node_of_object(value))
        return Value::from_element(build_owned_element(node, element, context));
    return value;
}

// Reads the Width, MinWidth and MaxWidth of a column, or the Height, MinHeight and MaxHeight of a
// row, from the node's last values, resolved against the grid. A value that is missing or gives no
// length or number leaves the GridDefinition default.
xaml::GridDefinition grid_definition(const XamlNode& node, const ElementPtr& grid) {
    const PropertyIds& ids = PropertyIds::get();
    // Any node that is not a ColumnDefinition subtype is read as a row definition.
    const bool column = types::is_subtype(node.type, container_types().column_definition);
    const xaml::ElementResolver resolver(grid);
    auto read = [&](PropertyId property) {
        const Value* value = node.last_value(property);
        return value ? convert::markup_to_value(*value, types::property_type(property), resolver) : Value();
    };
    xaml::GridDefinition definition;
    if (const auto size = read(column ? ids.column_definition_width : ids.row_definition_height).as_grid_length())
        definition.size = *size;
    if (const auto minimum = read(column ? ids.column_definition_min_width : ids.row_definition_min_height).as_number())
        definition.minimum = *minimum;
    if (const auto maximum = read(column ? ids.column_definition_max_width : ids.row_definition_max_height).as_number())
        definition.maximum = *maximum;
    return definition;
}

// ---- per-thread registrations ----

void register_type_initializer(std::string type_name, TypeInitializer initializer) {
    // A later registration under the same name replaces the earlier one.
    auto shared = std::make_shared<const TypeInitializer>(std::move(initializer));
    std::swap(thread_apply().initializers[std::move(type_name)], shared);
}

// apply_object_element checks these names when it meets a ContextMenu object element.
void keep_context_menu_markup(std::string name) { thread_apply().lazy_context_menus.insert(std::move(name)); }

// ---- diagnostics ----

void push_diagnostic(Diagnostic diagnostic) {
    std::vector<Diagnostic>& list = thread_apply().diagnostics;
    // Once the list holds max_diagnostics entries, further diagnostics are dropped until
    // take_diagnostics empties it.
    if (list.size() < max_diagnostics) list.push_back(std::move(diagnostic));
}

void report(const xaml::MarkupSource* source, std::uint32_t line, std::string message) {
    push_diagnostic(xaml::diagnostic_at(source, line, std::move(message)));
}

// Finds where in the markup to report about an element. A templated parent is always followed
// first, so template parts report at their control. Otherwise the walk returns the first non-zero
// line it meets, going through visual parents and falling back to the logical parent. It gives an
// empty Origin when the top is reached or after 4096 steps.
Element::Origin markup_origin(const ElementPtr& element) {
    ElementPtr e = element;
    // Links a hostile tree could make long are followed for a while only.
    for (int steps = 0; e && steps < 4096; ++steps) {
        if (ElementPtr control = Element::templated_parent(e)) {
            e = std::move(control);
            continue;
        }
        if (const Element::Origin origin = Element::origin(e); origin.line != 0) return origin;
        ElementPtr up = Element::parent(e);
        // The logical parent is used only when there is no visual parent, as with elements made by
        // build_owned_element.
        e = up ? std::move(up) : Element::logical_parent(e);
    }
    return {};
}

void report_about(const ElementPtr& element, std::string message) {
    const Element::Origin origin = markup_origin(element);
    report(origin.source, origin.line, std::move(message));
}

std::vector<Diagnostic> take_diagnostics() {
    std::vector<Diagnostic> taken;
    // The swap leaves the thread's list empty, so each diagnostic is taken once only.
    std::swap(taken, thread_apply().diagnostics);
    return taken;
}

// ---- the styling steps ----

void apply_theme_style(const ElementPtr& element) {
    if (const auto step = installed_styling.apply_theme_style) step(element);
}

void apply_style(const ElementPtr& element) {
    if (const auto step = installed_styling.apply_style) step(element);
}

void apply_template(const ElementPtr& element) {
    if (const auto step = installed_styling.apply_template) step(element);
}

void apply_presenter(const ElementPtr& element) {
    if (const auto step = installed_styling.apply_presenter) step(element);
}

// The hooks are copied into the one shared instance, and every thread's later applying uses them.
void set_styling(const xaml::StylingHooks& hooks) { installed_styling = hooks; }

const xaml::StylingHooks& styling() { return installed_styling; }

}  // namespace apply

namespace xaml {

// Registers the element as a root, then applies the node at the local layer with the given
// connector.
void Element::apply_markup(const ElementPtr& element, const NodePtr& node, std::shared_ptr<EventConnector> connector) {
    tree::register_root(element);
    apply::apply_node(element, node, ApplyContext{nullptr, element, std::move(connector), layer::local});
}

}  // namespace xaml
