/*
 * Starts a second copy of the executable as a watchdog for this process. The watchdog waits for
 * the process to end. Then, holding the instance mutex, it removes recorded appbars, gives
 * Explorer's taskbar back when it was left hidden, and recovers hidden windows, retrying a limited
 * number of times. The watched process is recognised by image path and creation time, so a process
 * that reused the id is not waited on. Steps makes each effect replaceable, and real_steps binds
 * the steps to the system.
 */
#include "app/core/watchdog.h"

#include <windows.h>

#include <fmt/format.h>

#include "app/desktops/journal.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/text.h"
#include "shell/appbars/appbar_record.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tray/explorer.h"

namespace watchdog {

namespace {

// The 64-bit FILETIME of the process's creation; 0 when it cannot be read, which identity_of
// treats as unknown.
std::uint64_t creation_time(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

}  // namespace

// Follows the usual Windows argument-parsing rules. Plain arguments pass as they are. "a b\"
// becomes "\"a b\\\\\"", with its trailing backslash doubled before the closing quote, and x"y
// becomes "\"x\\\"y\"". An empty argument becomes "\"\"".
std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos)
        return std::wstring(argument);
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // ...and so are those before the closing quote.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring command_line(std::string_view exe_path, std::uint32_t process_id, std::string_view data_folder) {
    // The program ends at its closing quote (a path holds no quotes).
    std::wstring line = L"\"" + tlx::to_wide(exe_path) + L"\"";
    for (const std::wstring& argument : {std::wstring(L"--watchdog"), std::to_wstring(process_id),
                                         std::wstring(L"--data-dir"), tlx::to_wide(data_folder)}) {
        line += L' ';
        line += quote_argument(argument);
    }
    return line;
}

void start() {
    const std::string exe = paths::exe_path();
    if (exe.empty()) return;
    const std::wstring application = tlx::to_wide(exe);
    // Passes this run's data folder with --data-dir, so the watchdog recovers from the same folder
    // even when this run was given another one.
    std::wstring line = command_line(exe, GetCurrentProcessId(), paths::data_folder());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Handles are not inherited, and both are closed at once: the watchdog runs on its own and is
    // never waited for.
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        logging::log(logging::warning, fmt::format("Unable to start the recovery watchdog: {}",
                                                   files::system_error_text(GetLastError())));
        return;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// Requires the same image path, compared ASCII case-insensitively, and a creation time no later
// than this process's own. A process created after the watchdog started cannot be the instance
// that started it, so a reused id fails the test.
bool is_own_instance(const ProcessIdentity& opened, const ProcessIdentity& own) {
    return !opened.image_path.empty() && tlx::ascii_lower(opened.image_path) == tlx::ascii_lower(own.image_path) &&
           opened.created != 0 && opened.created <= own.created;
}

std::optional<ProcessIdentity> identity_of(void* process) {
    ProcessIdentity identity{winhelpers::handle_image_path(process), creation_time(process)};
    if (identity.image_path.empty() || identity.created == 0) return std::nullopt;
    return identity;
}

std::optional<ProcessIdentity> own_identity() {
    return identity_of(GetCurrentProcess());
}

// SYNCHRONIZE is the access right WaitForSingleObject needs; the limited query right is enough to
// read the image path and times.
void wait_for_instance(std::uint32_t process_id, const ProcessIdentity& own) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return;  // gone already
    // A process whose identity cannot be read, or that is another program, is not waited on.
    const auto opened = identity_of(process);
    if (opened && is_own_instance(*opened, own)) WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

Steps real_steps() {
    Steps steps;
    steps.wait_for_instance = [](std::uint32_t process_id) {
        // Without this process's own identity, nothing is waited for and recovery follows the
        // sleep.
        if (const auto own = own_identity()) wait_for_instance(process_id, *own);
    };
    steps.sleep = [](std::uint32_t milliseconds) { Sleep(milliseconds); };
    steps.take_mutex = [] { return app::take_instance_mutex(); };
    steps.explorer_state_saved = [] {
        return GetFileAttributesW(tlx::to_wide(explorer::recovery_file_path()).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    steps.explorer_taskbar_hidden = [] { return explorer::explorer_taskbar_hidden(); };
    steps.restore_explorer_taskbar = [] { return explorer::restore_explorer_taskbar(); };
    steps.remove_recorded_appbars = [] {
        (void)appbar::remove_recorded_registrations(paths::data_file_path(appbar::record_file_name));
    };
    steps.recover_hidden_windows = [](std::uint32_t milliseconds) {
        return virtual_desktops::recover_hidden_windows(milliseconds);
    };
    return steps;
}

void run(std::uint32_t process_id, const Steps& steps) {
    steps.wait_for_instance(process_id);
    steps.sleep(3000);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto mutex = steps.take_mutex();
        // A new instance holds the mutex and does its own recovery, so the watchdog stops.
        if (!mutex) return;  // a new instance runs (or the mutex cannot be made)
        steps.remove_recorded_appbars();
        // The taskbar is given back only when its state was saved or it is still hidden; otherwise
        // Explorer counts as done.
        const bool left_hidden = steps.explorer_state_saved() || steps.explorer_taskbar_hidden();
        const bool explorer_done = !left_hidden || steps.restore_explorer_taskbar();
        const std::size_t still_hidden = steps.recover_hidden_windows(500);
        mutex->close();
        if (explorer_done && still_hidden == 0) return;
        // No pause after the last attempt.
        if (attempt + 1 < attempts) steps.sleep(1000);
    }
}

void run(std::uint32_t process_id) {
    run(process_id, real_steps());
}

}  // namespace watchdog
