#pragma once
// Tab navigation: Tab and Shift+Tab walk the tab stops of a tree in tree
// order (children in list order, depth first; tab indexes are not read)
// and wrap from the last stop to the first and back. A stop is an element
// that is visible, focusable, enabled and whose IsTabStop (where its type
// has one) is true. KeyboardNavigation.TabNavigation None keeps the walk
// out of an element's subtree; Once (a TabPanel, a ListBox's items panel)
// makes the subtree one stop: its focused, else its selected, else its
// first stop. Other modes walk the subtree as usual.
//
// Stops may lie inside stops (a ListBox and its chosen item, a control in
// an item). The walk starts from the innermost stop that is the focused
// element or contains it, so Tab always moves on to the next stop.
//
// Also the keys that reach the navigation: Tab, and Alt+character for
// access keys (access_keys.h).

#include <cstdint>

#include "xaml/tree/tree.h"

namespace focus {

// Appends the tab stops of the element's subtree, in order. `focused` (may
// be none) is the stop a Once group keeps when it holds it.
void collect_tab_stops(const xaml::ElementPtr& element, xaml::ElementList& stops, const xaml::ElementPtr& focused);

// Focuses the next stop (forwards) or the previous one; with nothing
// focused, or the focus outside every stop, the first (forwards) or the
// last. The result of that `set_focus`; false when the tree has no stop.
bool move_focus(const xaml::ElementPtr& root, bool forward);

// What the keys of a window do for navigation, given the modifier states:
// Tab without Alt and Ctrl shows the focus cues and moves the focus
// (backwards with Shift); the Alt key going down shows the cues (it is
// not handled); an Alt+key without Ctrl whose character is a letter or a
// digit runs the access key and shows the cues when one was found. True
// when the key was handled.
bool handle_navigation_key(const xaml::ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt, bool shift,
                           bool ctrl);
// The same with Shift and Ctrl read from the thread's key state.
bool handle_navigation_key(const xaml::ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt);

}  // namespace focus
