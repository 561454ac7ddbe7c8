#pragma once
// The data folder and the path helpers built on it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace paths {

// Joins with a backslash; an absolute second part replaces the first.
std::string join(std::string_view first, std::string_view second);
// Whether a path is absolute ("C:\x", "\x", "\\server\x", "C:/x").
bool is_absolute(std::string_view path);

// The process's environment variable: none when it is not set, an empty
// text when it is set to nothing.
std::optional<std::wstring> environment_variable(const wchar_t* name);

// The full path of the running executable; empty when it cannot be read.
std::string exe_path();
// The folder of the running executable, and whether it could be read.
std::pair<std::string, bool> exe_folder();

// Records the --data-dir value; only the first call counts.
void set_data_folder_override(std::string path);

std::string data_folder();
bool is_portable();
std::string portable_data_folder();
std::string local_app_data_folder();
std::string data_file_path(std::string_view name, std::optional<std::string_view> second = {});

// The portable rule applied to a given executable folder (what is_portable
// computes once for the running executable).
bool portable_in(std::string_view exe_folder);

}  // namespace paths
