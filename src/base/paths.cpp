/*
 * Decides where the program keeps its data and checks path text before it is opened. data_folder
 * returns the first recorded override if there is one. Otherwise it returns a "Tallowin Data"
 * folder beside the executable when that folder exists and holds no portable-off.txt, or else a
 * "Tallowin" folder under local app data; those two choices are worked out once per process.
 * is_device_path tests the text both as written and as GetFullPathNameW resolves it. The Win32
 * calls share a grow-and-retry buffer pattern and convert through the tlx UTF-8/UTF-16 helpers.
 */
#include "base/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <mutex>

#include "base/text.h"

namespace paths {

namespace {

// The override, guarded by its own mutex; an empty value means none was set.
struct Override {
    std::mutex lock;
    std::optional<std::string> value;
};

// A function-local static is built on first use, so callers during static initialisation still
// find it ready.
Override& data_override() {
    static Override o;
    return o;
}

// False when the path is missing or unreadable; the attributes are then INVALID_FILE_ATTRIBUTES.
bool attributes_of(const std::string& path, DWORD& attributes) {
    attributes = GetFileAttributesW(tlx::to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool is_slash(char c) {
    return c == '\\' || c == '/';
}

// Only ASCII letters change, so bytes of UTF-8 sequences (all 0x80 or above) stay intact for the
// superscript check.
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "\\.\", "\\?\" and "\??\" with either slash, and "\\." or "\\?" alone.
bool has_device_prefix(std::string_view path) {
    // "\\server" fails here because its third character is 's', and "\\.x" fails because the
    // fourth is not a slash.
    if (path.size() >= 3 && is_slash(path[0]) && is_slash(path[1]) && (path[2] == '.' || path[2] == '?'))
        return path.size() == 3 || is_slash(path[3]);
    return path.size() >= 4 && is_slash(path[0]) && path[1] == '?' && path[2] == '?' && is_slash(path[3]);
}

// Every component is tested, the drive too ("C:" reduces to "C"); an empty component between
// doubled slashes is no device name.
bool has_device_component(std::string_view path) {
    while (!path.empty()) {
        std::size_t end = 0;
        while (end < path.size() && !is_slash(path[end])) ++end;
        if (is_device_name(path.substr(0, end))) return true;
        // Steps past the slash, or to the end on the last component, so the loop always ends.
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return false;
}

// The path as the system resolves it; none when it cannot.
std::optional<std::string> full_path(std::string_view path) {
    // Empty text has nothing to resolve and counts as unresolvable.
    const std::wstring wide = tlx::to_wide(path);
    if (wide.empty()) return std::nullopt;
    std::wstring buffer(MAX_PATH, L'\0');
    for (int tries = 0; tries < 3; ++tries) {
        // A return below the buffer size is the length without the NUL; anything else is the size
        // needed, asked again up to three times in case it grows.
        const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return tlx::to_utf8(buffer);
        }
        buffer.resize(n);  // too small: n counts the terminating NUL
    }
    return std::nullopt;
}

bool is_device_text(std::string_view path) {
    return has_device_prefix(path) || has_device_component(path);
}

}  // namespace

bool is_device_name(std::string_view component) {
    // The name before an extension, a stream or a drive's colon, without the
    // blanks Windows drops before them.
    const std::size_t end = component.find_first_of(".:");
    // For "com1.txt" the stem is "com1", giving "COM1": prefix COM, one digit, a device; "CON .x"
    // trims to "CON"; "COM10" has two digits and is not one.
    std::string_view stem = component.substr(0, end);
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper(stem);
    for (char& c : upper) c = ascii_upper(c);
    for (const std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (upper == name) return true;
    // Fewer than four characters also rules out a bare "COM" or "LPT".
    if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return false;
    const std::string_view digit = std::string_view(upper).substr(3);
    if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
    // ¹ ² ³ in UTF-8.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

bool is_device_path(std::string_view path) {
    // The system reads a path up to its first NUL.
    path = path.substr(0, path.find('\0'));
    // When the system cannot resolve the path, only the check on the text as written decides.
    if (is_device_text(path)) return true;
    const std::optional<std::string> resolved = full_path(path);
    return resolved && is_device_text(*resolved);
}

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Bytes below 0x20 include NUL, which would cut the name short for the system.
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) return false;
    }
    // For example "notes.txt" passes, while "a:b", "x." and "aux.log" fail.
    if (name.back() == '.' || name.back() == ' ') return false;
    return !is_device_name(name);
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        // A zero return means either an empty value or a missing variable; only the last error
        // tells them apart.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            value.clear();
            return value;
        }
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        // The loop runs again if the variable grew between the two calls.
        value.resize(length);  // too small: `length` counts the NUL
    }
}

bool is_absolute(std::string_view p) {
    if (!p.empty() && (p[0] == '\\' || p[0] == '/')) return true;
    // "C:x" is relative to that drive's current folder, so a slash must follow the colon.
    return p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

std::string join(std::string_view first, std::string_view second) {
    // join("C:\d", "a") gives "C:\d\a", a trailing slash on the first part is not doubled, and
    // join("x", "D:\y") gives "D:\y".
    if (is_absolute(second) || first.empty()) return std::string(second);
    std::string out(first);
    if (out.back() != '\\' && out.back() != '/') out += '\\';
    out += second;
    return out;
}

std::string exe_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A full buffer (n equal to its size) means truncation; it doubles up to the
        // 32768-character Windows path limit, then gives up with an empty text.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return tlx::to_utf8(buffer);
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::pair<std::string, bool> exe_folder() {
    const std::string path = exe_path();
    const auto slash = path.find_last_of("\\/");
    // The folder is returned without its trailing slash.
    if (slash == std::string::npos) return {std::string(), false};
    return {path.substr(0, slash), true};
}

void set_data_folder_override(std::string path) {
    auto& o = data_override();
    std::lock_guard guard(o.lock);
    // Later calls are ignored, so the first --data-dir value wins.
    if (!o.value) o.value = std::move(path);
}

std::string data_folder() {
    {
        auto& o = data_override();
        std::lock_guard guard(o.lock);
        // The block drops the lock before is_portable touches the file system.
        if (o.value) return *o.value;
    }
    return is_portable() ? portable_data_folder() : local_app_data_folder();
}

bool portable_in(std::string_view folder) {
    const std::string portable = join(folder, "Tallowin Data");
    DWORD attributes;
    // The folder must exist and be a folder; a file of that name does not switch portable mode on.
    if (!attributes_of(portable, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return !attributes_of(join(portable, "portable-off.txt"), attributes);
}

bool is_portable() {
    // Decided once, so creating or removing the folder later has no effect until restart.
    static const bool portable = portable_in(exe_folder().first);
    return portable;
}

std::string portable_data_folder() {
    return join(exe_folder().first, "Tallowin Data");
}

std::string local_app_data_folder() {
    static const std::string folder = [] {
        std::string base;
        PWSTR known = nullptr;
        // The known folder comes first, then LOCALAPPDATA, then an empty base that leaves a bare
        // "Tallowin".
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known)
            base = tlx::to_utf8(known);
        else
            base = tlx::to_utf8(environment_variable(L"LOCALAPPDATA").value_or(std::wstring()));
        // Called in every case, since the shell may allocate even on failure, and it accepts null.
        CoTaskMemFree(known);
        return join(base, "Tallowin");
    }();
    return folder;
}

std::string data_file_path(std::string_view name, std::optional<std::string_view> second) {
    std::string path = join(data_folder(), name);
    // An absent or empty second part leaves the path at data folder plus name; an absolute name
    // replaces the data folder entirely.
    if (second && !second->empty()) path = join(path, *second);
    return path;
}

}  // namespace paths
