// Mouse selection in text boxes.

#include "xaml/window/text_selection.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "xaml/styling/templates.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/hooks.h"
#include "xaml/window/host_window.h"

namespace host {

using xaml::Element;
using xaml::ElementPtr;

std::vector<char32_t> characters_of(const ElementPtr& text_box) {
    std::vector<char32_t> out;
    const std::string* text = Element::get_value(text_box, xaml::PropertyIds::get().text_box_text).as_string();
    if (!text) return out;
    // `decode_utf8` advances `i` itself, so the loop has no increment. A missing or non-string
    // Text gives an empty list.
    for (std::size_t i = 0; i < text->size();) {
        const char32_t c = tlx::decode_utf8(*text, i);
        out.push_back(c == tlx::invalid_code_point ? U'\uFFFD' : c);
    }
    return out;
}

namespace {

// A scalar above the Basic Multilingual Plane takes a surrogate pair in UTF-16. U+1F600 counts 2
// and 'a' counts 1.
std::uint32_t utf16_units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

void caret_moved(const ElementPtr& text_box) {
    // Every change of the caret or the anchor below ends here, so the controls redraw the caret
    // only when the hook is installed.
    if (const auto update = hooks().update_caret) update(text_box);
}

// The first position at or after `from` that is white space, else the end.
std::size_t next_white_space(std::span<const char32_t> characters, std::size_t from) {
    // `from` is clamped first, so an index past the end gives the end instead of an iterator out
    // of range.
    const auto it = std::find_if(characters.begin() + std::min(from, characters.size()), characters.end(),
                                 [](char32_t c) { return xaml::lex::is_white_space(c); });
    return static_cast<std::size_t>(it - characters.begin());
}

}  // namespace

std::size_t char_index_at(const ElementPtr& text_box, double x, double y) {
    const auto state = Element::attachment<xaml::TextBoxState>(text_box);
    const ElementPtr text = state ? state->text_element.lock() : nullptr;
    const auto hit_test = hooks().caret_position_at;
    if (!text || !hit_test) return 0;
    xaml::Point local{x, y};
    // The hook hit-tests in the text element's own coordinates, so the window point goes through
    // the inverse of that element's transform to the root. A transform that cannot be inverted
    // leaves the point as it is.
    if (const auto inverse = Element::transform_to_root(text).inverse()) local = inverse->apply(local);
    const auto position = hit_test(text, local.x, local.y);
    if (!position) return 0;
    const std::vector<char32_t> characters = characters_of(text_box);
    // Turns the hit's UTF-16 position into a scalar index. For the text "a😀b" and position 3: i=0
    // has 0 units, i=1 has 1, and i=2 has 3, which reaches 3, so the result is 2 ('b').
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (units >= *position) return i;
        units += utf16_units(characters[i]);
    }
    return characters.size();
}

std::size_t previous_word_start(std::span<const char32_t> characters, std::size_t position) {
    // For "ab  cd": position 6 stops the first loop at once ('d' is no blank), and the second loop
    // goes back to 4. Position 4 goes back over the blanks to 2, then to 0.
    std::size_t p = std::min(position, characters.size());
    while (p > 0 && xaml::lex::is_white_space(characters[p - 1])) --p;
    while (p > 0 && !xaml::lex::is_white_space(characters[p - 1])) --p;
    return p;
}

void press_text_box(const ElementPtr& text_box, double x, double y, std::uint32_t click_count, bool shift) {
    const std::size_t index = char_index_at(text_box, x, y);
    const auto state = Element::attachment_or_default<xaml::TextBoxState>(text_box);
    if (click_count >= 2) {
        // The word under the pointer, or the one before a blank.
        const std::vector<char32_t> characters = characters_of(text_box);
        const std::size_t n = characters.size();
        // Passing index+1 makes the character under the pointer part of the backward search. In
        // "ab cd", index 3 gives anchor 3 and caret 5 ("cd"). Index 2 (the blank) gives anchor 0
        // and caret 2 ("ab"). No drag or capture starts here.
        state->selection_anchor = previous_word_start(characters, std::min(index + 1, n));
        state->caret = next_white_space(characters, index);
        caret_moved(text_box);
        return;
    }
    // A plain press drops the selection. Shift keeps an anchor that already exists, else anchors
    // at the old caret, so the selection runs from there to the new caret.
    if (!shift) state->selection_anchor.reset();
    else if (!state->selection_anchor) state->selection_anchor = state->caret;
    state->caret = index;
    caret_moved(text_box);
    // The flag and the capture send later moves to `extend_text_selection` until the release. A
    // TextBox outside any window selects without the capture.
    Element::attachment_or_default<TextDragState>(text_box)->selecting = true;
    if (const auto window = host_window_of(text_box)) HostWindow::set_capture(*window, text_box);
}

void extend_text_selection(const ElementPtr& text_box, double x, double y) {
    const auto drag = Element::attachment<TextDragState>(text_box);
    if (!drag || !drag->selecting) return;
    const std::size_t index = char_index_at(text_box, x, y);
    const auto state = Element::attachment_or_default<xaml::TextBoxState>(text_box);
    // After a plain press no anchor is set, so the first move anchors at the caret that press
    // placed.
    if (!state->selection_anchor) state->selection_anchor = state->caret;
    state->caret = index;
    caret_moved(text_box);
}

void end_text_selection(const ElementPtr& text_box) {
    // Only the flag is cleared; the caret and the anchor stay, so the selection made remains.
    if (const auto drag = Element::attachment<TextDragState>(text_box)) drag->selecting = false;
}

}  // namespace host
