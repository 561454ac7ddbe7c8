#include "app/core/later_services.h"

// Every body here is empty until its service comes (the self-tests are in
// app/selftest).

namespace search_window {
void set_up(const std::shared_ptr<AppServices>&) {}
void remove_hotkey() {}
void close_open() {}
}  // namespace search_window
