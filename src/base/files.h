#pragma once
// Whole-file reads and writes, copies, renames and folders, with Windows
// errors as values.

#include <cstdint>
#include <functional>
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
// Whether an error is `read_all`'s refusal of a file beyond its bound.
bool is_too_large(const tlx::Error& error);
// Whether another program holds the file for the moment: it opened it
// without sharing reads, or locked its bytes.
bool is_held_by_another_program(const tlx::Error& error);
// Whether a replacement of the file failed because another program has it
// open: the system refuses to replace a file opened without sharing its
// deletion (Wine even one that shares it) with access denied.
bool is_held_from_replacement(const tlx::Error& error);

// The folder part of a path ("C:\a\b.json" -> "C:\a", "C:\b" -> "C:\",
// "b.json" -> ""): everything before the last separator.
std::string parent_folder(std::string_view path);

// The most `read_all` reads unless told otherwise: far more than any
// settings, list or markup file holds.
inline constexpr std::uint64_t max_read_bytes = 256ull * 1024 * 1024;

// Reads the whole file; a file of more than `max_bytes` bytes (also one
// that grows beyond them while it is read) is an error (`is_too_large`),
// found before anything is reserved for it.
tlx::Result<std::string> read_all(const std::string& path, std::uint64_t max_bytes = max_read_bytes);
// Creates or truncates the file, writes all bytes and flushes them to disk.
tlx::Result<void> write_all_flushed(const std::string& path, std::string_view bytes);
// Copies a file, replacing the target when it exists.
tlx::Result<void> copy_replacing(const std::string& from, const std::string& to);
// Renames a file, replacing the target when it exists.
tlx::Result<void> move_replacing(const std::string& from, const std::string& to);

// How a read or a replacement waits for another program that holds the file
// for a moment (an antivirus scanning it, an editor or a backup reading it):
// up to `retries` more tries, each after `pause`.
struct BusyFileWait {
    int retries = 0;
    std::function<void()> pause;
};
// Ten more tries 100 ms apart, or the calling thread's wait while a
// `BusyFileWaitForThread` lives there.
BusyFileWait default_busy_file_wait();
// Makes `default_busy_file_wait` give `wait` on the calling thread while it
// lives (tests: a holder let go at a chosen try, without waiting for real).
class BusyFileWaitForThread {
public:
    explicit BusyFileWaitForThread(BusyFileWait wait);
    ~BusyFileWaitForThread();
    BusyFileWaitForThread(const BusyFileWaitForThread&) = delete;
    BusyFileWaitForThread& operator=(const BusyFileWaitForThread&) = delete;

private:
    BusyFileWait wait_;
    const BusyFileWait* previous_;
};

// The attempt's result, tried again as `wait` says while it fails for
// another program's hold (as `held` tells).
template <class Attempt>
auto try_while_held(const BusyFileWait& wait, bool (*held)(const tlx::Error&), Attempt attempt) {
    auto result = attempt();
    for (int retry = 0; retry < wait.retries && !result && held(result.error()); ++retry) {
        if (wait.pause) wait.pause();
        result = attempt();
    }
    return result;
}

// Renames `from` over `to`, tried again as `wait` says while another program
// has `to` open.
tlx::Result<void> replace_when_free(const std::string& from, const std::string& to,
                                    const BusyFileWait& wait = default_busy_file_wait());

// Writes the bytes to `temporary` (created or truncated, flushed to disk) and
// renames it over `path`, waiting as `replace_when_free` does: the file is
// always either the old or the new one, never a part of either. The folder
// of `path` is made when missing. A failed replacement leaves the temporary
// file.
tlx::Result<void> write_through_temporary(const std::string& path, const std::string& temporary,
                                          std::string_view bytes, const BusyFileWait& wait = default_busy_file_wait());
// Tests: `step` runs on the calling thread between the flushed write of the
// temporary file and the replacement, as long as the object lives, where a
// crash would stop the write.
class BetweenWriteAndReplace {
public:
    explicit BetweenWriteAndReplace(std::function<void()> step);
    ~BetweenWriteAndReplace();
    BetweenWriteAndReplace(const BetweenWriteAndReplace&) = delete;
    BetweenWriteAndReplace& operator=(const BetweenWriteAndReplace&) = delete;

private:
    std::function<void()> step_;
    const std::function<void()>* previous_;
};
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
