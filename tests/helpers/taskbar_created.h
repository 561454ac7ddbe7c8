#pragma once
// What the tests and the taskbar_created helper agree on.

namespace taskbar_created {

// Requests, sent to the helper's window (SendMessage).
// Answers how many "TaskbarCreated" broadcasts the window received.
inline constexpr unsigned received_count = 0x8000 + 1;
// Broadcasts "TaskbarCreated" wParam times to every top-level window with
// SendNotifyMessageW (as Explorer, or any other program, does); answers 1.
inline constexpr unsigned broadcast = 0x8000 + 2;
// Answers 1 when a "Shell_TrayWnd" of the process with the id in wParam
// existed when the last broadcast arrived, else 0.
inline constexpr unsigned tray_window_seen = 0x8000 + 3;

}  // namespace taskbar_created
