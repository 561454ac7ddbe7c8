// Popup elements: opening and closing their windows, the destroy hook, the
// list of open popup windows and the Popups that follow their target.

#include "xaml/popup/popup_element.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "shell/runtime/dispatcher.h"
#include "xaml/popup/popup_internal.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/presentation.h"

namespace popup {

using xaml::Element;
using xaml::PropertyIds;
using xaml::Value;

namespace {

using xaml::ids;

// A size limit of the Popup: a finite number, else none.
double size_limit(const ElementPtr& element, xaml::PropertyId property) {
    const auto v = detail::number(element, property);
    return v && std::isfinite(*v) ? *v : std::numeric_limits<double>::infinity();
}

// A linear search by anchor. open_popup returns early when one is already listed, so a Popup has
// at most one window here.
PopupWindowPtr window_of(const ElementPtr& popup_element) {
    for (const PopupWindowPtr& p : detail::open_popup_elements())
        if (p->anchor() == popup_element) return p;
    return nullptr;
}

// Closes the windows of Popups that went while open: nobody can set their
// IsOpen any more.
void close_orphaned_popups() {
    // Orphans are taken out while the list is borrowed, but closed after the borrow ends, so no
    // close runs while the list is held. stable_partition keeps the live windows in their order.
    std::vector<PopupWindowPtr> orphans;
    {
        auto list = detail::state().popups.borrow_mut("the open Popup windows");
        const auto kept = std::stable_partition(list->begin(), list->end(),
                                                [](const PopupWindowPtr& p) { return p->anchor() != nullptr; });
        orphans.assign(std::make_move_iterator(kept), std::make_move_iterator(list->end()));
        list->erase(kept, list->end());
    }
    for (const PopupWindowPtr& p : orphans) PopupWindow::close(p);
}

void close_destroyed_popup(const xaml::ElementWeak& weak) {
    const ElementPtr popup_element = weak.lock();
    // The element is already gone, so it cannot be named; all windows whose anchor went are swept
    // instead.
    if (!popup_element) {
        close_orphaned_popups();
        return;
    }
    // close_popup takes the window off the list and raises Closed; a later close_popup for this
    // element returns at once. IsOpen is then set through the current value, so a binding sees it
    // turn false.
    close_popup(popup_element);
    Element::set_current_value(popup_element, ids().popup_is_open, Value::boolean(false));
}

// On the popup's own window: a window destroyed by someone other than
// `PopupWindow::close` (its owner window went) closes the Popup.
host::MessageHookCallback popup_destroy_hook(const PopupWindowPtr& popup, const ElementPtr& popup_element) {
    // Weak captures keep the hook from holding the popup or its element alive.
    return [popup = PopupWindowWeak(popup), element = xaml::ElementWeak(popup_element)](
               const host::HostWindowPtr&, unsigned message, std::uintptr_t,
               std::intptr_t) -> std::optional<std::intptr_t> {
        if (message != WM_DESTROY) return std::nullopt;
        const PopupWindowPtr live = popup.lock();
        // A window that PopupWindow::close destroys is already closed and is skipped. Other
        // destroys are handled on a later dispatcher turn, not inside WM_DESTROY.
        if (live && !live->closed()) dispatcher::post([element] { close_destroyed_popup(element); });
        // Returning no result leaves every message, WM_DESTROY included, to normal processing.
        return std::nullopt;
    };
}

}  // namespace

void open_popup(const ElementPtr& popup_element) {
    if (window_of(popup_element)) return;
    const ElementPtr content = detail::popup_content(popup_element);
    // Without content nothing opens, and IsOpen is left as it is.
    if (!content) return;
    // The content leaves the Popup's tree before it becomes the window's content.
    detail::take_from_parent(content);

    OpenRequest request;
    request.content = content;
    request.placement_target = Element::get_value(popup_element, ids().popup_placement_target).as_element();
    // The target is PlacementTarget, else the Popup's parent, else the Popup itself.
    if (!request.placement_target) request.placement_target = Element::parent(popup_element);
    if (!request.placement_target) request.placement_target = popup_element;
    request.kind = PopupKind::Popup;
    request.mode = detail::placement_mode(popup_element, ids().popup_placement).value_or(mode::bottom);
    request.horizontal_offset = detail::number(popup_element, ids().popup_horizontal_offset).value_or(0);
    request.vertical_offset = detail::number(popup_element, ids().popup_vertical_offset).value_or(0);
    request.anchor = popup_element;
    request.max_width = size_limit(popup_element, ids().framework_element_max_width);
    request.max_height = size_limit(popup_element, ids().framework_element_max_height);
    auto opened = PopupWindow::open(request);
    if (!opened) {
        // Nothing is shown: a two-way binding on IsOpen hears it.
        Element::set_current_value(popup_element, ids().popup_is_open, Value::boolean(false));
        return;
    }
    const PopupWindowPtr popup = *opened;
    // The hook is added and the window listed before Opened is raised, so handlers of Opened find
    // it through window_of.
    host::HostWindow::add_message_hook(popup->host(), popup_destroy_hook(popup, popup_element));
    detail::state().popups.borrow_mut("the open Popup windows")->push_back(popup);
    Element::raise_event(popup_element, "Opened");
}

void close_popup(const ElementPtr& popup_element) {
    PopupWindowPtr popup;
    {
        auto list = detail::state().popups.borrow_mut("the open Popup windows");
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const PopupWindowPtr& p) { return p->anchor() == popup_element; });
        // A Popup that is not open raises no Closed.
        if (it == list->end()) return;
        popup = std::move(*it);
        list->erase(it);
    }
    PopupWindow::close(popup);
    Element::raise_event(popup_element, "Closed");
}

host::HostWindowPtr window_of_popup(const ElementPtr& popup_element) {
    const PopupWindowPtr popup = window_of(popup_element);
    return popup ? popup->host() : nullptr;
}

// The order is context menus, then the open tooltip, then Popup elements.
std::vector<std::pair<ElementPtr, host::HostWindowPtr>> open_popups() {
    std::vector<std::pair<ElementPtr, host::HostWindowPtr>> result;
    const auto add = [&](const PopupWindowPtr& p) { result.emplace_back(p->content(), p->host()); };
    for (const PopupWindowPtr& p : detail::context_menus()) add(p);
    PopupWindowPtr tooltip;
    {
        const auto s = detail::state().tooltip.borrow("the tooltip state");
        tooltip = s->open_tooltip;
    }
    if (tooltip) add(tooltip);
    for (const PopupWindowPtr& p : detail::open_popup_elements()) add(p);
    return result;
}

void place_following_popups(const host::HostWindowPtr& window) {
    // A snapshot of the list; the orphan sweep is posted, not run, so the list does not change
    // during the loop.
    const std::vector<PopupWindowPtr> open = detail::open_popup_elements();
    if (std::any_of(open.begin(), open.end(), [](const PopupWindowPtr& p) { return !p->anchor(); }))
        dispatcher::post(&close_orphaned_popups);
    for (const PopupWindowPtr& popup : open) {
        if (!popup->follows_target() || popup->closed()) continue;
        const ElementPtr target = popup->placement_target();
        if (!target) continue;
        const auto shown_in = host::host_window_of(target);
        // Only popups whose target is shown in the window that moved.
        if (!shown_in || *shown_in != window) continue;
        const auto now = host::element_screen_rect(target);
        if (!now || *now == popup->target_rect()) continue;
        // The new rectangle is stored first, because placement shares the target rectangle that
        // place_popup reads.
        popup->set_target_rect(*now);
        RECT rect{};
        GetWindowRect(popup->host()->hwnd(), &rect);
        // The window's current size is reused, and SWP_NOSIZE only moves it.
        const ScreenPoint at = place_popup(*popup->placement(), rect.right - rect.left, rect.bottom - rect.top);
        SetWindowPos(popup->host()->hwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace popup
