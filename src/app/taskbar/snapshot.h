#pragma once
// The snapshot run of `--snapshot <name>` (taken a second before
// `--exit-after` ends the run): every taskbar of the window manager,
// numbered from 0 in the manager's order, rendered at its window's size to
// "<name>-<i>.png" and its element tree dumped to "<name>-<i>.txt". The name
// is used unchanged as the files' prefix. Write failures are ignored; a bar
// that does not render gets its text file only.

//
// `save_window_snapshot` captures one window the same way under a name of
// its own: a layout-and-render pass first, then its root at the root's
// rendered size.

#include <string>

#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

class WindowManager;

namespace ui_test {

void run_snapshot(const WindowManager& window_manager, const std::string& name);
void save_window_snapshot(const xaml::ElementPtr& root, const host::HostWindowPtr& window, const std::string& name);

}  // namespace ui_test
