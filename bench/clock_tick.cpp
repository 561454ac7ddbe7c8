// When the clock's text changes: with ShowClockSeconds on, the clock ticks
// through a one-shot timer armed for 15 ms after each full second. For 10 s
// each, this measures how long after the second's start the clock's Now
// changed (read with GetLocalTime at the change), beside a floor: a bare
// one-shot dispatcher timer armed for the next full second itself, which
// shows how late the system's timers land on this machine. Prints the
// minimum, median and maximum of each, the ratio of the medians and how far
// the clock's median lies beyond its 15 ms. The goal: the clock's median at
// most 30 ms after the bare timer's (its 15 ms and a tick of the system's
// clock).

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/clock/clock.h"
#include "bench.h"
#include "app/presentation/app_types.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/render/device.h"
#include "xaml/tree/tree.h"
#include "xaml/types/types.h"

namespace {

constexpr DWORD run_ms = 10'000;

int milliseconds_now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return t.wMilliseconds;
}

void pump_for(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    MSG message{};
    while (static_cast<int>(end - GetTickCount()) > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void print(const char* name, std::vector<int> samples) {
    if (samples.empty()) {
        std::printf("%-40s no samples\n", name);
        return;
    }
    std::sort(samples.begin(), samples.end());
    std::printf("%-40s min %3d ms  median %3d ms  max %3d ms  (%zu changes)\n", name, samples.front(),
                samples[samples.size() / 2], samples.back(), samples.size());
}

std::vector<int> clock_changes() {
    const xaml::ElementPtr clock = tree::create_element(types::required_type("Tallowin.Controls.Clock"));
    std::vector<int> late;
    const auto now = types::find_member(clock->type_id(), "Now")->property;
    xaml::Element::subscribe(clock, xaml::SubscriptionFilter::one(now),
                             [&](const xaml::ElementPtr&, xaml::PropertyId) { late.push_back(milliseconds_now()); });
    xaml::Element::visit_subtree(clock, tree::raise_loaded);
    late.clear();  // the first text is set at once, not at a second
    pump_for(run_ms);
    xaml::Element::disconnect_subtree(clock);
    return late;
}

std::vector<int> floor_changes() {
    std::vector<int> late;
    dispatcher::TimerId armed = 0;
    std::function<void()> arm;
    arm = [&] {
        armed = dispatcher::set_timer(static_cast<std::uint32_t>(std::max(1000 - milliseconds_now(), 1)), false, [&] {
            late.push_back(milliseconds_now());
            arm();
        });
    };
    arm();
    pump_for(run_ms);
    dispatcher::kill_timer(armed);
    return late;
}

}  // namespace

int main() {
    bench::Goals goals("clock_tick");
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tallowix-bench-clock-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::string path;
    for (const wchar_t c : folder + L"\\settings.json") path += static_cast<char>(c);
    zq_settings::init(path);
    {
        const render::ThreadGraphics graphics;
        app_types::register_all();
        tray_clock::register_type();
        zq_settings::SettingsEdit edit;
        edit.set_show_clock(true);
        edit.set_show_clock_seconds(true);
        zq_settings::update(std::move(edit));

        const std::vector<int> floor = floor_changes();
        const std::vector<int> clock = clock_changes();
        print("floor: bare timer at the second", floor);
        print("clock: Now changed after the second", clock);
        if (!floor.empty() && !clock.empty()) {
            auto f = floor, c = clock;
            std::sort(f.begin(), f.end());
            std::sort(c.begin(), c.end());
            // The clock aims 15 ms after the second: what it adds to the floor.
            std::printf("ratio of the medians (clock / floor): %.2f; the clock's median beyond its 15 ms: %d ms\n",
                        static_cast<double>(c[c.size() / 2]) / std::max(f[f.size() / 2], 1), c[c.size() / 2] - 15);
            goals.at_most("the clock's change after the second, beyond the bare timer's (medians)",
                          static_cast<double>(c[c.size() / 2] - f[f.size() / 2]), 30, " ms");
        } else {
            goals.not_measured("the clock's change after the second, beyond the bare timer's (medians)", 30, " ms");
        }
    }
    zq_settings::reset_for_tests();
    CoUninitialize();
    DeleteFileW((folder + L"\\settings.json").c_str());
    RemoveDirectoryW(folder.c_str());
    return goals.exit_code();
}
