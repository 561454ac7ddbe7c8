#pragma once
// Windows of one class that cannot be made: while this lives, the next
// `count` windows of that class the calling thread creates fail in their
// WM_CREATE (CreateWindowExW returns null) with `error` as the last error,
// as a window the system cannot finish does. The window is taken down again
// inside CreateWindowExW, so its own procedure and the thread's hooks see
// its WM_DESTROY and WM_NCDESTROY before the caller reads the error.

#include <cstdint>
#include <string>

typedef struct HHOOK__* HHOOK;

namespace tests {

class RefusedWindows {
public:
    // `count` < 0: every window of the class.
    RefusedWindows(std::wstring class_name, int count, std::uint32_t error);
    ~RefusedWindows();
    RefusedWindows(const RefusedWindows&) = delete;
    RefusedWindows& operator=(const RefusedWindows&) = delete;

    // How many windows were refused so far.
    int refused() const { return refused_; }
    // The refusals still to come (negative: all).
    void set_remaining(int count) { remaining_ = count; }

private:
    HHOOK hook_ = nullptr;
    std::wstring class_name_;
    int remaining_;
    std::uint32_t error_;
    int refused_ = 0;
    friend struct RefusedWindowsAccess;
};

}  // namespace tests
