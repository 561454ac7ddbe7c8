/*
 * Takes the single-instance named mutex: take_instance_mutex keeps the created handle only when
 * the mutex is new, the waiting variant retries it, and InstanceMutex owns, moves and closes that
 * handle.
 */
#include "app/core/instance.h"

#include <windows.h>

namespace app {

InstanceMutex& InstanceMutex::operator=(InstanceMutex&& other) noexcept {
    if (this != &other) {
        // Closing first keeps the handle already held from leaking.
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

void InstanceMutex::close() {
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

std::optional<InstanceMutex> take_instance_mutex(const wchar_t* name) {
    HANDLE handle = CreateMutexW(nullptr, TRUE, name);
    if (!handle) return std::nullopt;
    // The mutex existed before, so ownership counts as not taken and the handle is dropped.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return std::nullopt;
    }
    return InstanceMutex(handle);
}

std::optional<InstanceMutex> take_instance_mutex_waiting(const std::function<void()>& wait, int tries,
                                                         const wchar_t* name) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (auto mutex = take_instance_mutex(name)) return mutex;
        wait();
    }
    return std::nullopt;
}

}  // namespace app
