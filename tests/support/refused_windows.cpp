/*
 * Makes windows of one class fail to be created, for tests. The constructor records itself as the
 * calling thread's current refusal and installs a CBT hook on that thread. When the hook sees a
 * window of the named class about to be created, it counts the refusal, stores the error and swaps
 * in refusing_proc as the window's procedure. That procedure answers WM_CREATE with -1 after
 * setting the error, and passes every other message to the procedure it replaced. The destructor
 * unhooks and clears the current refusal only if it is still this object.
 */
#include "support/refused_windows.h"

#include <windows.h>

#include <cwchar>

namespace tests {

namespace {

// The calling thread's refusal and the procedure of the window it refuses
// now (one window is in creation at a time on a thread).
thread_local RefusedWindows* current = nullptr;
thread_local WNDPROC refused_window_proc = nullptr;
thread_local std::uint32_t refused_error = 0;

LRESULT CALLBACK refusing_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const WNDPROC own = refused_window_proc;
    if (message == WM_CREATE) {
        SetLastError(refused_error);
        return -1;
    }
    return CallWindowProcW(own, window, message, wparam, lparam);
}

}  // namespace

struct RefusedWindowsAccess {
    static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam) {
        RefusedWindows* refusal = current;
        // A negative remaining count is never decremented, so every window of the class is
        // refused; once it reaches zero, nothing more is refused.
        if (code == HCBT_CREATEWND && refusal && refusal->remaining_ != 0) {
            const HWND window = reinterpret_cast<HWND>(wparam);
            wchar_t name[256] = {};
            GetClassNameW(window, name, 256);
            if (refusal->class_name_ == name) {
                if (refusal->remaining_ > 0) --refusal->remaining_;
                ++refusal->refused_;
                refused_error = refusal->error_;
                refused_window_proc = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&refusing_proc)));
            }
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }
};

RefusedWindows::RefusedWindows(std::wstring class_name, int count, std::uint32_t error)
    : class_name_(std::move(class_name)), remaining_(count), error_(error) {
    current = this;
    hook_ = SetWindowsHookExW(WH_CBT, &RefusedWindowsAccess::hook, nullptr, GetCurrentThreadId());
}

RefusedWindows::~RefusedWindows() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (current == this) current = nullptr;
}

}  // namespace tests
