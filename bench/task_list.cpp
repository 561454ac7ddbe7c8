// 200 windows opened, then closed, in front of a running task list: how
// long the bar takes to show (and to drop) their buttons, and how much work
// it does for them, against the floor of opening and closing the same
// windows with no bar running (the windows' own creation, showing and
// destruction).
//
// The bar is the task list of a taskbar in the System look, in a window of
// its own, over a started tasks service. The windows are this program's own
// (Wine passes no shell hook): each is announced to the service's hook
// window with the shell hook's message once it is shown, as Windows' shell
// does, and the bar handles the announcements as they come. A run ends when
// the button of the last window is laid out (or, closing, when the list's
// last button is gone).
//
// Besides the times per run it prints, per run, the list updates and how
// many of them told the list's view, the sizing runs of the list, the host
// window's layout passes and the measures they computed.
//
// Every wait has a time limit (a minute, many times what a run takes): a
// wait that runs out ends the benchmark with what it waited for and exit
// code 1. The goal: open and close within 3 times the floor (medians): the
// bar adds at most twice what the windows themselves cost.

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "task_bar.h"

namespace {

constexpr int window_count = 200;
constexpr double goal = 3.0;

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

// How long a wait of the benchmark may take: many times a whole run.
constexpr DWORD wait_limit_ms = 60000;

bool pump_until(const std::function<bool()>& done) { return bench::pump_until(done, wait_limit_ms); }

// Opens the windows, showing each and (when a hook window is given)
// announcing it; gives them.
std::vector<HWND> open_windows(HWND hook, UINT shellhook) {
    std::vector<HWND> windows;
    windows.reserve(window_count);
    for (int i = 0; i < window_count; ++i) {
        const std::wstring title = L"Window " + std::to_wstring(i + 1);
        HWND window = CreateWindowExW(0, L"TallowixBenchWindow", title.c_str(), WS_OVERLAPPEDWINDOW, -6000, -6000, 200,
                                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        if (hook) PostMessageW(hook, shellhook, bench::shell_window_created, reinterpret_cast<LPARAM>(window));
        windows.push_back(window);
    }
    return windows;
}

void close_windows(std::vector<HWND>& windows, HWND hook, UINT shellhook) {
    for (HWND window : windows) {
        DestroyWindow(window);
        if (hook) PostMessageW(hook, shellhook, bench::shell_window_destroyed, reinterpret_cast<LPARAM>(window));
    }
    windows.clear();
}

void print_work(const char* what, const bench::TaskWork& before, const bench::TaskWork& after, std::uint64_t runs) {
    const auto per_run = [runs](std::uint64_t a, std::uint64_t b) { return static_cast<double>(b - a) / runs; };
    std::printf("%-48s list updates %.0f (%.0f told the view), sizing runs %.0f, layout passes %.0f, measures %.0f\n",
                what, per_run(before.updates, after.updates), per_run(before.notifications, after.notifications),
                per_run(before.sizings, after.sizings), per_run(before.passes, after.passes),
                per_run(before.measures, after.measures));
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bench::TaskLook look("tallowix-bench-task-list-settings.json");

    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixBenchWindow";
    RegisterClassW(&wc);

    std::printf("%d windows opened, then closed, in front of a task list 1280 wide\n", window_count);
    std::vector<HWND> windows;
    int exit_code = 1;
    {
        bench::TaskBar bar(1280, 28);
        std::vector<double> latencies;
        const bench::TaskWork start = bar.work();
        std::uint64_t opened_runs = 0;
        // What a wait that ran out waited for; once set, the runs do nothing.
        std::string stuck;
        const bench::Compared open = bench::compare(
            "open and close, the buttons laid out and gone",
            [&] {
                if (!stuck.empty()) return;
                windows = open_windows(bar.hook(), bar.shellhook());
                const double shown = bench::now_seconds();
                if (!pump_until([&] { return bar.laid_out_buttons() >= window_count; }))
                    stuck = "the buttons of the windows shown to be laid out (" +
                            std::to_string(bar.laid_out_buttons()) + " of " + std::to_string(window_count) + ")";
                latencies.push_back(bench::now_seconds() - shown);
                ++opened_runs;
                close_windows(windows, bar.hook(), bar.shellhook());
                if (stuck.empty() && !pump_until([&] { return bar.laid_out_buttons() == 0; }))
                    stuck = "the buttons of the windows closed to go (" + std::to_string(bar.laid_out_buttons()) +
                            " left)";
            },
            "floor: the windows opened and closed, no bar", [&] {
                windows = open_windows(nullptr, 0);
                bench::pump();
                close_windows(windows, nullptr, 0);
                bench::pump();
            });
        bench::Goals goals("task_list");
        if (!stuck.empty()) {
            std::printf("a wait of %u ms ran out: %s\n", static_cast<unsigned>(wait_limit_ms), stuck.c_str());
            goals.not_measured("open and close, to the windows alone", goal);
            return goals.exit_code();
        }
        bench::Figure latency;
        bench::summarise(latencies, latency);
        bench::print("from the last window shown to its button laid out", latency, bench::Options{});
        print_work("work per run (open and close)", start, bar.work(), opened_runs);
        goals.ratio_at_most("open and close, to the windows alone", open.figure, open.floor, goal);
        exit_code = goals.exit_code();
    }
    CoUninitialize();
    return exit_code;
}
