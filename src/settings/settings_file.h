#pragma once
// The settings file: decoding, the JSON reader, the start-up load with its
// backup and defaults, and saving through the temporary companion.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/files.h"
#include "base/result.h"
#include "settings/record.h"

namespace zq_settings {

// The path with its extension replaced ("settings.json" + "json.bak" ->
// "settings.json.bak").
std::string companion_path(std::string_view path, std::string_view extension);

// The file's bytes as UTF-8 text: UTF-8 with or without byte-order mark
// (malformed sequences become U+FFFD), or UTF-16 after its byte-order mark.
std::string decode_file_text(std::string_view bytes);

// The JSON reader: one value and nothing but white space after it (a NUL is
// none), nested at most max_json_depth levels. The error is the reader's description followed
// by " at line L column C".
inline constexpr std::size_t max_json_depth = 64;
tlx::Result<nlohmann::ordered_json> parse_json_text(std::string_view text);

// The strictly parsed backup companion of the settings file, or none.
std::optional<Settings> load_backup(const std::string& settings_path);

// The largest settings or profile file that is read: a real one holds a few
// kilobytes. A larger file is refused unread, as an unreadable one is: the
// start runs on the backup or the defaults and the first save keeps the
// file as the unreadable copy.
inline constexpr std::uint64_t max_file_bytes = 1024 * 1024;

// How the start-up load and the saves wait for another program that holds
// the settings file for a moment (an antivirus scanning it, an editor or a
// backup reading it): the files' own wait, ten more tries 100 ms apart.
using BusyFileWait = files::BusyFileWait;
inline BusyFileWait default_busy_file_wait() {
    return files::default_busy_file_wait();
}

// What a save may keep of the file it replaces.
enum class BackupRule {
    // The current file becomes the backup while it passes the strict parse.
    KeepGoodFile,
    // The start-up load found the file but could not read it (another program
    // held it past the waits), so the program runs on the backup or the
    // defaults: the file is the user's, and the save that replaces it keeps it
    // (as the backup, or as the unreadable copy when it fails the strict
    // parse). That save moves the rule on to KeepBackup.
    KeepUnreadFile,
    // A save replaced such a file with settings that never came from it: the
    // backup holds the user's file, and no later save of this run replaces it.
    KeepBackup,
};

struct StartupLoad {
    Settings settings;
    BackupRule backup_rule = BackupRule::KeepGoodFile;
};

// The start-up load: the file, else its backup, else the defaults, with a
// log line for each outcome (see init). A file held by another program is
// read again as `wait` says before the backup is taken.
StartupLoad load_at_startup(const std::string& settings_path, const BusyFileWait& wait = default_busy_file_wait());

// Saves through the "json.tmp" companion, keeping the current file as the
// "json.bak" companion as `rule` says (the first form: while it passes the
// strict parse). A current file that fails the strict parse or is too large
// to be read, whatever the rule, is the user's own (the program writes
// neither): it is kept as the "json.unreadable" companion before it is
// replaced, and a save that cannot keep it fails and leaves it. A file that
// another program has open cannot be replaced: the replacement is tried
// again as `wait` says. A failure is logged and handed to the thread's
// save-error handler.
void save_to_file(const std::string& settings_path, const Settings& settings);
void save_to_file(const std::string& settings_path, const Settings& settings, BackupRule& rule,
                  const BusyFileWait& wait = default_busy_file_wait());

}  // namespace zq_settings
