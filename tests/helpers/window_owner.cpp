// Owns one top-level window until it is closed.
//   --title <text>   the window's title (default "Tallowix test window")
//   --class <name>   its class name (default "TallowixTestWindow")
//   --hidden         do not show it
//   --offscreen      place it outside the screen (Wine never maps it, so
//                    hiding it does not wait for the X server)
// Reports: hwnd, pid. Ends with exit code 0 when its window is destroyed.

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

    const int at = args.flag("--offscreen") ? -3000 : 100;
    HWND hwnd = CreateWindowExW(0, class_name.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, at, at,
                                400, 300, nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 3;
    if (!args.flag("--hidden")) ShowWindow(hwnd, SW_SHOWNOACTIVATE);

    return helper::report_window_and_run(args, hwnd);
}
