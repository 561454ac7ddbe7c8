/*
 * Registers the XAML factories of both start-area controls, the start button first.
 */
#include "app/start/start_controls.h"

#include "app/start/show_desktop_button.h"
#include "app/start/start_button.h"

namespace start_controls {

void register_all() {
    start_button::register_type();
    show_desktop::register_type();
}

}  // namespace start_controls
