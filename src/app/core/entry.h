#pragma once
// The program's entry: the command line, the maintenance modes, the
// instance mutex and the preparation of the process before the run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace entry {

// The value after the option, read as an unsigned 32-bit decimal number
// (an optional "+", then digits); none when the option is absent, stands
// last or its value is no such number.
std::optional<std::uint32_t> number_option(const std::vector<std::string>& args, std::string_view name);

// Everything `wWinMain` does before the process ends: the maintenance modes
// ("--check-settings", "--restore-explorer", "--watchdog"), else the
// instance mutex, the process's preparation and the run. The exit code.
int run(const std::vector<std::string>& args);

// The handler of fatal internal errors: the crash path's report and dialog
// (`crash::fatal_error_hook`), then the process ends with 1 (the watchdog
// gives back what the hook did not).
void install_fatal_handler();

}  // namespace entry
