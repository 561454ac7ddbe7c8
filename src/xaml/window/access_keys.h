#pragma once
// Access keys: an AccessText marks the character after its first single
// "_" ("__" stands for a literal underscore) as its key. Alt with that key
// acts on the control the text labels: a Label's Target is focused; a
// button is focused and clicked; a TabItem is focused and selected. When
// several controls share the key, each press moves the focus on to the
// next of them and nothing is clicked. A GroupBox's header labels nothing.
// Keys compare lower-cased, so Alt with a capital matches a small letter
// and the other way round.

#include <optional>

#include "xaml/tree/tree.h"

namespace focus {

// What an access key acts on: a Label's target is only focused; a button
// or a TabItem is activated (focused, then clicked or selected).
struct AccessKeyTarget {
    enum Kind { focus, activate };
    Kind kind = focus;
    xaml::ElementPtr element;
};

// The access key marked in an AccessText's text; none when it marks none.
std::optional<char32_t> access_key_of(std::string_view text);

// The lower case access keys compare in: A-Z and the Latin-1 capitals
// (but the multiplication sign) map to their small letters; a character
// past U+00FF takes the first character of its Unicode lower-case
// mapping.
char32_t access_key_lower(char32_t c);

// Runs the access key of the character in the tree; true when a target was
// found and acted on (for a single Label target, when it took the focus).
bool handle_access_key(const xaml::ElementPtr& root, char32_t character);

// The search's step for one element: when it is an enabled, visible
// AccessText whose key is `key` (already lower-cased) and it labels a
// control, appends that target.
void collect_access_key_targets(const xaml::ElementPtr& element, char32_t key, std::vector<AccessKeyTarget>& targets);

}  // namespace focus
