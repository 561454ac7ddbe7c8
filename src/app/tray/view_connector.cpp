#include "app/tray/view_connector.h"

#include "app/controls/control.h"

// The notification area's controls follow the program's control pattern
// (app/controls/control.h); these names stay for their callers.

namespace tray_view {

void load_view_onto(const xaml::ElementPtr& control, std::string_view view, HandlerTable table) {
    controls::load_view_onto(control, view, table);
}

xaml::PropertyId property(const xaml::ElementPtr& element, std::string_view name) {
    return controls::property(element, name);
}

}  // namespace tray_view
