#include "support/desktop_lock.h"

#include <windows.h>

#include <stdexcept>

namespace tests {

namespace {

// Another test program may hold a part for a few seconds; an owner that died
// while holding it hands it over as abandoned.
constexpr DWORD longest_wait_ms = 10 * 60 * 1000;

}  // namespace

void* DesktopLock::open(Part part) {
    static const wchar_t* const names[] = {
        L"Local\\TallowixTestTaskbarWindows", L"Local\\TallowixTestForegroundAndInput",
        L"Local\\TallowixTestClipboard", L"Local\\TallowixTestWorkArea",
        L"Local\\TallowixTestTasksService"};
    HANDLE mutex = CreateMutexW(nullptr, FALSE, names[part]);
    if (!mutex) throw std::runtime_error("cannot create a desktop lock");
    return mutex;
}

DesktopLock::DesktopLock(Part part) {
    mutex_ = open(part);
    const DWORD got = WaitForSingleObject(mutex_, longest_wait_ms);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(mutex_);
        throw std::runtime_error("a desktop lock was not free in time");
    }
}

DesktopLock::~DesktopLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

DesktopLocks::DesktopLocks(std::initializer_list<DesktopLock::Part> parts) {
    for (const DesktopLock::Part part : parts) mutexes_.push_back(DesktopLock::open(part));
    const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(mutexes_.size()), mutexes_.data(), TRUE,
                                             longest_wait_ms);
    const DWORD count = static_cast<DWORD>(mutexes_.size());
    const bool taken = (got >= WAIT_OBJECT_0 && got < WAIT_OBJECT_0 + count) ||
                       (got >= WAIT_ABANDONED_0 && got < WAIT_ABANDONED_0 + count);
    if (!taken) {
        for (void* mutex : mutexes_) CloseHandle(mutex);
        throw std::runtime_error("the desktop locks were not free in time");
    }
}

DesktopLocks::~DesktopLocks() {
    for (void* mutex : mutexes_) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

}  // namespace tests
