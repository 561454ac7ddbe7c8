// The bar at rest: Tallowix.exe with its bar filled beside 20 windows of
// another program, the clock's seconds off, nothing changing, for a
// minute: how often its threads wake, together, and how much of a core
// they use, read from the host (each thread's voluntary context switches
// and CPU time in /proc), beside two floors measured at the same time:
//  - a bare Direct2D window of the bar's size, idling: what Wine itself
//    costs a window at rest;
//  - the same window with the polls the bar must make at rest, done the
//    plainest way: the start-menu monitor's and the tray window's look at
//    the screen every 100 ms (one timer), the clock's tick each second, and
//    a thread that reads the volume, network and power state once a
//    second: 12 wake-ups a second.
// Under Wine every call into the window system is a round trip to the Wine
// server, which the host counts as a context switch too: a wake-up costs
// several, and the polls' floor alone takes about 1% of a core. The floor
// shows what the 12 wake-ups a second cost here, so the goal of at most 15
// wake-ups a second is a ratio of at most 1.25 to it; the goal of at most
// 0.5% of a core, which the polls alone exceed under Wine, is held as the
// same ratio of the bar's CPU share to the floor's (both are printed).
//
// The minute is read in six stretches of 10 s; each figure is the minimum
// and the median of the stretches. Then each thread of the bar over the
// whole minute.

#include <windows.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/start/start_menu_monitor.h"
#include "app/sysicons/reader.h"
#include "bench.h"
#include "host_process.h"
#include "tallowix_runs.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "xaml/render/device.h"
#include "xaml/window/host_window.h"

namespace {

constexpr int helper_windows = 20;
constexpr int stretches = 6;
constexpr DWORD stretch_ms = 10000;
// After the bar is filled: the tails of the start (icons read, the appbar's
// checks a second and a half later) end before the minute begins.
constexpr DWORD settle_ms = 5000;
constexpr double wakeup_goal = 15.0 / 12.0;  // 15 a second where the polls make 12
constexpr double cpu_goal = 15.0 / 12.0;     // the same ratio of the CPU share

// ---- the floors ----

// The polls of the bar at rest, each the plainest way: one window timer of
// 100 ms for the start-menu monitor's and the tray window's look at the
// screen, a one-shot window timer for the clock's next second, and a
// thread that waits a second for its stop between two readings.
class Polls {
public:
    Polls() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Polls::procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowixIdlePolls";
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  nullptr);
        SetTimer(window_, screen_timer, 100, nullptr);
        arm_clock(window_);
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        reader_ = std::thread([this] {
            const auto probes = system_icons::system_probes();
            probes->begin();
            system_icons::NetworkReading network;
            for (std::uint32_t cycle = 0; WaitForSingleObject(stop_, 1000) == WAIT_TIMEOUT; ++cycle)
                bench::keep(system_icons::take_reading(*probes, cycle, network));
            probes->end();
        });
    }
    ~Polls() {
        SetEvent(stop_);
        reader_.join();
        CloseHandle(stop_);
        DestroyWindow(window_);
    }

private:
    static constexpr UINT_PTR screen_timer = 1, clock_timer = 2;

    // The clock's next tick: 15 ms after the next full second, a one-shot.
    static void arm_clock(HWND window) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        SetTimer(window, clock_timer, 1000 - now.wMilliseconds + 15, nullptr);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message != WM_TIMER) return DefWindowProcW(window, message, wparam, lparam);
        if (wparam == screen_timer) {
            static const auto monitor = std::make_shared<StartMenuMonitor>();
            monitor->poll();
            bench::keep(FindWindowW(L"Shell_TrayWnd", L""));
        } else {
            KillTimer(window, clock_timer);
            SYSTEMTIME now;
            GetLocalTime(&now);
            TIME_ZONE_INFORMATION zone;
            bench::keep(GetTimeZoneInformation(&zone));
            arm_clock(window);
        }
        return 0;
    }

    HWND window_ = nullptr;
    HANDLE stop_ = nullptr;
    std::thread reader_;
};

int floor_process(bool with_polls) {
    (void)OleInitialize(nullptr);
    const render::ThreadGraphics graphics;
    const host::HostWindowPtr window = bench::bare_bar_window("TallowixIdleFloor");
    if (!window) return 1;
    std::optional<Polls> polls;
    if (with_polls) polls.emplace();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    polls.reset();
    host::HostWindow::destroy(window);
    return 0;
}

// ---- the run ----

// A process measured from the host.
struct Measured {
    std::string name;
    std::string pid;
    std::map<std::string, bench::HostThread> start, last;
    std::vector<double> wakeups_per_second, cpu_percent;
};

std::string fixed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

bench::Figure figure_of(const std::vector<double>& values) {
    bench::Figure f;
    bench::summarise(values, f);
    return f;
}

void print_figures(const Measured& m, const Measured* floor) {
    const bench::Figure w = figure_of(m.wakeups_per_second), c = figure_of(m.cpu_percent);
    std::printf("%-52s wake-ups min %7.1f median %7.1f /s   CPU min %5.2f median %5.2f %% of a core", m.name.c_str(),
                w.min_seconds, w.median_seconds, c.min_seconds, c.median_seconds);
    if (floor) {
        const bench::Figure fw = figure_of(floor->wakeups_per_second);
        if (fw.min_seconds > 0)
            std::printf("   %.2fx / %.2fx the polls' wake-ups", w.min_seconds / fw.min_seconds,
                        w.median_seconds / fw.median_seconds);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Each thread over the whole minute, the busiest first.
void print_threads(const Measured& m, double seconds) {
    struct Row {
        std::string name;
        double wakeups, cpu;
    };
    std::vector<Row> rows;
    for (const auto& [tid, thread] : m.last) {
        const auto before = m.start.find(tid);
        if (before == m.start.end()) continue;
        rows.push_back({thread.name + " [" + tid + "]",
                        static_cast<double>(thread.wakeups - before->second.wakeups) / seconds,
                        static_cast<double>(thread.cpu_ns - before->second.cpu_ns) / 1e7 / seconds});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.wakeups > b.wakeups; });
    std::printf("%s: its threads over the minute:\n", m.name.c_str());
    for (const Row& row : rows)
        if (row.wakeups > 0 || row.cpu > 0)
            std::printf("  %-40s %7.1f wake-ups/s  %5.2f %% of a core\n", row.name.c_str(), row.wakeups, row.cpu);
    std::printf("  (and %zu threads that did not wake)\n",
                static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) {
                    return r.wakeups == 0 && r.cpu == 0;
                })));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--floor") return floor_process(std::string(argv[2]) == "polls");

    bench::Goals goals("idle");
    const auto not_measured = [&goals] {
        goals.not_measured("wake-ups to the polls' floor", wakeup_goal);
        goals.not_measured("CPU share to the polls' floor", cpu_goal);
        return goals.exit_code();
    };
    const std::string tallowix = bench::tallowix_exe();
    const std::string work = bench::work_folder("idle-bench");
    // The data folder's name finds the bar's process among the host's.
    const std::string token = "idle-bench-" + std::to_string(GetCurrentProcessId());
    const std::string data = paths::join(work, token + "-bar");
    (void)files::create_folders(data);
    (void)files::write_all_flushed(paths::join(data, "settings.json"),
                                   "{\n  \"Theme\": \"System\",\n  \"Language\": \"English\",\n"
                                   "  \"ShowClockSeconds\": false\n}\n");
    const std::string trace = paths::join(work, "trace.txt");
    DeleteFileW(tlx::to_wide(trace).c_str());

    const bench::HelperWindows helpers(helper_windows);
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", tlx::to_wide(trace).c_str());
    const auto bar = bench::spawn(tallowix, "--exit-after 600 --data-dir \"" + data + "\"");
    SetEnvironmentVariableW(L"TALLOWIN_TRACE", nullptr);
    const auto idle_floor = bench::spawn(paths::exe_path(), "--floor idle " + token + "-idle");
    const auto polls_floor = bench::spawn(paths::exe_path(), "--floor polls " + token + "-polls");
    const auto end_all = [&] {
        for (const auto& p : {bar, idle_floor, polls_floor})
            if (p) bench::end_process(*p);
    };
    if (!bar || !idle_floor || !polls_floor) {
        std::printf("a program could not be started (Tallowix.exe: %s)\n", tallowix.c_str());
        end_all();
        return not_measured();
    }

    // The bar filled: its start-up trace says so.
    const bool filled = bench::wait_for_milestone(trace, "startup: bar filled", 120000);
    std::vector<Measured> measured = {{"floor: a bare Direct2D window, idling", {}, {}, {}, {}, {}},
                                      {"floor: the same with the polls (12 wake-ups a second)", {}, {}, {}, {}, {}},
                                      {"Tallowix.exe at rest, 20 windows, seconds off", {}, {}, {}, {}, {}}};
    const std::string tokens[3] = {token + "-idle", token + "-polls", token + "-bar"};
    bool found = filled;
    for (int i = 0; i < 3 && found; ++i) {
        const auto pid = bench::host_pid_with(tokens[i]);
        if (!pid) found = false;
        else measured[i].pid = *pid;
    }
    if (!filled) std::printf("the bar did not report \"startup: bar filled\" within 120 s\n");
    else if (!found) std::printf("a process could not be found in the host's /proc (not under Wine?)\n");
    if (!found) {
        end_all();
        return not_measured();
    }

    Sleep(settle_ms);
    for (Measured& m : measured) m.start = m.last = bench::host_threads(m.pid);
    bool alive = true;
    for (int s = 0; s < stretches && alive; ++s) {
        const ULONGLONG began = GetTickCount64();
        Sleep(stretch_ms);
        const double seconds = static_cast<double>(GetTickCount64() - began) / 1000.0;
        for (Measured& m : measured) {
            auto now = bench::host_threads(m.pid);
            if (now.empty()) {
                alive = false;
                break;
            }
            const bench::HostTotals before = bench::host_totals(m.last), after = bench::host_totals(now);
            m.wakeups_per_second.push_back(static_cast<double>(after.wakeups - before.wakeups) / seconds);
            m.cpu_percent.push_back(static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e7 / seconds);
            m.last = std::move(now);
        }
    }
    end_all();
    if (!alive || measured[2].wakeups_per_second.empty()) {
        std::printf("a measured process ended before the minute was over\n");
        return not_measured();
    }

    print_figures(measured[0], nullptr);
    print_figures(measured[1], nullptr);
    print_figures(measured[2], &measured[1]);
    print_threads(measured[1], stretches * stretch_ms / 1000.0);
    print_threads(measured[2], stretches * stretch_ms / 1000.0);

    const bench::Figure bar_wakeups = figure_of(measured[2].wakeups_per_second);
    const bench::Figure polls_wakeups = figure_of(measured[1].wakeups_per_second);
    const bench::Figure bar_cpu = figure_of(measured[2].cpu_percent);
    const bench::Figure polls_cpu = figure_of(measured[1].cpu_percent);
    const double wakeup_ratio =
        polls_wakeups.median_seconds > 0 ? bar_wakeups.median_seconds / polls_wakeups.median_seconds : -1;
    // What the ratio makes of the bar's wake-ups a second, counted as the
    // floor's 12 are.
    goals.at_most("wake-ups, the bar to the polls' floor (median; about " + fixed(wakeup_ratio * 12) +
                      " a second where the polls make 12; the goal 15)",
                  wakeup_ratio, wakeup_goal);
    goals.at_most("CPU share, the bar to the polls' floor (median; " + fixed(bar_cpu.median_seconds) + "% and " +
                      fixed(polls_cpu.median_seconds) + "% of a core)",
                  polls_cpu.median_seconds > 0 ? bar_cpu.median_seconds / polls_cpu.median_seconds : -1, cpu_goal);
    return goals.exit_code();
}
