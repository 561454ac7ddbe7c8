#pragma once
// TextBox editing: the single-line text of TextBox.Text, edited through one
// operation (`apply_text_edit`) that every typed character, paste and
// deletion goes through; the editing keys and the clipboard; the caret with
// its blink timer and the horizontal scroll that keeps it in view; the
// text view kept in step with the text.
//
// Positions (caret, selection anchor) are counts of Unicode scalar values
// of TextBox.Text, kept in the TextBox's `xaml::TextBoxState`. The text
// holds no line breaks: carriage returns and line feeds are dropped from
// whatever is inserted. Caret and anchor are brought within the text before
// every key and edit uses them (a caret beyond the end goes to the end, an
// anchor beyond it is dropped), whoever moved them or the text.
//
// "IsReadOnly", "MaxLength" and "TextAlignment" are looked up by name on the
// TextBox's type, so a type without them lacks the feature.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "xaml/text/draw.h"
#include "xaml/tree/tree.h"

namespace controls {

struct KeyInfo;

struct TextBox {
    // The editing keys (key down): Backspace and Delete (a word with Ctrl),
    // Home, End, Left and Right (a word with Ctrl, extending the selection
    // with Shift), Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V with Alt up (with Alt,
    // as AltGr, they type characters; Ctrl+V reads no more of the clipboard
    // than the limit leaves room for). True for each of them, also when it
    // changes nothing; false for every other key.
    static bool handle_key(const xaml::ElementPtr& text_box, const KeyInfo& key);
    // After the caret or the text changed: shows the caret, scrolls the
    // content host so that the caret stays at least one pixel inside it,
    // lays the view out again and starts the thread's blink timer when it
    // does not run.
    static void update_caret(const xaml::ElementPtr& text_box);
    // Copies the text and its alignment to the text view and brings caret
    // and anchor within the text.
    static void update_view(const xaml::ElementPtr& text_box);
    // The start of the next word: forward over the word's characters, then
    // over white space; a position at or beyond the end stays.
    static std::size_t next_word_start(std::span<const char32_t> characters, std::size_t position);
    // The blink timer's tick: flips the caret of every focused TextBox of
    // the thread; with none left, the timer stops.
    static void caret_blink_tick();
    // The thread's running blink timer.
    static std::optional<std::uint64_t> blink_timer();
};

// How much of the clipboard the calling thread's pastes read; tests read
// and reset it.
struct TextBoxCounters {
    std::uint64_t clipboard_units = 0;  // UTF-16 units looked at
};
TextBoxCounters& text_box_counters();

// The blink interval for the system's caret blink time: limited to 100 ..
// 5000 ms (no blinking gives 5000).
std::uint32_t caret_blink_interval(std::uint32_t system_blink_time);

// Replaces the selection (or inserts at the caret) with the text, without
// its line breaks and cut to MaxLength; the caret follows the insertion.
// Stores the text as a user change would, then raises "TextChanged" on the
// TextBox. A read-only TextBox refuses it.
void apply_text_edit(const xaml::ElementPtr& text_box, std::string_view text);

// The reaction to the TextBox's keyboard focus: taken while the window
// shows focus cues, it selects the whole text; taken at all, it shows the
// caret; lost, the view is drawn again without it.
void text_box_focus_changed(const xaml::ElementPtr& text_box);

// What the text view draws of its TextBox (installed as the text area's
// reader).
std::optional<text::TextBoxCaret> read_text_box(const xaml::ElementPtr& text_box);

}  // namespace controls
