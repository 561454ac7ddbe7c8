#pragma once
// The process's command line: splitting it into arguments and finding
// options.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// Splits a command line as the C runtime does: the first argument (the
// program) ends at the first blank or tab outside double quotes; the others
// follow the backslash and double-quote rules. An empty line gives the
// executable's path as the only argument. Arguments come back as UTF-8 (an
// unpaired surrogate becomes U+FFFD).
std::vector<std::string> split(std::wstring_view line, std::string_view exe_path);

// The arguments of this process, the program first.
std::vector<std::string> process_arguments();

// The position of the first argument after the program that equals the
// option's name exactly, or none.
std::optional<std::size_t> find_option(const std::vector<std::string>& args, std::string_view name);
// The argument after the option's first occurrence; none when the option is
// absent or stands last.
std::optional<std::string> option_value(const std::vector<std::string>& args, std::string_view name);

// Records "--data-dir <folder>" as this process's data folder; without a
// value the option is ignored.
void apply_data_dir(const std::vector<std::string>& args);

}  // namespace command_line
