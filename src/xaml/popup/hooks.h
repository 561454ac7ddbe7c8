#pragma once
// What the controls plug into the popups, and `install`, which plugs the
// popups into the host windows (tooltips on mouse moves and presses,
// context menus on right clicks and from the keyboard, the route's end at
// an open menu, Popup elements that follow their target) and into the
// engine's reaction to Popup.IsOpen. Both are set once at start-up.

#include "xaml/tree/tree.h"

namespace popup {

struct Hooks {
    // Scrolls the nearest scrolling ancestor so that the element (a menu
    // item the keys highlighted) is visible. While empty, nothing scrolls.
    void (*bring_into_view)(const xaml::ElementPtr& element) = nullptr;
};
void set_hooks(const Hooks& hooks);
const Hooks& hooks();

// Fills the popup parts of `host::Hooks` and `reactions::Hooks`, keeping
// the others as they are.
void install();

}  // namespace popup
