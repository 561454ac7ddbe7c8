#pragma once
// The theme and language lists of the properties window: the program's own
// dictionaries joined with the "*.xaml" files a user puts in a "Themes" or
// "Languages" folder next to the executable or in the data folder, each
// name once (letters A to Z compared without case, the first one met
// kept). A folder's names are taken in the user's order of letters (so
// "català" stands before "Deutsch"), whatever order the file system lists
// them in.
//
// While the window is open the data folder's themes are looked at again
// once a second: `merge_theme_list` keeps the combo box's order, adds what
// is new at the end and falls back to the first entry when the selected
// theme is gone.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace properties_window {

// The name a file in a dictionary folder gives: its stem when it ends in
// ".xaml" (any case) after at least one other character; none otherwise.
std::optional<std::string> dictionary_stem(std::string_view file_name);

// Appends the name unless the list holds it already (A to Z without case);
// whether it was added.
bool add_name(std::vector<std::string>& list, std::string_view name);

// Appends the names in the user's order of letters (the sort keys of
// LCMapStringEx with the user's locale; names of equal keys in the order of
// their UTF-8 bytes), each unless the list holds it already (`add_name`).
void add_sorted_names(std::vector<std::string>& list, std::vector<std::string> names);

// Appends the names of the dictionaries in the folder: its files, then the
// program's own dictionaries of that folder, each in the user's order.
// A folder that cannot be read adds nothing.
void add_dictionary_names(std::vector<std::string>& list, const std::string& folder_path);

// The default name, then the dictionaries of the folder ("Themes",
// "Languages") next to the executable and in the data folder.
std::vector<std::string> dictionary_names(std::string_view default_name, std::string_view folder);

struct MergedThemes {
    std::vector<std::string> items;
    // The selected theme is gone: select the first entry.
    bool select_first = false;
};
// The combo box's items after the folder changed: the current ones still
// listed, in their order, then the new ones in the listing's order.
MergedThemes merge_theme_list(const std::vector<std::string>& current, const std::optional<std::string>& selected,
                              const std::vector<std::string>& listed);

}  // namespace properties_window
