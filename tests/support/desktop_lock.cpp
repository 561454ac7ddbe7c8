#include "support/desktop_lock.h"

#include <windows.h>

namespace tests {

DesktopLock::DesktopLock() {
    mutex_ = CreateMutexW(nullptr, FALSE, L"TallowixTestDesktop");
    // An abandoned mutex (a test program that died holding it) is ours now.
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
}

DesktopLock::~DesktopLock() {
    if (mutex_) {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

}  // namespace tests
