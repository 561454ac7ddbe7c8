#pragma once
// System libraries reached by name, loaded from the system folder only.

#include <string_view>

typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

namespace winhelpers {

// A system library by its bare file name ("user32.dll"): the loaded module,
// else loaded from the system folder only and kept loaded for the rest of the
// process. None when it cannot be loaded, or when the name is a path.
// Callable from any thread.
HMODULE system_module(std::string_view name);

}  // namespace winhelpers
