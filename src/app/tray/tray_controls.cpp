/*
 * Registers the constructors of the three tray control types, then installs the reader that tray
 * converters use for an icon's behaviour and inversion.
 */
#include "app/tray/tray_controls.h"

#include "app/tray/notify_balloon.h"
#include "app/tray/notify_icon.h"
#include "app/tray/notify_icon_list.h"
#include "app/tray/tray_items.h"

namespace tray_controls {

void register_all() {
    notify_icon::register_type();
    notify_balloon::register_type();
    notify_icon_list::register_type();
    tray_bridge::install_converter_reader();
}

}  // namespace tray_controls
