/*
 * Counts this process's open handles by reading the whole system handle table, through
 * NtQuerySystemInformation looked up by name in ntdll, and counting entries whose owning process
 * id is this process's.
 */
#include "support/handles.h"

#include <windows.h>

#include <vector>

namespace tests {

std::size_t handles_held() {
    struct Entry {
        ULONG_PTR object, process, value;
        ULONG access;
        USHORT trace, type;
        ULONG attributes, reserved;
    };
    // Table mirrors the buffer the call fills: a count, a reserved word, then one Entry per
    // handle.
    struct Table {
        ULONG_PTR count, reserved;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    // The buffer starts at 1 MiB and doubles each time the call reports it too small.
    std::vector<char> buffer(1 << 20);
    ULONG length = 0;
    LONG status = 0;
    // 64: the extended handle list; 0xC0000004: the buffer is too small.
    while ((status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           static_cast<LONG>(0xC0000004))
        buffer.resize(buffer.size() * 2);
    // Any other failure answers 0, as a missing function does.
    if (status != 0) return 0;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    std::size_t held = 0;
    for (ULONG_PTR i = 0; i < table->count; ++i)
        if (table->entries[i].process == GetCurrentProcessId()) ++held;
    return held;
}

}  // namespace tests
