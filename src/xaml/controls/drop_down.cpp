// Combo box drop-downs: opening, closing and what closes them by itself.

#include "xaml/controls/drop_down.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/runtime/dispatcher.h"
#include "shell/runtime/mouse_hook.h"
#include "xaml/controls/controls_internal.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/styling/item_containers.h"
#include "xaml/window/focus.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::ElementWeak;
using xaml::Value;

namespace {

// One record per UI thread: being thread_local, opening a drop-down on one thread never ends
// another thread's tracking.
thread_local std::optional<DropDownTracking> tracking;

bool is_open(const ElementPtr& combo_box) {
    return Element::get_value(combo_box, ids().combo_box_is_drop_down_open).is_true();
}

void write_closed(const ElementPtr& combo_box) {
    Element::set_current_value(combo_box, ids().combo_box_is_drop_down_open, Value::boolean(false));
}

// Closing is posted rather than done at once, so it runs after the hook that saw the cause has
// returned; the weak link makes it do nothing once the combo box has died.
void post_close(const ElementWeak& combo_box) {
    dispatcher::post([combo_box] { combo_close_drop_down(combo_box); });
}

// Only a named part that is a Popup counts; anything else yields null, and callers then skip their
// popup steps.
ElementPtr popup_of(const ElementPtr& combo_box) {
    const ElementPtr popup = Element::lookup_name(combo_box, "PART_Popup");
    return popup && detail::is(popup, Kind::Popup) ? popup : nullptr;
}

// Clamps a screen coordinate into the int32 range, NaN to 0, so the cast never meets an
// out-of-range double: 3e9 becomes 2147483647 and -3e9 becomes -2147483648.
std::int32_t saturate(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

void open(const ElementPtr& combo_box) {
    ElementPtr other;
    // Tracking ends before the other box is written closed, so the close reaction that write
    // triggers finds no record of it to remove; reopening the same box just replaces its old
    // record.
    if (const ElementPtr followed = tracked_combo_box(); followed && followed != combo_box) other = followed;
    end_drop_down_tracking();
    if (other) write_closed(other);

    DropDownTracking record;
    const ElementWeak weak(combo_box);
    record.combo_box = weak;
    // The subscriber returns false, so the mouse event always passes on to the other subscribers.
    record.mouse_subscription = mouse_hook::add_subscriber([weak](const mouse_hook::MouseEvent& event) {
        combo_drop_down_mouse_hook(weak, event.message, event.x, event.y);
        return false;
    });
    // A combo box in no host window is followed by the mouse hook alone; `window_hook` then stays
    // 0.
    if (const auto window = host::host_window_of(combo_box)) {
        record.window_hook = host::HostWindow::add_message_hook(
            *window, [weak](const host::HostWindowPtr&, unsigned message, std::uintptr_t wparam, std::intptr_t) {
                return combo_drop_down_window_hook(weak, message, wparam);
            });
        record.window = xaml::WeakRc<host::HostWindow>(*window);
    }
    // The record is stored before the event is raised, so DropDownOpened handlers already see this
    // box as the followed one.
    tracking = std::move(record);
    Element::raise_event(combo_box, "DropDownOpened");
    // Posted, so it runs after this reaction returns; it does nothing if the box closed or died in
    // the meantime.
    dispatcher::post([weak] { combo_open_drop_down(weak); });
}

void close(const ElementPtr& combo_box) {
    // Only the followed box ends tracking; closing a box while another one is followed leaves that
    // record in place.
    if (tracked_combo_box() == combo_box) end_drop_down_tracking();
    // The keyboard focus on an item of the drop-down would stay on an
    // element no longer shown: the box takes it back.
    if (Element::get_value(combo_box, ids().ui_element_is_keyboard_focus_within).is_true() &&
        !Element::get_value(combo_box, ids().ui_element_is_keyboard_focused).is_true())
        focus::set_focus(combo_box);
    Element::raise_event(combo_box, "DropDownClosed");
}

}  // namespace

std::optional<ElementWeak> tracked_drop_down() {
    if (!tracking) return std::nullopt;
    return tracking->combo_box;
}

ElementPtr tracked_combo_box() { return tracking ? tracking->combo_box.lock() : nullptr; }

void end_drop_down_tracking() {
    // The record is taken out before its hooks are removed, so a hook running meanwhile sees no
    // tracking; a second call finds nothing and returns.
    std::optional<DropDownTracking> ended = std::exchange(tracking, std::nullopt);
    if (!ended) return;
    if (ended->mouse_subscription) mouse_hook::remove_subscriber(*ended->mouse_subscription);
    // A window that is already gone has no hook left to remove.
    if (const host::HostWindowPtr window = ended->window.lock())
        host::HostWindow::remove_message_hook(window, ended->window_hook);
}

void drop_down_open_changed(const ElementPtr& combo_box) {
    if (!is_open(combo_box)) {
        close(combo_box);
        return;
    }
    // The items are shown from now on: their containers are built before
    // the drop-down's window measures them.
    apply::build_deferred_containers(combo_box);
    open(combo_box);
}

void combo_drop_down_mouse_hook(const ElementWeak& combo_box, std::uint32_t message, std::int32_t x, std::int32_t y) {
    // Only button presses count; moves, releases and wheel messages pass by untouched.
    if (message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN && message != WM_MBUTTONDOWN &&
        message != WM_NCLBUTTONDOWN)
        return;
    const ElementPtr box = combo_box.lock();
    // A press on the box itself leaves the drop-down open, as does any press once the box has
    // died.
    if (!box || element_contains_screen_point(x, y, box)) return;
    // A press inside the Popup's child, the shown drop-down content, also keeps it open.
    if (const ElementPtr popup = popup_of(box))
        if (const ElementPtr content = Element::get_value(popup, ids().popup_child).as_element())
            if (element_contains_screen_point(x, y, content)) return;
    post_close(combo_box);
}

std::optional<std::intptr_t> combo_drop_down_window_hook(const ElementWeak& combo_box, unsigned message,
                                                         std::uintptr_t wparam) {
    const ElementPtr box = combo_box.lock();
    if (!box) return std::nullopt;
    switch (message) {
    // The close is written at once here, not posted, and the Popup is closed through the reactions
    // hook when one is installed.
    case WM_DESTROY:
        write_closed(box);
        if (const ElementPtr popup = popup_of(box))
            if (const auto close_popup = reactions::hooks().close_popup) close_popup(popup);
        break;
    case WM_SIZE:
        // Only minimising closes it; other resizes keep the drop-down open.
        if (wparam == SIZE_MINIMIZED) post_close(combo_box);
        break;
    case WM_ACTIVATE:
        // The low word of wparam is the activation state; only deactivation closes, activation
        // keeps it open.
        if (LOWORD(wparam) == WA_INACTIVE) post_close(combo_box);
        break;
    case WM_CANCELMODE:
    case WM_ENTERSIZEMOVE: post_close(combo_box); break;
    default: break;
    }
    // Every case returns nullopt, so the window's own handling of the message goes on.
    return std::nullopt;
}

void combo_close_drop_down(const ElementWeak& combo_box) {
    if (const ElementPtr box = combo_box.lock()) write_closed(box);
}

void combo_open_drop_down(const ElementWeak& combo_box) {
    const ElementPtr box = combo_box.lock();
    // The drop-down may have closed between the post and now; then nothing happens.
    if (!box || !is_open(box)) return;
    if (const ElementPtr popup = popup_of(box))
        if (Element::get_value(popup, ids().popup_is_open).is_true())
            if (const auto open_popup = reactions::hooks().open_popup) open_popup(popup);
    // A negative index, or one at or past the container count (e.g. 5 with 3 containers), focuses
    // nothing.
    const std::int64_t index = Selector::index_of(Element::get_value(box, ids().selector_selected_index));
    const xaml::ElementList containers = ItemsControl::item_containers(box);
    if (index < 0 || static_cast<std::uint64_t>(index) >= containers.size()) return;
    const ElementPtr& item = containers[static_cast<std::size_t>(index)];
    focus::set_focus(item);
    bring_into_view(item);
}

void combo_focus_hovered_item(const ElementWeak& item) {
    const ElementPtr live = item.lock();
    if (!live) return;
    const ElementPtr owner = Element::items_owner(live);
    // Only items of an open ComboBox take the focus, so a hover delivered after closing does
    // nothing.
    if (owner && detail::is(owner, Kind::ComboBox) && is_open(owner)) focus::set_focus(live);
}

bool element_contains_screen_point(std::int32_t x, std::int32_t y, const ElementPtr& element) {
    const auto window = host::host_window_of(element);
    if (!window) return false;
    const xaml::Size size = Element::layout(element)->render_size;
    // Both corners are mapped and then ordered with min and max, so the rectangle stays valid even
    // when the mapping flips an axis.
    const xaml::Point a = host::HostWindow::to_screen(*window, element, {0, 0});
    const xaml::Point b = host::HostWindow::to_screen(*window, element, {size.width, size.height});
    const std::int32_t left = saturate(std::min(a.x, b.x)), right = saturate(std::max(a.x, b.x));
    const std::int32_t top = saturate(std::min(a.y, b.y)), bottom = saturate(std::max(a.y, b.y));
    // Half-open test: with left 10 and right 20, x 19 lies inside and x 20 outside.
    return left <= x && x < right && top <= y && y < bottom;
}

}  // namespace controls
