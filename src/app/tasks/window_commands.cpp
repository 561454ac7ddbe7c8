// The windows and programs of task buttons, and arranging a group.

#include "app/tasks/window_commands.h"

#include <windows.h>

#include <algorithm>

#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "app/tasks/task_scrolling.h"
#include "shell/runtime/dispatcher.h"

namespace shell_bridge {

namespace {

// This delay is used only when at least one member had to be restored; arranging then waits this
// long after the SC_RESTORE commands.
constexpr std::uint32_t arrange_delay_ms = 250;

}  // namespace

// A group's members are copied once and scanned in order for an Active one. When none is active,
// the first member is used, so an empty group gives null.
ApplicationWindowPtr target_window_of(const TaskButton& button) {
    if (button.window) return button.window;
    if (!button.group) return nullptr;
    const std::vector<ApplicationWindowPtr> members = button.group->windows();
    for (const ApplicationWindowPtr& member : members)
        if (member->state() == ApplicationWindowState::Active) return member;
    return members.empty() ? nullptr : members.front();
}

// A window button with no program key falls through and, having no group, gives none. A group
// tries its first member's key, then its own key, which also covers an empty group.
std::optional<std::string> program_key_of(const TaskButton& button) {
    if (button.window)
        if (std::optional<std::string> key = program_key(*button.window)) return key;
    if (!button.group) return std::nullopt;
    const std::vector<ApplicationWindowPtr> members = button.group->windows();
    if (!members.empty())
        if (std::optional<std::string> key = program_key(*members.front())) return key;
    return button.group->key();
}

std::vector<ApplicationWindowPtr> windows_of(const TaskButton& button) {
    if (button.window) return {button.window};
    if (button.group) return button.group->windows();
    return {};
}

// A window gives its state enum as a number and a group reports its own state. An unbound button
// gets 1, which is neither active (0) nor flashing (3).
std::uint32_t button_state(const TaskButton& button) {
    if (button.window) return static_cast<std::uint32_t>(button.window->state());
    if (button.group) return button.group->state();
    return 1;
}

// Nothing happens without a TaskButton attachment or when the state is anything but 0.
void bring_active_into_view(const xaml::ElementPtr& button_element) {
    const std::shared_ptr<TaskButton> button = xaml::Element::attachment<TaskButton>(button_element);
    if (button && button_state(*button) == 0)
        task_scrolling::request_active_into_view(task_host::host_element(button_element));
}

std::vector<PlaceRect> arranged_places(Arrangement mode, const PlaceRect& work, std::size_t count, int step) {
    std::vector<PlaceRect> places;
    // Sizes are clamped at zero and kept in long long. An inverted area therefore yields no
    // places, and products such as height * i cannot overflow int.
    const long long width = std::max(0, work.right - work.left), height = std::max(0, work.bottom - work.top);
    if (count == 0 || width == 0 || height == 0) return places;
    places.reserve(count);
    const long long n = static_cast<long long>(count);
    for (long long i = 0; i < n; ++i) {
        PlaceRect place = work;
        if (mode == Arrangement::tile_horizontally) {
            // Integer division spreads the remainder: a height of 100 over 3 windows gives tops 0,
            // 33, 66 and bottoms 33, 66, 100.
            place.top = static_cast<int>(work.top + height * i / n);
            place.bottom = static_cast<int>(work.top + height * (i + 1) / n);
        } else if (mode == Arrangement::tile_vertically) {
            place.left = static_cast<int>(work.left + width * i / n);
            place.right = static_cast<int>(work.left + width * (i + 1) / n);
        } else {
            const long long w = width * 2 / 3, h = height * 2 / 3;
            // Example: a 900 x 600 area gives 600 x 400 windows. With step 30, room is min(300,
            // 200) / 30 + 1 = 7, so offsets run 0 to 180 and the eighth window starts again at 0.
            // A step of 0 or less puts every window at the corner.
            const long long room = step > 0 ? std::min(width - w, height - h) / step + 1 : 1;
            const long long offset = step > 0 ? (i % room) * step : 0;
            place.left = static_cast<int>(work.left + offset);
            place.top = static_cast<int>(work.top + offset);
            place.right = static_cast<int>(place.left + w);
            place.bottom = static_cast<int>(place.top + h);
        }
        places.push_back(place);
    }
    return places;
}

namespace {

// The program's own arrangement, for a system that arranged nothing: every
// change is posted to the window's thread, so a hung program holds nothing.
void place_windows(const std::vector<HWND>& handles, Arrangement mode) {
    if (handles.empty()) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // The work area is that of the first window's monitor, or the primary one if it is on none.
    // Without it nothing is placed.
    if (!GetMonitorInfoW(MonitorFromWindow(handles.front(), MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    const RECT& w = monitor.rcWork;
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME);
    const std::vector<PlaceRect> places =
        arranged_places(mode, PlaceRect{w.left, w.top, w.right, w.bottom}, handles.size(), step);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const HWND handle = handles[i];
        // A maximised window is first shown normal, asynchronously and without activation, before
        // its new place is set.
        if (IsZoomed(handle)) ShowWindowAsync(handle, SW_SHOWNOACTIVATE);
        const PlaceRect& p = places[i];
        SetWindowPos(handle, nullptr, p.left, p.top, p.right - p.left, p.bottom - p.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    }
}

}  // namespace

void arrange_group_windows(const ArrangeRequest& request) {
    std::vector<HWND> handles;
    handles.reserve(request.windows.size());
    for (void* window : request.windows) handles.push_back(static_cast<HWND>(window));
    const UINT count = static_cast<UINT>(handles.size());
    WORD arranged = 0;
    switch (request.mode) {
        case Arrangement::cascade:
            arranged = CascadeWindows(nullptr, MDITILE_ZORDER, nullptr, count, handles.data());
            break;
        case Arrangement::tile_horizontally:
            arranged = TileWindows(nullptr, MDITILE_HORIZONTAL, nullptr, count, handles.data());
            break;
        case Arrangement::tile_vertically:
            arranged = TileWindows(nullptr, MDITILE_VERTICAL, nullptr, count, handles.data());
            break;
    }
    if (arranged == 0) place_windows(handles, request.mode);
}

std::optional<std::uint64_t> arrange_windows(TaskButtonItem& group, Arrangement mode) {
    ArrangeRequest request;
    request.mode = mode;
    bool restored = false;
    for (const ApplicationWindowPtr& member : group.windows()) {
        const HWND handle = member->handle();
        // A window that was replaced since the group saw it is left alone.
        if (!is_same_window(*member)) continue;
        request.windows.push_back(handle);
        // A member that is not minimised joins the request untouched. A minimised one is restored
        // and its last active popup brought forward.
        if (tasks::window_show_command(handle) != SW_SHOWMINIMIZED) continue;
        tasks::send_system_command(handle, SC_RESTORE);
        SetForegroundWindow(GetLastActivePopup(handle));
        restored = true;
    }
    if (!restored) {
        arrange_group_windows(request);
        return std::nullopt;
    }
    // The timer holds its own copy of the request, so the handles outlive this call. The timer's
    // id is returned to the caller.
    return dispatcher::set_timer(arrange_delay_ms, false, [request] { arrange_group_windows(request); });
}

}  // namespace shell_bridge
