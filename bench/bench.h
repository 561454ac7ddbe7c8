#pragma once
// A small timing harness for the benchmarks: runs a body until it has taken
// long enough to measure and prints the time per iteration and, when given,
// the throughput.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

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
    double seconds_per_iteration = 0;
    std::uint64_t iterations = 0;
};

// Runs `body` (which returns nothing) for at least `min_seconds` and prints
// "name: X ns/op" and, with bytes_per_iteration, "Y MB/s".
template <class Body>
Figure run(const std::string& name, Body&& body, double bytes_per_iteration = 0,
           double min_seconds = 0.5) {
    body();  // warm up
    std::uint64_t iterations = 0;
    std::uint64_t batch = 1;
    const double start = now_seconds();
    double elapsed = 0;
    while (elapsed < min_seconds) {
        for (std::uint64_t i = 0; i < batch; ++i) body();
        iterations += batch;
        batch *= 2;
        elapsed = now_seconds() - start;
    }
    Figure f{elapsed / static_cast<double>(iterations), iterations};
    if (bytes_per_iteration > 0) {
        std::printf("%-48s %12.1f ns/op %10.1f MB/s (%llu iterations)\n", name.c_str(),
                    f.seconds_per_iteration * 1e9,
                    bytes_per_iteration / f.seconds_per_iteration / 1e6,
                    static_cast<unsigned long long>(iterations));
    } else {
        std::printf("%-48s %12.1f ns/op (%llu iterations)\n", name.c_str(),
                    f.seconds_per_iteration * 1e9, static_cast<unsigned long long>(iterations));
    }
    std::fflush(stdout);
    return f;
}

}  // namespace bench
