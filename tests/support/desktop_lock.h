#pragma once
// Serialises tests that use desktop-wide state (keyboard and mouse input, the
// foreground window, the clipboard, the tray window classes, the work area)
// across every test program running at the same time under the same Wine.

namespace tests {

class DesktopLock {
public:
    DesktopLock();
    ~DesktopLock();
    DesktopLock(const DesktopLock&) = delete;
    DesktopLock& operator=(const DesktopLock&) = delete;

private:
    void* mutex_ = nullptr;
};

}  // namespace tests
