// Stands in for the desktop's shell (Explorer's "Progman"): its window is
// set as the shell window (SetShellWindow), so that programs started while
// it runs find a shell and run beside it. Wine's desktop has no shell window
// otherwise. The shell window is the whole desktop's: tests that use this
// hold the taskbar-windows desktop lock.
//   --run PROGRAM ARGS...   everything after "--run", as written on the
//                           command line, is started once the shell window
//                           is set; the stand-in waits for it and ends
//                           with its exit code (scripts/run.sh)
//
// With "--watch" (before "--run") it also does for a taskbar what Windows'
// shell hook does and Wine's does not (RegisterShellHookWindow fails there,
// and Wine raises only EVENT_OBJECT_CREATE to out-of-context WinEvent
// hooks): it watches the top-level windows of the desktop
// (EVENT_OBJECT_CREATE, and a poll every 100 ms) and posts the registered
// "SHELLHOOK" message to every tasks service's hook window
// ("TallowinTasksService"):
//   HSHELL_WINDOWCREATED    a window that may have a task button is shown
//                           (unowned and no tool window, or WS_EX_APPWINDOW),
//                           in the order the windows were created;
//   HSHELL_WINDOWDESTROYED  such a window is hidden or destroyed;
//   HSHELL_WINDOWACTIVATED  the foreground window changed;
//   HSHELL_REDRAW           a watched window's title changed;
//   HSHELL_FLASH            a window was flashed. Under Wine the stand-in
//                           cannot see FlashWindowEx: the program that
//                           flashes posts the registered message
//                           "TallowixStandInFlash" (wParam: the window) to the
//                           stand-in's window, as Windows' own notice.
// With "--only-under FOLDER" it watches only the windows of programs whose
// image lies in that folder (tests, beside the windows of other tests).
// It is a helper for Wine, not part of Tallowix.exe.
// Reports: hwnd, pid, set (1 when SetShellWindow succeeded).

#include <algorithm>
#include <cwctype>
#include <map>
#include <string_view>
#include <vector>

#include "helper_common.h"

namespace {

constexpr UINT_PTR poll_timer = 1;
constexpr UINT poll_ms = 100;
constexpr UINT scan_message = WM_APP + 1;

constexpr WPARAM window_created = 1;    // HSHELL_WINDOWCREATED
constexpr WPARAM window_destroyed = 2;  // HSHELL_WINDOWDESTROYED
constexpr WPARAM window_activated = 4;  // HSHELL_WINDOWACTIVATED
constexpr WPARAM redraw = 6;            // HSHELL_REDRAW
constexpr WPARAM flash = 0x8006;        // HSHELL_FLASH

struct Watched {
    std::wstring title;
};

struct Watch {
    HWND self = nullptr;
    UINT shellhook = 0;
    UINT flash_notice = 0;
    std::map<HWND, Watched> windows;
    std::map<HWND, unsigned long long> created_order;  // from EVENT_OBJECT_CREATE
    unsigned long long next_order = 1;
    HWND foreground = nullptr;
    std::wstring only_under;  // lower case, ends with a backslash; empty: every program
    bool on = false;
};

Watch watch;

void post_to_services(WPARAM code, HWND window) {
    HWND service = nullptr;
    while ((service = FindWindowExW(nullptr, service, L"TallowinTasksService", nullptr)))
        PostMessageW(service, watch.shellhook, code, reinterpret_cast<LPARAM>(window));
}

std::wstring title_of(HWND window) {
    wchar_t text[512] = {};
    const int length = GetWindowTextW(window, text, 512);
    return std::wstring(text, length > 0 ? static_cast<size_t>(length) : 0);
}

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

// Whether the stand-in watches the windows of the process.
bool is_watched_process(DWORD process) {
    if (process == GetCurrentProcessId()) return false;
    if (watch.only_under.empty()) return true;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) return false;
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    const bool read = QueryFullProcessImageNameW(handle, 0, path, &length) != FALSE;
    CloseHandle(handle);
    return read && lower(std::wstring(path, length)).rfind(watch.only_under, 0) == 0;
}

// A window Windows' shell would announce to a taskbar.
bool is_announced(HWND window) {
    if (!IsWindowVisible(window)) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (!is_watched_process(process)) return false;
    const LONG ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    if (ex_style & WS_EX_APPWINDOW) return true;
    return !GetWindow(window, GW_OWNER) && !(ex_style & WS_EX_TOOLWINDOW);
}

BOOL CALLBACK collect(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

void scan() {
    std::vector<HWND> all;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
    // Windows go first to last in creation order; those the WinEvent never
    // named, oldest (lowest in the z-order) first.
    std::vector<HWND> shown;
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (is_announced(*it)) shown.push_back(*it);
    std::stable_sort(shown.begin(), shown.end(), [](HWND a, HWND b) {
        const auto order = [](HWND w) {
            const auto found = watch.created_order.find(w);
            return found == watch.created_order.end() ? ~0ull : found->second;
        };
        return order(a) < order(b);
    });

    for (auto it = watch.windows.begin(); it != watch.windows.end();) {
        if (std::find(shown.begin(), shown.end(), it->first) != shown.end()) {
            ++it;
            continue;
        }
        post_to_services(window_destroyed, it->first);
        if (!IsWindow(it->first)) watch.created_order.erase(it->first);
        it = watch.windows.erase(it);
    }
    for (HWND window : shown) {
        const std::wstring title = title_of(window);
        const auto found = watch.windows.find(window);
        if (found == watch.windows.end()) {
            watch.windows[window] = Watched{title};
            post_to_services(window_created, window);
        } else if (found->second.title != title) {
            found->second.title = title;
            post_to_services(redraw, window);
        }
    }
    const HWND foreground = GetForegroundWindow();
    if (foreground != watch.foreground) {
        watch.foreground = foreground;
        DWORD process = 0;
        GetWindowThreadProcessId(foreground, &process);
        if (!foreground || watch.only_under.empty() || is_watched_process(process))
            post_to_services(window_activated, foreground);
    }
}

void CALLBACK on_win_event(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (event != EVENT_OBJECT_CREATE || object != OBJID_WINDOW || child != CHILDID_SELF || !window) return;
    if (GetAncestor(window, GA_PARENT) != GetDesktopWindow()) return;
    if (!watch.created_order.count(window)) watch.created_order[window] = watch.next_order++;
    PostMessageW(watch.self, scan_message, 0, 0);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (watch.on) {
        if (message == scan_message || (message == WM_TIMER && wparam == poll_timer)) {
            scan();
            return 0;
        }
        if (message == watch.flash_notice && message != 0) {
            post_to_services(flash, reinterpret_cast<HWND>(wparam));
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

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
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixShellStandIn";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                                  nullptr);
    using SetShellWindow = BOOL(WINAPI*)(HWND);
    const auto set_shell = reinterpret_cast<SetShellWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    const bool set = set_shell && set_shell(window) && GetShellWindow() == window;

    const std::wstring program = program_to_run();
    bool watching = false;  // "--watch" among the stand-in's own arguments, before "--run"
    for (const std::string& arg : args.rest) {
        if (arg == "--run") break;
        watching = watching || arg == "--watch";
    }
    if (watching) {
        watch.self = window;
        watch.shellhook = RegisterWindowMessageW(L"SHELLHOOK");
        watch.flash_notice = RegisterWindowMessageW(L"TallowixStandInFlash");
        const std::string folder = args.option("--only-under");
        if (!folder.empty()) {
            watch.only_under = lower(tlx::to_wide(folder));
            if (watch.only_under.back() != L'\\') watch.only_under.push_back(L'\\');
        }
        watch.on = true;
        // The windows there are now are known, not new.
        std::vector<HWND> all;
        EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
        for (HWND existing : all)
            if (is_announced(existing)) watch.windows[existing] = Watched{title_of(existing)};
        watch.foreground = GetForegroundWindow();
        SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, on_win_event, 0, 0, WINEVENT_OUTOFCONTEXT);
        SetTimer(window, poll_timer, poll_ms, nullptr);
    }
    helper::report_ready(args, {{"hwnd", helper::hex(window)},
                                {"pid", std::to_string(GetCurrentProcessId())},
                                {"set", set ? "1" : "0"}});
    if (!program.empty()) return run_program(program);
    return helper::run_message_loop();
}
