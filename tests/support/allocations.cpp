#include "support/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocated{0};
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Replaces the library's operator new (its operator delete frees with
// free(), which matches). The other forms of new call this one.
void* operator new(std::size_t bytes) {
    allocated.fetch_add(bytes, std::memory_order_relaxed);
    allocations.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

namespace tests {

std::uint64_t allocated_bytes() { return allocated.load(std::memory_order_relaxed); }
std::uint64_t allocation_count() { return allocations.load(std::memory_order_relaxed); }

}  // namespace tests
