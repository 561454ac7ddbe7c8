#pragma once
// Calls into services that later parts of the program bring: each stands in
// its place in start-up, the run and shutdown, and does nothing until its
// service comes (the service then replaces its stand-in here).

#include <cstddef>
#include <cstdint>

namespace virtual_desktops {

// Shows the windows the recovery journal names again, waiting at most the
// limit; the number still hidden. Without the journal: 0.
std::size_t recover_hidden_windows(std::uint32_t limit_ms);

}  // namespace virtual_desktops
