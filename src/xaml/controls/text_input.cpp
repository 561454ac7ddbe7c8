// Typed characters: routing, text boxes and the type-ahead of combo boxes.

#include "xaml/controls/text_input.h"

#include <windows.h>

#include <vector>

#include "base/text.h"
#include "xaml/controls/controls_internal.h"
#include "xaml/controls/drop_down.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/controls/text_box.h"
#include "xaml/types/unicode_lower.h"
#include "xaml/window/focus.h"
#include "xaml/window/routed_events.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

// Each thread keeps its own clock, so a clock set by set_type_ahead_clock changes only the
// time-outs of type-ahead on the thread that set it.
thread_local TypeAheadClock type_ahead_clock = &std::chrono::steady_clock::now;

// Both the preview and the bubbling event are built here. They differ only in name, and both carry
// the typed text as a string payload with the focused element (or the root) as source.
xaml::EventArgs text_event_args(std::string_view name, const ElementPtr& target, std::string_view text) {
    xaml::EventArgs args;
    args.name = xaml::make_text(name);
    args.source = target;
    args.payload = Value::string(text);
    return args;
}

bool enabled(const ElementPtr& element) { return Element::get_value(element, ids().ui_element_is_enabled).is_true(); }

// The combo box the character is for; none when there is none.
ElementPtr type_ahead_target(const ElementPtr& target) {
    // The checks run in order: a ComboBox itself, then the owner of a ComboBoxItem. An item whose
    // owner is missing or is no ComboBox gives null without falling back to the tracked combo box,
    // which is only asked for any other target.
    if (detail::is(target, Kind::ComboBox)) return target;
    if (detail::is(target, Kind::ComboBoxItem)) {
        const ElementPtr owner = Element::items_owner(target);
        return owner && detail::is(owner, Kind::ComboBox) ? owner : nullptr;
    }
    return tracked_combo_box();
}

std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    // decode_utf8 advances i past the sequence it read, so the loop ends at the text's end after
    // one scalar value per step.
    for (std::size_t i = 0; i < text.size();) out.push_back(tlx::decode_utf8(text, i));
    return out;
}

// A single character counts as all the same, which makes the first typed letter search like a
// repeated one.
bool all_the_same(const std::vector<char32_t>& characters) {
    for (const char32_t c : characters)
        if (c != characters.front()) return false;
    return true;
}

void type_ahead(const ElementPtr& combo_box, std::string_view text) {
    // A disabled combo box ignores typing entirely and does not even record it in its prefix.
    if (!enabled(combo_box)) return;
    const xaml::ElementList containers = ItemsControl::item_containers(combo_box);
    if (text.empty() || containers.empty()) return;

    const auto state = Element::attachment_or_default<TypeAheadState>(combo_box);
    const auto now = type_ahead_clock();
    // The time-out is twice the system double-click time. For example, 500 ms gives 1000 ms, and a
    // gap of exactly 1000 ms still keeps the prefix because only a longer gap clears it.
    const auto timeout = std::chrono::milliseconds(2 * static_cast<std::int64_t>(GetDoubleClickTime()));
    if (!state->last_input || now - *state->last_input > timeout) state->prefix.clear();
    state->prefix += unicode::to_lower(text);
    state->last_input = now;
    // The prefix is copied out of the shared attachment before the search, which may focus or
    // select and so run other code.
    const std::string prefix = state->prefix;

    const bool open = Element::get_value(combo_box, ids().combo_box_is_drop_down_open).is_true();
    std::optional<std::size_t> current;
    // Closed, the search starts from SelectedIndex, taken only when it is an Int32 or Double and
    // not negative. Open, it starts from the focused container.
    if (!open) {
        const Value index = Element::get_value(combo_box, ids().selector_selected_index);
        if (index.is(xaml::ValueKind::Int32) || index.is(xaml::ValueKind::Double)) {
            const std::int64_t i = Selector::index_of(index);
            if (i >= 0) current = static_cast<std::size_t>(i);
        }
    } else {
        current = ItemsControl::focused_container_index(combo_box);
    }

    const std::vector<char32_t> typed = characters(prefix);
    std::string key = prefix;
    std::size_t start = 0;
    // When the same letter is repeated ("aaa"), the key shrinks to that one letter and the search
    // starts one past the current item, so each press steps to the next item starting with it. A
    // mixed prefix ("ab") starts at the current item, which keeps it while it still matches.
    if (all_the_same(typed)) {
        key.clear();
        tlx::append_utf8(key, typed.front());
        if (current) start = *current + 1;
    } else if (current) {
        start = *current;
    }

    const std::size_t count = containers.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The index wraps around the list. With 4 items and a current item of 3, start is 4, and 4
        // % 4 gives k = 0, 1, 2, 3 in turn.
        const std::size_t k = (start % count + i) % count;
        const ElementPtr& container = containers[k];
        if (!enabled(container)) continue;
        // Item texts are lower-cased the same way as the prefix and compared byte-wise as UTF-8.
        const std::string item = unicode::to_lower(Element::get_value(container, ids().content_control_content).to_text());
        if (!item.starts_with(key)) continue;
        // Only the first enabled match acts. When nothing matches, the selection and focus stay as
        // they were, but the prefix keeps the typed text.
        if (!open) {
            Element::set_current_value(combo_box, ids().selector_selected_index, Value::int32(static_cast<std::int64_t>(k)));
            update_selection(combo_box, true, ids().selector_selected_index);
        } else {
            focus::set_focus(container);
            bring_into_view(container);
        }
        return;
    }
}

}  // namespace

void set_type_ahead_clock(TypeAheadClock clock) {
    // A null clock puts steady_clock::now back.
    type_ahead_clock = clock ? clock : &std::chrono::steady_clock::now;
}

void handle_text_input(const ElementPtr& root, std::string_view text) {
    ElementPtr target = focus::focused_element(root);
    if (!target) target = root;
    xaml::EventArgs preview = text_event_args("PreviewTextInput", target, text);
    host::tunnel(preview);
    xaml::EventArgs args = text_event_args("TextInput", target, text);
    // A handled preview marks TextInput handled too, and then TextInput is not even bubbled.
    args.handled = preview.handled;
    if (args.handled) return;
    host::bubble(args);
    if (args.handled) return;

    // Only an enabled TextBox takes the text. A disabled one falls through to the combo box lookup
    // like any other target, which then asks for the tracked combo box.
    if (detail::is(target, Kind::TextBox) && enabled(target)) {
        apply_text_edit(target, text);
        return;
    }
    if (const ElementPtr combo_box = type_ahead_target(target)) type_ahead(combo_box, text);
}

}  // namespace controls
