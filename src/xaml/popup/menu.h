#pragma once
// Inside an open menu (a context menu or a submenu) the engine runs the
// menu itself: the MenuItem under the mouse is highlighted, submenus open
// and close after the system's menu show delay, the arrow keys move the
// highlight, access keys pick items, and invoking an item toggles a
// checkable one and raises "Click" after the menus closed. A MenuItem's
// submenu is the content of the Popup named "PART_Popup" in its template
// (else the first Popup inside it); the submenu opens to the right of the
// item, and to its left when it does not fit (mirrored for right-to-left
// content).
//
// Invoking an item from the menu's own mouse handler or key handling is
// posted to the dispatcher and runs after the handler returned.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "xaml/popup/popup_window.h"
#include "xaml/tree/event_args.h"

namespace popup {

// The MenuItem that holds the element within the popup's own tree; none
// outside it.
ElementPtr menu_item_of(const PopupWindowPtr& popup, const ElementPtr& element);

// The handlers `attach_menu_handlers` puts on a menu's content.
void schedule_submenu(const PopupWindowWeak& popup, const xaml::EventArgs& args);
void on_menu_mouse_leave(const PopupWindowWeak& popup);
void on_menu_left_button_up(const PopupWindowWeak& popup, xaml::EventArgs& args);

// Brings the open submenu in line with the highlighted item: closes
// another item's submenu and opens the highlighted item's.
void open_submenu(const PopupWindowPtr& popup);
// Closes the submenu and every deeper one.
void close_submenu(const PopupWindowPtr& sub);
// Opens the highlighted item's submenu at once and highlights its first
// item; false, doing nothing, when that item has no enabled submenu.
bool enter_submenu(const PopupWindowPtr& popup);

// A key pressed while the menu is the innermost open one; true when the
// menu used it.
bool handle_menu_key(const PopupWindowPtr& popup, std::uint16_t virtual_key);

// Invokes the MenuItem that holds the element: opens its submenu, or
// toggles it when checkable, closes the menus (unless it stays open on
// click) and raises "Click".
void invoke_menu_item(const PopupWindowPtr& popup, const ElementPtr& element);
// The same on the next dispatcher turn.
void post_invoke_menu_item(const PopupWindowPtr& popup, const ElementPtr& element);

// The enabled, visible MenuItems of the menu in tree order; the items of
// submenus (inside Popup elements) are not the menu's.
std::vector<ElementPtr> collect_menu_items(const PopupWindowPtr& popup);
// The access key of menu text: the character after a single "_"; "__"
// stands for an underscore.
std::optional<char32_t> access_key_of_text(std::string_view text);
// The access key of an item: of its text header, else of the first
// AccessText inside it that has one (submenus left out).
std::optional<char32_t> access_key_of(const ElementPtr& item);

}  // namespace popup
