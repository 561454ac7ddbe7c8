#include "support/session_lock.h"

#include <windows.h>

namespace tests {

SessionLock::SessionLock(const wchar_t* name) {
    mutex_ = CreateMutexW(nullptr, FALSE, name);
    // An abandoned lock (a test program that crashed) is ours as well.
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
}

SessionLock::~SessionLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

}  // namespace tests
