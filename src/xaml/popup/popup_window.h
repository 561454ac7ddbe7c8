#pragma once
// The window that shows one piece of popup content above everything else: a
// context menu or submenu, a tooltip, or the content of a Popup element.
// `PopupWindow::open` makes a layered host window for the content, sizes it
// to the content within limits that depend on the kind and the monitor,
// places it by its placement settings and shows it topmost without
// activating it; `PopupWindow::close` tears it down and gives the content
// back to its owner. Popups never take the activation or the keyboard focus:
// menus read the keyboard through a message hook on the window of their
// target (context_menu.h).
//
// Everything runs on the UI thread of the target's window. The record is
// shared by the thread's lists of open popups, a parent menu and callers;
// it outlives its window while they hold it, and every operation checks
// `closed` or its weak links. No borrow of its fields is held across a call
// that can reach other popup code.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "base/pixel_rect.h"
#include "base/result.h"
#include "xaml/popup/placement.h"
#include "xaml/popup/timer.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace popup {

using xaml::ElementPtr;
using xaml::ElementWeak;

enum class PopupKind : std::uint8_t {
    Menu = 0,     // a ContextMenu or a submenu
    ToolTip = 1,  // also transparent to the mouse
    Popup = 2,    // the content of a Popup element
};

class PopupWindow;
using PopupWindowPtr = xaml::Rc<PopupWindow>;
using PopupWindowWeak = xaml::WeakRc<PopupWindow>;

// What to show and where.
struct OpenRequest {
    ElementPtr content;
    ElementPtr placement_target;
    PopupKind kind = PopupKind::Popup;
    std::uint8_t mode = mode::bottom;
    double horizontal_offset = 0;  // logical units
    double vertical_offset = 0;
    // Placed against this screen rectangle instead of the target's.
    std::optional<tlx::PixelRect> placement_rect;
    // Gets the content back as its last child when the popup closes.
    ElementPtr anchor;
    double max_width = std::numeric_limits<double>::infinity();  // logical units
    double max_height = std::numeric_limits<double>::infinity();
};

// An event handler the popup put on an element, removed when it closes.
struct Registration {
    ElementPtr element;
    std::uint64_t token = 0;
};

// A message hook the popup put on another window, removed when it closes.
struct KeyHook {
    std::uint64_t id = 0;
    xaml::WeakRc<host::HostWindow> window;
};

class PopupWindow {
public:
    // Use `open`; public for the shared record's allocation only.
    PopupWindow(host::HostWindowPtr host, ElementPtr content, const ElementPtr& target, const ElementPtr& anchor,
                PopupKind kind, std::shared_ptr<const PopupPlacement> placement, bool follows_target);
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;

    // Shows the content. A window that cannot be made (desktop heap or
    // handle exhaustion) is logged and given back as the error: nothing is
    // shown and the content is back with its anchor.
    static tlx::Result<PopupWindowPtr> open(const OpenRequest& request);
    // Closes once; a second call does nothing. Deeper submenus close first.
    static void close(const PopupWindowPtr& popup);
    // Makes the MenuItem the highlighted one (none clears the highlight).
    static void set_highlight(const PopupWindowPtr& popup, const ElementPtr& item);

    const host::HostWindowPtr& host() const { return host_; }
    const ElementPtr& content() const { return content_; }
    PopupKind kind() const { return kind_; }
    ElementPtr placement_target() const { return target_.lock(); }
    // The live anchor; none for context menus and tooltips.
    ElementPtr anchor() const { return anchor_.lock(); }
    bool has_anchor() const { return has_anchor_; }
    const std::shared_ptr<const PopupPlacement>& placement() const { return placement_; }
    // The target's screen rectangle as last seen (shared with the placement).
    tlx::PixelRect target_rect() const { return *placement_->target_rect; }
    void set_target_rect(const tlx::PixelRect& rect) const { *placement_->target_rect = rect; }
    bool closed() const { return closed_; }
    bool follows_target() const { return follows_target_; }
    ElementPtr highlighted() const { return highlighted_.get("a popup's highlighted item").lock(); }

    // The menu state, each under its own borrow flag.
    xaml::BorrowCell<std::vector<Registration>> registrations;
    xaml::BorrowCell<std::optional<KeyHook>> key_hook;
    xaml::BorrowCell<PopupWindowPtr> submenu;
    // The pending timer that opens or closes a submenu.
    xaml::BorrowCell<Timer> submenu_timer;

private:
    host::HostWindowPtr host_;
    ElementPtr content_;
    ElementWeak target_;
    ElementWeak anchor_;
    std::shared_ptr<const PopupPlacement> placement_;
    xaml::BorrowCell<ElementWeak> highlighted_;
    PopupKind kind_;
    bool has_anchor_ = false;
    bool follows_target_ = false;
    bool closed_ = false;
};

// The position callback of an open popup's window, called by the update
// pass when the content asks for another size: the window is placed anew by
// its placement at that size.
host::SizeChangedCallback reposition_on_resize(const host::HostWindowPtr& window,
                                               std::shared_ptr<const PopupPlacement> placement);

// Set by those who open a context menu from the keyboard, right before
// they open it, and cleared right after: such a menu is placed at its
// target, not at the cursor.
void set_keyboard_opening(bool on);
bool keyboard_opening();

// Held by those who open a menu for a control rather than at the pointer,
// around the opening: while one lives on the thread, a popup placed by the
// mouse (Mouse, MousePoint) starts from the centre of its target instead
// of the cursor, and flips and clamps from there as it would at the cursor.
class MenusAtTarget {
public:
    MenusAtTarget();
    ~MenusAtTarget();
    MenusAtTarget(const MenusAtTarget&) = delete;
    MenusAtTarget& operator=(const MenusAtTarget&) = delete;

private:
    bool before_;
};
bool menus_at_target();

}  // namespace popup
