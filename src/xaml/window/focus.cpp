// Keyboard focus of a tree, its events and state values, and focus cues.

#include "xaml/window/focus.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/logging.h"
#include "xaml/layout/layout.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/window/hooks.h"
#include "xaml/window/host_window.h"
#include "xaml/window/routed_events.h"
#include "xaml/window/window_internal.h"

namespace focus {

using host::detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

using xaml::ids;

// Controls that never take focus unless their Focusable says so; the
// first two names are the kinds that take it.
constexpr std::array<std::string_view, 18> focus_type_names{
    "Control",     "Hyperlink",   "Label",      "GroupBox",  "UserControl",  "Separator",
    "ToolTip",     "ScrollBar",   "ResizeGrip", "Window",    "ScrollViewer", "Thumb",
    "ProgressBar", "ContextMenu", "TabControl", "StatusBar", "RepeatButton", "GridViewColumnHeader",
};
constexpr unsigned control_bit = 0, hyperlink_bit = 1;
constexpr std::uint32_t never_focused = ~((1u << control_bit) | (1u << hyperlink_bit));

std::uint32_t focus_kinds(xaml::TypeId type) {
    static const types::TypeKinds table(focus_type_names);
    return table.of(type);
}

// The element and its ancestors (parent, else logical parent), innermost
// first.
xaml::ElementList chain_of(const ElementPtr& element) {
    xaml::ElementList chain;
    xaml::Ancestors walk(element);
    while (ElementPtr e = walk.next()) chain.push_back(std::move(e));
    return chain;
}

bool contains(const xaml::ElementList& list, const ElementPtr& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

void set_flag(const ElementPtr& element, xaml::PropertyId property, bool on) {
    if (on)
        Element::set_value(element, property, xaml::layer::current, Value::boolean(true));
    else
        Element::clear_value(element, property, xaml::layer::current);
}

// IsKeyboardFocusWithin, and IsSelectionActive on a Selector.
void set_within(const ElementPtr& element, bool on) {
    set_flag(element, ids().ui_element_is_keyboard_focus_within, on);
    if (host::detail::is(element, Kind::Selector)) set_flag(element, ids().selector_is_selection_active, on);
}

// "Lost…" or "Got…": the keyboard event directly on the element, then the
// focus event bubbling from it.
void raise_pair(const ElementPtr& element, std::string_view keyboard, std::string_view general) {
    Element::raise_event(element, keyboard);
    xaml::EventArgs args;
    args.name = xaml::make_text(general);
    args.source = element;
    host::bubble(args);
}

// Tells accessibility clients of the element's window which accessible
// element has the focus: the first one in tree order that is the element
// or contains it.
void notify_accessibility(const ElementPtr& element) {
    const auto& h = host::hooks();
    if (!h.accessible_elements || !h.child_id) return;
    const auto window = host::host_window_of(element);
    if (!window) return;
    const HWND hwnd = (*window)->hwnd();
    const auto accessible = h.accessible_elements(hwnd, (*window)->root());
    if (!accessible) return;
    const xaml::ElementList chain = chain_of(element);
    for (const ElementPtr& candidate : *accessible) {
        if (!contains(chain, candidate)) continue;
        NotifyWinEvent(EVENT_OBJECT_FOCUS, hwnd, OBJID_CLIENT, static_cast<LONG>(h.child_id(candidate)));
        return;
    }
}

}  // namespace

bool is_focusable(const ElementPtr& element) {
    const xaml::PropertyId focusable = ids().ui_element_focusable;
    if (Element::has_own_value(element, focusable)) return Element::get_value(element, focusable).is_true();
    const std::uint32_t kinds = focus_kinds(element->type_id());
    if (types::TypeKinds::has(kinds, hyperlink_bit)) return true;
    return types::TypeKinds::has(kinds, control_bit) && (kinds & never_focused) == 0;
}

ElementPtr focused_element(const ElementPtr& root) {
    const auto state = Element::attachment<xaml::FocusState>(root);
    return state ? state->focused_in(root) : nullptr;
}

namespace {

// A tree's focus change under way, and the latest request its event
// handlers made meanwhile.
struct FocusChange {
    bool under_way = false;
    std::optional<xaml::ElementWeak> requested;
};

// A fight of handlers that keep moving the focus ends after this many moves.
constexpr int most_moves = 100;

bool can_take_focus(const ElementPtr& element) {
    return is_focusable(element) && Element::is_enabled_and_visible(element);
}

// One focus change with its events, from the focused element to `element`.
void move_focus_to(const ElementPtr& element, const ElementPtr& root) {
    const auto state = Element::attachment_or_default<xaml::FocusState>(root);
    const ElementPtr old = state->focused_in(root);
    if (old == element) return;

    if (old) {
        Element::clear_value(old, ids().ui_element_is_keyboard_focused, xaml::layer::current);
        Element::clear_value(old, ids().ui_element_is_focused, xaml::layer::current);
        raise_pair(old, "LostKeyboardFocus", "LostFocus");
    }
    state->focused = xaml::ElementWeak(element);
    set_flag(element, ids().ui_element_is_keyboard_focused, true);
    set_flag(element, ids().ui_element_is_focused, true);

    const xaml::ElementList chain = chain_of(element);
    const std::vector<xaml::ElementWeak> before = std::exchange(state->focus_within, {});
    for (const xaml::ElementWeak& weak : before)
        if (const ElementPtr e = weak.lock(); e && !contains(chain, e)) set_within(e, false);
    for (const ElementPtr& e : chain) set_within(e, true);
    state->focus_within.assign(chain.begin(), chain.end());

    notify_accessibility(element);
    raise_pair(element, "GotKeyboardFocus", "GotFocus");
    if (const auto bring = host::hooks().bring_into_view) bring(element);
    // The focus rectangle's move is found by the next frame.
    layout::request_pass(root);
}

}  // namespace

bool set_focus(const ElementPtr& element) {
    if (!can_take_focus(element)) return false;
    const ElementPtr root = Element::root(element);
    const auto change = Element::attachment_or_default<FocusChange>(root);
    if (change->under_way) {
        // A handler of the change under way: the focus moves on once that
        // change is done, to the latest element asked for.
        change->requested = xaml::ElementWeak(element);
        return true;
    }
    change->under_way = true;
    move_focus_to(element, root);
    for (int moves = 1;; ++moves) {
        const auto requested = std::exchange(change->requested, std::nullopt);
        if (!requested) break;
        const ElementPtr next = requested->lock();
        if (!next || !can_take_focus(next) || Element::root(next) != root) continue;
        if (moves == most_moves) {
            const ElementPtr kept = focused_element(root);
            logging::log(logging::warning, fmt::format("Focus: Handlers kept moving the focus; it stays on {}",
                                                       kept ? Element::fmt_display(kept) : "nothing"));
            break;
        }
        move_focus_to(next, root);
    }
    change->under_way = false;
    return focused_element(root) == element;
}

void set_focus_cues(const ElementPtr& root, bool show) {
    const auto state = Element::attachment_or_default<xaml::FocusState>(root);
    if (std::exchange(state->show_focus_cues, show) == show) return;
    Element::visit_subtree(root, [](const ElementPtr& e) {
        if (host::detail::is(e, Kind::AccessText)) Element::invalidate_measure(e);
    });
    layout::request_layout(root);
}

void drop_focus_quietly(const ElementPtr& root) {
    const auto state = Element::attachment<xaml::FocusState>(root);
    if (!state) return;
    if (const ElementPtr focused = state->focused_in(root)) {
        set_flag(focused, ids().ui_element_is_keyboard_focused, false);
        set_flag(focused, ids().ui_element_is_focused, false);
    }
    state->focused = {};
    for (const xaml::ElementWeak& weak : std::exchange(state->focus_within, {}))
        if (const ElementPtr e = weak.lock()) set_within(e, false);
    layout::request_pass(root);
}

void install() {
    host::Hooks h = host::hooks();
    h.is_focusable = &is_focusable;
    h.set_focus = &set_focus;
    h.set_focus_cues = &set_focus_cues;
    host::set_hooks(h);
}

}  // namespace focus
