// Which Recycle Bin item is a given file: plain text comparison, apart from
// the shell code that reads the items (recycle_bin.cpp).

#include "app/selftest/recycle_bin.h"
#include "app/toolbars/quick_launch.h"

namespace recycle_bin {

bool is_item_from(std::string_view item_folder, std::string_view item_name, std::string_view folder,
                  std::string_view file_name) {
    if (item_folder.empty() || folder.empty() || item_name.empty() || file_name.empty()) return false;
    if (quick_launch::normalize_folder_path(item_folder) != quick_launch::normalize_folder_path(folder)) return false;
    const std::string shown = quick_launch::lower(item_name);
    if (shown == quick_launch::lower(file_name)) return true;
    // Explorer shows some kinds (shortcuts among them) without the extension.
    const auto dot = file_name.find_last_of('.');
    return dot != std::string_view::npos && dot > 0 && shown == quick_launch::lower(file_name.substr(0, dot));
}

}  // namespace recycle_bin
