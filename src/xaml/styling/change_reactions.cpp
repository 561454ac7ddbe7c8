/*
 * Sends a changed property to the engine's reaction for it: re-applying styles and templates,
 * keeping HasContent in step, showing presenters again, regenerating item containers, adopting
 * tooltips and context menus, and posting popup changes. The tree calls on_property_changed
 * through the hook that install sets, and that function runs the controls' reaction hook first.
 * The type and member ids used here are looked up once and cached. The Hooks record set by
 * set_hooks is a single shared copy, read at each reaction.
 */
#include "xaml/styling/change_reactions.h"

#include "shell/runtime/dispatcher.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/item_containers.h"
#include "xaml/styling/styles.h"
#include "xaml/styling/templates.h"
#include "xaml/styling/triggers.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace reactions {

using xaml::Element;
using xaml::PropertyIds;
using xaml::TypeId;
using xaml::Value;

namespace {

// Null function pointers until set_hooks runs; each use here checks its pointer before calling it.
Hooks installed;

struct ReactionIds {
    TypeId content_control, content_presenter, items_control, popup;
    PropertyId has_content;
};

const ReactionIds& reaction_ids() {
    // Built on first use by a static initialiser, then shared by every later call.
    static const ReactionIds ids = [] {
        using types::required_type;
        ReactionIds k{required_type("ContentControl"), required_type("ContentPresenter"), required_type("ItemsControl"),
                      required_type("Popup"), 0};
        k.has_content = types::find_member(k.content_control, "HasContent")->property;
        return k;
    }();
    return ids;
}

bool is(const ElementPtr& element, TypeId type) { return types::is_subtype(element->type_id(), type); }

void content_changed(const ElementPtr& element) {
    const bool has = !Element::get_value(element, PropertyIds::get().content_control_content).is_null();
    const PropertyId has_content = reaction_ids().has_content;
    const auto now = Element::get_value(element, has_content).as_bool();
    // Writes only when the state changes, or when HasContent holds no boolean yet, so an unchanged
    // state announces nothing.
    if (now && *now == has) return;
    Element::set_value(element, has_content, xaml::layer::local, Value::boolean(has));
}

void items_changed(const ElementPtr& element) {
    apply::update_has_items(element);
    // Containers are regenerated only for a control that has generated them before; until then
    // only HasItems is updated.
    if (Element::attachment<xaml::GeneratedItems>(element)) apply::generate_items(element);
}

// A ToolTip or ContextMenu element given to the element joins it, so that
// its resources and bindings resolve through its owner.
void owned_content_changed(const ElementPtr& element, PropertyId property) {
    const ElementPtr content = Element::get_value(element, property).as_element();
    // Leaves alone content that already sits in a tree or already belongs to this element; a
    // failed set_logical_parent also stops here, with nothing refreshed.
    if (!content || Element::parent(content) || Element::logical_parent(content) == element) return;
    if (!Element::set_logical_parent(content, element)) return;
    // Once the content has joined, its resource references and every binding in its subtree are
    // refreshed, so they resolve through the new owner.
    Element::refresh_resource_references(content);
    Element::visit_subtree(content, [](const ElementPtr& e) { Element::refresh_bindings(e); });
}

void items_panel_changed(const ElementPtr& element) {
    const auto generated = Element::attachment<xaml::GeneratedItems>(element);
    const ElementPtr host = generated ? generated->host.get("an items control's host") : nullptr;
    // A new panel is built only when the items host already has a parent, and it is created under
    // that same parent.
    if (const ElementPtr parent = host ? Element::parent(host) : nullptr) apply::create_items_host(element, parent);
}

}  // namespace

void set_hooks(const Hooks& hooks) { installed = hooks; }

const Hooks& hooks() { return installed; }

void on_property_changed(const ElementPtr& element, PropertyId property) {
    // The pointer is copied into a local and checked before the call.
    if (const auto controls = installed.control_reactions) controls(element, property);
    engine_reactions(element, property);
}

void engine_reactions(const ElementPtr& element, PropertyId property) {
    const PropertyIds& ids = PropertyIds::get();
    // The type checks make a property id act only on elements of the type that owns it, and the
    // first branch that matches ends the dispatch.
    if (property == ids.framework_element_style) {
        apply::apply_style(element);
    } else if (property == ids.framework_element_overrides_default_style) {
        apply::apply_theme_style(element);
    } else if (property == ids.control_template) {
        apply::apply_template(element);
    } else if (property == ids.content_control_content && is(element, reaction_ids().content_control)) {
        content_changed(element);
    } else if ((property == ids.content_presenter_content || property == ids.content_presenter_content_template) &&
               is(element, reaction_ids().content_presenter)) {
        // A content change always shows the presenter again; a template change does so only for a
        // presenter that has shown before and so carries ContentPresenterState.
        if (property == ids.content_presenter_content || Element::attachment<xaml::ContentPresenterState>(element))
            apply::apply_content_presenter(element);
    } else if ((property == ids.items_control_items || property == ids.items_control_items_source ||
                property == ids.items_control_item_template || property == ids.items_control_item_container_style ||
                property == ids.items_control_display_member_path) &&
               is(element, reaction_ids().items_control)) {
        items_changed(element);
    } else if (property == ids.framework_element_tool_tip || property == ids.framework_element_context_menu) {
        owned_content_changed(element, property);
    } else if (property == ids.popup_is_open && is(element, reaction_ids().popup)) {
        post_popup_is_open_change(element);
    } else if (property == ids.items_control_items_panel && is(element, reaction_ids().items_control)) {
        items_panel_changed(element);
    }
}

void post_popup_is_open_change(const ElementPtr& popup) {
    const bool open = Element::get_bool(popup, PropertyIds::get().popup_is_open);
    // IsOpen is read now and the popup's pointer is captured by value. When opening, the task
    // reads IsOpen again, so an open followed by a close before the task runs opens nothing, while
    // a close always reaches close_popup.
    dispatcher::post([popup, open] {
        if (!open) {
            if (const auto close = installed.close_popup) close(popup);
        } else if (Element::get_bool(popup, PropertyIds::get().popup_is_open)) {
            if (const auto open_popup = installed.open_popup) open_popup(popup);
        }
    });
}

void install() {
    // Starts from the current styling hooks and replaces only the styling steps, so the rest stay
    // as they were set; the tree hooks are handled the same way.
    xaml::StylingHooks steps = apply::styling();
    steps.style_from_node = &style::style_from_node;
    steps.template_from_node = &style::template_from_node;
    steps.apply_theme_style = &styling::apply_theme_style;
    steps.apply_style = &styling::apply_style;
    steps.apply_template = &styling::apply_template;
    steps.apply_presenter = &styling::apply_presenter;
    steps.unapply = &apply::unapply;
    apply::set_styling(steps);
    tree::Hooks tree_hooks = tree::hooks();
    tree_hooks.control_reactions = &on_property_changed;
    tree::set_hooks(tree_hooks);
}

}  // namespace reactions
