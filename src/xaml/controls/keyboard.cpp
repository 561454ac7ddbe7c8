// Keyboard input of the controls: routing, then the built-in keys.

#include "xaml/controls/keyboard.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "xaml/controls/click.h"
#include "xaml/controls/controls_internal.h"
#include "xaml/controls/drop_down.h"
#include "xaml/controls/range.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/controls/text_box.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/window/focus.h"
#include "xaml/window/routed_events.h"
#include "xaml/window/tab_navigation.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

// The high-order bit of GetKeyState is set while the key is down in the thread's key state, as of
// the message being handled.
bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Key events go to the focused element, or to the root when nothing has focus.
ElementPtr target_of(const ElementPtr& root) {
    ElementPtr focused = focus::focused_element(root);
    return focused ? focused : root;
}

// The element's ancestors from its parent up: the parent, else the logical
// parent.
ElementPtr nearest_ancestor(const ElementPtr& element, Kind kind) {
    xaml::Ancestors chain(element);
    // The first step yields the element itself, so an element of the searched kind never matches
    // itself.
    chain.next();
    while (ElementPtr e = chain.next())
        if (detail::is(e, kind)) return e;
    return nullptr;
}

// (index + step) mod max(n, 1), for any index.
std::int64_t wrap(std::int64_t index, int step, std::size_t n) {
    // The first two remainders turn any index, negative too, into 0..m-1. Adding m before the step
    // keeps a step of -1 from going negative. For example, index 0, step -1, n 3 gives (0 + 3 - 1)
    // % 3 = 2, the last item. Index -1, step 1, n 3 gives 2, then (2 + 3 + 1) % 3 = 0. With no
    // items m is 1 and every result is 0.
    const auto m = static_cast<std::int64_t>(std::max<std::size_t>(n, 1));
    return (((index % m) + m) % m + m + step) % m;
}

// SelectedIndex as an index, with a default for anything that is no number.
std::int64_t selected_index(const ElementPtr& selector, std::int64_t fallback) {
    const Value value = Element::get_value(selector, ids().selector_selected_index);
    if (!value.is(xaml::ValueKind::Int32) && !value.is(xaml::ValueKind::Double)) return fallback;
    return Selector::index_of(value);
}

// The index goes to the selector as it is. Focus moves only when a container exists at it, so End
// with no containers (index -1) moves no focus.
void select_and_focus(const ElementPtr& owner, const xaml::ElementList& containers, std::int64_t index) {
    Selector::select_index(owner, index);
    if (index >= 0 && static_cast<std::size_t>(index) < containers.size())
        focus::set_focus(containers[static_cast<std::size_t>(index)]);
}

void set_open(const ElementPtr& combo_box, bool open) {
    Element::set_current_value(combo_box, ids().combo_box_is_drop_down_open, Value::boolean(open));
}

void close_and_focus(const ElementPtr& combo_box) {
    set_open(combo_box, false);
    focus::set_focus(combo_box);
}

// How many items a page of the open drop-down moves.
std::int64_t drop_down_page(const ElementPtr& combo_box, const xaml::ElementList& containers) {
    // The page height comes from the viewport of the drop-down's ScrollContentPresenter. The item
    // height comes from the first container with a positive rendered height.
    double viewport = 0;
    if (const ElementPtr viewer = Element::lookup_name(combo_box, "DropDownScrollViewer"))
        if (const ElementPtr presenter = Element::find_descendant(viewer, &is_scroll_content_presenter))
            viewport = Element::attachment_or_default<layout::ScrollState>(presenter)->viewport.height;
    double item = 0;
    for (const ElementPtr& container : containers) {
        const double h = Element::layout(container)->render_size.height;
        if (h > 0) {
            item = h;
            break;
        }
    }
    // Without a viewport or an item height, a page is one item. Otherwise it is the whole items
    // that fit, less one. For example, viewport 200 and items 20 high give floor(10) - 1 = 9, and
    // never less than 1.
    if (!(viewport > 0) || !(item > 0)) return 1;
    return std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(viewport / item)) - 1, 1);
}

bool slider_key(const ElementPtr& slider, const KeyInfo& key) {
    // IsDirectionReversed flips only the arrow steps. Page Up and Page Down always add and
    // subtract LargeChange.
    const double direction = Element::get_value(slider, ids().slider_is_direction_reversed).is_true() ? -1 : 1;
    const double small = Element::get_f64(slider, ids().range_base_small_change) * direction;
    switch (key.key) {
    case VK_PRIOR: step_range(slider, Element::get_f64(slider, ids().range_base_large_change)); return true;
    case VK_NEXT: step_range(slider, -Element::get_f64(slider, ids().range_base_large_change)); return true;
    case VK_END: RangeBase::set_value(slider, RangeBase::bounds(slider).maximum); return true;
    case VK_HOME: RangeBase::set_value(slider, RangeBase::bounds(slider).minimum); return true;
    case VK_UP:
    case VK_RIGHT: step_range(slider, small); return true;
    case VK_LEFT:
    case VK_DOWN: step_range(slider, -small); return true;
    default: return false;
    }
}

bool tab_item_key(const ElementPtr& owner, const KeyInfo& key) {
    const xaml::ElementList containers = ItemsControl::item_containers(owner);
    const std::size_t n = containers.size();
    // A SelectedIndex that is no number counts as 0, so Right then selects item 1.
    const std::int64_t c = selected_index(owner, 0);
    std::int64_t index = 0;
    switch (key.key) {
    // With no containers this gives -1.
    case VK_END: index = static_cast<std::int64_t>(n) - 1; break;
    case VK_HOME: index = 0; break;
    case VK_LEFT:
    case VK_UP: index = wrap(c, -1, n); break;
    case VK_RIGHT:
    case VK_DOWN: index = wrap(c, 1, n); break;
    default: return false;
    }
    select_and_focus(owner, containers, index);
    return true;
}

bool list_item_key(const ElementPtr& item, const ElementPtr& owner, const KeyInfo& key) {
    const xaml::ElementList containers = ItemsControl::item_containers(owner);
    const std::size_t n = containers.size();
    const auto found = std::find(containers.begin(), containers.end(), item);
    // A target not found among the containers counts as the first one.
    const std::size_t i = found == containers.end() ? 0 : static_cast<std::size_t>(found - containers.begin());
    const auto last = static_cast<std::int64_t>(n) - 1;
    std::int64_t index = 0;
    switch (key.key) {
    case VK_PRIOR:
    case VK_NEXT: index = static_cast<std::int64_t>(page_item_index(containers, n, i, key.key == VK_NEXT)); break;
    case VK_END: index = last; break;
    case VK_HOME: index = 0; break;
    // Taking the larger of i and 1 first keeps Up on the first item at 0 instead of wrapping the
    // unsigned value.
    case VK_UP: index = static_cast<std::int64_t>(std::max<std::size_t>(i, 1) - 1); break;
    // Down stops at the last item. With no containers, last is -1 and so is the result.
    case VK_DOWN: index = std::min(static_cast<std::int64_t>(i) + 1, last); break;
    default: return false;
    }
    select_and_focus(owner, containers, index);
    return true;
}

// Enter and Space on buttons, Ctrl+Tab and Ctrl+Page keys on tab controls.
bool button_or_tab_switch_key(const ElementPtr& target, const KeyInfo& key) {
    const bool button = detail::is(target, Kind::ButtonBase);
    if (!key.ctrl) {
        if (!button) return false;
        if (key.key == VK_RETURN) {
            click(target);
            return true;
        }
        // Space only marks the button pressed; the click comes when Space goes up, in handle_key.
        // Alt+Space is left unhandled.
        if (key.key == VK_SPACE && !key.alt) {
            Element::set_value(target, ids().button_base_is_pressed, xaml::layer::current, Value::boolean(true));
            return true;
        }
        return false;
    }
    if (key.key == VK_TAB || key.key == VK_PRIOR || key.key == VK_NEXT) {
        // The search starts at the target's parent, so a focused TabControl switches only through
        // a tab control around it.
        xaml::Ancestors chain(target);
        chain.next();
        const ElementPtr start = chain.next();
        if (const ElementPtr tabs = start ? find_tab_control(start) : nullptr) {
            const std::size_t n = ItemsControl::item_containers(tabs).size();
            const std::int64_t c = selected_index(tabs, 0);
            // Ctrl+Shift+Tab and Ctrl+Page Up go back one tab, the others forward, both wrapping
            // around the item count.
            const bool back = (key.key == VK_TAB && key.shift) || key.key == VK_PRIOR;
            Selector::select_index(tabs, wrap(c, back ? -1 : 1, n));
            return true;
        }
    }
    // Ctrl+Enter still clicks a button when no tab control took the key.
    if (button && key.key == VK_RETURN) {
        click(target);
        return true;
    }
    return false;
}

// The built-in behaviour of a key going down at the target; false sends it
// on to the general keys.
bool control_key(const ElementPtr& target, const KeyInfo& key) {
    // The order decides which behaviour wins. A TextBox's answer is final, even false, so an
    // unhandled key in a text box skips the drop-down and navigation steps below.
    if (detail::is(target, Kind::TextBox)) return TextBox::handle_key(target, key);
    if (detail::is(target, Kind::ComboBox)) return handle_drop_down_key(target, key);
    // An item inside a combo box hands its keys to the combo box that owns its items.
    if (detail::is(target, Kind::ComboBoxItem) && nearest_ancestor(target, Kind::ComboBox)) {
        const ElementPtr owner = Element::items_owner(target);
        return handle_drop_down_key(owner ? owner : target, key);
    }
    // An open drop-down tracked elsewhere gets the key whatever has focus. Only when it declines
    // does the key go on to the checks below.
    if (const ElementPtr open = tracked_combo_box())
        if (handle_drop_down_key(open, key)) return true;
    if (detail::is(target, Kind::Slider)) return slider_key(target, key);
    if (detail::is(target, Kind::TabItem))
        if (const ElementPtr owner = Element::items_owner(target)) return tab_item_key(owner, key);
    if (detail::is(target, Kind::ListBoxItem))
        if (const ElementPtr owner = Element::items_owner(target)) return list_item_key(target, owner, key);
    return button_or_tab_switch_key(target, key);
}

}  // namespace

xaml::EventArgs key_event_args(std::string_view name, const ElementPtr& target, const KeyInfo& key) {
    xaml::EventArgs args;
    args.name = xaml::make_text(name);
    args.source = target;
    // Each event gets a KeyInfo made from the given one, so two events built from one key never
    // share a payload.
    args.payload = Value::from_object(std::make_shared<KeyInfo>(key));
    args.shift = key.shift;
    args.ctrl = key.ctrl;
    return args;
}

bool handle_key_input(const ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt) {
    KeyInfo key;
    // The virtual-key code keeps only its low 16 bits.
    key.key = static_cast<std::uint16_t>(virtual_key);
    key.ctrl = held(VK_CONTROL);
    key.shift = held(VK_SHIFT);
    key.alt = alt || held(VK_MENU);
    return handle_key(root, key, down);
}

bool handle_key(const ElementPtr& root, const KeyInfo& key, bool down) {
    const ElementPtr target = target_of(root);
    const std::string name = down ? "KeyDown" : "KeyUp";
    xaml::EventArgs preview = key_event_args("Preview" + name, target, key);
    host::tunnel(preview);
    xaml::EventArgs args = key_event_args(name, target, key);
    // A handled preview skips the bubbling event entirely; the preview's flag is carried into it.
    args.handled = preview.handled;
    if (args.handled) return true;
    host::bubble(args);
    if (args.handled) return true;

    if (!down) {
        // On key up, only Space on a button that Space made pressed does anything. IsPressed is
        // cleared before the click.
        if (key.key != VK_SPACE || !detail::is(target, Kind::ButtonBase) ||
            !Element::get_value(target, ids().button_base_is_pressed).is_true())
            return false;
        Element::clear_value(target, ids().button_base_is_pressed, xaml::layer::current);
        click(target);
        return true;
    }
    if (control_key(target, key)) return true;
    // Navigation is the last fallback and is always told the key went down.
    return focus::handle_navigation_key(root, key.key, true, key.alt, key.shift, key.ctrl);
}

bool handle_drop_down_key(const ElementPtr& combo_box, const KeyInfo& key) {
    const bool open = Element::get_value(combo_box, ids().combo_box_is_drop_down_open).is_true();
    // These toggles work whether the drop-down is open or closed, and before any item is looked
    // at.
    if ((!key.alt && key.key == VK_F4) || (key.alt && (key.key == VK_UP || key.key == VK_DOWN))) {
        set_open(combo_box, !open);
        return true;
    }
    const xaml::ElementList containers = ItemsControl::item_containers(combo_box);
    const auto n = static_cast<std::int64_t>(containers.size());
    if (!open) {
        // Closed, a missing selection counts as -1. Down then selects 0, and Up from 1, 0 or -1
        // selects 0.
        const std::int64_t c = selected_index(combo_box, -1);
        std::int64_t index = 0;
        switch (key.key) {
        case VK_END: index = n - 1; break;
        case VK_HOME: index = 0; break;
        case VK_RIGHT:
        case VK_DOWN: index = c < n - 1 ? c + 1 : n - 1; break;
        case VK_LEFT:
        case VK_UP: index = c > 1 ? c - 1 : 0; break;
        default: return false;
        }
        // Nothing is written for an empty list or an unchanged index. The key still counts as
        // handled.
        if (n > 0 && index != c) {
            Element::set_current_value(combo_box, ids().selector_selected_index, Value::int32(index));
            update_selection(combo_box, true, ids().selector_selected_index);
        }
        return true;
    }
    switch (key.key) {
    case VK_TAB:
        close_and_focus(combo_box);
        // Returning false lets Tab go on to focus navigation after the drop-down closes.
        return false;
    case VK_RETURN:
        if (const auto focused = ItemsControl::focused_container_index(combo_box))
            Selector::select_index(combo_box, static_cast<std::int64_t>(*focused));
        close_and_focus(combo_box);
        return true;
    case VK_ESCAPE:
        close_and_focus(combo_box);
        return true;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: break;
    default: return false;
    }
    const auto found = ItemsControl::focused_container_index(combo_box);
    // With no focused item, c is -1. Down then focuses item 0, and Page Down with a page of 9
    // focuses item 8, limited to n - 1.
    const std::int64_t c = found ? static_cast<std::int64_t>(*found) : -1;
    std::int64_t index = 0;
    switch (key.key) {
    case VK_PRIOR: index = std::max<std::int64_t>(c - drop_down_page(combo_box, containers), 0); break;
    case VK_NEXT: index = std::min(c + drop_down_page(combo_box, containers), n - 1); break;
    case VK_END: index = n - 1; break;
    case VK_HOME: index = 0; break;
    case VK_LEFT:
    case VK_UP: index = std::max<std::int64_t>(c - 1, 0); break;
    default: index = std::min(c + 1, n - 1); break;
    }
    // On an empty list, End or Down give -1. This raise, together with the check against n, leaves
    // the focus where it is.
    index = std::max<std::int64_t>(index, 0);
    if (index < n) {
        focus::set_focus(containers[static_cast<std::size_t>(index)]);
        bring_into_view(containers[static_cast<std::size_t>(index)]);
    }
    return true;
}

std::size_t page_item_index(const xaml::ElementList& containers, std::size_t n, std::size_t i, bool down) {
    ElementPtr presenter;
    if (i < n && i < containers.size()) {
        xaml::Ancestors chain(containers[i]);
        chain.next();
        while (ElementPtr e = chain.next())
            if (is_scroll_content_presenter(e)) {
                presenter = std::move(e);
                break;
            }
    }
    // Without a scroll presenter above the container, Page Down goes to the last item and Page Up
    // to the first. The conditional keeps n = 0 from underflowing.
    if (!presenter) return down ? (n ? n - 1 : 0) : 0;
    // The half-pixel added to the viewport lets items that end just past its edge still count as
    // fully shown.
    const double viewport = Element::attachment_or_default<layout::ScrollState>(presenter)->viewport.height + 0.5;
    const auto position = [&](std::size_t k) -> std::optional<double> {
        if (k >= containers.size()) return std::nullopt;
        const auto at = Element::offset_in_ancestor(containers[k], presenter);
        return at ? std::optional<double>(at->y) : std::nullopt;
    };
    const auto y = [&](std::size_t k) { return position(k).value_or(0); };
    const auto h = [&](std::size_t k) {
        return k < containers.size() ? Element::layout(containers[k])->final_rect.height : 0.0;
    };
    if (down) {
        // If item i is fully shown, Page Down goes to the last item of the run after it that is
        // also fully shown. For example, with a viewport of 100 and items 20 high at y 0, 20, …, i
        // = 0 goes to item 4.
        if (y(i) + h(i) <= viewport) {
            std::size_t last = i;
            for (std::size_t k = i + 1; k < n && y(k) + h(k) <= viewport; ++k) last = k;
            if (last > i) return last;
        }
        std::size_t last = i;
        // From an item at the bottom edge, the move is one viewport measured from i's top. In the
        // example, i = 4 at y 80 goes to the last k with y(k) + 20 - 80 ≤ 100.5, which is item 8.
        // Item i + 1 is the least it moves.
        for (std::size_t k = i + 1; k < n && y(k) + h(k) - y(i) <= viewport; ++k) last = k;
        return last > i ? last : std::min(i + 1, n - 1);
    }
    const auto top_visible = [&](std::size_t k) {
        const auto at = position(k);
        // An item without a position counts as visible. Tops down to -0.5 count as shown.
        return !at || *at >= -0.5;
    };
    // Page Up first goes to the first item of the unbroken run above i whose tops are shown.
    if (i > 0 && top_visible(i)) {
        std::size_t first = i;
        for (std::size_t k = i; k-- > 0 && top_visible(k);) first = k;
        if (first < i) return first;
    }
    if (i == 0) return 0;
    const double bottom = y(i) + h(i);
    // Otherwise it goes to the earliest item whose top lies within one viewport of i's bottom. For
    // example, i = 5 at y 0 with items 20 high above it goes to item 1, since item 0 would span
    // 120. The move is always at least one item.
    if (bottom - y(i - 1) > viewport) return i - 1;
    std::size_t k = i - 1;
    while (k > 0 && bottom - y(k - 1) <= viewport) --k;
    return k;
}

ElementPtr find_tab_control(const ElementPtr& element) {
    // Unlike nearest_ancestor, the element itself is checked first.
    xaml::Ancestors chain(element);
    while (ElementPtr e = chain.next())
        if (detail::is(e, Kind::TabControl)) return e;
    return nullptr;
}

}  // namespace controls
