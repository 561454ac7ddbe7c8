#include "app/tray/view_connector.h"

#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/presentation/app_types.h"
#include "base/fatal.h"
#include "xaml/styling/apply.h"
#include "xaml/types/types.h"

namespace tray_view {

namespace {

class Connector final : public xaml::EventConnector {
public:
    Connector(xaml::ElementWeak control, HandlerTable table) : control_(std::move(control)), table_(table) {}

    void connect(const xaml::ElementPtr& element, std::string_view event, std::string_view handler) override {
        xaml::Element::add_handler(element, event,
                                   [control = control_, table = table_, name = std::string(handler)](
                                       const xaml::ElementPtr& sender, xaml::EventArgs& args) {
                                       if (const xaml::ElementPtr live = control.lock()) table(live, name, sender, args);
                                   });
    }

private:
    xaml::ElementWeak control_;
    HandlerTable table_;
};

}  // namespace

void load_view_onto(const xaml::ElementPtr& control, std::string_view view, HandlerTable table) {
    const xaml::NodePtr node = app_types::load_view(view);
    xaml::ApplyContext context;
    context.name_scope_owner = control;
    context.connector = std::make_shared<Connector>(control, table);
    context.layer = xaml::layer::local;
    apply::apply_node(control, node, context);
}

xaml::PropertyId property(const xaml::ElementPtr& element, std::string_view name) {
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property())
        fatal::fatal_error(fmt::format("no property {} on {}", name, types::type_name(element->type_id())));
    return member->property;
}

}  // namespace tray_view
