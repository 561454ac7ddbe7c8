// A program with notify icons, as Windows programs talk to the taskbar: it
// sends Windows-format WM_COPYDATA messages to FindWindowW("Shell_TrayWnd")
// when the test asks, and its owner window notes the callback messages it
// receives.
//   --log <file>   where received callback messages are appended, one line
//                  each: "<message> <wParam> <lParam>" in hexadecimal, and
//                  "TaskbarCreated" for each broadcast of that message
// Reports: hwnd, pid.
//
// Requests: WM_COPYDATA with dwData tray_client::request_kind and a payload
// of {u32 op, u32 kind, bytes...}:
//   op 1: sends the bytes as WM_COPYDATA of that kind to the tray window,
//         waiting for it however busy it is, and answers with its answer
//         (-1: no tray window, -2: the send failed or none came in 30 s)
//   op 2: answers FindWindowW("Shell_TrayWnd", "")
//   op 3: answers the "TrayNotifyWnd" child of that window
//   op 4: answers how many "TaskbarCreated" broadcasts arrived
//   op 5: puts the bytes into a new shell shared block of this process (as
//         SHAppBarMessage does for its appbar data) and answers its handle;
//         the block lives as long as the client
//   op 6: bytes {u32 size, u32 fill}: makes a section of this process of that
//         size, every 32-bit word holding `fill` (memory another program
//         could name in place of a shared block), and answers its handle; it
//         lives as long as the client
//   op 7: makes a 16 x 16 icon of this process, every pixel of the colour
//         in `kind` (0x00RRGGBB), and answers its handle, as a program does
//         for its notify icon; it lives as long as the client
//   op 8: bytes {u64 target, u32 size, u32 limit_ms, payload...}: sends
//         a WM_COPYDATA of that kind and `size` bytes, the payload followed
//         by zeros (a message too large to pass through a request of its
//         own), to `target` (0: the tray window), waiting at most
//         `limit_ms`; answers as op 1
// Posted tray_client::sleep: it hangs (takes no message) until its wake
// event is set, at most tray_client::sleep_limit_ms, and then logs "woke".

#include "helper_common.h"
#include "shell/tray/tray_shared_memory.h"
#include "tray_client.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::wstring log_path;
UINT taskbar_created = 0;
HANDLE asleep = nullptr;
HANDLE wake = nullptr;
LRESULT taskbar_created_count = 0;

void append_log(const std::string& line) {
    if (log_path.empty()) return;
    if (FILE* f = _wfopen(log_path.c_str(), L"ab")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

HANDLE make_section(const std::uint8_t* bytes, DWORD size) {
    if (size < 8) return nullptr;
    std::uint32_t section_size, fill;
    std::memcpy(&section_size, bytes, 4);
    std::memcpy(&fill, bytes + 4, 4);
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, section_size, nullptr);
    if (!section) return nullptr;
    auto* words = static_cast<std::uint32_t*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
    if (!words) return nullptr;
    for (std::uint32_t i = 0; i < section_size / 4; ++i) words[i] = fill;
    UnmapViewOfFile(words);
    return section;
}

HICON make_icon(std::uint32_t colour) {
    std::uint32_t pixels[16 * 16];
    for (std::uint32_t& p : pixels) p = 0xFF000000u | colour;
    HBITMAP colour_bitmap = CreateBitmap(16, 16, 1, 32, pixels);
    const std::uint8_t opaque[16 * 2] = {};  // an AND mask of zeros: every pixel drawn
    HBITMAP mask = CreateBitmap(16, 16, 1, 1, opaque);
    ICONINFO info{TRUE, 0, 0, mask, colour_bitmap};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour_bitmap);
    DeleteObject(mask);
    return icon;
}

LRESULT handle_request(HWND hwnd, const COPYDATASTRUCT* request) {
    if (request->cbData < 8 || !request->lpData) return -3;
    const auto* bytes = static_cast<const std::uint8_t*>(request->lpData);
    std::uint32_t op, kind;
    std::memcpy(&op, bytes, 4);
    std::memcpy(&kind, bytes + 4, 4);
    const HWND tray = FindWindowW(L"Shell_TrayWnd", L"");
    switch (op) {
        case 1: {
            if (!tray) return -1;
            COPYDATASTRUCT message{kind, request->cbData - 8, const_cast<std::uint8_t*>(bytes + 8)};
            DWORD_PTR answer = 0;
            // It waits for a tray that is busy: a send with SMTO_ABORTIFHUNG
            // fails at once once the tray's thread has taken no message
            // for 5 s (a loaded machine), the time limit only guards.
            if (!SendMessageTimeoutW(tray, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                                     reinterpret_cast<LPARAM>(&message), SMTO_NORMAL, 30000, &answer))
                return -2;
            return static_cast<LRESULT>(answer);
        }
        case 8: {
            struct Header {
                std::uint64_t target;
                std::uint32_t size;
                std::uint32_t limit_ms;
            } header;
            if (request->cbData < 8 + sizeof header) return -3;
            std::memcpy(&header, bytes + 8, sizeof header);
            const HWND target = header.target ? reinterpret_cast<HWND>(header.target) : tray;
            if (!target) return -1;
            std::vector<std::uint8_t> large(header.size, 0);
            const std::uint8_t* payload = bytes + 8 + sizeof header;
            std::memcpy(large.data(), payload, std::min<std::size_t>(header.size, request->cbData - 8 - sizeof header));
            COPYDATASTRUCT message{kind, header.size, large.data()};
            DWORD_PTR answer = 0;
            if (!SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                                     reinterpret_cast<LPARAM>(&message), SMTO_ABORTIFHUNG, header.limit_ms, &answer))
                return -2;
            return static_cast<LRESULT>(answer);
        }
        case 2: return reinterpret_cast<LRESULT>(tray);
        case 3: return reinterpret_cast<LRESULT>(tray ? FindWindowExW(tray, nullptr, L"TrayNotifyWnd", nullptr) : nullptr);
        case 4: return taskbar_created_count;
        case 5:
            return reinterpret_cast<LRESULT>(tray::shared_memory::alloc(bytes + 8, request->cbData - 8,
                                                                        GetCurrentProcessId()));
        case 6: return reinterpret_cast<LRESULT>(make_section(bytes + 8, request->cbData - 8));
        case 7: return reinterpret_cast<LRESULT>(make_icon(kind));
        default: return -3;
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (request && request->dwData == tray_client::request_kind) return handle_request(hwnd, request);
        return 0;
    }
    if (taskbar_created && message == taskbar_created) {
        ++taskbar_created_count;
        append_log("TaskbarCreated");
        return 0;
    }
    if (message == tray_client::sleep) {
        SetEvent(asleep);
        WaitForSingleObject(wake, tray_client::sleep_limit_ms);
        ResetEvent(asleep);
        append_log("woke");
        return 0;
    }
    if (message >= tray_client::first_callback && message <= tray_client::last_callback) {
        char line[96];
        std::snprintf(line, sizeof line, "%x %llx %llx", message, static_cast<unsigned long long>(wparam),
                      static_cast<unsigned long long>(lparam));
        append_log(line);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    log_path = tlx::to_wide(args.option("--log"));
    taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    const DWORD pid = GetCurrentProcessId();
    asleep = CreateEventW(nullptr, TRUE, FALSE, tray_client::asleep_event(pid).c_str());
    wake = CreateEventW(nullptr, FALSE, FALSE, tray_client::wake_event(pid).c_str());
    if (!asleep || !wake) return 2;

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixTrayClient";
    if (!RegisterClassW(&wc)) return 2;
    // A hidden top-level window: it receives broadcasts like any program's.
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"Tray client", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 3;
    return helper::report_window_and_run(args, hwnd);
}
