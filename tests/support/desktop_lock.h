#pragma once
// Tests of every test program share one desktop. Tests that depend on a
// shared part of it hold the lock of that part (a named mutex) while they
// run, so that tests running in parallel never disturb each other:
// - taskbar_windows: owning or looking for the session's taskbar windows
//   ("Shell_TrayWnd", "Shell_SecondaryTrayWnd"), or broadcasting
//   "TaskbarCreated";
// - foreground_and_input: taking the foreground window, sending real input,
//   reading pixels of the screen, or showing another program's window that
//   may cover them;
// - clipboard: reading or writing the clipboard;
// - work_area: changing the work area of a screen;
// - tasks_service: starting a tasks service (it changes the session's
//   minimised-window metrics and greets every window).
// A test that needs several takes them together (DesktopLocks). One that
// takes a further part while it holds some takes it in this order:
// taskbar_windows, work_area, tasks_service, foreground_and_input, clipboard.

#include <initializer_list>
#include <vector>

namespace tests {

class DesktopLock {
public:
    enum Part { taskbar_windows, foreground_and_input, clipboard, work_area, tasks_service };

    explicit DesktopLock(Part part);
    ~DesktopLock();
    DesktopLock(const DesktopLock&) = delete;
    DesktopLock& operator=(const DesktopLock&) = delete;

private:
    friend class DesktopLocks;
    static void* open(Part part);
    void* mutex_ = nullptr;
};

// Several parts taken together, all at once (one wait for all of them), so
// that tests taking them in different orders cannot hold each other up for
// good. Tests that need more than one part take them this way.
class DesktopLocks {
public:
    DesktopLocks(std::initializer_list<DesktopLock::Part> parts);
    ~DesktopLocks();
    DesktopLocks(const DesktopLocks&) = delete;
    DesktopLocks& operator=(const DesktopLocks&) = delete;

private:
    std::vector<void*> mutexes_;
};

}  // namespace tests
