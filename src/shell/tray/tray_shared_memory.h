#pragma once
// Shared-memory blocks of the shell (the SHAllocShared family), which the
// appbar messages of other programs carry as handles with a process id.
// They come from shlwapi, looked up at run time; shell32's exports of the
// same functions are not used.

#include <cstdint>

typedef void* HANDLE;

namespace tray::shared_memory {

// A new block of `size` bytes for `process_id`, filled from `data` when
// given; null on failure.
HANDLE alloc(const void* data, std::uint32_t size, std::uint32_t process_id);
// The block's bytes, or null; unlock them with `unlock`.
void* lock(HANDLE block, std::uint32_t process_id);
bool unlock(void* bytes);
bool free(HANDLE block, std::uint32_t process_id);

}  // namespace tray::shared_memory
