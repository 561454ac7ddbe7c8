#pragma once
// Taking a file of the self-tests' own back out of the Recycle Bin for good.
// Unpinning sends a shortcut there (that is what it does for users); a
// scenario that unpinned its own shortcut removes exactly that item again,
// found by where it was deleted from, so the user's Recycle Bin ends as it
// began.
//
// UI thread (COM initialised on it).

#include <cstddef>
#include <string>
#include <string_view>

namespace recycle_bin {

// Whether a Recycle Bin item, known by the folder it was deleted from and
// the name the bin shows, is the file `file_name` deleted from `folder`.
// Folders compare as Quick Launch folders do (letter case and trailing
// backslashes aside), never one inside the other or two whose names only
// begin alike; the name may be shown without its extension.
bool is_item_from(std::string_view item_folder, std::string_view item_name, std::string_view folder,
                  std::string_view file_name);

// The items of the Recycle Bin that are the file at `original_path`, deleted
// from there; 0 when the bin cannot be read.
std::size_t count_items(std::string_view original_path);

struct PurgeResult {
    std::size_t found = 0;    // items that were the file
    std::size_t deleted = 0;  // of them, the ones gone from the bin afterwards
    std::string failure;      // the calls that failed, for the log; empty when all went
};
// Deletes for good every item of the Recycle Bin that is the file at
// `original_path` (the same file recycled earlier from the same folder
// included: the bin cannot tell them apart everywhere), without any question
// or progress shown; nothing else in the bin is touched.
PurgeResult purge(std::string_view original_path);

}  // namespace recycle_bin
