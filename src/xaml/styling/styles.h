#pragma once
// Styles and setters. A Style is built once from its markup (setters,
// triggers, resources, BasedOn) and then applied to any number of
// elements: an element of a framework type gets its theme style (from the
// thread's theme dictionary, by its type or nearest base type) with
// setters and triggers at layer 0, then its style (its Style value, else
// the implicit style of its exact type in scope) with setters at layer 1
// and triggers at layer 3. Applying a style writes its setters' values,
// remembers what it wrote and hands its triggers to triggers.h; applying a
// different style (or none) first undoes everything the previous one did.
//
// Building never fails: each faulty part becomes a diagnostic and is left
// out. Everything here belongs to the UI thread.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xaml/markup/node.h"
#include "xaml/styling/style.h"
#include "xaml/tree/attachments.h"
#include "xaml/tree/tree.h"
#include "xaml/types/convert.h"

namespace style {

// What building a style, template or trigger list resolves StaticResource
// references and BasedOn with, and the list its diagnostics go to.
struct MarkupContext {
    const xaml::MarkupResolver& resolver;
    std::vector<xaml::Diagnostic>& diagnostics;
};

// What setter and condition property names are resolved against: the
// style's or control template's target type, and the named parts of the
// template being built (none for a style).
struct SetterScope {
    std::optional<xaml::TypeId> target_type;
    const xaml::TemplateNameTable* names = nullptr;
};

std::shared_ptr<const xaml::Style> style_from_node(const xaml::NodePtr& node, const xaml::MarkupResolver& resolver,
                                                   std::vector<xaml::Diagnostic>& diagnostics);
// Appends one setter per usable Setter node among the items; text items
// are skipped, faulty setters reported and left out.
void setters_from_nodes(std::span<const xaml::ContentItem> items, const SetterScope& scope,
                        const MarkupContext& context, std::vector<xaml::Setter>& out);
// The property a setter's or condition's Property text names: "Name" on
// the named part's type (with a target name), else on the scope's target
// type, else on FrameworkElement; "Owner.Name" (a namespace prefix allowed
// before the owner) on the owner type. The error is the diagnostic's text.
tlx::Result<xaml::PropertyId> resolve_setter_property(const SetterScope& scope, std::string_view text,
                                                      const xaml::SharedText& target_name,
                                                      const xaml::NamespaceScope& namespaces);
// Adds every named node of a template's visual tree to the table (a later
// node of a name replaces an earlier one), leaving out styles, templates
// and dictionaries inside it.
void collect_template_names(const xaml::XamlNode& root, xaml::TemplateNameTable& names);

}  // namespace style

namespace apply {

using xaml::ElementPtr;

// Styles applied to one element one inside the other, at most: more is a
// style that keeps bringing itself back through the Style property.
inline constexpr std::uint32_t max_style_nesting = 4;

// Makes `style` the one recorded in the state record, undoing the previous
// one: its triggers first, then the values its setters wrote that the new
// style does not write again. Returns false, changing nothing, when the
// style is the very record already recorded (or both are none).
bool apply_style_values(const ElementPtr& element, xaml::StyleRecord& state, std::shared_ptr<const xaml::Style> style,
                        xaml::ValueLayer setter_layer, xaml::ValueLayer trigger_layer);
// What one setter value means for one target: the value, a DynamicResource
// reference, a new binding expression, a TemplateBinding to the templated
// parent's property of that name (the given templated parent, else the
// target's), or a new element built from the markup and owned by the
// target. None when it gives nothing.
std::optional<xaml::StoredValue> resolve_setter_value(const xaml::SetterValue& value, const ElementPtr& target,
                                                      xaml::PropertyId property, const ElementPtr& templated_parent);

}  // namespace apply

namespace styling {

// The theme-style and style steps of applying, which the styling hooks
// install as `apply::apply_theme_style` and `apply::apply_style`.
void apply_theme_style(const xaml::ElementPtr& element);
void apply_style(const xaml::ElementPtr& element);

}  // namespace styling
