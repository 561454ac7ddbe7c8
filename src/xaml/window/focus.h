#pragma once
// Keyboard focus: each tree (everything under one root, following parent
// links, else logical-parent links, so that a ToolTip or a ContextMenu
// shares its owner's tree) has at most one focused element, kept in the
// root's `FocusState`. Moving the focus clears and sets the focus state
// values of the two elements and of their ancestors (current layer),
// raises "LostKeyboardFocus" and "LostFocus" on the old element, then
// "GotKeyboardFocus" and "GotFocus" on the new one, tells accessibility
// clients and asks for a pass so that the focus rectangle follows. The
// root's focus cues (the dotted rectangle, access-key underlines) are
// switched on by the keyboard and off by a click.
//
// Everything runs on the UI thread of the tree. Handlers of the focus
// events may move the focus again: the move under way finishes first, then
// the focus moves on to the latest element they asked for (with its own
// events), so that one element alone is focused. Handlers that keep moving
// it are stopped after 100 moves.

#include "xaml/tree/tree.h"

namespace focus {

// Whether the element can take focus: its own Focusable value when any
// layer stores one; otherwise Controls (but for Label, GroupBox and the
// other containers and parts that never take it) and Hyperlinks can.
bool is_focusable(const xaml::ElementPtr& element);

// The focused element of the tree; none when nothing is focused or the
// focused element is gone or left the tree.
xaml::ElementPtr focused_element(const xaml::ElementPtr& root);

// Gives the element the focus; true when it has it afterwards (also when
// it had it already, which raises nothing), false when it cannot take it
// (not focusable, disabled, or it or an ancestor hidden or collapsed),
// which changes nothing, or when a handler moved the focus on. Asked from a
// handler of a focus change of the same tree, the move waits for that
// change to finish, and the answer is true.
bool set_focus(const xaml::ElementPtr& element);

// Shows or hides the focus cues of the tree whose root is given; a change
// re-measures the AccessTexts (their underlines come and go) and asks for
// a pass. The value it has already changes nothing.
void set_focus_cues(const xaml::ElementPtr& root, bool show);

// Takes the keyboard focus away from the tree whose root is given, giving
// it to nothing and raising no events: the focused element's focus values
// and every IsKeyboardFocusWithin (IsSelectionActive on a Selector) of the
// last focus change are cleared and the tree forgets its focused element.
// For a window that only borrowed the focus while it stayed in the
// background (the taskbar's keyboard mode).
void drop_focus_quietly(const xaml::ElementPtr& root);

// Plugs the focus into the host windows (focus on click, cues off on a
// click).
void install();

}  // namespace focus
