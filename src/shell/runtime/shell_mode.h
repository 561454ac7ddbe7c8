#pragma once
// Whether the program runs as the shell: no shell window existed when it
// started. The application sets it at start-up (and again after Explorer
// restarts); the shell services read it.

namespace app {

bool running_as_shell();
void set_running_as_shell(bool value);

// True when GetShellWindow() finds no window.
bool no_shell_window();

}  // namespace app
