#include "app/core/later_services.h"

// Every body here is empty until its service comes (the self-tests are in
// app/selftest).

namespace system_icons {
void start(const std::shared_ptr<NotificationArea>&) {}
void stop() {}
}  // namespace system_icons

namespace search_window {
void set_up(const std::shared_ptr<AppServices>&) {}
void remove_hotkey() {}
void close_open() {}
}  // namespace search_window
