#pragma once
// Windows of a helper program that stops answering: waiting until it has
// stopped, and whether the system shows such a window when asked to.

#include <windows.h>

#include "helpers/task_windows_protocol.h"
#include "support/helper_process.h"
#include "support/message_loop.h"

namespace desktops_tests {

// Asks the helper window's thread to stop answering and waits until it has
// (it marks the window first).
inline bool hang_helper_window(HWND window) {
    PostMessageW(window, task_windows::hang_message, 0, 0);
    return tests::wait_until([&] { return GetPropW(window, task_windows::hanging_property) != nullptr; }, 30000);
}

// Whether the system shows a hidden window whose program has stopped
// answering when ShowWindowAsync asks it to, asked apart from the program
// with throw-away windows: one of a helper that hangs, and one of a helper
// that answers, whose showing tells how long a show takes.
inline bool system_shows_hung_windows() {
    auto hung = tests::HelperProcess::start("task_windows", {"--window", "name=probe;hidden"});
    auto live = tests::HelperProcess::start("task_windows", {"--window", "name=probe;hidden"});
    if (!hung.ok() || !live.ok()) return false;
    const HWND stuck = hung->window("probe"), answering = live->window("probe");
    if (!stuck || !answering || !hang_helper_window(stuck)) return false;
    ShowWindowAsync(stuck, SW_SHOWNA);
    ShowWindowAsync(answering, SW_SHOWNA);
    tests::wait_until([&] { return IsWindowVisible(answering) != FALSE; }, 30000);
    const bool shown = IsWindowVisible(stuck) != FALSE;
    hung->terminate();
    live->terminate();
    return shown;
}

}  // namespace desktops_tests
