/*
 * Watches one folder for changes on its own thread. The thread holds a directory handle with an
 * overlapped `ReadDirectoryChangesW` read and turns each change record into a `FolderChange`,
 * which by default is posted to the dispatcher thread for `ShellFolder::apply_change`. While no
 * changes arrive, the thread checks now and then whether the path still names the same directory.
 * When the path changes or a read fails, it closes the handle and retries with a growing delay,
 * and posts a rescan once it is watching again. `start_watcher_thread` waits up to a second for
 * the first read to be armed and returns the stop flag that ends the thread.
 */
#include "shell/folders/folder_watcher.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shell/runtime/dispatcher.h"
#include "base/files.h"
#include "base/logging.h"
#include "shell/folders/shell_folder.h"
#include "base/text.h"
#include "base/threads.h"

namespace shell_folder {

namespace {

// Starting delay before reopening after a failure. It is also the value `run` uses to tell that no
// retry has happened since the last warning.
constexpr std::uint32_t first_retry_delay = 1000;
constexpr std::uint32_t sleep_step_ms = 250;
// 64 KiB per read; when the changes do not fit, the read completes with zero bytes.
constexpr DWORD change_buffer_size = 65536;
constexpr DWORD notify_filter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The one-time signal that the first read is armed. Sending it or letting
// the sender go both end the wait of `start_watcher_thread`.
struct ReadySignal {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;

    void finish() {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
    }
};

// Sends the ready signal once. The `std::exchange` means `release` and the destructor never both
// call `finish`, and a thread that ends early still wakes the waiter.
class ReadySender {
public:
    explicit ReadySender(std::shared_ptr<ReadySignal> signal) : signal_(std::move(signal)) {}
    ~ReadySender() { release(); }
    ReadySender(const ReadySender&) = delete;
    ReadySender& operator=(const ReadySender&) = delete;

    void release() {
        if (auto signal = std::exchange(signal_, nullptr)) signal->finish();
    }

private:
    std::shared_ptr<ReadySignal> signal_;
};

struct DirectoryIdentity {
    DWORD volume = 0;
    std::uint64_t file_index = 0;
    bool operator==(const DirectoryIdentity&) const = default;
};

// Volume serial plus the 64-bit file index taken from its high and low halves, which together name
// one directory on one volume.
std::optional<DirectoryIdentity> identity_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return DirectoryIdentity{info.dwVolumeSerialNumber,
                             (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The identity of whatever the path names now, or none.
std::optional<DirectoryIdentity> current_identity(const std::string& path) {
    const auto info = files::file_information(path);
    if (!info) return std::nullopt;
    return DirectoryIdentity{info->volume_serial, info->file_index};
}

// One watcher thread's state; all of it belongs to the thread.
class Watcher {
public:
    Watcher(std::shared_ptr<ReadySignal> ready, std::string path, StopFlag stop,
            std::uint64_t folder, std::uint64_t generation, WatcherOptions options)
        : ready_(std::move(ready)),
          path_(std::move(path)),
          wide_path_(tlx::to_wide(path_)),
          stop_(std::move(stop)),
          folder_(folder),
          options_(std::move(options)) {
        // Without a caller-supplied `deliver`, changes are posted to the dispatcher thread.
        auto deliver = std::move(options_.deliver);
        if (!deliver)
            deliver = [](FolderChange change) {
                dispatcher::post_from_any_thread(
                    [change = std::move(change)] { ShellFolder::apply_change(change); });
            };
        // Every change carries the generation this watcher was started with.
        options_.deliver = [deliver = std::move(deliver), generation](FolderChange change) {
            change.watcher = generation;
            deliver(std::move(change));
        };
        // A zero timeout would make each wait return at once, so the wait loop would spin.
        if (options_.poll_ms == 0) options_.poll_ms = 1;
    }
    ~Watcher() { close_handles(); }

    void run();

private:
    bool stopping() const { return stop_->load(); }
    void post(FolderChangeKind kind) { options_.deliver(FolderChange{{}, std::nullopt, folder_, kind}); }
    bool open();
    bool arm();
    void cancel_pending_read();
    void close_handles();
    void retry_sleep();

    enum class Outcome { Stopped, Rearm, Failed };
    Outcome wait_for_changes();

    ReadySender ready_;
    std::string path_;
    std::wstring wide_path_;
    StopFlag stop_;
    std::uint64_t folder_;
    WatcherOptions options_;

    HANDLE directory_ = INVALID_HANDLE_VALUE;
    HANDLE event_ = nullptr;
    OVERLAPPED overlapped_{};
    // 65536 / 4 = 16384 elements, sized in `open`.
    std::vector<DWORD> buffer_;  // DWORD-aligned, as ReadDirectoryChangesW requires
    std::optional<DirectoryIdentity> identity_;
    // Reset to the first delay when a warning is logged; otherwise grown by `next_retry_delay`
    // after each sleep.
    std::uint32_t retry_delay_ = first_retry_delay;
    std::optional<std::string> old_name_;
    // Set once a read has completed or a change was detected, so the next failure logs a warning
    // again.
    bool working_ = false;
};

bool Watcher::open() {
    directory_ = CreateFileW(wide_path_.c_str(), FILE_LIST_DIRECTORY, share_all, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                             nullptr);
    // `CreateFileW` reports failure as `INVALID_HANDLE_VALUE`; a null result is folded into the
    // same value so one check covers both.
    if (!directory_) directory_ = INVALID_HANDLE_VALUE;
    if (directory_ == INVALID_HANDLE_VALUE) return false;
    // If the identity cannot be read, `identity_` stays empty and `wait_for_changes` never checks
    // whether the path was replaced.
    identity_ = identity_of(directory_);
    // Manual-reset event, set when the overlapped read completes; `arm` reuses it for every read.
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event_) return false;
    buffer_.assign(change_buffer_size / sizeof(DWORD), 0);
    return true;
}

bool Watcher::arm() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_;
    return ReadDirectoryChangesW(directory_, buffer_.data(), change_buffer_size, FALSE,
                                 notify_filter, nullptr, &overlapped_, nullptr) != FALSE;
}

// The buffer may be freed only once the read no longer writes to it.
void Watcher::cancel_pending_read() {
    CancelIoEx(directory_, &overlapped_);
    DWORD ignored = 0;
    // Waits (TRUE) for the cancelled read to finish.
    GetOverlappedResult(directory_, &overlapped_, &ignored, TRUE);
}

void Watcher::close_handles() {
    // `close_handles` runs after the read has finished or been cancelled, so the buffer can be
    // released before the handles.
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (event_) CloseHandle(std::exchange(event_, nullptr));
    if (directory_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(directory_, INVALID_HANDLE_VALUE));
    identity_.reset();
}

void Watcher::retry_sleep() {
    if (options_.retry_sleep)
        options_.retry_sleep(retry_delay_, *stop_);
    else
        sleep_in_steps(retry_delay_, *stop_);
}

Watcher::Outcome Watcher::wait_for_changes() {
    std::uint32_t quiet = 0;
    for (;;) {
        if (stopping()) {
            cancel_pending_read();
            return Outcome::Stopped;
        }
        // Each timeout counts as one quiet poll. Example: `poll_ms` 100 and
        // `quiet_polls_per_check` 10 compare identities about once per second of quiet; 0 turns
        // the check off.
        if (WaitForSingleObject(event_, options_.poll_ms) == WAIT_OBJECT_0) break;
        ++quiet;
        if (!identity_ || options_.quiet_polls_per_check == 0 ||
            quiet % options_.quiet_polls_per_check != 0)
            continue;
        // Comparing `std::optional`s: a path that now fails to resolve gives an empty result,
        // which differs from the stored identity.
        if (current_identity(path_) == identity_) continue;
        cancel_pending_read();
        logging::log(logging::info, fmt::format("ChangeWatcher: {} was renamed, replaced or removed", path_));
        post(FolderChangeKind::Rescan);
        working_ = true;
        return Outcome::Failed;
    }

    DWORD bytes = 0;
    if (!GetOverlappedResult(directory_, &overlapped_, &bytes, FALSE)) {
        post(FolderChangeKind::Rescan);
        working_ = true;
        return Outcome::Failed;
    }
    // Zero bytes means the changes did not fit in the buffer, so the folder is listed again as a
    // whole rather than patched.
    if (bytes == 0) {
        post(FolderChangeKind::Reenumerate);
    } else {
        read_notifications(buffer_.data(), bytes, path_, folder_, old_name_, options_.deliver);
        old_name_.reset();  // a rename's halves never span two buffers
    }
    // The thread reached a working read, so the next failure logs a warning again.
    working_ = true;
    return Outcome::Rearm;
}

void Watcher::run() {
    bool first_handle = true;
    for (;;) {
        if (stopping()) return;
        if (open()) {
            bool armed_once = false;
            for (;;) {
                if (stopping()) return;
                if (!arm()) break;
                // Only the first successful arm on each handle signals. The very first handle
                // wakes `start_watcher_thread`; later handles ask for a rescan, because changes
                // made while unwatched were missed.
                if (!armed_once) {
                    armed_once = true;
                    if (first_handle)
                        ready_.release();
                    else
                        post(FolderChangeKind::Rescan);  // things may have changed meanwhile
                }
                const Outcome outcome = wait_for_changes();
                if (outcome == Outcome::Stopped) return;
                if (outcome == Outcome::Failed) break;
            }
        }
        // Failure: drop this handle and try again later.
        first_handle = false;
        close_handles();
        // Also wakes the starter when the first open failed, so `start_watcher_thread` returns
        // without waiting the full second.
        ready_.release();
        // Logs the first failure, and again after any period of working, but not on each retry of
        // an unbroken failure streak.
        if (working_ || retry_delay_ == first_retry_delay) {
            logging::log(logging::warning,
                         fmt::format("ChangeWatcher: Unable to watch {}; trying again until it is available",
                                     path_));
            retry_delay_ = first_retry_delay;
        }
        working_ = false;
        retry_sleep();
        retry_delay_ = next_retry_delay(retry_delay_);
    }
}

}  // namespace

std::string watched_item_path(std::string_view watched, std::wstring_view name) {
    while (!watched.empty() && watched.back() == '\\') watched.remove_suffix(1);
    std::string out(watched);
    out += '\\';
    out += tlx::to_utf8(name);
    return out;
}

void read_notifications(const void* buffer, std::size_t size, std::string_view watched,
                        std::uint64_t folder, std::optional<std::string>& old_name,
                        const std::function<void(FolderChange)>& deliver) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Offset of `FileName`: three 4-byte fields, so 12. Each entry's header is copied out with
    // `memcpy`, so it is read safely at any offset into the byte buffer.
    constexpr std::size_t header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    std::size_t offset = 0;
    while (offset + header <= size) {
        FILE_NOTIFY_INFORMATION entry;
        std::memcpy(&entry, bytes + offset, header);
        // A name that would reach past the buffer is cut at its end.
        const std::size_t name_bytes = std::min<std::size_t>(entry.FileNameLength, size - offset - header);
        std::wstring name(name_bytes / 2, L'\0');
        std::memcpy(name.data(), bytes + offset + header, name.size() * sizeof(wchar_t));
        std::string item = watched_item_path(watched, name);

        auto send = [&](FolderChangeKind kind, std::optional<std::string> old_path = std::nullopt) {
            deliver(FolderChange{std::move(item), std::move(old_path), folder, kind});
        };
        switch (entry.Action) {
        case FILE_ACTION_ADDED: send(FolderChangeKind::Created); break;
        case FILE_ACTION_REMOVED: send(FolderChangeKind::Deleted); break;
        case FILE_ACTION_MODIFIED: send(FolderChangeKind::Changed); break;
        // The old half of a rename is held until its new half arrives. A new name with no old one
        // is sent with an empty old path.
        case FILE_ACTION_RENAMED_OLD_NAME: old_name = std::move(item); break;
        case FILE_ACTION_RENAMED_NEW_NAME: send(FolderChangeKind::Renamed, std::exchange(old_name, std::nullopt)); break;
        default: break;
        }
        // A zero `NextEntryOffset` marks the last entry.
        if (entry.NextEntryOffset == 0) break;
        offset += entry.NextEntryOffset;
    }
}

void sleep_in_steps(std::uint32_t delay_ms, const std::atomic<bool>& stop,
                    const std::function<void(std::uint32_t)>& step) {
    // Sleeps in 250 ms steps and checks the stop flag before each one, so the total rounds up.
    // Example: 300 ms sleeps at 0 and 250 (500 ms in all); 0 ms does not sleep.
    for (std::uint32_t slept = 0; slept < delay_ms; slept += sleep_step_ms) {
        if (stop.load()) return;
        if (step)
            step(sleep_step_ms);
        else
            Sleep(sleep_step_ms);
    }
}

StopFlag start_watcher_thread(std::string path, std::uint64_t folder, std::uint64_t generation,
                              WatcherOptions options) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto signal = std::make_shared<ReadySignal>();
    const auto started = threads::start_detached(
        "Tallowin folder watcher",
        [signal, path = std::move(path), stop, folder, generation, options = std::move(options)]() mutable {
            // The Watcher is built on the new thread and owns everything it uses; the flag is
            // shared with the caller.
            Watcher(std::move(signal), std::move(path), std::move(stop), folder, generation, std::move(options))
                .run();
        });
    if (!started) return stop;  // the folder keeps its flag and stays unwatched
    std::unique_lock guard(signal->lock);
    // Waits at most one second. The stop flag is returned whether or not the first read was armed
    // by then.
    signal->changed.wait_for(guard, std::chrono::seconds(1), [&] { return signal->done; });
    return stop;
}

}  // namespace shell_folder
