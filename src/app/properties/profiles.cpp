// Settings profiles and restore points: file names, the file format,
// listing, saving, loading and the restore points.

#include "app/properties/profiles.h"

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "app/presentation/dictionary.h"
#include "app/toolbars/quick_launch.h"
#include "app/toolbars/toolbar.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/settings_file.h"
#include "settings/store.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/lexical.h"

namespace profiles {

namespace {

using zq_settings::SettingId;

// Upper-case hex digits for the percent escapes in file names.
constexpr std::string_view hex_digits = "0123456789ABCDEF";

// Writes "%" and two hex digits: ':' (0x3A) becomes "%3A".
void append_escaped_byte(std::string& out, unsigned char byte) {
    out += '%';
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0xF];
}

// The characters Windows refuses in file names, plus '%' itself so that unescape_name can read
// every escape back, plus the C0 controls, DEL and the C1 range 128 to 159.
bool is_escaped_character(char32_t c) {
    switch (c) {
        case U'\\': case U'/': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
        case U'%': return true;
        default: return c < 32 || (c >= 127 && c <= 159);
    }
}

// The part after the last slash or backslash, or the whole path when there is none.
std::string file_name_of(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Cuts at the last dot only: "a.b.json" gives "a.b".
std::string stem_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

tlx::Error not_listed(const ProfileEntry& entry) {
    return tlx::fail(fmt::format("{} is no file of the profiles folder", entry.path));
}

// Unlike localized_text, line breaks are not unescaped here.
std::string localized(std::string_view key, std::string_view fallback) {
    const std::optional<std::string> text = resources::find_string(key);
    return text ? *text : std::string(fallback);
}

// The longest path a file may have: MAX_PATH counts the terminating NUL.
constexpr std::size_t longest_path = MAX_PATH - 1;
// A file-name component holds at most 255 UTF-16 units.
constexpr std::size_t longest_file_name = 255;

// Lengths are counted in UTF-16 units, the unit of Windows' limits, not in UTF-8 bytes.
std::size_t utf16_length(std::string_view text) { return tlx::to_wide(text).size(); }

// Two absent values are the same; an absent and a present one differ.
bool same_value(const std::optional<zq_settings::SettingValue>& a, const std::optional<zq_settings::SettingValue>& b) {
    return a == b;
}

}  // namespace

std::string profiles_folder(std::string_view data_folder) { return paths::join(data_folder, "Profiles"); }
std::string automatic_folder(std::string_view data_folder) {
    return paths::join(profiles_folder(data_folder), "Automatic");
}

// Example: "a:b." keeps "a" and "b", escapes ':' and the trailing dot, giving "a%3Ab%2E".
std::string escape_name(std::string_view name) {
    // The trailing run of dots and blanks: Windows drops it from file names.
    std::size_t run_start = name.size();
    while (run_start > 0 && (name[run_start - 1] == '.' || name[run_start - 1] == ' ')) --run_start;

    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t start = i;
        const char32_t c = tlx::decode_utf8(name, i);
        // A malformed UTF-8 sequence is escaped byte by byte, as is every character of the
        // trailing run of dots and blanks.
        const bool escape = start >= run_start || c == tlx::invalid_code_point || is_escaped_character(c);
        if (escape)
            for (std::size_t b = start; b < i; ++b) append_escaped_byte(out, static_cast<unsigned char>(name[b]));
        else
            out.append(name.substr(start, i - start));
    }
    // Only the part before the first dot is tested, so "CON.x" is caught as well as "CON".
    const auto dot = out.find('.');
    if (!out.empty() && paths::is_device_name(std::string_view(out).substr(0, dot))) {
        // Escaping the first byte breaks the device name: "CON" becomes "%43ON".
        const unsigned char first = static_cast<unsigned char>(out[0]);
        out.erase(0, 1);
        std::string escaped;
        append_escaped_byte(escaped, first);
        out.insert(0, escaped);
    }
    return out;
}

// Undoes escape_name; decoded bytes that are not valid UTF-8 keep their valid characters and get
// U+FFFD for each invalid one.
std::string unescape_name(std::string_view stem) {
    std::string bytes = tlx::percent_decode(stem);
    if (tlx::is_valid_utf8(bytes)) return bytes;
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const char32_t c = tlx::decode_utf8(bytes, i);
        tlx::append_utf8(out, c == tlx::invalid_code_point ? U'\uFFFD' : c);
    }
    return out;
}

// The name is trimmed before it is escaped, so "  x " and "x" name the same file.
tlx::Result<std::string> file_path(std::string_view data_folder, std::string_view name) {
    const std::string_view trimmed = xaml::lex::trim(name);
    if (trimmed.empty()) return tlx::fail("The profile needs a name");
    const std::string file_name = escape_name(trimmed) + ".json";
    std::string path = paths::join(profiles_folder(data_folder), file_name);
    // The companion written first is the longest name the save needs.
    if (utf16_length(file_name) + 4 > longest_file_name || utf16_length(path) + 4 > longest_path)
        return tlx::fail("The profile name is too long");
    return path;
}

// A name with no valid path, empty or too long, counts as absent.
bool exists(std::string_view data_folder, std::string_view name) {
    const auto path = file_path(data_folder, name);
    return path.ok() && GetFileAttributesW(tlx::to_wide(*path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Inserts the marker as the first member after the first '{'; a text without a brace comes back
// unchanged, with no marker.
std::string with_marker(std::string_view settings_text) {
    const auto brace = settings_text.find('{');
    if (brace == std::string_view::npos) return std::string(settings_text);
    std::string out(settings_text.substr(0, brace + 1));
    out += fmt::format("\n  \"{}\": 1,", marker_key);
    out.append(settings_text.substr(brace + 1));
    return out;
}

// Written through a companion temporary file; after a failure the companion is deleted and the
// write's error returned.
tlx::Result<void> write_file(const std::string& path, std::string_view bytes) {
    const std::string companion = zq_settings::companion_path(path, "json.tmp");
    if (auto written = files::write_through_temporary(path, companion, bytes); !written.ok()) {
        DeleteFileW(tlx::to_wide(companion).c_str());
        return written.error();
    }
    return {};
}

// Profiles carry the marker; restore points, written by save_restore_point, do not.
tlx::Result<void> save(std::string_view data_folder, std::string_view name) {
    const auto path = file_path(data_folder, name);
    if (!path.ok()) return path.error();
    if (auto written = write_file(*path, with_marker(zq_settings::get().to_json())); !written.ok())
        return written.error();
    logging::log(logging::info, fmt::format("Profiles: Saved {}", *path));
    return {};
}

// The strict parse checks that the text is JSON and looks for the marker; the lenient one then
// reads the settings and notes the ones it skipped.
tlx::Result<ParsedProfile> read(std::string_view bytes) {
    const std::string_view text = tlx::without_bom(bytes);
    auto parsed = zq_settings::parse_json_text(text);
    if (!parsed.ok()) return parsed.error();
    ParsedProfile profile;
    // The marker counts only at the top level of an object.
    profile.has_marker = parsed->is_object() && parsed->contains(std::string(marker_key));
    auto lenient = zq_settings::Settings::from_json_text_lenient(text);
    if (!lenient.ok()) return lenient.error();
    profile.settings = std::move(lenient->settings);
    profile.ignored = std::move(lenient->messages);
    return profile;
}

// Language and Theme must be plain dictionary file names; the two folder paths must be empty or,
// with environment variables expanded, a usable folder. A value that is no string is refused and
// shown as "". Any other setting passes.
std::optional<std::string> refused_value(SettingId id, const zq_settings::SettingValue& value) {
    const auto* text = std::get_if<std::string>(&value.payload());
    switch (id) {
        case SettingId::Language:
        case SettingId::Theme:
            if (text && dictionary::is_plain_file_name(*text)) return std::nullopt;
            return fmt::format("{}: \"{}\" is no dictionary name", zq_settings::setting_name(id), text ? *text : "");
        case SettingId::QuickLaunchPath:
        case SettingId::FolderToolbarPath:
            if (text && (text->empty() || quick_launch::usable_folder(toolbar::expand_environment(*text))))
                return std::nullopt;
            return fmt::format("{}: \"{}\" is no local folder", zq_settings::setting_name(id), text ? *text : "");
        default: return std::nullopt;
    }
}

// The settings a plain profile load leaves as they are: tray icon choices and order, Quick Launch
// order, icon-only programs, desktop rules and the last tab.
bool kept_when_loading_a_profile(SettingId id) {
    switch (id) {
        case SettingId::NotifyIconBehaviors:
        case SettingId::NotifyIconOrder:
        case SettingId::QuickLaunchOrder:
        case SettingId::IconOnlyPrograms:
        case SettingId::DesktopRules:
        case SettingId::PropertiesLastTab: return true;
        default: return false;
    }
}

// The entry's parent folder must be the folder its kind lists (ASCII case ignored), and its name a
// plain file name, so a path to anywhere else is refused.
bool is_listed_file(std::string_view data_folder, const ProfileEntry& entry) {
    const std::string folder = entry.automatic ? automatic_folder(data_folder) : profiles_folder(data_folder);
    return tlx::ascii_lower(files::parent_folder(entry.path)) == tlx::ascii_lower(folder) &&
           paths::is_plain_file_name(file_name_of(entry.path));
}

tlx::Result<void> load(std::string_view data_folder, const ProfileEntry& entry, bool every_setting) {
    if (!is_listed_file(data_folder, entry)) return not_listed(entry);
    // Files larger than the settings' own limit are not read.
    auto bytes = files::read_all(entry.path, zq_settings::max_file_bytes);
    if (!bytes.ok()) return bytes.error();
    auto parsed = read(*bytes);
    if (!parsed.ok()) return parsed.error();
    // Skipped settings are logged one by one, and the load goes on with the rest.
    for (const std::string& message : parsed->ignored)
        logging::log(logging::warning, fmt::format("Profiles: Ignored a setting in {}: {}", entry.name, message));

    zq_settings::SettingsEdit edit;
    for (std::size_t i = 0; i < zq_settings::setting_count; ++i) {
        const SettingId id = zq_settings::setting_id(i);
        if (!every_setting && kept_when_loading_a_profile(id)) continue;
        std::optional<zq_settings::SettingValue> value = parsed->settings.get_value(id);
        // Lists count as changed whenever they are set: only what differs
        // is set, so that the bar hears of what changed alone.
        if (!value || *value == edit.settings().get_value(id)) continue;
        // A refused value is logged and skipped; the other settings still load.
        if (const auto refused = refused_value(id, *value)) {
            logging::log(logging::warning, fmt::format("Profiles: Ignored a setting in {}: {}", entry.name, *refused));
            continue;
        }
        edit.set_value(id, std::move(*value));
    }
    // A profile is never loaded without a way back; a load that changes
    // nothing keeps the way back from the one before.
    if (!edit.changes().empty()) {
        // When the restore point cannot be written, nothing is loaded.
        if (auto kept = save_restore_point(data_folder, before_loading); !kept.ok()) return kept.error();
        zq_settings::update(std::move(edit));
    }
    // Logged also for a load that changed nothing.
    logging::log(logging::info, fmt::format("Profiles: Loaded {}{}", entry.name, every_setting ? " (every setting)" : ""));
    return {};
}

tlx::Result<void> delete_file(std::string_view data_folder, const ProfileEntry& entry) {
    if (!is_listed_file(data_folder, entry)) return not_listed(entry);
    // On failure the error is the system's last error.
    if (!DeleteFileW(tlx::to_wide(entry.path).c_str())) return files::last_error();
    return {};
}

// The .json files of the folder, newest first by last write time; a missing or unreadable folder
// gives an empty list.
std::vector<std::pair<std::uint64_t, std::string>> list(const std::string& folder) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = tlx::to_wide(paths::join(folder, "*"));
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        // Folders, reparse points and devices are skipped.
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
            continue;
        const std::string name = tlx::to_utf8_until_nul(found.cFileName, MAX_PATH);
        // Only a name that stays a file of this folder: a share or another
        // system may list "..\x.json", "a\b.json" or "CON.json".
        if (!paths::is_plain_file_name(name)) continue;
        const auto dot = name.rfind('.');
        // The extension is compared with ASCII case ignored; a name with no dot, or only ".json",
        // is skipped.
        if (dot == std::string::npos || dot == 0 || tlx::ascii_lower(name.substr(dot + 1)) != "json") continue;
        // The two halves of the FILETIME make one 64-bit count for the sort.
        const std::uint64_t time =
            (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) | found.ftLastWriteTime.dwLowDateTime;
        out.emplace_back(time, paths::join(folder, name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // The sort is stable, so files with the same time keep the order they were found in.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return out;
}

// A path ending in a slash has no file name and gives none.
std::optional<ProfileEntry> user_entry(std::string_view path) {
    const std::string file_name = file_name_of(path);
    if (file_name.empty()) return std::nullopt;
    return ProfileEntry{unescape_name(stem_of(file_name)), std::string(path), false};
}

// Any stem other than before_reset is read as before_loading: both the file name and the display
// name.
RestorePointName restore_point_name(std::string_view stem) {
    if (stem == before_reset) return {std::string(before_reset), localized("profile_before_reset", "Before reset")};
    return {std::string(before_loading), localized("profile_before_loading", "Before loading a profile")};
}

std::vector<ProfileEntry> entries(std::string_view data_folder) {
    std::vector<ProfileEntry> out;
    for (const auto& [time, path] : list(profiles_folder(data_folder)))
        if (auto entry = user_entry(path)) out.push_back(std::move(*entry));
    // The format gets the restore point's display name as "{0}".
    const std::string automatic = localized("profile_automatic", "{0} (automatic)");
    for (const auto& [time, path] : list(automatic_folder(data_folder))) {
        const RestorePointName name = restore_point_name(stem_of(file_name_of(path)));
        out.push_back({binding::format_composite(automatic, {xaml::Value::string(name.display)}), path, true});
    }
    return out;
}

// Each kind has one file, so a new restore point of a kind is written over the one before; its
// contents are the current settings, without the marker.
tlx::Result<void> save_restore_point(std::string_view data_folder, std::string_view kind) {
    const RestorePointName name = restore_point_name(kind);
    const std::string path = paths::join(automatic_folder(data_folder), name.file + ".json");
    if (auto written = write_file(path, zq_settings::get().to_json()); !written.ok())
        return tlx::fail(fmt::format("\"{}\": {}", name.display, written.error().message), written.error().code);
    return {};
}

// True only for a user profile in the profiles folder, read and parsed, with no marker, whose
// tray, Quick Launch order, desktop rules or icon-only lists differ from the current settings; any
// read or parse failure gives false.
bool is_old_restore_point(std::string_view data_folder, const ProfileEntry& entry) {
    if (entry.automatic) return false;
    const std::string folder = files::parent_folder(entry.path);
    if (tlx::ascii_lower(folder) != tlx::ascii_lower(profiles_folder(data_folder))) return false;
    auto bytes = files::read_all(entry.path, zq_settings::max_file_bytes);
    if (!bytes.ok()) return false;
    auto parsed = read(*bytes);
    if (!parsed.ok() || parsed->has_marker) return false;
    const zq_settings::Settings current = zq_settings::get();
    for (const SettingId id : {SettingId::NotifyIconBehaviors, SettingId::NotifyIconOrder, SettingId::QuickLaunchOrder,
                               SettingId::DesktopRules, SettingId::IconOnlyPrograms})
        if (!same_value(parsed->settings.get_value(id), current.get_value(id))) return true;
    return false;
}

}  // namespace profiles
