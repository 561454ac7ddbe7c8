#pragma once
// One running instance per session: the named mutex "Tallowin". The running
// instance, a restore started by hand and the recovery watchdog touch
// Explorer's taskbar and the hidden windows only while they own it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace app {

inline constexpr const wchar_t* instance_mutex_name = L"Tallowin";

// An owned instance mutex; the handle is closed (not released first) when it
// goes, as the process ends right after anyway.
class InstanceMutex {
public:
    explicit InstanceMutex(void* handle) : handle_(handle) {}
    InstanceMutex(InstanceMutex&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    InstanceMutex& operator=(InstanceMutex&& other) noexcept;
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;
    ~InstanceMutex() { close(); }

    void close();

private:
    void* handle_ = nullptr;
};

// Creates or opens the mutex, asking for its ownership: acquired when the
// call gave a handle and the mutex did not exist before. Tests name another
// mutex.
std::optional<InstanceMutex> take_instance_mutex(const wchar_t* name = instance_mutex_name);

// Up to `tries` attempts, waiting after each failed one (one second each in
// the program); none after the last failure.
std::optional<InstanceMutex> take_instance_mutex_waiting(const std::function<void()>& wait, int tries = 10,
                                                         const wchar_t* name = instance_mutex_name);

}  // namespace app
