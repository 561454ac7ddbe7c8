#pragma once
// Choosing a folder with the system's folder dialog (IFileOpenDialog with
// folders only, file-system folders only): the Quick Launch folder of the
// properties window and the bar's New Toolbar command.

#include <optional>
#include <string>
#include <string_view>

typedef struct HWND__* HWND;

namespace folder_picker {

// The folder chosen, or none when the dialog could not be shown, was
// cancelled or gave no file-system path. An empty title leaves the system's;
// the start folder (environment variables expanded) is used when the shell
// can parse it, else the dialog opens where the system places it.
std::optional<std::string> pick_folder(HWND owner, std::string_view title, std::string_view start_folder);

}  // namespace folder_picker
