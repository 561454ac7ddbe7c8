/*
 * Finds system DLLs by bare file name and hands out their function addresses, loading only from
 * the system folder. It first reuses a module already in the process, then a mutex-guarded table
 * of its own loads. Failing both, it loads with LOAD_LIBRARY_SEARCH_SYSTEM32, or by the full
 * system-folder path where that flag is refused. Handles loaded here are kept and never freed.
 */
#include "base/system_module.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "base/text.h"

namespace winhelpers {

namespace {

struct ModuleTable {
    std::mutex lock;
    std::unordered_map<std::string, HMODULE> modules;
};

ModuleTable& module_table() {
    static ModuleTable table;
    return table;
}

// Loads a library from the system folder and nowhere else.
HMODULE load_from_system_folder(const std::wstring& name) {
    if (HMODULE module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return module;
    // Systems without the search flags (Vista and 7 without KB2533623)
    // refuse it as an invalid parameter: name the full path instead.
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A length of MAX_PATH or more means the folder did not fit; no truncated path is tried.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, length) + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

HMODULE system_module(std::string_view name) {
    // A slash or colon would make the name a path and bypass the system-folder rule.
    if (name.empty() || name.find_first_of("\\/:") != std::string_view::npos) return nullptr;
    const std::wstring wide = tlx::to_wide(name);
    if (HMODULE loaded = GetModuleHandleW(wide.c_str())) return loaded;

    auto& table = module_table();
    std::lock_guard guard(table.lock);
    const std::string key(name);
    if (const auto found = table.modules.find(key); found != table.modules.end()) return found->second;
    // The lock is held through the load, so the table loads each name at most once.
    HMODULE module = load_from_system_folder(wide);
    if (module) table.modules.emplace(key, module);
    return module;
}

void* system_function_address(std::string_view library, const char* name) {
    HMODULE module = system_module(library);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace winhelpers
