// Context menus: finding and building them, opening, the outside-click and
// key hooks, closing and discarding menus built from markup.

#include "xaml/popup/context_menu.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "shell/runtime/dispatcher.h"
#include "shell/runtime/mouse_hook.h"
#include "xaml/popup/menu.h"
#include "xaml/popup/popup_internal.h"
#include "xaml/popup/tooltip.h"
#include "xaml/styling/apply.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/mouse_input.h"
#include "xaml/window/routed_events.h"

namespace popup {

using detail::Kind;
using xaml::Element;
using xaml::PropertyIds;
using xaml::Value;

namespace {

using xaml::ids;

// A point on the right or bottom edge counts as outside the window. A window whose rectangle
// cannot be read never contains the point, so a press there closes the menus.
bool in_window(HWND hwnd, std::int32_t x, std::int32_t y) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return false;
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The low-level mouse hook's subscriber: a press outside every menu window
// closes the menus on the next dispatcher turn. Kept short: Windows drops
// a low-level hook that answers slowly.
bool context_menu_mouse_hook(const mouse_hook::MouseEvent& event) {
    // Only button presses, client and non-client, are looked at; moves, releases and anything else
    // return at once. Every path returns false.
    switch (event.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN: break;
    default: return false;
    }
    // The press's screen point is tested against every window in the thread's list, submenus
    // included, so a press inside any open menu keeps them all open.
    for (const PopupWindowPtr& menu : detail::context_menus())
        if (in_window(menu->host()->hwnd(), event.x, event.y)) return false;
    // The close is posted, not done here, so the hook returns at once and the menus close on the
    // next dispatcher turn.
    post_close_context_menus();
    return false;
}

// The menu is closed when its owner's window goes, unless another menu
// opened meanwhile.
void close_menus_on_destroy(const PopupWindowWeak& weak) {
    // The weak reference names the menu whose owner window is going. The menus close only when
    // that menu is still first in the list. If it was closed and another menu opened before this
    // posted call ran, the new menu stays open.
    const std::vector<PopupWindowPtr> menus = detail::context_menus();
    if (!menus.empty() && weak.refers_to(menus.front().get())) close_context_menus();
}

// Used on WM_ACTIVATE. When activation moves into one of the menus' own windows, the owner's
// deactivation must not close them.
bool is_menu_window(HWND hwnd) {
    for (const PopupWindowPtr& menu : detail::context_menus())
        if (menu->host()->hwnd() == hwnd) return true;
    return false;
}

// The message hook on the owner's window: its keys drive the open menu.
host::MessageHookCallback menu_key_hook(const PopupWindowPtr& popup) {
    // The popup is captured weakly, so the hook on the owner's window does not hold the popup.
    return [weak = PopupWindowWeak(popup)](const host::HostWindowPtr&, unsigned message, std::uintptr_t wparam,
                                           std::intptr_t lparam) -> std::optional<std::intptr_t> {
        switch (message) {
        case WM_KEYDOWN: {
            // Keys go to the last menu in the list, the deepest open submenu, whichever popup this
            // hook was made for. The low word of wParam is the virtual key code.
            const std::vector<PopupWindowPtr> menus = detail::context_menus();
            if (!menus.empty() && handle_menu_key(menus.back(), static_cast<std::uint16_t>(wparam & 0xFFFF)))
                return 0;
            return std::nullopt;
        }
        case WM_ACTIVATE:
            // On WA_INACTIVE, lParam is the window being activated. When that is a menu window,
            // nothing closes; otherwise the close is posted to run after this message.
            if (LOWORD(wparam) == WA_INACTIVE && !is_menu_window(reinterpret_cast<HWND>(lparam)))
                post_close_context_menus();
            return std::nullopt;
        case WM_DESTROY:
            // Posted, so the menus are not closed while the owner's window is still in WM_DESTROY;
            // the weak reference is checked on the next turn.
            dispatcher::post([weak] { close_menus_on_destroy(weak); });
            return std::nullopt;
        default: return std::nullopt;
        }
    };
}

// A handler on the menu's content, removed when the popup closes.
void add_menu_handler(const PopupWindowPtr& popup, std::string_view event,
                      void (*handler)(const PopupWindowWeak& popup, xaml::EventArgs& args)) {
    // The content and token go into the popup's registrations, so closing the popup can remove the
    // handler. The callback passes the weak popup on for the handler to lock.
    const ElementPtr& content = popup->content();
    const std::uint64_t token =
        Element::add_handler(content, event, [weak = PopupWindowWeak(popup), handler](const ElementPtr&,
                                                                                      xaml::EventArgs& args) {
            handler(weak, args);
        });
    popup->registrations.borrow_mut("a popup's registrations")->push_back({content, token});
}

// Whether the menu is the content of an open popup of this thread.
bool shown_again(const ElementPtr& menu) {
    // A popup counts only while it is not closed. Both the context menu list and the thread's open
    // Popup elements are searched, since either may be showing this element.
    const auto shows = [&](const PopupWindowPtr& p) { return p->content() == menu && !p->closed(); };
    const auto menus = detail::context_menus();
    const auto popups = detail::open_popup_elements();
    return std::any_of(menus.begin(), menus.end(), shows) || std::any_of(popups.begin(), popups.end(), shows);
}

}  // namespace

ElementPtr context_menu_owner(const ElementPtr& element) { return host::context_menu_owner(element); }

ElementPtr context_menu_of(const ElementPtr& owner) {
    // A ContextMenu element set directly wins; markup is built only when the property holds no
    // element.
    const xaml::PropertyId property = ids().framework_element_context_menu;
    if (ElementPtr menu = Element::get_value(owner, property).as_element()) return menu;
    const auto markup = Element::attachment<xaml::ContextMenuMarkup>(owner);
    if (!markup || !markup->node) return nullptr;
    // The context restores what was kept with the markup. The templated parent and the name scope
    // owner are held weakly and are null when they have gone.
    xaml::ApplyContext context;
    context.templated_parent = markup->templated_parent.lock();
    context.name_scope_owner = markup->name_scope_owner.lock();
    context.connector = markup->connector;
    context.layer = markup->layer;
    ElementPtr menu = apply::build_owned_element(markup->node, owner, context);
    if (!menu) return nullptr;
    // The built menu is stored as the owner's local value, so later calls return it without
    // building again until discard_markup_menu clears it.
    Element::set_value(owner, property, xaml::layer::local, Value::from_element(menu));
    return menu;
}

// The PopupLink is attached by open_context_menu before its window opens, and removed there if
// opening fails.
bool is_open_context_menu(const ElementPtr& element) { return Element::attachment<PopupLink>(element) != nullptr; }

void open_context_menu(const ElementPtr& owner, const ElementPtr& menu) {
    // Closing first keeps at most one context menu open per thread; a pending or shown tooltip is
    // cancelled as well.
    close_context_menus();
    tooltip::cancel();

    const PropertyIds& p = ids();
    // A non-null PlacementTarget the menu holds as its own value is kept. Otherwise the owner is
    // set at the current layer, and cleared again if opening fails.
    const bool keeps_target = Element::has_own_value(menu, p.context_menu_placement_target) &&
                              !Element::get_value(menu, p.context_menu_placement_target).is_null();
    if (!keeps_target)
        Element::set_value(menu, p.context_menu_placement_target, xaml::layer::current, Value::from_element(owner));

    OpenRequest request;
    request.content = menu;
    request.placement_target = owner;
    request.kind = PopupKind::Menu;
    // Without values on the menu, placement is at the mouse point with zero offsets.
    request.mode = detail::placement_mode(menu, p.context_menu_placement).value_or(mode::mouse_point);
    request.horizontal_offset = detail::number(menu, p.context_menu_horizontal_offset).value_or(0);
    request.vertical_offset = detail::number(menu, p.context_menu_vertical_offset).value_or(0);
    // The link is attached before the window opens, so routed events raised during the open
    // already end at the menu.
    Element::set_attachment(menu, std::make_shared<PopupLink>());
    auto opened = PopupWindow::open(request);
    if (!opened) {
        // Nothing is shown: the menu is as it was.
        Element::set_attachment<PopupLink>(menu, nullptr);
        if (!keeps_target) Element::clear_value(menu, p.context_menu_placement_target, xaml::layer::current);
        return;
    }
    const PopupWindowPtr popup = *opened;
    attach_menu_handlers(popup);
    // The key hook is added only when the owner has a host window; its id and window are kept on
    // the popup.
    if (const auto window = host::host_window_of(owner)) {
        const std::uint64_t id = host::HostWindow::add_message_hook(*window, menu_key_hook(popup));
        popup->key_hook.set(KeyHook{id, xaml::WeakRc<host::HostWindow>(*window)}, "a popup's key hook");
    }
    detail::ThreadState& s = detail::state();
    s.context_menus.borrow_mut("the open context menus")->push_back(popup);
    // One mouse subscription serves every menu of the thread. It is added on the first open and
    // taken away by close_context_menus.
    if (!s.mouse_subscription.get("the menus' mouse subscription")) {
        // Without the hook the menu still opens; outside clicks do not close it.
        const auto token = mouse_hook::add_subscriber(&context_menu_mouse_hook);
        s.mouse_subscription.set(token, "the menus' mouse subscription");
    }
    // IsOpen and Opened come last, after the popup is listed and the hooks are set.
    Element::set_value(menu, p.context_menu_is_open, xaml::layer::current, Value::boolean(true));
    Element::raise_event(menu, "Opened");
}

void close_context_menus() {
    detail::ThreadState& s = detail::state();
    // Taking the list empties it before anything closes. A handler that calls back in here while
    // menus close finds an empty list and returns.
    const std::vector<PopupWindowPtr> taken = s.context_menus.take("the open context menus");
    if (taken.empty()) return;
    if (const auto token = s.mouse_subscription.take("the menus' mouse subscription"))
        mouse_hook::remove_subscriber(*token);
    // Walked from the end, so each submenu closes before the menu it hangs off and the context
    // menu closes last.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        const PopupWindowPtr& popup = *it;
        if (const ElementPtr item = popup->placement_target(); item && detail::is(item, Kind::MenuItem))
            Element::clear_value(item, ids().menu_item_is_submenu_open, xaml::layer::current);
        // Every submenu is in the list: none is closed through its parent.
        popup->submenu.take("a popup's submenu");
        PopupWindow::close(popup);
    }
    // The first entry is the context menu itself. Only the current-layer values set in
    // open_context_menu are cleared, then Closed is raised on it.
    const ElementPtr& menu = taken.front()->content();
    Element::clear_value(menu, ids().context_menu_is_open, xaml::layer::current);
    Element::clear_value(menu, ids().context_menu_placement_target, xaml::layer::current);
    Element::raise_event(menu, "Closed");
    // ContextMenuClosing bubbles from the owner, the menu's placement target, after Closed on the
    // menu.
    if (const ElementPtr owner = taken.front()->placement_target()) {
        xaml::EventArgs closing;
        closing.name = xaml::make_text("ContextMenuClosing");
        closing.source = owner;
        host::bubble(closing);
    }
}

// For callers inside hooks or handlers: the close runs after they return.
void post_close_context_menus() { dispatcher::post([] { close_context_menus(); }); }

std::vector<PopupWindowPtr> open_context_menus() { return detail::context_menus(); }

// MouseMove moves the highlight and starts the submenu delay, a left button release invokes the
// item, and MouseLeave drops the highlight. Used for the context menu and for each submenu.
void attach_menu_handlers(const PopupWindowPtr& popup) {
    add_menu_handler(popup, "MouseMove", [](const PopupWindowWeak& weak, xaml::EventArgs& args) {
        schedule_submenu(weak, args);
    });
    add_menu_handler(popup, "MouseLeftButtonUp", &on_menu_left_button_up);
    add_menu_handler(popup, "MouseLeave", [](const PopupWindowWeak& weak, xaml::EventArgs&) {
        on_menu_mouse_leave(weak);
    });
}

// Acts only when the owner has markup and its ContextMenu value is still this menu; a menu given
// directly, or one replaced since, stays. A menu that is showing again elsewhere is kept for that
// showing.
void discard_markup_menu(const ElementPtr& owner, const ElementPtr& menu) {
    if (!Element::attachment<xaml::ContextMenuMarkup>(owner)) return;
    const xaml::PropertyId property = ids().framework_element_context_menu;
    if (Element::get_value(owner, property).as_element() != menu) return;
    if (shown_again(menu)) return;
    // With the local value cleared, the next context_menu_of builds the menu afresh from markup.
    Element::clear_value(owner, property, xaml::layer::local);
    Element::disconnect_subtree(menu);
}

}  // namespace popup
