#pragma once
// What the memory benchmarks share: the floor (a process of the benchmark
// that shows one Direct2D window of the bar's size with a row of texts, the
// graphics every run of the program holds, and draws it again when told), the host's resident set of a process found by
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
#include "base/text.h"
#include "xaml/markup/node.h"
#include "xaml/render/device.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/value.h"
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
// program's renderer (it draws as it is shown), holding a row of
// `floor_titles` texts ("Window 1" to "Window 20") as the bar holds its
// buttons' titles. A message-only window of class `floor_control_class`,
// titled with the floor's name from its command line, has it draw as the
// bar does for the windows' comings and goings: `floor_draw_message`
// (wparam: a window's number) moves the titles one place to the left and
// puts "Window <number>" last, so the whole row is drawn again in one
// frame, as the bar's list is when a button goes and the others move;
// `floor_frames_message` answers the frames the floor has drawn.
inline constexpr UINT floor_draw_message = WM_APP + 40;
inline constexpr UINT floor_frames_message = WM_APP + 41;
inline constexpr wchar_t floor_control_class[] = L"TallowixMemoryFloorControl";
inline constexpr int floor_titles = 20;

namespace detail {

inline xaml::ElementPtr floor_row;  // the floor process's row of titles

inline void set_floor_title(int index, const std::string& text) {
    const xaml::ElementPtr title = xaml::Element::lookup_name(floor_row, "Title" + std::to_string(index));
    if (title)
        xaml::Element::set_value(title, xaml::PropertyIds::get().text_block_text, xaml::layer::local,
                                 xaml::Value::string(text));
}

inline LRESULT CALLBACK floor_control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == floor_frames_message) return static_cast<LRESULT>(host::counters().frames);
    if (message == floor_draw_message) {
        for (int i = 0; i + 1 < floor_titles; ++i) {
            const xaml::ElementPtr next = xaml::Element::lookup_name(floor_row, "Title" + std::to_string(i + 1));
            const xaml::Value text =
                next ? xaml::Element::get_value(next, xaml::PropertyIds::get().text_block_text) : xaml::Value::null();
            if (const std::string* shown = text.as_string()) set_floor_title(i, *shown);
        }
        set_floor_title(floor_titles - 1, "Window " + std::to_string(wparam));
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace detail

inline int floor_process(const std::string& name) {
    (void)OleInitialize(nullptr);
    const render::ThreadGraphics graphics;
    const host::HostWindowPtr window = bare_bar_window("TallowixMemoryFloor");
    if (!window) return 1;
    std::string titles;
    for (int i = 0; i < floor_titles; ++i)
        titles += "<TextBlock x:Name=\"Title" + std::to_string(i) + "\" Width=\"60\" Text=\"Window " +
                  std::to_string(i + 1) + "\"/>";
    const std::string markup =
        R"(<Border xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
                   xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml">
             <StackPanel Orientation="Horizontal">)" +
        titles + "</StackPanel></Border>";
    xaml::Element::apply_markup(window->root(), node::parse_xaml(markup)->root, nullptr);
    detail::floor_row = window->root();
    WNDCLASSW wc{};
    wc.lpfnWndProc = detail::floor_control_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = floor_control_class;
    RegisterClassW(&wc);
    const HWND control = CreateWindowExW(0, floor_control_class, tlx::to_wide(name).c_str(), 0, 0, 0, 0, 0,
                                         HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    DestroyWindow(control);
    detail::floor_row = nullptr;
    host::HostWindow::destroy(window);
    return 0;
}

// The control window of the floor named `name`, or null.
inline HWND floor_control(const std::string& name) {
    return FindWindowExW(HWND_MESSAGE, nullptr, floor_control_class, tlx::to_wide(name).c_str());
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
