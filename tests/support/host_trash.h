#pragma once
// The host's trash, for tests that recycle files. Under Wine a file sent to
// the Recycle Bin (unpinning a shortcut, SHFileOperationW with
// FOF_ALLOWUNDO) lands in the Unix user's trash folder ($XDG_DATA_HOME/Trash,
// else ~/.local/share/Trash): the file as files/<name> and
// info/<name>.trashinfo, whose "Path=" line holds the Unix path it came
// from. Wine's Recycle Bin deletes no single item from there, so the
// program's own purge leaves it, and every run of such a test would leave
// the developer's trash fuller. A test notes the trash before it recycles
// and takes its own entries back out afterwards. On Windows nothing is
// done: the program's purge works there.

#include <cstddef>
#include <string>
#include <vector>

namespace tests {

class HostTrash {
public:
    // Notes the entries the trash holds now: only later ones are taken back.
    HostTrash();

    // The trash folder as a Windows path (the Unix folder through Z:);
    // empty outside Wine or when the environment names no home.
    const std::string& folder() const { return folder_; }

    struct TakenBack {
        std::size_t removed = 0;  // entries removed, their file and their info file
        std::string failure;      // the entries that had to stay and why; empty when none
    };
    // Removes the entries made since this object was whose "Path=" is
    // exactly the Unix path of one of `recycled`, the Windows paths of files
    // the test itself recycled: the item under files/ (only a plain file:
    // never a folder, never a link or what it leads to), then its info
    // file. Every other entry stays. Nothing is done outside Wine.
    TakenBack take_back(const std::vector<std::string>& recycled) const;

private:
    std::string folder_;
    std::vector<std::string> before_;  // info file names, sorted
};

}  // namespace tests
