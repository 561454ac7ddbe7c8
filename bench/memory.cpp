// The resident memory of Tallowix.exe with its bar filled while 20 windows
// of another program are open, beside the floor measured in the same run:
// a process of this program that shows one Direct2D window of the bar's
// size with a row of 20 titles (memory_runs.h: the graphics every run of
// the program holds; under Wine its Direct3D and software rasteriser are
// most of it). The goal: the bar at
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

#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "memory_runs.h"
#include "tallowix_runs.h"
#include "base/paths.h"
#include "base/text.h"

namespace {

constexpr int runs = 5;
constexpr int helper_windows = 20;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--floor") return bench::floor_process(argv[2]);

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
        } else if (!bench::wait_for([&] { return bench::shown_window_of(floor->id, L"TallowixMemoryFloor") != nullptr; },
                                    60000)) {
            failure = "the floor's window was not shown within 60 s";
        } else if (!bench::wait_for_milestone(trace, "startup: bar filled", 120000)) {
            failure = "the bar did not report \"startup: bar filled\" within 120 s";
        } else {
            const auto f = bench::resident_mb(name + "-floor"), b = bench::resident_mb(name + "-bar");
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
    const bench::Megabytes floor = bench::megabytes(floors);
    bench::print_mb("floor: a bare Direct2D window of the bar's size", floor, nullptr, "");
    bench::print_mb("Tallowix.exe, bar filled, 20 windows", bench::megabytes(bars), &floor, "the Direct2D window");
    const bench::Megabytes over = bench::megabytes(excess);
    bench::print_mb("Tallowix.exe above the Direct2D window", over, nullptr, "");
    goals.at_most("the bar above the Direct2D window (median)", over.median, goal_mb, " MB");
    return goals.exit_code();
}
