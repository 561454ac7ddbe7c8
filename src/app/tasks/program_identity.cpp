// Program identity: keys, display names, starting a program again, process
// identity, and the task module's environment.

#include "app/tasks/program_identity.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "xaml/types/lexical.h"
#include "xaml/types/unicode_lower.h"

namespace shell_bridge {

namespace {

// Per-thread state of cached_file_description. display_name_order holds exactly the keys of
// display_names, oldest first, because every insert and every eviction changes both.
struct IdentityThreadRecord {
    // Lower-cased program path -> its FileDescription, or none; at most
    // `description_cache_limit` of them, the paths in the order they came
    // (the oldest goes first when a new one would pass the limit).
    std::map<std::string, std::optional<std::string>, std::less<>> display_names;
    std::deque<std::string> display_name_order;
    // Raised by every call of file_description, including those that return early.
    std::uint64_t description_reads = 0;
};

IdentityThreadRecord& identity_record() {
    static tlx::PerThread<IdentityThreadRecord> records;
    return records.get_or_leaked();
}

// The (language, code page) pairs tried after the file's own.
constexpr std::uint16_t fixed_pairs[][2] = {{0x0409, 0x04B0}, {0x0409, 0x04E4}, {0x0000, 0x04B0}};

using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// Looked up once in version.dll for the whole process; when it is null,
// description_from_version_info returns none.
QueryFn query_function() {
    static const auto query = winhelpers::system_function<QueryFn>("version.dll", "VerQueryValueW");
    return query;
}

}  // namespace

// Example: "  C:\Apps\Tool.EXE " gives "c:\apps\tool.exe"; a source of only blanks gives none.
std::optional<std::string> key_from_text(std::string_view source) {
    const std::string_view trimmed = xaml::lex::trim(source);
    if (trimmed.empty()) return std::nullopt;
    return unicode::to_lower(trimmed);
}

std::optional<std::string> program_key(ApplicationWindow& window) {
    // The source text is the application id for a frame host and the process image path for any
    // other window.
    return key_from_text(window.is_frame_host() ? window.app_user_model_id() : window.process_path());
}

bool is_icon_only(const std::optional<std::string>& key) {
    // ShowTaskIconsOnly applies even without a key. Otherwise a missing key is never icon-only,
    // and entries compare as stored, so an entry differing from the key in case or blanks never
    // matches.
    return zq_settings::with([&](const zq_settings::Settings& settings) {
        if (settings.show_task_icons_only) return true;
        if (!key) return false;
        for (const std::string& entry : settings.icon_only_programs)
            if (entry == *key) return true;
        return false;
    });
}

// Either slash separates. Examples: "C:\a\tool.v2.exe" gives "tool.v2", "C:\a\.profile" gives
// ".profile", and "C:\dir\" gives "".
std::string file_stem(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    const std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::optional<std::string> description_from_version_info(std::span<const std::uint8_t> info) {
    const QueryFn query = query_function();
    if (!query || info.empty()) return std::nullopt;
    // The lengths come from the file as its writer put them: a value ends
    // where its length says or where the resource ends, whichever is first.
    const auto bytes_left = [&](const void* value, std::size_t length) -> std::size_t {
        const auto* at = static_cast<const std::uint8_t*>(value);
        if (!at || at < info.data() || at >= info.data() + info.size()) return 0;
        return std::min(length, static_cast<std::size_t>(info.data() + info.size() - at));
    };
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    void* table = nullptr;
    UINT table_length = 0;
    // Each 4-byte entry of the translation table is a little-endian language followed by a code
    // page; the bytes 01 02 03 04 give language 0x0201 and code page 0x0403.
    if (query(info.data(), L"\\VarFileInfo\\Translation", &table, &table_length) && table)
        for (std::size_t at = 0, end = bytes_left(table, table_length); at + 4 <= end; at += 4) {
            const auto* entry = static_cast<const std::uint8_t*>(table) + at;
            pairs.emplace_back(static_cast<std::uint16_t>(entry[0] | entry[1] << 8),
                               static_cast<std::uint16_t>(entry[2] | entry[3] << 8));
        }
    // The fixed pairs come after the table's, so the file's own pairs are tried first, and a pair
    // in both lists is tried twice.
    for (const auto& pair : fixed_pairs) pairs.emplace_back(pair[0], pair[1]);

    for (const auto& [language, code_page] : pairs) {
        // Four lower-case hex digits each: (0x0409, 0x04B0) gives
        // "\StringFileInfo\040904b0\FileDescription".
        const std::wstring block =
            tlx::to_wide(fmt::format("\\StringFileInfo\\{:04x}{:04x}\\FileDescription", language, code_page));
        void* value = nullptr;
        UINT length = 0;
        // A missing or empty value moves on to the next pair.
        if (!query(info.data(), block.c_str(), &value, &length) || !value || length == 0) continue;
        std::wstring_view text(static_cast<const wchar_t*>(value),
                               bytes_left(value, std::size_t{length} * sizeof(wchar_t)) / sizeof(wchar_t));
        text = text.substr(0, text.find(L'\0'));  // the text ends at its first NUL
        const std::string decoded = tlx::to_utf8(text);
        const std::string_view trimmed = xaml::lex::trim(decoded);
        // A description of only blanks counts as none, and the next pair is tried.
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return std::nullopt;
}

std::optional<std::string> file_description(std::string_view path) {
    // Counted before any check, so calls that fail early count as well.
    ++identity_record().description_reads;
    static const auto size_of = winhelpers::system_function<SizeFn>("version.dll", "GetFileVersionInfoSizeW");
    static const auto read = winhelpers::system_function<InfoFn>("version.dll", "GetFileVersionInfoW");
    if (!size_of || !read || path.empty()) return std::nullopt;
    const std::wstring wide = tlx::to_wide(path);
    DWORD ignored = 0;
    const DWORD size = size_of(wide.c_str(), &ignored);
    // A size of 0 means the file has no version resource or could not be read.
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> info(size);
    if (!read(wide.c_str(), 0, size, info.data())) return std::nullopt;
    return description_from_version_info(info);
}

// Example with the limit of 128: asking for a 129th new path evicts the first path asked for, even
// if that path was asked for again just before, because a hit does not move a path in the order.
std::optional<std::string> cached_file_description(std::string_view path) {
    const std::string lowered = unicode::to_lower(path);
    IdentityThreadRecord& record = identity_record();
    // A hit returns without reading, a cached failure as well.
    if (const auto found = record.display_names.find(lowered); found != record.display_names.end())
        return found->second;
    std::optional<std::string> description = file_description(path);
    // The oldest path is evicted before the insert, so the cache never holds more than the limit.
    if (record.display_name_order.size() >= description_cache_limit) {
        record.display_names.erase(record.display_name_order.front());
        record.display_name_order.pop_front();
    }
    record.display_names.emplace(lowered, description);
    record.display_name_order.push_back(lowered);
    return description;
}

std::size_t cached_descriptions() { return identity_record().display_names.size(); }

std::string program_display_name(ApplicationWindow& window) {
    if (window.is_frame_host()) return window.title();
    const std::string path = window.process_path();
    // When there is no description, the file's stem is used: "C:\x\tool.exe" shows as "tool".
    if (std::optional<std::string> description = cached_file_description(path)) return std::move(*description);
    return file_stem(path);
}

std::uint64_t description_reads() { return identity_record().description_reads; }

std::string launch_target(ApplicationWindow& window) {
    if (window.is_frame_host()) {
        const std::string id = window.app_user_model_id();
        return id.empty() ? std::string() : fmt::format("shell:AppsFolder\\{}", id);
    }
    return window.process_path();
}

void launch_program(ApplicationWindow& window) {
    const std::string target = launch_target(window);
    // The result of open is not used here.
    if (!target.empty()) task_env::environment().open(target);
}

// The creation time stays 0 when the process cannot be opened or its times cannot be read. Because
// == compares both fields, such an identity then matches only a stored one whose time is also 0.
std::optional<ProcessIdentity> current_identity(void* window_handle) {
    const HWND handle = static_cast<HWND>(window_handle);
    DWORD process_id = 0;
    if (!handle || !IsWindow(handle) || !GetWindowThreadProcessId(handle, &process_id) || process_id == 0)
        return std::nullopt;
    ProcessIdentity identity{process_id, 0};
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
        FILETIME created{}, exited{}, kernel{}, user{};
        if (GetProcessTimes(process, &created, &exited, &kernel, &user))
            identity.created = static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
        CloseHandle(process);
    }
    return identity;
}

}  // namespace shell_bridge

namespace task_env {

namespace {

Environment system_environment() {
    Environment environment;
    // Both open and start go through ShellHelper::shell_execute; open passes no arguments.
    environment.open = [](std::string_view file) { return ShellHelper::shell_execute(file, {}); };
    environment.start = [](std::string_view program, std::string_view arguments) {
        return ShellHelper::shell_execute(program, arguments);
    };
    environment.shift_down = [] {
        // The high bit 0x8000 of GetKeyState's result marks a key as down; either Shift key
        // counts.
        return (GetKeyState(VK_LSHIFT) & 0x8000) != 0 || (GetKeyState(VK_RSHIFT) & 0x8000) != 0;
    };
    environment.tick_count = [] { return static_cast<std::uint32_t>(GetTickCount()); };
    environment.input_time = [] { return static_cast<std::uint32_t>(GetMessageTime()); };
    return environment;
}

Environment& thread_environment() {
    static tlx::PerThread<Environment> records;
    Environment& environment = records.get_or_leaked();
    // An empty open marks a record not yet filled; set_environment_for_thread always fills open,
    // so a replacement is never overwritten here.
    if (!environment.open) environment = system_environment();
    return environment;
}

}  // namespace

const Environment& environment() { return thread_environment(); }

void send_unassigned_key() {
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = 0xE8;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // Press and release are sent together in one SendInput call, so no other input comes between
    // them.
    SendInput(2, inputs, sizeof(INPUT));
}

void bring_forward(ApplicationWindow& window) {
    // The key has to go out before the activation, which relies on this process having had the
    // last input.
    send_unassigned_key();
    window.activate();
}

// Every empty part is filled with the system's; passing an empty Environment restores the system
// environment for the thread.
void set_environment_for_thread(Environment replacement) {
    const Environment system = system_environment();
    if (!replacement.open) replacement.open = system.open;
    if (!replacement.start) replacement.start = system.start;
    if (!replacement.shift_down) replacement.shift_down = system.shift_down;
    if (!replacement.tick_count) replacement.tick_count = system.tick_count;
    if (!replacement.input_time) replacement.input_time = system.input_time;
    thread_environment() = std::move(replacement);
}

}  // namespace task_env
