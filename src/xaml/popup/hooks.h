#pragma once
// Plugs the popups into the host windows (tooltips on mouse moves and
// presses, context menus on right clicks and from the keyboard, the route's
// end at an open menu, Popup elements that follow their target) and into
// the engine's reaction to Popup.IsOpen. `engine::install` calls it once at
// start-up, before any window exists.

namespace popup {

// Fills the popup parts of `host::Hooks` and `reactions::Hooks`, keeping
// the others as they are.
void install();

}  // namespace popup
