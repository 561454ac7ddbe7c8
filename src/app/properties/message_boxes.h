#pragma once
// The properties window's message boxes: texts from the language
// dictionary (the built-in English when a key is missing, "\n" as a line
// break), captioned "Tallowix Properties", owned by the window.
//
// A box runs its own modal loop on the UI thread, so the bar goes on
// following settings changes, timers and posted work while it is open; the
// window is disabled behind it, and a handler that asked looks again at
// what is current once the answer comes.

#include <cstdint>
#include <string>
#include <string_view>

typedef struct HWND__* HWND;

namespace properties_window {

// The dictionary text of the key, else the fallback; each backslash-n
// becomes a line break.
std::string localized_text(std::string_view key, std::string_view fallback);

// The text with "{0}" replaced by the argument.
std::string with_argument(std::string_view text, std::string_view argument);

// Shows a box owned by `owner` (null: none) with the window's caption; the
// button pressed, 0 when no box could be shown.
int message_box(HWND owner, std::string_view text, std::uint32_t flags);

// A warning (MB_ICONWARNING) of the key's text with "{0}" = the argument.
void show_warning(HWND owner, std::string_view key, std::string_view fallback, std::string_view argument);

// Asks whether to switch portable mode on (wanted) or off, naming the folder
// the data goes to; true for Yes.
bool confirm_portable_switch(HWND owner, bool wanted, std::string_view folder);

}  // namespace properties_window
