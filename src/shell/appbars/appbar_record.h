#pragma once
// The record of the appbars a run registered with the shell: the file
// "registered-appbars" in the data folder names each bar window while it is
// registered, and goes with the last unregistration. A run that is killed
// leaves it behind, and the shell keeps the registrations of its dead
// windows (each later bar on that edge is placed one bar further in): the
// watchdog and the next start remove them from the shell by the record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

typedef struct HWND__* HWND;

namespace appbar {

inline constexpr std::string_view record_file_name = "registered-appbars";
// More is no record of this program's (a run has a bar per screen).
inline constexpr std::uint64_t record_max_bytes = 64 * 1024;

// The record's text: one window handle a line, "0x" and lower-case
// hexadecimal digits, each line ended by CR LF.
std::string record_text(const std::vector<HWND>& windows);
// The handles of a record's text; lines that are no such handle are passed
// over, a handle named twice counts once.
std::vector<HWND> parse_record(std::string_view text);

// Writes the record (the file goes when no window is left).
tlx::Result<void> write_record(const std::string& path, const std::vector<HWND>& windows);

// What the removal did.
struct RecordRemoval {
    // Registrations of gone windows removed from the shell.
    std::size_t removed = 0;
    // Handles that name a window again (the run still lives, or the handle
    // went to another window): left alone.
    std::size_t live = 0;
};
// Removes from the shell (ABM_REMOVE) the registration of every window the
// record names that is no window any more, then deletes the record. Only
// for the holder of the instance mutex: no run is writing it then. A
// missing record does nothing; one that cannot be read is left.
RecordRemoval remove_recorded_registrations(const std::string& path);

}  // namespace appbar
