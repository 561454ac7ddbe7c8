#pragma once
// The notification area's part of the UI thread's start-up: the control
// types' constructors and the tray converters' reader.

namespace tray_controls {

// Once per UI thread, after `app_types::register_all`.
void register_all();

}  // namespace tray_controls
