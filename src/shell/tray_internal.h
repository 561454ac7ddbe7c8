#pragma once
// State that the tray's source files share on each user-interface thread.

#include <memory>
#include <string>
#include <vector>

class NotificationArea;

namespace tray::detail {

struct ThreadState {
    std::weak_ptr<NotificationArea> area;
    // The seen-together lines, read once per thread.
    bool seen_loaded = false;
    std::vector<std::string> seen_lines;
    std::string seen_path_override;
};

// The calling thread's state; null while the thread ends.
ThreadState* thread_state();

}  // namespace tray::detail
