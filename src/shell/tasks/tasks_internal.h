#pragma once
// What the window-tracking sources share among themselves.

#include <cstdint>
#include <memory>

class TasksService;

namespace tasks::detail {

// The calling thread's link to its service (none once released at thread end).
std::weak_ptr<TasksService>* service_slot();

// A handle as the number the log lines print in 0x-prefixed lower-case hex.
std::uintptr_t handle_value(const void* handle);

// Puts back the minimised-window metrics that the calling thread's service
// changed at its start, unless somebody changed them meanwhile.
void restore_minimized_metrics();

}  // namespace tasks::detail
