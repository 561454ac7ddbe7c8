/*
 * Enumerates the monitors and turns each into a Screen record of device name, bounds, work area,
 * handle and primary flag. all_screens first collects the handles, then reads each through
 * from_monitor, skipping any whose information cannot be read.
 */
#include "shell/screens.h"

#include <windows.h>

#include "shell/text.h"

namespace screens {

namespace {

tlx::PixelRect from_rect(const RECT& r) {
    return tlx::PixelRect{r.left, r.top, r.right, r.bottom};
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    // TRUE keeps the enumeration going over every monitor.
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    return TRUE;
}

}  // namespace

std::optional<Screen> Screen::from_monitor(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // The size of the extended structure, which makes GetMonitorInfoW also fill szDevice; the
    // assertion ties 104 to it.
    info.cbSize = 104;
    static_assert(sizeof(MONITORINFOEXW) == 104);
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    Screen screen;
    screen.device_name = tlx::to_utf8_until_nul(info.szDevice, CCHDEVICENAME);
    screen.bounds = from_rect(info.rcMonitor);
    screen.work_area = from_rect(info.rcWork);
    // Taken from the monitor's top-left corner, which lies on that monitor.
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

}  // namespace screens
