#pragma once
// Real mouse and keyboard input on the shared screen (hold the
// foreground_and_input desktop lock while sending it): the pointer moved to
// a point in screen pixels, then a button pressed and released there; keys
// and typed text for the focused window.

#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

namespace tests {

// `down` and `up` are MOUSEEVENTF_ flags of one button (left, right, ...).
void send_click(int x, int y, std::uint32_t down, std::uint32_t up);

// Real keyboard input to the focused window: a key pressed and released
// (a virtual-key code), or each character of a text typed.
void send_key(std::uint16_t virtual_key);
void send_text(std::wstring_view text);

// One mouse input at a point: a move there with the MOUSEEVENTF_ flags
// (a button's down or up flag, or none).
void send_mouse(int x, int y, std::uint32_t flags);

// Waits until the thread of a window has handled every message sent or
// posted to it before, and the X events queued for it: two messages sent one
// after the other (before it waits again, where Wine reads its X events, it
// cannot answer the second); whether both were answered within 60 s each.
bool settle_window(HWND window);

// A window as a failed check names it (the one that covers a target):
// its handle, class, title and process.
std::string describe_window(HWND window);

// A key (Shift, Ctrl, ...) held down as input for clicks at a point, with
// the pointer brought there; whether the key shows as down. Under Wine a
// key sent as input is down only in Wine's own record of the keyboard:
// each time the pointer enters one of its windows, or one takes the X input
// focus, Wine reads the keyboard again from X, which knows nothing of the
// key, and lets it go. So there the pointer first leaves the point with the
// key up, and the window it goes to has read that crossing; then it enters
// the window at the point from there while the key is held, and once Wine
// has let that press go and the window's thread has read all its crossing
// told it, the key goes down for good: clicks at the point cross nothing.
// Hold the foreground_and_input desktop lock, and let nothing else take the
// focus meanwhile.
bool hold_key_for_clicks_at(std::uint16_t virtual_key, int x, int y);
void release_key(std::uint16_t virtual_key);

}  // namespace tests
