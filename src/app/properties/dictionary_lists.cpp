/*
 * Builds the name lists for the theme and language combo boxes. dictionary_names starts with the
 * default name, then walks the installed asset folder, the data folder and the executable's
 * folder. For each folder, add_dictionary_names takes the stems of "*.xaml" entries, first from
 * the disk listing and then from the asset store. It sorts each batch by the user's locale in
 * add_sorted_names and appends it through add_name, which keeps the first of any names that are
 * equal without ASCII case. merge_theme_list stands apart: it reconciles a combo box's current
 * items with a fresh listing.
 */
#include "app/properties/dictionary_lists.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "base/paths.h"
#include "base/text.h"
#include "xaml/styling/asset_store.h"

namespace properties_window {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The names of the folder's entries; empty when it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder) {
    // The listing also holds subfolders and the "." and ".." entries. dictionary_stem rejects
    // these because they have no ".xaml" ending.
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileExW(tlx::to_wide(paths::join(folder, "*")).c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(tlx::to_utf8(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

}  // namespace

std::optional<std::string> dictionary_stem(std::string_view file_name) {
    const std::size_t slash = file_name.find_last_of("\\/");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const std::size_t dot = file_name.rfind('.');
    // A name that is only a dot and extension, such as ".xaml", gives none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    if (!equal_ignoring_ascii_case(file_name.substr(dot + 1), "xaml")) return std::nullopt;
    return std::string(file_name.substr(0, dot));
}

bool add_name(std::vector<std::string>& list, std::string_view name) {
    for (const std::string& held : list)
        if (equal_ignoring_ascii_case(held, name)) return false;
    list.emplace_back(name);
    return true;
}

void add_sorted_names(std::vector<std::string>& list, std::vector<std::string> names) {
    // Each name's sort key under the user's locale (bytes compared in
    // order), made once per name.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (std::string& name : names) {
        const std::wstring wide = tlx::to_wide(name);
        std::string key;
        // The first call, with no buffer, asks for the key's size in bytes. A failure leaves the
        // key empty, and such a name sorts before all others.
        const int size = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, wide.c_str(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr, 0);
        if (size > 0) {
            key.resize(static_cast<std::size_t>(size));
            if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY, wide.c_str(), static_cast<int>(wide.size()),
                              reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0) != size)
                key.clear();
        }
        keyed.emplace_back(std::move(key), std::move(name));
    }
    // Pairs compare by key bytes first and by name bytes when keys are equal.
    std::sort(keyed.begin(), keyed.end());
    for (const auto& [key, name] : keyed) add_name(list, name);
}

void add_dictionary_names(std::vector<std::string>& list, const std::string& folder_path) {
    for (const std::vector<std::string>& entries : {folder_entries(folder_path), assets::list_folder(folder_path)}) {
        std::vector<std::string> stems;
        for (const std::string& entry : entries)
            if (auto stem = dictionary_stem(entry)) stems.push_back(std::move(*stem));
        add_sorted_names(list, std::move(stems));
    }
}

std::vector<std::string> dictionary_names(std::string_view default_name, std::string_view folder) {
    std::vector<std::string> list{std::string(default_name)};
    const std::string& base = assets::ensure_installed();
    add_dictionary_names(list, paths::join(base, folder));
    add_dictionary_names(list, paths::join(paths::data_folder(), folder));
    const std::string exe = paths::exe_folder().first;
    // Skipped when the executable's folder is the installed base, which was read already.
    if (assets::normalize_path(exe) != assets::normalize_path(base))
        add_dictionary_names(list, paths::join(exe, folder));
    return list;
}

MergedThemes merge_theme_list(const std::vector<std::string>& current, const std::optional<std::string>& selected,
                              const std::vector<std::string>& listed) {
    MergedThemes merged;
    const auto in = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const std::string& name : current)
        if (in(listed, name)) merged.items.push_back(name);
    for (const std::string& name : listed)
        if (!in(merged.items, name)) merged.items.push_back(name);
    // Example: current A,B,C and listed C,D,A give items A,C,D. A selected B is gone, so
    // select_first is set. With no selection it is never set.
    merged.select_first = selected && !in(listed, *selected);
    return merged;
}

}  // namespace properties_window
