#pragma once
// Whole-file reads and writes, copies, renames and folders, with Windows
// errors as values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace files {

// Closes a file handle (a HANDLE; null and INVALID_HANDLE_VALUE are none)
// when it goes.
class FileHandle {
public:
    explicit FileHandle(void* handle) : handle_(handle) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const;
    void* get() const { return handle_; }

private:
    void* handle_;
};

// The system's message for a Windows error or HRESULT code, without the line
// break at its end; empty when the system has none.
std::string system_message(std::uint32_t code);
// The system's message for a Windows error followed by its code:
// "Access is denied. (os error 5)".
std::string system_error_text(std::uint32_t code);
// An Error for a Windows error code, with the text above.
tlx::Error system_error(std::uint32_t code);
// The same for GetLastError().
tlx::Error last_error();
// Whether an error says that the file or a folder of its path does not exist.
bool is_not_found(const tlx::Error& error);

// The folder part of a path ("C:\a\b.json" -> "C:\a", "C:\b" -> "C:\",
// "b.json" -> ""): everything before the last separator.
std::string parent_folder(std::string_view path);

// The most `read_all` reads unless told otherwise: far more than any
// settings, list or markup file holds.
inline constexpr std::uint64_t max_read_bytes = 256ull * 1024 * 1024;

// Reads the whole file; a file of more than `max_bytes` bytes (also one
// that grows beyond them while it is read) is an error, found before
// anything is reserved for it.
tlx::Result<std::string> read_all(const std::string& path, std::uint64_t max_bytes = max_read_bytes);
// Creates or truncates the file, writes all bytes and flushes them to disk.
tlx::Result<void> write_all_flushed(const std::string& path, std::string_view bytes);
// Copies a file, replacing the target when it exists.
tlx::Result<void> copy_replacing(const std::string& from, const std::string& to);
// Renames a file, replacing the target when it exists.
tlx::Result<void> move_replacing(const std::string& from, const std::string& to);
// Creates a folder with all missing parents; an existing folder is fine.
tlx::Result<void> create_folders(const std::string& path);

// What the system tells of a file or folder: its attributes, its identity
// (the volume's serial number and the file's index on it), its size and
// last-write time, and on request its final path.
struct FileInformation {
    std::uint32_t attributes = 0;
    std::uint32_t volume_serial = 0;
    std::uint64_t file_index = 0;
    std::uint64_t size = 0;
    std::uint64_t last_write_time = 0;  // a FILETIME
    // The path the system gives for the opened file (links resolved, in the
    // "\\?\" form); none unless asked for, or when the system cannot tell.
    std::optional<std::string> final_path;
};
// Opens the path only to read its attributes (shared with everyone, links
// followed, folders too) and reads its information; the error of the open
// or of the read otherwise.
tlx::Result<FileInformation> file_information(std::string_view path, bool with_final_path = false);

}  // namespace files
