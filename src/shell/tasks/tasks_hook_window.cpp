// The tasks service's connection to the system: its hook window, which
// receives the shell hook and the taskbar-list messages of other programs,
// the cloak WinEvent hook, the "TaskbandHWND" property and the minimised-window
// metrics.

#include "shell/tasks/tasks.h"

#include <windows.h>

#include <type_traits>

#include <fmt/format.h>

#include "shell/runtime/dispatcher.h"
#include "base/logging.h"
#include "shell/tasks/tasks_internal.h"
#include "base/text.h"
#include "shell/runtime/winhelpers.h"

namespace {

// Class name under which start() creates the hidden hook window that hook_window_proc serves.
constexpr wchar_t hook_window_class[] = L"TallowinTasksService";
constexpr wchar_t tray_window_class[] = L"Shell_TrayWnd";
// Property that start() and TaskbarCreated set on a tray window with the hook window as its value,
// and that release_system_resources points back at a task-band child window.
constexpr wchar_t taskband_property[] = L"TaskbandHWND";

// The shell-hook codes handled here.
constexpr std::uintptr_t window_created = 1;         // HSHELL_WINDOWCREATED
constexpr std::uintptr_t window_destroyed = 2;       // HSHELL_WINDOWDESTROYED
constexpr std::uintptr_t activate_shell_window = 3;  // HSHELL_ACTIVATESHELLWINDOW
constexpr std::uintptr_t window_activated = 4;       // HSHELL_WINDOWACTIVATED
constexpr std::uintptr_t get_min_rect = 5;           // HSHELL_GETMINRECT
constexpr std::uintptr_t redraw = 6;                 // HSHELL_REDRAW
constexpr std::uintptr_t end_task = 10;              // HSHELL_ENDTASK
constexpr std::uintptr_t window_replaced = 13;       // HSHELL_WINDOWREPLACED
constexpr std::uintptr_t window_replacing = 14;      // HSHELL_WINDOWREPLACING
constexpr std::uintptr_t monitor_changed = 16;       // HSHELL_MONITORCHANGED
// Codes 53 and 54 carry no header name here; on_shell_hook turns both into
// raise_full_screen_changed, with entered true only for 53.
constexpr std::uintptr_t full_screen_entered = 53;
constexpr std::uintptr_t full_screen_exited = 54;
constexpr std::uintptr_t rude_app_activated = 0x8004;  // HSHELL_RUDEAPPACTIVATED
constexpr std::uintptr_t flash = 0x8006;               // HSHELL_FLASH

// The taskbar-list messages, WM_USER + n.
constexpr unsigned mark_full_screen = WM_USER + 60;
constexpr unsigned set_progress_value = WM_USER + 64;
constexpr unsigned set_progress_state = WM_USER + 65;
constexpr unsigned set_overlay_icon = WM_USER + 79;
// Messages in this list are answered with 0 and not logged; any other WM_USER message that
// on_taskbar_list_message does not know is logged and then goes to DefWindowProcW.
constexpr unsigned ignored_taskbar_list_messages[] = {
    WM_USER + 50, WM_USER + 67, WM_USER + 68, WM_USER + 71, WM_USER + 72, WM_USER + 75, WM_USER + 76,
    WM_USER + 77, WM_USER + 78, WM_USER + 80, WM_USER + 81, WM_USER + 85, WM_USER + 87};

// What HSHELL_GETMINRECT's lParam points to.
struct ShellHookInfo {
    // Looked up with find_window; only a listed window gets an answer.
    HWND window;
    // Written only when on_minimize_rect_request returns 1.
    RECT rect;
};

// The minimised-window metrics found before the start and the ones set, kept
// per thread from the start until the stop.
struct MetricsPair {
    int width = 0;
    int arrange = 0;
    // The defaulted comparison lets restore_minimized_metrics tell whether the current metrics are
    // still exactly the ones hide_minimized_windows wrote.
    bool operator==(const MetricsPair&) const = default;
};
// saved holds the width and arrangement read before the first hide; set holds what was written in
// their place.
struct SavedMetrics {
    MetricsPair saved;
    MetricsPair set;
};
// Empty when nothing has been hidden on this thread; restore_minimized_metrics empties it again,
// so each save is restored at most once.
thread_local std::optional<SavedMetrics> minimized_metrics;

// Width written as iWidth while minimised windows are hidden.
constexpr int minimized_width = 140;

// cbSize must be filled before the call; on failure the callers write nothing and keep their state
// as it was.
bool read_minimized_metrics(MINIMIZEDMETRICS& metrics) {
    metrics = {};
    metrics.cbSize = sizeof metrics;
    return SystemParametersInfoW(SPI_GETMINIMIZEDMETRICS, sizeof metrics, &metrics, 0) != FALSE;
}

// The structure is taken by value, so every field but iWidth and iArrange is written back exactly
// as it was read. The result of the set call is not checked.
void write_minimized_metrics(MINIMIZEDMETRICS metrics, MetricsPair values) {
    metrics.iWidth = values.width;
    metrics.iArrange = values.arrange;
    SystemParametersInfoW(SPI_SETMINIMIZEDMETRICS, sizeof metrics, &metrics, 0);
}

// Minimised windows are hidden while the service runs.
void hide_minimized_windows() {
    MINIMIZEDMETRICS metrics;
    if (!read_minimized_metrics(metrics)) return;
    // ARW_HIDE is ORed in, so the arrangement bits that were already set stay set.
    const MetricsPair set{minimized_width, metrics.iArrange | ARW_HIDE};
    // Only the first call records the originals, so a second start before a stop does not save the
    // already-hidden values as originals. Example: width 160 and arrange 0 give saved {160, 0} and
    // set {140, 0 | ARW_HIDE}.
    if (!minimized_metrics) minimized_metrics = SavedMetrics{{metrics.iWidth, metrics.iArrange}, set};
    write_minimized_metrics(metrics, set);
}

}  // namespace

namespace tasks::detail {

// Writes the saved values back only if the metrics still equal what was set, so a change made
// while the service ran is kept. The write is also skipped when saved and set are equal.
void restore_minimized_metrics() {
    // The state is emptied before the read, so a failed read below still leaves nothing to restore
    // on a later call.
    const std::optional<SavedMetrics> saved = std::exchange(minimized_metrics, std::nullopt);
    if (!saved) return;
    MINIMIZEDMETRICS metrics;
    if (!read_minimized_metrics(metrics)) return;
    // Example: saved {160, 0}, set {140, 0 | ARW_HIDE}, and the current metrics equal set, so 160
    // and 0 are written back; had the width been changed to 200 meanwhile, nothing is written.
    if (MetricsPair{metrics.iWidth, metrics.iArrange} == saved->set && saved->saved != saved->set)
        write_minimized_metrics(metrics, saved->saved);
}

}  // namespace tasks::detail

namespace {

// EnumWindows callback: lParam carries the vector to fill, and returning TRUE continues the
// enumeration.
BOOL CALLBACK collect_top_level_window(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// A snapshot of the top-level windows taken at the time of the call; windows created later arrive
// through the shell hook.
std::vector<HWND> top_level_windows() {
    std::vector<HWND> windows;
    EnumWindows(collect_top_level_window, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// Looks SetTaskmanWindow up by name in user32 at run time and does nothing if the module or the
// export is not found.
void set_taskman_window(HWND window) {
    using SetTaskmanWindowFn = BOOL(WINAPI*)(HWND);
    HMODULE user32 = winhelpers::system_module("user32.dll");
    if (!user32) return;
    if (const auto set = reinterpret_cast<SetTaskmanWindowFn>(GetProcAddress(user32, "SetTaskmanWindow")))
        set(window);
}

// Compile-time check that on_cloak_event has exactly the WINEVENTPROC signature, so
// SetWinEventHook receives it without a cast.
static_assert(std::is_same_v<decltype(&TasksService::on_cloak_event), WINEVENTPROC>);

// Whether a handle that a shell-hook message names may become a task record:
// any program can send those codes, with any value.
bool is_top_level_window(HWND handle) {
    // A parent of GetDesktopWindow() marks a top-level window; child windows and handles that are
    // no longer valid are refused.
    return handle && IsWindow(handle) && GetAncestor(handle, GA_PARENT) == GetDesktopWindow();
}

}  // namespace

// If the hook window cannot be created, started_ stays false and nothing else is set up, so a
// later call tries again. The hooks and the property are set before the scan, so windows that
// appear during the scan still reach on_shell_hook.
void TasksService::start() {
    if (started_) return;
    logging::log(logging::debug, "TasksService: Starting");
    winhelpers::watch_destructions();
    hook_window_ = winhelpers::create_hidden_window(hook_window_class, hook_window_proc, WS_POPUP, nullptr);
    if (!hook_window_) {
        logging::log(logging::info, "TasksService: Unable to start: no hook window");
        return;
    }
    // Registers the hook window so that shell-hook codes arrive at hook_window_proc as
    // shellhook_message_.
    set_taskman_window(hook_window_);
    RegisterShellHookWindow(hook_window_);
    // The cloak hook is set only on Windows 8 or later as judged from version_. It runs out of
    // context and skips this process's own windows. Otherwise cloak_hook_ stays null, which
    // release_system_resources checks.
    if (tasks::is_windows8_or_later(version_))
        cloak_hook_ = SetWinEventHook(EVENT_OBJECT_CLOAKED, EVENT_OBJECT_UNCLOAKED, nullptr, on_cloak_event,
                                      0, 0, WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    set_taskband_property(hook_window_);
    hide_minimized_windows();

    // Each window is built and filtered, then listed only when show_in_taskbar() compares equal to
    // true and find_window does not find it already. SendNotifyMessageW does not wait for the
    // window to answer.
    for (HWND handle : top_level_windows()) {
        auto window = ApplicationWindow::create(weak_from_this(), handle);
        if (!tasks::is_task_candidate(*window)) continue;
        window->update_show_in_taskbar();
        if (window->show_in_taskbar() != true || find_window(handle)) continue;
        windows_.push_back(window);
        SendNotifyMessageW(handle, taskbar_button_created_message_, 0, 0);
    }
    // The foreground window becomes Active only if the scan listed it and it is shown in the
    // taskbar.
    if (const ApplicationWindowPtr foreground = find_window(GetForegroundWindow());
        foreground && foreground->show_in_taskbar() == true) {
        foreground->set_state(ApplicationWindowState::Active);
        foreground->raise_property_changed(window_property::state);
        foreground->update_show_in_taskbar();
    }
    // One windows-changed event covers the whole scan. started_ is set last, so
    // add_window_after_cloak_event ignores windows until the list is filled.
    raise_windows_changed();
    started_ = true;
}

void TasksService::stop() {
    if (!started_) return;
    // Cleared first, so cloak tasks already posted to the dispatcher return at their started_
    // check instead of adding to the list being cleared.
    started_ = false;
    logging::log(logging::debug, "TasksService: Deregistering hooks");
    release_system_resources();
    windows_.clear();
    raise_windows_changed();
    // The minimised metrics are restored only after the list has been cleared.
    tasks::detail::restore_minimized_metrics();
}

// The hook window is deregistered before it is destroyed, and both handles are nulled so that
// nothing refers to them afterwards.
void TasksService::release_system_resources() {
    DeregisterShellHookWindow(hook_window_);
    if (cloak_hook_) UnhookWinEvent(cloak_hook_);
    cloak_hook_ = nullptr;
    DestroyWindow(hook_window_);
    hook_window_ = nullptr;
    // With a null window, set_taskband_property points the first tray window's property at an
    // MSTaskSwWClass child window instead of the hook window.
    set_taskband_property(nullptr);
    // Explorer's own window gets its property back: the program's tray
    // window, which the line above pointed at Explorer's task band, goes
    // away with the tray service.
    if (const auto removed = std::exchange(removed_taskband_, std::nullopt);
        removed && IsWindow(removed->window))
        SetPropW(removed->window, taskband_property, removed->value);
}

// first is the window whose property is set; second is another tray window, found after first in
// z-order or above it. Example: two tray windows, first the program's own and second another; the
// hook window goes on first, and second's property is removed and kept.
void TasksService::set_taskband_property(HWND window) {
    // The program's own tray window when it has one, else the top one.
    HWND first = tray_window_ && IsWindow(tray_window_) ? tray_window_ : FindWindowW(tray_window_class, L"");
    if (!first) return;
    // With first as the child-after argument, the search starts after first in z-order.
    HWND second = FindWindowExW(nullptr, first, tray_window_class, L"");
    if (!second) {
        // The program's own tray window may lie below Explorer's.
        if (HWND top = FindWindowW(tray_window_class, L""); top != first) second = top;
    }
    // A null window means the task band is being given back: the value is the MSTaskSwWClass child
    // of second, or of first when there is only one tray window; if no such child exists, nothing
    // is set.
    HWND value = window;
    if (!value) {
        value = tasks::find_child_of_class(second ? second : first, "MSTaskSwWClass");
        if (!value) return;
    }
    logging::log(logging::debug, fmt::format("TasksService: Adding TaskbandHWND prop to hwnd: {:#x}",
                                             tasks::detail::handle_value(first)));
    SetPropW(first, taskband_property, value);
    // A property is removed from second only while the hook window is being set and a second tray
    // window exists.
    if (!window || !second) return;
    // The value is kept to be given back at the stop; a window that lost
    // it before keeps the value noted then.
    if (HANDLE removed = RemovePropW(second, taskband_property)) removed_taskband_ = RemovedTaskband{second, removed};
}

// Static window procedure that finds the service through current(); messages for any other window,
// or arriving when no service exists, go to DefWindowProcW.
std::intptr_t TasksService::hook_window_proc(HWND window, unsigned message, std::uintptr_t wparam,
                                             std::intptr_t lparam) {
    // Any program may ask the window to close: it stays.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    const std::shared_ptr<TasksService> service = current();
    if (!service || window != service->hook_window_) return DefWindowProcW(window, message, wparam, lparam);
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        // Any program can send or post them: only a real destruction counts.
        if (!winhelpers::destruction_under_way(window)) return 0;
        // WM_NCDESTROY is the window's last message; hook_window_ is nulled so that later calls do
        // not use a destroyed handle.
        if (message == WM_NCDESTROY) service->hook_window_ = nullptr;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == service->shellhook_message_) return service->on_shell_hook(wparam, lparam);
    if (message == service->taskbar_created_message_) {
        logging::log(logging::debug, "TasksService: TaskbarCreated received, setting ITaskbarList window");
        // Sets the property again on whichever tray windows exist now, with the hook window as its
        // value.
        service->set_taskband_property(service->hook_window_);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Only messages from WM_USER upward are offered to the taskbar-list handler; std::nullopt
    // means it did not handle the message.
    if (message >= WM_USER)
        if (const auto result = service->on_taskbar_list_message(message, wparam, lparam)) return *result;
    return DefWindowProcW(window, message, wparam, lparam);
}

// For most codes lParam names a window; for get_min_rect it is a pointer to ShellHookInfo instead.
// Codes not listed return 0.
std::intptr_t TasksService::on_shell_hook(std::uintptr_t code, std::intptr_t lparam) {
    const HWND handle = reinterpret_cast<HWND>(lparam);
    switch (code) {
        // A listed window is refreshed; an unlisted top-level one is added as Inactive.
        case window_created:
            if (const ApplicationWindowPtr window = find_window(handle)) {
                window->update_title();
                window->update_show_in_taskbar();
                window->request_icon();
            } else if (is_top_level_window(handle)) {
                add_window(handle, ApplicationWindowState::Inactive, false);
            }
            return 0;
        // Destruction, end of task and replacement all remove the record.
        case window_destroyed:
        case end_task:
        case window_replaced:
            remove_window(handle);
            return 0;
        case activate_shell_window:
            logging::log(logging::debug, "TasksService: Activate shell window called.");
            return 0;
        // The rude-app code is handled just like an ordinary activation.
        case window_activated:
        case rude_app_activated:
            on_activation(handle);
            return 0;
        case get_min_rect:
            return on_minimize_rect_request(lparam);
        // A redraw ends Flashing: the window goes back to Inactive.
        case redraw:
            if (const ApplicationWindowPtr window = find_window(handle)) {
                if (window->state() == ApplicationWindowState::Flashing) {
                    window->set_state(ApplicationWindowState::Inactive);
                    window->raise_property_changed(window_property::state);
                }
                refresh_program_windows(window);
            } else if (is_top_level_window(handle)) {
                add_window(handle, ApplicationWindowState::Inactive, true);
            }
            return 0;
        // An Active window is not marked Flashing; its other windows are still refreshed.
        case flash:
            if (const ApplicationWindowPtr window = find_window(handle)) {
                if (window->state() != ApplicationWindowState::Active) {
                    window->set_state(ApplicationWindowState::Flashing);
                    window->raise_property_changed(window_property::state);
                }
                refresh_program_windows(window);
            } else if (is_top_level_window(handle)) {
                add_window(handle, ApplicationWindowState::Flashing, true);
            }
            return 0;
        case window_replacing:
            if (const ApplicationWindowPtr window = find_window(handle)) {
                window->set_state(ApplicationWindowState::Inactive);
                window->raise_property_changed(window_property::state);
                window->update_show_in_taskbar();
            } else if (is_top_level_window(handle)) {
                add_window(handle, ApplicationWindowState::Inactive, false);
            }
            return 0;
        // Only listed windows are updated; a monitor change never adds a window.
        case monitor_changed:
            if (const ApplicationWindowPtr window = find_window(handle)) {
                window->update_monitor();
                raise_monitor_changed(window);
            }
            return 0;
        case full_screen_entered:
        case full_screen_exited: {
            const bool entered = code == full_screen_entered;
            logging::log(logging::debug, fmt::format("TasksService: Full screen {} by window {:#x}",
                                                     entered ? "entered" : "exited",
                                                     tasks::detail::handle_value(handle)));
            raise_full_screen_changed(handle, entered);
            return 0;
        }
        default:
            return 0;
    }
}

// Example: a null handle sets every Active window to Inactive and raises activation-cleared. A
// listed handle becomes Active, and an unlisted top-level handle is added as Active.
void TasksService::on_activation(HWND handle) {
    // A handle that names no window of the desktop changes nothing; 0 still
    // means that no window is active.
    if (handle && !find_window(handle) && !is_top_level_window(handle)) return;
    // Every Active window is demoted before the new one is set, so the one being activated is not
    // left beside an older Active one.
    for (const ApplicationWindowPtr& window : windows()) {
        if (window->state() != ApplicationWindowState::Active) continue;
        window->set_state(ApplicationWindowState::Inactive);
        window->raise_property_changed(window_property::state);
    }
    if (!handle) {
        raise_activation_cleared();
        return;
    }
    ApplicationWindowPtr activated = find_window(handle);
    if (activated) {
        activated->set_state(ApplicationWindowState::Active);
        activated->raise_property_changed(window_property::state);
        activated->update_show_in_taskbar();
    } else {
        activated = add_window(handle, ApplicationWindowState::Active, false);
    }
    // Windows of the same executable path get their taskbar visibility rechecked, as it may depend
    // on which of them is active.
    const std::string path = activated->process_path();
    for (const ApplicationWindowPtr& other : windows())
        if (other != activated && other->process_path() == path) other->update_show_in_taskbar();
    raise_window_activated(activated);
}

// Returns 1 only after writing a rectangle into the caller's structure, otherwise 0.
std::intptr_t TasksService::on_minimize_rect_request(std::intptr_t lparam) {
    // Any program can send this code with any lParam: the structure is used
    // only where this process has committed, writable memory for it.
    auto* info = reinterpret_cast<ShellHookInfo*>(lparam);
    if (!info || !tasks::is_own_writable_memory(info, sizeof *info)) return 0;
    const ApplicationWindowPtr window = find_window(info->window);
    if (!window) return 0;
    const std::optional<MinimizeRect> rect = window->minimize_rect();
    if (!rect) return 0;
    // Width and height are cast to 16 bits and the request is refused only when both are at most
    // 0. Example: left 10, right 110 and top equal to bottom give width 100 and height 0, so the
    // rectangle is written and 1 is returned.
    const auto width = static_cast<std::int16_t>(rect->right - rect->left);
    const auto height = static_cast<std::int16_t>(rect->bottom - rect->top);
    if (width <= 0 && height <= 0) return 0;
    info->rect = RECT{rect->left, rect->top, rect->right, rect->bottom};
    return 1;
}

// Returns 0 for handled and ignored messages and std::nullopt for unknown ones, which
// hook_window_proc passes to DefWindowProcW.
std::optional<std::intptr_t> TasksService::on_taskbar_list_message(unsigned message, std::uintptr_t wparam,
                                                                   std::intptr_t lparam) {
    // A 32-bit program's handles arrive zero-extended in wParam and
    // sign-extended in lParam: both are widened as Windows widens handles.
    if (message == mark_full_screen) {
        // The window comes in lParam, and a nonzero wParam means full screen was entered.
        raise_full_screen_changed(winhelpers::widen_handle<HWND>(lparam), wparam != 0);
        return 0;
    }
    if (message == set_progress_value || message == set_progress_state || message == set_overlay_icon) {
        // For these three messages the window comes in wParam; an unlisted window is answered with
        // 0 and nothing changes.
        const ApplicationWindowPtr window = find_window(winhelpers::widen_handle<HWND>(wparam));
        if (!window) return 0;
        if (message == set_progress_value) {
            // The value is truncated to 32 bits; only this branch raises a property change here.
            window->set_progress_value(static_cast<std::int32_t>(lparam));
            window->raise_property_changed(window_property::progress_value);
        } else if (message == set_progress_state) {
            window->set_progress_state(static_cast<std::uint32_t>(lparam));
        } else {
            window->set_overlay_icon(winhelpers::widen_handle<HICON>(lparam));
        }
        return 0;
    }
    for (unsigned ignored : ignored_taskbar_list_messages)
        if (message == ignored) return 0;
    logging::log(logging::debug, fmt::format("TasksService: Unknown ITaskbarList Msg: {} LParam: {} WParam: {}",
                                             message, lparam, wparam));
    return std::nullopt;
}

// Only whole-window events with a non-null handle count. A listed window is only rechecked; an
// unlisted one is handed to the dispatcher with a weak pointer, so a service that no longer exists
// is skipped.
void TasksService::on_cloak_event(HWINEVENTHOOK, unsigned long, HWND window, long object_id, long child_id,
                                  unsigned long, unsigned long) {
    if (object_id != OBJID_WINDOW || child_id != CHILDID_SELF || !window) return;
    const std::shared_ptr<TasksService> service = current();
    if (!service) return;
    if (const ApplicationWindowPtr listed = service->find_window(window)) {
        logging::log(logging::debug, fmt::format("TasksService: Cloak event received for {}", listed->title()));
        listed->update_show_in_taskbar();
        return;
    }
    dispatcher::post([weak = std::weak_ptr<TasksService>(service), window] {
        if (const auto alive = weak.lock()) alive->add_window_after_cloak_event(window);
    });
}

// Checked again when the posted task runs: the service may have stopped, or the window may have
// been listed since the post. GA_ROOT equal to the handle means the window is top-level.
void TasksService::add_window_after_cloak_event(HWND handle) {
    if (!started_ || find_window(handle) || GetAncestor(handle, GA_ROOT) != handle) return;
    auto fresh = ApplicationWindow::create(weak_from_this(), handle);
    if (!tasks::is_task_candidate(*fresh)) return;
    fresh->update_show_in_taskbar();
    if (fresh->show_in_taskbar() == true) add_window(handle, ApplicationWindowState::Inactive, false);
}

namespace tasks {

// EnumChildWindows also visits children of children; the first window whose class name matches
// exactly is returned, or null if none matches.
HWND find_child_of_class(HWND parent, std::string_view class_name) {
    struct Search {
        std::wstring name;
        HWND found = nullptr;
    } search{tlx::to_wide(class_name), nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            // The 256-character buffer includes the terminator, so a longer class name is cut
            // short and cannot match.
            wchar_t name[256] = {};
            const int length = GetClassNameW(child, name, 256);
            if (length <= 0 || std::wstring_view(name, static_cast<std::size_t>(length)) != search->name)
                return TRUE;
            search->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Walks, with VirtualQuery, every region the range [address, address + size) touches; each must be
// committed, not guard or no-access, and writable. A null address or a range that wraps past the
// top is refused, and a size of 0 with a non-null address passes.
bool is_own_writable_memory(const void* address, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = start + size;
    if (!address || end < start) return false;
    constexpr DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    for (std::uintptr_t cursor = start; cursor < end;) {
        MEMORY_BASIC_INFORMATION info{};
        if (!VirtualQuery(reinterpret_cast<const void*>(cursor), &info, sizeof info)) return false;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) ||
            !(info.Protect & writable))
            return false;
        const std::uintptr_t region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        // A region that does not end past the cursor stops the walk, so the loop cannot spin in
        // place.
        if (region_end <= cursor) return false;
        cursor = region_end;
    }
    return true;
}

}  // namespace tasks
