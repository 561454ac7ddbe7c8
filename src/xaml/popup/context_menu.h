#pragma once
// Context menus: the ContextMenu element of an owner (built from markup
// kept on the owner on its first use, and discarded after it closed),
// opening it next to its owner, the thread's list of open menus (the
// context menu, then its open submenus), and closing all of them on an
// outside click (the low-level mouse hook), on deactivation or destruction
// of the owner's window, on Escape and when an item is invoked. The keys of
// an open menu arrive through a message hook on the owner's window and are
// handled by menu.h.
//
// At most one context menu is open per thread; closing is always total
// (only menu.h closes a single submenu). Closings that start in a hook are
// posted to the dispatcher and run after the hook returned.

#include <vector>

#include "xaml/popup/popup_window.h"
#include "xaml/tree/tree.h"

namespace popup {

// Marks a ContextMenu as one this area shows: routed events end at it.
struct PopupLink {};

// The first of the element and its ancestors (parent, else logical parent)
// that has a context menu; none when there is none.
ElementPtr context_menu_owner(const ElementPtr& element);
// The owner's ContextMenu element, built from the owner's kept markup on
// first use; none when it has none.
ElementPtr context_menu_of(const ElementPtr& owner);
// Whether the element is a ContextMenu this area showed.
bool is_open_context_menu(const ElementPtr& element);

// Opens the menu at its owner, closing any open menu first. When its window
// cannot be made, nothing opens.
void open_context_menu(const ElementPtr& owner, const ElementPtr& menu);
// Closes every open context menu and submenu of the thread; nothing when
// none is open. Raises, in order: the submenus' IsSubmenuOpen changes
// (deepest first), Unloaded in each window, IsOpen false and "Closed" on
// the ContextMenu, then the routed "ContextMenuClosing" from the owner.
void close_context_menus();
// The same on the next dispatcher turn.
void post_close_context_menus();
// The open context menu and its open submenus, in opening order.
std::vector<PopupWindowPtr> open_context_menus();

// Registers the mouse handlers of a menu (menu.h) on its content, removed
// when the popup closes.
void attach_menu_handlers(const PopupWindowPtr& popup);

// Run after a menu's window closed: a menu built from markup is torn down,
// so that the next opening builds it afresh with the current state of its
// bindings; a menu given directly stays.
void discard_markup_menu(const ElementPtr& owner, const ElementPtr& menu);

}  // namespace popup
