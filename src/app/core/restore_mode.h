#pragma once
// "--restore-explorer": gives Explorer's taskbar and the hidden windows back
// by hand, after the program ended without doing so itself, from the
// recovery files of the data folder and those it takes over from the other
// one (Explorer's taskbar is shown whether or not its state was saved), and
// removes the appbar registrations the run's bars left. It acts only while
// no instance runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/core/instance.h"

namespace restore_mode {

inline constexpr std::string_view running_text =
    "Tallowix is running. Exit it first; it gives Explorer's taskbar and any hidden windows back when it exits.";

// The steps of the mode, replaceable for tests.
struct Steps {
    std::function<std::optional<app::InstanceMutex>()> take_mutex;
    // Tells the user that an instance runs (and returns when the box closes).
    std::function<void()> show_running_message;
    // Takes the recovery files of the other data folder over (an instance
    // that switched folders and then died left them there).
    std::function<void()> take_over_recovery_files;
    // Removes the registrations a killed run's bars left with the shell.
    std::function<void()> remove_recorded_appbars;
    std::function<bool()> restore_explorer_taskbar;
    // The number of windows still hidden after the recovery.
    std::function<std::size_t(std::uint32_t milliseconds)> recover_hidden_windows;
};
Steps real_steps();

// The exit code: 1 while an instance runs (after the message), 2 when
// Explorer's taskbar could not be given back or windows are still hidden,
// else 0.
int run(const Steps& steps);

}  // namespace restore_mode
