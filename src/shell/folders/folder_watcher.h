#pragma once
// The watcher of one shell folder's directory: a background thread "Tallowin
// folder watcher" that waits for changes with overlapped ReadDirectoryChangesW
// and hands each one on as a FolderChange (by default posted to the
// user-interface thread for ShellFolder::apply_change). It notices when the
// directory at its path is replaced, renamed or removed, and when the watch
// breaks; it then asks for a rescan and opens the path again after 1, 2, 4,
// 8, 16 and then every 30 seconds until it is stopped.
//
// The thread shares only its stop flag with the folder. Setting the flag ends
// it within one wait (500 ms; a pending read is cancelled and waited for) or
// one 250-ms step of a retry sleep.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell_folder {

enum class FolderChangeKind : std::uint8_t {
    Reenumerate = 0,  // the system's change list overflowed
    Rescan = 1,       // the watch broke, was armed again, or the directory was replaced
    Changed = 2,
    Created = 3,
    Deleted = 4,
    Renamed = 5,
};

struct FolderChange {
    std::string item_path;  // empty for Reenumerate and Rescan
    std::optional<std::string> old_item_path;  // only for Renamed
    std::uint64_t folder = 0;  // the identity of the folder that started the watcher
    FolderChangeKind kind = FolderChangeKind::Rescan;
    // The generation the folder gave the watcher: a folder takes changes
    // only from the watcher it runs now, never from one it stopped.
    std::uint64_t watcher = 0;

    bool operator==(const FolderChange&) const = default;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

struct WatcherOptions {
    // How long one wait for a change lasts before the stop flag is tested.
    std::uint32_t poll_ms = 500;
    // After this many quiet waits the path is checked to still name the
    // watched directory.
    std::uint32_t quiet_polls_per_check = 4;
    // Sleeps between two open attempts; empty: `sleep_in_steps` of 250 ms.
    std::function<void(std::uint32_t delay_ms, const std::atomic<bool>& stop)> retry_sleep;
    // Receives each change on the watcher thread; empty: posts it to the
    // user-interface thread, where ShellFolder::apply_change applies it.
    std::function<void(FolderChange change)> deliver;
};

// Starts a watcher thread for the directory and waits at most 1 second until
// its first read is armed (not at all when the thread fails before that).
// Its changes name the folder and the generation. Returns its stop flag,
// also when the thread could not be started (nothing is reported then and
// the flag stops nothing).
StopFlag start_watcher_thread(std::string path, std::uint64_t folder, std::uint64_t generation,
                              WatcherOptions options);

// The item path of a name reported in the watched directory: the path
// without its trailing backslashes, a backslash, the name (unpaired
// surrogates become U+FFFD).
std::string watched_item_path(std::string_view watched, std::wstring_view name);

// Walks one completed buffer of FILE_NOTIFY_INFORMATION entries and delivers
// a change for each one that names an action. An old name of a rename is
// kept in `old_name` until the new name arrives.
void read_notifications(const void* buffer, std::size_t size, std::string_view watched,
                        std::uint64_t folder, std::optional<std::string>& old_name,
                        const std::function<void(FolderChange)>& deliver);

// Sleeps `delay_ms` in steps of 250 ms, leaving as soon as `stop` is seen
// set before a step. `step` sleeps one step (Sleep(250) when empty).
void sleep_in_steps(std::uint32_t delay_ms, const std::atomic<bool>& stop,
                    const std::function<void(std::uint32_t step_ms)>& step = {});

// The next delay between two open attempts: doubled, at most 30 seconds.
inline std::uint32_t next_retry_delay(std::uint32_t delay_ms) {
    return delay_ms >= 15000 ? 30000 : delay_ms * 2;
}

}  // namespace shell_folder
