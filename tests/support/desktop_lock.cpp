#include "support/desktop_lock.h"

#include <windows.h>

#include <stdexcept>

namespace tests {

DesktopLock::DesktopLock(Part part) {
    static const wchar_t* const names[] = {
        L"Local\\TallowixTestTaskbarWindows", L"Local\\TallowixTestForegroundAndInput",
        L"Local\\TallowixTestClipboard", L"Local\\TallowixTestWorkArea",
        L"Local\\TallowixTestTasksService"};
    mutex_ = CreateMutexW(nullptr, FALSE, names[part]);
    if (!mutex_) throw std::runtime_error("cannot create a desktop lock");
    // Another test program may hold it for a few seconds; an owner that died
    // while holding it hands it over as abandoned.
    const DWORD got = WaitForSingleObject(mutex_, 10 * 60 * 1000);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(mutex_);
        throw std::runtime_error("a desktop lock was not free in time");
    }
}

DesktopLock::~DesktopLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

}  // namespace tests
