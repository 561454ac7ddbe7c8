#include "base/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <mutex>

#include "base/text.h"

namespace paths {

namespace {

struct Override {
    std::mutex lock;
    std::optional<std::string> value;
};

Override& data_override() {
    static Override o;
    return o;
}

bool attributes_of(const std::string& path, DWORD& attributes) {
    attributes = GetFileAttributesW(tlx::to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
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
        value.resize(length);  // too small: `length` counts the NUL
    }
}

bool is_absolute(std::string_view p) {
    if (!p.empty() && (p[0] == '\\' || p[0] == '/')) return true;
    return p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

std::string join(std::string_view first, std::string_view second) {
    if (is_absolute(second) || first.empty()) return std::string(second);
    std::string out(first);
    if (out.back() != '\\' && out.back() != '/') out += '\\';
    out += second;
    return out;
}

std::string exe_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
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
    if (slash == std::string::npos) return {std::string(), false};
    return {path.substr(0, slash), true};
}

void set_data_folder_override(std::string path) {
    auto& o = data_override();
    std::lock_guard guard(o.lock);
    if (!o.value) o.value = std::move(path);
}

std::string data_folder() {
    {
        auto& o = data_override();
        std::lock_guard guard(o.lock);
        if (o.value) return *o.value;
    }
    return is_portable() ? portable_data_folder() : local_app_data_folder();
}

bool portable_in(std::string_view folder) {
    const std::string portable = join(folder, "Tallowin Data");
    DWORD attributes;
    if (!attributes_of(portable, attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return !attributes_of(join(portable, "portable-off.txt"), attributes);
}

bool is_portable() {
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
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) && known)
            base = tlx::to_utf8(known);
        else
            base = tlx::to_utf8(environment_variable(L"LOCALAPPDATA").value_or(std::wstring()));
        CoTaskMemFree(known);
        return join(base, "Tallowin");
    }();
    return folder;
}

std::string data_file_path(std::string_view name, std::optional<std::string_view> second) {
    std::string path = join(data_folder(), name);
    if (second && !second->empty()) path = join(path, *second);
    return path;
}

}  // namespace paths
