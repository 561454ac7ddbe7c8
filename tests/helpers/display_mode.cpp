// Changes the display mode under a running taskbar, as a user who picks
// another resolution does. Start it through Wine's explorer on a virtual
// desktop of its own ("explorer.exe /desktop=NAME,1280x800 display_mode.exe
// ..."): there the change resizes that desktop only, not the display that
// the other tests share.
//   display_mode.exe --modes WxH[,WxH...] --run PROGRAM ARGS...
// It starts PROGRAM, waits (at most 90 s) for its visible "Tallowin_Taskbar"
// window, then for each mode changes the display (ChangeDisplaySettingsExW)
// and waits (at most 20 s) until the bar has moved; at the end it ends
// PROGRAM.
// Reports: bar_0 (the bar before, "left,top,right,bottom"; absent when no
// bar came); for each mode i from 1: change_i (the call's result),
// screen_i (the screen's size afterwards, "WxH"), bar_i (the bar then).

#include <string>

#include "helper_common.h"

namespace {

std::string text_of(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

HWND visible_bar_of(DWORD pid) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, L"Tallowin_Taskbar", nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

RECT rect_of(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// Waits until `done` holds, at most `limit_ms`, checking every 50 ms.
template <typename Done>
bool wait_for(Done done, DWORD limit_ms) {
    const ULONGLONG end = GetTickCount64() + limit_ms;
    while (!done()) {
        if (GetTickCount64() > end) return false;
        Sleep(50);
    }
    return true;
}

// The command line after "--run", as written.
std::wstring command_after_run() {
    const std::wstring line = GetCommandLineW();
    const auto at = line.find(L" --run ");
    return at == std::wstring::npos ? std::wstring{} : line.substr(at + 7);
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    std::map<std::string, std::string> values;
    std::wstring command = command_after_run();
    if (command.empty()) return 2;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        values["started"] = "0";
        helper::report_ready(args, values);
        return 1;
    }
    values["started"] = "1";

    HWND bar = nullptr;
    RECT before{};
    // Shown, then still for half a second: its first placement is done.
    const bool shown = wait_for(
        [&] {
            bar = visible_bar_of(process.dwProcessId);
            if (!bar) return false;
            const RECT now = rect_of(bar);
            Sleep(500);
            before = rect_of(bar);
            return same(now, before);
        },
        90000);
    if (shown) {
        values["bar_0"] = text_of(before);
        std::string modes = args.option("--modes");
        int index = 0;
        while (!modes.empty()) {
            const auto comma = modes.find(',');
            const std::string mode = modes.substr(0, comma);
            modes = comma == std::string::npos ? std::string{} : modes.substr(comma + 1);
            const auto x = mode.find('x');
            if (x == std::string::npos) break;
            const std::string key = std::to_string(++index);

            DEVMODEW wanted{};
            wanted.dmSize = sizeof wanted;
            wanted.dmPelsWidth = std::stoul(mode.substr(0, x));
            wanted.dmPelsHeight = std::stoul(mode.substr(x + 1));
            wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
            const LONG changed = ChangeDisplaySettingsExW(nullptr, &wanted, nullptr, 0, nullptr);
            values["change_" + key] = std::to_string(changed);
            if (changed != DISP_CHANGE_SUCCESSFUL) break;
            wait_for([&] { return !same(rect_of(bar), before); }, 20000);
            // The bar may move in steps: it is read once it stood still for half a second.
            RECT after = rect_of(bar);
            wait_for(
                [&] {
                    Sleep(500);
                    const RECT now = rect_of(bar);
                    const bool still = same(now, after);
                    after = now;
                    return still;
                },
                20000);
            values["screen_" + key] =
                std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
            values["bar_" + key] = text_of(after);
            before = after;
        }
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    helper::report_ready(args, values);
    return 0;
}
