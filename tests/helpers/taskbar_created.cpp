// Another program's top-level window that hears "TaskbarCreated" (as every
// program with notify icons does, to add them again), and that can send the
// broadcast itself, as Explorer does when it starts.
// Reports: hwnd, pid. Requests: see taskbar_created.h.

#include "helper_common.h"
#include "taskbar_created.h"

#include <algorithm>
#include <vector>

namespace {

UINT taskbar_created_message = 0;
LRESULT received = 0;
std::vector<DWORD> tray_owners;  // at the last broadcast

void note_tray_owners() {
    tray_owners.clear();
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"Shell_TrayWnd", nullptr))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        tray_owners.push_back(pid);
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == taskbar_created_message && message != 0) {
        ++received;
        note_tray_owners();
        return 0;
    }
    switch (message) {
        case taskbar_created::received_count: return received;
        case taskbar_created::tray_window_seen:
            return std::find(tray_owners.begin(), tray_owners.end(), static_cast<DWORD>(wparam)) != tray_owners.end();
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
