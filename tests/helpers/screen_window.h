#pragma once
// What the tests and the screen_window helper agree on.

namespace screen_window {

// Requests, sent to the helper's window (SendMessage); each answers 1 when
// done. The window starts as an overlapped window at (100, 100), 400 x 300,
// shown unless the helper was started with --hidden; the requests keep it
// shown or hidden.
inline constexpr unsigned enter_full_screen = 0x8000 + 1;  // a borderless popup covering the primary monitor exactly
inline constexpr unsigned leave_full_screen = 0x8000 + 2;  // back to the overlapped window
inline constexpr unsigned almost_full_screen = 0x8000 + 3;  // the popup, 1 pixel narrower than the monitor
// wParam: another window; lParam: x and y as two signed 16-bit halves. Moves
// that window there (no size or z-order change, no activation).
inline constexpr unsigned move_window = 0x8000 + 4;
// wParam 1 adds, 0 removes WS_EX_LAYERED | WS_EX_TRANSPARENT.
inline constexpr unsigned set_click_through = 0x8000 + 5;
// wParam: the value of the window property "NonRudeHWND" (0 removes it).
inline constexpr unsigned set_non_rude = 0x8000 + 6;
// Makes the window the foreground window; answers whether it is.
inline constexpr unsigned activate = 0x8000 + 7;
// wParam 1 makes the window topmost, 0 not topmost.
inline constexpr unsigned set_topmost = 0x8000 + 8;
// ShowWindow with wParam as the show command (SW_SHOWMINNOACTIVE, ...).
inline constexpr unsigned show_window = 0x8000 + 9;
// Answers whether the window is visible (1) or not (0); changes nothing.
inline constexpr unsigned query_visible = 0x8000 + 10;

}  // namespace screen_window
