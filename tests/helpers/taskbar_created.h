#pragma once
// What the tests and the taskbar_created helper agree on.

namespace taskbar_created {

// Requests, sent to the helper's window (SendMessage).
// Answers how many "TaskbarCreated" broadcasts the window received.
inline constexpr unsigned received_count = 0x8000 + 1;
// Broadcasts "TaskbarCreated" wParam times to every top-level window with
// SendNotifyMessageW (as Explorer, or any other program, does); answers 1.
inline constexpr unsigned broadcast = 0x8000 + 2;

}  // namespace taskbar_created
