// The windows and programs of task buttons, and arranging a group.

#include "app/tasks/window_commands.h"

#include <windows.h>

#include "app/tasks/task_button.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/controls/scrolling.h"

namespace shell_bridge {

namespace {

constexpr UINT restore_timeout_ms = 200;
constexpr std::uint32_t arrange_delay_ms = 250;

}  // namespace

ApplicationWindowPtr target_window_of(const TaskButton& button) {
    if (button.window) return button.window;
    if (!button.group) return nullptr;
    const std::vector<ApplicationWindowPtr> members = button.group->windows();
    for (const ApplicationWindowPtr& member : members)
        if (member->state() == ApplicationWindowState::Active) return member;
    return members.empty() ? nullptr : members.front();
}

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

std::uint32_t button_state(const TaskButton& button) {
    if (button.window) return static_cast<std::uint32_t>(button.window->state());
    if (button.group) return button.group->state();
    return 1;
}

void bring_active_into_view(const xaml::ElementPtr& button_element) {
    const std::shared_ptr<TaskButton> button = xaml::Element::attachment<TaskButton>(button_element);
    if (button && button_state(*button) == 0) controls::bring_into_view(button_element);
}

void arrange_group_windows(const ArrangeRequest& request) {
    std::vector<HWND> handles;
    handles.reserve(request.windows.size());
    for (void* window : request.windows) handles.push_back(static_cast<HWND>(window));
    const UINT count = static_cast<UINT>(handles.size());
    switch (request.mode) {
        case Arrangement::cascade:
            CascadeWindows(nullptr, MDITILE_ZORDER, nullptr, count, handles.data());
            break;
        case Arrangement::tile_horizontally:
            TileWindows(nullptr, MDITILE_HORIZONTAL, nullptr, count, handles.data());
            break;
        case Arrangement::tile_vertically:
            TileWindows(nullptr, MDITILE_VERTICAL, nullptr, count, handles.data());
            break;
    }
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
        if (tasks::window_show_command(handle) != SW_SHOWMINIMIZED) continue;
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(handle, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, restore_timeout_ms, &answer);
        SetForegroundWindow(GetLastActivePopup(handle));
        restored = true;
    }
    if (!restored) {
        arrange_group_windows(request);
        return std::nullopt;
    }
    return dispatcher::set_timer(arrange_delay_ms, false, [request] { arrange_group_windows(request); });
}

}  // namespace shell_bridge
