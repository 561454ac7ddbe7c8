#pragma once
// Settings profiles and restore points.
//
// A profile is a named copy of the settings in the folder "Profiles" of the
// data folder: the settings file's text with the marker key
// "TallowinProfile" put in first. Before the settings are replaced wholesale
// (a profile loaded, everything reset) the current settings are written as a
// restore point into "Profiles\Automatic" ("before_loading.json",
// "before_reset.json"), so that the step can be undone. A step that changes
// no setting writes none: the way back from the step before stays.
//
// Profile names become file names: characters Windows refuses, a trailing
// run of dots and blanks and the device names (CON, CONIN$, COM1, COM¹...)
// are escaped as "%XX", and a name whose file would not fit in MAX_PATH is
// refused. Files are replaced only by renaming a completely written
// "json.tmp" companion.
//
// Every function takes the data folder, so that tests work in one of their
// own; the window passes `paths::data_folder()`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "settings/record.h"

namespace profiles {

// One selectable profile or restore point.
struct ProfileEntry {
    std::string name;  // shown in the profiles list
    std::string path;  // the file
    bool automatic = false;

    bool operator==(const ProfileEntry&) const = default;
};

// What reading a profile file gives.
struct ParsedProfile {
    zq_settings::Settings settings;    // on top of the defaults
    std::vector<std::string> ignored;  // one message per setting that could not be read
    bool has_marker = false;
};

inline constexpr std::string_view marker_key = "TallowinProfile";
inline constexpr std::string_view before_reset = "before_reset";
inline constexpr std::string_view before_loading = "before_loading";

// "Profiles" and "Profiles\Automatic" of the data folder.
std::string profiles_folder(std::string_view data_folder);
std::string automatic_folder(std::string_view data_folder);

// The file name (without ".json") of a trimmed, non-empty profile name.
std::string escape_name(std::string_view name);
// The profile name of a file name without its extension: "%XX" undone,
// invalid UTF-8 as U+FFFD.
std::string unescape_name(std::string_view stem);

// The file of a profile name: "Profiles\<escaped>.json". The error "The
// profile needs a name" for a name that is empty after trimming, and "The
// profile name is too long" when the file or its companion would not fit in
// MAX_PATH.
tlx::Result<std::string> file_path(std::string_view data_folder, std::string_view name);
// The name has a file and something exists there.
bool exists(std::string_view data_folder, std::string_view name);

// The settings text with the marker line put in after its first "{".
std::string with_marker(std::string_view settings_text);

// Writes through the "json.tmp" companion and a rename over the file,
// waiting for a program that has the file open (`files::write_through_temporary`);
// the parent folders are made. The system's error text otherwise, and no
// companion is left.
tlx::Result<void> write_file(const std::string& path, std::string_view bytes);

// Saves the current settings as the named profile ("Profiles: Saved {path}").
tlx::Result<void> save(std::string_view data_folder, std::string_view name);

// Reads a profile file's bytes (a byte-order mark is skipped).
tlx::Result<ParsedProfile> read(std::string_view bytes);

// Why a value that a profile sets would be refused, or none when it may be
// taken: Language and Theme must be plain dictionary names, QuickLaunchPath
// and FolderToolbarPath local folders named in full (no network, device or
// verbatim path) or empty. Other settings are never refused here.
std::optional<std::string> refused_value(zq_settings::SettingId id, const zq_settings::SettingValue& value);

// The settings a profile leaves alone unless every setting is loaded.
bool kept_when_loading_a_profile(zq_settings::SettingId id);

// Loads the entry's file (none beyond `zq_settings::max_file_bytes`, and
// only a listed one: `is_listed_file`): when it changes any setting, the restore point
// "before_loading" is written first (its failure is the error and nothing
// changes), then each setting is taken (all of them with `every_setting`);
// a refused value keeps the current one and is logged.
tlx::Result<void> load(std::string_view data_folder, const ProfileEntry& entry, bool every_setting);

// Removes the entry's file.
tlx::Result<void> delete_file(std::string_view data_folder, const ProfileEntry& entry);

// Whether the entry's file lies directly in its folder ("Profiles", or
// "Profiles\Automatic" for a restore point) under a plain file name: load
// and delete touch nothing else.
bool is_listed_file(std::string_view data_folder, const ProfileEntry& entry);

// The "*.json" plain files of a folder with their last-write times
// (FILETIME), newest first; an unreadable folder lists as empty. A name
// that would not stay a file of the folder (a separator, a colon, "..", a
// device name: `paths::is_plain_file_name`) is not listed.
std::vector<std::pair<std::uint64_t, std::string>> list(const std::string& folder);

// The entry of a profile file (name decoded from the file name); none when
// the path has no file name.
std::optional<ProfileEntry> user_entry(std::string_view path);

// A restore point's file name (without extension) and its display text
// ("Before reset", "Before loading a profile"), for a kind or a listed stem:
// anything but "before_reset" is "before_loading".
struct RestorePointName {
    std::string file;
    std::string display;
};
RestorePointName restore_point_name(std::string_view stem);

// The profiles, newest first, then the restore points shown as
// "{display} (automatic)".
std::vector<ProfileEntry> entries(std::string_view data_folder);

// Writes the current settings as a restore point of the kind. The error is
// "\"{display}\": {system text}".
tlx::Result<void> save_restore_point(std::string_view data_folder, std::string_view kind);

// Whether a profile without marker directly in "Profiles" holds other tray,
// quick-launch order, desktop-rule or icon-only settings than the current
// ones (a restore point kept there by an earlier version).
bool is_old_restore_point(std::string_view data_folder, const ProfileEntry& entry);

}  // namespace profiles
