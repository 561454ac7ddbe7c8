// The folder toolbar's converter: what the toolbar menu and the folder
// toolbar's button show of the `FolderToolbarPath` setting.

#include <windows.h>
#include <shlobj.h>

#include "app/presentation/converters_internal.h"
#include "app/presentation/toolbar_folders.h"

namespace converters {

namespace {

using xaml::Value;

// Whether the path names the known folder. An empty path names no folder,
// and a known folder the system cannot give matches no path.
bool names_folder(std::string_view path, const std::optional<std::string>& folder) {
    return folder && !path.empty() && toolbar::same_folder_path(path, *folder);
}

Value shown_or_collapsed(bool shown) { return Value::enumeration(xaml::EnumType::Visibility, shown ? 0 : 2); }

}  // namespace

std::optional<std::string> read_known_folder(KnownFolder folder) {
    return toolbar::known_folder_path(folder == KnownFolder::Desktop ? FOLDERID_Desktop : FOLDERID_Links);
}

Value folder_toolbar(const Value& value, const Value& parameter) {
    const std::string* which = parameter.as_string();
    if (!which) return Value();
    const std::string* text = value.as_string();
    const std::string_view path = text ? std::string_view(*text) : std::string_view();
    const bool desktop = names_folder(path, known_folder(KnownFolder::Desktop));
    const bool links = names_folder(path, known_folder(KnownFolder::Links));
    const bool other = !path.empty() && !desktop && !links;

    if (*which == "Label") return Value::string(toolbar::folder_name_of_path(path) + " \xC2\xBB");
    if (*which == "Links") return Value::boolean(links);
    if (*which == "Desktop") return Value::boolean(desktop);
    if (*which == "Other") return Value::boolean(other);
    if (*which == "OtherName") {
        // A menu header: a single underscore would mark an access key.
        std::string name;
        for (const char c : toolbar::folder_name_of_path(path)) {
            name += c;
            if (c == '_') name += '_';
        }
        return Value::string(name);
    }
    if (*which == "Visibility") return shown_or_collapsed(!path.empty());
    if (*which == "OtherVisibility") return shown_or_collapsed(other);
    return Value();
}

}  // namespace converters
