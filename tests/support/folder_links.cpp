/*
 * Makes links to folders by trying, in turn, a junction written by hand as a mount-point reparse
 * point, a Windows directory symbolic link, and, under Wine, a Unix symbolic link made by /bin/ln;
 * an attempt counts only once the target can be reached through the link. link_folder checks for
 * keep.txt and falls back to Wine's Unix link, while make_folder_link uses the caller's check and
 * stops after the two Windows kinds. Wine is recognised by an ntdll export, and Unix paths come
 * from a kernel32 export; where it is absent, unix_path returns an empty string.
 */
#include "support/folder_links.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "base/paths.h"
#include "base/text.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace tests {

namespace {

// Runs a Unix program under Wine and waits for it; whether it started.
// (Wine gives no dependable exit code for it: look at what it did.)
bool run_unix(const std::string& command_line) {
    // CreateProcessW may write into the command line it is given, so it gets a writable wide copy.
    std::wstring line = tlx::to_wide(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // The wait lasts at most 30 seconds, and the result is true even when the program is still
    // running after it.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

bool on_wine() {
    // Wine's ntdll exports wine_get_version; Windows' ntdll does not.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

std::string unix_path(const std::string& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    const auto to_unix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    // With no such export (not under Wine) the answer is empty.
    if (!to_unix) return {};
    char* unix = to_unix(tlx::to_wide(path).c_str());
    if (!unix) return {};
    std::string out = unix;
    // The Unix path comes back in memory from the process heap, so it is copied before it is freed
    // there.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

bool make_junction(const std::string& link, const std::string& target) {
    // A junction is built on an empty folder made first; if anything already exists at `link`,
    // nothing is touched and the answer is false.
    if (!CreateDirectoryW(tlx::to_wide(link).c_str(), nullptr)) return false;
    // Backup semantics with FILE_FLAG_OPEN_REPARSE_POINT opens the folder itself, which
    // FSCTL_SET_REPARSE_POINT needs.
    HANDLE folder = CreateFileW(tlx::to_wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(tlx::to_wide(link).c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + tlx::to_wide(target);
    const std::wstring print = tlx::to_wide(target);
    // Mount-point reparse layout: tag, data length, reserved word, then byte offsets and lengths
    // into `paths`, which holds both names, each followed by a null.
    struct {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset, substitute_length, print_offset, print_length;
        wchar_t paths[1024];
    } buffer{};
    buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.substitute_length = static_cast<WORD>(substitute.size() * 2);
    // The print name begins just past the substitute's null; substitute_offset stays 0. With the
    // 16-byte substitute above, print_offset is 18.
    buffer.print_offset = static_cast<WORD>(buffer.substitute_length + 2);
    buffer.print_length = static_cast<WORD>(print.size() * 2);
    std::copy(substitute.begin(), substitute.end(), buffer.paths);
    std::copy(print.begin(), print.end(), buffer.paths + substitute.size() + 1);
    // The data length counts everything after the 8-byte header: the 8 bytes of offsets and
    // lengths, both names and the print name's null; for C:\t that is 8 + 18 + 8 + 2 = 36.
    buffer.data_length = static_cast<WORD>(8 + buffer.print_offset + buffer.print_length + 2);
    DWORD returned = 0;
    // The input size adds back the 8-byte header of tag, data length and reserved word.
    const BOOL made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, &buffer, buffer.data_length + 8, nullptr, 0,
                                      &returned, nullptr);
    CloseHandle(folder);
    if (!made) RemoveDirectoryW(tlx::to_wide(link).c_str());
    // The call's success alone is not enough: the folder must now also carry the reparse-point
    // attribute.
    return made && (GetFileAttributesW(tlx::to_wide(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes the link itself (under Wine a Unix link needs a Unix program).
void drop_link(const std::string& link) {
    // RemoveDirectoryW removes a junction or directory symbolic link without touching the target;
    // if the path survives under Wine, rm (without -r) removes the link, and the wait covers rm's
    // handle being signalled early.
    RemoveDirectoryW(tlx::to_wide(link).c_str());
    if (tests::file_exists(link) && on_wine() && run_unix("/bin/rm " + unix_path(link)))
        tests::wait_until([&] { return !tests::file_exists(link); }, 10000);
}

MadeLink link_folder(const std::string& link, const std::string& target) {
    // A link counts only when keep.txt inside the target is visible through it.
    const auto leads_there = [&] { return tests::file_exists(paths::join(link, "keep.txt")); };
    const bool junction = make_junction(link, target);
    if (junction && leads_there()) return {LinkKind::windows, {}};
    // Clears what the junction attempt left (an empty folder or a junction that leads nowhere) so
    // the symbolic link can take the same path.
    RemoveDirectoryW(tlx::to_wide(link).c_str());
    const bool symbolic = CreateSymbolicLinkW(tlx::to_wide(link).c_str(), tlx::to_wide(target).c_str(),
                                              SYMBOLIC_LINK_FLAG_DIRECTORY) != FALSE;
    if (symbolic && leads_there()) return {LinkKind::windows, {}};
    RemoveDirectoryW(tlx::to_wide(link).c_str());
    // The target exists and the link's folder does, which is what unix_path needs to answer.
    const std::string from = unix_path(target), to = unix_path(link);
    // The paths go unquoted: one with a blank is not tried.
    const auto plain = [](const std::string& path) { return !path.empty() && path.find(' ') == std::string::npos; };
    const bool ran = on_wine() && plain(from) && plain(to) && run_unix("/bin/ln -s " + from + " " + to);
    // The program's handle may be signalled before it is done.
    if (ran && tests::wait_until(leads_there, 10000)) return {LinkKind::unix_link, {}};
    // Removes whatever the last attempt may have left, so nothing stays at `link`.
    drop_link(link);
    // std::to_string of a bool prints 0 or 1, e.g. "junction made: 1, symbolic link made: 0, Wine:
    // 1, ln ran: 0".
    return {LinkKind::none, "no link to a folder can be made here (junction made: " + std::to_string(junction) +
                                ", symbolic link made: " + std::to_string(symbolic) + ", Wine: " +
                                std::to_string(on_wine()) + ", ln ran: " + std::to_string(ran) + ")"};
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
    // Both removals run so that nothing is left at `link`, whether the failed attempt left a
    // folder or a file entry.
    DeleteFileW(wide.c_str());
    // Here the flags read true or false, and the Wine fallback is never tried.
    return "no link to a folder can be made here (junction made: " + std::string(junction ? "true" : "false") +
           ", symbolic link made: " + (symbolic ? "true" : "false") + ", neither leads to the folder)";
}

}  // namespace tests
