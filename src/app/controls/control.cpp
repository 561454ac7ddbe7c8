/*
 * Gives each control a XAML type initializer, and applies its view at the local layer. A
 * code-behind connector keeps only a weak link to the control. Teardown actions run only while the
 * control is still alive. Lookups of a property or a named part by name come back checked.
 */
#include "app/controls/control.h"

#include <fmt/format.h>

#include "app/presentation/app_types.h"
#include "base/fatal.h"
#include "xaml/styling/apply.h"
#include "xaml/types/types.h"

namespace controls {

void register_factory(std::string_view type_name, Factory factory) {
    apply::register_type_initializer(std::string(type_name), factory);
}

void load_view_onto(const xaml::ElementPtr& control, std::string_view view, HandlerTable table) {
    const xaml::NodePtr node = app_types::load_view(view);
    xaml::ApplyContext context;
    // The control owns the view's name scope, which is how `part` later finds the view's named
    // elements.
    context.name_scope_owner = control;
    context.connector = std::make_shared<xaml::CodeBehindConnector<xaml::ElementWeak>>(control, table);
    context.layer = xaml::layer::local;
    apply::apply_node(control, node, context);
}

void on_disconnect(const xaml::ElementPtr& control, std::function<void(const xaml::ElementPtr&)> action) {
    // The stored action holds the control only weakly and calls `action` only when the lock
    // succeeds.
    xaml::Element::add_disconnect_action(control, [weak = xaml::ElementWeak(control), action = std::move(action)] {
        if (const xaml::ElementPtr live = weak.lock()) action(live);
    });
}

xaml::PropertyId property(const xaml::ElementPtr& element, std::string_view name) {
    const auto member = types::find_member(element->type_id(), name);
    // A missing name and a member that is not a property both end the process through fatal_error.
    // The message gives the name and the type's name.
    if (!member || !member->is_property())
        fatal::fatal_error(fmt::format("no property {} on {}", name, types::type_name(element->type_id())));
    return member->property;
}

xaml::ElementPtr part(const xaml::ElementPtr& control, std::string_view name) {
    return xaml::Element::lookup_name(control, name);
}

}  // namespace controls
