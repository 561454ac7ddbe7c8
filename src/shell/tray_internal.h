#pragma once
// State that the tray's source files share on each user-interface thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/tray.h"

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

// Appends a subscriber under the next token and gives the token.
template <class Callable>
std::uint64_t add_subscriber(Subscribers<Callable>& list, std::uint64_t& next_token, Callable callable) {
    const auto token = next_token++;
    list.emplace_back(token, std::make_shared<Callable>(std::move(callable)));
    return token;
}

template <class Callable>
void remove_subscriber(Subscribers<Callable>& list, std::uint64_t token) {
    std::erase_if(list, [&](const auto& entry) { return entry.first == token; });
}

// The callables, so that they can run while the list changes.
template <class Callable>
std::vector<std::shared_ptr<Callable>> copy_subscribers(const Subscribers<Callable>& list) {
    std::vector<std::shared_ptr<Callable>> copy;
    for (const auto& entry : list) copy.push_back(entry.second);
    return copy;
}

}  // namespace tray::detail
