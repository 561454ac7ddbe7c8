#include "app/core/recovery_files.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/desktops/journal.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"

namespace portable {

namespace {

bool wide_path_exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether both paths name one folder (one of them a link to the other).
bool same_folder(const std::string& a, const std::string& b) {
    const auto first = files::file_information(a);
    const auto second = files::file_information(b);
    return first && second && first->volume_serial == second->volume_serial && first->file_index == second->file_index;
}

// The journal's entries; none when the file cannot be read (a missing
// file is no journal either).
std::optional<std::vector<virtual_desktops::JournalEntry>> readable_journal(const std::string& folder) {
    if (!virtual_desktops::read_prefix(virtual_desktops::journal_path(folder), 0)) return std::nullopt;
    return virtual_desktops::read_journal(folder);
}

// Both folders hold a journal: the other's lines join this folder's (each
// once), then the other's file goes. Either file unreadable: both stay.
void join_journals(const std::string& other_folder, const std::string& data_folder) {
    auto entries = readable_journal(data_folder);
    const auto others = readable_journal(other_folder);
    if (!entries || !others) {
        logging::log(logging::warning, fmt::format("Portable: unable to take over {} from {}: a journal cannot be read",
                                                   virtual_desktops::journal_file_name, other_folder));
        return;
    }
    if (others->empty()) return;  // no line that could show a window
    for (const auto& entry : *others)
        if (std::find(entries->begin(), entries->end(), entry) == entries->end()) entries->push_back(entry);
    if (auto written = virtual_desktops::write_journal_file(data_folder, *entries); !written) {
        logging::log(logging::warning, fmt::format("Portable: unable to take over {} from {}: {}",
                                                   virtual_desktops::journal_file_name, other_folder,
                                                   written.error().message));
        return;
    }
    (void)virtual_desktops::write_journal_file(other_folder, {});
    logging::log(logging::info, fmt::format("Portable: took over {} from {}", virtual_desktops::journal_file_name,
                                            other_folder));
}

void take_over(std::string_view name, const std::string& other_folder, const std::string& data_folder) {
    const std::wstring source = tlx::to_wide(paths::join(other_folder, name));
    const std::wstring target = tlx::to_wide(paths::join(data_folder, name));
    if (!wide_path_exists(source)) return;
    if (wide_path_exists(target)) {
        if (name == virtual_desktops::journal_file_name) join_journals(other_folder, data_folder);
        return;
    }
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
    if (same_folder(other_folder, data_folder)) return;  // a link to it: its files are this folder's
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
