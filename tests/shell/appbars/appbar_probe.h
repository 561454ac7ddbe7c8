#pragma once
// A bar that asks the shell itself where it may go on the left edge of the
// primary screen: the left side of the place the shell offers it. It is
// registered last, so that every bar registered before it counts (Wine's
// shell keeps the bars of dead windows until they are removed).

#include <windows.h>
#include <shellapi.h>

#include "shell/runtime/screens.h"

namespace appbar_tests {

inline LONG left_edge_offered() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixAppBarProbe";
    RegisterClassW(&wc);
    const HWND probe = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, wc.hInstance, nullptr);
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = probe;
    data.uCallbackMessage = WM_USER + 1;
    SHAppBarMessage(ABM_NEW, &data);
    const screens::Screen screen = screens::primary_screen();
    data.uEdge = ABE_LEFT;
    data.rc = {screen.bounds.left, screen.bounds.top, screen.bounds.left + 20, screen.bounds.bottom};
    SHAppBarMessage(ABM_QUERYPOS, &data);
    const LONG left = data.rc.left;
    SHAppBarMessage(ABM_REMOVE, &data);
    DestroyWindow(probe);
    return left;
}

}  // namespace appbar_tests
