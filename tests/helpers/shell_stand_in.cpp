// Stands in for the desktop's shell (Explorer's "Progman"): its window is
// set as the shell window (SetShellWindow), so that programs started while
// it runs find a shell and run beside it. Wine's desktop has no shell window
// otherwise. The shell window is the whole desktop's: tests that use this
// hold the taskbar-windows desktop lock.
//   --run PROGRAM ARGS...   everything after "--run", as written on the
//                           command line, is started once the shell window
//                           is set; the stand-in waits for it and ends
//                           with its exit code (scripts/run.sh)
// Reports: hwnd, pid, set (1 when SetShellWindow succeeded).

#include <string_view>

#include "helper_common.h"

namespace {

// The rest of the command line after " --run ", unchanged; empty without it.
std::wstring program_to_run() {
    const std::wstring_view line = GetCommandLineW();
    constexpr std::wstring_view option = L" --run ";
    const auto at = line.find(option);
    return at == std::wstring_view::npos ? std::wstring() : std::wstring(line.substr(at + option.size()));
}

int run_program(std::wstring line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 127;
    CloseHandle(process.hThread);
    // The shell window keeps answering while the program runs.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

}  // namespace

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
    if (const std::wstring program = program_to_run(); !program.empty()) return run_program(program);
    return helper::run_message_loop();
}
