#pragma once
// What the memory benchmarks share: the floor (a process of the benchmark
// that shows one bare Direct2D window of the bar's size, the graphics every
// run of the program holds), the host's resident set of a process found by
// a text of its command line, and their figures in megabytes.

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
#include "xaml/render/device.h"
#include "xaml/window/host_window.h"

namespace bench {

// The largest of a few readings of the host's resident set of the process
// whose command line holds `token`, in megabytes; none when it cannot be
// read.
inline std::optional<double> resident_mb(const std::string& token) {
    const auto pid = host_pid_with(token);
    if (!pid) return std::nullopt;
    std::optional<double> most;
    for (int i = 0; i < 5; ++i) {
        if (const auto mb = host_resident_mb(*pid)) most = std::max(most.value_or(0.0), *mb);
        Sleep(100);
    }
    return most;
}

// The floor: one window of the bar's size drawn with Direct2D by the
// program's renderer (it draws as it is shown).
inline int floor_process() {
    (void)OleInitialize(nullptr);
    const render::ThreadGraphics graphics;
    const host::HostWindowPtr window = bare_bar_window("TallowixMemoryFloor");
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    host::HostWindow::destroy(window);
    return 0;
}

// A shown top-level window of the process with that class, or null.
inline HWND shown_window_of(DWORD pid, const wchar_t* class_name) {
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

inline Megabytes megabytes(const std::vector<double>& values) {
    Figure f;
    summarise(values, f);
    return {f.min_seconds, f.median_seconds, f.runs};
}

inline void print_mb(const std::string& name, const Megabytes& m, const Megabytes* against, const char* what) {
    std::printf("%-52s min %8.1f MB  median %8.1f MB  (%zu runs)", name.c_str(), m.min, m.median, m.runs);
    if (against && against->min > 0 && against->median > 0)
        std::printf("  %.2fx / %.2fx %s", m.min / against->min, m.median / against->median, what);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace bench
