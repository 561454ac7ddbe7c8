#include "app/core/later_services.h"

#include "app/taskbar/snapshot.h"

// Every body here is empty until its service comes; the snapshot's taskbar
// captures are there already.

namespace crash {
void install_handlers() {}
}  // namespace crash

namespace hotkeys {
void start(const std::shared_ptr<HotkeyManager>&) {}
void connect(const std::shared_ptr<AppServices>&) {}
void disconnect() {}
}  // namespace hotkeys

namespace system_icons {
void start(const std::shared_ptr<NotificationArea>&) {}
void stop() {}
}  // namespace system_icons

namespace shell_bridge {
void apply_icon_size(TasksService&) {}
}  // namespace shell_bridge

namespace self_tests {
void run(std::string_view name, const std::shared_ptr<WindowManager>& window_manager, const std::string& snapshot) {
    if (name == "snapshot" && window_manager) ui_test::run_snapshot(*window_manager, snapshot);
}
}  // namespace self_tests
