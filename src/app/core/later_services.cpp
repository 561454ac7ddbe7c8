#include "app/core/later_services.h"

#include "app/core/crash.h"
#include "app/taskbar/snapshot.h"

// Every body here is empty until its service comes; the snapshot's taskbar
// captures are there already.

namespace system_icons {
void start(const std::shared_ptr<NotificationArea>&) {}
void stop() {}
}  // namespace system_icons

namespace search_window {
void set_up(const std::shared_ptr<AppServices>&) {}
void remove_hotkey() {}
void close_open() {}
}  // namespace search_window

namespace self_tests {
void run(std::string_view name, const std::shared_ptr<WindowManager>& window_manager, const std::string& snapshot) {
    if (name == "snapshot" && window_manager) ui_test::run_snapshot(*window_manager, snapshot);
    if (name == "TALLOWIN_TEST_CRASH") crash::raise_test_access_violation();
}
}  // namespace self_tests
