#pragma once
// Real mouse input on the shared screen (hold the foreground_and_input
// desktop lock while sending it): the pointer moved to a point in screen
// pixels, then a button pressed and released there.

#include <cstdint>

namespace tests {

// `down` and `up` are MOUSEEVENTF_ flags of one button (left, right, ...).
void send_click(int x, int y, std::uint32_t down, std::uint32_t up);

// One mouse input at a point: a move there with the MOUSEEVENTF_ flags
// (a button's down or up flag, or none).
void send_mouse(int x, int y, std::uint32_t flags);

}  // namespace tests
