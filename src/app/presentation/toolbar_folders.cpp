// The folders of the toolbars.

#include "app/presentation/toolbar_folders.h"

#include <windows.h>
#include <shlobj.h>

#include "base/text.h"

namespace toolbar {

namespace {

// Strips every trailing backslash, so "C:\a\\" and "C:\a" split and compare alike; a path made
// only of backslashes becomes empty.
std::string_view trim_trailing_backslashes(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> known_folder_path(const _GUID& folder_id) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(folder_id, 0, nullptr, &path);
    std::optional<std::string> found;
    if (SUCCEEDED(result) && path) found = tlx::to_utf8(path);
    // Runs whether or not the call succeeded; freeing a null pointer does nothing.
    CoTaskMemFree(path);
    return found;
}

std::string folder_name_of_path(std::string_view path) {
    // "C:\" trims to "C:", which has no separator left and is returned whole.
    path = trim_trailing_backslashes(path);
    const std::size_t separator = path.find_last_of('\\');
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

bool same_folder_path(std::string_view a, std::string_view b) {
    a = trim_trailing_backslashes(a);
    b = trim_trailing_backslashes(b);
    if (a.size() != b.size()) return false;
    // Case is folded for A to Z only; any other byte, including UTF-8 sequences, must match
    // exactly.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace toolbar
