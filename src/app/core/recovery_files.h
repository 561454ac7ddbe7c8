#pragma once
// The files a running instance leaves for its recovery: "explorer-taskbar-state"
// (Explorer's appbar state to give back), "hidden-windows" (the journal of
// windows virtual desktops hid) and "registered-appbars" (its bars
// registered with the shell). When the program switches between its
// per-user and its portable data folder, the next start takes them over from
// the folder it no longer uses.

#include <array>
#include <string>
#include <string_view>

#include "shell/appbars/appbar_record.h"

namespace portable {

inline constexpr std::array<std::string_view, 3> recovery_file_names = {"explorer-taskbar-state", "hidden-windows",
                                                                         appbar::record_file_name};

// Moves each recovery file that lies in `other_folder` and not in
// `data_folder` into `data_folder` (made when missing): renamed, else copied
// and the source deleted. A target that exists is never replaced; when both
// folders hold a journal, the other's lines are added to this folder's (each
// once, written through its temporary file) and the other's goes, so that
// this start's recovery shows their windows too (a journal that cannot be
// read, or whose lines are all bad, stays). Logs "Portable: took over {name}
// from {other folder}" or the failure. Nothing happens when `other_folder`
// is no folder or the data folder itself (a link to it).
void take_over_recovery_files_from(const std::string& other_folder, const std::string& data_folder);

// The same from the data folder of the other mode: the per-user folder in
// portable mode, else the portable folder (whatever "--data-dir" says).
void take_over_recovery_files();

}  // namespace portable
