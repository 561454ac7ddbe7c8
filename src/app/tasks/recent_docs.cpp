// Recent documents of a program and opening them.

#include "app/tasks/recent_docs.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "app/presentation/app_types.h"
#include "app/tasks/program_identity.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_items.h"
#include "app/tasks/window_commands.h"
#include "base/logging.h"
#include "base/text.h"
#include "shell/runtime/icons.h"
#include "shell/tasks/tasks.h"
#include "xaml/types/property_ids.h"

namespace recent_docs {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The size, in characters with the terminator, of the buffer for a process's application id.
constexpr std::size_t app_id_capacity = 260;

// Releases a COM interface at the end of a scope.
template <class T>
struct ComRef {
    // Filled through &p by the COM calls. Copying is deleted, so each reference is released once.
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

// Text from UTF-16 that must be well formed (no lone surrogate).
std::optional<std::string> strict_utf8(const wchar_t* text) {
    if (!text) return std::nullopt;
    const std::wstring_view view(text);
    for (std::size_t i = 0; i < view.size(); ++i) {
        const wchar_t c = view[i];
        // A high surrogate must be followed by a low one, and the pair is skipped as one. D83D
        // DE00 passes; a lone DE00, or a D83D at the end, gives none.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= view.size() || view[i + 1] < 0xDC00 || view[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
    }
    return tlx::to_utf8(view);
}

// The shell's string is freed after conversion, whether or not the conversion succeeded.
std::optional<std::string> item_name(IShellItem* item, SIGDN kind) {
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(kind, &name))) return std::nullopt;
    std::optional<std::string> text = strict_utf8(name);
    CoTaskMemFree(name);
    return text;
}

std::optional<RecentItem> item_at(IObjectArray* array, std::size_t index) {
    ComRef<IShellItem> item;
    if (FAILED(array->GetAt(static_cast<UINT>(index), IID_IShellItem, reinterpret_cast<void**>(&item.p))) || !item.p)
        return std::nullopt;
    // An item is dropped when either name is missing or is not well-formed UTF-16.
    std::optional<std::string> display = item_name(item.p, SIGDN_NORMALDISPLAY);
    if (!display) return std::nullopt;
    std::optional<std::string> parsing = item_name(item.p, SIGDN_DESKTOPABSOLUTEPARSING);
    if (!parsing) return std::nullopt;
    return RecentItem{std::move(*display), std::move(*parsing)};
}

std::vector<RecentItem> items_of(const std::string& app_id) {
    ComRef<IApplicationDocumentLists> lists;
    // Any failing COM step gives an empty list, and recent_items then tries the next candidate.
    if (FAILED(CoCreateInstance(CLSID_ApplicationDocumentLists, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IApplicationDocumentLists, reinterpret_cast<void**>(&lists.p))) ||
        !lists.p)
        return {};
    // The id selects whose recent list GetList returns.
    if (FAILED(lists.p->SetAppID(tlx::to_wide(app_id).c_str()))) return {};
    ComRef<IObjectArray> array;
    if (FAILED(lists.p->GetList(ADLT_RECENT, most_items, IID_IObjectArray, reinterpret_cast<void**>(&array.p))) ||
        !array.p)
        return {};
    UINT count = 0;
    // When the count cannot be read, it counts as zero items.
    if (FAILED(array.p->GetCount(&count))) count = 0;
    return walk_items(count, [&](std::size_t index) { return item_at(array.p, index); });
}

// GetApplicationUserModelId is looked up at run time in kernel32; when it is not there, or pid is
// 0, the result is empty.
std::string process_app_id(std::uint32_t pid) {
    using Getter = LONG(WINAPI*)(HANDLE, UINT32*, PWSTR);
    static const auto getter = reinterpret_cast<Getter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetApplicationUserModelId")));
    if (!getter || pid == 0) return {};
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return {};
    std::array<wchar_t, app_id_capacity> buffer{};
    UINT32 length = static_cast<UINT32>(buffer.size());
    const LONG result = getter(process, &length, buffer.data());
    CloseHandle(process);
    // length comes back in characters including the terminator, so below 2 means the id is empty.
    if (result != ERROR_SUCCESS || length < 2) return {};
    return tlx::to_utf8_until_nul(buffer.data(), buffer.size());
}

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The name as the file system reads it: trailing dots and blanks dropped.
std::string_view system_name(std::string_view name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

// Examples: "C:\d\Report.PDF. " gives ".pdf"; "C:\d.x\file" gives "", because the dot is looked
// for only in the last component; "name." gives "".
std::string extension_of(std::string_view name) {
    name = system_name(name);
    const std::size_t slash = name.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos) return {};
    return tlx::ascii_lower(last.substr(dot));
}

// Types that run code, or hand the shell a command, when opened.
constexpr std::string_view code_types[] = {
    ".exe",  ".com",  ".bat",   ".cmd",  ".pif",   ".scr",    ".cpl",  ".msc",         ".msi",
    ".msp",  ".mst",  ".hta",   ".js",   ".jse",   ".vbs",    ".vbe",  ".vb",          ".wsf",
    ".wsh",  ".ws",   ".wsc",   ".sct",  ".ps1",   ".ps1xml", ".ps2",  ".ps2xml",      ".psc1",
    ".psc2", ".psm1", ".psd1",  ".lnk",  ".url",   ".reg",    ".inf",  ".jar",         ".application",
    ".appref-ms",     ".gadget", ".scf", ".shb",   ".shs",    ".chm",  ".settingcontent-ms",
    ".diagcab",       ".appx",  ".appxbundle",    ".msix",   ".msixbundle", ".xbap",   ".library-ms",
    ".search-ms",     ".searchconnector-ms",      ".website", ".xll", ".cab",         ".job",
};

}  // namespace

// ---- candidates ----

std::vector<std::string> app_id_candidates(const WindowFacts& facts, const std::vector<KnownFolder>& folders) {
    // Candidates in order: the window's own id, else the process's id, else Explorer's id for
    // explorer.exe; then the known-folder forms of the path; then the path itself. Empty and
    // repeated candidates are skipped, and the first place is kept.
    std::vector<std::string> out;
    const auto add = [&out](std::string candidate) {
        if (!candidate.empty() && std::find(out.begin(), out.end(), candidate) == out.end())
            out.push_back(std::move(candidate));
    };
    if (!facts.own_app_id.empty())
        add(facts.own_app_id);
    else if (!facts.process_app_id.empty())
        add(facts.process_app_id);
    else if (ends_with(tlx::ascii_lower(facts.process_path), "\\explorer.exe"))
        add("Microsoft.Windows.Explorer");
    // A frame host, or a window without a path, has only the id candidate.
    if (facts.frame_host || facts.process_path.empty()) return out;
    const std::string path = facts.process_path;
    for (const KnownFolder& folder : folders) {
        std::string_view base = folder.path;
        while (!base.empty() && base.back() == '\\') base.remove_suffix(1);
        // Example: base "C:\Program Files\" is trimmed to "C:\Program Files", and "C:\Program
        // Files\App\app.exe" gives the folder's id followed by "\App\app.exe". The prefix compares
        // ASCII case-insensitively, and the next character must be a backslash, so "C:\Program
        // FilesX\..." does not match.
        if (base.empty() || path.size() <= base.size() + 1) continue;
        if (tlx::ascii_lower(path.substr(0, base.size())) != tlx::ascii_lower(base) || path[base.size()] != '\\')
            continue;
        // The rest of the path keeps its own case.
        add(folder.id + path.substr(base.size()));
    }
    add(path);
    return out;
}

std::vector<KnownFolder> known_folders() {
    static const KNOWNFOLDERID* const ids[] = {&FOLDERID_ProgramFilesX64, &FOLDERID_ProgramFilesX86,
                                               &FOLDERID_System,          &FOLDERID_SystemX86,
                                               &FOLDERID_Windows,         &FOLDERID_UserProgramFiles,
                                               &FOLDERID_LocalAppData};
    std::vector<KnownFolder> folders;
    // A folder that cannot be resolved is left out; the string is freed on both outcomes.
    for (const KNOWNFOLDERID* id : ids) {
        PWSTR path = nullptr;
        const HRESULT result = SHGetKnownFolderPath(*id, 0, nullptr, &path);
        if (SUCCEEDED(result) && path) {
            std::array<wchar_t, 64> text{};
            StringFromGUID2(*id, text.data(), static_cast<int>(text.size()));
            // The id is lower-cased, then a to f are raised again below, so a GUID string (braces,
            // dashes and hex digits) ends in upper case.
            folders.push_back({tlx::ascii_lower(tlx::to_utf8_until_nul(text.data(), text.size())), tlx::to_utf8(path)});
            // Upper-case hexadecimal digits, as the shell writes the ids.
            for (char& c : folders.back().id)
                if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        }
        CoTaskMemFree(path);
    }
    return folders;
}

WindowFacts facts_of(ApplicationWindow& window) {
    WindowFacts facts;
    facts.own_app_id = window.app_user_model_id();
    // The process's id is asked for only when the window has none of its own, which is the only
    // case app_id_candidates uses it.
    if (facts.own_app_id.empty()) facts.process_app_id = process_app_id(window.process_id());
    facts.frame_host = window.is_frame_host();
    facts.process_path = window.process_path();
    return facts;
}

// The first candidate with any item wins; the candidates after it are not queried.
std::vector<RecentItem> recent_items(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        std::vector<RecentItem> items = items_of(candidate);
        if (!items.empty()) return items;
    }
    return {};
}

// ---- opening ----

bool is_plain_path(std::string_view name) {
    // The drive form needs a letter, a colon, a backslash and at least one more character, and no
    // further colon: "C:\a.txt" passes, "C:\a.txt:s" and "C:\" do not.
    if (name.size() >= 4 && name[1] == ':' && name[2] == '\\' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return name.find(':', 2) == std::string_view::npos;
    if (name.size() >= 5 && name.starts_with("\\\\") && name[2] != '?' && name[2] != '.' && name[2] != '\\') {
        // \\server\share\name
        const std::size_t share = name.find('\\', 2);
        if (share == std::string_view::npos || share == 2) return false;
        const std::size_t rest = name.find('\\', share + 1);
        if (rest == std::string_view::npos || rest == share + 1 || rest + 1 >= name.size()) return false;
        return name.find(':') == std::string_view::npos;
    }
    return false;
}

// The fixed list is checked first, then each entry of the semicolon list with trailing dots and
// blanks dropped and lower-cased. With PATHEXT ".COM;.EXE;.PY", "x.py" counts as executable; empty
// entries such as those in ";;" are skipped.
bool is_executable_type(std::string_view name, std::string_view path_ext) {
    const std::string extension = extension_of(name);
    if (extension.empty()) return false;
    if (std::find(std::begin(code_types), std::end(code_types), extension) != std::end(code_types)) return true;
    while (!path_ext.empty()) {
        const std::size_t end = path_ext.find(';');
        const std::string_view entry = path_ext.substr(0, end);
        if (!entry.empty() && tlx::ascii_lower(system_name(entry)) == extension) return true;
        if (end == std::string_view::npos) break;
        path_ext.remove_prefix(end + 1);
    }
    return false;
}

Launch launch_decision(std::string_view parsing_name, std::string_view program_path, const DocumentFacts& facts,
                       std::string_view path_ext) {
    // A reparse point is refused before the folder check, so a linked folder is refused as well.
    if (!is_plain_path(parsing_name) || !facts.exists || facts.reparse_point) return Launch::refuse;
    // A folder opens in a folder window.
    if (facts.directory) return Launch::with_shell;
    // Checked after the folder case, so a folder named "x.exe" still opens in a folder window.
    if (is_executable_type(parsing_name, path_ext)) return Launch::refuse;
    const std::string program = tlx::ascii_lower(program_path);
    // The program counts only when it is known, is not Explorer and has no WindowsApps folder in
    // its path. It opens the document only when it is also the open handler of the document's
    // type, compared ASCII case-insensitively.
    const bool usable_program = !program.empty() && !ends_with(program, "explorer.exe") &&
                                program.find("\\windowsapps\\") == std::string::npos;
    if (usable_program && !facts.type_handler.empty() && tlx::ascii_lower(facts.type_handler) == program)
        return Launch::with_program;
    return Launch::with_shell;
}

DocumentFacts document_facts(std::string_view parsing_name) {
    DocumentFacts facts;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring wide = tlx::to_wide(parsing_name);
    // When the attributes cannot be read, every fact stays false, and launch_decision refuses.
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return facts;
    facts.exists = true;
    facts.directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparse_point = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (facts.directory) return facts;
    const std::string extension = extension_of(parsing_name);
    if (extension.empty()) return facts;
    std::array<wchar_t, MAX_PATH * 2> handler{};
    DWORD size = static_cast<DWORD>(handler.size());
    // With ASSOCF_NOTRUNCATE, a handler too long for the buffer fails instead of being cut; the
    // handler stays empty, and the document opens through the shell.
    if (SUCCEEDED(AssocQueryStringW(ASSOCF_NOTRUNCATE, ASSOCSTR_EXECUTABLE, tlx::to_wide(extension).c_str(), L"open",
                                    handler.data(), &size)))
        facts.type_handler = tlx::to_utf8_until_nul(handler.data(), handler.size());
    return facts;
}

Launch open_document(std::string_view parsing_name, std::string_view program_path, const DocumentFacts& facts,
                     std::string_view path_ext) {
    const Launch launch = launch_decision(parsing_name, program_path, facts, path_ext);
    if (launch == Launch::refuse) {
        logging::log(logging::warning, fmt::format("TaskButton: Not opening the recent item {}: it is no document "
                                                   "on a drive or share, or it is a program or script",
                                                   parsing_name));
        return launch;
    }
    // The key goes out before either way of opening, so the program that opens the document may
    // come forward.
    task_env::send_unassigned_key();
    const task_env::Environment& env = task_env::environment();
    // The path is passed quoted as the only argument. When starting fails, the shell opens the
    // document instead, and the result says with_shell.
    if (launch == Launch::with_program && env.start(program_path, fmt::format("\"{}\"", parsing_name))) return launch;
    env.open(parsing_name);
    return Launch::with_shell;
}

Launch open_recent_item(std::string_view parsing_name, std::string_view program_path) {
    std::array<wchar_t, 2048> path_ext{};
    // A missing PATHEXT gives 0, and one too long for the buffer gives its needed size; both leave
    // the list empty, so only the fixed types count.
    const DWORD length = GetEnvironmentVariableW(L"PATHEXT", path_ext.data(), static_cast<DWORD>(path_ext.size()));
    const std::string ext = length > 0 && length < path_ext.size() ? tlx::to_utf8(path_ext.data()) : std::string();
    return open_document(parsing_name, program_path, document_facts(parsing_name), ext);
}

// ---- the menu's section ----

void fill_recent_section(const ElementPtr& element) {
    const auto button = Element::attachment_or_default<TaskButton>(element);
    const std::vector<ApplicationWindowPtr> windows = shell_bridge::windows_of(*button);
    std::vector<RecentItem> documents;
    std::string program;
    if (!windows.empty()) {
        // Only the group's first window is asked. With no windows the list is empty, the section
        // is hidden and the program stays empty.
        const WindowFacts facts = facts_of(*windows.front());
        documents = recent_items(app_id_candidates(facts, known_folders()));
        // For a frame host the program stays empty, so its documents always open through the
        // shell.
        if (!facts.frame_host) program = facts.process_path;
    }
    show_recent_items(element, documents, program);
}

void show_recent_items(const ElementPtr& element, const std::vector<RecentItem>& documents, const std::string& program) {
    const auto& ids = xaml::PropertyIds::get();
    // The separator and the menu get the same visibility, chosen only by whether the list is
    // empty.
    const Value visibility = Value::enumeration(xaml::EnumType::Visibility, documents.empty() ? 2 : 0);
    const ElementPtr menu = Element::lookup_name(element, "RecentMenuItem");
    if (const ElementPtr separator = Element::lookup_name(element, "RecentSeparator"))
        Element::set_value(separator, ids.ui_element_visibility, xaml::layer::local, visibility);
    // The separator is set even when the menu item is missing.
    if (!menu) return;
    Element::set_value(menu, ids.ui_element_visibility, xaml::layer::local, visibility);
    xaml::ValueList items;
    for (const RecentItem& document : documents) {
        const ElementPtr item = app_types::make_element("MenuItem");
        if (!item) continue;
        Element::set_value(item, ids.headered_items_control_header, xaml::layer::local,
                           Value::string(app_types::literal_menu_header(document.display_name)));
        Element::set_value(item, ids.framework_element_tool_tip, xaml::layer::local, Value::string(document.parsing_name));
        const std::string_view name = document.parsing_name;
        // Only drive-letter paths get an icon: "C:\x.txt" does, "\\srv\s\x.txt" does not. Each
        // item uses a new IconCache.
        if (name.size() > 2 && name.substr(1, 2) == ":\\") {
            shell_bridge::IconCache cache;
            const Value source = shell_bridge::icon_value(cache, icons::file_icon(name, true));
            if (!source.is_null())
                if (const ElementPtr image = app_types::make_element("Image")) {
                    Element::set_value(image, ids.image_source, xaml::layer::local, source);
                    Element::set_value(image, ids.framework_element_width, xaml::layer::local, Value::number(16));
                    Element::set_value(image, ids.framework_element_height, xaml::layer::local, Value::number(16));
                    Element::set_value(item, ids.menu_item_icon, xaml::layer::local, Value::from_element(image));
                }
        }
        // Path and program are copied into the handler. Each click decides afresh through
        // open_recent_item, with the file's facts read at the time of the click.
        Element::add_handler(item, "Click", [path = document.parsing_name, program](const ElementPtr&, xaml::EventArgs&) {
            open_recent_item(path, program);
        });
        items.push_back(Value::from_element(item));
    }
    // The menu's items are replaced as a whole, so entries from an earlier fill do not remain.
    Element::set_value(menu, ids.items_control_items, xaml::layer::local,
                       Value::array(std::make_shared<const xaml::ValueList>(std::move(items))));
}

}  // namespace recent_docs
