// The taskbar-sized tree (taskbar_tree.h, themed) in a real layered host
// window of 1920 x 40: the road from one changed title to the presented
// frame, and a hover sweep that moves the pointer over every task button
// with WM_MOUSEMOVE. Each prints the time per operation and the work it
// cost: deferred passes posted and run, frames drawn and presented, and
// the measures and arranges of the layout passes. The goals count that
// work: one layout pass and one frame per changed title, and at most one
// frame per WM_MOUSEMOVE of the sweep. Every wait for a frame has a limit
// of a minute.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bench.h"
#include "taskbar_tree.h"
#include "xaml/layout/layout.h"
#include "xaml/render/device.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

namespace {

using xaml::Element;

constexpr int width = 1920, height = 40;

// Dispatches the thread's messages until `done` holds, at most a minute;
// whether it came to be.
template <class Done>
bool pump_until(Done&& done) {
    // A minute, many times what one wait takes here.
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (!done()) {
        if (GetTickCount64() - start > 60000) return false;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    return true;
}

void pump_pending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The work per operation since the counters were taken.
struct Work {
    double posts = 0, passes = 0, frames = 0, presents = 0, measures = 0, arranges = 0;
};

Work print_work(const char* what, const host::Counters& host_before, const layout::Counters& layout_before,
                double operations) {
    const host::Counters& h = host::counters();
    const layout::Counters& l = layout::counters();
    const auto per = [&](std::uint64_t now, std::uint64_t before) { return static_cast<double>(now - before) / operations; };
    const Work w{per(h.posts, host_before.posts),       per(h.passes, host_before.passes),
                 per(h.frames, host_before.frames),     per(h.presents, host_before.presents),
                 per(l.measures, layout_before.measures), per(l.arranges, layout_before.arranges)};
    std::printf("%-48s %.3f posts, %.3f passes, %.3f frames, %.3f presents, %.1f measures, %.1f arranges\n", what,
                w.posts, w.passes, w.frames, w.presents, w.measures, w.arranges);
    std::fflush(stdout);
    return w;
}

}  // namespace

int main() {
    const render::ThreadGraphics graphics;
    const bench::Taskbar bar = bench::taskbar(true);
    auto made = host::HostWindow::create(
        bar.root, {nullptr, "Tallowix", "Tallowin_Taskbar", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST}, true);
    if (!made.ok()) {
        std::printf("no window: %s\n", made.error().message.c_str());
        return 1;
    }
    const host::HostWindowPtr window = *made;
    SetWindowPos(window->hwnd(), nullptr, 0, GetSystemMetrics(SM_CYSCREEN) - height, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const double start = bench::now_seconds();
    host::HostWindow::show_no_activate(window);
    bench::Goals goals("xaml_window");
    bool stuck = !pump_until([&] { return !window->state()->layout_pending; });
    // The pass the placing posted is still queued (the show's own pass ran first).
    pump_pending();
    std::printf("taskbar-like tree of %d elements in a %d x %d layered window\n", bar.elements, width, height);
    std::printf("%-48s %12.1f ms\n", "first show (device creation included)", (bench::now_seconds() - start) * 1e3);

    // One title changes; the pass it posts lays out, draws and presents.
    const xaml::PropertyId text = bench::prop("TextBlock", "Text");
    int n = 0;
    const auto one_change = [&] {
        const std::uint64_t presented = host::counters().presents;
        Element::set_value(bar.first_title, text, xaml::layer::local,
                           xaml::Value::string(++n % 2 ? "Untitled - Notepad" : "Task 1"));
        if (!stuck && !pump_until([&] { return host::counters().presents > presented; })) stuck = true;
    };
    host::Counters host_before = host::counters();
    layout::Counters layout_before = layout::counters();
    const auto changes = bench::run("one title changed, to the presented frame", one_change);
    pump_pending();
    const Work change = print_work("  work per change", host_before, layout_before, static_cast<double>(changes.calls));

    // The pointer moves over the centre of each button in turn.
    std::vector<LPARAM> centres;
    for (const xaml::ElementPtr& button : bar.buttons) {
        const xaml::Size size = Element::layout(button)->render_size;
        const xaml::Point at = Element::transform_to_root(button).apply({size.width / 2, size.height / 2});
        centres.push_back(MAKELPARAM(static_cast<int>(at.x), static_cast<int>(at.y)));
    }
    const auto sweep = [&] {
        for (const LPARAM centre : centres) SendMessageW(window->hwnd(), WM_MOUSEMOVE, 0, centre);
        pump_pending();
    };
    host_before = host::counters();
    layout_before = layout::counters();
    const auto figure = bench::run("hover sweep over the 60 buttons", sweep);
    const double moves = static_cast<double>(figure.calls * centres.size());
    std::printf("%-48s %12.1f ns per WM_MOUSEMOVE\n", "hover sweep",
                figure.seconds_per_iteration * 1e9 / static_cast<double>(centres.size()));
    const Work move = print_work("  work per WM_MOUSEMOVE", host_before, layout_before, moves);
    host::HostWindow::destroy(window);
    if (stuck) {
        std::printf("a frame was not presented within a minute\n");
        goals.not_measured("frames drawn per changed title", 1, "");
        return goals.exit_code();
    }
    goals.at_most("frames drawn per changed title", change.frames, 1, "");
    goals.at_most("layout passes per changed title", change.passes, 1, "");
    goals.at_most("frames drawn per WM_MOUSEMOVE over the buttons", move.frames, 1, "");
    return goals.exit_code();
}
