#pragma once
// Running the real Tallowix.exe: the parts of the desktop a run touches
// (its tray windows and the "TaskbarCreated" broadcast, the work area it
// puts back as the shell, the tasks service's metrics) held while it runs,
// its environment, what it finds when it starts (the task windows), how a
// run ends when its work is done, and what it leaves: the trace, the log
// file, its child processes and its message boxes.
//
// A run ends when its work is done: the test waits for its conditions
// (`wait_for`), then ends it as the bar's Exit does (`quit`), or waits for
// a run that ends by itself (`wait_end`); "--exit-after" is only the guard
// (`guard`) of a run the test failed to end. A failed wait says what it
// waited for and shows the program's log.

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "base/text.h"
#include "shell/tasks/tasks.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/message_loop.h"
#include "support/temp_dir.h"

namespace tallowix_run {

// The desktop parts a run of Tallowix.exe changes, locked together. Its
// tray window is a visible top-level window that may cover the pixels
// another test clicks, and its windows and message boxes take the
// foreground from whatever test of another program has it (a drop-down
// then closes as its window is deactivated). Once they are taken, the test's
// waits end within four minutes, so that a failing run frees them for the
// other test programs (which wait at most ten for them).
class DesktopForTallowix {
public:
    // For a test that takes minutes on a busy machine (a crash dump is
    // written in about a minute on a quiet one): this cap in place of the
    // four minutes.
    void replace_cap(std::uint32_t total_ms) {
        cap_.lift();
        longer_cap_.emplace(total_ms);
    }

private:
    tests::DesktopLocks locks_{tests::DesktopLock::taskbar_windows, tests::DesktopLock::work_area,
                               tests::DesktopLock::tasks_service, tests::DesktopLock::foreground_and_input};
    tests::TimeCap cap_{240000};
    std::optional<tests::TimeCap> longer_cap_;
};

// An environment variable of this process (and so of the programs it
// starts) while it lives; the earlier value comes back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::string& value)
        : name_(name), previous_(paths::environment_variable(name)) {
        SetEnvironmentVariableW(name, tlx::to_wide(value).c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, previous_ ? previous_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
};

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto lf = text.find('\n', start);
        if (lf == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// The milestone texts of a trace file, without their times.
inline std::vector<std::string> milestones(const std::string& trace_path) {
    std::vector<std::string> texts;
    for (const auto& line : lines_of(tests::read_file(trace_path))) {
        const auto blank = line.find(' ');
        texts.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return texts;
}

// How long a run's start or end may take at most: a guard, ten times what
// it takes on a busy machine.
inline constexpr std::uint32_t start_limit_ms = 120000;

// Whether the trace holds the milestone; a failure says what it waited for
// and shows the trace.
inline testing::AssertionResult wait_for_milestone(const std::string& trace_path, const std::string& text,
                                                   std::uint32_t timeout_ms = start_limit_ms) {
    if (tests::wait_until(
            [&] {
                const auto texts = milestones(trace_path);
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            },
            timeout_ms, 20))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited " << timeout_ms / 1000 << " s for the milestone \"" << text
                                       << "\"; the trace:\n"
                                       << tests::read_file(trace_path);
}

// The one log file of a data folder, without its blank lines and CRs.
inline std::string log_of(const std::string& data_folder) {
    WIN32_FIND_DATAW found;
    const std::string logs = paths::join(data_folder, "Logs");
    HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(logs, "*.log")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    const std::string name = tlx::to_utf8(found.cFileName);
    FindClose(search);
    return tests::read_file(paths::join(logs, name));
}

// Every log file of a data folder, one after the other.
inline std::string all_logs_of(const std::string& data_folder) {
    std::string text;
    WIN32_FIND_DATAW found;
    const std::string logs = paths::join(data_folder, "Logs");
    HANDLE search = FindFirstFileW(tlx::to_wide(paths::join(logs, "*.log")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return text;
    do {
        text += tests::read_file(paths::join(logs, tlx::to_utf8(found.cFileName)));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return text;
}

inline bool has_line_ending_with(const std::string& log, const std::string& text) {
    return log.find(text + "\r\n") != std::string::npos;
}

// ---- a run that ends when its work is done ----

// The "--exit-after" of a run the test ends itself: only a guard, ten times
// and more what a test's run takes on a busy machine.
inline const std::string guard = "600";

// Waits for the condition, at most `timeout_ms`; a failure says what it
// waited for and shows the log of the run's data folder.
inline testing::AssertionResult wait_for(const std::string& what, const std::function<bool()>& condition,
                                         const std::string& data_folder, std::uint32_t timeout_ms = 60000,
                                         std::uint32_t poll_ms = 20) {
    if (tests::wait_until(condition, timeout_ms, poll_ms)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "waited " << timeout_ms / 1000 << " s for " << what
                                       << "; the program's log:\n"
                                       << all_logs_of(data_folder);
}

// The process's windows of a class, in Z order.
inline std::vector<HWND> windows_of(std::uint32_t pid, const wchar_t* class_name);

// The run's UI thread: the thread of its Explorer-restart monitor window,
// which the run makes once its taskbars are open; 0 before.
inline std::uint32_t ui_thread_of(std::uint32_t pid) {
    const auto monitors = windows_of(pid, L"Tallowin_ExplorerMonitor");
    return monitors.empty() ? 0 : GetWindowThreadProcessId(monitors.front(), nullptr);
}

// The run's first taskbar window once it is shown; none (and a failure
// that says what it waited for and shows the log) when none shows in time.
inline HWND wait_for_bar(const tests::HelperProcess& run, const std::string& data_folder) {
    HWND bar = nullptr;
    const testing::AssertionResult shown = wait_for(
        "the program's taskbar window to show",
        [&] {
            for (const HWND window : windows_of(run.pid(), L"Tallowin_Taskbar"))
                if (IsWindowVisible(window)) bar = window;
            return bar != nullptr;
        },
        data_folder, start_limit_ms);
    if (!shown) ADD_FAILURE() << shown.message();
    return bar;
}

// Waits for the run's end; its exit code, or none (and a failure that says
// what it waited for and shows the log) when it did not end in time.
inline std::optional<std::uint32_t> wait_end(tests::HelperProcess& run, const std::string& what,
                                             const std::string& data_folder,
                                             std::uint32_t timeout_ms = start_limit_ms) {
    const ULONGLONG start = GetTickCount64();
    const auto code = run.wait_exit(timeout_ms);
    if (!code)
        ADD_FAILURE() << "waited " << (GetTickCount64() - start) / 1000 << " s of " << timeout_ms / 1000
                      << " s (less when the test's time cap ran out) for the program to end (" << what
                      << "); the program's log:\n"
                      << all_logs_of(data_folder);
    return code;
}

// Ends the run as the bar's Exit does: WM_QUIT with the code 0 on its UI
// thread (once the run has one), then the normal shutdown; waits for the
// process's end. Its exit code, or none with a failure that says what it
// waited for and shows the log.
inline std::optional<std::uint32_t> quit(tests::HelperProcess& run, const std::string& data_folder) {
    std::uint32_t thread = 0;
    const testing::AssertionResult found =
        wait_for("the program's UI thread (its Explorer-restart monitor window), to ask it to quit",
                 [&] { return (thread = ui_thread_of(run.pid())) != 0 || run.wait_exit(0).has_value(); }, data_folder,
                 start_limit_ms);
    if (!found) {
        ADD_FAILURE() << found.message();
        return std::nullopt;
    }
    if (thread) PostThreadMessageW(thread, WM_QUIT, 0, 0);
    return wait_end(run, "after it was asked to quit", data_folder);
}

// The program's own processes (the watchdog, a restarted instance) that
// the process started, by Toolhelp. Others are left out: Wine at times
// starts its desktop process, explorer.exe, as a child of a run.
inline std::vector<std::uint32_t> children_of(std::uint32_t parent) {
    std::vector<std::uint32_t> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, L"Tallowix.exe") == 0)
            children.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return children;
}

// A message box (class "#32770") of the process, or none.
inline HWND message_box_of(std::uint32_t pid) {
    struct Search {
        std::uint32_t pid;
        HWND found = nullptr;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM lparam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lparam);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (owner == s->pid && std::wstring_view(name) == L"#32770") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline std::string window_text(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return tlx::to_utf8(text);
}

// The text of a message box (its static control).
inline std::string message_box_text(HWND box) {
    return window_text(GetDlgItem(box, 0xFFFF));
}

// The windows of a class that a process owns, in Z order.
inline std::vector<HWND> windows_of(std::uint32_t pid, const wchar_t* class_name) {
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, class_name, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) found.push_back(window);
    }
    return found;
}

// The top-level windows that a run starting now would give task buttons:
// those its tasks service takes when it starts, by the service's own rule.
// (Windows other programs open later reach a run only through the shell's
// notices; under the shell stand-in only the test's own programs do.)
inline std::vector<HWND> task_windows() {
    std::vector<HWND> all;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> tasks;
    for (const HWND window : all) {
        const auto record = ApplicationWindow::create({}, window);
        if (!tasks::is_task_candidate(*record)) continue;
        record->update_show_in_taskbar();
        if (record->show_in_taskbar() == true) tasks.push_back(window);
    }
    return tasks;
}

inline RECT rect_of(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

}  // namespace tallowix_run
