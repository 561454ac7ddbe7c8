#pragma once
// A lock across test processes, for tests that use something the whole
// session shares (the foreground window, system parameters) while the tests
// of other test programs and shards run at the same time.

namespace tests {

class SessionLock {
public:
    // Waits for the named lock.
    explicit SessionLock(const wchar_t* name);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

private:
    void* mutex_ = nullptr;
};

// Held by tests that move the foreground window or depend on it.
inline constexpr wchar_t foreground_lock[] = L"TallowixForegroundTests";
// Held by tests that use the clipboard.
inline constexpr wchar_t clipboard_lock[] = L"TallowixClipboardTests";

}  // namespace tests
