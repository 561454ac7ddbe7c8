#pragma once
// The behaviour of the built-in controls, plugged into the lower areas of
// the engine: `install` puts the controls' parts into the host windows'
// hooks (clicks, selecting an item container, the generated containers,
// the mouse wheel's scrolling), into the change reactions (the controls'
// own reactions and the synchronisation of selections) and into the
// layout hooks (the rows and header rows of grid views).

#include "xaml/tree/tree.h"

namespace controls {

// The controls' reactions to a changed property, run before the engine's:
// the first that fits of
// - SelectedIndex, SelectedItem or SelectedValue of a Selector: the
//   selection is synchronised with that property as the cause;
// - IsSelected of a ListBoxItem or TabItem: its owner selects it, or drops
//   the selection it held;
// - Value, Minimum, Maximum or ViewportSize of a range control: a ScrollBar
//   is disabled while its range is empty, and the thumb's Track is
//   re-arranged.
void control_reactions(const xaml::ElementPtr& element, xaml::PropertyId property);

// Installs the controls' parts, keeping every other part of those hooks.
void install();

}  // namespace controls
