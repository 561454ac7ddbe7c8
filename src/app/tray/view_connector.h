#pragma once
// The code-behind connection of the notification area's controls, the
// program's control pattern (app/controls/control.h) under the names its
// callers use:
// a control's view is applied onto its root, and each event attribute of
// the view becomes a handler that calls the control's handler table by name
// while the root lives.

#include <string_view>

#include "xaml/tree/tree.h"

namespace tray_view {

using HandlerTable = void (*)(const xaml::ElementPtr& control, std::string_view handler,
                              const xaml::ElementPtr& sender, xaml::EventArgs& args);

// Applies the embedded view onto the control at the local layer.
void load_view_onto(const xaml::ElementPtr& control, std::string_view view, HandlerTable table);

// The property of that name on the element's type; a broken invariant when
// there is none.
xaml::PropertyId property(const xaml::ElementPtr& element, std::string_view name);

}  // namespace tray_view
