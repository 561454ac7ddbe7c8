/*
 * Holds the shell flag in an atomic, so any thread may set or read it, and asks the system for a
 * shell window.
 */
#include "shell/runtime/shell_mode.h"

#include <windows.h>

#include <atomic>

namespace app {

namespace {
std::atomic<bool> shell_flag{false};
}

bool running_as_shell() {
    return shell_flag.load();
}

void set_running_as_shell(bool value) {
    shell_flag.store(value);
}

bool no_shell_window() {
    return GetShellWindow() == nullptr;
}

}  // namespace app
