// Another program's top-level window that hears "TaskbarCreated" (as every
// program with notify icons does, to add them again), and that can send the
// broadcast itself, as Explorer does when it starts.
// Reports: hwnd, pid. Requests: see taskbar_created.h.

#include "helper_common.h"
#include "taskbar_created.h"

namespace {

UINT taskbar_created_message = 0;
LRESULT received = 0;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_created_message && message != 0) {
        ++received;
        return 0;
    }
    switch (message) {
        case taskbar_created::received_count: return received;
        case taskbar_created::broadcast:
            for (WPARAM i = 0; i < wparam; ++i) SendNotifyMessageW(HWND_BROADCAST, taskbar_created_message, 0, 0);
            return 1;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    taskbar_created_message = RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixTaskbarCreatedListener";
    RegisterClassW(&wc);
    // Top-level (broadcasts reach no message-only window), never shown.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    return helper::report_window_and_run(args, window);
}
