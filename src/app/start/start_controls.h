#pragma once
// The start and show-desktop buttons' part of the UI thread's start-up:
// their XAML types' factories.

namespace start_controls {

// Once per UI thread, after `app_types::register_all`.
void register_all();

}  // namespace start_controls
