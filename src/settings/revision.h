#pragma once
// Which state the calling thread's settings are in (store.h).

#include <cstdint>

namespace zq_settings {

// A number that changes with every update of this thread's settings and is
// never that of another store (0 without a store): what was worked out from
// the settings holds while it stays the same.
std::uint64_t revision();

}  // namespace zq_settings
