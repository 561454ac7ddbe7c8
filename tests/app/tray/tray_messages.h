#pragma once
// The messages an icon's owner hears from the notification area (the
// mouse's, and the NIN_ ones of version 4), by the names the tray tests use.

#include <cstdint>

namespace tray_messages {

inline constexpr std::uint32_t lbuttondown = 0x201, lbuttonup = 0x202, lbuttondblclk = 0x203, rbuttondown = 0x204,
                               rbuttonup = 0x205, contextmenu = 0x7B, nin_select = 0x400, nin_keyselect = 0x401,
                               mousehover = 0x2A1, mouseleave = 0x2A3, popupopen = 0x406, popupclose = 0x407;

}  // namespace tray_messages
