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

// Whether Windows takes a path component for a DOS device, in any folder:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9 (also
// COM and LPT with a superscript one, two or three), in any case, also
// followed by an extension, blanks or a colon ("nul.txt", "CON .x", "COM1:").
bool is_device_name(std::string_view component);
// Whether opening the path would reach a device or a namespace other than
// the file system's folders: a device or verbatim path ("\\.\", "\\?\",
// "\??\", with either slash; "\\?\GLOBALROOT\..." among them) or a
// path with a component that is a device name ("C:\x\NUL.txt"). The text is
// checked as it stands (the system opens "\??\" paths as they are) and as
// the system resolves it ("." and ".." collapsed, which may climb into a
// device root). Every path taken from the settings or a profile is checked
// as the text that will be opened: after joining and expanding.
bool is_device_path(std::string_view path);
// Whether a name joined to a folder stays a file of that folder: not empty,
// not "." or "..", no separator, colon, control character or other
// character Windows refuses in names (< > " | ? *), no trailing dot or
// blank (Windows drops them), and no device name.
bool is_plain_file_name(std::string_view name);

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
