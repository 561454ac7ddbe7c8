#pragma once
// What the benchmarks that run Tallowix.exe share: where the built program
// lies, a working folder beside the benchmark, a data folder whose settings
// give the look a new user starts with (scripts/run.sh seeds the same), the
// processes they start and end, the windows of another program for the bar
// to show, a bare Direct2D window of the bar's size for their floors, and
// the wait for a milestone of the start-up trace.

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/files.h"
#include "bench.h"
#include "base/paths.h"
#include "base/text.h"
#include "xaml/engine.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace bench {

inline std::string tallowix_exe() {
    return paths::join(paths::exe_folder().first, "..\\bin\\Tallowix.exe");
}

// "<benchmark folder>\<name>", made when missing.
inline std::string work_folder(std::string_view name) {
    const std::string folder = paths::join(paths::exe_folder().first, name);
    (void)files::create_folders(folder);
    return folder;
}

// Makes the data folder with a settings file choosing the System theme and
// English.
inline void seed_data_folder(const std::string& data) {
    (void)files::create_folders(data);
    (void)files::write_all_flushed(paths::join(data, "settings.json"),
                                   "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\"\n}\n");
}

struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
};

// Starts the program with the arguments; none when it cannot be started.
inline std::optional<Process> spawn(const std::string& exe, const std::string& arguments) {
    std::wstring line = L"\"" + tlx::to_wide(exe) + L"\" " + tlx::to_wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    CloseHandle(process.hThread);
    return Process{process.hProcess, process.dwProcessId};
}

// Waits for `done`, looking every 50 ms, at most `limit_ms`; whether it
// came to be.
inline bool wait_for(const std::function<bool()>& done, DWORD limit_ms) {
    const ULONGLONG start = GetTickCount64();
    while (!done()) {
        if (GetTickCount64() - start > limit_ms) return false;
        Sleep(50);
    }
    return true;
}

// Waits at most `limit_ms` for the start-up trace file to hold the milestone.
inline bool wait_for_milestone(const std::string& trace, std::string_view milestone, DWORD limit_ms) {
    return wait_for(
        [&] {
            const auto text = files::read_all(trace);
            return text && text->find(milestone) != std::string::npos;
        },
        limit_ms);
}

// Milliseconds since 1970 on the clock the trace uses.
inline double unix_ms_now() {
    using PreciseTime = VOID(WINAPI*)(LPFILETIME);
    static const auto precise = reinterpret_cast<PreciseTime>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
    FILETIME ft;
    if (precise)
        precise(&ft);
    else
        GetSystemTimeAsFileTime(&ft);
    const std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<double>(ticks - 116444736000000000LL) / 10000.0;
}

// The milestones of a trace file: text to its time in milliseconds.
inline std::map<std::string, double> read_trace(const std::string& path) {
    std::map<std::string, double> times;
    const auto text = files::read_all(path);
    if (!text) return times;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(start, end - start);
        const auto blank = line.find(' ');
        if (blank != std::string::npos) times.emplace(line.substr(blank + 1), std::stod(line.substr(0, blank)) * 1000.0);
        start = end + 1;
    }
    return times;
}

// Starts the program with the arguments and the start-up trace file named
// by "TALLOWIN_TRACE" (deleted first), waits for its end (at most 120 s);
// the time it was started at, or none.
inline std::optional<double> spawn_traced(const std::string& exe, const std::string& arguments, const std::string& trace) {
    DeleteFileW(tlx::to_wide(trace).c_str());
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(trace).c_str());
    std::wstring line = L"\"" + tlx::to_wide(exe) + L"\" " + tlx::to_wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double started = unix_ms_now();
    if (!CreateProcessW(tlx::to_wide(exe).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return std::nullopt;
    WaitForSingleObject(process.hProcess, 120000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return started;
}

// A figure of single runs measured in milliseconds.
inline Figure figure_of_ms(const std::vector<double>& milliseconds) {
    Figure f;
    std::vector<double> seconds;
    for (const double ms : milliseconds) seconds.push_back(ms / 1000.0);
    summarise(seconds, f);
    f.batch = 1;
    return f;
}

// Ends a process: each of its threads gets WM_QUIT, and it is terminated
// when it has not ended within 10 s.
inline void end_process(const Process& process) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == process.id) PostThreadMessageW(entry.th32ThreadID, WM_QUIT, 0, 0);
        CloseHandle(snapshot);
    }
    if (WaitForSingleObject(process.handle, 10000) != WAIT_OBJECT_0) TerminateProcess(process.handle, 1);
    CloseHandle(process.handle);
}

// Windows of another program for the bar to show (as task buttons), on a
// thread of this one.
class HelperWindows {
public:
    explicit HelperWindows(int count) {
        thread_ = std::thread([this, count] {
            thread_id_ = GetCurrentThreadId();
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TallowixBenchHelper";
            RegisterClassW(&wc);
            for (int i = 0; i < count; ++i) {
                const std::wstring title = L"Helper window " + std::to_wstring(i + 1);
                HWND window = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 50 + i * 10,
                                              50 + i * 10, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
                ShowWindow(window, SW_SHOWNOACTIVATE);
            }
            ready_ = true;
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        });
        while (!ready_) Sleep(10);
    }
    ~HelperWindows() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HelperWindows(const HelperWindows&) = delete;
    HelperWindows& operator=(const HelperWindows&) = delete;

private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> ready_{false};
};

// A bare Direct2D window of the bar's size (the screen's width, 30 pixels)
// at the bottom of the screen, drawn by the program's renderer as it is
// shown; none when it cannot be made. The thread's graphics must exist.
inline host::HostWindowPtr bare_bar_window(const char* class_name) {
    engine::install();
    const xaml::ElementPtr root = xaml::Element::create_by_type_name("Border");
    host::WindowParams params;
    params.class_name = class_name;
    params.title = "Direct2D window";
    params.style = WS_POPUP;
    auto window = host::HostWindow::create(root, params, true);
    if (!window) return nullptr;
    const int width = GetSystemMetrics(SM_CXSCREEN), height = 30;
    SetWindowPos((*window)->hwnd(), nullptr, 0, GetSystemMetrics(SM_CYSCREEN) - height, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    host::HostWindow::show_no_activate(*window);
    return *window;
}

}  // namespace bench
