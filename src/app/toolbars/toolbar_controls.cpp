/*
 * Registers the toolbar types by passing through to toolbar::register_types.
 */
#include "app/toolbars/toolbar_controls.h"

#include "app/toolbars/toolbar.h"

namespace toolbar_controls {

void register_all() {
    toolbar::register_types();
}

}  // namespace toolbar_controls
