#include "support/host_trash.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/paths.h"
#include "base/text.h"
#include "support/folder_links.h"
#include "support/temp_dir.h"

namespace tests {

namespace {

constexpr std::string_view info_suffix = ".trashinfo";

// A Unix folder the environment names, when set to an absolute path.
std::optional<std::string> unix_folder_variable(const wchar_t* name) {
    const std::optional<std::wstring> value = paths::environment_variable(name);
    if (!value || value->empty() || value->front() != L'/') return std::nullopt;
    return tlx::to_utf8(*value);
}

// Where the host keeps its trash, as a Windows path: $XDG_DATA_HOME/Trash,
// else $HOME/.local/share/Trash, through the drive Wine maps to the Unix
// root. Wine may hide $HOME from its programs; it always gives the home
// folder as WINEHOMEDIR ("\??\Z:\home\me").
std::string host_trash_folder() {
    std::string unix;
    if (const auto data = unix_folder_variable(L"XDG_DATA_HOME"))
        unix = *data + "/Trash";
    else if (const auto home = unix_folder_variable(L"HOME"))
        unix = *home + "/.local/share/Trash";
    if (!unix.empty()) {
        std::replace(unix.begin(), unix.end(), '/', '\\');
        return "Z:" + unix;
    }
    const std::optional<std::wstring> wine_home = paths::environment_variable(L"WINEHOMEDIR");
    if (!wine_home) return {};
    std::string home = tlx::to_utf8(*wine_home);
    if (home.rfind("\\??\\", 0) == 0) home.erase(0, 4);
    if (home.size() < 3 || home[1] != ':' || home[2] != '\\') return {};
    return paths::join(home, ".local\\share\\Trash");
}

// The path an info file's "Path=" line holds, its %XX escapes decoded;
// none when it has no such line.
std::optional<std::string> trashed_from(std::string_view info) {
    std::size_t at = 0;
    while (at < info.size()) {
        std::size_t end = info.find('\n', at);
        if (end == std::string_view::npos) end = info.size();
        std::string_view line = info.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        if (line.substr(0, 5) != "Path=") continue;
        line.remove_prefix(5);
        return tlx::percent_decode(line);
    }
    return std::nullopt;
}

// The Unix path of a file that was recycled: its folder's, as Wine gives
// it, with the name after it. A folder that is gone too (a run's own,
// removed at its end) is followed up to one that is there.
std::string unix_path_of_recycled(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos || slash + 1 == path.size()) return {};
    const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
    if (folder.size() <= 2) return {};  // "C:": no file straight under a drive's root is the test's
    const std::string unix_folder = file_exists(folder) ? unix_path(folder) : unix_path_of_recycled(folder);
    if (unix_folder.empty()) return {};
    return unix_folder + "/" + name;
}

bool plain_file(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

HostTrash::HostTrash() {
    if (!on_wine()) return;
    folder_ = host_trash_folder();
    if (!folder_.empty()) before_ = names_in(paths::join(folder_, "info"), "*.trashinfo");
}

HostTrash::TakenBack HostTrash::take_back(const std::vector<std::string>& recycled) const {
    TakenBack result;
    if (folder_.empty()) return result;
    std::vector<std::string> wanted;
    for (const std::string& path : recycled)
        if (std::string unix = unix_path_of_recycled(path); !unix.empty()) wanted.push_back(std::move(unix));
        else result.failure += path + ": no Unix path; ";
    const std::string info_folder = paths::join(folder_, "info"), files_folder = paths::join(folder_, "files");
    for (const std::string& info_name : names_in(info_folder, "*.trashinfo")) {
        if (std::binary_search(before_.begin(), before_.end(), info_name)) continue;
        if (info_name.size() <= info_suffix.size() ||
            info_name.compare(info_name.size() - info_suffix.size(), info_suffix.size(), info_suffix) != 0)
            continue;
        const std::string info = paths::join(info_folder, info_name);
        // An info file that is a link names nothing of the test's.
        const DWORD info_attributes = GetFileAttributesW(tlx::to_wide(info).c_str());
        if (info_attributes == INVALID_FILE_ATTRIBUTES || !plain_file(info_attributes)) continue;
        const std::optional<std::string> from = trashed_from(read_file(info));
        if (!from || std::find(wanted.begin(), wanted.end(), *from) == wanted.end()) continue;

        const std::string item = paths::join(files_folder, info_name.substr(0, info_name.size() - info_suffix.size()));
        const std::wstring wide_item = tlx::to_wide(item);
        const DWORD attributes = GetFileAttributesW(wide_item.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !plain_file(attributes)) {
            result.failure += item + ": a folder or a link, left; ";
            continue;
        }
        if (attributes != INVALID_FILE_ATTRIBUTES && !DeleteFileW(wide_item.c_str())) {
            result.failure += item + ": not deleted (error " + std::to_string(GetLastError()) + "); ";
            continue;
        }
        if (!DeleteFileW(tlx::to_wide(info).c_str())) {
            result.failure += info + ": not deleted (error " + std::to_string(GetLastError()) + "); ";
            continue;
        }
        ++result.removed;
    }
    return result;
}

}  // namespace tests
