// A burst of 500 windows opened and closed in front of a task list that
// shows 20: how long after the last window closed the bar shows the open
// windows again, and the bar's resident memory after the bursts against
// before them (the floor: the same bar with the same 20 windows in the
// same run). The goals: the bar matches the open windows within 5 s of the
// last close (median of the runs), and its memory comes back to within 10%
// of before.
//
// The bar is the task list of a taskbar in the System look over a started
// tasks service (task_bar.h); the windows belong to a second process
// (other_windows.h), are opened and shown, then announced at once with the
// shell hook's message, and later destroyed and announced at once. A run
// ends when the bar shows 520 buttons and is quiet, then 20 and quiet
// again. The memory is the host's resident set of the measuring process
// (VmRSS, read through Wine's drive Z:; the program runs itself again with
// a name on its command line that finds it among the host's), the largest
// of a few readings once the bar is quiet; beside it the bytes in use
// (HeapWalk) of the program's own heap (the C runtime's) and of Wine's
// heaps (the process heap and Wine's libraries' heap, where Direct2D,
// Direct3D and DirectWrite keep theirs), which tell what the program still
// holds from what the graphics hold and from what the heaps keep of blocks
// freed. Every wait has a limit of two
// minutes: one that runs out ends the benchmark with what it waited for and
// exit code 1.

#include <windows.h>
#include <objbase.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "host_process.h"
#include "other_windows.h"
#include "task_bar.h"

namespace {

constexpr int runs = 5;
constexpr int standing_windows = 20;
constexpr int burst = 500;
constexpr DWORD wait_limit_ms = 120000;
constexpr double time_goal_seconds = 5;
constexpr double memory_goal = 1.10;

std::string host_pid;

// The largest of a few readings of this process's resident memory (MB).
double resident_mb() {
    double most = -1;
    for (int i = 0; i < 5; ++i) {
        if (const auto mb = bench::host_resident_mb(host_pid)) most = std::max(most, *mb);
        Sleep(100);
    }
    return most;
}

// The bytes in use now (busy blocks), in MB, of the heap the program's own
// allocations come from (the C runtime's: `new` and `malloc`) and of the
// process's other heaps (the process heap and the heap of Wine's libraries:
// Direct2D, Direct3D, DirectWrite): what the program holds apart from what
// the graphics hold, and both apart from what the heaps keep of blocks
// freed.
struct HeapUse {
    double program = 0;
    double others = 0;
};

HeapUse heap_busy_mb() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    const auto program_heap = reinterpret_cast<HANDLE>(_get_heap_handle());
    std::uint64_t program = 0, others = 0;
    for (HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        std::uint64_t busy = 0;
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heap);
        (heap == program_heap ? program : others) += busy;
    }
    return {static_cast<double>(program) / (1024.0 * 1024.0), static_cast<double>(others) / (1024.0 * 1024.0)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--windows") return bench::windows_process(argv[2]);
    if (argc < 3 || std::string(argv[1]) != "--measure")
        return bench::run_self("--measure window-burst-bench-" + std::to_string(GetCurrentProcessId()));
    host_pid = bench::host_pid_with(argv[2]).value_or("");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bench::Goals goals("window_burst");
    int exit_code = 1;
    {
        const bench::TaskLook look("tallowix-bench-window-burst-settings.json");
        bench::OtherWindows others;
        if (!others.ready() || host_pid.empty() || !bench::host_resident_mb(host_pid)) {
            std::printf("the second process's windows or this process's memory could not be had (not under Wine?)\n");
            goals.not_measured("the bar after the bursts to before", memory_goal);
            return goals.exit_code();
        }
        bench::TaskBar bar(GetSystemMetrics(SM_CXSCREEN), 30);
        std::string stuck;
        const auto settle = [&](std::size_t buttons) {
            if (!stuck.empty()) return;
            if (!bench::pump_until([&] { return bar.laid_out_buttons() == buttons && bar.quiet(); }, wait_limit_ms))
                stuck = "the bar to show " + std::to_string(buttons) + " buttons and be quiet (" +
                        std::to_string(bar.laid_out_buttons()) + " shown)";
        };
        for (int i = 0; i < standing_windows; ++i) bar.announce(bench::shell_window_created, others.open());
        settle(standing_windows);
        const double before = resident_mb();
        const HeapUse heap_before = heap_busy_mb();
        std::vector<double> catch_up, after;
        for (int run = 0; run < runs && stuck.empty(); ++run) {
            std::vector<HWND> windows;
            for (int i = 0; i < burst; ++i) windows.push_back(others.open());
            for (HWND window : windows) bar.announce(bench::shell_window_created, window);
            settle(standing_windows + burst);
            const HeapUse heap_peak = heap_busy_mb();
            const double resident_peak = resident_mb();
            for (HWND window : windows) others.close(window);
            for (HWND window : windows) bar.announce(bench::shell_window_destroyed, window);
            const double closed = bench::now_seconds();
            settle(standing_windows);
            catch_up.push_back(bench::now_seconds() - closed);
            after.push_back(resident_mb());
            const HeapUse heap_after = heap_busy_mb();
            std::printf("run %d: the bar matched after %.3f s; resident %.1f MB (%.1f MB before the bursts); "
                        "in use: the program's heap %.2f MB (%.2f MB before), Wine's heaps %.2f MB (%.2f MB before); "
                        "with the burst's buttons: resident %.1f MB, in use %.2f MB and %.2f MB\n",
                        run + 1, catch_up.back(), after.back(), before, heap_after.program, heap_before.program,
                        heap_after.others, heap_before.others, resident_peak, heap_peak.program, heap_peak.others);
            std::fflush(stdout);
        }
        if (!stuck.empty()) {
            std::printf("a wait of %u ms ran out: %s\n", static_cast<unsigned>(wait_limit_ms), stuck.c_str());
            goals.not_measured("the bar matches the open windows after the last close", time_goal_seconds, " s");
            return goals.exit_code();
        }
        bench::Figure time;
        bench::summarise(catch_up, time);
        bench::print("from the last close to the bar matching", time, bench::Options{});
        std::vector<double> ratios;
        for (const double mb : after) ratios.push_back(mb / before);
        bench::Figure memory;
        bench::summarise(ratios, memory);
        std::printf("%-48s min %8.3fx  median %8.3fx  the bar before the bursts (%.1f MB)\n",
                    "resident memory after a burst", memory.min_seconds, memory.median_seconds, before);
        goals.at_most("the bar matches the open windows after the last close (median)", time.median_seconds,
                      time_goal_seconds, " s");
        goals.at_most("resident memory after the bursts to before (the last run)", ratios.back(), memory_goal);
        exit_code = goals.exit_code();
    }
    CoUninitialize();
    return exit_code;
}
