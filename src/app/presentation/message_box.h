#pragma once
// The program's one way to show a message box: the box follows the reading
// order of the current language (right-to-left languages get
// MB_RTLREADING and MB_RIGHT), and its texts may come from the language
// dictionaries.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

typedef struct HWND__* HWND;

namespace message_box {

// Shows a modal message box owned by `owner` (null: no owner) and answers
// the button chosen (IDOK, IDYES, ...), 0 when no box could be shown.
// `flags` are the MB_* flags; the reading-order flags are added here.
int show(HWND owner, std::string_view text, std::string_view caption, std::uint32_t flags);

// The same without an owner, from a thread of its own, while the calling
// thread waits without handling its messages: for a thread whose state may
// be broken (a fatal error), whose timers and posted work must not run
// inside the box's modal loop. The calling thread's presenter, if any, is
// called on that thread. 0 when no box could be shown.
int show_apart(std::string_view text, std::string_view caption, std::uint32_t flags);

// The same with the text and caption from the language dictionaries (the
// fallbacks when a key is missing); the caption loses its access-key marks.
int show_keys(HWND owner, std::string_view text_key, std::string_view text_fallback, std::string_view caption_key,
              std::string_view caption_fallback, std::uint32_t flags);

// Whether the current language reads from right to left (its
// "flow_direction" resource is RightToLeft).
bool right_to_left();
// The flags with MB_RTLREADING | MB_RIGHT added when `right_to_left`.
std::uint32_t with_reading_order(std::uint32_t flags, bool right_to_left);

// A menu text without its access-key marks, as a caption shows it: "_X"
// gives "X", "__" a plain underscore, and a "(_X)" that East Asian texts
// append ("クイック起動(_Q)") goes whole, with the blank before it.
std::string without_access_keys(std::string_view text);
// A dictionary text (the fallback when the key is missing), as a caption.
std::string caption_text(std::string_view key, std::string_view fallback);

// Replaces what `show` calls to put a box on screen (tests); none puts back
// MessageBoxW. Per thread.
using Presenter = std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption,
                                    std::uint32_t flags)>;
void set_presenter(Presenter presenter);

}  // namespace message_box
