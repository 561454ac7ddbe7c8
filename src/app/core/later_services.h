#pragma once
// Calls into services that later parts of the program bring: each stands in
// its place in start-up, the run and shutdown, and does nothing until its
// service comes (the service then replaces its stand-in here).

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
