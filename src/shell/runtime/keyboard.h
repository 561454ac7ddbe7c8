#pragma once
// The keyboard layout the user is typing with, and readable names of
// installed layouts, for the input-language indicator.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

typedef struct HWND__* HWND;
typedef struct HKL__* HKL;
typedef struct HKEY__* HKEY;

namespace keyboard {

// The layout of the window the user works in. While a window of this
// program is in the foreground, the last foreground window of another
// process (see `set_last_foreign_window`) stands in for it.
HKL foreground_keyboard_layout();
// The thread whose layout `foreground_keyboard_layout` answers (0: the
// calling thread).
std::uint32_t layout_thread();

// The calling thread's last foreground window of another process; written by
// the input-language indicator, read here.
void set_last_foreign_window(HWND window);
HWND last_foreign_window();

// The display name of an installed layout by its identifier ("00000409"):
// its resolved "Layout Display Name", else its "Layout Text"; none when the
// layout is unknown or has neither.
std::optional<std::string> layout_display_name(std::string_view layout_id);
// The same under another "Keyboard Layouts" key.
std::optional<std::string> layout_display_name_in(HKEY layouts, std::string_view layout_id);

// One REG_SZ value of an open key, at most 511 characters; none on any error.
std::optional<std::string> read_layout_value(HKEY key, std::string_view name);

}  // namespace keyboard
