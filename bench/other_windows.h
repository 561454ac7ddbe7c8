#pragma once
// Windows of a second process for the task list benchmarks to show, as
// another program's would: the benchmark runs itself again with
// "--windows NAME" (`windows_process`), whose message-only window named
// NAME opens, renames and closes top-level windows when asked.

#include <windows.h>

#include <optional>
#include <string>

#include "base/paths.h"
#include "base/text.h"
#include "tallowix_runs.h"

namespace bench {

inline constexpr UINT open_command = WM_APP + 1;    // wparam: a number for the title; gives the window
inline constexpr UINT close_command = WM_APP + 2;   // lparam: the window
inline constexpr UINT rename_command = WM_APP + 3;  // wparam: a number for the title; lparam: the window
inline constexpr wchar_t control_class[] = L"TallowixEventWindows";

// The second process: a message-only window that opens, renames and closes
// top-level windows when asked.
inline LRESULT CALLBACK control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case open_command: {
            const std::wstring title = L"Window " + std::to_wstring(wparam);
            HWND opened = CreateWindowExW(0, L"TallowixEventWindow", title.c_str(), WS_OVERLAPPEDWINDOW, -6000,
                                          -6000, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            ShowWindow(opened, SW_SHOWNOACTIVATE);
            return reinterpret_cast<LRESULT>(opened);
        }
        case close_command:
            DestroyWindow(reinterpret_cast<HWND>(lparam));
            return 0;
        case rename_command: {
            const std::wstring title = L"Renamed window " + std::to_wstring(wparam);
            SetWindowTextW(reinterpret_cast<HWND>(lparam), title.c_str());
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

inline int windows_process(const std::string& name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixEventWindow";
    RegisterClassW(&wc);
    wc.lpfnWndProc = control_proc;
    wc.lpszClassName = control_class;
    RegisterClassW(&wc);
    CreateWindowExW(0, control_class, tlx::to_wide(name).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                    wc.hInstance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

// The windows of the second process.
class OtherWindows {
public:
    OtherWindows() {
        const std::string name = "window-event-" + std::to_string(GetCurrentProcessId());
        process_ = spawn(paths::exe_path(), "--windows " + name);
        if (process_)
            wait_for([&] { return (control_ = FindWindowExW(HWND_MESSAGE, nullptr, control_class,
                                                                     tlx::to_wide(name).c_str())) != nullptr; },
                            60000);
    }
    ~OtherWindows() {
        if (process_) end_process(*process_);
    }
    bool ready() const { return control_ != nullptr; }
    HWND open() { return reinterpret_cast<HWND>(SendMessageW(control_, open_command, ++opened_, 0)); }
    void close(HWND window) { SendMessageW(control_, close_command, 0, reinterpret_cast<LPARAM>(window)); }
    void rename(HWND window) {
        SendMessageW(control_, rename_command, ++opened_, reinterpret_cast<LPARAM>(window));
    }

private:
    std::optional<Process> process_;
    HWND control_ = nullptr;
    WPARAM opened_ = 0;
};

}  // namespace bench
