#pragma once
// Broken internal invariants end here. The application routes them to its
// crash path; until it does, the message is logged and the process aborts.

#include <source_location>
#include <string_view>

namespace fatal {

// A handler must not return (it ends the process, or unwinds in tests).
using Handler = void (*)(std::string_view message, const std::source_location& where);

[[noreturn]] void fatal_error(std::string_view message,
                              const std::source_location& where = std::source_location::current());

// Installs the handler; returns the previous one. nullptr restores the default.
Handler set_handler(Handler handler);

}  // namespace fatal
