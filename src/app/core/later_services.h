#pragma once
// The entry of the self-tests and the diagnostic snapshot that start-up and
// the run call; `self_tests::run` is built in app/selftest.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class WindowManager;
struct AppServices;

namespace self_tests {
// One of the scripted self-tests (named by its environment variable), or the
// diagnostic snapshot ("snapshot"), run with the window manager.
void run(std::string_view name, const std::shared_ptr<WindowManager>& window_manager, const std::string& snapshot);
}  // namespace self_tests
