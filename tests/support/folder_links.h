#pragma once
// Links to folders, for the tests of code that must never follow one: a
// junction or symbolic link of Windows where the system makes one, else,
// under Wine (which makes neither), a Unix symbolic link made by a Unix
// program, which Wine shows as a reparse point to a folder.

#include <functional>
#include <optional>
#include <string>

namespace tests {

// A junction at `link` to `target`; false where the system cannot make one.
bool make_junction(const std::string& link, const std::string& target);

// Whether this runs under Wine (which can also start Unix programs).
bool on_wine();
// The Unix path Wine gives a Windows path (of a file that exists, or
// whose folder does); empty elsewhere.
std::string unix_path(const std::string& path);

enum class LinkKind { none, windows, unix_link };
struct MadeLink {
    LinkKind kind = LinkKind::none;
    std::string why_none;  // what was tried, when no link could be made
};
// A link at `link` to `target`, which must hold "keep.txt" (it shows that
// the link leads there). Under Wine a Unix link cannot be removed through
// Windows' calls.
MadeLink link_folder(const std::string& link, const std::string& target);
// Removes the link itself, of either kind.
void drop_link(const std::string& link);

// A link at `link` to the folder `target`: a junction, else a symbolic
// link of Windows, each kept only when `leads_there` finds the target
// through it. None when one was made; else why none could be (nothing is
// left at `link`), for the test to skip with.
std::optional<std::string> make_folder_link(const std::string& link, const std::string& target,
                                            const std::function<bool()>& leads_there);

}  // namespace tests
