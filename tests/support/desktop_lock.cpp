#include "support/desktop_lock.h"

#include <windows.h>

#include <stdexcept>

namespace tests {

TaskbarWindowsLock::TaskbarWindowsLock() {
    mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\TallowixTestTaskbarWindows");
    if (!mutex_) throw std::runtime_error("cannot create the taskbar windows lock");
    // Another test program may hold it for a few seconds; an owner that died
    // while holding it hands it over as abandoned.
    const DWORD got = WaitForSingleObject(mutex_, 10 * 60 * 1000);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(mutex_);
        throw std::runtime_error("the taskbar windows lock was not free in time");
    }
}

TaskbarWindowsLock::~TaskbarWindowsLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

}  // namespace tests
