// Owns a set of windows of many kinds and acts, on request, as another
// program that talks to the taskbar.
//   --window "<description>"  one window (repeatable); the description is a list of
//                      "key=value" or "flag" items separated by ';':
//     name=<n>         its name in the report (required)
//     title=<text>     its title (default: the name); notitle: empty title
//     class=<c>        its window class (default "TallowixTaskWindow")
//     style=<s>        overlapped (default), popup, nominimize
//     ex=<hex>         extended style
//     owner=<n>        owned by an earlier window
//     parent=<n>       a child of an earlier window
//     prop=<number>    sets the "ITaskList_Deleted" property
//     hidden, disabled, minimized, maximized, topmost
//     offscreen        placed far outside the screen (it still counts as shown)
// Started with no argument at all (as a taskbar starts a program again) it
// opens one window titled "again".
// Reports: pid, and for each window its name with the handle as 0x hex.
//
// Requests, sent or posted to any of its windows: task_windows_protocol.h.
// WM_SYSCOMMAND SC_MOVE is counted and not carried out; the other commands
// are counted and then carried out as usual (SC_CLOSE closes the window). Ends with exit code 0
// when its last top-level window is destroyed.

#include <map>
#include <vector>

#include "helper_common.h"
#include "task_windows_protocol.h"

namespace {

using namespace task_windows;

UINT button_created_message = 0;
HANDLE release = nullptr;
int marker_count = 0;
int top_level_windows = 0;
std::map<HWND, std::map<WPARAM, int>> received;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == button_created_message) {
        ++received[hwnd][button_created];
        return 0;
    }
    switch (message) {
        case query_message:
            return wparam == task_windows::markers ? marker_count : received[hwnd][wparam];
        case marker_message:
            ++marker_count;
            return 0;
        case hang_message:
            SetPropW(hwnd, hanging_property, reinterpret_cast<HANDLE>(1));
            Sleep(INFINITE);
            return 0;
        case busy_message:
            SetPropW(hwnd, busy_property, reinterpret_cast<HANDLE>(1));
            WaitForSingleObject(release, INFINITE);
            RemovePropW(hwnd, busy_property);
            return 0;
        case flash_message: {
            FLASHWINFO info{sizeof info, hwnd, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
            FlashWindowEx(&info);
            if (HWND stand_in = FindWindowW(L"TallowixShellStandIn", nullptr))
                PostMessageW(stand_in, RegisterWindowMessageW(L"TallowixStandInFlash"), reinterpret_cast<WPARAM>(hwnd), 0);
            return 0;
        }
        case WM_SYSCOMMAND: {
            const WPARAM command = wparam & 0xFFF0;
            ++received[hwnd][command];
            if (command == SC_MOVE) return 0;
            break;
        }
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (data->dwData == send_kind && data->cbData == sizeof(SendCommand)) {
                const auto* send = static_cast<const SendCommand*>(data->lpData);
                return SendMessageW(reinterpret_cast<HWND>(send->target), send->message,
                                    static_cast<WPARAM>(send->wparam), static_cast<LPARAM>(send->lparam));
            }
            if (data->dwData == win_event_kind && data->cbData == sizeof(WinEventCommand)) {
                const auto* event = static_cast<const WinEventCommand*>(data->lpData);
                NotifyWinEvent(event->event, reinterpret_cast<HWND>(event->window), event->object_id,
                               event->child_id);
                return 1;
            }
            return 0;
        }
        case WM_DESTROY:
            if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) && --top_level_windows == 0) PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::map<std::string, std::string> parse_description(const std::string& description) {
    std::map<std::string, std::string> items;
    size_t start = 0;
    while (start <= description.size()) {
        size_t end = description.find(';', start);
        if (end == std::string::npos) end = description.size();
        const std::string item = description.substr(start, end - start);
        const size_t equals = item.find('=');
        if (!item.empty()) {
            if (equals == std::string::npos)
                items[item] = "";
            else
                items[item.substr(0, equals)] = item.substr(equals + 1);
        }
        start = end + 1;
    }
    return items;
}

bool register_class(const std::wstring& name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name.c_str();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    button_created_message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    release = CreateEventW(nullptr, FALSE, FALSE, release_event(GetCurrentProcessId()).c_str());
    if (!release) return 5;
    std::map<std::string, HWND> windows;
    std::map<std::string, std::string> report{{"pid", std::to_string(GetCurrentProcessId())}};

    std::vector<std::string> descriptions;
    for (size_t i = 0; i + 1 < args.rest.size(); ++i)
        if (args.rest[i] == "--window") descriptions.push_back(args.rest[++i]);
    if (args.rest.empty() && args.report_path.empty()) descriptions.push_back("name=again");
    for (const std::string& text : descriptions) {
        auto description = parse_description(text);
        const std::string name = description["name"];
        const std::wstring class_name = tlx::to_wide(description.count("class") ? description["class"] : "TallowixTaskWindow");
        if (name.empty() || !register_class(class_name)) return 2;
        const std::wstring title =
            description.count("notitle") ? L"" : tlx::to_wide(description.count("title") ? description["title"] : name);

        DWORD style = WS_OVERLAPPEDWINDOW;
        if (description["style"] == "popup") style = WS_POPUP;
        if (description["style"] == "nominimize") style &= ~WS_MINIMIZEBOX;
        DWORD ex_style = description.count("ex") ? std::stoul(description["ex"], nullptr, 16) : 0;
        if (description.count("topmost")) ex_style |= WS_EX_TOPMOST;
        HWND parent = nullptr;
        if (description.count("owner")) parent = windows[description["owner"]];
        if (description.count("parent")) {
            parent = windows[description["parent"]];
            style = WS_CHILD | WS_VISIBLE;
        }
        const int at = description.count("offscreen") ? -6000 : 100;
        HWND hwnd = CreateWindowExW(ex_style, class_name.c_str(), title.c_str(), style, at, at, 400, 300,
                                    parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!hwnd) return 3;
        if (!(style & WS_CHILD)) ++top_level_windows;
        if (description.count("prop"))
            SetPropW(hwnd, L"ITaskList_Deleted", reinterpret_cast<HANDLE>(std::stoll(description["prop"])));
        if (description.count("disabled")) EnableWindow(hwnd, FALSE);
        if (!description.count("hidden") && !(style & WS_CHILD)) {
            int show = SW_SHOWNOACTIVATE;
            if (description.count("minimized")) show = SW_SHOWMINNOACTIVE;
            if (description.count("maximized")) show = SW_SHOWMAXIMIZED;
            ShowWindow(hwnd, show);
        }
        windows[name] = hwnd;
        report[name] = helper::hex(hwnd);
    }
    if (top_level_windows == 0) return 4;

    helper::report_ready(args, report);
    return helper::run_message_loop();
}
