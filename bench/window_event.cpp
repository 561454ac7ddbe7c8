// What one window event costs the bar: a window opened, closed or renamed
// in front of a task list that shows 0, 20 and 200 windows, against one
// full frame of the same bar measured in the same run (the floor: a pass
// that lays nothing new out and draws and presents the whole window). A
// profile showed an event's cost is almost all frames, so an event should
// cost about one frame: the goal is at most 1.5 times the floor (medians).
// The floor of each kind of event is the bar as that event leaves it: after
// each event, once the bar is quiet, one full frame is timed on its own
// (outside the event's time), and the floor is their mean over the run.
// The bar's frame grows with its buttons (each is drawn), so a bar of 0
// windows that opens ten has 1 to 10 buttons after its opens and 9 to 0
// after its closes: the frame of the empty bar it started as drew none of
// the buttons the events' frames draw. That frame is printed too.
// With it: the frames each event drew (goal: one for a rename or a close;
// two for an open, whose icon comes from the icon worker after the button's
// first frame), the frames until an opened window's button was on screen
// (goal: at most two), and the frames
// a burst of 50 windows opened, and closed, at once drew (goal: coalesced
// into at most two each).
//
// The cost is the CPU time of the measuring process (the bar, its tasks
// service and icon worker; the host's schedstat of each thread, read
// through Wine's drive Z:; the program runs itself again with a name on its
// command line that finds that process among the host's), from the shell's message to the bar being quiet again
// (the list laid out and drawn, every icon asked for answered, no message
// waiting), for runs of 10 events; the minimum and the median of the
// runs. The windows belong to a second process (this program started with
// "--windows"), as another program's would, and are made, shown, renamed
// or destroyed before the clock starts: the shell tells the bar afterwards.
//
// Every wait has a limit of a minute (many times a run): one that runs out
// ends the benchmark with what it waited for and exit code 1.

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "host_process.h"
#include "tallowix_runs.h"
#include "other_windows.h"
#include "task_bar.h"

namespace {

constexpr int events_per_run = 10;
constexpr int runs = 9;
constexpr int burst = 50;
constexpr DWORD wait_limit_ms = 60000;
constexpr double cost_goal = 1.5;
// This process as the host knows it (found by the name on its command
// line), for its CPU time.
std::string host_pid;

std::uint64_t cpu_ns() { return bench::host_cpu_ns(host_pid); }

struct Series {
    std::vector<double> seconds;  // CPU per event, one per run
    std::vector<double> floor;    // CPU per full frame of the bar after each event, one per run
    std::uint64_t most_frames = 0;
    std::uint64_t most_frames_to_button = 0;
};

class Run {
public:
    Run(bench::TaskBar& bar, bench::OtherWindows& others) : bar_(bar), others_(others) {}

    const std::string& stuck() const { return stuck_; }

    // Waits for the bar to show `buttons` and be quiet (and `also`);
    // remembers what it waited for when that ran out.
    bool settle(std::size_t buttons, const std::function<bool()>& also = {}) {
        if (!stuck_.empty()) return false;
        if (bench::pump_until([&] { return bar_.laid_out_buttons() == buttons && (!also || also()) && bar_.quiet(); },
                              wait_limit_ms))
            return true;
        stuck_ = "the bar to show " + std::to_string(buttons) + " buttons and be quiet (" +
                 std::to_string(bar_.laid_out_buttons()) + " shown)";
        return false;
    }

    // Times `events_per_run` events: `prepare` makes the change of the
    // other program's window, `announce` tells the bar, and the bar then
    // shows `buttons(i)`.
    void time_events(Series& series, const std::function<void(int)>& prepare, const std::function<void(int)>& announce,
                     const std::function<std::size_t(int)>& buttons, const std::function<bool(int)>& done = {}) {
        for (int i = 0; i < events_per_run; ++i) prepare(i);
        std::uint64_t spent = 0, floor_spent = 0;
        for (int i = 0; i < events_per_run && stuck_.empty(); ++i) {
            const std::uint64_t frames = host::counters().frames;
            const std::uint64_t start = cpu_ns();
            announce(i);
            std::optional<std::uint64_t> to_button;
            const std::size_t want = buttons(i);
            if (!bench::pump_until(
                    [&] {
                        if (!to_button && bar_.laid_out_buttons() == want && host::counters().frames > frames)
                            to_button = host::counters().frames - frames;
                        return bar_.laid_out_buttons() == want && (!done || done(i)) && bar_.quiet();
                    },
                    wait_limit_ms)) {
                stuck_ = "the bar to show " + std::to_string(want) + " buttons after an event and be quiet";
                return;
            }
            spent += cpu_ns() - start;
            series.most_frames = std::max(series.most_frames, host::counters().frames - frames);
            series.most_frames_to_button = std::max(series.most_frames_to_button, to_button.value_or(0));
            const std::uint64_t floor_start = cpu_ns();
            whole_frame();
            floor_spent += cpu_ns() - floor_start;
        }
        series.seconds.push_back(static_cast<double>(spent) / 1e9 / events_per_run);
        series.floor.push_back(static_cast<double>(floor_spent) / 1e9 / events_per_run);
    }

    void time_frames(std::vector<double>& seconds) {
        const std::uint64_t start = cpu_ns();
        for (int i = 0; i < events_per_run && stuck_.empty(); ++i) whole_frame();
        seconds.push_back(static_cast<double>(cpu_ns() - start) / 1e9 / events_per_run);
    }

    // One pass that draws and presents the whole window, to a quiet bar.
    void whole_frame() {
        if (!stuck_.empty()) return;
        const std::uint64_t frames = host::counters().frames;
        host::HostWindow::request_pass(bar_.window());
        if (!bench::pump_until([&] { return host::counters().frames > frames && bar_.quiet(); }, wait_limit_ms))
            stuck_ = "a whole frame of the bar";
    }

private:
    bench::TaskBar& bar_;
    bench::OtherWindows& others_;
    std::string stuck_;
};

bench::Figure figure_of(const std::vector<double>& seconds) {
    bench::Figure f;
    f.batch = events_per_run;
    bench::summarise(seconds, f);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--windows") return bench::windows_process(argv[2]);
    // The measuring process has a name of its own on its command line.
    if (argc < 3 || std::string(argv[1]) != "--measure")
        return bench::run_self("--measure window-event-bench-" + std::to_string(GetCurrentProcessId()));
    host_pid = bench::host_pid_with(argv[2]).value_or("");
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bench::Goals goals("window_event");
    int exit_code = 1;
    {
        const bench::TaskLook look("tallowix-bench-window-event-settings.json");
        bench::OtherWindows others;
        if (!others.ready()) {
            std::printf("the second process's windows could not be had\n");
            goals.not_measured("an event to a full frame", cost_goal);
            return goals.exit_code();
        }
        if (host_pid.empty() || cpu_ns() == 0) {
            std::printf("the CPU time could not be read from the host's /proc (not under Wine?)\n");
            goals.not_measured("an event to a full frame", cost_goal);
            return goals.exit_code();
        }
        const int width = GetSystemMetrics(SM_CXSCREEN);
        std::printf("window events in front of a task list %d wide; CPU per event, runs of %d events\n", width,
                    events_per_run);
        std::string stuck;
        for (const std::size_t shown : {std::size_t{0}, std::size_t{20}, std::size_t{200}}) {
            bench::TaskBar bar(width, 30);
            Run run(bar, others);
            std::vector<HWND> standing;
            for (std::size_t i = 0; i < shown; ++i) {
                standing.push_back(others.open());
                bar.announce(bench::shell_window_created, standing.back());
            }
            run.settle(shown);
            std::vector<double> floor;
            Series opened, renamed, closed;
            for (int r = 0; r < runs && run.stuck().empty(); ++r) {
                run.time_frames(floor);
                std::vector<HWND> windows(events_per_run);
                run.time_events(
                    opened, [&](int i) { windows[i] = others.open(); },
                    [&](int i) { bar.announce(bench::shell_window_created, windows[i]); },
                    [&](int i) { return shown + i + 1; });
                run.time_events(
                    renamed, [&](int i) { others.rename(windows[i]); },
                    [&](int i) { bar.announce(bench::shell_redraw, windows[i]); },
                    [&](int) { return shown + events_per_run; },
                    [&](int i) {
                        const ApplicationWindowPtr window = bar.service()->find_window(windows[i]);
                        return window && window->title().rfind("Renamed", 0) == 0;
                    });
                run.time_events(
                    closed, [&](int i) { others.close(windows[i]); },
                    [&](int i) { bar.announce(bench::shell_window_destroyed, windows[i]); },
                    [&](int i) { return shown + events_per_run - i - 1; });
            }
            // A burst: 50 windows told at once, then closed at once.
            std::uint64_t burst_open_frames = 0, burst_close_frames = 0;
            if (run.stuck().empty()) {
                std::vector<HWND> windows;
                for (int i = 0; i < burst; ++i) windows.push_back(others.open());
                std::uint64_t frames = host::counters().frames;
                for (HWND window : windows) bar.announce(bench::shell_window_created, window);
                run.settle(shown + burst);
                burst_open_frames = host::counters().frames - frames;
                for (HWND window : windows) others.close(window);
                frames = host::counters().frames;
                for (HWND window : windows) bar.announce(bench::shell_window_destroyed, window);
                run.settle(shown);
                burst_close_frames = host::counters().frames - frames;
            }
            for (HWND window : standing) others.close(window);
            if (!run.stuck().empty()) {
                stuck = run.stuck() + " (" + std::to_string(shown) + " windows)";
                break;
            }
            const std::string at = " (" + std::to_string(shown) + " windows)";
            bench::print("a full frame of the bar before the events" + at, figure_of(floor), bench::Options{});
            const std::pair<const char*, Series*> kinds[] = {
                {"a window opened", &opened}, {"a window renamed", &renamed}, {"a window closed", &closed}};
            for (const auto& [what, series] : kinds) {
                const bench::Figure frame = figure_of(series->floor);
                bench::print("floor: a full frame of the bar after " + std::string(what) + at, frame,
                             bench::Options{});
                const bench::Options against{0, 0, &frame};
                bench::print(std::string(what) + at, figure_of(series->seconds), against);
            }
            for (const auto& [what, series] : kinds) {
                goals.ratio_at_most(std::string(what) + at + " to a full frame after it",
                                    figure_of(series->seconds), figure_of(series->floor), cost_goal);
                // An opened window's icon comes from the icon worker after
                // its button's first frame: a second frame shows it.
                goals.at_most(std::string(what) + at + ": frames drawn, the most", series->most_frames,
                              series == &opened ? 2 : 1, "");
            }
            goals.at_most("a window opened" + at + ": frames until its button is drawn, the most",
                          opened.most_frames_to_button, 2, "");
            goals.at_most("50 windows opened at once" + at + ": frames drawn", burst_open_frames, 2, "");
            goals.at_most("50 windows closed at once" + at + ": frames drawn", burst_close_frames, 2, "");
        }
        if (!stuck.empty()) {
            std::printf("a wait of %u ms ran out: %s\n", static_cast<unsigned>(wait_limit_ms), stuck.c_str());
            goals.not_measured("an event to a full frame", cost_goal);
        }
        exit_code = goals.exit_code();
    }
    CoUninitialize();
    return exit_code;
}
