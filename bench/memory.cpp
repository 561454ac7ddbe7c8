// The resident memory (working set) of Tallowix.exe with its bar open while
// 20 windows of another program are open, beside two floors measured in the
// same run: a process of this program that shows one bare Direct2D window
// (the graphics every run of the program holds: under Wine its Direct3D and
// software rasteriser are most of it), and notepad.exe (a small ordinary
// program of the same system). The figure that matters is the excess of
// Tallowix.exe over the Direct2D window, against notepad.exe's: the goal is
// at most 1.5 times.
//
// Each run starts the three afresh, waits until they settle, reads their
// working sets a few times (the largest reading counts) and ends them; the
// runs give the minimum and the median.

#include <windows.h>
#include <ole2.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "tallowix_runs.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "xaml/engine.h"
#include "xaml/render/device.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace {

constexpr int runs = 5;
constexpr int helper_windows = 20;

struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
};

std::optional<Process> spawn(const std::string& exe, const std::string& arguments) {
    std::wstring line = L"\"" + tlx::to_wide(exe) + L"\" " + tlx::to_wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return std::nullopt;
    CloseHandle(process.hThread);
    return Process{process.hProcess, process.dwProcessId};
}

// The largest of a few readings of the working set, in megabytes.
double resident_mb(HANDLE process) {
    SIZE_T most = 0;
    for (int i = 0; i < 5; ++i) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (K32GetProcessMemoryInfo(process, &counters, sizeof counters))
            most = std::max<SIZE_T>(most, counters.WorkingSetSize);
        Sleep(100);
    }
    return static_cast<double>(most) / (1024.0 * 1024.0);
}

// A top-level window of the process with that class, or null.
HWND window_of(DWORD pid, const wchar_t* class_name) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, class_name, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid) return window;
    }
    return nullptr;
}

bool wait_for(const std::function<bool()>& done, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

void end(const Process& process, HWND window) {
    if (window) PostThreadMessageW(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
    if (WaitForSingleObject(process.handle, 10000) != WAIT_OBJECT_0) TerminateProcess(process.handle, 1);
    CloseHandle(process.handle);
}

// The floor: one window drawn with Direct2D by the program's renderer.
int floor_process() {
    (void)OleInitialize(nullptr);
    const render::ThreadGraphics graphics;
    engine::install();
    const xaml::ElementPtr root = xaml::Element::create_by_type_name("Border");
    host::WindowParams params;
    params.class_name = "TallowixMemoryFloor";
    params.title = "Direct2D window";
    params.style = WS_POPUP;
    auto window = host::HostWindow::create(root, params, true);
    if (!window) return 1;
    SetWindowPos((*window)->hwnd(), nullptr, 100, 100, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    host::HostWindow::show_no_activate(*window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    host::HostWindow::destroy(*window);
    return 0;
}

// Windows of another program for the bar to track, on a thread of this one.
class HelperWindows {
public:
    HelperWindows() {
        thread_ = std::thread([this] {
            thread_id_ = GetCurrentThreadId();
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"TallowixMemoryHelper";
            RegisterClassW(&wc);
            for (int i = 0; i < helper_windows; ++i) {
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

private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_{0};
    std::atomic<bool> ready_{false};
};

// The minimum and the median of a figure's runs, in megabytes.
struct Megabytes {
    double min = 0;
    double median = 0;
    std::size_t runs = 0;
};

Megabytes megabytes(const std::vector<double>& values) {
    bench::Figure f;
    bench::summarise(values, f);
    return {f.min_seconds, f.median_seconds, f.runs};
}

void print_mb(const std::string& name, const Megabytes& m, const Megabytes* against, const char* what) {
    std::printf("%-48s min %8.1f MB  median %8.1f MB  (%zu runs)", name.c_str(), m.min, m.median, m.runs);
    if (against && against->min > 0 && against->median > 0)
        std::printf("  %.2fx / %.2fx %s", m.min / against->min, m.median / against->median, what);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--floor") return floor_process();

    const std::string tallowix = bench::tallowix_exe();
    const std::string work = bench::work_folder("memory-bench");
    wchar_t system[MAX_PATH] = {};
    GetWindowsDirectoryW(system, MAX_PATH);
    const std::string notepad = paths::join(tlx::to_utf8(system), "notepad.exe");

    const HelperWindows helpers;
    std::vector<double> bars, floors, notepads, excess;
    for (int run = 0; run < runs; ++run) {
        const std::string data = paths::join(work, "data" + std::to_string(run));
        bench::seed_data_folder(data);
        const auto floor = spawn(paths::exe_path(), "--floor");
        const auto bar = spawn(tallowix, "--exit-after 600 --data-dir \"" + data + "\"");
        const auto pad = spawn(notepad, "");
        if (!floor || !bar || !pad) {
            std::printf("a program could not be started\n");
            return 1;
        }
        HWND floor_window = nullptr, bar_window = nullptr;
        wait_for([&] { return (floor_window = window_of(floor->id, L"TallowixMemoryFloor")) != nullptr; }, 60000);
        wait_for([&] { return (bar_window = window_of(bar->id, L"Tallowin_Taskbar")) != nullptr; }, 60000);
        WaitForInputIdle(pad->handle, 30000);
        Sleep(2000);  // settled: the bar has drawn and greeted the windows
        floors.push_back(resident_mb(floor->handle));
        bars.push_back(resident_mb(bar->handle));
        notepads.push_back(resident_mb(pad->handle));
        excess.push_back(bars.back() - floors.back());
        end(*bar, bar_window);
        end(*floor, floor_window);
        end(*pad, window_of(pad->id, L"Notepad"));
    }
    const Megabytes floor = megabytes(floors), pad = megabytes(notepads);
    print_mb("floor: a bare Direct2D window", floor, nullptr, "");
    print_mb("notepad.exe", pad, nullptr, "");
    print_mb("Tallowix.exe, bar open, 20 windows", megabytes(bars), &floor, "the Direct2D window");
    print_mb("Tallowix.exe over the Direct2D window", megabytes(excess), &pad, "notepad.exe (goal: 1.5x)");
    return 0;
}
