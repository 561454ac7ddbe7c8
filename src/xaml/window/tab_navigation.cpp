// Tab stops in tree order, Tab and Shift+Tab, and the navigation keys.

#include "xaml/window/tab_navigation.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"
#include "xaml/window/access_keys.h"
#include "xaml/window/focus.h"
#include "xaml/window/window_internal.h"

namespace focus {

using host::detail::Kind;
using xaml::Element;
using xaml::ElementPtr;

namespace {

using xaml::ids;

// KeyboardNavigationMode members the walk tells apart.
constexpr std::uint8_t mode_continue = 0, mode_once = 1, mode_none = 3;

// The bit constants below index this list of names.
constexpr std::array<std::string_view, 3> panel_type_names{"Panel", "TabPanel", "ListBox"};
constexpr unsigned panel_bit = 0, tab_panel_bit = 1, list_box_bit = 2;

std::uint32_t panel_kinds(xaml::TypeId type) {
    // The table is built once, on the first call.
    static const types::TypeKinds table(panel_type_names);
    return table.of(type);
}

// KeyboardNavigation.TabNavigation; none when the schema has no such
// attached property.
std::optional<xaml::PropertyId> tab_navigation_property() {
    // The lookup runs once and its result, found or not, is kept for every later call.
    static const std::optional<xaml::PropertyId> property = []() -> std::optional<xaml::PropertyId> {
        const auto owner = types::find_type("KeyboardNavigation");
        if (!owner) return std::nullopt;
        const auto member = types::find_member(*owner, "TabNavigation");
        if (!member || !member->is_property()) return std::nullopt;
        return member->property;
    }();
    return property;
}

bool hidden_or_collapsed(const ElementPtr& element) {
    const auto member =
        Element::get_value(element, ids().ui_element_visibility).enum_member(xaml::EnumType::Visibility);
    // Visibility member 0 is visible; a value that is no Visibility member counts as visible.
    return member && *member != 0;
}

// IsTabStop where the element's type has the property; true otherwise.
bool tab_stop_flag(const ElementPtr& element) {
    const auto member = types::find_member(element->type_id(), "IsTabStop");
    // Types without an IsTabStop property count as stops.
    if (!member || !member->is_property()) return true;
    return Element::get_value(element, member->property).is_true();
}

std::uint8_t navigation_mode(const ElementPtr& element) {
    const auto property = tab_navigation_property();
    // An own TabNavigation value wins; one that is no KeyboardNavigationMode member counts as
    // Continue.
    if (property && Element::has_own_value(element, *property))
        return Element::get_value(element, *property)
            .enum_member(xaml::EnumType::KeyboardNavigationMode)
            .value_or(mode_continue);
    const std::uint32_t kinds = panel_kinds(element->type_id());
    // Without an own value, a TabPanel gives one stop.
    if (types::TypeKinds::has(kinds, tab_panel_bit)) return mode_once;
    if (types::TypeKinds::has(kinds, panel_bit) && Element::get_bool(element, ids().panel_is_items_host)) {
        const ElementPtr owner = Element::templated_parent(element);
        // An items-host panel with no templated parent, or one inside a ListBox, also gives one
        // stop.
        if (!owner || types::TypeKinds::has(panel_kinds(owner->type_id()), list_box_bit)) return mode_once;
    }
    return mode_continue;
}

bool is_selected_item(const ElementPtr& element) {
    if (host::detail::is(element, Kind::ListBoxItem))
        return Element::get_bool(element, ids().list_box_item_is_selected);
    if (host::detail::is(element, Kind::TabItem)) return Element::get_bool(element, ids().tab_item_is_selected);
    return false;
}

// The one stop a Once group gives: the focused one, else the first
// selected item, else the first.
ElementPtr stop_of_group(const xaml::ElementList& group, const ElementPtr& focused) {
    if (group.empty()) return nullptr;
    if (focused && std::find(group.begin(), group.end(), focused) != group.end()) return focused;
    // With no focus in the group, the first selected ListBoxItem or TabItem is taken, else the
    // first stop.
    const auto selected = std::find_if(group.begin(), group.end(), is_selected_item);
    return selected != group.end() ? *selected : group.front();
}

// The index of the innermost stop that is the focused element or one of
// its ancestors; none when the focus lies outside every stop.
std::optional<std::size_t> position_of(const xaml::ElementList& stops, const ElementPtr& focused) {
    xaml::Ancestors chain(focused);
    while (const ElementPtr e = chain.next()) {
        const auto it = std::find(stops.begin(), stops.end(), e);
        if (it != stops.end()) return static_cast<std::size_t>(it - stops.begin());
    }
    return std::nullopt;
}

bool key_down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// The character of a key in the current layout; none for dead keys and
// keys without one.
std::optional<char32_t> key_character(std::uint32_t virtual_key) {
    const UINT mapped = MapVirtualKeyW(virtual_key, MAPVK_VK_TO_CHAR);
    // Zero means no character, and the high bit marks a dead key.
    if (mapped == 0 || (mapped & 0x80000000u)) return std::nullopt;
    return static_cast<char32_t>(mapped & 0xFFFF);
}

bool is_letter_or_digit(char32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // Non-ASCII characters in the 16-bit range are judged by IsCharAlphaNumericW; any above it
    // count as neither.
    return c > 0x7F && c <= 0xFFFF && IsCharAlphaNumericW(static_cast<WCHAR>(c));
}

}  // namespace

void collect_tab_stops(const ElementPtr& element, xaml::ElementList& stops, const ElementPtr& focused) {
    // A hidden or collapsed element hides its whole subtree.
    if (hidden_or_collapsed(element)) return;
    // The element is added before its children, so stops come in tree order.
    if (tab_stop_flag(element) && is_focusable(element) && Element::is_enabled_and_visible(element))
        stops.push_back(element);
    const xaml::ElementList children = Element::children(element);
    switch (navigation_mode(element)) {
        // None: the element itself may still be a stop, but its children give none.
        case mode_none:
            return;
        case mode_once: {
            xaml::ElementList group;
            // Once: the children's stops are gathered apart and only one is kept.
            for (const ElementPtr& child : children) collect_tab_stops(child, group, focused);
            if (ElementPtr chosen = stop_of_group(group, focused)) stops.push_back(std::move(chosen));
            return;
        }
        default:
            for (const ElementPtr& child : children) collect_tab_stops(child, stops, focused);
            return;
    }
}

bool move_focus(const ElementPtr& root, bool forward) {
    const ElementPtr focused = focused_element(root);
    xaml::ElementList stops;
    collect_tab_stops(root, stops, focused);
    if (stops.empty()) return false;
    const std::size_t n = stops.size();
    // Focus outside every stop counts as no focus: forward then starts at 0 and backward at n - 1.
    const auto at = focused ? position_of(stops, focused) : std::nullopt;
    std::size_t next = forward ? 0 : n - 1;
    // Wraps around: with 4 stops and focus at 0, backward gives (0 + 4 - 1) % 4 = 3.
    if (at) next = forward ? (*at + 1) % n : (*at + n - 1) % n;
    return set_focus(stops[next]);
}

bool handle_navigation_key(const ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt, bool shift,
                           bool ctrl) {
    if (!down) return false;
    // Tab without Alt or Ctrl is consumed even when there is no stop to move to.
    if (virtual_key == VK_TAB && !alt && !ctrl) {
        set_focus_cues(root, true);
        move_focus(root, !shift);
        return true;
    }
    // Alt alone shows the focus cues but leaves the key for others.
    if (virtual_key == VK_MENU) {
        set_focus_cues(root, true);
        return false;
    }
    // Access keys need Alt without Ctrl.
    if (!alt || ctrl) return false;
    const auto character = key_character(virtual_key);
    if (!character || !is_letter_or_digit(*character)) return false;
    // Only a key that an access key took is consumed and shows the cues.
    if (!handle_access_key(root, *character)) return false;
    set_focus_cues(root, true);
    return true;
}

bool handle_navigation_key(const ElementPtr& root, std::uint32_t virtual_key, bool down, bool alt) {
    // Shift and Ctrl are read at the time of the call.
    return handle_navigation_key(root, virtual_key, down, alt, key_down(VK_SHIFT), key_down(VK_CONTROL));
}

}  // namespace focus
