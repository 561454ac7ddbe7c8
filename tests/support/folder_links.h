#pragma once
// Links to folders for the tests that check that a deletion never follows
// one: a junction, or a symbolic link where junctions cannot be made.

#include <functional>
#include <optional>
#include <string>

namespace tests {

// A junction at `link` to the folder `target`; false where the system
// cannot make one (nothing is left at `link` then).
bool make_junction(const std::string& link, const std::string& target);

// A link at `link` to the folder `target`: a junction, else a symbolic
// link, each kept only when `leads_there` finds the target through it.
// None when one was made; else why none could be (nothing is left at
// `link`), for the test to skip with.
std::optional<std::string> make_folder_link(const std::string& link, const std::string& target,
                                            const std::function<bool()>& leads_there);

}  // namespace tests
