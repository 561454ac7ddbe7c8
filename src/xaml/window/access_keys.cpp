// Access keys: the key an AccessText marks, the search for the controls
// that have it, and what a key press does to them.

#include "xaml/window/access_keys.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/unicode_lower.h"
#include "xaml/window/focus.h"
#include "xaml/window/mouse_input.h"
#include "xaml/window/window_internal.h"

namespace focus {

using host::detail::Kind;
using xaml::Element;
using xaml::ElementPtr;

namespace {

using xaml::ids;

// The two bit constants below are the indices of "Label" and "GroupBox" in this array, so the
// array and the constants must keep the same order.
constexpr std::array<std::string_view, 2> label_type_names{"Label", "GroupBox"};
constexpr unsigned label_bit = 0, group_box_bit = 1;

std::uint32_t label_kinds(xaml::TypeId type) {
    // Built once, on the first call, from the two type names; later calls only look a type up in
    // it.
    static const types::TypeKinds table(label_type_names);
    return table.of(type);
}

// The control an AccessText labels: the first Label with a Target, button
// or TabItem above it; none below a GroupBox or at the top.
std::optional<AccessKeyTarget> labelled_control(const ElementPtr& text) {
    xaml::Ancestors chain(text);
    // The chain yields the AccessText first, so skipping one step starts the search at its parent.
    chain.next();  // the text itself
    while (const ElementPtr e = chain.next()) {
        const std::uint32_t kinds = label_kinds(e->type_id());
        if (types::TypeKinds::has(kinds, label_bit)) {
            // A Label with a Target claims the text even when a button lies further up; only that
            // Target is focused.
            if (ElementPtr target = Element::get_value(e, ids().label_target).as_element())
                return AccessKeyTarget{AccessKeyTarget::focus, std::move(target)};
            // A Label without a Target does not end the search: an outer Label, button or TabItem
            // can still claim the text.
            continue;
        }
        if (host::detail::is(e, Kind::ButtonBase) || host::detail::is(e, Kind::TabItem))
            return AccessKeyTarget{AccessKeyTarget::activate, e};
        // Checked after the button test, so a button inside a GroupBox still wins; a GroupBox
        // reached first ends the search with no target.
        if (types::TypeKinds::has(kinds, group_box_bit)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// decode_utf8 moves `i` past each character, so the loop walks code points, not bytes. For
// "Save__As_x", the pair at 4 is skipped as one literal underscore, and the "_" before 'x' marks
// 'x'.
std::optional<char32_t> access_key_of(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = tlx::decode_utf8(text, i);
        if (c != U'_') continue;
        // A "_" at the very end marks nothing.
        if (i >= text.size()) return std::nullopt;
        std::size_t after = i;
        const char32_t next = tlx::decode_utf8(text, after);
        if (next == U'_') {
            i = after;  // "__" stands for one underscore
            continue;
        }
        return next;
    }
    return std::nullopt;
}

char32_t access_key_lower(char32_t c) {
    // ASCII capitals sit 32 below their small letters, e.g. 'S' (0x53) becomes 's' (0x73).
    if (c >= U'A' && c <= U'Z') return c + 32;
    // The same offset holds for the Latin-1 capitals, e.g. 0xC9 becomes 0xE9; 0xD7 is not a letter
    // and is left out.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // Other Latin-1 characters, and an invalid code point, have no lower case here and stay as
    // they are.
    if (c <= 0xFF || c == tlx::invalid_code_point) return c;
    // The character is encoded and lowered as text, and only the first code point of the result is
    // kept; an empty or undecodable result leaves `c` unchanged.
    std::string one;
    tlx::append_utf8(one, c);
    const std::string lower = unicode::to_lower(one);
    std::size_t i = 0;
    const char32_t first = lower.empty() ? c : tlx::decode_utf8(lower, i);
    return first == tlx::invalid_code_point ? c : first;
}

void collect_access_key_targets(const ElementPtr& element, char32_t key, std::vector<AccessKeyTarget>& targets) {
    // A disabled or hidden AccessText contributes nothing, even when its key matches.
    if (!host::detail::is(element, Kind::AccessText) || !Element::is_enabled_and_visible(element)) return;
    const std::string* text = Element::get_value(element, ids().access_text_text).as_string();
    // A missing text value is read as empty, which marks no key.
    const auto marked = access_key_of(text ? *text : std::string_view{});
    // Only the marked key is lowered here; the caller lowers `key` once for the whole search.
    if (!marked || access_key_lower(*marked) != key) return;
    if (auto target = labelled_control(element)) targets.push_back(std::move(*target));
}

bool handle_access_key(const ElementPtr& root, char32_t character) {
    const char32_t key = access_key_lower(character);
    std::vector<AccessKeyTarget> targets;
    // Targets are kept in visit order, and that order is the order in which repeated presses cycle
    // through them.
    Element::visit_subtree(root, [&](const ElementPtr& e) { collect_access_key_targets(e, key, targets); });
    if (targets.empty()) return false;
    if (targets.size() == 1) {
        const AccessKeyTarget& target = targets.front();
        // For a lone Label target, the result is whether its Target took the focus.
        if (target.kind == AccessKeyTarget::focus) return set_focus(target.element);
        // A button or TabItem is acted on, and true returned, even when focusing it fails.
        set_focus(target.element);
        if (host::detail::is(target.element, Kind::TabItem))
            Element::set_current_value(target.element, ids().tab_item_is_selected, xaml::Value::boolean(true));
        else
            host::click(target.element);
        return true;
    }
    // Several controls share the key: each press focuses the next of them.
    const ElementPtr focused = focused_element(root);
    // Targets are compared by element only, so a focused element outside the list matches none of
    // them.
    const auto at = std::find_if(targets.begin(), targets.end(),
                                 [&](const AccessKeyTarget& t) { return focused && t.element == focused; });
    // With three targets and focus on the third (index 2), (2 + 1) % 3 = 0 wraps to the first;
    // with the focus elsewhere, the first target is chosen.
    const std::size_t next =
        at == targets.end() ? 0 : (static_cast<std::size_t>(at - targets.begin()) + 1) % targets.size();
    // When several controls share the key, a button is only focused here, never clicked.
    return set_focus(targets[next].element);
}

}  // namespace focus
