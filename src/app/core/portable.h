#pragma once
// Portable mode: the program keeps its data either in the per-user folder
// ("Tallowin" in LocalAppData) or in "Tallowin Data" beside its executable.
// `set_portable` copies the data of the one into the other (replacing what
// was there, which is kept beside it as "<name> (replaced <time>)") and
// writes or leaves out the marker "portable-off.txt" so that the next start
// uses the other folder. What is copied is the folder in use, which is not
// the per-user or portable folder when "--data-dir" named another one (as
// `scripts/run.sh` and Restart run the program). A switch that fails is
// undone completely: both folders are as they were. The running instance's
// settings are saved into the new folder from then on; its other files stay
// where they are until the caller restarts the program on the new folder
// (`target_folder`).

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace portable {

inline constexpr std::string_view marker_name = "portable-off.txt";
inline constexpr std::string_view write_test_name = "Tallowin write test.tmp";
inline constexpr std::string_view snapshot_note_name = "Tallowin snapshot.txt";

// The folders a switch works on.
struct Folders {
    std::string exe_folder;
    std::string per_user;
    std::string portable;
    // The data folder in use, copied by the switch; empty: the one the
    // portable rule picks (the per-user folder when switching on, the
    // portable one when switching off).
    std::string in_use = {};
};
// The running executable's folders and the data folder of this run.
Folders process_folders();
// The folder a switch copies into, and the next start must use.
std::string target_folder(const Folders& folders, bool on);

// Switches portable mode on or off for the running executable; none on
// success, else the error text (the caller shows it).
std::optional<std::string> set_portable(bool on);
// The same for the given folders.
std::optional<std::string> set_portable_in(const Folders& folders, bool on);

// What replacing a folder did, so that it can be undone.
struct Replacement {
    std::string from;
    std::string to;
    // Where the earlier contents of `to` went; empty when there were none.
    std::string snapshot;
    bool logs_moved = false;
    bool note_written = false;
};
// Replaces the folder `to` with a copy of the data in `from` (the current
// settings as "settings.json"); what `to` held is kept as the snapshot
// folder, its "Logs" moved into the new `to`. The error text otherwise, with
// nothing changed.
tlx::Result<Replacement> replace_data_folder(const std::string& from, const std::string& to);
// `replace_data_folder` without the record of what it did.
std::optional<std::string> copy_data_folder(const std::string& from, const std::string& to);
// Puts back what a replacement changed: the logs go back into the snapshot,
// the new copy goes and the snapshot takes its name again (or, without one,
// the copy just goes). The first error otherwise.
std::optional<std::string> undo_replacement(const Replacement& replacement);

// Copies the files and folders of `from` into `to` (made when missing),
// leaving out links, names ending in ".tmp" and, at the top level, the
// files that belong to one folder ("Logs", "settings.json",
// "hidden-windows", "portable-off.txt", "explorer-taskbar-state",
// "registered-appbars", in any case). A missing `from` at the top level counts as empty. The first error.
std::optional<std::string> copy_folder_tree(const std::string& from, const std::string& to, bool top_level);

// Deletes a folder with everything in it, links not followed: a link inside
// it is removed itself and what it points at stays. A missing folder is
// fine.
tlx::Result<void> delete_tree(const std::string& path);

// The absolute path with its longest existing leading part resolved on
// disk, "/" as "\", lower case, without a "\\?\" start or trailing
// backslashes: two names of one folder compare equal.
std::string comparable_path(const std::string& path);

// The snapshot folder's name for a target at the given local time:
// "<target> (replaced 2024-03-05 08.15.02)".
std::string snapshot_path(const std::string& target, int year, int month, int day, int hour, int minute, int second);

tlx::Result<void> write_snapshot_note(const std::string& path);
tlx::Result<void> move_logs_folder(const std::string& from, const std::string& to);
// Renames `earlier` back to `target` (a failure of that is not reported)
// and answers "<target>: <error>".
std::string rename_with_context(const std::string& earlier, const std::string& target, const std::string& error);

// The marker's text.
std::string marker_text();
std::string snapshot_note_text();

}  // namespace portable
