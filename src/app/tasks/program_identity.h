#pragma once
// Which program a task window belongs to and what to call it: the program
// key that grouping, the icon-only list and the desktop rules store, the
// display name from the program file's version resource (cached per
// thread for the whole run, failures too), and starting the program again.
//
// Also the task module's environment: the few system facts and actions that
// the tests of the task list replace for their thread (opening a program,
// the Shift keys, the tick count), and the process identity that a window
// handle kept across time is checked against before a command acts on it.
// UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class ApplicationWindow;

namespace shell_bridge {

// ---- the program key ----

// A key from its source text: white space trimmed at both ends, then
// Unicode lower-cased; none when that leaves nothing.
std::optional<std::string> key_from_text(std::string_view source);

// The window's program key: for the frame of a hosted store app its own
// application id, for every other window its process image path, each
// through `key_from_text`.
std::optional<std::string> program_key(ApplicationWindow& window);

// `ShowTaskIconsOnly` is on, or the key is listed in `IconOnlyPrograms`
// (exact text).
bool is_icon_only(const std::optional<std::string>& key);

// ---- the display name ----

// The last path component up to its last dot (the whole component when it
// has no dot or only a leading one); empty when the path ends in a
// separator or is empty.
std::string file_stem(std::string_view path);

// The FileDescription of a version resource (the bytes GetFileVersionInfoW
// gives): the pairs of its translation table in order, then 0409/04B0,
// 0409/04E4 and 0000/04B0; the first value that is not empty once trailing
// NULs and white space at both ends are gone. None when no pair gives one.
std::optional<std::string> description_from_version_info(std::span<const std::uint8_t> info);

// The FileDescription of a file's version resource; none when the file has
// none or it cannot be read.
std::optional<std::string> file_description(std::string_view path);

// `file_description` through the thread's cache, keyed by the lower-cased
// path (failures are kept too): a program file is read once while it is
// among the last `description_cache_limit` files asked for. A run of weeks
// meets far more programs than it shows at once, so the cache keeps only
// that many and drops the oldest first.
inline constexpr std::size_t description_cache_limit = 128;
std::optional<std::string> cached_file_description(std::string_view path);
// How many descriptions the calling thread's cache holds.
std::size_t cached_descriptions();

// The program's name for a window: a hosted store app's window title;
// otherwise the FileDescription of its program file (through
// `cached_file_description`), else the file's stem.
std::string program_display_name(ApplicationWindow& window);

// How many program files the calling thread has read a description from.
std::uint64_t description_reads();

// ---- starting the program again ----

// What starting the window's program again opens: "shell:AppsFolder\" and
// the application id for a hosted store app, else the process image path;
// empty when there is nothing to open.
std::string launch_target(ApplicationWindow& window);

// Opens `launch_target` through the shell; nothing when it is empty. A
// failure is logged by the shell helper.
void launch_program(ApplicationWindow& window);

// ---- process identity ----

// Who owned a window when the program first saw it: the process id and the
// process's creation time (FILETIME ticks; 0 when it could not be read).
struct ProcessIdentity {
    std::uint32_t process_id = 0;
    std::uint64_t created = 0;
    bool operator==(const ProcessIdentity&) const = default;
};

// The identity of the process that owns the window now; none when the
// window is gone.
std::optional<ProcessIdentity> current_identity(void* window_handle);

}  // namespace shell_bridge

namespace task_env {

// The system facts and actions the task list and its buttons use. Tests
// replace parts for their thread; parts left empty keep the system's.
struct Environment {
    // Opens a file or shell path ("open", no arguments); false on failure.
    std::function<bool(std::string_view file)> open;
    // Starts a program with arguments ("open"); false on failure.
    std::function<bool(std::string_view program, std::string_view arguments)> start;
    // Whether a Shift key is held at this moment (left or right).
    std::function<bool()> shift_down;
    // GetTickCount.
    std::function<std::uint32_t()> tick_count;
    // GetMessageTime: when the input being handled was made, on the clock
    // of tick_count (a busy thread handles it later than that).
    std::function<std::uint32_t()> input_time;
};
const Environment& environment();
void set_environment_for_thread(Environment environment);

// The unassigned virtual key 0xE8 pressed and released (SendInput): this
// program had the last input, so the system lets it move the foreground.
void send_unassigned_key();
// Brings another program's window forward in answer to the user: the key
// above, then the window's activation.
void bring_forward(ApplicationWindow& window);

}  // namespace task_env
