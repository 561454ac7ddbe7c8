#pragma once
// The snapshot run of `--snapshot <name>` (taken a second before
// `--exit-after` ends the run): every taskbar of the window manager,
// numbered from 0 in the manager's order, rendered at its window's size to
// "<name>-<i>.png" and its element tree dumped to "<name>-<i>.txt". The name
// is used unchanged as the files' prefix. Write failures are ignored; a bar
// that does not render gets its text file only.

#include <string>

class WindowManager;

namespace ui_test {

void run_snapshot(const WindowManager& window_manager, const std::string& name);

}  // namespace ui_test
