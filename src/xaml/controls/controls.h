#pragma once
// The behaviour of the built-in controls, plugged into the lower areas of
// the engine: `install` puts the controls' parts into the host windows'
// hooks (clicks, selecting an item container, the generated containers,
// the mouse wheel's scrolling, keys and typed characters, the followed
// drop-down, range values and scroll offsets for thumb drags, the caret,
// bringing a focused element into view), into the change reactions (the
// controls' own reactions, the synchronisation of selections, the text
// boxes' views), into the text area (what a text box view draws of its
// caret and selection) and into the layout hooks (the rows and header rows
// of grid views).

#include "xaml/tree/tree.h"

namespace controls {

// The controls' reactions to a changed property, run before the engine's:
// the first that fits of
// - SelectedIndex, SelectedItem or SelectedValue of a Selector: the
//   selection is synchronised with that property as the cause;
// - IsSelected of a ListBoxItem or TabItem: its owner selects it, or drops
//   the selection it held;
// - IsDropDownOpen of a ComboBox: its drop-down opens or closes;
// - Value, Minimum, Maximum or ViewportSize of a range control: a ScrollBar
//   is disabled while its range is empty, and the thumb's Track is
//   re-arranged;
// - IsMouseOver of a ComboBoxItem becoming true: the item takes the focus
//   (posted) when its drop-down is open;
// - IsKeyboardFocused of a TextBox: its caret shows (the whole text
//   selected when the window shows focus cues) or goes.
void control_reactions(const xaml::ElementPtr& element, xaml::PropertyId property);

// Installs the controls' parts, keeping every other part of those hooks.
void install();

}  // namespace controls
