/*
 * Reloads the user profile's environment into the running process and removes variables that an
 * earlier refresh set but the profile no longer has. user_environment builds the profile's block
 * from the process token, and parse_block turns it into name/value pairs. refresh_with writes each
 * pair, compares against the list the previous refresh stored in Baseline under its mutex, then
 * stores the new list. A variable is removed only when the new list lacks its name and the process
 * still holds the value the last refresh gave it, so values changed meanwhile survive.
 */
#include "shell/runtime/environment.h"

#include <windows.h>
#include <userenv.h>

#include <mutex>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/paths.h"
#include "base/system_module.h"
#include "base/text.h"

namespace environment {

namespace {

// Until the first refresh or set_overrides, pairs is none, and a refresh then removes nothing.
struct Baseline {
    std::mutex lock;
    std::optional<EnvironmentList> pairs;
};

Baseline& baseline() {
    static Baseline stored;
    return stored;
}

// The process's variable as valid text; none when absent or not valid text.
std::optional<std::string> process_variable(const std::wstring& name) {
    const auto value = paths::environment_variable(name.c_str());
    // Such a variable gives none, which never equals a stored value, so it is never removed.
    if (!value || tlx::has_unpaired_surrogate(*value)) return std::nullopt;
    return tlx::to_utf8(*value);
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    // Compares names ordinally, ignoring case, so "Path" and "PATH" count as one variable.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

EnvironmentList parse_block(const wchar_t* block) {
    EnvironmentList pairs;
    if (!block) return pairs;
    // The block holds null-terminated strings ended by an empty one; each step skips a string and
    // its terminator.
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
        const std::string text = tlx::to_utf8(entry);
        if (text.starts_with('=')) continue;  // per-drive current directories
        // The split is at the first '=', so "A=b=c" gives name "A" and value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string::npos) continue;
        pairs.push_back({text.substr(0, equals), text.substr(equals + 1)});
    }
    return pairs;
}

std::optional<EnvironmentList> user_environment() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    using CreateBlock = BOOL(WINAPI*)(void**, HANDLE, BOOL);
    using DestroyBlock = BOOL(WINAPI*)(void*);
    static const auto create = winhelpers::system_function<CreateBlock>("userenv.dll", "CreateEnvironmentBlock");
    static const auto destroy = winhelpers::system_function<DestroyBlock>("userenv.dll", "DestroyEnvironmentBlock");
    void* block = nullptr;
    // When either function could not be loaded, create is never called.
    const BOOL created = create && destroy && create(&block, token, FALSE);
    CloseHandle(token);
    if (!created || !block) return std::nullopt;
    EnvironmentList pairs = parse_block(static_cast<const wchar_t*>(block));
    // The pairs are copies, so freeing the block afterwards leaves them intact.
    destroy(block);
    return pairs;
}

void set_overrides(const EnvironmentList& pairs) {
    EnvironmentList copy = pairs;
    auto& stored = baseline();
    std::lock_guard guard(stored.lock);
    stored.pairs = std::move(copy);
}

std::optional<EnvironmentList> overrides() {
    auto& stored = baseline();
    std::lock_guard guard(stored.lock);
    return stored.pairs;
}

RefreshCounts refresh_with(const EnvironmentList& current) {
    const std::optional<EnvironmentList> previous = overrides();
    RefreshCounts counts;

    std::vector<std::wstring> current_names;
    current_names.reserve(current.size());
    for (const auto& pair : current) {
        current_names.push_back(tlx::to_wide(pair.name));
        if (SetEnvironmentVariableW(current_names.back().c_str(), tlx::to_wide(pair.value).c_str()))
            ++counts.refreshed;
    }

    if (previous) {
        for (const auto& pair : *previous) {
            const std::wstring name = tlx::to_wide(pair.name);
            bool still_there = false;
            for (const auto& current_name : current_names)
                if (same_name(name, current_name)) {
                    still_there = true;
                    break;
                }
            if (still_there) continue;
            // Only a value the process still holds unchanged is removed.
            if (process_variable(name) != pair.value) continue;
            if (SetEnvironmentVariableW(name.c_str(), nullptr)) ++counts.removed;
        }
    }

    // Stored even when some writes failed, so the next refresh compares against this whole list.
    set_overrides(current);
    return counts;
}

void refresh_from_user() {
    const auto current = user_environment();
    if (!current) return;
    const RefreshCounts counts = refresh_with(*current);
    logging::log(logging::info,
                 fmt::format("Environment: Refreshed {} variables from the user profile, removed {}",
                             counts.refreshed, counts.removed));
}

void reset_for_tests() {
    auto& stored = baseline();
    std::lock_guard guard(stored.lock);
    stored.pairs.reset();
}

}  // namespace environment
