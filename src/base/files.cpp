/*
 * Wraps Win32 file calls behind UTF-8 paths and tlx::Result values; each failure becomes an Error
 * that carries the system's message and its code, and the is_ predicates test that code. A write
 * that must not leave a torn file goes through write_through_temporary. It makes the folder,
 * writes and flushes a temporary file, then renames it over the target through try_while_held,
 * retrying while another program holds the target. Two thread-local pointers let a scoped object
 * replace the default busy-file wait, or add a step between the write and the rename, on the
 * calling thread. Each scope restores the pointer it found, so the scopes nest.
 */
#include "base/files.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace files {

namespace {

// Both slash kinds count, since Windows accepts either in a path.
bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// False when the attributes cannot be read as well as when the path names a file.
bool is_folder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// A null or INVALID_HANDLE_VALUE handle is never closed, so a failed CreateFileW result can be
// wrapped directly.
FileHandle::~FileHandle() {
    if (valid()) CloseHandle(handle_);
}

bool FileHandle::valid() const {
    return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
}

std::string system_message(std::uint32_t code) {
    wchar_t* message = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // through the buffer argument, hence the cast of &message, and it must be freed with
    // LocalFree. For an unknown code, message stays null and the text is empty.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = message ? tlx::to_utf8(message) : std::string();
    if (message) LocalFree(message);
    // System messages end in CR LF, so "Access is denied.\r\n" becomes "Access is denied." and
    // fits on system_error_text's single line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string system_error_text(std::uint32_t code) {
    return fmt::format("{} (os error {})", system_message(code), code);
}

// The raw code is kept in the Error so that the is_ predicates below can test it.
tlx::Error system_error(std::uint32_t code) {
    return tlx::fail(system_error_text(code), code);
}

tlx::Error last_error() {
    return system_error(GetLastError());
}

bool is_not_found(const tlx::Error& error) {
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND;
}

bool is_too_large(const tlx::Error& error) {
    return error.code == ERROR_FILE_TOO_LARGE;
}

bool is_held_by_another_program(const tlx::Error& error) {
    return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION;
}

// Access denied counts as a hold too, so replace_when_free retries it instead of failing at once.
bool is_held_from_replacement(const tlx::Error& error) {
    return error.code == ERROR_ACCESS_DENIED || is_held_by_another_program(error);
}

// Walks back to just past the last separator, so slash is the length of the prefix that includes
// it. For "C:\a\b.json", slash is 5 and the parent "C:\a\" is trimmed to "C:\a". For "C:\b", the
// parent "C:\" has size 3 with ':' at index 1, so it stays as it is.
std::string parent_folder(std::string_view path) {
    size_t slash = path.size();
    while (slash > 0 && !is_separator(path[slash - 1])) --slash;
    if (slash == 0) return {};
    std::string_view parent = path.substr(0, slash);
    // Keep the separator of a root ("C:\", "\"), drop it elsewhere.
    const bool root = parent.size() == 1 || (parent.size() == 3 && parent[1] == ':');
    if (!root) parent.remove_suffix(1);
    return std::string(parent);
}

// Read, write and delete sharing lets the file be read while another program writes or renames it.
// The size check only refuses early; the loop's own bound catches growth after it.
tlx::Result<std::string> read_all(const std::string& path, std::uint64_t max_bytes) {
    FileHandle file(CreateFileW(tlx::to_wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    const auto too_large = [&] {
        return tlx::fail(fmt::format("{} is larger than {} bytes", path, max_bytes), ERROR_FILE_TOO_LARGE);
    };
    std::string bytes;
    LARGE_INTEGER size{};
    // A failed size query or an empty file skips the reserve, and the read loop still enforces
    // max_bytes.
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return too_large();
        bytes.reserve(static_cast<size_t>(size.QuadPart));
    }
    // Reads 64 KiB at a time; a successful read of zero bytes is end of file.
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return last_error();
        if (got == 0) break;
        // Written as a subtraction so that it cannot overflow, since bytes.size() never exceeds
        // max_bytes here. For example, with a bound of 100, 90 bytes held and 16 read, 16 > 10
        // gives the error.
        if (got > max_bytes - bytes.size()) return too_large();
        bytes.append(buffer, got);
    }
    return bytes;
}

// CREATE_ALWAYS truncates an existing file; others may read it meanwhile but not write or delete
// it.
tlx::Result<void> write_all_flushed(const std::string& path, std::string_view bytes) {
    FileHandle file(CreateFileW(tlx::to_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    while (!bytes.empty()) {
        // Chunks of at most 1 GiB keep each length within a DWORD, and a partial write just
        // advances the view and loops.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return last_error();
        // A success that wrote nothing would loop forever, so it ends the write.
        if (written == 0) return tlx::fail("failed to write whole buffer");
        bytes.remove_prefix(written);
    }
    // The flush means write_through_temporary renames a file whose bytes have already reached the
    // disk.
    if (!FlushFileBuffers(file.get())) return last_error();
    return {};
}

tlx::Result<void> copy_replacing(const std::string& from, const std::string& to) {
    // FALSE for bFailIfExists lets the copy overwrite the target.
    if (!CopyFileW(tlx::to_wide(from).c_str(), tlx::to_wide(to).c_str(), FALSE)) return last_error();
    return {};
}

tlx::Result<void> move_replacing(const std::string& from, const std::string& to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk.
    if (!MoveFileExW(tlx::to_wide(from).c_str(), tlx::to_wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    return {};
}

namespace {

// Plain pointers into the objects that set them: a thread-local value with
// a destructor would be destroyed after the thread's storage is gone.
thread_local const BusyFileWait* thread_wait = nullptr;
thread_local const std::function<void()>* thread_between_steps = nullptr;

}  // namespace

// The thread's override is copied out, so the returned wait stays usable after its
// BusyFileWaitForThread ends.
BusyFileWait default_busy_file_wait() {
    if (thread_wait) return *thread_wait;
    return {10, [] { Sleep(100); }};
}

// Keeps the pointer it replaced so that the destructor restores it; objects on one thread must
// therefore end in reverse order of creation.
BusyFileWaitForThread::BusyFileWaitForThread(BusyFileWait wait)
    : wait_(std::move(wait)), previous_(std::exchange(thread_wait, &wait_)) {}

BusyFileWaitForThread::~BusyFileWaitForThread() {
    thread_wait = previous_;
}

tlx::Result<void> replace_when_free(const std::string& from, const std::string& to, const BusyFileWait& wait) {
    // Retries only while the error is access denied, a sharing violation or a lock violation; any
    // other error returns at once.
    return try_while_held(wait, &is_held_from_replacement, [&] { return move_replacing(from, to); });
}

tlx::Result<void> write_through_temporary(const std::string& path, const std::string& temporary,
                                          std::string_view bytes, const BusyFileWait& wait) {
    // Only the folder of path is created; the temporary is written wherever it names.
    if (auto made = create_folders(parent_folder(path)); !made) return made;
    if (auto written = write_all_flushed(temporary, bytes); !written) return written;
    // The test step runs only when one is installed on this thread and is non-empty, after the
    // temporary is flushed and before the rename.
    if (thread_between_steps && *thread_between_steps) (*thread_between_steps)();
    return replace_when_free(temporary, path, wait);
}

BetweenWriteAndReplace::BetweenWriteAndReplace(std::function<void()> step)
    : step_(std::move(step)), previous_(std::exchange(thread_between_steps, &step_)) {}

BetweenWriteAndReplace::~BetweenWriteAndReplace() {
    thread_between_steps = previous_;
}

// Tries the folder itself first and climbs to the parent, recursively, only on
// ERROR_PATH_NOT_FOUND. For "C:\a\b" with "C:\a" missing, it creates "C:\a" and then retries
// "C:\a\b".
tlx::Result<void> create_folders(const std::string& path) {
    if (path.empty()) return {};
    const std::wstring wide = tlx::to_wide(path);
    if (is_folder(wide)) return {};
    if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND) {
        const std::string parent = parent_folder(path);
        // parent_folder of a root such as "C:\" returns the same string, so the size check ends
        // the recursion there.
        if (!parent.empty() && parent.size() < path.size()) {
            if (auto made = create_folders(parent); !made) return made;
            if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
            code = GetLastError();
        }
    }
    // The folder may appear between the check and the create, and that counts as success; a file
    // of that name does not.
    if (code == ERROR_ALREADY_EXISTS && is_folder(wide)) return {};
    return system_error(code);
}

namespace {

// Grows the buffer until the path fits. Given too small a buffer, the call returns the size it
// needs including the NUL; on success it returns the length without it, so n < size means success.
std::optional<std::string> final_path(HANDLE file) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            buffer.resize(n);
            return tlx::to_utf8(buffer);
        }
        buffer.resize(n);  // too small: n counts the terminating NUL
    }
}

}  // namespace

tlx::Result<FileInformation> file_information(std::string_view path, bool with_final_path) {
    // FILE_FLAG_BACKUP_SEMANTICS allows a folder to be opened, and FILE_READ_ATTRIBUTES asks for
    // no access to the contents.
    const FileHandle file(CreateFileW(tlx::to_wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.get(), &info))
        return system_error(GetLastError());  // read before the handle is closed
    // Each pair of 32-bit halves is joined into one 64-bit value, with the high half shifted left
    // by 32.
    FileInformation out{info.dwFileAttributes,
                        info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime,
                        std::nullopt};
    if (with_final_path) out.final_path = final_path(file.get());
    return out;
}

}  // namespace files
