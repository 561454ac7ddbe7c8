#pragma once
// A small timing harness for the benchmarks. A body is run in repeated runs
// (batches of calls long enough to time); each figure is printed as the
// minimum and the median time per call over the runs, which compare between
// runs of the program where a mean over a growing batch did not (one slow
// batch at the end weighed as much as all before it). A benchmark that has
// a floor (the same work done the plainest way) measures it in the same run
// and hands it to the figures it bounds (they print their ratio to it), or
// times the two in turns with `compare`.

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

// Dispatches every message waiting for the calling thread.
inline void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Dispatches the thread's messages until `done`, at most `limit_ms`;
// whether it came to be.
inline bool pump_until(const std::function<bool()>& done, DWORD limit_ms) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        pump();
        if (done()) return true;
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= limit_ms) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(limit_ms - waited), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}


inline double now_seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Keeps the optimiser from dropping a computed value.
template <class T>
inline void keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

struct Figure {
    double min_seconds = 0;     // per call, in the fastest run
    double median_seconds = 0;  // per call, the median of the runs
    // The median again: the figure derived rates and shares are made of.
    double seconds_per_iteration = 0;
    std::uint64_t batch = 0;  // calls per run
    std::size_t runs = 0;
    // Every call of the body: the warm-up and the calibration included, for
    // benchmarks that divide counters of work by it.
    std::uint64_t calls = 0;
};

struct Options {
    double bytes_per_iteration = 0;  // with it, the throughput is printed too
    double min_seconds = 0.5;        // the runs take at least this long together
    const Figure* floor = nullptr;   // with it, the ratios to it are printed too
};

// At least this many runs, however long each takes, and at most this many.
constexpr std::size_t min_runs = 7;
constexpr std::size_t max_runs = 99;

// The minimum and median of per-call times (not empty).
inline void summarise(std::vector<double> samples, Figure& f) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    f.runs = n;
    f.min_seconds = samples.front();
    f.median_seconds = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    f.seconds_per_iteration = f.median_seconds;
}

// One unit for a line's times, chosen by the median.
struct Unit {
    const char* name;
    double scale;
};

inline Unit unit_for(double seconds) {
    if (seconds < 1e-6) return {"ns", 1e9};
    if (seconds < 1e-3) return {"us", 1e6};
    if (seconds < 1) return {"ms", 1e3};
    return {"s", 1};
}

// "name  min X us  median Y us  (runs x batch)", then the throughput at the
// median and the ratios to the floor (minimum to minimum, median to median).
inline void print(const std::string& name, const Figure& f, const Options& options) {
    const Unit u = unit_for(f.median_seconds);
    std::printf("%-48s min %10.3f %s  median %10.3f %s  (%zu runs x %llu)", name.c_str(), f.min_seconds * u.scale,
                u.name, f.median_seconds * u.scale, u.name, f.runs, static_cast<unsigned long long>(f.batch));
    if (options.bytes_per_iteration > 0)
        std::printf("  %.1f MB/s", options.bytes_per_iteration / f.median_seconds / 1e6);
    if (options.floor && options.floor->min_seconds > 0 && options.floor->median_seconds > 0)
        std::printf("  %.2fx / %.2fx the floor", f.min_seconds / options.floor->min_seconds,
                    f.median_seconds / options.floor->median_seconds);
    std::printf("\n");
    std::fflush(stdout);
}

// Times one body: a warm-up call, batches growing until one takes
// `run_target` seconds, then runs of that batch, one at a time.
template <class Body>
class Timer {
public:
    Timer(Body& body, double run_target) : body_(body) {
        double elapsed = time_batch(1);  // the warm-up
        while (elapsed < run_target) {
            // Grow toward the target, by 2 to 100 times.
            const double factor = std::clamp(elapsed > 0 ? 1.2 * run_target / elapsed : 100.0, 2.0, 100.0);
            batch_ = static_cast<std::uint64_t>(std::ceil(static_cast<double>(batch_) * factor));
            elapsed = time_batch(batch_);
        }
    }

    // One run; gives its length.
    double sample() {
        const double seconds = time_batch(batch_);
        samples_.push_back(seconds / static_cast<double>(batch_));
        return seconds;
    }

    std::size_t runs() const { return samples_.size(); }

    Figure figure() const {
        Figure f;
        f.batch = batch_;
        f.calls = calls_;
        summarise(samples_, f);
        return f;
    }

private:
    double time_batch(std::uint64_t calls) {
        const double start = now_seconds();
        for (std::uint64_t i = 0; i < calls; ++i) body_();
        calls_ += calls;
        return now_seconds() - start;
    }

    Body& body_;
    std::uint64_t batch_ = 1;
    std::uint64_t calls_ = 0;
    std::vector<double> samples_;
};

// Runs `body` (which returns nothing) in batches that take a twentieth of
// `min_seconds` each, at least min_runs of them and `min_seconds` in all.
// Prints the line above and gives the figure.
template <class Body>
Figure run(const std::string& name, Body&& body, const Options& options) {
    Timer<std::remove_reference_t<Body>> timer(body, options.min_seconds / 20);
    double total = 0;
    while (timer.runs() < max_runs && (timer.runs() < min_runs || total < options.min_seconds))
        total += timer.sample();
    const Figure f = timer.figure();
    print(name, f, options);
    return f;
}

// A figure and its floor timed in turns, one run of each, so that what
// else the machine does weighs on both alike. Prints both lines (the
// figure's with its ratios to the floor) and gives both figures.
struct Compared {
    Figure figure;
    Figure floor;
};

template <class Body, class Floor>
Compared compare(const std::string& name, Body&& body, const std::string& floor_name, Floor&& floor_body,
                 double min_seconds = 0.5) {
    Timer<std::remove_reference_t<Floor>> floor_timer(floor_body, min_seconds / 20);
    Timer<std::remove_reference_t<Body>> timer(body, min_seconds / 20);
    double total = 0;
    while (timer.runs() < max_runs && (timer.runs() < min_runs || total < 2 * min_seconds)) {
        total += floor_timer.sample();
        total += timer.sample();
    }
    Compared c{timer.figure(), floor_timer.figure()};
    print(floor_name, c.floor, Options{0, min_seconds, nullptr});
    print(name, c.figure, Options{0, min_seconds, &c.floor});
    return c;
}

// A benchmark's goals. Each goal is printed as one line that
// scripts/bench.sh gathers into its table:
//   goal | <benchmark>: <what> | <figure> | <goal> | met (or missed)
// and `exit_code` is 1 when any goal was missed, or when none was checked.
class Goals {
public:
    explicit Goals(std::string benchmark) : benchmark_(std::move(benchmark)) {}

    // The figure (in `unit`: "x" for a ratio, " ms", "% of a core", ...)
    // must stay at or below the limit; a figure that could not be measured
    // (NaN or negative) misses.
    bool at_most(const std::string& what, double figure, double limit, const std::string& unit = "x") {
        const bool measured = figure >= 0 && figure == figure;
        const bool met = measured && figure <= limit;
        char shown[64], goal[64];
        if (measured)
            std::snprintf(shown, sizeof shown, "%.2f%s", figure, unit.c_str());
        else
            std::snprintf(shown, sizeof shown, "not measured");
        std::snprintf(goal, sizeof goal, "at most %.2f%s", limit, unit.c_str());
        std::printf("goal | %s: %s | %s | %s | %s\n", benchmark_.c_str(), what.c_str(), shown, goal,
                    met ? "met" : "missed");
        std::fflush(stdout);
        ++checked_;
        if (!met) ++missed_;
        return met;
    }
    // The ratio of the medians of a figure and its floor.
    bool ratio_at_most(const std::string& what, const Figure& figure, const Figure& floor, double limit) {
        const double ratio = floor.median_seconds > 0 ? figure.median_seconds / floor.median_seconds : -1;
        return at_most(what + " (median to the floor's)", ratio, limit);
    }
    // A figure that could not be measured at all.
    void not_measured(const std::string& what, double limit, const std::string& unit = "x") {
        at_most(what, -1, limit, unit);
    }

    int exit_code() const { return missed_ > 0 || checked_ == 0 ? 1 : 0; }

private:
    std::string benchmark_;
    int checked_ = 0;
    int missed_ = 0;
};

template <class Body>
Figure run(const std::string& name, Body&& body, double bytes_per_iteration = 0, double min_seconds = 0.5) {
    return run(name, std::forward<Body>(body), Options{bytes_per_iteration, min_seconds, nullptr});
}

// The same with a floor measured before in this run.
template <class Body>
Figure run(const std::string& name, Body&& body, const Figure& floor, double bytes_per_iteration = 0,
           double min_seconds = 0.5) {
    return run(name, std::forward<Body>(body), Options{bytes_per_iteration, min_seconds, &floor});
}

}  // namespace bench
