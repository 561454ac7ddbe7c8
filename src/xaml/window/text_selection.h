#pragma once
// Selecting a TextBox's text with the mouse: a press places the caret
// (Shift extends the selection from the caret instead) and starts a
// selection that the captured pointer's moves extend until the release; a
// double-click selects the word under the pointer. The caret and the
// selection anchor live in the TextBox's `TextBoxState`, as indices of
// Unicode scalar values of TextBox.Text.
//
// Where a point falls in the text comes from the text area's hit testing of
// the TextBox's text element (`Hooks::caret_position_at`); without it
// every point gives index 0. After each change the controls' caret update
// runs (`Hooks::update_caret`).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xaml/tree/tree.h"

namespace host {

// Attachment of a TextBox: a mouse selection is under way.
struct TextDragState {
    bool selecting = false;
};

// TextBox.Text as Unicode scalar values; a malformed byte counts as one
// U+FFFD.
std::vector<char32_t> characters_of(const xaml::ElementPtr& text_box);

// The character of TextBox.Text under a window point: the first whose
// UTF-16 units before it reach the hit's position, or the character count.
// 0 without a text element or a hit.
std::size_t char_index_at(const xaml::ElementPtr& text_box, double x, double y);

// The start of the word before the position: back over white space, then
// over the word's characters; 0 when only white space lies before it.
std::size_t previous_word_start(std::span<const char32_t> characters, std::size_t position);

// The left press on an enabled TextBox with its click count and Shift state.
void press_text_box(const xaml::ElementPtr& text_box, double x, double y, std::uint32_t click_count, bool shift);

// A move while the TextBox selects: the caret follows the pointer, the
// anchor stays where the selection began.
void extend_text_selection(const xaml::ElementPtr& text_box, double x, double y);

// The release or the capture's loss ends the selection.
void end_text_selection(const xaml::ElementPtr& text_box);

}  // namespace host
