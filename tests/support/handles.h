#pragma once
// The handles this process holds now, read from the system's handle table
// (class 64 of NtQuerySystemInformation), which Wine fills where its
// GetProcessHandleCount answers 0. 0 when the table cannot be read. A test
// reads it before and after repeated work to show the work leaks no handles.

#include <cstddef>

namespace tests {

std::size_t handles_held();

}  // namespace tests
