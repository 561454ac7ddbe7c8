#include "app/core/recovery_files.h"

#include <windows.h>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"

namespace portable {

namespace {

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void take_over(std::string_view name, const std::string& other_folder, const std::string& data_folder) {
    const std::wstring source = tlx::to_wide(paths::join(other_folder, name));
    const std::wstring target = tlx::to_wide(paths::join(data_folder, name));
    if (!exists(source) || exists(target)) return;
    (void)files::create_folders(data_folder);
    // Neither call replaces a target that turned up meanwhile.
    if (!MoveFileExW(source.c_str(), target.c_str(), 0)) {
        if (!CopyFileW(source.c_str(), target.c_str(), TRUE) || !DeleteFileW(source.c_str())) {
            logging::log(logging::warning, fmt::format("Portable: unable to take over {} from {}: {}", name,
                                                       other_folder, files::system_error_text(GetLastError())));
            return;
        }
    }
    logging::log(logging::info, fmt::format("Portable: took over {} from {}", name, other_folder));
}

}  // namespace

void take_over_recovery_files_from(const std::string& other_folder, const std::string& data_folder) {
    const DWORD attributes = GetFileAttributesW(tlx::to_wide(other_folder).c_str());
    if (other_folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    for (const auto name : recovery_file_names) take_over(name, other_folder, data_folder);
}

void take_over_recovery_files() {
    if (paths::is_portable()) {
        take_over_recovery_files_from(paths::local_app_data_folder(), paths::data_folder());
    } else if (paths::exe_folder().second) {
        take_over_recovery_files_from(paths::portable_data_folder(), paths::data_folder());
    }
}

}  // namespace portable
