// Where the calling thread's stack ends, for the depth guard of measure and
// arrange.

#include <windows.h>

#include <cstdint>

#include "xaml/layout/layout_internal.h"

namespace layout::detail {

std::uintptr_t stack_bottom(const void* on_stack) {
    // A thread keeps its stack: asked once, unless the address lies on
    // another one.
    thread_local std::uintptr_t bottom = 0, top = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(on_stack);
    if (bottom <= at && at < top) return bottom;
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(on_stack, &region, sizeof region) == 0) return 0;
    bottom = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    top = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    return bottom;
}

}  // namespace layout::detail
