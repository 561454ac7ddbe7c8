// A program's top-level window that tests make full screen (as a video or a
// game would), and a hand that moves other programs' windows.
//   --title <text>   the window's title (default "Tallowix screen window")
//   --class <name>   its class name (default "TallowixScreenWindow")
//   --hidden         never shown (Wine is slow to hide a shown window)
// Reports: hwnd, pid. Requests: see screen_window.h.

#include "helper_common.h"
#include "screen_window.h"

namespace {

// The window is created with this style and goes back to it on leave_full_screen, so leaving full
// screen restores the frame it started with.
constexpr DWORD normal_style = WS_OVERLAPPEDWINDOW;
constexpr DWORD full_screen_style = WS_POPUP;
// SWP_FRAMECHANGED makes the system recompute the frame after set_style swaps the style, while
// SWP_NOZORDER and SWP_NOACTIVATE leave the z-order and the foreground as the test set them.
constexpr UINT place_flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

// The new style, keeping whether the window is visible.
void set_style(HWND hwnd, DWORD style) {
    // The WS_VISIBLE bit is carried over from the current style, so a hidden window stays hidden
    // and a shown one stays shown when its style is replaced.
    SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG>(style | (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE)));
}

// shrink is taken only from the width: with 0 the popup covers the monitor exactly, and with 1 a
// 1920-pixel-wide monitor gets a 1919-pixel-wide popup.
void cover_primary_monitor(HWND hwnd, int shrink) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    const RECT& r = info.rcMonitor;
    set_style(hwnd, full_screen_style);
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left - shrink, r.bottom - r.top, place_flags);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case screen_window::enter_full_screen: cover_primary_monitor(hwnd, 0); return 1;
        case screen_window::almost_full_screen: cover_primary_monitor(hwnd, 1); return 1;
        case screen_window::leave_full_screen:
            set_style(hwnd, normal_style);
            SetWindowPos(hwnd, nullptr, 100, 100, 400, 300, place_flags);
            return 1;
        case screen_window::move_window:
            // Each 16-bit half is cast to short so negative coordinates survive: a low word of
            // 0xFFF6 gives x = -10. The answer is SetWindowPos's own result, nonzero on success.
            return SetWindowPos(reinterpret_cast<HWND>(wparam), nullptr, static_cast<short>(LOWORD(lparam)),
                                static_cast<short>(HIWORD(lparam)), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        case screen_window::set_click_through: {
            const LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
            const LONG bits = WS_EX_LAYERED | WS_EX_TRANSPARENT;
            // Both bits are added together or cleared together, and the other extended styles are
            // left as they were.
            SetWindowLongW(hwnd, GWL_EXSTYLE, wparam ? ex | bits : ex & ~bits);
            return 1;
        }
        case screen_window::set_non_rude:
            if (wparam) {
                SetPropW(hwnd, L"NonRudeHWND", reinterpret_cast<HANDLE>(wparam));
            } else {
                RemovePropW(hwnd, L"NonRudeHWND");
            }
            return 1;
        // SetForegroundWindow can be refused, so the answer comes from checking the actual
        // foreground window afterwards.
        case screen_window::activate: SetForegroundWindow(hwnd); return GetForegroundWindow() == hwnd;
        case screen_window::set_topmost:
            return SetWindowPos(hwnd, wparam ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                                SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        case screen_window::show_window: ShowWindow(hwnd, static_cast<int>(wparam)); return 1;
        case screen_window::query_visible: return IsWindowVisible(hwnd) ? 1 : 0;
        // WM_QUIT is posted so that this thread's message loop ends once the window is gone.
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    const std::wstring title = tlx::to_wide(args.option("--title", "Tallowix screen window"));
    const std::wstring class_name = tlx::to_wide(args.option("--class", "TallowixScreenWindow"));
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name.c_str();
    // The distinct return codes, 2 here and 3 for window creation, tell a test which step failed.
    if (!RegisterClassW(&wc)) return 2;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), normal_style, 100, 100, 400, 300, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (!hwnd) return 3;
    // SW_SHOWNOACTIVATE shows the window without taking the foreground, so the window only becomes
    // the foreground window through the activate request.
    if (!args.flag("--hidden")) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return helper::report_window_and_run(args, hwnd);
}
