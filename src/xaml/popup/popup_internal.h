#pragma once
// What the sources of the popup area share: the thread's records of open
// popups (context menus with their submenus, Popup elements, the tooltip),
// the element kinds their rules test, and small property reads.

#include <cstdint>
#include <optional>
#include <vector>

#include "shell/runtime/mouse_hook.h"
#include "xaml/popup/popup_window.h"
#include "xaml/popup/timer.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"

namespace popup::detail {

// The tooltip service of a thread: idle (nothing hovered), waiting (an owner
// hovered, the open timer set), showing (a tooltip open, the close timer
// set) or expired (the owner still hovered, nothing pending).
struct ToolTipState {
    Timer open_timer;
    Timer close_timer;
    std::optional<TimePoint> last_close;
    std::optional<ElementWeak> hovered_owner;
    PopupWindowPtr open_tooltip;
};

struct ThreadState {
    // The open context menu first, then its open submenus in opening order.
    xaml::BorrowCell<std::vector<PopupWindowPtr>> context_menus;
    // The subscription of open menus in the low-level mouse hook.
    xaml::BorrowCell<std::optional<mouse_hook::Token>> mouse_subscription;
    // The windows of open Popup elements, in opening order.
    xaml::BorrowCell<std::vector<PopupWindowPtr>> popups;
    xaml::BorrowCell<ToolTipState> tooltip;
    bool keyboard_opening = false;
    bool menus_at_target = false;
};

// The calling thread's record, made on first use.
ThreadState& state();

// Takes content about to be shown out of the tree it sits in (the closed
// Popup that keeps it between showings). It is unloaded there first, so
// that the popup's window raises Loaded when it shows it and the tree has
// no Unloaded of its own to deliver later, while the content is shown.
void take_from_parent(const ElementPtr& content);

// What a Popup element shows: its Popup.Child, else its first child; none
// when it has neither.
ElementPtr popup_content(const ElementPtr& popup_element);

// Copies of the lists, taken under short borrows.
std::vector<PopupWindowPtr> context_menus();
std::vector<PopupWindowPtr> open_popup_elements();

// The registered types the popup rules name.
enum class Kind : std::uint8_t { MenuItem, Popup, ContextMenu, ToolTip, AccessText, Count };
bool is(const ElementPtr& element, Kind kind);

// A Double or an Int32 as a number; none for anything else.
std::optional<double> number(const ElementPtr& element, xaml::PropertyId property);
// The member of a PlacementMode value; none for anything else.
std::optional<std::uint8_t> placement_mode(const ElementPtr& element, xaml::PropertyId property);
// Whether the element's effective FlowDirection is RightToLeft.
bool right_to_left(const ElementPtr& element);

}  // namespace popup::detail
