#include "support/folder_links.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "base/text.h"

namespace tests {

bool make_junction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryW(tlx::to_wide(link).c_str(), nullptr)) return false;
    HANDLE folder = CreateFileW(tlx::to_wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(tlx::to_wide(link).c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + tlx::to_wide(target);
    const std::wstring print = tlx::to_wide(target);
    struct {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset, substitute_length, print_offset, print_length;
        wchar_t paths[1024];
    } buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.substitute_offset = 0;
    buffer.substitute_length = static_cast<WORD>(substitute.size() * 2);
    buffer.print_offset = static_cast<WORD>(buffer.substitute_length + 2);
    buffer.print_length = static_cast<WORD>(print.size() * 2);
    std::copy(substitute.begin(), substitute.end(), buffer.paths);
    std::copy(print.begin(), print.end(), buffer.paths + substitute.size() + 1);
    buffer.data_length = static_cast<WORD>(8 + buffer.print_offset + buffer.print_length + 2);
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer, buffer.data_length + 8, nullptr, 0,
                                      &returned, nullptr);
    CloseHandle(folder);
    if (!made) RemoveDirectoryW(tlx::to_wide(link).c_str());
    return made && (GetFileAttributesW(tlx::to_wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<std::string> make_folder_link(const std::string& link, const std::string& target,
                                            const std::function<bool()>& leads_there) {
    const std::wstring wide = tlx::to_wide(link);
    const bool junction = make_junction(link, target);
    if (junction && leads_there()) return std::nullopt;
    RemoveDirectoryW(wide.c_str());
    const bool symbolic = CreateSymbolicLinkW(wide.c_str(), tlx::to_wide(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (symbolic && leads_there()) return std::nullopt;
    RemoveDirectoryW(wide.c_str());
    DeleteFileW(wide.c_str());
    return "no link to a folder can be made here (junction made: " + std::string(junction ? "true" : "false") +
           ", symbolic link made: " + (symbolic ? "true" : "false") + ", neither leads to the folder)";
}

}  // namespace tests
