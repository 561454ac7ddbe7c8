#pragma once
// Applying markup: a parsed node becomes live state on an element. Its name
// is registered, its Resources installed, every property value written at
// one value layer (attribute text converted, object elements built, markup
// extensions resolved or stored as expressions), its event attributes
// connected to the code-behind, its content handed to the element by the
// kind of container it is, and finally its theme style, style, control
// template and presenters applied.
//
// Applying never fails: each problem becomes a diagnostic in the thread's
// list, which the application takes and logs. Everything here belongs to the
// UI thread that owns the tree.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xaml/markup/binding.h"
#include "xaml/types/convert.h"
#include "xaml/types/diagnostic.h"
#include "xaml/markup/node.h"
#include "xaml/styling/style.h"
#include "xaml/tree/tree.h"

namespace xaml {

// What applying passes down; the caller owns it.
struct ApplyContext {
    // The control whose template is being instantiated; none outside templates.
    ElementPtr templated_parent;
    // The element whose name scope receives the x:Name of the nodes applied.
    ElementPtr name_scope_owner;
    // The code-behind of the view or control that owns the markup.
    std::shared_ptr<EventConnector> connector;
    // Where every property value of the markup is written.
    ValueLayer layer = layer::local;
};

// Attachment: the ContextMenu markup of an element whose menu is built the
// first time it is needed, with what applying it then needs.
struct ContextMenuMarkup {
    NodePtr node;
    ElementWeak templated_parent;
    ElementWeak name_scope_owner;
    std::shared_ptr<EventConnector> connector;
    ValueLayer layer = layer::local;
};

// A ColumnDefinition or RowDefinition of a Grid, held by an Object value.
struct GridDefinition {
    GridLength size{GridUnit::Star, 1.0};
    double minimum = 0;
    double maximum = std::numeric_limits<double>::infinity();
};

// What the styles, templates, item containers and bindings code plugs into
// applying and into resource dictionaries, set once at start-up before any
// markup is applied. While a hook is empty, markup that needs it is left
// out: a style, template or binding element gives no value and a Binding
// is not stored; the steps of applying do nothing.
struct StylingHooks {
    std::shared_ptr<const Style> (*style_from_node)(const NodePtr& node, const MarkupResolver& resolver,
                                                    std::vector<Diagnostic>& diagnostics) = nullptr;
    std::shared_ptr<const FrameworkTemplate> (*template_from_node)(const NodePtr& node,
                                                                   const MarkupResolver& resolver,
                                                                   std::vector<Diagnostic>& diagnostics) = nullptr;
    // A description from a Binding or MultiBinding element.
    std::shared_ptr<const Binding> (*binding_from_node)(const NodePtr& node) = nullptr;
    // A live expression of the binding for one property of the target.
    std::shared_ptr<BindingExpression> (*instantiate_binding)(const std::shared_ptr<const Binding>& binding,
                                                              const ElementPtr& target, PropertyId property) = nullptr;
    // The last steps of applying a node, in this order.
    void (*apply_theme_style)(const ElementPtr& element) = nullptr;
    void (*apply_style)(const ElementPtr& element) = nullptr;
    void (*apply_template)(const ElementPtr& element) = nullptr;
    void (*apply_presenter)(const ElementPtr& element) = nullptr;
    // Undoes the triggers a style or template set up.
    void (*unapply)(const std::shared_ptr<TriggerSet>& triggers) = nullptr;
    // A live expression of the binding that calls `changed` when its
    // sources change, instead of recomputing a property (data triggers).
    std::shared_ptr<BindingExpression> (*instantiate_binding_callback)(const std::shared_ptr<const Binding>& binding,
                                                                       const ElementPtr& target,
                                                                       std::function<void()> changed) = nullptr;
};

}  // namespace xaml

namespace apply {

using xaml::ApplyContext;
using xaml::ElementPtr;
using xaml::NodePtr;

// The thread's diagnostics list keeps at most this many.
inline constexpr std::size_t max_diagnostics = xaml::max_diagnostics;

using TypeInitializer = std::function<void(const ElementPtr& element)>;

// Applies every part of the node to the element, in this order: name,
// Resources, property values, events, content, theme style, style, control
// template and presenters.
void apply_node(const ElementPtr& element, const NodePtr& node, const ApplyContext& context);
// A new element of the node's type, appended as the parent's last child
// (standing alone without a parent), with the context's templated parent,
// its type initializer run and the node applied.
ElementPtr build_element(const NodePtr& node, const ElementPtr& parent, const ApplyContext& context);
// The same for content that is no visual child: the owner becomes the new
// element's logical parent.
ElementPtr build_owned_element(const NodePtr& node, const ElementPtr& owner, const ApplyContext& context);
// The initializer registered for the type, else for its nearest base type
// that has one; at most one runs.
void run_type_initializer(const ElementPtr& element, xaml::TypeId type);
// Hands content items to the element by the kind of container it is;
// diagnostics carry the node's source and line.
void add_content(const ElementPtr& element, std::span<const xaml::ContentItem> items,
                 const ApplyContext& context, const xaml::XamlNode& node);
// A node Object (element or custom-object markup kept unbuilt) becomes a
// new element owned by `element`, as an Object value; any other value is
// returned as it is.
xaml::Value materialize_value(xaml::Value value, const ElementPtr& element, const ApplyContext& context);
// The definition a ColumnDefinition (else RowDefinition) node describes,
// its values resolved from the Grid upwards.
xaml::GridDefinition grid_definition(const xaml::XamlNode& node, const ElementPtr& grid);

// Registers the initializer of a type's full name ("Tallowin.Controls.TaskButton"),
// replacing an earlier one; it runs for each new element of the type.
void register_type_initializer(std::string type_name, TypeInitializer initializer);
// ContextMenu markup of elements of this name is kept as markup until first used.
void keep_context_menu_markup(std::string name);

// The thread's diagnostics: appended unless the list holds `max_diagnostics`.
void push_diagnostic(xaml::Diagnostic diagnostic);
void report(const xaml::MarkupSource* source, std::uint32_t line, std::string message);
// Where markup that concerns an element stands: for an element a template
// built, the control (or host) it was built for; the markup that element
// was built from, else that of its nearest ancestor (parent, else logical
// parent) that has one; none (line 0) without.
xaml::Element::Origin markup_origin(const ElementPtr& element);
// A diagnostic about an element, at its `markup_origin`.
void report_about(const ElementPtr& element, std::string message);
// Takes the whole list, leaving it empty.
std::vector<xaml::Diagnostic> take_diagnostics();

// The steps the styling code provides (nothing while its hook is empty).
void apply_theme_style(const ElementPtr& element);
void apply_style(const ElementPtr& element);
void apply_template(const ElementPtr& element);
void apply_presenter(const ElementPtr& element);
// Theme style, style, control template and presenters, in this order.
void apply_styling_steps(const ElementPtr& element);

void set_styling(const xaml::StylingHooks& hooks);
const xaml::StylingHooks& styling();

}  // namespace apply
