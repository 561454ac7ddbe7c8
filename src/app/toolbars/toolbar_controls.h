#pragma once
// Registers the toolbar controls' factories at start-up.

namespace toolbar_controls {

void register_all();

}  // namespace toolbar_controls
