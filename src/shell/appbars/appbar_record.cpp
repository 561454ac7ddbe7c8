/*
 * Keeps a text file of registered bar window handles, one per line. record_text and parse_record
 * convert between handles and that text, and write_record saves the list or deletes the file when
 * the list is empty. remove_recorded_registrations reads the file back, sends ABM_REMOVE for each
 * handle that no longer names a window, and then deletes the file.
 */
#include "shell/appbars/appbar_record.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/text.h"
#include "shell/appbars/appbar.h"

namespace appbar {

std::string record_text(const std::vector<HWND>& windows) {
    std::string text;
    // An empty list gives an empty string.
    for (HWND window : windows) text += handle_text(window) + "\r\n";
    return text;
}

std::vector<HWND> parse_record(std::string_view text) {
    std::vector<HWND> windows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The split is on LF alone, and a trailing CR is stripped next, so records with LF-only
        // line ends parse too.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A bare "0x" has no digits and is skipped.
        if (!line.starts_with("0x") || line.size() == 2) continue;
        std::uintptr_t value = 0;
        const char* first = line.data() + 2;
        const char* last = line.data() + line.size();
        // from_chars must consume the whole rest of the line. Trailing spaces, non-hex characters
        // and values too large for uintptr_t all fail, and those lines are skipped. A zero handle
        // is skipped too.
        const auto [at, error] = std::from_chars(first, last, value, 16);
        if (error != std::errc() || at != last || value == 0) continue;
        const HWND window = reinterpret_cast<HWND>(value);
        // The linear search keeps the first occurrence and drops later duplicates.
        if (std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
    }
    return windows;
}

tlx::Result<void> write_record(const std::string& path, const std::vector<HWND>& windows) {
    if (windows.empty()) {
        // A missing file already counts as success. Any other delete error is returned.
        if (!DeleteFileW(tlx::to_wide(path).c_str())) {
            const tlx::Error error = files::last_error();
            if (!files::is_not_found(error)) return error;
        }
        return {};
    }
    (void)files::create_folders(files::parent_folder(path));
    return files::write_all_flushed(path, record_text(windows));
}

RecordRemoval remove_recorded_registrations(const std::string& path) {
    RecordRemoval done;
    auto text = files::read_all(path, record_max_bytes);
    if (!text) {
        if (!files::is_not_found(text.error()))
            logging::log(logging::warning, fmt::format("AppBarManager: Unable to read the record of registered bars "
                                                       "{}: {}",
                                                       path, text.error().message));
        return done;
    }
    for (HWND window : parse_record(*text)) {
        // A handle that names a window is counted and left registered.
        if (IsWindow(window)) {
            ++done.live;
            continue;
        }
        AppBarData data;
        data.window = window;
        send_message(ABM_REMOVE, data);
        ++done.removed;
        logging::log(logging::info,
                     fmt::format("AppBarManager: Removed the registration of bar {} left by an earlier run",
                                 handle_text(window)));
    }
    // The record is deleted even when some handles were live, and the delete result is not
    // checked.
    DeleteFileW(tlx::to_wide(path).c_str());
    return done;
}

}  // namespace appbar
