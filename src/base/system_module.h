#pragma once
// System libraries reached by name, loaded from the system folder only.
//
// Only the libraries that the system always takes from its own folder (the
// known DLLs, such as kernel32, user32, gdi32, advapi32, shell32, ole32) are
// linked. Any other system library (dwmapi, userenv, wtsapi32, ...) would be
// looked for in the executable's folder first, where a portable install may
// let others put one: its functions are reached through `system_function`.

#include <string_view>

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

namespace winhelpers {

// A system library by its bare file name ("user32.dll"): the loaded module,
// else loaded from the system folder only and kept loaded for the rest of the
// process. None when it cannot be loaded, or when the name is a path.
// Callable from any thread.
HMODULE system_module(std::string_view name);

// A function of a system library (see `system_module`), by name; none when
// the library or the function is missing.
void* system_function_address(std::string_view library, const char* name);
template <class Function>
Function system_function(std::string_view library, const char* name) {
    return reinterpret_cast<Function>(system_function_address(library, name));
}

}  // namespace winhelpers
