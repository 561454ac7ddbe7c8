#pragma once
// The window procedure of every host window: the window's message hooks
// first (the first result ends the message), then the window's bookkeeping
// (deferred passes, DPI, closing, destruction) and its input: mouse
// messages to mouse_input.h, keys and characters to the controls, the
// client object to accessibility. Also the small helpers only the
// procedure uses.

#include <cstdint>
#include <optional>
#include <vector>

#include "xaml/window/host_window.h"

typedef struct HICON__* HICON;
typedef HICON HCURSOR;

namespace host {

std::intptr_t __stdcall window_proc(HWND hwnd, unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

// The Cursor value (0 to 11) of the first element of the hover chain that
// has one; none when no element has.
std::optional<std::uint8_t> cursor_at(const HostWindowPtr& window);
// The system cursor of a Cursor value (IDC_ARROW for values past the table);
// null when it cannot be loaded.
HCURSOR system_cursor(std::uint8_t cursor);

// Moves and sizes a window to the rectangle WM_DPICHANGED suggests; 0 or
// the failure as an HRESULT.
long dpi_resize(HWND hwnd, int left, int top, int width, int height);

// Decodes UTF-16 code units: a unit outside the surrogates is a character,
// a high surrogate followed by a low one a pair; anything else is an error
// and gives none.
std::optional<char32_t> decode_utf16(const std::vector<std::uint16_t>& units);

}  // namespace host
