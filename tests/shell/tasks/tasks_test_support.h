#pragma once
// What the window-tracking tests share: another program with windows of many
// kinds (helpers/task_windows.cpp) that talks to the taskbar on request.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helpers/task_windows_protocol.h"
#include "shell/tasks/tasks.h"
#include "support/helper_process.h"
#include "support/desktop_lock.h"

namespace tests {

class TaskWindows {
public:
    // Starts the helper with one "--window" argument per description.
    static std::optional<TaskWindows> start(const std::vector<std::string>& descriptions,
                                            const std::string& program = {});

    HWND window(const std::string& name) const;
    std::uint32_t pid() const { return helper_.pid(); }
    HelperProcess& process() { return helper_; }

    // The helper sends the message to `target` and hands back the answer.
    LRESULT send(HWND target, UINT message, WPARAM wparam, LPARAM lparam) const;
    // The helper asks the window to close as other programs do (taskkill
    // without /F): WM_CLOSE, then WM_SYSCOMMAND SC_CLOSE.
    void ask_to_close(HWND window) const;
    // The helper raises a WinEvent for one of its windows.
    void notify_win_event(DWORD event, HWND window, LONG object_id = OBJID_WINDOW,
                          LONG child_id = CHILDID_SELF) const;
    // How often a WM_SYSCOMMAND code (or `task_windows::button_created`) reached the window.
    int received(HWND window, WPARAM what) const;
    // Returns once the helper has handled every message posted to it before.
    bool wait_for_posted_messages(HWND window) const;
    // The helper stops answering, for good; returns once it does.
    bool hang(HWND window) const;
    // The helper takes no message until `release`; returns once it is busy.
    bool busy(HWND window) const;
    void release() const;

private:
    explicit TaskWindows(HelperProcess helper);
    HelperProcess helper_;
    HWND control_ = nullptr;
};

// A clock that only moves when told.
struct ManualClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    TasksService::Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};

// Records the events of a service as text lines ("WindowsChanged",
// "WindowActivated 0x...", ...) and the property changes of windows
// ("0x... Title").
class EventLog {
public:
    void watch(TasksService& service);
    void watch(ApplicationWindow& window);
    // The lines so far, forgetting them.
    std::vector<std::string> take();

private:
    std::shared_ptr<std::vector<std::string>> sink_ = std::make_shared<std::vector<std::string>>();
};

// A square icon of one colour (0xAARRGGBB, straight alpha); the caller
// destroys it.
HICON make_solid_icon(int size, std::uint32_t argb);
// The first pixel of an icon as premultiplied B, G, R, A.
std::vector<std::uint8_t> first_pixel(const icons::IconBitmap& icon);
// The pixel that `make_solid_icon(..., argb)` gives after conversion.
std::vector<std::uint8_t> premultiplied(std::uint32_t argb);

// "0x..." as the log lines print handles.
std::string hex(const void* handle);

// The handles of a list of windows, in order.
std::vector<HWND> handles(const std::vector<ApplicationWindowPtr>& windows);

}  // namespace tests
