/*
 * Moves the program's data between its two data folders. replace_data_folder copies the folder in
 * use into a ".partial" staging folder beside the target and writes the current settings into it.
 * Any existing target is then renamed aside to a timestamped snapshot, and the staging folder is
 * renamed into its place. A failing step deletes the staging folder; once the target has been
 * moved aside, the snapshot is also renamed back, so the target keeps its earlier contents.
 * set_portable_in tests the executable's folder before switching on, writes the marker when
 * switching off, and calls undo_replacement if that marker cannot be written.
 */
#include "app/core/portable.h"

#include <windows.h>

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/appbars/appbar_record.h"

namespace portable {

namespace {

// Top-level names that copy_folder_tree leaves out, compared ASCII case-insensitively by
// is_single_folder_name; settings.json is left out because replace_data_folder writes it afresh
// from memory.
constexpr std::array<std::string_view, 6> single_folder_names = {
    "Logs", "settings.json", "hidden-windows", "portable-off.txt", "explorer-taskbar-state", appbar::record_file_name};

// For example, path "C:\D" and error "denied" give "C:\D: denied".
std::string with_context(std::string_view path, const std::string& error) {
    return fmt::format("{}: {}", path, error);
}

// Must run directly after the failing Win32 call, before any other call can overwrite the thread's
// last error.
std::string last_error_text() {
    return files::system_error_text(GetLastError());
}

// Both sides are lowered, so "LOGS", "logs" and "Logs" all match the listed "Logs"; only ASCII
// letters are folded.
bool is_single_folder_name(std::string_view name) {
    const std::string lower = tlx::ascii_lower(name);
    for (const std::string_view listed : single_folder_names)
        if (lower == tlx::ascii_lower(listed)) return true;
    return false;
}

// Any failure to read the attributes counts as missing, not only a path that is absent; true for
// files and folders alike.
bool exists(const std::string& path) {
    return GetFileAttributesW(tlx::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// With flags 0, MoveFileExW fails when `to` exists instead of replacing it, and cannot move across
// volumes; the failure comes back as the thread's last error.
tlx::Result<void> rename(const std::string& from, const std::string& to) {
    if (!MoveFileExW(tlx::to_wide(from).c_str(), tlx::to_wide(to).c_str(), 0)) return files::last_error();
    return {};
}

// Keeps at least one character: "a\\//" becomes "a", "C:\" becomes "C:", and a lone "\" stays.
std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// The entries of a folder (without "." and ".."), or the listing's error.
struct Entry {
    std::string name;
    // Attributes as the listing reported them, so links and folders are told apart without another
    // call per entry.
    DWORD attributes = 0;
};
// Lists "folder\*" and drops "." and "..". The loop stops when FindNextFileW fails; only
// ERROR_NO_MORE_FILES counts as the normal end. The error is read before FindClose so that call
// cannot change it.
tlx::Result<std::vector<Entry>> list_folder(const std::string& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(tlx::to_wide(paths::join(folder, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    // A missing folder fails here; copy_folder_tree tells that case apart by the error it returns.
    if (search == INVALID_HANDLE_VALUE) return files::last_error();
    std::vector<Entry> entries;
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..") continue;
        entries.push_back({tlx::to_utf8(name), found.dwFileAttributes});
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return files::system_error(error);
    return entries;
}

// The reparse-point bit covers symbolic links and junctions alike, to folders or to files.
bool is_link(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Uses local time so the name matches the clock the user sees. A taken name gets " 2", " 3" and so
// on, up to " 99", appended after the closing parenthesis.
std::string local_snapshot_path(const std::string& target) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string path = snapshot_path(target, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    // Two switches within one second: the second snapshot gets a number.
    for (int n = 2; exists(path) && n < 100; ++n)
        path = snapshot_path(target, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond) + fmt::format(" {}", n);
    return path;
}

// Writes an empty file into the folder and deletes it again: whether the
// folder takes files. The error text otherwise.
std::optional<std::string> test_writing(const std::string& folder) {
    // The probe's name ends in ".tmp", so a probe left behind is never copied by copy_folder_tree.
    const std::string probe = paths::join(folder, write_test_name);
    if (auto written = files::write_all_flushed(probe, ""); !written) return with_context(folder, written.error().message);
    // The deletion result is not checked; only the write decides the answer.
    DeleteFileW(tlx::to_wide(probe).c_str());
    return std::nullopt;
}

}  // namespace

// Fields in order: executable folder, per-user folder, portable folder, and the data folder of
// this run as in_use.
Folders process_folders() {
    return Folders{paths::exe_folder().first, paths::local_app_data_folder(), paths::portable_data_folder(),
                   paths::data_folder()};
}

// Switching on targets the portable folder; switching off targets the per-user folder.
std::string target_folder(const Folders& folders, bool on) {
    return on ? folders.portable : folders.per_user;
}

// Lines end in CRLF so the file reads correctly as Windows text.
std::string marker_text() {
    return "Tallowix does not use this folder: \"Keep settings and logs next to Tallowix.exe\" is off.\r\n"
           "Its settings are in %LOCALAPPDATA%\\Tallowin. Turning the option on again replaces this\r\n"
           "folder's contents with the settings of that moment (the old contents are kept, renamed).\r\n"
           "You can delete this folder.\r\n";
}

std::string snapshot_note_text() {
    return "Tallowin kept this earlier copy of its data folder when it switched portable mode.\r\n"
           "Uninstalling Tallowin with \"delete settings\" removes Tallowin's own files here and keeps anything "
           "else.\r\n";
}

std::string snapshot_path(const std::string& target, int year, int month, int day, int hour, int minute,
                          int second) {
    // {:04} and {:02} zero-pad each part. The time uses dots because ':' is not allowed in Windows
    // file names; hour 8, minute 15, second 2 give "08.15.02".
    return fmt::format("{} (replaced {:04}-{:02}-{:02} {:02}.{:02}.{:02})", without_trailing_separators(target), year,
                       month, day, hour, minute, second);
}

// GetFullPathNameW makes the path absolute against the current directory. When the buffer is too
// small it returns the size needed, terminator included, so the loop grows the buffer and tries
// again. On success it returns the length without the terminator, which is smaller than the
// buffer. For example, a 300-character result needs two calls: 260 returns 301, then 301 returns
// 300.
std::string comparable_path(const std::string& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(tlx::to_wide(path).c_str(), static_cast<DWORD>(full.size()), full.data(),
                                         nullptr);
        // On failure the given path is used unchanged, so the comparison still has something to
        // work with.
        if (n == 0) {
            full = tlx::to_wide(path);
            break;
        }
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    std::string text = tlx::to_utf8(full);
    for (char& c : text)
        if (c == '/') c = '\\';
    text = without_trailing_separators(text);

    // The longest existing leading part, resolved; the rest appended again.
    std::string head = text;
    std::string tail;
    while (!head.empty()) {
        if (auto info = files::file_information(head, true); info && info->final_path) {
            head = *info->final_path;
            break;
        }
        const auto slash = head.find_last_of('\\');
        // Stops at a path with no backslash, or one that starts with it, and keeps that head
        // unresolved.
        if (slash == std::string::npos || slash == 0) break;
        tail = head.substr(slash) + tail;
        head = without_trailing_separators(head.substr(0, slash));
    }
    std::string joined = head + tail;
    // Final paths may begin with "\\?\"; dropping it lets them equal paths given in the plain
    // form.
    if (joined.starts_with("\\\\?\\")) joined.erase(0, 4);
    for (char& c : joined)
        if (c == '/') c = '\\';
    std::wstring wide = tlx::to_wide(without_trailing_separators(joined));
    // CharLowerBuffW lowers in place, beyond ASCII too, so names differing only in case compare
    // equal.
    if (!wide.empty()) CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return tlx::to_utf8(wide);
}

// Works bottom-up: a folder's entries go first, then the folder itself. The first failure stops
// the walk and leaves the remaining items in place.
tlx::Result<void> delete_tree(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(tlx::to_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A path that is already gone counts as success, so callers can clear a staging folder
        // without checking first.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return files::system_error(error);
    }
    const std::wstring wide = tlx::to_wide(path);
    // Read-only is cleared first because DeleteFileW refuses read-only files. The result of
    // clearing it is not checked; the delete reports any failure.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // A link (to a folder or a file) goes itself; its target is not
    // entered.
    if (is_link(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A folder link is removed with RemoveDirectoryW, which removes the link and leaves its
        // target alone.
        const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str())
                                                                     : DeleteFileW(wide.c_str());
        if (!removed) return files::last_error();
        return {};
    }
    auto entries = list_folder(path);
    if (!entries) return entries.error();
    for (const Entry& entry : *entries)
        if (auto deleted = delete_tree(paths::join(path, entry.name)); !deleted) return deleted;
    if (!RemoveDirectoryW(wide.c_str())) return files::last_error();
    return {};
}

// Creates `to` before listing, so an empty source, or a missing one at the top level, still yields
// an empty `to`. Subfolders recurse with top_level false, so the skip list applies only at the top
// level.
std::optional<std::string> copy_folder_tree(const std::string& from, const std::string& to, bool top_level) {
    if (auto made = files::create_folders(to); !made) return with_context(to, made.error().message);
    auto entries = list_folder(from);
    if (!entries) {
        // Only a top-level source that is not found counts as empty; deeper down, a folder that
        // vanished mid-copy is an error.
        if (top_level && files::is_not_found(entries.error())) return std::nullopt;
        return with_context(from, entries.error().message);
    }
    for (const Entry& entry : *entries) {
        if (top_level && is_single_folder_name(entry.name)) continue;
        if (entry.name.ends_with(".tmp") || is_link(entry.attributes)) continue;
        const std::string source = paths::join(from, entry.name);
        const std::string target = paths::join(to, entry.name);
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (auto failed = copy_folder_tree(source, target, false)) return failed;
            continue;
        }
        // With flags 0, CopyFileExW overwrites a file of the same name already in `to`.
        if (!CopyFileExW(tlx::to_wide(source).c_str(), tlx::to_wide(target).c_str(), nullptr, nullptr, nullptr, 0))
            return with_context(source, last_error_text());
    }
    return std::nullopt;
}

tlx::Result<void> write_snapshot_note(const std::string& path) {
    return files::write_all_flushed(path, snapshot_note_text());
}

tlx::Result<void> move_logs_folder(const std::string& from, const std::string& to) {
    return rename(from, to);
}

std::string rename_with_context(const std::string& earlier, const std::string& target, const std::string& error) {
    (void)rename(earlier, target);
    return with_context(target, error);
}

// Rejects the copy before touching disk when `to` or the staging folder equals `from`, lies inside
// it, or contains it.
tlx::Result<Replacement> replace_data_folder(const std::string& from, const std::string& to_given) {
    const std::string to = without_trailing_separators(to_given);
    const std::string parent = files::parent_folder(to);
    // A target for which files::parent_folder gives nothing is refused.
    if (parent.empty()) return tlx::Error{"no parent folder"};
    // The staging folder lies beside the target, so the final rename stays on one volume, which
    // MoveFileExW without flags requires.
    const std::string staging = to + ".partial";
    const std::string from_form = comparable_path(from);
    for (const std::string& path : {to, staging}) {
        const std::string form = comparable_path(path);
        // Appending "\" keeps sibling names apart: "c:\data2" does not start with "c:\data\".
        if (form == from_form || form.starts_with(from_form + "\\") || from_form.starts_with(form + "\\"))
            return tlx::Error{fmt::format("{} and {} are inside one another", from, path)};
    }
    if (auto made = files::create_folders(parent); !made) return tlx::Error{with_context(parent, made.error().message)};
    // Clears a staging folder left by an earlier failed switch; a partial copy must not mix into
    // the new one.
    if (auto deleted = delete_tree(staging); !deleted)
        return tlx::Error{with_context(staging, deleted.error().message)};

    Replacement done{from, to, {}, false, false};
    // Every failure after staging has been started deletes the staging folder before reporting.
    const auto fail = [&](std::string error) -> tlx::Result<Replacement> {
        (void)delete_tree(staging);
        return tlx::Error{std::move(error)};
    };
    if (auto failed = copy_folder_tree(from, staging, true)) return fail(*failed);
    const std::string settings = paths::join(staging, "settings.json");
    // Writes the settings held in memory, not the file on disk; copy_folder_tree left
    // settings.json out at the top level.
    if (auto written = files::write_all_flushed(settings, zq_settings::get().to_json()); !written)
        return fail(with_context(settings, written.error().message));
    // No target yet: one rename finishes the job, and the snapshot stays empty, so undo only
    // removes the copy.
    if (!exists(to)) {
        if (auto renamed = rename(staging, to); !renamed) return fail(with_context(to, renamed.error().message));
        return done;
    }
    const std::string snapshot = local_snapshot_path(to);
    if (auto renamed = rename(to, snapshot); !renamed) return fail(with_context(to, renamed.error().message));
    // If the staging folder cannot take the name, rename_with_context first moves the snapshot
    // back to `to`; then fail deletes the staging folder.
    if (auto renamed = rename(staging, to); !renamed)
        return fail(rename_with_context(snapshot, to, renamed.error().message));
    done.snapshot = snapshot;
    // The new folder keeps the log files of its place.
    const std::string earlier_logs = paths::join(snapshot, "Logs");
    // A missing or unmovable Logs folder is not an error. logs_moved only records whether
    // undo_replacement has to move the logs back.
    done.logs_moved = exists(earlier_logs) && move_logs_folder(earlier_logs, paths::join(to, "Logs")).ok();
    done.note_written = write_snapshot_note(paths::join(snapshot, snapshot_note_name)).ok();
    logging::log(logging::info, fmt::format("Portable: the earlier contents of {} are kept as {}", to, snapshot));
    return done;
}

std::optional<std::string> copy_data_folder(const std::string& from, const std::string& to) {
    auto replaced = replace_data_folder(from, to);
    if (!replaced) return replaced.error().message;
    return std::nullopt;
}

// Reverses replace_data_folder's steps in the opposite order, stopping at the first step that
// fails.
std::optional<std::string> undo_replacement(const Replacement& replacement) {
    const std::string& to = replacement.to;
    const std::string& snapshot = replacement.snapshot;
    if (replacement.logs_moved) {
        if (auto moved = move_logs_folder(paths::join(to, "Logs"), paths::join(snapshot, "Logs")); !moved)
            return with_context(paths::join(to, "Logs"), moved.error().message);
    }
    if (replacement.note_written) DeleteFileW(tlx::to_wide(paths::join(snapshot, snapshot_note_name)).c_str());
    // The copy steps aside first, so that a copy that cannot be deleted
    // whole does not keep the earlier folder from its name.
    const std::string discarded = to + ".partial";
    if (auto deleted = delete_tree(discarded); !deleted) return with_context(discarded, deleted.error().message);
    if (auto renamed = rename(to, discarded); !renamed) return with_context(to, renamed.error().message);
    // With no snapshot, nothing takes the name again; the target is simply gone.
    if (!snapshot.empty()) {
        if (auto renamed = rename(snapshot, to); !renamed) return with_context(snapshot, renamed.error().message);
    }
    (void)delete_tree(discarded);
    return std::nullopt;
}

std::optional<std::string> set_portable_in(const Folders& folders, bool on) {
    // in_use, when set, is the folder copied; otherwise switching on copies the per-user folder
    // and switching off copies the portable one.
    const std::string& from = !folders.in_use.empty() ? folders.in_use : on ? folders.per_user : folders.portable;
    const std::string to = target_folder(folders, on);
    if (on) {
        // Only switching on targets the executable's folder, so only then is that folder tested
        // for writing before anything changes.
        if (auto failed = test_writing(folders.exe_folder)) return failed;
    }
    auto replaced = replace_data_folder(from, to);
    if (!replaced) return replaced.error().message;
    if (!on) {
        const std::string marker = paths::join(folders.portable, marker_name);
        // Marker written into the portable folder after the copy has landed in the per-user
        // folder.
        if (auto written = files::write_all_flushed(marker, marker_text()); !written) {
            // Without the marker the next start would still use the portable
            // folder: the per-user folder is put back as it was.
            std::string error = with_context(marker, written.error().message);
            if (auto undone = undo_replacement(*replaced))
                error += fmt::format(" (and {} could not be put back as it was: {})", to, *undone);
            return error;
        }
    }
    // The settings path changes only after every step has succeeded; the running instance's other
    // files stay where they are.
    zq_settings::set_settings_path(paths::join(to, "settings.json"));
    logging::log(logging::info, fmt::format("Portable: data now kept in {}", to));
    return std::nullopt;
}

std::optional<std::string> set_portable(bool on) {
    return set_portable_in(process_folders(), on);
}

}  // namespace portable
