#pragma once
// The bytes the test program has asked `operator new` for, and how many
// times it asked, counted by a replacement of it (every thread, since the
// program started). A test reads them before and after an operation to show
// that the operation's memory stays within a bound, without timing
// anything.

#include <cstdint>

namespace tests {

std::uint64_t allocated_bytes();
std::uint64_t allocation_count();

}  // namespace tests
