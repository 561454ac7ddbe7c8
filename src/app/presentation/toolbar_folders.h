#pragma once
// The folders of the toolbars: known folders by id, the name of a folder
// path, and whether two paths name the same folder.

#include <optional>
#include <string>
#include <string_view>

struct _GUID;

namespace toolbar {

// The path of a known folder (FOLDERID_Desktop, FOLDERID_Links ...); none
// when the system cannot give it.
std::optional<std::string> known_folder_path(const _GUID& folder_id);
// The last part of a path, trailing backslashes ignored: "C:\a\Links\" gives
// "Links".
std::string folder_name_of_path(std::string_view path);
// Whether two paths are equal once trailing backslashes are ignored,
// comparing ASCII letters without regard to case.
bool same_folder_path(std::string_view a, std::string_view b);

}  // namespace toolbar
