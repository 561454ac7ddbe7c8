// Owns one top-level window until it is closed.
//   --title <text>   the window's title (default "Tallowix test window")
//   --class <name>   its class name (default "TallowixTestWindow")
//   --hidden         do not show it
//   --offscreen      place it outside the screen (Wine never maps it, so
//                    hiding it does not wait for the X server)
//   --popup          a bare WS_POPUP window (as start menus are)
//   --size <w>x<h>   its size (default 400x300)
// Reports: hwnd, pid. Ends with exit code 0 when its window is destroyed.

#include <cstdio>

#include "helper_common.h"

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    const std::wstring title = tlx::to_wide(args.option("--title", "Tallowix test window"));
    const std::wstring class_name = tlx::to_wide(args.option("--class", "TallowixTestWindow"));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name.c_str();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (!RegisterClassExW(&wc)) return 2;

    int width = 400, height = 300;
    if (const std::string size = args.option("--size", ""); !size.empty())
        if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2) return 4;
    const DWORD style = args.flag("--popup") ? WS_POPUP : WS_OVERLAPPEDWINDOW;
    const int at = args.flag("--offscreen") ? -3000 : 100;
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW * args.flag("--popup"), class_name.c_str(), title.c_str(), style,
                                at, at, width, height, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 3;
    if (!args.flag("--hidden")) ShowWindow(hwnd, SW_SHOWNOACTIVATE);

    return helper::report_window_and_run(args, hwnd);
}
