// The resident memory of Tallowix.exe with its bar filled while 20 windows
// of another program are open, beside the floor measured in the same run:
// a process of this program that shows one bare Direct2D window of the
// bar's size (the graphics every run of the program holds: under Wine its
// Direct3D and software rasteriser are most of it). The goal: the bar at
// most 45 MB above the floor (medians).
//
// Each run starts the two afresh and reads them once each has drawn: the
// bar after its start-up trace says "startup: bar filled" (its frame with
// the task buttons is presented), the floor once its window is shown (it
// draws before it shows). The
// memory is the resident set of the whole process as the host counts it
// (VmRSS in /proc, read through Wine's drive Z:), the largest of a few
// readings; Wine's working-set figure lies far below it. The runs give the
// minimum and the median.

#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "host_process.h"
#include "tallowix_runs.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "xaml/render/device.h"
#include "xaml/window/host_window.h"

namespace {

constexpr int runs = 5;
constexpr int helper_windows = 20;

// The largest of a few readings of the host's resident set of the process
// whose command line holds `token`, in megabytes; none when it cannot be
// read.
std::optional<double> resident_mb(const std::string& token) {
    const auto pid = bench::host_pid_with(token);
    if (!pid) return std::nullopt;
    std::optional<double> most;
    for (int i = 0; i < 5; ++i) {
        if (const auto mb = bench::host_resident_mb(*pid)) most = std::max(most.value_or(0.0), *mb);
        Sleep(100);
    }
    return most;
}

// The floor: one window of the bar's size drawn with Direct2D by the
// program's renderer (it draws as it is shown).
int floor_process() {
    (void)OleInitialize(nullptr);
    const render::ThreadGraphics graphics;
    const host::HostWindowPtr window = bench::bare_bar_window("TallowixMemoryFloor");
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    host::HostWindow::destroy(window);
    return 0;
}

// A shown top-level window of the process with that class, or null.
HWND shown_window_of(DWORD pid, const wchar_t* class_name) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, class_name, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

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
    if (argc > 2 && std::string(argv[1]) == "--floor") return floor_process();

    bench::Goals goals("memory");
    constexpr double goal_mb = 45;
    const std::string tallowix = bench::tallowix_exe();
    const std::string work = bench::work_folder("memory-bench");
    const std::string trace = paths::join(work, "trace.txt");
    // The data folders' and the floor's names find the processes among the host's.
    const std::string token = "memory-bench-" + std::to_string(GetCurrentProcessId());

    const bench::HelperWindows helpers(helper_windows);
    std::vector<double> bars, floors, excess;
    std::string failure;
    for (int run = 0; run < runs && failure.empty(); ++run) {
        const std::string name = token + "-" + std::to_string(run);
        const std::string data = paths::join(work, name + "-bar");
        bench::seed_data_folder(data);
        DeleteFileW(tlx::to_wide(trace).c_str());
        const auto floor = bench::spawn(paths::exe_path(), "--floor " + name + "-floor");
        SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(trace).c_str());
        const auto bar = bench::spawn(tallowix, "--exit-after 600 --data-dir \"" + data + "\"");
        SetEnvironmentVariableW(L"TALLOWIN_TRACE", nullptr);
        if (!floor || !bar) {
            failure = "a program could not be started";
        } else if (!bench::wait_for([&] { return shown_window_of(floor->id, L"TallowixMemoryFloor") != nullptr; },
                                    60000)) {
            failure = "the floor's window was not shown within 60 s";
        } else if (!bench::wait_for_milestone(trace, "startup: bar filled", 120000)) {
            failure = "the bar did not report \"startup: bar filled\" within 120 s";
        } else {
            const auto f = resident_mb(name + "-floor"), b = resident_mb(name + "-bar");
            if (!f || !b) {
                failure = "the resident memory could not be read from the host's /proc (not under Wine?)";
            } else {
                floors.push_back(*f);
                bars.push_back(*b);
                excess.push_back(*b - *f);
            }
        }
        for (const auto& p : {bar, floor})
            if (p) bench::end_process(*p);
    }
    if (!failure.empty() || excess.empty()) {
        std::printf("%s\n", failure.c_str());
        goals.not_measured("the bar above the Direct2D window", goal_mb, " MB");
        return goals.exit_code();
    }
    const Megabytes floor = megabytes(floors);
    print_mb("floor: a bare Direct2D window of the bar's size", floor, nullptr, "");
    print_mb("Tallowix.exe, bar filled, 20 windows", megabytes(bars), &floor, "the Direct2D window");
    const Megabytes over = megabytes(excess);
    print_mb("Tallowix.exe above the Direct2D window", over, nullptr, "");
    goals.at_most("the bar above the Direct2D window (median)", over.median, goal_mb, " MB");
    return goals.exit_code();
}
