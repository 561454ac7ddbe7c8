#pragma once
// Background threads that run until they return on their own and that
// nobody joins.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace threads {

// Starts a detached thread that runs `body`, named `name` for debuggers
// (SetThreadDescription where the system has it). An error when the thread
// cannot be started; `body` has not run then.
tlx::Result<void> start_detached(std::string_view name, std::function<void()> body);

// The calling thread's description, or empty when it has none or the system
// cannot tell.
std::string current_thread_name();

}  // namespace threads
