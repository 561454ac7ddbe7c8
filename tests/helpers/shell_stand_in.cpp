// Stands in for the desktop's shell (Explorer's "Progman"): its window is
// set as the shell window (SetShellWindow), so that programs started while
// it runs find a shell and run beside it. Wine's desktop has no shell window
// otherwise. The shell window is the whole desktop's: tests that use this
// hold the taskbar-windows desktop lock.
// Reports: hwnd, pid, set (1 when SetShellWindow succeeded).

#include "helper_common.h"

int wmain() {
    const helper::Args args = helper::parse_args();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixShellStandIn";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    using SetShellWindow = BOOL(WINAPI*)(HWND);
    const auto set_shell = reinterpret_cast<SetShellWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    const bool set = set_shell && set_shell(window) && GetShellWindow() == window;
    helper::report_ready(args, {{"hwnd", helper::hex(window)},
                                {"pid", std::to_string(GetCurrentProcessId())},
                                {"set", set ? "1" : "0"}});
    return helper::run_message_loop();
}
