/*
 * Wraps the shell's shared-memory block functions, resolving each one from shlwapi by ordinal on
 * its first call and caching the pointer in a function-local static, so each lookup runs once per
 * process. When the module or the export is missing, the wrappers return null or false. lock,
 * unlock and free also refuse a null handle or pointer without calling through.
 */
#include "shell/tray/tray_shared_memory.h"

#include <windows.h>

#include "shell/runtime/winhelpers.h"

namespace tray::shared_memory {

namespace {

// shlwapi's ordinals 7 to 10.
using AllocShared = HANDLE(WINAPI*)(const void*, DWORD, DWORD);
using LockShared = void*(WINAPI*)(HANDLE, DWORD);
using UnlockShared = BOOL(WINAPI*)(void*);
using FreeShared = BOOL(WINAPI*)(HANDLE, DWORD);

template <class Function>
Function lookup(int ordinal) {
    HMODULE shlwapi = winhelpers::system_module("shlwapi.dll");
    if (!shlwapi) return nullptr;
    return reinterpret_cast<Function>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

HANDLE alloc(const void* data, std::uint32_t size, std::uint32_t process_id) {
    static const auto function = lookup<AllocShared>(7);
    return function ? function(data, size, process_id) : nullptr;
}

void* lock(HANDLE block, std::uint32_t process_id) {
    static const auto function = lookup<LockShared>(8);
    return function && block ? function(block, process_id) : nullptr;
}

bool unlock(void* bytes) {
    static const auto function = lookup<UnlockShared>(9);
    return function && bytes && function(bytes);
}

bool free(HANDLE block, std::uint32_t process_id) {
    static const auto function = lookup<FreeShared>(10);
    return function && block && function(block, process_id);
}

}  // namespace tray::shared_memory
