/*
 * Reads monitor records from the system. all_screens collects monitor handles into a vector
 * through collect_monitor, then turns each into a Screen with from_monitor, dropping monitors that
 * cannot be read. primary_screen does the same for the monitor at the origin and falls back on a
 * fixed record. The remaining functions convert rectangles, clamp rounded doubles to pixel counts
 * and map DPI to a scale.
 */
#include "shell/runtime/screens.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace screens {

namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    // data is the address of the vector all_screens passes in; returning TRUE continues the
    // enumeration.
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    return TRUE;
}

}  // namespace

tlx::PixelRect from_rect(const RECT& r) {
    return tlx::PixelRect{r.left, r.top, r.right, r.bottom};
}

std::optional<Screen> Screen::from_monitor(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // The extended size makes GetMonitorInfoW fill szDevice too. The static_assert keeps the
    // literal equal to sizeof.
    info.cbSize = 104;
    static_assert(sizeof(MONITORINFOEXW) == 104);
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    Screen screen;
    screen.device_name = tlx::to_utf8_until_nul(info.szDevice, CCHDEVICENAME);
    screen.bounds = from_rect(info.rcMonitor);
    screen.work_area = from_rect(info.rcWork);
    screen.monitor = MonitorFromPoint(POINT{info.rcMonitor.left, info.rcMonitor.top},
                                      MONITOR_DEFAULTTONEAREST);
    screen.is_primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    return screen;
}

std::vector<Screen> all_screens() {
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    std::vector<Screen> out;
    out.reserve(monitors.size());
    for (HMONITOR monitor : monitors)
        if (auto screen = Screen::from_monitor(monitor)) out.push_back(std::move(*screen));
    return out;
}

Screen primary_screen() {
    // The primary monitor's top-left corner is (0, 0), and DEFAULTTOPRIMARY still gives the
    // primary monitor if no monitor contains that point.
    const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (auto screen = Screen::from_monitor(monitor)) return std::move(*screen);
    return Screen{"\\\\.\\DISPLAY1", {0, 0, 1024, 768}, {0, 0, 1024, 768}, monitor, true};
}

std::int32_t clamp_to_pixel(double rounded) {
    if (std::isnan(rounded)) return 0;
    // Compared as doubles before the cast, because casting an out-of-range double is undefined.
    // For example, 3e9 becomes 2147483647.
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

double scale_for_dpi(std::uint32_t dpi) {
    constexpr std::uint32_t lowest = 96, highest = 480;
    if (dpi == 0) return 1.0;
    // 144 DPI gives 1.5. 48 is raised to 96 and gives 1.0, and 960 is lowered to 480 and gives
    // 5.0.
    return std::clamp(dpi, lowest, highest) / 96.0;
}

}  // namespace screens
