#include "support/desktop_lock.h"

#include <windows.h>

#include <stdexcept>
#include <vector>

namespace tests {

namespace {

// Another test program may hold a part for a few seconds; an owner that died
// while holding it hands it over as abandoned.
constexpr DWORD longest_wait_ms = 10 * 60 * 1000;

// Waits for the handles (all of them with `all`) while answering the
// messages other threads send to this one. A thread that waits here may
// still own a low-level mouse or keyboard hook, or windows that other
// programs send to: were it deaf meanwhile, Wine would take its queue for
// hung after a few seconds and skip every low-level hook of the desktop
// (the test holding the lock would then miss its own input), and senders
// would stall. Posted messages stay queued for the test itself.
DWORD wait_answering_sent_messages(const std::vector<HANDLE>& handles, bool all) {
    const DWORD count = static_cast<DWORD>(handles.size());
    const ULONGLONG deadline = GetTickCount64() + longest_wait_ms;
    for (;;) {
        // (MsgWaitForMultipleObjects cannot wait for all handles without
        // waiting for input too: short waits in turn with the messages.)
        const DWORD got = WaitForMultipleObjects(count, handles.data(), all ? TRUE : FALSE, 20);
        if (got != WAIT_TIMEOUT || GetTickCount64() >= deadline) return got;
        // Peeking runs the sent messages and removes nothing.
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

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
    const DWORD got = wait_answering_sent_messages({mutex_}, false);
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
    const DWORD got = wait_answering_sent_messages(mutexes_, true);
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
