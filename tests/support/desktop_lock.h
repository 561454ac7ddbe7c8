#pragma once
// Tests of every test program share one desktop. Those that own or look for
// the session's taskbar windows ("Shell_TrayWnd", "Shell_SecondaryTrayWnd"),
// or broadcast "TaskbarCreated", hold this lock (a named mutex) while they
// run, so that tests running in parallel never see each other's windows.

namespace tests {

class TaskbarWindowsLock {
public:
    TaskbarWindowsLock();
    ~TaskbarWindowsLock();
    TaskbarWindowsLock(const TaskbarWindowsLock&) = delete;
    TaskbarWindowsLock& operator=(const TaskbarWindowsLock&) = delete;

private:
    void* mutex_ = nullptr;
};

}  // namespace tests
