#pragma once
// Typed characters. One character travels as "PreviewTextInput"
// (tunnelling) and "TextInput" (bubbling, with the preview's handled
// flag); when no handler takes it, it is typed into the focused, enabled
// TextBox, or it drives the type-ahead of a combo box (the focused one,
// the owner of the focused item, else the one whose drop-down is open):
// the lower-cased characters typed within twice the double-click time of
// each other form a prefix, and the first enabled item whose text starts
// with it is selected (closed) or focused (open). Typing one letter again
// and again steps through the items that start with it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "xaml/tree/tree.h"

namespace controls {

// Attachment of a ComboBox: what was typed so far, and when.
struct TypeAheadState {
    std::string prefix;
    std::optional<std::chrono::steady_clock::time_point> last_input;
};

// The clock of the type-ahead's time-out (steady_clock::now unless a test
// put its own).
using TypeAheadClock = std::chrono::steady_clock::time_point (*)();
void set_type_ahead_clock(TypeAheadClock clock);

// One character (UTF-8) typed in the window of the root.
void handle_text_input(const xaml::ElementPtr& root, std::string_view text);

}  // namespace controls
