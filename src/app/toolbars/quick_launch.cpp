/*
 * Works out what a window's program would be pinned to Quick Launch as, and finds, writes or
 * removes the matching shortcut in the Quick Launch folder. `pin_target_of` builds a `PinTarget`,
 * and both `find_shortcut` and `pin` start from `folder_path`, which resolves the
 * `QuickLaunchPath` setting through the toolbar helpers and then checks it with `usable_folder`.
 * `find_shortcut` loads each .lnk in the folder into `LinkFacts` with `read_link` and tests it
 * with `link_matches`, lower-casing both sides with `lower`. `pin` leaves naming and exclusive
 * creation to `shortcuts::create` and fills the link from a path or an AppsFolder item. `unpin`
 * deletes only a file that lies directly in the folder.
 */
#include "app/toolbars/quick_launch.h"

#include <windows.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "app/presentation/message_box.h"
#include "app/tasks/program_identity.h"
#include "app/toolbars/shortcuts.h"
#include "app/toolbars/toolbar.h"
#include "base/com_ptr.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"

namespace quick_launch {

namespace {

// Blank here means a space or any of the control characters tab through carriage return (0x09 to
// 0x0D), the same set that `trim` strips from narrow text.
bool is_space(wchar_t c) {
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Strips that same ASCII blank set from both ends, so an all-blank text gives an empty string;
// bytes of multibyte UTF-8 characters are never in the set, so they are never stripped.
std::string trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || (text[begin] >= '\t' && text[begin] <= '\r'))) ++begin;
    while (end > begin && (text[end - 1] == ' ' || (text[end - 1] >= '\t' && text[end - 1] <= '\r'))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Only the head of the text is lower-cased, so the prefix must be passed already in lower case:
// "shell:" matches "Shell:x", but a prefix of "Shell:" would match nothing.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && tlx::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// Requires a drive letter, a colon and a separator, as in "C:\x" or "d:/x"; a drive-relative
// "C:x", a rooted "\x" and a network "\\server" all fail.
bool is_drive_absolute(std::string_view text) {
    return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
           text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// The path's components split at backslashes and slashes (empty ones
// dropped).
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    std::string part;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            // The part is moved into the list and then cleared, so it starts empty again whatever
            // the moved-from string holds; runs of separators push nothing, which is how
            // "C:\\a//b\" gives {"C:", "a", "b"}.
            if (!part.empty()) out.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) out.push_back(std::move(part));
    return out;
}

// Reads one text property through a member-function pointer (`GetArguments` or
// `GetWorkingDirectory`) into a zero-filled buffer of 1024 characters. A failing call gives an
// empty string, and the text ends at the first NUL or at 1024 characters.
std::string read_link_text(IShellLinkW* link, HRESULT (STDMETHODCALLTYPE IShellLinkW::*read)(LPWSTR, int)) {
    wchar_t buffer[1024] = {};
    if (FAILED((link->*read)(buffer, 1024))) return {};
    return tlx::to_utf8_until_nul(buffer, 1024);
}

// What `link_matches` needs from a shortcut file. The working directory is stored with environment
// variables expanded, and the target is lower-cased so it compares directly with `lower()` of a
// program path or app id.
struct LinkFacts {
    std::string arguments;
    std::string working_directory;
    std::string target;  // lower-cased
};

// Loads the .lnk through the shell link object and its `IPersistFile`; a failure to create, query
// or load gives none. The target is the stored file path; a link without one, as made for a
// packaged app, falls back to the desktop-absolute parsing name of its ID list. A link with no
// target at all gives none, so it can never match.
std::optional<LinkFacts> read_link(const std::wstring& file) {
    tlx::ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put()))))
        return std::nullopt;
    tlx::ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put()))) || !persist)
        return std::nullopt;
    if (FAILED(persist->Load(file.c_str(), STGM_READ))) return std::nullopt;
    LinkFacts facts;
    facts.arguments = read_link_text(link.get(), &IShellLinkW::GetArguments);
    facts.working_directory = toolbar::expand_environment(read_link_text(link.get(), &IShellLinkW::GetWorkingDirectory));
    wchar_t path[1024] = {};
    // `SLGP_RAWPATH` returns the path as stored, which may still hold %VARIABLES%, so it is
    // expanded before being lower-cased.
    if (SUCCEEDED(link->GetPath(path, 1024, nullptr, SLGP_RAWPATH)) && path[0])
        facts.target = lower(toolbar::expand_environment(tlx::to_utf8_until_nul(path, 1024)));
    if (facts.target.empty()) {
        PIDLIST_ABSOLUTE list = nullptr;
        // Both the ID list and the name are COM task allocations, freed here once they have been
        // read.
        if (SUCCEEDED(link->GetIDList(&list)) && list) {
            wchar_t* name = nullptr;
            if (SUCCEEDED(SHGetNameFromIDList(list, SIGDN_DESKTOPABSOLUTEPARSING, &name)) && name) {
                facts.target = lower(tlx::to_utf8(name));
                CoTaskMemFree(name);
            }
            CoTaskMemFree(list);
        }
    }
    if (facts.target.empty()) return std::nullopt;
    return facts;
}

std::string slashes_to_backslashes(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// A link with any non-blank arguments never matches. For a program path the target must equal the
// path exactly (both lower-cased); a blank working directory is accepted, otherwise the directory,
// with quotes stripped and slashes turned to backslashes, must name the program's own folder.
// Example: for "c:\tools\app.exe", a working directory of "\"C:/Tools/\"" becomes "C:\Tools\",
// which normalizes to "c:\tools", the same as the parent.
bool link_matches(const LinkFacts& link, const std::optional<std::string>& path, const std::optional<std::string>& app_id) {
    if (!trim(link.arguments).empty()) return false;
    if (path) {
        if (link.target != *path) return false;
        std::string directory = trim(link.working_directory);
        while (!directory.empty() && directory.front() == '"') directory.erase(directory.begin());
        while (!directory.empty() && directory.back() == '"') directory.pop_back();
        directory = slashes_to_backslashes(directory);
        if (directory.empty()) return true;
        const std::string program = slashes_to_backslashes(*path);
        const auto slash = program.rfind('\\');
        // A program path with no separator, or with one only at the start, has no parent folder to
        // compare, so a link that names a working directory is refused.
        if (slash == std::string::npos || slash == 0) return false;
        return normalize_folder_path(program.substr(0, slash)) == normalize_folder_path(directory);
    }
    if (app_id) {
        // The app id arrives lower-cased from `find_shortcut`, as the target does; an AppsFolder
        // parsing name ends in a backslash followed by the id.
        const std::string suffix = "\\" + *app_id;
        return link.target.size() >= suffix.size() &&
               link.target.compare(link.target.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return false;
}

// Parses "shell:AppsFolder\<id>" into a shell item; on failure it returns an empty pointer, which
// callers test before use.
tlx::ComPtr<IShellItem> apps_folder_item(const std::string& app_id) {
    tlx::ComPtr<IShellItem> item;
    const std::wstring name = tlx::to_wide(fmt::format("shell:AppsFolder\\{}", app_id));
    if (FAILED(SHCreateItemFromParsingName(name.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(item.put()))))
        return {};
    return item;
}

}  // namespace

// Lower-cases UTF-16 text with the invariant locale, so non-ASCII letters fold as well. Empty
// input gives empty output, and if the mapping fails the original text is lowered for ASCII only.
std::string lower(std::string_view text) {
    const std::wstring wide = tlx::to_wide(text);
    if (wide.empty()) return {};
    // The output buffer is sized to the input, and the resize below trims it to the length
    // actually written.
    std::wstring out(wide.size(), L'\0');
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (written <= 0) return tlx::ascii_lower(text);
    out.resize(static_cast<std::size_t>(written));
    return tlx::to_utf8(out);
}

// Blank text is refused first. `full_drive_path` then resolves "." and ".." components, so
// "C:\QL\..\Links" becomes "C:\Links". The result must still be drive-absolute and shorter than
// `MAX_PATH` UTF-16 units.
std::optional<std::string> usable_folder(std::string_view text) {
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (starts_with_ascii_nocase(text, "shell:") || text.starts_with("::")) return std::nullopt;
    // Only a full local path: no device, verbatim or network path, nothing
    // relative to the current directory or drive.
    if (!is_drive_absolute(text) || paths::is_device_path(text)) return std::nullopt;
    auto result = toolbar::full_drive_path(text);
    if (!result || !is_drive_absolute(*result) || tlx::to_wide(*result).size() >= MAX_PATH) return std::nullopt;
    return result;
}

// The setting is expanded and resolved by `resolve_folder_setting`; a path flagged as too long
// gives none before `usable_folder` checks the rest.
std::optional<std::string> folder_path() {
    // The folder the Quick Launch toolbar shows, so a pin shows up there.
    const std::string setting = zq_settings::with([](const zq_settings::Settings& s) { return s.quick_launch_path; });
    const toolbar::FolderSetting folder = toolbar::resolve_folder_setting(setting);
    if (folder.too_long) return std::nullopt;
    return usable_folder(folder.path);
}

// Examples: "D:\Work\" gives "d:\work", and "C:\" keeps its root backslash as "c:\". A bare "C:"
// (the input is only two long) is just lower-cased to "c:", and "\\" collapses to "\".
std::string normalize_folder_path(std::string_view path) {
    std::string_view rest = path;
    while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (rest.empty()) return "\\";
    if (rest.size() == 2 && path.size() > 2 && rest[1] == ':') return tlx::ascii_lower(rest) + "\\";
    return lower(rest);
}

// With no FileDescription, "C:\Apps\my.tool.exe" gives "my.tool" (only the last extension goes); a
// name whose only dot is its first character, such as ".profile", stays whole.
std::string program_display_name(std::string_view program_path) {
    if (auto description = shell_bridge::file_description(program_path)) return *description;
    std::string_view name = program_path;
    const auto slash = name.find_last_of("\\/");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return std::string(name);
}

// For an ordinary window, the process file must exist and must not be a directory. For a frame
// host window, the program is named by its AppUserModelID, and the display name is the AppsFolder
// item's name, or the window title when that name cannot be read.
std::optional<PinTarget> pin_target_of(ApplicationWindow& window) {
    if (!window.is_frame_host()) {
        const std::string path = window.process_path();
        if (trim(path).empty() || toolbar::is_directory(path)) return std::nullopt;
        if (GetFileAttributesW(tlx::to_wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
        return PinTarget{program_display_name(path), path, std::nullopt};
    }
    const std::string app_id = window.app_user_model_id();
    if (trim(app_id).empty()) return std::nullopt;
    std::string name;
    if (const auto item = apps_folder_item(app_id)) {
        wchar_t* text = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &text)) && text) {
            name = tlx::to_utf8(text);
            CoTaskMemFree(text);
        }
    }
    if (name.empty()) name = window.title();
    return PinTarget{name, std::nullopt, app_id};
}

// Both the target and every link are compared in lower case. Subfolders are skipped, and so are
// names of four characters or fewer, such as ".lnk" alone. The first match in enumeration order
// wins.
std::optional<std::string> find_shortcut(const PinTarget& target) {
    const auto folder = folder_path();
    if (!folder) return std::nullopt;
    const std::optional<std::string> path = target.path ? std::optional(lower(*target.path)) : std::nullopt;
    const std::optional<std::string> app_id = target.app_id ? std::optional(lower(*target.app_id)) : std::nullopt;
    std::string base = *folder;
    while (!base.empty() && base.back() == '\\') base.pop_back();
    WIN32_FIND_DATAW entry{};
    const HANDLE find = FindFirstFileW(tlx::to_wide(base + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> found;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = tlx::to_utf8_until_nul(entry.cFileName, MAX_PATH);
        if (name.size() <= 4 || tlx::ascii_lower(name.substr(name.size() - 4)) != ".lnk") continue;
        const std::string file = base + "\\" + name;
        const auto link = read_link(tlx::to_wide(file));
        if (link && link_matches(*link, path, app_id)) {
            found = file;
            break;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

// Characters that file names forbid, and C0 and C1 control characters, become spaces. Blanks are
// trimmed, then trailing dots and blanks are dropped together and the ends trimmed again. Example:
// "Tool: v2..." gives "Tool  v2", and "..." gives empty, which becomes "Program".
std::string shortcut_name(std::string_view display_name) {
    std::wstring name = tlx::to_wide(display_name);
    for (wchar_t& c : name)
        if (std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos || c <= 0x1F ||
            (c >= 0x7F && c <= 0x9F))
            c = L' ';
    const auto trim_wide = [](std::wstring& text) {
        while (!text.empty() && is_space(text.back())) text.pop_back();
        std::size_t begin = 0;
        while (begin < text.size() && is_space(text[begin])) ++begin;
        text.erase(0, begin);
    };
    // Trailing dots and blanks go together (a name of only dots and
    // blanks leaves nothing).
    trim_wide(name);
    while (!name.empty() && (name.back() == L'.' || is_space(name.back()))) name.pop_back();
    trim_wide(name);
    if (name.empty()) return "Program";
    return tlx::to_utf8(name);
}

// The steps run in this order: the folder must resolve, it is created if missing (parents
// included), it must then be a directory, and the target must carry a path or an app id. Numbering
// starts at 2, so the names tried are "Name.lnk", then "Name (2).lnk", "Name (3).lnk", and so on.
PinResult pin(const PinTarget& target) {
    const auto folder = folder_path();
    if (!folder) return {{}, E_INVALIDARG};
    const int made = SHCreateDirectoryExW(nullptr, tlx::to_wide(*folder).c_str(), nullptr);
    // An existing folder counts as success here. A file of the same name also passes this check,
    // but it fails the `is_directory` test that follows.
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS)
        return {{}, HRESULT_FROM_WIN32(static_cast<DWORD>(made))};
    if (!toolbar::is_directory(*folder)) return {{}, HRESULT_FROM_WIN32(ERROR_DIRECTORY)};
    if (!target.path && !target.app_id) return {{}, E_INVALIDARG};
    const auto written = shortcuts::create(*folder, shortcut_name(target.display_name), 2, [&](IShellLinkW* link) -> long {
        if (target.path) {
            HRESULT hr = link->SetPath(tlx::to_wide(*target.path).c_str());
            if (FAILED(hr)) return hr;
            const auto slash = target.path->find_last_of("\\/");
            // The working directory is set to the program's folder. A parent of "C:" becomes
            // "C:\", because a bare "C:" means that drive's current directory.
            if (slash != std::string::npos && slash > 0) {
                std::string parent = target.path->substr(0, slash);
                if (parent.size() == 2 && parent[1] == ':') parent += '\\';
                hr = link->SetWorkingDirectory(tlx::to_wide(parent).c_str());
            }
            return hr;
        }
        // A packaged app's shortcut stores the AppsFolder item's ID list instead of a file path.
        const auto item = apps_folder_item(*target.app_id);
        if (!item) return E_INVALIDARG;
        PIDLIST_ABSOLUTE list = nullptr;
        HRESULT hr = SHGetIDListFromObject(item.get(), &list);
        if (FAILED(hr)) return hr;
        hr = link->SetIDList(list);
        CoTaskMemFree(list);
        return hr;
    });
    if (!written) return {written.path, written.code};
    logging::log(logging::info, fmt::format("QuickLaunch: Pinned {} as {}", target.display_name, written.path));
    return {written.path, written.code};
}

// The path must be drive-absolute, contain no "." or ".." components, and have exactly one more
// component than the folder, with the shared components equal when lower-cased. Example: with
// folder "C:\QL" ({"C:", "QL"}), "c:\ql\App.lnk" has three components and is accepted, while
// "C:\QL\sub\App.lnk" has four and is refused.
bool unpin(std::string_view shortcut_path) {
    const auto folder = folder_path();
    bool inside = false;
    if (folder && is_drive_absolute(shortcut_path)) {
        std::vector<std::string> parts = components(shortcut_path);
        const std::vector<std::string> folder_parts = components(*folder);
        const bool plain = std::none_of(parts.begin(), parts.end(), [](const std::string& p) { return p == "." || p == ".."; });
        if (plain && parts.size() == folder_parts.size() + 1) {
            inside = true;
            for (std::size_t i = 0; i < folder_parts.size(); ++i)
                if (lower(parts[i]) != lower(folder_parts[i])) inside = false;
        }
        // Only a file: never a folder with everything in it.
        const DWORD attributes = GetFileAttributesW(tlx::to_wide(shortcut_path).c_str());
        // A path that does not exist still counts as inside; the deletion and the existence check
        // below then decide the result.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) inside = false;
    }
    if (!inside) {
        logging::log(logging::warning,
                     fmt::format("QuickLaunch: Not removing {}: not a shortcut in the Quick Launch folder", shortcut_path));
        show_error(fmt::format("{} is not in the Quick Launch folder, so it was not removed.", shortcut_path));
        return false;
    }
    // `pFrom` is a list of NUL-terminated names ended by an extra NUL, so two NULs are pushed
    // before `c_str` adds its own.
    std::wstring from = tlx::to_wide(shortcut_path);
    from.push_back(L'\0');
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // `FOF_ALLOWUNDO` sends the file to the Recycle Bin; confirmations and error UI are off, so
    // the outcome is judged from the result below.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOERRORUI;
    const int result = SHFileOperationW(&operation);
    // The file is also checked to be gone, so neither a zero result nor the absence of an abort is
    // taken as proof on its own.
    const bool left = GetFileAttributesW(tlx::to_wide(shortcut_path).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (result != 0 || operation.fAnyOperationsAborted || left) {
        logging::log(logging::warning, fmt::format("QuickLaunch: Unable to move {} to the Recycle Bin", shortcut_path));
        const std::optional<std::string> text = resources::find_string("unpin_failed");
        const auto slash = shortcut_path.find_last_of("\\/");
        const std::string_view file_name = slash == std::string_view::npos ? shortcut_path : shortcut_path.substr(slash + 1);
        // Uses the "unpin_failed" resource text when it exists, else a built-in composite format;
        // in either case {0} is the bare file name.
        show_error(binding::format_composite(text ? std::string_view(*text) : "{0} could not be moved to the Recycle Bin.",
                                               {xaml::Value::string(file_name)}));
        return false;
    }
    logging::log(logging::info, fmt::format("QuickLaunch: Unpinned {}", shortcut_path));
    return true;
}

// The box has no owner window.
void show_error(std::string_view text) {
    message_box::show(nullptr, text, message_box::caption_text("quick_launch", "Quick Launch"), MB_ICONWARNING);
}

}  // namespace quick_launch
