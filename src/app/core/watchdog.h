#pragma once
// The recovery watchdog: a second process of the same executable that the
// running instance starts with "--watchdog <pid> --data-dir <folder>". It
// waits until that instance has ended, however it ended, and then removes
// the appbar registrations its bars left with the shell and gives Explorer's
// taskbar and the windows hidden by virtual desktops back, unless a new
// instance holds the mutex by then. The two processes share only the mutex
// and the recovery files of the data folder. Explorer's taskbar is given
// back whenever it is found hidden, with or without the state file (a run
// whose data folder cannot be written has none): the file only adds the
// appbar state to give back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/instance.h"

namespace watchdog {

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when it is empty or holds a blank, a tab or a quote; a quote inside is
// escaped and the backslashes before a quote (the closing one too) doubled.
std::wstring quote_argument(std::wstring_view argument);
// The watchdog's command line: the program quoted, then "--watchdog", the
// process id, "--data-dir" and the folder.
std::wstring command_line(std::string_view exe_path, std::uint32_t process_id, std::string_view data_folder);

// Starts the watchdog for this process with the data folder in force; a
// failure to start is logged; no executable path, nothing is started.
void start();

// What the watchdog knows of the process it waits for: its image path and
// its creation time (a FILETIME).
struct ProcessIdentity {
    std::string image_path;
    std::uint64_t created = 0;
};
// Whether an opened process is the instance that started this watchdog: the
// same executable, created no later than the watchdog itself. Another
// process that took over a reused id is not.
bool is_own_instance(const ProcessIdentity& opened, const ProcessIdentity& own);
// The identity of an open process handle (with query rights); none when it
// cannot be read.
std::optional<ProcessIdentity> identity_of(void* process);
std::optional<ProcessIdentity> own_identity();

// Waits until the instance with this id has ended. Returns at once when no
// such process can be opened (it is gone already) or when the process is a
// stranger that reuses the id: either way the instance has ended.
void wait_for_instance(std::uint32_t process_id, const ProcessIdentity& own);

// The steps of the watchdog mode, replaceable for tests.
struct Steps {
    std::function<void(std::uint32_t process_id)> wait_for_instance;
    std::function<void(std::uint32_t milliseconds)> sleep;
    std::function<std::optional<app::InstanceMutex>()> take_mutex;
    std::function<bool()> explorer_state_saved;
    // Whether Explorer's taskbar is hidden (with no instance running: left
    // hidden by the one that ended).
    std::function<bool()> explorer_taskbar_hidden;
    std::function<bool()> restore_explorer_taskbar;
    // Removes the registrations of the ended instance's bars from the shell.
    std::function<void()> remove_recorded_appbars;
    // The number of windows still hidden after the recovery.
    std::function<std::size_t(std::uint32_t milliseconds)> recover_hidden_windows;
};
Steps real_steps();

inline constexpr int attempts = 60;

// The watchdog mode: waits for the instance, then 3 seconds, then at most
// 60 attempts one second apart, each while owning the mutex, until
// Explorer's taskbar is back and no window is still hidden (each attempt
// first removes the recorded appbars). A new instance that holds the mutex
// ends it at once.
void run(std::uint32_t process_id, const Steps& steps);
void run(std::uint32_t process_id);

}  // namespace watchdog
